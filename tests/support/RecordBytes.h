// Reads a little-endian field at a byte offset of an encoded record, for
// tests that check where a codec put each field.

#pragma once

#include <cstddef>
#include <cstdint>

#include "common/Bytes.h"

namespace zov::test {

inline std::int32_t Int32At(const Bytes& b, std::size_t at) {
    RecordReader r(b);
    r.Seek(at);
    return r.ReadInt32();
}

inline std::int16_t Int16At(const Bytes& b, std::size_t at) {
    RecordReader r(b);
    r.Seek(at);
    return r.ReadInt16();
}

}  // namespace zov::test
