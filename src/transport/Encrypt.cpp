/*
 * EncryptData pads a record to whole 8-byte TEA blocks, enciphers them in the shared work buffer
 * and appends the original length. DecryptData checks that trailer, deciphers the blocks and cuts
 * the padding off again. The key and the work buffer are touched only under one mutex, so
 * concurrent callers take turns.
 */
#include "transport/Encrypt.h"

#include <algorithm>
#include <cstring>

namespace zov {

namespace {
// Size of the little-endian length trailer.
constexpr std::size_t kLengthSize = 4;
}

TEncrypt::TEncrypt(std::string_view keyText) : key_(TeaKeyFromText(keyText)) {}

void TEncrypt::SetKey(std::string_view keyText) {
    // The key is derived before locking, so the lock covers only the swap.
    const TeaKey key = TeaKeyFromText(keyText);
    std::lock_guard guard(lock_);
    key_ = key;
}

std::size_t TEncrypt::EncryptData(Bytes& buffer, std::size_t length) {
    length = std::min(length, buffer.size());
    std::lock_guard guard(lock_);
    // Example: 13 bytes round up to 16, giving a 20-byte result; an empty record gives just the
    // 4-byte trailer.
    const std::size_t padded = (length + 7) / 8 * 8;
    work_.clear();
    work_.resize(padded + kLengthSize, 0);
    std::copy_n(buffer.begin(), length, work_.begin());
    TeaEncryptBlocks(work_.data(), padded, key_);
    const auto stated = static_cast<std::uint32_t>(length);
    for (std::size_t i = 0; i < kLengthSize; ++i) {
        work_[padded + i] = static_cast<std::uint8_t>(stated >> (8 * i));
    }
    buffer.assign(work_.begin(), work_.end());
    return buffer.size();
}

std::size_t TEncrypt::DecryptData(Bytes& buffer, std::size_t length) {
    length = std::min(length, buffer.size());
    // Example: 20 bytes pass (16 cipher bytes plus the trailer); 21 or 3 bytes throw before the
    // buffer or the lock is touched.
    if (length < kLengthSize || (length - kLengthSize) % 8 != 0) {
        throw TEncryptError();
    }
    const std::size_t blocks = length - kLengthSize;
    std::int32_t stated = 0;
    for (std::size_t i = 0; i < kLengthSize; ++i) {
        stated |=
            static_cast<std::int32_t>(static_cast<std::uint32_t>(buffer[blocks + i]) << (8 * i));
    }
    // The sender never states more than it sent; such a record is malformed
    // rather than cut, as is a negative length.
    if (stated < 0 || static_cast<std::size_t>(stated) > blocks) {
        throw TEncryptError();
    }
    std::lock_guard guard(lock_);
    work_.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(blocks));
    TeaDecryptBlocks(work_.data(), blocks, key_);
    // Cuts the zero padding, using the trailer length already checked.
    work_.resize(static_cast<std::size_t>(stated));
    buffer.assign(work_.begin(), work_.end());
    return buffer.size();
}

}  // namespace zov
