#pragma once
// Logging of the audio pipeline: failures nobody sees on screen (a device
// that does not open, refused packets, dropped output) go to the media
// category "zov.media".

#include "media/link/MediaLog.h"

namespace zov::audio {
using zov::lcMedia;
}  // namespace zov::audio
