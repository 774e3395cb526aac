// Cuts an H.264 Annex B byte stream (start codes) into access units: the
// compressed frames that In produces and Out takes one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zov::h264 {

struct NalUnit {
    std::size_t offset = 0;  // of the first start-code byte
    std::size_t size = 0;    // start code included
    int type = 0;            // nal_unit_type (low five bits of the header)
};

// The NAL units of a stream in order; bytes before the first start code are
// skipped.
std::vector<NalUnit> FindNalUnits(const uint8_t* data, std::size_t size);

// Groups the NAL units into access units: a new one starts at a parameter
// set, SEI or delimiter that follows a slice, or at a slice whose
// first_mb_in_slice is 0 when the current unit already holds a slice.
std::vector<std::vector<uint8_t>> SplitAccessUnits(const uint8_t* data, std::size_t size);

}  // namespace zov::h264
