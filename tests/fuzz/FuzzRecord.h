#pragma once
// Turns a piece of fuzz input into a control record for the receive-path fuzz
// targets: the record header with a code picked by a selector byte, then the
// body bytes as they stand.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "common/Bytes.h"
#include "transport/RecordHeader.h"

namespace zov::fuzz {

// The code is codes[selector % size]; selector 0xFF takes it from the first
// four body bytes instead (any value, known or not) when there are four.
inline Bytes MakeRecord(std::uint8_t selector, std::span<const std::int32_t> codes,
                        const std::uint8_t* body, std::size_t length) {
    std::int32_t code = codes[selector % codes.size()];
    if (selector == 0xFF && length >= 4) {
        std::memcpy(&code, body, 4);
        body += 4;
        length -= 4;
    }
    RecordWriter w = StartRecord(code, kRecordHeaderSize + length);
    w.WriteRaw(length, std::string_view(reinterpret_cast<const char*>(body), length));
    return std::move(w).take();
}

}  // namespace zov::fuzz
