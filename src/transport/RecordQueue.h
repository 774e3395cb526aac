#pragma once
// The hand-over between a control channel's receive thread and its main-thread
// drain timer: the receive thread deciphers a message, checks its header and
// appends a copy with its sender; the drain timer takes one record per tick.
//
// Threads: Push/Decipher on the receive thread(s), Take/TakeAll/Clear on the
// main thread;
// lock_ guards records_ only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "common/Bytes.h"

namespace zov {

class TEncrypt;

struct QueuedRecord {
    Bytes record;  // deciphered, header checked
    std::int32_t command = 0;
    std::uint32_t address = 0;  // sender, network order
    std::uint16_t port = 0;     // sender, host order
    int line = 0;               // which of the receiver's sockets took it (server lines)
};

class RecordQueue {
public:
    // A flood of records (from anyone) cannot grow the queue without bound:
    // beyond the limit new records are dropped.
    static constexpr std::size_t kDefaultLimit = 4096;

    explicit RecordQueue(std::size_t limit = kDefaultLimit) : limit_(limit) {}

    // Deciphers a received message and checks the magic and command range;
    // nothing for anything malformed. Any thread (the cipher locks itself).
    static std::optional<QueuedRecord> Decipher(TEncrypt& encrypt, std::uint32_t address,
                                                std::uint16_t port, const std::uint8_t* data,
                                                int length);

    enum class PushResult { Queued, QueuedFirst, Full };
    // Full: the record is dropped. QueuedFirst: the queue was empty before,
    // so a sleeping drain may need waking.
    PushResult Push(QueuedRecord record);
    std::optional<QueuedRecord> Take();
    // Everything queued, oldest first (a drain that handles a whole batch).
    std::deque<QueuedRecord> TakeAll();
    std::size_t Size() const;
    void Clear();

private:
    const std::size_t limit_;
    mutable std::mutex lock_;
    std::deque<QueuedRecord> records_;
};

}  // namespace zov
