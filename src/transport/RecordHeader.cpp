/*
 * Reads and writes the 8-byte record header. RecordCommand reads two int32 fields and accepts only
 * the expected magic with a command in range. IsValidRecordHeader is the same test as a bool, and
 * StartRecord returns a writer that already holds the header.
 */
#include "transport/RecordHeader.h"

namespace zov {

std::optional<std::int32_t> RecordCommand(const std::uint8_t* data, std::size_t size) {
    // The size check comes first, so a record shorter than the header never reaches the reader.
    if (data == nullptr || size < kRecordHeaderSize) {
        return std::nullopt;
    }
    RecordReader reader(data, size);
    const std::int32_t magic = reader.ReadInt32();
    const std::int32_t command = reader.ReadInt32();
    // Both fields are read before anything is checked; reader.ok() catches a read that ran past
    // the data.
    if (!reader.ok() || magic != kRecordMagic || command < kMinRecordCommand ||
        command > kMaxRecordCommand) {
        return std::nullopt;
    }
    return command;
}

bool IsValidRecordHeader(const std::uint8_t* data, std::size_t size) {
    return RecordCommand(data, size).has_value();
}

RecordWriter StartRecord(std::int32_t command, std::size_t reserve) {
    // The reserve is raised to at least the header size, so the header always fits.
    RecordWriter writer(reserve < kRecordHeaderSize ? kRecordHeaderSize : reserve);
    writer.WriteInt32(kRecordMagic).WriteInt32(command);
    return writer;
}

}  // namespace zov
