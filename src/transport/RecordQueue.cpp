/*
 * Turns a received datagram into a QueuedRecord and passes records from receive threads to the
 * main thread. Decipher copies the data, decrypts the copy, checks the header and attaches the
 * sender, needing no lock. Push, Take, TakeAll, Size and Clear each hold lock_ for their whole
 * body, so callers on different threads see one consistent deque.
 */
#include "transport/RecordQueue.h"

#include "transport/Encrypt.h"
#include "transport/RecordHeader.h"

namespace zov {

std::optional<QueuedRecord> RecordQueue::Decipher(TEncrypt& encrypt, std::uint32_t address,
                                                  std::uint16_t port, const std::uint8_t* data,
                                                  int length) {
    if (data == nullptr || length <= 0) {
        return std::nullopt;
    }
    QueuedRecord queued;
    // The record owns its copy of the datagram, so the caller's receive buffer can be reused once
    // this returns.
    queued.record.assign(data, data + length);
    try {
        encrypt.DecryptData(queued.record);
    } catch (const TEncryptError&) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> command = RecordCommand(queued.record);
    if (!command) {
        return std::nullopt;
    }
    queued.command = *command;
    queued.address = address;
    queued.port = port;
    return queued;
}

RecordQueue::PushResult RecordQueue::Push(QueuedRecord record) {
    const std::lock_guard<std::mutex> guard(lock_);
    // A queue built with limit 0 reports Full on every push.
    if (records_.size() >= limit_) {
        return PushResult::Full;
    }
    // wasEmpty is read under the same lock as the append. Only one pusher sees QueuedFirst for
    // each change from empty to non-empty.
    const bool wasEmpty = records_.empty();
    records_.push_back(std::move(record));
    return wasEmpty ? PushResult::QueuedFirst : PushResult::Queued;
}

std::deque<QueuedRecord> RecordQueue::TakeAll() {
    std::deque<QueuedRecord> all;
    const std::lock_guard<std::mutex> guard(lock_);
    // Swapping under the lock empties the queue in one step without copying records.
    all.swap(records_);
    return all;
}

std::optional<QueuedRecord> RecordQueue::Take() {
    const std::lock_guard<std::mutex> guard(lock_);
    if (records_.empty()) {
        return std::nullopt;
    }
    QueuedRecord first = std::move(records_.front());
    records_.pop_front();
    return first;
}

std::size_t RecordQueue::Size() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return records_.size();
}

void RecordQueue::Clear() {
    const std::lock_guard<std::mutex> guard(lock_);
    records_.clear();
}

}  // namespace zov
