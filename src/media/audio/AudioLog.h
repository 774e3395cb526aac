#pragma once
// Logging of the audio pipeline: failures nobody sees on screen (a device
// that does not open, refused packets, dropped output) go to "zov.media".

#include <QLoggingCategory>

namespace zov::audio {
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
}  // namespace zov::audio
