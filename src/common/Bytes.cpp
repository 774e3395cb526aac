/*
 * Implements the bounds-checked little-endian reader and the appending writer. Every read goes
 * through Take, which checks the length against the bytes left. The first failure sets ok_ to
 * false for good; from then on each read returns zero or empty and pos_ stays where it was. The
 * writer never fails: fixed-size fields are cut or zero-padded to their width.
 */
#include "common/Bytes.h"

#include <algorithm>

namespace zov {

bool RecordReader::Take(std::size_t n) {
    // Comparing with size_ - pos_ rather than pos_ + n cannot overflow for a huge n.
    if (!ok_ || n > size_ - pos_) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint64_t RecordReader::ReadLE(std::size_t width) {
    if (!Take(width)) {
        return 0;
    }
    std::uint64_t v = 0;
    // Example: bytes 34 12 with width 2 give 0x1234.
    for (std::size_t i = 0; i < width; ++i) {
        v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    }
    pos_ += width;
    return v;
}

std::string RecordReader::ReadStr(std::size_t n) {
    if (!Take(1 + n)) {
        return {};
    }
    // Example: n = 3 and bytes 05 'a' 'b' 'c' give "abc" (length clamped to 3) and consume 4
    // bytes.
    const std::size_t len = std::min<std::size_t>(data_[pos_], n);
    std::string text(reinterpret_cast<const char*>(data_ + pos_ + 1), len);
    pos_ += 1 + n;
    return text;
}

std::string RecordReader::ReadRaw(std::size_t n) {
    if (!Take(n)) {
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return bytes;
}

std::string RecordReader::ReadCountedText() {
    const std::int32_t count = ReadInt32();
    // A failed count read or a negative count marks the reader short.
    if (!ok_ || count < 0) {
        ok_ = false;
        return {};
    }
    return ReadRaw(static_cast<std::size_t>(count));
}

void RecordReader::Skip(std::size_t n) {
    if (Take(n)) {
        pos_ += n;
    }
}

void RecordReader::Seek(std::size_t offset) {
    // Seeking to exactly size_ is allowed and leaves nothing to read.
    if (!ok_ || offset > size_) {
        ok_ = false;
        return;
    }
    pos_ = offset;
}

RecordWriter& RecordWriter::WriteLE(std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return *this;
}

RecordWriter& RecordWriter::WriteStr(std::size_t n, std::string_view text) {
    // The length byte holds at most 255, so text is cut to that as well as to n; the field still
    // takes 1 + n bytes.
    const std::size_t len = std::min(text.size(), std::min<std::size_t>(n, 255));
    bytes_.push_back(static_cast<std::uint8_t>(len));
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(len));
    bytes_.resize(bytes_.size() + (n - len), 0);
    return *this;
}

RecordWriter& RecordWriter::WriteRaw(std::size_t n, std::string_view bytes) {
    const std::size_t len = std::min(bytes.size(), n);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
    bytes_.resize(bytes_.size() + (n - len), 0);
    return *this;
}

RecordWriter& RecordWriter::WriteCountedText(std::string_view text) {
    // No cap is applied; the count is the text size cast to int32.
    WriteInt32(static_cast<std::int32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

RecordWriter& RecordWriter::WriteZeros(std::size_t n) {
    bytes_.resize(bytes_.size() + n, 0);
    return *this;
}

RecordWriter& RecordWriter::PadTo(std::size_t offset) {
    if (bytes_.size() < offset) {
        bytes_.resize(offset, 0);
    }
    return *this;
}

}  // namespace zov
