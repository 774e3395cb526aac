#pragma once
// The envelope of every control record: the record padded with zeros to a
// multiple of 8 bytes, enciphered with TEA, followed by the int32 length before
// padding. One instance (gEncrypt) serves all connections from the main thread
// and from every receive thread.

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Bytes.h"
#include "transport/EnvelopeKeys.h"
#include "transport/Tea.h"

namespace zov {

// Raised by DecryptData for malformed input; the receiver drops the datagram.
class TEncryptError : public std::runtime_error {
public:
    TEncryptError() : std::runtime_error("Invalid data size!") {}
};

class TEncrypt {
public:
    // The key text's first 16 bytes are the TEA key.
    explicit TEncrypt(std::string_view keyText = kDefaultEnvelopeKey);

    TEncrypt(const TEncrypt&) = delete;
    TEncrypt& operator=(const TEncrypt&) = delete;

    // Replaces the first `length` bytes of `buffer` (the record; anything after
    // them is discarded) with the enciphered form and returns its size:
    // length rounded up to a multiple of 8, plus 4. The buffer is resized to it.
    std::size_t EncryptData(Bytes& buffer, std::size_t length);
    std::size_t EncryptData(Bytes& buffer) { return EncryptData(buffer, buffer.size()); }

    // Replaces the first `length` bytes of `buffer` (an enciphered record) with
    // the deciphered record and returns its length. Throws TEncryptError when
    // the input is shorter than 4 bytes, when length - 4 is not a multiple of 8,
    // or when the stated length exceeds the deciphered data. On failure the
    // buffer is left unchanged.
    std::size_t DecryptData(Bytes& buffer, std::size_t length);
    std::size_t DecryptData(Bytes& buffer) { return DecryptData(buffer, buffer.size()); }

    // Replaces the key (the configuration may override the built-in one).
    void SetKey(std::string_view keyText);

private:
    std::mutex lock_;  // guards work_ and key_
    Bytes work_;       // the one reusable working buffer
    TeaKey key_{};
};

}  // namespace zov
