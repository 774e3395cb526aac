/*
 * Splits an Annex B buffer in two passes. FindNalUnits scans for start codes and records each NAL
 * unit's offset, size and type. SplitAccessUnits then walks those units and copies each access
 * unit into its own vector, judging boundaries only from the NAL type and the first bit after a
 * slice's header.
 */
#include "AnnexB.h"

namespace zov::h264 {
namespace {

// Types 1 to 5 are the coded slice NAL units.
bool IsSlice(int type) {
    return type >= 1 && type <= 5;
}

// NAL types that may only open an access unit (SEI, SPS, PPS, delimiter and
// the reserved 14..18 range).
bool OpensAccessUnit(int type) {
    return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
}

}  // namespace

std::vector<NalUnit> FindNalUnits(const uint8_t* data, std::size_t size) {
    std::vector<NalUnit> units;
    std::size_t i = 0;
    auto startCodeAt = [&](std::size_t p) {
        return p + 3 <= size && data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1;
    };
    while (i < size) {
        // Find the next three-byte start code; a preceding zero makes it a
        // four-byte one.
        std::size_t p = i;
        while (p < size && !startCodeAt(p)) {
            ++p;
        }
        if (p >= size) {
            break;
        }
        // A zero byte just before the three-byte code is taken into this unit only if it lies past
        // the previous header. For example, 00 00 00 01 at offset 10 gives p 11 and begin 10.
        std::size_t begin = (p > i && data[p - 1] == 0) ? p - 1 : p;
        if (!units.empty()) {
            // A unit's size is known only once the next start code is found, and it runs up to
            // that code's first byte.
            units.back().size = begin - units.back().offset;
        }
        const std::size_t header = p + 3;
        NalUnit unit;
        unit.offset = begin;
        // A start code at the very end of the buffer gets type 0.
        unit.type = header < size ? (data[header] & 0x1f) : 0;
        units.push_back(unit);
        // The search resumes right after the start code, so payload bytes are scanned as well.
        i = header;
    }
    if (!units.empty()) {
        units.back().size = size - units.back().offset;
    }
    return units;
}

std::vector<std::vector<uint8_t>> SplitAccessUnits(const uint8_t* data, std::size_t size) {
    std::vector<std::vector<uint8_t>> frames;
    const std::vector<NalUnit> units = FindNalUnits(data, size);
    bool haveSlice = false;
    // Bytes before the first start code belong to no access unit.
    std::size_t frameStart = units.empty() ? 0 : units.front().offset;
    for (const NalUnit& unit : units) {
        // The NAL header sits after a 3- or 4-byte start code, depending on the unit's third byte.
        const std::size_t header = unit.offset + (data[unit.offset + 2] == 1 ? 3 : 4);
        // first_mb_in_slice is ue(v) and 0 is the single bit 1.
        const bool firstSlice = IsSlice(unit.type) && header + 1 < unit.offset + unit.size &&
                                (data[header + 1] & 0x80) != 0;
        // A cut is made only after a slice has been seen, so the parameter sets and SEI at the
        // start stay with the first picture.
        if (haveSlice && (OpensAccessUnit(unit.type) || firstSlice)) {
            frames.emplace_back(data + frameStart, data + unit.offset);
            frameStart = unit.offset;
            haveSlice = false;
        }
        haveSlice = haveSlice || IsSlice(unit.type);
    }
    // The last access unit runs to the end of the buffer.
    if (!units.empty() && frameStart < size) {
        frames.emplace_back(data + frameStart, data + size);
    }
    return frames;
}

}  // namespace zov::h264
