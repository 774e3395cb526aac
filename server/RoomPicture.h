#pragma once
// Room pictures for the public chat pane's background: an original abstract
// picture per room number (soft gradient with rings and waves in a colour
// scheme drawn from the number), encoded as JPEG with libavcodec's MJPEG
// encoder.

#include <cstdint>
#include <string>

namespace zov::server {

// JPEG bytes, or empty when encoding failed.
std::string MakeRoomPicture(std::int32_t roomId, int width = 480, int height = 360);

}  // namespace zov::server
