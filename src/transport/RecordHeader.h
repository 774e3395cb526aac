#pragma once
// Every control record starts with int32 magic 824156 and the int32 command
// code, then the body of that command. A received record whose deciphered
// header is anything else is dropped without a reply.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/Bytes.h"

namespace zov {

inline constexpr std::int32_t kRecordMagic = 824156;  // bytes 5C 93 0C 00
inline constexpr std::int32_t kMinRecordCommand = 0;
inline constexpr std::int32_t kMaxRecordCommand = 99999;
inline constexpr std::size_t kRecordHeaderSize = 8;

// True when the record holds the 8-byte header with the magic and a command in
// 0..99999.
bool IsValidRecordHeader(const std::uint8_t* data, std::size_t size);
inline bool IsValidRecordHeader(const Bytes& record) {
    return IsValidRecordHeader(record.data(), record.size());
}

// The command code of a valid record, nothing for anything else.
std::optional<std::int32_t> RecordCommand(const std::uint8_t* data, std::size_t size);
inline std::optional<std::int32_t> RecordCommand(const Bytes& record) {
    return RecordCommand(record.data(), record.size());
}

// A writer that already holds the header (magic, command); the caller appends
// the body.
RecordWriter StartRecord(std::int32_t command, std::size_t reserve = 0);

}  // namespace zov
