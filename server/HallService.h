#pragma once
// The hall service on the hall port: server information (10008), login
// (11000), logout (11002), keep-alive (10021), registration (10001), own
// profile change (19021) and room lookup (20007). It keeps the hall sessions:
// one per logged-in user number, keyed by number, bound to the address the
// login came from. Main thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "LiveDirectory.h"
#include "PasswordWorker.h"
#include "ServerTypes.h"
#include "Store.h"
#include "common/Clock.h"

namespace zov::server {

struct HallSettings {
    std::int32_t guestFirst = 900000;  // guest numbers, never given to accounts
    std::int32_t guestLast = 999999;
    std::int32_t registerBase = 20000;                 // first number registration hands out
    std::string defaultHallPageUrl;                    // when HallURLID has no own address
    std::map<std::int32_t, std::string> hallPageUrls;  // by HallURLID
    std::string roomPicUrl;
    std::string filterWords;  // GBK; a valid regular expression or empty
    bool guestsPopularOnly = false;
    std::int64_t sessionTimeoutMs = 300000;
    int expiryCheckMs = 10000;
    std::int64_t registrationDedupMs = 60000;
    int registrationsPerAddress = 5;  // within registrationWindowMs
    std::int64_t registrationWindowMs = 600000;
    // Password checks (login and own-profile change) count when they arrive:
    // failures and checks still running, per address and per account.
    int loginFailuresPerAddress = 10;  // within loginFailureWindowMs
    int loginFailuresPerAccount = 20;  // within loginFailureWindowMs
    std::int64_t loginFailureWindowMs = 60000;
    int guestLoginsPerAddress = 30;  // within guestLoginWindowMs
    std::int64_t guestLoginWindowMs = 60000;
    // A guest session that never sent a keep-alive ends after this long (the
    // client sends its first one 30 s after login), freeing its number.
    std::int64_t guestUnconfirmedTimeoutMs = 75000;
};

struct HallSession {
    std::int32_t userId = 0;
    Peer peer;  // the client's hall socket
    std::int32_t loginKey = 0;
    std::int32_t mediaTicket = 0;
    std::string digestTag;  // keyed tag of the password digest (empty for guests)
    bool guest = false;
    std::string nickName;  // GBK
    std::int16_t userType = 1;
    std::int16_t managerKind = 0;
    std::int32_t hallRights = 0;
    std::int64_t lastSeenMs = 0;
    bool keptAlive = false;  // a keep-alive arrived since login
};

class HallService {
public:
    HallService(Store& store, IScheduler& scheduler, IRecordSink& sink, IPasswordWorker& passwords,
                HallSettings settings, const EventLog& log);
    ~HallService();

    // A deciphered, header-checked record that reached the hall port.
    void HandleRecord(const Bytes& record, const Peer& from);

    // Sessions.
    const HallSession* FindSession(std::int32_t userId) const;
    const HallSession* FindSessionByTicket(std::int32_t mediaTicket) const;
    std::vector<const HallSession*> Sessions() const;
    std::size_t SessionCount() const { return sessions_.size(); }
    // True when the digest matches the one the session logged in with.
    bool SessionDigestMatches(const HallSession& session, const std::string& digest) const;

    // Operator commands: 11003 to the user's hall socket, then end the session.
    bool RestartClient(std::int32_t userId);
    // Ends the session without telling the client (its keep-alives then go
    // unanswered and it gives up).
    bool KickHall(std::int32_t userId);

    // Expiry check (the scheduler calls it every expiryCheckMs).
    void ExpireSessions();

    // Sessions are published here for the web thread (optional).
    void SetDirectory(LiveDirectory* directory) { directory_ = directory; }
    LiveDirectory* directory() const { return directory_; }

    const HallSettings& settings() const { return settings_; }
    void SetFilterWords(std::string gbk) { settings_.filterWords = std::move(gbk); }

private:
    void OnServerInfo(const Bytes& record, const Peer& from);
    void OnLogin(const Bytes& record, const Peer& from);
    void OnLogout(const Bytes& record, const Peer& from);
    void OnKeepAlive(const Bytes& record, const Peer& from);
    void OnRegister(const Bytes& record, const Peer& from);
    void OnSelfInfoChange(const Bytes& record, const Peer& from);
    void OnRoomServerQuery(const Bytes& record, const Peer& from);

    void LoginGuest(std::int32_t loginKey, std::int32_t hallUrlId, const Peer& from);
    void FinishLogin(const UserRecord& user, const std::string& digest, std::int32_t loginKey,
                     std::int32_t hallUrlId, const Peer& from);
    void RefuseLogin(const Peer& from, const std::string& utf8Text);
    void StartSession(HallSession session, std::int32_t hallUrlId, std::int32_t money,
                      std::int32_t giftValue, const Peer& from);
    void EndSession(std::int32_t userId, const char* why);
    std::int32_t NewMediaTicket();
    std::optional<std::int32_t> NewGuestNumber();
    std::optional<std::int32_t> NewAccountNumber();
    // Password-check throttle: Throttled before a check starts, NoteAttempt
    // when it starts (counted as a failure until it succeeds), Succeeded to
    // take the attempt back. userId 0: the address alone.
    bool PasswordChecksThrottled(const Peer& from, std::int32_t userId);
    std::int64_t NotePasswordAttempt(const Peer& from, std::int32_t userId);
    void PasswordAttemptSucceeded(const Peer& from, std::int32_t userId, std::int64_t atMs);
    bool GuestLoginThrottled(const Peer& from);
    void SendSelfInfoAnswer(const Peer& to, std::int32_t result);
    void SendRegisterAnswer(const Peer& to, const Bytes& request, std::int32_t number,
                            std::int16_t result);

    Store& store_;
    IScheduler& scheduler_;
    IRecordSink& sink_;
    IPasswordWorker& passwords_;
    HallSettings settings_;
    const EventLog& log_;
    LiveDirectory* directory_ = nullptr;
    std::unique_ptr<ITimer> expiryTimer_;
    std::mt19937 random_;
    // Completions of the password worker check this before touching the service.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::int32_t nextGuest_ = 0;

    std::unordered_map<std::int32_t, HallSession> sessions_;
    std::unordered_map<std::int32_t, std::int32_t> userByTicket_;
    std::set<std::int32_t> reservedNumbers_;  // registrations being hashed

    // Registration: identical requests within registrationDedupMs get the same
    // number; per-address counts within registrationWindowMs.
    struct RecentRegistration {
        std::string key;          // MAC, nickname and digest tag
        std::int32_t number = 0;  // 0 while the hash is being made
        std::int64_t atMs = 0;
        std::vector<std::pair<Peer, Bytes>> waiting;  // duplicates answered on completion
    };
    std::deque<RecentRegistration> recentRegistrations_;
    std::unordered_map<std::uint32_t, std::deque<std::int64_t>> registrationsByAddress_;
    std::unordered_map<std::uint32_t, std::deque<std::int64_t>> loginFailuresByAddress_;
    std::unordered_map<std::int32_t, std::deque<std::int64_t>> loginFailuresByAccount_;
    std::unordered_map<std::uint32_t, std::deque<std::int64_t>> guestLoginsByAddress_;
};

}  // namespace zov::server
