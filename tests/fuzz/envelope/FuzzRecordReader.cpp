// The packed record reader over bytes from the network: the input is a small
// program of reads (opcodes) followed by the record they read. The reader must
// never pass the end and must report a short record.
#include <cstddef>
#include <cstdint>

#include "common/Bytes.h"
#include "transport/RecordHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // For example, data[0] = 35 asks for 35 % 32 = 3 ops, but a 3-byte input caps this at 2,
    // leaving an empty record.
    const std::size_t opCount = std::min<std::size_t>(data[0] % 32, size - 1);
    const std::uint8_t* ops = data + 1;
    const std::uint8_t* record = ops + opCount;
    const std::size_t recordSize = size - 1 - opCount;

    zov::RecordReader reader(record, recordSize);
    (void)zov::IsValidRecordHeader(record, recordSize);
    std::size_t consumed = 0;
    for (std::size_t i = 0; i < opCount; ++i) {
        // The low three bits choose the read and the high five give 0..31, scaled per case:
        // ReadStr asks for arg*4 bytes, and an odd arg seeks to arg*2.
        const std::size_t arg = ops[i] >> 3;  // 0..31
        std::size_t got = 0;
        switch (ops[i] & 7) {
            case 0:
                reader.ReadInt8();
                break;
            case 1:
                reader.ReadInt16();
                break;
            case 2:
                reader.ReadInt32();
                break;
            case 3:
                reader.ReadInt64();
                break;
            case 4:
                got = reader.ReadStr(arg * 4).size();
                if (got > arg * 4)
                    __builtin_trap();
                break;
            case 5:
                got = reader.ReadRaw(arg).size();
                // Only a read that left the reader ok must return exactly arg bytes.
                if (reader.ok() && got != arg)
                    __builtin_trap();
                break;
            case 6:
                got = reader.ReadCountedText().size();
                break;
            case 7:
                if (arg % 2)
                    reader.Seek(arg * 2);
                else
                    reader.Skip(arg);
                break;
        }
        consumed += got;
        // After every op, the position stays within the record, a failed reader reports nothing
        // remaining, and no single read returns more bytes than the record holds.
        if (reader.pos() > recordSize || (!reader.ok() && reader.remaining() != 0) ||
            got > recordSize) {
            __builtin_trap();
        }
    }
    (void)consumed;
    return 0;
}
