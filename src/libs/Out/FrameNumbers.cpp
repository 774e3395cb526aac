/*
 * Tracks the H.264 frame_num sequence of an Annex B stream to tell when reference pictures were
 * lost. Inspect splits each buffer at its 00 00 01 start codes, and runs every SPS and PPS through
 * an emulation-stripping copy into the tables sps_ and pps_. It reads frame_num from the first
 * slice of the buffer only. The tables and prevRefFrameNum_ persist across calls, so a slice can
 * be checked only after its PPS and SPS have been inspected, in this buffer or an earlier one.
 */
#include "FrameNumbers.h"

#include <algorithm>
#include <vector>

namespace zov::h264 {
namespace {

// Bit reader over an RBSP; any read past the end makes ok() false.
class BitReader {
public:
    BitReader(const uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}

    bool ok() const { return ok_; }

    // Reads n bits, most significant first: over the byte 0xA0, Bits(3) gives 101, which is 5.
    // Running out returns 0 and leaves ok() false for good.
    uint32_t Bits(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= bits_) {
                ok_ = false;
                return 0;
            }
            value = (value << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
            ++pos_;
        }
        return value;
    }

    // Exp-Golomb code; longer than 31 leading zeros is invalid.
    uint32_t Ue() {
        // Counts leading zeros, then adds that many bits after the marker 1: for 00111, zeros is
        // 2, giving 3 + 3 = 6.
        int zeros = 0;
        while (ok_ && Bits(1) == 0) {
            if (++zeros > 31) {
                ok_ = false;
                return 0;
            }
        }
        if (!ok_) {
            return 0;
        }
        return ((1u << zeros) - 1) + Bits(zeros);
    }

    int32_t Se() {
        // Odd codes map to positive values and even codes to negative ones: 1 gives 1, 2 gives -1,
        // and 3 gives 2.
        const uint32_t k = Ue();
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }

private:
    const uint8_t* data_;
    std::size_t bits_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Drops the emulation-prevention bytes (00 00 03) of at most `limit` bytes.
std::vector<uint8_t> ToRbsp(const uint8_t* nal, std::size_t size, std::size_t limit) {
    std::vector<uint8_t> rbsp;
    rbsp.reserve(std::min(size, limit));
    int zeros = 0;
    // A 03 after two zero bytes is dropped and the count restarts, so 00 00 03 01 becomes 00 00
    // 01. The limit caps the copy at what the parsers read.
    for (std::size_t i = 0; i < size && rbsp.size() < limit; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    return rbsp;
}

void SkipScalingList(BitReader& bits, int size) {
    int last = 8;
    int next = 8;
    // Only consumes the delta values so that the following SPS fields line up. Once next reaches
    // 0, the loop reads no more bits.
    for (int j = 0; j < size && bits.ok(); ++j) {
        if (next != 0) {
            next = (last + bits.Se() + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

bool IsHighProfile(uint32_t profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

}  // namespace

void FrameNumberTracker::ReadSps(const uint8_t* rbsp, std::size_t size) {
    BitReader bits(rbsp, size);
    // The SPS order here is profile_idc, 16 bits of constraint flags and level, and then
    // seq_parameter_set_id.
    const uint32_t profile = bits.Bits(8);
    bits.Bits(16);  // constraint flags and level
    const uint32_t id = bits.Ue();
    Sps sps;
    // These profiles put chroma, bit-depth and scaling-list fields before log2_max_frame_num.
    // There are 12 lists for chroma format 3 and 8 otherwise, and the first six are 4x4 lists with
    // 16 entries.
    if (IsHighProfile(profile)) {
        const uint32_t chroma = bits.Ue();
        if (chroma == 3) {
            sps.separateColourPlanes = bits.Bits(1) != 0;
        }
        bits.Ue();     // luma bit depth
        bits.Ue();     // chroma bit depth
        bits.Bits(1);  // transform bypass
        if (bits.Bits(1) != 0) {
            for (int i = 0; i < (chroma == 3 ? 12 : 8) && bits.ok(); ++i) {
                if (bits.Bits(1) != 0) {
                    SkipScalingList(bits, i < 6 ? 16 : 64);
                }
            }
        }
    }
    const uint32_t log2MaxMinus4 = bits.Ue();
    // On a bad read, an id outside the table or a value above 12, the old entry stays. That keeps
    // log2MaxFrameNum between 4 and 16.
    if (!bits.ok() || id >= sps_.size() || log2MaxMinus4 > 12) {
        return;
    }
    sps.log2MaxFrameNum = static_cast<int>(log2MaxMinus4) + 4;
    sps.known = true;
    sps_[id] = sps;
}

void FrameNumberTracker::ReadPps(const uint8_t* rbsp, std::size_t size) {
    BitReader bits(rbsp, size);
    const uint32_t id = bits.Ue();
    const uint32_t spsId = bits.Ue();
    // The SPS need not be known yet; ReadFrameNum checks it when a slice uses this PPS.
    if (!bits.ok() || id >= pps_.size() || spsId >= sps_.size()) {
        return;
    }
    pps_[id] = Pps{true, static_cast<int>(spsId)};
}

bool FrameNumberTracker::ReadFrameNum(const uint8_t* rbsp, std::size_t size, int& frameNum,
                                      int& log2Max) const {
    BitReader bits(rbsp, size);
    bits.Ue();  // first_mb_in_slice
    bits.Ue();  // slice_type
    const uint32_t ppsId = bits.Ue();
    if (!bits.ok() || ppsId >= pps_.size() || !pps_[ppsId].known) {
        return false;
    }
    const Sps& sps = sps_[static_cast<std::size_t>(pps_[ppsId].spsId)];
    if (!sps.known) {
        return false;
    }
    // The 2-bit colour_plane_id comes before frame_num in this case.
    if (sps.separateColourPlanes) {
        bits.Bits(2);
    }
    frameNum = static_cast<int>(bits.Bits(sps.log2MaxFrameNum));
    log2Max = sps.log2MaxFrameNum;
    return bits.ok();
}

FrameInfo FrameNumberTracker::Inspect(const uint8_t* data, std::size_t size) {
    FrameInfo info;
    // Start of each NAL unit's header byte, found by its 00 00 01 prefix.
    std::vector<std::size_t> starts;
    // A four-byte 00 00 00 01 code matches at its last three bytes. After a match the loop skips
    // to the byte after the header.
    for (std::size_t i = 0; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const std::size_t begin = starts[n];
        std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : size;
        if (begin >= end) {
            continue;
        }
        // The header byte holds the NAL type in its low 5 bits and nal_ref_idc in bits 5 and 6.
        const int type = data[begin] & 0x1f;
        const int refIdc = (data[begin] >> 5) & 3;
        const uint8_t* payload = data + begin + 1;
        const std::size_t payloadSize = end - begin - 1;
        if (type == 7) {
            const auto rbsp = ToRbsp(payload, payloadSize, 4096);
            ReadSps(rbsp.data(), rbsp.size());
        } else if (type == 8) {
            const auto rbsp = ToRbsp(payload, payloadSize, 64);
            ReadPps(rbsp.data(), rbsp.size());
        } else if ((type == 1 || type == 5) && !info.hasSlice) {
            info.hasSlice = true;
            info.idr = type == 5;
            const auto rbsp = ToRbsp(payload, payloadSize, 64);
            int frameNum = 0;
            int log2Max = 0;
            if (!ReadFrameNum(rbsp.data(), rbsp.size(), frameNum, log2Max)) {
                continue;  // the decoder will refuse it as well
            }
            // An IDR picture restarts the count, so the next reference picture is checked against
            // its frame_num.
            if (info.idr) {
                prevRefFrameNum_ = frameNum;
                continue;
            }
            // The next number wraps. With log2Max 4 and previous 15, next is 0, so frame_num 0
            // passes and 2 is a gap. A negative previous value means no baseline yet, and then no
            // gap is flagged.
            const int next = (prevRefFrameNum_ + 1) & ((1 << log2Max) - 1);
            if (prevRefFrameNum_ >= 0 && frameNum != prevRefFrameNum_ && frameNum != next) {
                info.gap = true;
            }
            // Non-reference pictures keep the previous reference's number, so they never advance
            // the baseline.
            if (refIdc != 0) {
                prevRefFrameNum_ = frameNum;
            }
        }
    }
    return info;
}

}  // namespace zov::h264
