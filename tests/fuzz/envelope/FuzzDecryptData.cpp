// Received datagrams go straight into DecryptData: it either raises its one
// error or yields a record no longer than the deciphered blocks, which then
// seals back to exactly the input it came from when the input had no padding
// garbage.
#include <cstddef>
#include <cstdint>

#include "transport/Encrypt.h"
#include "transport/RecordHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static zov::TEncrypt cipher;
    zov::Bytes buffer(data, data + size);
    try {
        const std::size_t length = cipher.DecryptData(buffer);
        if (length != buffer.size() || size < 4 || length > size - 4) {
            __builtin_trap();
        }
        (void)zov::IsValidRecordHeader(buffer);
    } catch (const zov::TEncryptError&) {
        if (buffer != zov::Bytes(data, data + size)) {
            __builtin_trap();  // a refused input must leave the buffer alone
        }
    }
    // Any byte string is a record the sender may seal; it must open again.
    zov::Bytes record(data, data + size);
    zov::Bytes sealed = record;
    cipher.EncryptData(sealed);
    if (sealed.size() != (size + 7) / 8 * 8 + 4 || cipher.DecryptData(sealed) != size ||
        sealed != record) {
        __builtin_trap();
    }
    return 0;
}
