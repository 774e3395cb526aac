#pragma once
// Writes a bottom-up BGR picture as a PNG file (8-bit RGB, zlib through
// qCompress): the shown frames of zovbot's video watcher.

#include <cstdint>
#include <string>

namespace zov::video {

bool WritePng(const std::string& path, const std::uint8_t* bgr, int width, int height);

}  // namespace zov::video
