/*
 * Serves the hall protocol. HandleRecord dispatches each record by command to a handler, and every
 * answer goes out through the record sink. A guest or password login creates a HallSession keyed
 * by user number, plus an index from media ticket to number, and both are mirrored into the
 * directory when one is set. Keep-alives refresh sessions, and the expiry timer ends stale ones
 * and prunes the throttle queues. Password checks and hashes run asynchronously on the password
 * worker; their callbacks hold a weak_ptr to alive_ and re-read the store. Per-address and
 * per-account time queues throttle password failures, guest logins and registrations, and repeated
 * registrations are deduplicated.
 */
#include "HallService.h"

#include <algorithm>

#include "PasswordHash.h"
#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/HallRecords.h"

namespace zov::server {

namespace {

// Result code of a refused registration or profile change; 0 means success in both answers.
constexpr std::int32_t kRefused = 1;
constexpr const char* kTooManyFailures = "登录失败次数太多，请稍后再试";

// Drops entries older than the window from the front of a time queue.
void Prune(std::deque<std::int64_t>& times, std::int64_t now, std::int64_t window) {
    // Times are appended in increasing order, so the oldest is at the front and pruning stops at
    // the first entry inside the window. An entry exactly window old stays: with a window of
    // 60000, a time 60000 ms ago is kept and one 60001 ms ago is dropped.
    while (!times.empty() && now - times.front() > window) {
        times.pop_front();
    }
}

// The nickname the server keeps and sends: the clients' nickname rule
// (angle brackets removed, one line, 30 bytes of whole characters), trimmed.
std::string CleanNickname(const std::string& gbk) {
    // Trimmed before cleaning so leading blanks do not take up the 30 bytes, and after so the cut
    // leaves no trailing blanks. An all-blank nickname becomes empty, which callers refuse.
    return TrimText(CleanNickName(TrimText(gbk)));
}

// Every text a registration stores: none may hold a control character (they
// would reach operators' terminals and other users' windows); the note is a
// multi-line field and keeps its line breaks.
bool HasStoredControlChars(const RegisterProfile& p) {
    for (const std::string* text : {&p.nickName, &p.country, &p.province, &p.phone, &p.mobile,
                                    &p.email, &p.qq, &p.macAddress}) {
        if (HasControlChars(*text)) {
            return true;
        }
    }
    return HasControlChars(p.note, true);
}

}  // namespace

// random_ is seeded once from std::random_device and drives NewMediaTicket. The expiry timer is
// started last, after every member that ExpireSessions reads has been set.
HallService::HallService(Store& store, IScheduler& scheduler, IRecordSink& sink,
                         IPasswordWorker& passwords, HallSettings settings, const EventLog& log)
    : store_(store),
      scheduler_(scheduler),
      sink_(sink),
      passwords_(passwords),
      settings_(std::move(settings)),
      log_(log),
      random_(std::random_device{}()) {
    nextGuest_ = settings_.guestFirst;
    expiryTimer_ = scheduler_.CreateTimer([this] { ExpireSessions(); });
    expiryTimer_->Start(settings_.expiryCheckMs);
}

HallService::~HallService() = default;

void HallService::HandleRecord(const Bytes& record, const Peer& from) {
    // A record whose command cannot be read is dropped without an answer, as is any command
    // outside the seven handled here.
    const auto command = RecordCommand(record);
    if (!command) {
        return;
    }
    switch (*command) {
        case hallcmd::kServerInfo:
            OnServerInfo(record, from);
            break;
        case hallcmd::kLogin:
            OnLogin(record, from);
            break;
        case hallcmd::kLogout:
            OnLogout(record, from);
            break;
        case hallcmd::kKeepAlive:
            OnKeepAlive(record, from);
            break;
        case hallcmd::kRegister:
            OnRegister(record, from);
            break;
        case hallcmd::kSelfInfoChange:
            OnSelfInfoChange(record, from);
            break;
        case hallcmd::kRoomServerQuery:
            OnRoomServerQuery(record, from);
            break;
        default:
            break;  // not a hall request: dropped
    }
}

// ---- 10008 -----------------------------------------------------------------

void HallService::OnServerInfo(const Bytes& record, const Peer& from) {
    HallServerInfo request;
    if (!request.Read(record)) {
        return;
    }
    // Echoes the address and port the request arrived from, so the client learns how the server
    // sees it.
    HallServerInfo answer;
    answer.command = hallcmd::kServerInfoAnswer;
    answer.userId = request.userId;
    answer.sourceIp = from.ip;
    answer.sourcePort = from.port;
    sink_.SendRecord(Via::Hall, from, answer.Write());
}

// ---- 11000 / 11002 / 10021 ------------------------------------------------------

void HallService::OnLogin(const Bytes& record, const Peer& from) {
    HallLoginRequest request;
    if (!request.Read(record)) {
        return;
    }
    // Number 0 with an empty digest is a guest login. Any other combination takes the password
    // path.
    if (request.userId == 0 && request.passwordDigest.empty()) {
        LoginGuest(request.loginKey, request.hallUrlId, from);
        return;
    }
    // Numbers of 0 or below are never looked up and end as "no such user". account stays 0 then,
    // so only the address is throttled.
    const auto user = request.userId > 0 ? store_.FindUser(request.userId) : std::nullopt;
    const std::int32_t account = user ? user->number : 0;
    // The throttle is checked before the lookup's result is used, so probing unknown numbers is
    // limited by the same per-address count.
    if (PasswordChecksThrottled(from, account)) {
        log_.Limited("hall login refused: too many failures", from.ip,
                     "hall login of " + std::to_string(request.userId) + " from " +
                         FormatPeer(from) + " refused: too many failures");
        RefuseLogin(from, kTooManyFailures);
        return;
    }
    if (!user) {
        // An unknown number still counts as a failure of the address, but of no account.
        NotePasswordAttempt(from, 0);
        log_.Limited("hall login refused: no such user", from.ip,
                     "hall login of " + std::to_string(request.userId) + " from " +
                         FormatPeer(from) + " refused: no such user");
        RefuseLogin(from, "用户号不存在");
        return;
    }
    // A frozen account is refused before the attempt is noted, so a frozen refusal never adds to
    // the failure counts.
    if (user->frozen) {
        log_.Limited("hall login refused: frozen", from.ip,
                     "hall login of " + std::to_string(user->number) + " refused: frozen");
        RefuseLogin(from, "该号码已被冻结");
        return;
    }
    // The attempt counts as a failure from here on, and its timestamp lets the callback take it
    // back on success. A malformed digest is refused after counting, so it costs the same as a
    // wrong password.
    const std::int64_t attempt = NotePasswordAttempt(from, account);
    if (!IsWellFormedDigest(request.passwordDigest)) {
        log_.Limited("hall login refused: wrong password", from.ip,
                     "hall login of " + std::to_string(user->number) + " refused: wrong password");
        RefuseLogin(from, "密码错误");
        return;
    }
    std::weak_ptr<int> alive = alive_;
    const std::int32_t number = user->number;
    const std::string digest = request.passwordDigest;
    // The callback can run after the service is gone. The weak_ptr copy of alive_ lets it return
    // early then instead of touching this.
    const bool queued = passwords_.Verify(
        from.ip, user->passwordHash, digest,
        [this, alive, number, digest, request, from, attempt](bool ok) {
            if (alive.expired()) {
                return;
            }
            // The account may have changed while the hash ran.
            const auto current = store_.FindUser(number);
            // A wrong password and an account deleted during the check get the same refusal.
            if (!ok || !current) {
                log_.Limited("hall login refused: wrong password", from.ip,
                             "hall login of " + std::to_string(number) + " from " +
                                 FormatPeer(from) + " refused: wrong password");
                RefuseLogin(from, "密码错误");
                return;
            }
            // The attempt is taken back once the password matched. The frozen check is repeated
            // because the account may have been frozen while the hash ran.
            PasswordAttemptSucceeded(from, number, attempt);
            if (current->frozen) {
                RefuseLogin(from, "该号码已被冻结");
                return;
            }
            FinishLogin(*current, digest, request.loginKey, request.hallUrlId, from);
        });
    if (!queued) {
        // The address already has its share of checks running: the attempt
        // stays counted, and the client hears the throttle's answer.
        log_.Limited("hall login refused: password checks busy", from.ip,
                     "hall login of " + std::to_string(number) + " from " + FormatPeer(from) +
                         " refused: password checks busy");
        RefuseLogin(from, kTooManyFailures);
    }
}

void HallService::LoginGuest(std::int32_t loginKey, std::int32_t hallUrlId, const Peer& from) {
    // Each admitted guest login is counted at once, so a refusal for used-up numbers still uses up
    // the address's allowance.
    if (GuestLoginThrottled(from)) {
        log_.Limited(
            "guest login refused: too many from this address", from.ip,
            "guest login from " + FormatPeer(from) + " refused: too many from this address");
        RefuseLogin(from, kTooManyFailures);
        return;
    }
    const auto number = NewGuestNumber();
    if (!number) {
        log_.Limited("guest login refused: guest numbers used up", from.ip,
                     "guest login from " + FormatPeer(from) + " refused: guest numbers used up");
        RefuseLogin(from, "游客人数已满，请稍后再试");
        return;
    }
    HallSession session;
    session.userId = *number;
    session.peer = from;
    session.loginKey = loginKey;
    session.guest = true;
    // Guests have no stored record. Their nickname is the GBK word followed by the number, e.g.
    // 游客900001; their user type is 1, and money and gift value are 0.
    session.nickName = Utf8ToGbk("游客") + std::to_string(*number);
    session.userType = 1;
    StartSession(std::move(session), hallUrlId, 0, 0, from);
}

void HallService::FinishLogin(const UserRecord& user, const std::string& digest,
                              std::int32_t loginKey, std::int32_t hallUrlId, const Peer& from) {
    HallSession session;
    session.userId = user.number;
    session.peer = from;
    session.loginKey = loginKey;
    // Only a tag of the digest is kept in the session. SessionDigestMatches compares tags, not
    // digests.
    session.digestTag = DigestTag(digest);
    // The stored UTF-8 nickname is converted to GBK and passed through the client nickname rule
    // before it is kept and sent.
    session.nickName = CleanNickname(Utf8ToGbk(user.nickname));
    session.userType = user.userType;
    session.managerKind = user.managerKind;
    session.hallRights = user.rights;
    StartSession(std::move(session), hallUrlId, user.coins, user.giftValue, from);
}

void HallService::StartSession(HallSession session, std::int32_t hallUrlId, std::int32_t money,
                               std::int32_t giftValue, const Peer& from) {
    if (auto old = sessions_.find(session.userId); old != sessions_.end()) {
        // A second login of the number ends the first; a client that logs in
        // again from the same socket simply replaces its session.
        if (!(old->second.peer == from)) {
            HallRestart restart;
            restart.userId = session.userId;
            sink_.SendRecord(Via::Hall, old->second.peer, restart.Write());
            log_.Limited("hall session replaced", from.ip,
                         "hall session of " + std::to_string(session.userId) + " at " +
                             FormatPeer(old->second.peer) + " replaced by a login from " +
                             FormatPeer(from) + " (11003 sent)");
        }
        // Ended without a reason, so no extra log line. This also removes the old media ticket
        // from the index before a new one is drawn.
        EndSession(session.userId, nullptr);
    }
    // Drawn after any old session has ended, so a re-login always gets a fresh ticket.
    session.mediaTicket = NewMediaTicket();
    session.lastSeenMs = scheduler_.NowMs();

    HallLoginAnswer answer;
    answer.userId = session.userId;
    answer.peerIp = from.ip;
    answer.peerPort = from.port;
    answer.mediaTicket = session.mediaTicket;
    // An unknown hallUrlId falls back to the default hall page URL.
    const auto url = settings_.hallPageUrls.find(hallUrlId);
    answer.hallPageUrl =
        url != settings_.hallPageUrls.end() ? url->second : settings_.defaultHallPageUrl;
    answer.roomPicUrl = settings_.roomPicUrl;
    answer.nickName = session.nickName;
    answer.giftValue = giftValue;
    answer.money = money;
    answer.userType = session.userType;
    answer.managerKind = session.managerKind;
    answer.rights = session.hallRights;
    answer.filterWords = settings_.filterWords;

    // Logins, entries and their ends are what a peer causes at will: each
    // address gets a line per window and a count.
    log_.Limited("hall login", from.ip,
                 "hall login of " + std::to_string(session.userId) +
                     (session.guest ? " (guest)" : "") + " from " + FormatPeer(from));
    // The ticket index and the directory are filled before the session is moved into sessions_,
    // because every read of session has to come before the move.
    userByTicket_[session.mediaTicket] = session.userId;
    if (directory_) {
        directory_->PutSession(session.userId, session.digestTag, session.guest);
        directory_->SetMediaTicket(session.userId, session.mediaTicket, from.ip);
    }
    sessions_[session.userId] = std::move(session);
    sink_.SendRecord(Via::Hall, from, answer.Write());
}

void HallService::RefuseLogin(const Peer& from, const std::string& utf8Text) {
    // A refusal carries only the error text and the peer's address; userId and the other fields
    // keep their defaults.
    HallLoginAnswer answer;
    answer.errorText = Utf8ToGbk(utf8Text);
    answer.peerIp = from.ip;
    answer.peerPort = from.port;
    sink_.SendRecord(Via::Hall, from, answer.Write());
}

void HallService::EndSession(std::int32_t userId, const char* why) {
    const auto it = sessions_.find(userId);
    if (it == sessions_.end()) {
        return;
    }
    // A null why means a silent end, as in StartSession's replacement.
    if (why) {
        log_.Limited("hall session ended", it->second.peer.ip,
                     "hall session of " + std::to_string(userId) + " at " +
                         FormatPeer(it->second.peer) + " ended: " + why);
    }
    // The ticket index, the directory and the session map are cleared together, so
    // FindSessionByTicket does not find a ticket whose session has ended.
    userByTicket_.erase(it->second.mediaTicket);
    if (directory_) {
        directory_->RemoveSession(userId);
    }
    sessions_.erase(it);
}

void HallService::OnLogout(const Bytes& record, const Peer& from) {
    HallLogout request;
    if (!request.Read(record)) {
        return;
    }
    const auto* session = FindSession(request.userId);
    // Only the socket holding the session, using the login key it logged in with, can end the
    // session. Anything else is ignored without an answer.
    if (session && session->peer == from && session->loginKey == request.loginKey) {
        EndSession(request.userId, "logout");
    }
}

void HallService::OnKeepAlive(const Bytes& record, const Peer& from) {
    HallKeepAlive request;
    if (!request.Read(record)) {
        return;
    }
    const auto it = sessions_.find(request.userId);
    if (it == sessions_.end() || !(it->second.peer == from)) {
        return;  // unknown or foreign: the client gives up after its own time-out
    }
    it->second.lastSeenMs = scheduler_.NowMs();
    // Once set, keptAlive exempts a guest from the shorter unconfirmed time-out.
    it->second.keptAlive = true;
    HallKeepAlive answer;
    answer.command = hallcmd::kKeepAliveAnswer;
    answer.userId = request.userId;
    answer.peerIp = from.ip;
    answer.peerPort = from.port;
    sink_.SendRecord(Via::Hall, from, answer.Write());
}

void HallService::ExpireSessions() {
    const std::int64_t now = scheduler_.NowMs();
    // Ids are gathered first and ended afterwards, since EndSession erases from sessions_ and
    // would break the loop's iteration.
    std::vector<std::pair<std::int32_t, const char*>> expired;
    for (const auto& [id, session] : sessions_) {
        // Any session past sessionTimeoutMs ends. A guest that never sent a keep-alive ends
        // sooner, after guestUnconfirmedTimeoutMs. For example, with 30000 a guest logged in at
        // time 0 without keep-alives is ended by the first check after 30000.
        if (now - session.lastSeenMs > settings_.sessionTimeoutMs) {
            expired.emplace_back(id, "no keep-alive for 5 minutes");
        } else if (session.guest && !session.keptAlive &&
                   now - session.lastSeenMs > settings_.guestUnconfirmedTimeoutMs) {
            expired.emplace_back(id, "guest never sent a keep-alive");
        }
    }
    for (const auto& [id, why] : expired) {
        EndSession(id, why);
    }
    // Forget addresses whose counts ran out, so that senders seen once do
    // not pile up.
    auto forgetIdle = [now](auto& byAddress, std::int64_t window) {
        for (auto it = byAddress.begin(); it != byAddress.end();) {
            Prune(it->second, now, window);
            it = it->second.empty() ? byAddress.erase(it) : std::next(it);
        }
    };
    forgetIdle(loginFailuresByAddress_, settings_.loginFailureWindowMs);
    forgetIdle(loginFailuresByAccount_, settings_.loginFailureWindowMs);
    forgetIdle(guestLoginsByAddress_, settings_.guestLoginWindowMs);
    forgetIdle(registrationsByAddress_, settings_.registrationWindowMs);
}

// ---- sessions ----------------------------------------------------------------

const HallSession* HallService::FindSession(std::int32_t userId) const {
    const auto it = sessions_.find(userId);
    // The pointer aims into sessions_ and is valid only until that session ends.
    return it == sessions_.end() ? nullptr : &it->second;
}

const HallSession* HallService::FindSessionByTicket(std::int32_t mediaTicket) const {
    const auto it = userByTicket_.find(mediaTicket);
    // Goes through the ticket index to the user number, then through FindSession to the session.
    return it == userByTicket_.end() ? nullptr : FindSession(it->second);
}

std::vector<const HallSession*> HallService::Sessions() const {
    std::vector<const HallSession*> out;
    out.reserve(sessions_.size());
    for (const auto& [id, session] : sessions_) {
        out.push_back(&session);
    }
    // Sorted so callers get ascending numbers whatever order sessions_ iterates in.
    std::sort(out.begin(), out.end(),
              [](const HallSession* a, const HallSession* b) { return a->userId < b->userId; });
    return out;
}

bool HallService::SessionDigestMatches(const HallSession& session,
                                       const std::string& digest) const {
    // A guest has no password, so its session matches only an empty digest. Other sessions compare
    // the tag of the given digest with the stored tag through SameTag.
    if (session.guest) {
        return digest.empty();
    }
    return SameTag(session.digestTag, DigestTag(digest));
}

bool HallService::RestartClient(std::int32_t userId) {
    const auto* session = FindSession(userId);
    if (!session) {
        return false;
    }
    HallRestart restart;
    restart.userId = userId;
    // The restart record goes out before the session ends, while its peer is still known.
    sink_.SendRecord(Via::Hall, session->peer, restart.Write());
    EndSession(userId, "restart sent by the operator");
    return true;
}

bool HallService::KickHall(std::int32_t userId) {
    if (!FindSession(userId)) {
        return false;
    }
    // Unlike RestartClient, this sends no record to the client.
    EndSession(userId, "kicked by the operator");
    return true;
}

std::int32_t HallService::NewMediaTicket() {
    // Tickets are nine-digit numbers. The loop redraws until it finds one not in userByTicket_,
    // which ends quickly while sessions are far fewer than the 900 million values.
    std::uniform_int_distribution<std::int32_t> pick(100000000, 999999999);
    for (;;) {
        const std::int32_t ticket = pick(random_);
        if (!userByTicket_.contains(ticket)) {
            return ticket;
        }
    }
}

std::optional<std::int32_t> HallService::NewGuestNumber() {
    // Computed in 64 bits so guestLast - guestFirst + 1 cannot overflow. With 900000 and 999999
    // the span is 100000. The loop tries each number at most once, starting after the last one
    // handed out and wrapping to guestFirst past guestLast, and gives up when all are in use. A
    // span of 0 or less gives nullopt at once.
    const std::int64_t span =
        static_cast<std::int64_t>(settings_.guestLast) - settings_.guestFirst + 1;
    for (std::int64_t i = 0; i < span; ++i) {
        if (nextGuest_ < settings_.guestFirst || nextGuest_ > settings_.guestLast) {
            nextGuest_ = settings_.guestFirst;
        }
        const std::int32_t candidate = nextGuest_++;
        if (!sessions_.contains(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool HallService::PasswordChecksThrottled(const Peer& from, std::int32_t userId) {
    const std::int64_t now = scheduler_.NowMs();
    auto& byAddress = loginFailuresByAddress_[from.ip];
    Prune(byAddress, now, settings_.loginFailureWindowMs);
    // At or above the address's limit the check is refused whatever the account. Only attempts
    // still inside the window count.
    if (static_cast<int>(byAddress.size()) >= settings_.loginFailuresPerAddress) {
        return true;
    }
    // A userId of 0 is throttled per address only.
    if (userId == 0) {
        return false;
    }
    // operator[] creates empty queues for new keys; ExpireSessions later removes those that stay
    // empty.
    auto& byAccount = loginFailuresByAccount_[userId];
    Prune(byAccount, now, settings_.loginFailureWindowMs);
    return static_cast<int>(byAccount.size()) >= settings_.loginFailuresPerAccount;
}

std::int64_t HallService::NotePasswordAttempt(const Peer& from, std::int32_t userId) {
    const std::int64_t now = scheduler_.NowMs();
    // The returned time identifies this attempt for PasswordAttemptSucceeded.
    loginFailuresByAddress_[from.ip].push_back(now);
    if (userId != 0) {
        loginFailuresByAccount_[userId].push_back(now);
    }
    return now;
}

void HallService::PasswordAttemptSucceeded(const Peer& from, std::int32_t userId,
                                           std::int64_t atMs) {
    // Removes one entry equal to atMs from each queue and leaves earlier failures counted. Two
    // attempts in the same millisecond share a value, so either entry may go, which leaves the
    // same count.
    auto takeBack = [atMs](auto& map, auto key) {
        const auto it = map.find(key);
        if (it == map.end()) {
            return;
        }
        auto& times = it->second;
        if (const auto t = std::find(times.begin(), times.end(), atMs); t != times.end()) {
            times.erase(t);
        }
    };
    takeBack(loginFailuresByAddress_, from.ip);
    takeBack(loginFailuresByAccount_, userId);
}

bool HallService::GuestLoginThrottled(const Peer& from) {
    const std::int64_t now = scheduler_.NowMs();
    auto& times = guestLoginsByAddress_[from.ip];
    Prune(times, now, settings_.guestLoginWindowMs);
    // Unlike password failures, every admitted guest login is recorded here, so this limit counts
    // logins, not failures.
    if (static_cast<int>(times.size()) >= settings_.guestLoginsPerAddress) {
        return true;
    }
    times.push_back(now);
    return false;
}

// ---- 10001 registration --------------------------------------------------------

std::optional<std::int32_t> HallService::NewAccountNumber() {
    // Starts at the larger of registerBase and the stored register_next, e.g. 20000 after the demo
    // seed.
    std::int64_t n =
        std::max<std::int64_t>(settings_.registerBase, store_.SettingInt("register_next", 0));
    // n is 64-bit, so ++n past 2147483647 ends the loop instead of overflowing.
    for (; n <= 2147483647; ++n) {
        // A number inside the guest range jumps to guestLast, and the loop's ++n continues at
        // guestLast + 1. With guests 900000-999999, the candidate after 899999 is 1000000.
        if (n >= settings_.guestFirst && n <= settings_.guestLast) {
            n = settings_.guestLast;
            continue;
        }
        const auto number = static_cast<std::int32_t>(n);
        // reservedNumbers_ holds numbers handed out whose password hash is still running, so two
        // registrations in flight do not get the same number before either is inserted.
        if (!reservedNumbers_.contains(number) && !store_.UserExists(number)) {
            // register_next moves past the number at once, before the insert, so a failed insert
            // leaves that number unused rather than retried.
            store_.PutSetting("register_next", std::to_string(n + 1));
            reservedNumbers_.insert(number);
            return number;
        }
    }
    return std::nullopt;
}

void HallService::SendRegisterAnswer(const Peer& to, const Bytes& request, std::int32_t number,
                                     std::int16_t result) {
    RegisterRecord answer;
    // The answer is the request read back with the command, number and result replaced, so it
    // echoes the submitted profile.
    answer.Read(request);
    answer.command = hallcmd::kRegisterAnswer;
    answer.profile.userId = number;
    answer.profile.passwordDigest.clear();  // never echo the digest
    answer.result = result;
    sink_.SendRecord(Via::Hall, to, answer.Write());
}

void HallService::OnRegister(const Bytes& record, const Peer& from) {
    RegisterRecord request;
    // Records that parse as a registration record but carry another command are ignored.
    if (!request.Read(record) || request.command != hallcmd::kRegister) {
        return;
    }
    const std::int64_t now = scheduler_.NowMs();
    const auto& p = request.profile;
    // Checked on the raw GBK profile, before anything is cleaned or stored.
    if (HasStoredControlChars(p)) {
        log_.Limited("registration refused: control characters", from.ip,
                     "registration from " + FormatPeer(from) + " refused: control characters");
        SendRegisterAnswer(from, record, 0, kRefused);
        return;
    }
    const std::string nickname = CleanNickname(p.nickName);
    // Refused when the cleaned nickname is empty, the digest is malformed, the age is outside
    // 0-99, or the sex is neither 0 nor 1.
    if (nickname.empty() || !IsWellFormedDigest(p.passwordDigest) || p.age < 0 || p.age > 99 ||
        (p.sex != 0 && p.sex != 1)) {
        log_.Limited("registration refused: incomplete profile", from.ip,
                     "registration from " + FormatPeer(from) + " refused: incomplete profile");
        SendRegisterAnswer(from, record, 0, kRefused);
        return;
    }

    // Drops expired entries from the front only while they are finished (number set) and have no
    // waiters. An entry still hashing stays and holds back the entries behind it until it
    // finishes.
    while (!recentRegistrations_.empty() &&
           now - recentRegistrations_.front().atMs > settings_.registrationDedupMs &&
           recentRegistrations_.front().number != 0 &&
           recentRegistrations_.front().waiting.empty()) {
        recentRegistrations_.pop_front();
    }
    // A repeat means the same MAC, cleaned nickname and digest tag. The newlines keep the three
    // parts apart.
    const std::string key = p.macAddress + '\n' + nickname + '\n' + DigestTag(p.passwordDigest);
    for (auto& recent : recentRegistrations_) {
        // Repeats inside registrationDedupMs are answered from the first request. They get its
        // number if it has finished, or wait to be answered with it when the hash ends. Repeats
        // never reach the address limit.
        if (recent.key == key && now - recent.atMs <= settings_.registrationDedupMs) {
            if (recent.number != 0) {
                SendRegisterAnswer(from, record, recent.number, 0);
            } else {
                recent.waiting.emplace_back(from, record);
            }
            return;
        }
    }

    // Only new registrations count against the per-address limit.
    auto& times = registrationsByAddress_[from.ip];
    Prune(times, now, settings_.registrationWindowMs);
    if (static_cast<int>(times.size()) >= settings_.registrationsPerAddress) {
        log_.Limited(
            "registration refused: too many from this address", from.ip,
            "registration from " + FormatPeer(from) + " refused: too many from this address");
        SendRegisterAnswer(from, record, 0, kRefused);
        return;
    }
    const auto number = NewAccountNumber();
    if (!number) {
        SendRegisterAnswer(from, record, 0, kRefused);
        return;
    }
    // Recorded only after a number was obtained. The new entry has number 0 and this request as
    // its first waiter.
    times.push_back(now);
    recentRegistrations_.push_back({key, 0, now, {{from, record}}});

    UserRecord user;
    user.number = *number;
    user.nickname = GbkToUtf8(nickname);
    user.faceIndex = p.faceIndex;
    user.sex = p.sex;
    user.age = p.age;
    user.country = GbkToUtf8(p.country);
    user.province = GbkToUtf8(p.province);
    user.phone = GbkToUtf8(p.phone);
    user.mobile = GbkToUtf8(p.mobile);
    user.email = GbkToUtf8(p.email);
    user.qq = GbkToUtf8(p.qq);
    user.note = GbkToUtf8(p.note);
    user.mac = GbkToUtf8(p.macAddress);
    user.userType = 2;

    std::weak_ptr<int> alive = alive_;
    // Runs when the hash is done. It frees the reservation, inserts the account, and answers every
    // waiter of this key's pending entry with the number or with kRefused.
    const bool queued = passwords_.Hash(
        from.ip, p.passwordDigest, [this, alive, user, key](std::string stored) mutable {
            if (alive.expired()) {
                return;
            }
            reservedNumbers_.erase(user.number);
            user.passwordHash = std::move(stored);
            const bool ok = store_.InsertUser(user);
            // The entry is found again by key and number 0 rather than held, since the deque may
            // have changed while the hash ran.
            for (auto it = recentRegistrations_.begin(); it != recentRegistrations_.end(); ++it) {
                if (it->key != key || it->number != 0) {
                    continue;
                }
                for (const auto& [peer, waitingRequest] : it->waiting) {
                    SendRegisterAnswer(peer, waitingRequest, ok ? user.number : 0,
                                       ok ? 0 : kRefused);
                }
                it->waiting.clear();
                // A finished entry keeps its number to answer later repeats. A failed one is
                // removed, so a repeat starts a new registration.
                if (ok) {
                    it->number = user.number;
                } else {
                    recentRegistrations_.erase(it);
                }
                break;
            }
            log_.Line(ok ? "registered user " + std::to_string(user.number)
                         : "registration of " + std::to_string(user.number) +
                               " failed: " + store_.lastError());
        });
    // When the worker does not take the job, everything recorded above is undone: the reservation,
    // the address count and the entry pushed last. That entry's waiters are then refused.
    if (!queued) {
        reservedNumbers_.erase(user.number);
        times.pop_back();
        const auto waiting = std::move(recentRegistrations_.back().waiting);
        recentRegistrations_.pop_back();
        log_.Limited("registration refused: password checks busy", from.ip,
                     "registration from " + FormatPeer(from) + " refused: password checks busy");
        for (const auto& [peer, waitingRequest] : waiting) {
            SendRegisterAnswer(peer, waitingRequest, 0, kRefused);
        }
    }
}

// ---- 19021 own profile ----------------------------------------------------------

void HallService::SendSelfInfoAnswer(const Peer& to, std::int32_t result) {
    SelfInfoChangeAnswer answer;
    // Only the result is sent: 0 for success, kRefused otherwise.
    answer.result = result;
    sink_.SendRecord(Via::Hall, to, answer.Write());
}

void HallService::OnSelfInfoChange(const Bytes& record, const Peer& from) {
    SelfInfoChangeRequest request;
    if (!request.Read(record)) {
        return;
    }
    const auto* session = FindSession(request.userId);
    const std::string nickname = CleanNickname(request.nickName);
    // A profile change needs all of the following: a session on this socket, a registered account,
    // a usable nickname without control characters, and a well-formed current digest. When a new
    // password is given, its digest must be well-formed too. Any failure gets kRefused.
    if (!session || !(session->peer == from) || session->guest || nickname.empty() ||
        HasControlChars(request.nickName) || !IsWellFormedDigest(request.currentDigest) ||
        (!request.newDigest.empty() && !IsWellFormedDigest(request.newDigest))) {
        SendSelfInfoAnswer(from, kRefused);
        return;
    }
    const auto user = store_.FindUser(request.userId);
    // Throttled and counted per account as well as per address, like a login attempt.
    if (!user || PasswordChecksThrottled(from, user->number)) {
        SendSelfInfoAnswer(from, kRefused);
        return;
    }
    const std::int64_t attempt = NotePasswordAttempt(from, user->number);
    std::weak_ptr<int> alive = alive_;
    const std::int32_t number = request.userId;
    const std::string newDigest = request.newDigest;
    // Applies the change with the new password hash, or with an empty string to keep the old hash.
    // It reads the account again because it runs after one or two asynchronous steps.
    auto apply = [this, alive, number, nickname, newDigest, from](std::string newHash) {
        if (alive.expired()) {
            return;
        }
        auto current = store_.FindUser(number);
        if (!current) {
            SendSelfInfoAnswer(from, kRefused);
            return;
        }
        current->nickname = GbkToUtf8(nickname);
        if (!newHash.empty()) {
            current->passwordHash = std::move(newHash);
        }
        if (!store_.UpdateUser(*current)) {
            SendSelfInfoAnswer(from, kRefused);
            return;
        }
        // A live session gets the new nickname. The directory is told only when the password
        // changed, as PutSession carries the digest tag, not the nickname.
        if (auto it = sessions_.find(number); it != sessions_.end()) {
            it->second.nickName = nickname;
            if (!newDigest.empty()) {
                it->second.digestTag = DigestTag(newDigest);
                if (directory_) {
                    directory_->PutSession(number, it->second.digestTag, false);
                }
            }
        }
        log_.Line("profile of " + std::to_string(number) + " changed" +
                  (newDigest.empty() ? "" : " (password too)"));
        SendSelfInfoAnswer(from, 0);
    };
    const bool queued = passwords_.Verify(
        from.ip, user->passwordHash, request.currentDigest,
        [this, alive, from, number, attempt, newDigest, apply](bool ok) {
            if (alive.expired()) {
                return;
            }
            // A wrong current password leaves the attempt counted; a right one takes the attempt
            // back before anything is written.
            if (!ok) {
                log_.Limited("profile change refused: wrong password", from.ip,
                             "profile change of " + std::to_string(number) + " from " +
                                 FormatPeer(from) + " refused: wrong password");
                SendSelfInfoAnswer(from, kRefused);
                return;
            }
            PasswordAttemptSucceeded(from, number, attempt);
            // Without a new password, apply runs at once with an empty hash. Otherwise the new
            // digest is hashed on the worker first and apply runs with the result; if that job is
            // not taken, the change is refused.
            if (newDigest.empty()) {
                apply({});
            } else if (!passwords_.Hash(from.ip, newDigest, apply)) {
                SendSelfInfoAnswer(from, kRefused);
            }
        });
    // If the verify job is not queued, the attempt stays counted and the change is refused.
    if (!queued) {
        SendSelfInfoAnswer(from, kRefused);
    }
}

// ---- 20007 room lookup -------------------------------------------------------------

void HallService::OnRoomServerQuery(const Bytes& record, const Peer& from) {
    RoomServerQuery request;
    if (!request.Read(record)) {
        return;
    }
    RoomServerAnswer answer;
    answer.roomId = request.roomId;
    const auto* session = FindSession(request.userId);
    const auto room = store_.FindRoom(request.roomId);
    if (!session || !(session->peer == from)) {
        answer.result = static_cast<std::int32_t>(RoomServerResult::NotLoggedIn);
    } else if (!room) {
        answer.result = static_cast<std::int32_t>(RoomServerResult::NoSuchRoom);
    } else if (room->closed || room->info.lineNumber < 1 || room->info.lineNumber > 3) {
        answer.result = static_cast<std::int32_t>(RoomServerResult::ServerClosed);
    } else {
        // Guests follow the guestsPopularOnly setting. Registered users follow their own
        // popularOnly flag, read from the store on each query, so a change takes effect without a
        // new login.
        bool popularOnly = session->guest && settings_.guestsPopularOnly;
        if (!session->guest) {
            const auto user = store_.FindUser(session->userId);
            popularOnly = user && user->popularOnly;
        }
        if (popularOnly && !room->popular) {
            answer.result = static_cast<std::int32_t>(RoomServerResult::PopularOnly);
        } else {
            answer.result = static_cast<std::int32_t>(RoomServerResult::Ok);
            // The line number doubles as the port selector, so it is 1, 2 or 3 here.
            answer.portSelector = room->info.lineNumber;
        }
    }
    sink_.SendRecord(Via::Hall, from, answer.Write());
}

}  // namespace zov::server
