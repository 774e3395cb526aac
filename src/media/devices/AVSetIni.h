#pragma once
// AVSet.ini: the one file zovchat and the set-up wizard Tunivo share. One
// section [AVSet] with three indexes the wizard writes when the user
// finishes it (list position - 1: -1 for "无", -2 for a list without a
// choice):
//   VideoDrvIndex     the camera's position in the list of video inputs
//                     (VideoInputNames); zovchat reads it at each
//                     microphone grant
//   AudioInDrvIndex   the capture device's position (nobody reads it)
//   AudioOutDrvIndex  the output device's position (nobody reads it)
// A missing file or key reads 0 (the first camera). Each writer opens the
// file, writes its one key and saves (atomically); other lines, sections and
// the file's encoding (GBK or UTF-8) are kept.

#include <QString>

namespace zov::devices {

// The one place both programs take the file's path from: AVSet.ini in the
// installation folder (AppPaths::AppPath()).
QString AVSetPath();

int ReadVideoDrvIndex();
// False when the file could not be written.
bool WriteVideoDrvIndex(int index);
bool WriteAudioInDrvIndex(int index);
bool WriteAudioOutDrvIndex(int index);

}  // namespace zov::devices
