#pragma once
// Packed little-endian records: one reader and one writer for every record of
// the wire and of the installation files.
//
// A String[n] field takes 1 + n bytes: a length byte (0..n), then n bytes of
// GBK text; a counted text is an int32 byte count followed by the bytes and is
// always last. The reader never reads past the bytes it was given: a read that
// would do so marks the reader short and yields zero / empty from then on.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

using Bytes = std::vector<std::uint8_t>;

class RecordReader {
public:
    RecordReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit RecordReader(std::span<const std::uint8_t> bytes)
        : RecordReader(bytes.data(), bytes.size()) {}

    std::int8_t ReadInt8() { return static_cast<std::int8_t>(ReadLE(1)); }
    std::uint8_t ReadUInt8() { return static_cast<std::uint8_t>(ReadLE(1)); }
    std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadLE(2)); }
    std::uint16_t ReadUInt16() { return static_cast<std::uint16_t>(ReadLE(2)); }
    std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadLE(4)); }
    std::uint32_t ReadUInt32() { return static_cast<std::uint32_t>(ReadLE(4)); }
    std::int64_t ReadInt64() { return static_cast<std::int64_t>(ReadLE(8)); }
    bool ReadBool() { return ReadUInt8() != 0; }

    // String[n]: the length byte is clamped to n; all 1 + n bytes are consumed.
    std::string ReadStr(std::size_t n);
    // Exactly n raw bytes (a byte array field).
    std::string ReadRaw(std::size_t n);
    // int32 count followed by that many bytes. A negative count or one larger
    // than what is left marks the record short.
    std::string ReadCountedText();
    // Skips n bytes.
    void Skip(std::size_t n);
    // Moves to an absolute offset (for records documented by offsets).
    void Seek(std::size_t offset);

    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    std::size_t size() const { return size_; }

private:
    std::uint64_t ReadLE(std::size_t width);
    bool Take(std::size_t n);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class RecordWriter {
public:
    RecordWriter() = default;
    explicit RecordWriter(std::size_t reserve) { bytes_.reserve(reserve); }

    RecordWriter& WriteInt8(std::int8_t v) { return WriteLE(static_cast<std::uint8_t>(v), 1); }
    RecordWriter& WriteUInt8(std::uint8_t v) { return WriteLE(v, 1); }
    RecordWriter& WriteInt16(std::int16_t v) { return WriteLE(static_cast<std::uint16_t>(v), 2); }
    RecordWriter& WriteUInt16(std::uint16_t v) { return WriteLE(v, 2); }
    RecordWriter& WriteInt32(std::int32_t v) { return WriteLE(static_cast<std::uint32_t>(v), 4); }
    RecordWriter& WriteUInt32(std::uint32_t v) { return WriteLE(v, 4); }
    RecordWriter& WriteInt64(std::int64_t v) { return WriteLE(static_cast<std::uint64_t>(v), 8); }
    RecordWriter& WriteBool(bool v) { return WriteUInt8(v ? 1 : 0); }

    // String[n]: keeps the first n bytes of text, pads with zeros to 1 + n bytes.
    RecordWriter& WriteStr(std::size_t n, std::string_view text);
    // Exactly n bytes: text cut or zero-padded to n.
    RecordWriter& WriteRaw(std::size_t n, std::string_view bytes);
    // int32 count and the bytes.
    RecordWriter& WriteCountedText(std::string_view text);
    // n zero bytes.
    RecordWriter& WriteZeros(std::size_t n);
    // Pads with zeros up to an absolute offset (no-op when already past it).
    RecordWriter& PadTo(std::size_t offset);

    const Bytes& bytes() const& { return bytes_; }
    Bytes take() && { return std::move(bytes_); }
    std::size_t size() const { return bytes_.size(); }

private:
    RecordWriter& WriteLE(std::uint64_t v, std::size_t width);
    Bytes bytes_;
};

}  // namespace zov
