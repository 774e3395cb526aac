/*
 * Builds the server from its config and the settings table, then routes records and console lines
 * to the services. Start opens the store and creates, in dependency order, the web server, the
 * password worker, the network, the hall, room-entry, room and admin services, and the relay. Each
 * piece reads its limits from store settings, and the struct's own default is the fallback.
 * Records arrive from ServerNet through Dispatch. Stop clears every cross-object callback before
 * it destroys the objects those callbacks reach. The console and relay helpers assume that Start
 * has succeeded.
 */
#include "ServerApp.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <algorithm>
#include <sstream>

#include "BlackListCommands.h"
#include "DemoSeed.h"
#include "PasswordHash.h"
#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/HallRecords.h"
#include "transport/Coding.h"
#include "transport/EnvelopeKeys.h"
#include "transport/RecordHeader.h"
#include "transport/Udp.h"

namespace zov::server {

ServerApp::ServerApp(ServerConfig config, IScheduler& services, IScheduler& transport, EventLog log,
                     Options options)
    : config_(std::move(config)),
      services_(services),
      transport_(transport),
      log_(std::move(log)),
      options_(options) {}

// Stop checks or resets each piece before using it, so destruction after a failed or partial Start
// only tears down what was built.
ServerApp::~ServerApp() {
    Stop();
}

// Called from Start once store_ is open. Each field keeps its struct default unless the store
// holds a value under the key.
HallSettings ServerApp::LoadHallSettings() const {
    HallSettings s;
    s.guestFirst = static_cast<std::int32_t>(store_->SettingInt("guest_first", s.guestFirst));
    s.guestLast = static_cast<std::int32_t>(store_->SettingInt("guest_last", s.guestLast));
    s.registerBase = static_cast<std::int32_t>(store_->SettingInt("register_base", s.registerBase));
    s.guestsPopularOnly = store_->SettingInt("guests_popular_only", 0) != 0;
    // Casts the store's 64-bit value back to the fallback's own type, so one helper serves both
    // the int and the int64 fields.
    auto limit = [this](const char* key, auto fallback) {
        return static_cast<decltype(fallback)>(store_->SettingInt(key, fallback));
    };
    s.loginFailuresPerAddress = limit("login_failures_per_address", s.loginFailuresPerAddress);
    s.loginFailuresPerAccount = limit("login_failures_per_account", s.loginFailuresPerAccount);
    s.loginFailureWindowMs = limit("login_failure_window_ms", s.loginFailureWindowMs);
    s.guestLoginsPerAddress = limit("guest_logins_per_address", s.guestLoginsPerAddress);
    s.guestLoginWindowMs = limit("guest_login_window_ms", s.guestLoginWindowMs);
    s.guestUnconfirmedTimeoutMs =
        limit("guest_unconfirmed_timeout_ms", s.guestUnconfirmedTimeoutMs);
    const std::string web =
        "http://" + config_.AdvertisedAddress() + ":" + std::to_string(HttpPort());
    s.defaultHallPageUrl = Utf8ToGbk(store_->Setting("hall_url", web + "/hall"));
    // Only ids 0 to 9 are looked up, and a missing key leaves that entry of hallPageUrls as it
    // was.
    for (int id = 0; id < 10; ++id) {
        if (auto url = store_->Setting("hall_url_" + std::to_string(id))) {
            s.hallPageUrls[id] = Utf8ToGbk(*url);
        }
    }
    s.roomPicUrl = Utf8ToGbk(store_->Setting("room_pic_url", web + "/roompic/"));
    const std::string filter = store_->Setting("filter_words", "");
    // The filter is checked as a case-insensitive pattern. An empty filter always passes the test.
    // A non-empty invalid one is only logged, and filterWords keeps its default.
    const QRegularExpression check(QString::fromStdString(filter),
                                   QRegularExpression::CaseInsensitiveOption);
    if (!filter.empty() && !check.isValid()) {
        log_.Line("filter_words is not a valid regular expression; no filter is sent");
    } else {
        s.filterWords = Utf8ToGbk(filter);
    }
    return s;
}

// presenceVariants is on only for a nonzero stored value. A negative guest face count is raised to
// 0, which the room service treats as face 0 for every guest.
RoomServiceSettings ServerApp::LoadRoomSettings() const {
    RoomServiceSettings s;
    s.announcedListCount =
        static_cast<int>(store_->SettingInt("room_announced_list_count", s.announcedListCount));
    s.sessionTimeoutMs = store_->SettingInt("room_session_timeout_ms", s.sessionTimeoutMs);
    s.presenceVariants = store_->SettingInt("room_presence_variants", 0) != 0;
    s.guestFaceCount = static_cast<int>(
        std::max<std::int64_t>(0, store_->SettingInt("room_guest_faces", s.guestFaceCount)));
    // Burst and interval are overridden separately, so storing only one of them keeps the other at
    // its default.
    auto rate = [this](const char* burstKey, const char* intervalKey, RateLimit fallback) {
        fallback.burst = static_cast<int>(store_->SettingInt(burstKey, fallback.burst));
        fallback.intervalMs = store_->SettingInt(intervalKey, fallback.intervalMs);
        return fallback;
    };
    s.userFlood = rate("room_flood_burst", "room_flood_interval_ms", s.userFlood);
    s.guestFlood = rate("room_flood_guest_burst", "room_flood_guest_interval_ms", s.guestFlood);
    s.roomFlood = rate("room_flood_room_burst", "room_flood_room_interval_ms", s.roomFlood);
    s.microphones.requestIntervalMs = std::max<std::int64_t>(
        0, store_->SettingInt("mic_request_interval_ms", s.microphones.requestIntervalMs));
    // Out-of-range refresh values are clamped, for example 500 becomes 1000 and 5000000 becomes
    // 3600000.
    s.microphones.holderRefreshMs = static_cast<int>(std::clamp<std::int64_t>(
        store_->SettingInt("mic_holder_refresh_ms", s.microphones.holderRefreshMs), 1000, 3600000));
    return s;
}

SourceProofLimits ServerApp::LoadSourceProofLimits() const {
    SourceProofLimits s;
    // The byte limit is floored at 0 while still signed, so a negative setting cannot wrap into a
    // huge size_t. The window is at least 1 ms.
    s.unprovenBytesPerAddress = static_cast<std::size_t>(std::max<std::int64_t>(
        store_->SettingInt("unproven_bytes_per_address",
                           static_cast<std::int64_t>(s.unprovenBytesPerAddress)),
        0));
    s.windowMs = std::max<std::int64_t>(store_->SettingInt("unproven_window_ms", s.windowMs), 1);
    return s;
}

// Run by sourceSweepTimer_. It is quiet before net_ exists and when the sweep found neither silent
// peers nor withheld bytes.
void ServerApp::LogSilentSources() {
    if (!net_) {
        return;
    }
    const SourceProof::Silent silent = net_->SweepSources();
    if (silent.peers == 0 && silent.withheldBytes == 0) {
        return;
    }
    log_.Line(std::to_string(silent.peers) + " sources never acknowledged an answer (e.g. " +
              (silent.example.empty() ? std::string("none") : silent.example) + "); " +
              std::to_string(silent.withheldBytes) + " bytes withheld from unproven sources; " +
              std::to_string(net_->sources().SilentPeersTotal()) + " such sources since start");
}

// The serving address is relay_serving_address, else relay_address, else the advertised address,
// else 0. Settings that do not parse as IPv4 count as absent.
RelaySettings ServerApp::LoadRelaySettings() const {
    RelaySettings s;
    const auto advertised = ParseIpv4(config_.AdvertisedAddress());
    const auto relayAddress = ParseIpv4(store_->Setting("relay_address", ""));
    const auto serving = ParseIpv4(store_->Setting("relay_serving_address", ""));
    s.servingAddress = serving ? *serving : relayAddress ? *relayAddress : advertised.value_or(0);
    // Port 0 is a valid result here. Start then names the relay's bound port in the microphone
    // records instead.
    s.servingPort = static_cast<std::uint16_t>(store_->SettingInt("relay_serving_port", 0));
    s.ticketKey = std::string(kDefaultTicketKey);
    const std::string keyHex = store_->Setting("ticket_key", "");
    if (!keyHex.empty()) {
        const std::string key = HexTextToStr(keyHex);
        // The key is replaced only when exactly 26 hex digits decode to 13 bytes. Anything else is
        // logged and leaves kDefaultTicketKey in place.
        if (keyHex.size() == 26 && key.size() == 13) {
            s.ticketKey = key;
        } else {
            log_.Line("ticket_key must be 26 hexadecimal digits; the built-in key is used");
        }
    }
    auto limit = [this](const char* key, auto fallback) {
        return static_cast<decltype(fallback)>(store_->SettingInt(key, fallback));
    };
    s.maxStreams = limit("relay_max_streams", s.maxStreams);
    s.maxSubscriptionsPerAddress =
        limit("relay_subscriptions_per_address", s.maxSubscriptionsPerAddress);
    s.subscriptionsPerTicket = limit("relay_subscriptions_per_ticket", s.subscriptionsPerTicket);
    s.subscriptionsPerTicketAndStream =
        limit("relay_subscriptions_per_ticket_stream", s.subscriptionsPerTicketAndStream);
    s.subscribersPerStream = limit("relay_subscribers_per_stream", s.subscribersPerStream);
    s.loginsPerAddress = limit("relay_logins_per_address", s.loginsPerAddress);
    s.loginAddresses = limit("relay_login_addresses", s.loginAddresses);
    s.probesPerRound = limit("relay_probes_per_round", s.probesPerRound);
    s.resendsPerNumber = limit("relay_resends_per_number", s.resendsPerNumber);
    s.repairsPerDatagram = limit("relay_repairs_per_datagram", s.repairsPerDatagram);
    s.repairBank = limit("relay_repair_bank", s.repairBank);
    return s;
}

// Each step returns false at its first failure and leaves what it built for Stop to tear down. A
// bad listen address writes its message through error directly, so callers pass a non-null
// pointer.
bool ServerApp::Start(std::string* error) {
    store_ = Store::Open(config_.database, error);
    if (!store_) {
        return false;
    }
    // Log times come from the services scheduler, so repeated lines are folded by that clock
    // within the configured window.
    log_.SetClock([this] { return services_.NowMs(); },
                  store_->SettingInt("log_repeat_window_ms", EventLog::kDefaultWindowMs));
    // Buffered log lines are flushed once a second, and Stop flushes whatever remains.
    logFlushTimer_ = services_.CreateTimer([this] { log_.Flush(); });
    logFlushTimer_->Start(1000);
    const int iterations =
        config_.hashIterations > 0 ? config_.hashIterations : kDefaultHashIterations;
    // Seeds the demo hall only when SeedDemoHallIfEmpty reports the store was empty, and it uses
    // the same hash iterations as the password worker.
    if (SeedDemoHallIfEmpty(*store_, iterations)) {
        log_.Line("seeded the demo hall into " + config_.database);
    }
    const auto listenIp = ParseIpv4(config_.listen);
    if (!listenIp) {
        *error = "bad listen address " + config_.listen;
        return false;
    }
    WebLimits web;
    auto webLimit = [this](const char* key, auto fallback) {
        return static_cast<decltype(fallback)>(store_->SettingInt(key, fallback));
    };
    web.workers = webLimit("web_workers", web.workers);
    web.backlog = webLimit("web_backlog", web.backlog);
    web.connectionsPerAddress = webLimit("web_connections_per_address", web.connectionsPerAddress);
    web.connectionsTotal = webLimit("web_connections_total", web.connectionsTotal);
    web.headerBytes = webLimit("web_header_bytes", web.headerBytes);
    web.headerTimeoutMs = webLimit("web_header_timeout_ms", web.headerTimeoutMs);
    web.requestTimeoutMs = webLimit("web_request_timeout_ms", web.requestTimeoutMs);
    web.ioTimeoutMs = webLimit("web_io_timeout_ms", web.ioTimeoutMs);
    web.bodyBytes = webLimit("web_body_bytes", web.bodyBytes);
    web_ = std::make_unique<WebServer>(config_.database, directory_, web);
    if (!web_->Start(config_.listen, config_.httpPort, error)) {
        return false;
    }
    if (options_.asyncPasswords) {
        PasswordQueueLimits limits;
        limits.perSource =
            static_cast<int>(store_->SettingInt("password_checks_per_address", limits.perSource));
        limits.total = static_cast<int>(store_->SettingInt("password_checks_total", limits.total));
        // Each completion is posted to context_ with a queued connection. It therefore runs later
        // on context_'s thread, not on the worker thread that finished the check.
        passwords_ = std::make_unique<ThreadPasswordWorker>(
            iterations, 2,
            [this](std::function<void()> done) {
                QMetaObject::invokeMethod(&context_, std::move(done), Qt::QueuedConnection);
            },
            limits);
    } else {
        passwords_ = std::make_unique<InlinePasswordWorker>(iterations);
    }
    // wake stays empty unless qtWake is set. When set, each wake queues a Drain on context_'s
    // thread, so records are handled there.
    std::function<void()> wake;
    if (options_.qtWake) {
        wake = [this] {
            QMetaObject::invokeMethod(
                &context_, [this] { Drain(); }, Qt::QueuedConnection);
        };
    }
    net_ = std::make_unique<ServerNet>(
        transport_, envelope_, *listenIp,
        std::array<std::uint16_t, 4>{config_.hallPort, config_.roomPorts[0], config_.roomPorts[1],
                                     config_.roomPorts[2]},
        wake, LoadSourceProofLimits());
    // Every record the network accepts goes through Dispatch. Dispatch dereferences hall_,
    // roomEntry_ and rooms_, which are all built before net_->Open below.
    net_->SetHandler(
        [this](Via via, const Bytes& record, const Peer& from) { Dispatch(via, record, from); });
    hall_ = std::make_unique<HallService>(*store_, services_, *net_, *passwords_,
                                          LoadHallSettings(), log_);
    hall_->SetDirectory(&directory_);
    RoomEntryLimits entryLimits;
    entryLimits.passwordFailuresPerAddress = static_cast<int>(store_->SettingInt(
        "room_password_failures_per_address", entryLimits.passwordFailuresPerAddress));
    entryLimits.passwordFailuresPerRoom = static_cast<int>(
        store_->SettingInt("room_password_failures_per_room", entryLimits.passwordFailuresPerRoom));
    entryLimits.passwordFailureWindowMs =
        store_->SettingInt("room_password_failure_window_ms", entryLimits.passwordFailureWindowMs);
    // Each service takes references to the ones built before it, which is why the construction
    // order is fixed and Stop releases them in reverse.
    roomEntry_ =
        std::make_unique<RoomEntryService>(*store_, services_, *net_, *hall_, log_, entryLimits);
    rooms_ = std::make_unique<RoomService>(*store_, services_, *net_, *roomEntry_, &directory_,
                                           log_, LoadRoomSettings());
    AdminSettings adminSettings;
    adminSettings.silenceMs = store_->SettingInt("silence_ms", adminSettings.silenceMs);
    adminSettings.wallClockMs = options_.wallClockMs;
    admin_ = std::make_unique<AdminService>(*store_, services_, *rooms_, log_, adminSettings);
    // The sockets open only after every service that Dispatch and the admin commands reach exists.
    if (!net_->Open(error)) {
        return false;
    }
    sourceSweepTimer_ = services_.CreateTimer([this] { LogSilentSources(); });
    // The sweep period follows the unproven window clamped to 1 s to 10 min, for example a 200 ms
    // window still sweeps every 1000 ms.
    sourceSweepTimer_->Start(static_cast<int>(std::clamp<std::int64_t>(
        store_->SettingInt("unproven_window_ms", SourceProofLimits{}.windowMs), 1000, 600000)));
    grants_ = std::make_unique<RelayGrants>(directory_);
    micBook_ = std::make_unique<MicRelayBook>(directory_, grants_.get());
    const RelaySettings relaySettings = LoadRelaySettings();
    // The relay looks up ticket owners through directory_, the same directory the room service
    // keeps current.
    relay_ = std::make_unique<Relay>(
        transport_, services_, *micBook_,
        [this](std::int32_t ticket) { return directory_.TicketOwner(ticket); }, relaySettings);
    if (!relay_->Open(*listenIp, config_.relayPort, error)) {
        return false;
    }
    // Microphone records name the relay as the viewers' 1502 does.
    const std::uint32_t relayIp = relaySettings.servingAddress != 0
                                      ? relaySettings.servingAddress
                                      : ParseIpv4(config_.AdvertisedAddress()).value_or(*listenIp);
    rooms_->microphones().SetRelay(
        relayIp, relaySettings.servingPort != 0 ? relaySettings.servingPort : relay_->BoundPort());
    rooms_->microphones().SetRelayBook(micBook_.get());
    // A right that ends (microphone left, viewer forbidden, member gone)
    // ends its stream, admissions and subscriptions at once.
    micBook_->SetOnRightsEnded([this] { relay_->RightsChanged(); });
    directory_.SetOnMembersChanged([this] { relay_->RightsChanged(); });
    return true;
}

// Timers go first so no sweep or flush runs mid-teardown. Callbacks into the relay are cleared
// before the relay is reset, and the relay goes before micBook_ because it holds a reference to
// it. The store goes last because every service holds a reference to it.
void ServerApp::Stop() {
    sourceSweepTimer_.reset();
    if (logFlushTimer_) {
        logFlushTimer_->Stop();
        log_.Flush(true);
    }
    if (rooms_) {
        rooms_->microphones().SetRelayBook(nullptr);
    }
    directory_.SetOnMembersChanged(nullptr);
    if (micBook_) {
        micBook_->SetOnRightsEnded(nullptr);
    }
    relay_.reset();  // joins the relay's receive thread
    micBook_.reset();
    grants_.reset();
    if (net_) {
        net_->Close();
    }
    if (web_) {
        web_->Stop();
    }
    passwords_.reset();  // joins the workers; their late completions are dropped
    admin_.reset();
    rooms_.reset();
    roomEntry_.reset();
    hall_.reset();
    net_.reset();
    web_.reset();
    store_.reset();
}

// Returns 0 before Start has built net_.
int ServerApp::Drain() {
    return net_ ? net_->Drain() : 0;
}

// Hall-port records go to the hall. On the room ports, the room-enter command goes to
// RoomEntryService and every other record goes to RoomService.
void ServerApp::Dispatch(Via via, const Bytes& record, const Peer& from) {
    if (via == Via::Hall) {
        hall_->HandleRecord(record, from);
    } else if (RecordCommand(record) == hallcmd::kRoomEnter) {
        roomEntry_->HandleRecord(via, record, from);
    } else {
        rooms_->HandleRecord(via, record, from);
    }
}

std::string ServerApp::Describe() const {
    std::ostringstream out;
    // The relay port shows as 0 until the relay exists.
    out << "zovserver listening on " << config_.listen << ": hall udp " << BoundPort(Via::Hall)
        << ", room lines udp " << BoundPort(Via::Room1) << "/" << BoundPort(Via::Room2) << "/"
        << BoundPort(Via::Room3) << ", web http " << HttpPort() << " (hall page http://"
        << config_.AdvertisedAddress() << ":" << HttpPort() << "/hall), relay udp "
        << (relay_ ? relay_->BoundPort() : 0) << "; database " << config_.database;
    return out.str();
}

// The first argument must be a room number from 1 to 2147483647. The rest of the line, with
// leading whitespace skipped, is the text. Any command other than the four handled by name falls
// through to OpenRoom, so callers pass only the five room commands.
std::string ServerApp::RunRoomCommand(const std::string& command, std::istringstream& in) {
    long long number = 0;
    if (!(in >> number) || number <= 0 || number > 2147483647) {
        return "usage: " + command + " ROOM" +
               (command == "restart-notice" ? " [TEXT]"
                : command == "room-notice"  ? " TEXT"
                                            : "") +
               "\n";
    }
    const auto room = static_cast<std::int32_t>(number);
    std::string text;
    std::getline(in >> std::ws, text);
    const std::string name = command + " " + std::to_string(room);
    if (command == "room-users") {
        std::ostringstream out;
        for (const RoomMember* m : rooms_->Members(room)) {
            out << "  " << m->userId << " " << EscapeControlChars(GbkToUtf8(m->user.nickName))
                << " " << FormatPeer(m->peer) << " type " << m->user.userType << " manager "
                << m->user.managerKind << (m->user.hidden ? " hidden" : "") << "\n";
        }
        // An empty listing is answered with "nobody in room N" instead of an empty reply.
        return out.str().empty() ? "nobody in room " + std::to_string(room) + "\n" : out.str();
    }
    if (command == "restart-notice") {
        return rooms_->RestartNotice(room, text) ? name + ": sent\n" : name + ": nobody there\n";
    }
    if (command == "room-notice") {
        if (text.empty())
            return "usage: room-notice ROOM TEXT\n";
        return rooms_->PublishNotice(room, text) ? name + ": sent\n" : name + ": nobody there\n";
    }
    // "close-room N --kick" goes to the admin service, which removes the occupants. A plain
    // close-room only marks the room closed and ends its sessions through RoomService.
    if (command == "close-room" && text == "--kick") {
        return admin_->CloseRoomKickingEverybody(room) ? name + " --kick: done\n"
                                                       : "no room " + std::to_string(room) + "\n";
    }
    const bool done = command == "close-room" ? rooms_->CloseRoom(room) : rooms_->OpenRoom(room);
    return done ? name + ": done\n" : "no room " + std::to_string(room) + "\n";
}

// "streams" takes no arguments. Every other command needs a room and a user, both from 1 to
// 2147483647.
std::string ServerApp::RunRelayCommand(const std::string& command, std::istringstream& in) {
    if (command == "streams") {
        std::string grants;
        for (const auto& [room, user] : grants_->List()) {
            grants +=
                "  grant: room " + std::to_string(room) + " user " + std::to_string(user) + "\n";
        }
        return relay_->Describe() + grants;
    }
    long long room = 0;
    long long user = 0;
    if (!(in >> room >> user) || room <= 0 || room > 2147483647 || user <= 0 || user > 2147483647) {
        return "usage: " + command + " ROOM USER\n";
    }
    const auto r = static_cast<std::int32_t>(room);
    const auto u = static_cast<std::int32_t>(user);
    const std::string name = command + " " + std::to_string(r) + " " + std::to_string(u);
    if (command == "relay-allow") {
        // The grant is recorded even when the user is not in the room, and the reply says so.
        grants_->Allow(r, u);
        return name +
               (directory_.InRoom(r, u) ? ": may send\n" : ": granted (not in the room now)\n");
    }
    // The stream is ended only when MaySend is false for the user after the deny. The reply
    // reports whether a grant for this room existed.
    const bool had = grants_->Deny(r, u);
    if (!grants_->MaySend(u)) {
        relay_->EndStream(u);
    }
    return name + (had ? ": ended\n" : ": no such grant\n");
}

std::string ServerApp::RunMicCommand(const std::string& command, std::istringstream& in) {
    long long a = 0;
    long long b = 0;
    long long kind = 0;
    // Both numbers must be from 1 to 2147483647. For "mic", a third number, the kind, is read and
    // must be from 1 to 6.
    const bool two =
        static_cast<bool>(in >> a >> b) && a > 0 && a <= 2147483647 && b > 0 && b <= 2147483647;
    if (command == "mic" && !(two && (in >> kind) && kind >= 1 && kind <= 6)) {
        return "usage: mic ROOM USER KIND (1 public, 2 any, 3 friends, 4 confirm, 6 queue)\n";
    }
    if (!two) {
        return "usage: " + command + (command == "add-friend" ? " A B\n" : " ROOM USER\n");
    }
    const auto first = static_cast<std::int32_t>(a);
    const auto second = static_cast<std::int32_t>(b);
    const std::string name = command + " " + std::to_string(first) + " " + std::to_string(second);
    if (command == "add-friend") {
        // Both ways: friends connect to each other's friends-only microphones.
        const bool done = store_->AddFriend(first, second) && store_->AddFriend(second, first);
        return name + (done ? ": done\n" : ": failed\n");
    }
    if (command == "expire-mic") {
        return name +
               (rooms_->microphones().ExpireMic(first, second) ? ": ended\n" : ": holds nothing\n");
    }
    std::string why;
    // kind is nonzero only on this path, since "mic" is the only command that reads it. A refusal
    // reason comes back through why.
    const bool done =
        rooms_->microphones().OperatorMic(first, second, static_cast<std::uint8_t>(kind), &why);
    return name + " " + std::to_string(kind) + (done ? ": done\n" : ": " + why + "\n");
}

// The first word selects the command, and an empty line yields an empty reply. Each helper reads
// its own arguments from the same stream.
std::string ServerApp::RunConsoleCommand(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command.empty()) {
        return "";
    }
    // Consumes the next token and accepts it only from 1 to 2147483647. Anything else, including a
    // missing token, gives nullopt.
    auto number = [&in]() -> std::optional<std::int32_t> {
        long long n = 0;
        if (!(in >> n) || n <= 0 || n > 2147483647)
            return std::nullopt;
        return static_cast<std::int32_t>(n);
    };
    if (command == "help") {
        return "commands: sessions | restart-client N | kick-hall N | rooms | room-users ROOM |\n"
               "  restart-notice ROOM [TEXT] | room-notice ROOM TEXT | close-room ROOM [--kick] |\n"
               "  open-room ROOM | force-out ROOM USER | expire-silence ROOM USER |\n"
               "  relay-allow ROOM USER | relay-deny ROOM USER | streams |\n"
               "  mic ROOM USER KIND | expire-mic ROOM USER | add-friend A B |\n"
               "  list-black ROOM | unblack ROOM USER|ADDRESS | stop\n";
    }
    if (command == "room-users" || command == "restart-notice" || command == "room-notice" ||
        command == "close-room" || command == "open-room") {
        return RunRoomCommand(command, in);
    }
    if (command == "force-out" || command == "expire-silence") {
        const auto room = number();
        // The user is read only when the room parsed, so a bad room yields the usage line without
        // consuming more input.
        const auto user = room ? number() : std::nullopt;
        if (!room || !user)
            return "usage: " + command + " ROOM USER\n";
        const bool done = command == "force-out" ? admin_->ForceOut(*room, *user)
                                                 : admin_->ExpireSilence(*room, *user);
        const std::string name =
            command + " " + std::to_string(*room) + " " + std::to_string(*user);
        return done ? name + ": done\n"
                    : name + (command == "force-out" ? ": not in the room\n" : ": not silenced\n");
    }
    if (command == "relay-allow" || command == "relay-deny" || command == "streams") {
        return RunRelayCommand(command, in);
    }
    if (command == "mic" || command == "expire-mic" || command == "add-friend") {
        return RunMicCommand(command, in);
    }
    if (command == "list-black" || command == "unblack") {
        const auto room = number();
        std::string entry;
        // For unblack, the entry is taken as one token, a user number or an address, and passed to
        // UnblackText as text.
        if (!room || (command == "unblack" && !(in >> entry)))
            return command == "unblack" ? "usage: unblack ROOM USER|ADDRESS\n"
                                        : "usage: list-black ROOM\n";
        if (command == "list-black")
            return ListBlackText(*store_, *room);
        bool done = false;
        return UnblackText(*store_, *room, entry, &done);
    }
    if (command == "restart-client" || command == "kick-hall") {
        const auto user = number();
        if (!user)
            return "usage: " + command + " USER\n";
        const bool done =
            command == "restart-client" ? hall_->RestartClient(*user) : hall_->KickHall(*user);
        return done ? command + " " + std::to_string(*user) + ": done\n"
                    : "no hall session of " + std::to_string(*user) + "\n";
    }
    if (command == "sessions") {
        std::ostringstream out;
        out << hall_->SessionCount() << " hall sessions\n";
        for (const auto* s : hall_->Sessions()) {
            out << "  " << s->userId << (s->guest ? " guest " : " ") << FormatPeer(s->peer)
                << " type " << s->userType << "\n";
        }
        return out.str();
    }
    if (command == "rooms") {
        std::ostringstream out;
        // Counts come from the live directory and rooms come from the store, so a stored room with
        // no current sessions shows 0 users.
        const auto counts = directory_.RoomCounts();
        for (const auto& room : store_->ListRooms()) {
            const auto count = counts.find(room.info.roomId);
            out << "  " << room.info.roomId << " line " << room.info.lineNumber << " "
                << EscapeControlChars(GbkToUtf8(room.info.roomName)) << " users "
                << (count == counts.end() ? 0 : count->second) << (room.closed ? " closed" : "")
                << "\n";
        }
        return out.str();
    }
    if (command == "stop" || command == "quit") {
        // Only sets stopRequested_. Nothing is torn down inside this call.
        stopRequested_ = true;
        return "stopping\n";
    }
    return "unknown command (help lists them)\n";
}

}  // namespace zov::server
