// Reads just enough of an H.264 stream (sequence and picture parameter sets,
// the first slice header of each frame) to notice that a reference frame went
// missing: the frame_num of a frame must be the previous reference frame's
// number or the one after it. The decoder itself conceals such gaps silently.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zov::h264 {

struct FrameInfo {
    bool hasSlice = false;  // the payload holds picture data
    bool idr = false;       // a key frame: decoding can start here
    bool gap = false;       // a reference frame before this one is missing
};

class FrameNumberTracker {
public:
    // Inspects one compressed frame (Annex B) and updates the expected number.
    FrameInfo Inspect(const uint8_t* data, std::size_t size);

private:
    struct Sps {
        bool known = false;
        bool separateColourPlanes = false;
        int log2MaxFrameNum = 4;
    };
    struct Pps {
        bool known = false;
        int spsId = 0;
    };

    void ReadSps(const uint8_t* rbsp, std::size_t size);
    void ReadPps(const uint8_t* rbsp, std::size_t size);
    // Returns false when the slice header cannot be read.
    bool ReadFrameNum(const uint8_t* rbsp, std::size_t size, int& frameNum, int& log2Max) const;

    std::array<Sps, 32> sps_{};
    std::array<Pps, 256> pps_{};
    int prevRefFrameNum_ = -1;  // -1: no reference frame seen since the last IDR
};

}  // namespace zov::h264
