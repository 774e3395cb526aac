/*
 * Answers the relay's send and watch questions from two maps under lock_: senders_ (room and
 * public flag per holder) and viewers_ (the viewers each private owner admitted). When the book
 * says no, it asks fallback_ instead. Each change is made under the lock, and the rights-ended
 * hook runs only after the lock is released. MayWatch copies what it needs under lock_ and queries
 * the directory outside it, so the two locks are never held together.
 */
#include "MicRelayBook.h"

#include "LiveDirectory.h"

namespace zov::server {

void MicRelayBook::SetSender(std::int32_t user, std::int32_t room, bool isPublic) {
    bool narrowed = false;
    {
        std::lock_guard guard(lock_);
        const auto it = senders_.find(user);
        // Public to private (or another room) takes the room's right away.
        narrowed =
            it != senders_.end() && it->second.isPublic && (!isPublic || it->second.room != room);
        senders_[user] = {room, isPublic};
    }
    // Only narrowing fires the hook here. For example, public in room 5 becoming public in room 6
    // fires it, while a new sender, or private becoming public, does not.
    if (narrowed) {
        RightsEnded();
    }
}

void MicRelayBook::ClearSender(std::int32_t user) {
    {
        std::lock_guard guard(lock_);
        // Clearing a holder also drops the viewer list he admitted as a private owner. The hook
        // always fires afterwards.
        senders_.erase(user);
        viewers_.erase(user);
    }
    RightsEnded();
}

void MicRelayBook::SetViewers(std::int32_t owner, std::set<std::int32_t> viewers) {
    {
        std::lock_guard guard(lock_);
        viewers_[owner] = std::move(viewers);
    }
    // The old and new sets are not compared, so the hook fires even when viewers were only added.
    RightsEnded();
}

void MicRelayBook::RightsEnded() const {
    if (rightsEnded_) {
        rightsEnded_();
    }
}

bool MicRelayBook::MaySend(std::int32_t user) {
    {
        std::lock_guard guard(lock_);
        // Any entry in the book allows sending, whatever its room or kind.
        if (senders_.count(user) != 0) {
            return true;
        }
    }
    // With no fallback, a user absent from the book may not send.
    return fallback_ && fallback_->MaySend(user);
}

bool MicRelayBook::MayWatch(std::int32_t viewer, std::int32_t holder) {
    Sender sender;
    bool found = false;
    bool privateViewer = false;
    {
        std::lock_guard guard(lock_);
        if (const auto it = senders_.find(holder); it != senders_.end()) {
            sender = it->second;
            found = true;
            const auto v = viewers_.find(holder);
            privateViewer = v != viewers_.end() && v->second.count(viewer) != 0;
        }
    }
    // Three cases allow watching: an admitted viewer, the holder himself, or anyone the directory
    // places in a public holder's room. Otherwise, including when the holder is not in the book at
    // all, the fallback decides.
    if (found && (privateViewer || viewer == holder ||
                  (sender.isPublic && directory_.InRoom(sender.room, viewer)))) {
        return true;
    }
    return fallback_ && fallback_->MayWatch(viewer, holder);
}

}  // namespace zov::server
