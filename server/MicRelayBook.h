#pragma once
// What the relay may ask from its receive thread: who sends, who watches.
// The microphones publish here who holds a public or private microphone and
// which viewers a private owner admitted; users granted by the operator
// (RelayGrants, the fallback) keep their grants. A public holder is watched
// by everyone present in his room, a private one by his admitted viewers.
//
// Threads: the microphones change the book on the main thread; the relay
// asks from its receive thread and its sweep. One lock. When a right may have
// ended (a holder left, a viewer was forbidden), the change hook runs on the
// main thread outside the lock, so the relay ends what it no longer allows
// at once.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "RelayPolicy.h"

namespace zov::server {

class LiveDirectory;

class MicRelayBook final : public IRelayPolicy {
public:
    MicRelayBook(const LiveDirectory& directory, IRelayPolicy* fallback)
        : directory_(directory), fallback_(fallback) {}

    void SetSender(std::int32_t user, std::int32_t room, bool isPublic);
    void ClearSender(std::int32_t user);
    void SetViewers(std::int32_t owner, std::set<std::int32_t> viewers);
    // Main thread; called after a change that may end a right.
    void SetOnRightsEnded(std::function<void()> ended) { rightsEnded_ = std::move(ended); }

    bool MaySend(std::int32_t user) override;
    bool MayWatch(std::int32_t viewer, std::int32_t holder) override;

private:
    struct Sender {
        std::int32_t room = 0;
        bool isPublic = false;
    };
    void RightsEnded() const;

    const LiveDirectory& directory_;
    IRelayPolicy* fallback_;
    std::function<void()> rightsEnded_;  // main thread only
    std::mutex lock_;                    // guards senders_ and viewers_
    std::map<std::int32_t, Sender> senders_;
    std::map<std::int32_t, std::set<std::int32_t>> viewers_;
};

}  // namespace zov::server
