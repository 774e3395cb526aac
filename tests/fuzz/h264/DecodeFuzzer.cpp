// DecodeH264Data on arbitrary bytes, as a receiver gets them from the relay.
// Input: one byte choosing the decoder's size (low three bits, mod 5), the row
// order (bit 3) and a short output buffer (bit 4), then an Annex B stream cut
// into frames the way the tool cuts it. A picture must come out whole and
// within the capacity; AddressSanitizer catches any write past the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AnnexB.h"
#include "Out.h"

namespace {

constexpr int kModes[][2] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const int* mode = kModes[(data[0] & 7) % 5];
    const int32_t rowOrder = (data[0] & 8) ? ZOV_H264_ROWS_TOP_DOWN : ZOV_H264_ROWS_BOTTOM_UP;
    const int32_t pictureSize = mode[0] * mode[1] * 3;
    const int32_t capacity = (data[0] & 16) ? pictureSize - 1 : pictureSize;
    ZovH264Decoder* decoder = CreateH264Decoder(mode[0], mode[1]);
    if (decoder == nullptr) {
        std::abort();
    }
    // Exactly `capacity` bytes on the heap, so an overrun is a sanitizer fault.
    std::vector<uint8_t> output(static_cast<size_t>(capacity));
    auto frames = zov::h264::SplitAccessUnits(data + 1, size - 1);
    if (frames.empty() && size > 1) {
        frames.emplace_back(data + 1, data + size);
    }
    for (const auto& frame : frames) {
        int32_t got = capacity;
        DecodeH264Data(decoder, frame.data(), static_cast<int32_t>(frame.size()), output.data(),
                       &got, rowOrder);
        if (got != 0 && (got != pictureSize || got > capacity)) {
            std::abort();
        }
    }
    DeleteH264Decoder(decoder);
    return 0;
}
