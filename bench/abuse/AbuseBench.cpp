// zovserver under abuse, in-process on ephemeral loopback ports with a fresh
// seeded database. Each benchmark measures what a legitimate user sees during
// an attack beside the same figure without it (the baseline), in one run:
//
//   BM_LoginDuringPasswordBurst  a login's latency while another address sends
//                                100 wrong passwords at once (goal < 1 s)
//   BM_HallPageUnderSlowClients  /hall latency while 500 idle and 50 slow
//                                (one header byte every 3 s) connections are
//                                held (goal < 1 s)
//   BM_ChatDelayDuringFlood      other members' chat delay, with the client's
//                                drain of one record per 30 ms, while a guest
//                                sends 100 lines/s (goal p99 < 500 ms)
//   BM_MemoryUnderLargeBodies    the process's resident memory while four
//                                clients send 384 MB request bodies (goal
//                                unchanged within 50 MB)
//
// Attack sources use 127.0.0.2 and up (the per-address limits see them as
// other machines). Every attack is bounded in count and in time.
//
//   build/<dir>/bench/abuse_bench

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigures.h"
#include "DemoSeed.h"
#include "PasswordHash.h"
#include "ScriptedClient.h"
#include "ServerApp.h"
#include "common/Gbk.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "transport/Coding.h"
#include "transport/RecordHeader.h"

namespace {

using namespace zov;
using zov::bench::Percentile;
using zov::testing::ScriptedClient;
using Clock = std::chrono::steady_clock;

// Returns the time since start in milliseconds as a fraction, on the steady clock; every latency
// figure in this file is taken this way.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 127.0.0.n in network order.
std::uint32_t Loopback(int n) {
    // For n = 2: 0x7F000000 | 2 = 0x7F000002, which is 127.0.0.2. n is ORed in without a mask, and
    // the callers here pass hosts 1 to 63.
    return htonl(0x7F000000u | static_cast<std::uint32_t>(n));
}

// One server with the real password cost; both schedulers are Qt's, the
// caller pumps the event loop while it waits.
struct Server {
    // Builds a fresh database in the temporary dir, seeds it, applies the settings and opens room
    // 1001's chat, then starts the server. The braces end the store's scope before the server is
    // given the same database file.
    explicit Server(const std::map<std::string, std::string>& settings = {}) {
        zov::testing::TestCoreApplication();
        const std::string database = dir.filePath("abuse.db").toStdString();
        {
            std::string error;
            auto store = server::Store::Open(database, &error);
            // If the store cannot be opened, the constructor throws with the store's error text,
            // and no server is built.
            if (!store)
                throw std::runtime_error(error);
            // Seeding uses the default hash iterations, so logins pay the password cost that the
            // burst figure is about.
            server::SeedDemoHallIfEmpty(*store, server::kDefaultHashIterations);
            for (const auto& [key, value] : settings)
                store->PutSetting(key, value);
            // Room 1001 without chat rules: everybody may chat at any time.
            if (auto room = store->FindRoom(1001)) {
                room->info.pubChatMinType = 0;
                room->info.priChatMinType = 0;
                room->info.registeredChatDelaySec = 0;
                store->SaveRoom(*room);
            }
        }
        server::ServerConfig config;
        // Port 0 on every listener lets the OS pick free ephemeral ports. Callers read them back
        // through BoundPort and HttpPort.
        config.hallPort = config.httpPort = config.relayPort = 0;
        config.roomPorts[0] = config.roomPorts[1] = config.roomPorts[2] = 0;
        config.database = database;
        config.quiet = true;
        // The event log callback discards every line.
        app = std::make_unique<server::ServerApp>(config, clock,
                                                  server::EventLog([](const std::string&) {}));
        std::string error;
        if (!app->Start(&error))
            throw std::runtime_error(error);
        // One pass of Qt event processing per call. The server's work runs on that loop, so
        // anything waiting here must keep calling it.
        pump = [] { QCoreApplication::processEvents(); };
    }
    std::uint16_t Hall() const { return app->BoundPort(server::Via::Hall); }
    std::uint16_t Line1() const { return app->BoundPort(server::Via::Room1); }
    // Each client is held by unique_ptr, so the returned reference stays valid when later clients
    // grow the vector. loopbackHost picks the 127.0.0.n source address.
    ScriptedClient& Client(int loopbackHost = 1) {
        clients.push_back(
            std::make_unique<ScriptedClient>(clock, envelope, Loopback(loopbackHost)));
        return *clients.back();
    }
    // Pumps the loop for ms milliseconds.
    void Run(int ms) const {
        // Pumps with 200 µs sleeps until the deadline. With ms of 0 or less it returns without
        // pumping.
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // Members are destroyed in reverse order: clients first, then app, then envelope, clock and
    // dir. The server therefore goes before the scheduler and the database directory it uses.
    QTemporaryDir dir;
    QtScheduler clock;
    TEncrypt envelope;
    std::unique_ptr<server::ServerApp> app;
    std::vector<std::unique_ptr<ScriptedClient>> clients;
    ScriptedClient::Pump pump;
};

// An empty password gives an empty digest rather than the MD5 of "". The chat guest (user 0)
// relies on this. key fills loginKey, and the burst gives each attempt its own.
HallLoginRequest LoginRecord(std::int32_t user, const std::string& password, int key = 1) {
    HallLoginRequest r;
    r.userId = user;
    r.loginKey = key;
    r.passwordDigest = password.empty() ? "" : MD5Hex(password);
    return r;
}

// Milliseconds from a login request to its answer; negative when refused or
// unanswered.
double TimedLogin(Server& s, ScriptedClient& c, std::int32_t user, const std::string& password) {
    // The clock starts before Send, so the figure covers sending, the server's password check and
    // the pumped wait of up to 30 s.
    const auto start = Clock::now();
    c.Send(s.Hall(), LoginRecord(user, password).Write());
    const auto record = c.WaitFor(hallcmd::kLoginAnswer, s.pump, 30000);
    HallLoginAnswer answer;
    // A missing answer, an unreadable answer and a refusal all give -1.
    if (!record || !answer.Read(*record) || !answer.errorText.empty())
        return -1;
    return MsSince(start);
}

// ---- Password burst -----------------------------------------------------------------

void BM_LoginDuringPasswordBurst(benchmark::State& state) {
    // Each iteration builds its own Server, so the baseline and the burst share one freshly seeded
    // server and nothing carries over between benchmarks.
    for (auto _ : state) {
        Server s;
        ScriptedClient& legit = s.Client(1);
        ScriptedClient& attacker = s.Client(2);
        const double baseline = TimedLogin(s, legit, 10004, "member123");
        // 100 wrong passwords for one account at once, then the right one.
        for (int i = 0; i < 100; ++i)
            attacker.Send(s.Hall(), LoginRecord(10005, "guess" + std::to_string(i), i).Write());
        // The right password for 10005 goes last. burst_logged_in shows whether it still got
        // through after the 100 failures.
        attacker.Send(s.Hall(), LoginRecord(10005, "user123", 100).Write());
        // This login is sent right after the burst is queued, before any burst answer is read, so
        // it competes with all 101 requests.
        const double during = TimedLogin(s, legit, 10004, "member123");
        int throttled = 0, wrong = 0, accepted = 0;
        // Expects 101 answers (100 wrong guesses plus the right one). It stops at the first
        // missing answer, so the three counts can sum to less than 101.
        for (int i = 0; i < 101; ++i) {
            const auto record = attacker.WaitFor(hallcmd::kLoginAnswer, s.pump, 30000);
            HallLoginAnswer answer;
            if (!record || !answer.Read(*record))
                break;
            // The error text is decoded from GBK. The exact wrong-password text counts as hashed
            // and wrong, any other non-empty text as throttled, and empty text as accepted.
            const std::string text = GbkToUtf8(answer.errorText);
            (text.empty() ? accepted : text == "密码错误" ? wrong : throttled)++;
        }
        // Either failed login flags the run as an error; the counters below are still filled.
        if (baseline < 0 || during < 0)
            state.SkipWithError("the legitimate login failed");
        state.counters["baseline_ms"] = baseline;
        state.counters["during_burst_ms"] = during;
        // Ratio is 0 when the baseline is not positive, which avoids dividing by zero or by -1.
        state.counters["ratio"] = baseline > 0 ? during / baseline : 0;
        state.counters["goal_ms"] = 1000;
        state.counters["burst_hashed_wrong"] = wrong;
        state.counters["burst_throttled"] = throttled;
        state.counters["burst_logged_in"] = accepted;
        state.counters["loadavg"] = bench::LoadAverageOneMinute();
    }
}
// Iterations(1): the body, server start included, runs exactly once per benchmark.
BENCHMARK(BM_LoginDuringPasswordBurst)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Slow web clients ----------------------------------------------------------------

// A TCP connection to the web port from 127.0.0.host; -1 on failure.
int Connect(std::uint16_t port, int host) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding the local side to 127.0.0.host before connecting makes the server see that address
    // as the peer. On Linux all of 127/8 is loopback, so no setup is needed.
    local.sin_addr.s_addr = Loopback(host);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = Loopback(1);
    remote.sin_port = htons(port);
    // A bind or connect failure closes the socket and returns -1. Callers skip such sockets, so
    // fewer than 500 or 50 may be held.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Milliseconds for GET /hall from 127.0.0.1; negative on failure.
double TimedHallPage(std::uint16_t port) {
    // A new client per call, with 30 s connection and read timeouts, so a starved server yields a
    // long figure or -1 rather than a hang.
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(30);
    http.set_read_timeout(30);
    const auto start = Clock::now();
    const auto res = http.Get("/hall");
    return res && res->status == 200 ? MsSince(start) : -1;
}

void BM_HallPageUnderSlowClients(benchmark::State& state) {
    for (auto _ : state) {
        Server s;
        const std::uint16_t port = s.app->HttpPort();
        std::vector<double> baseline;
        // Three fetches before the attack; the largest is kept as the baseline.
        for (int i = 0; i < 3; ++i)
            baseline.push_back(TimedHallPage(port));
        // 500 idle connections from 32 addresses (16 each, the per-address
        // cap), 50 slow ones from 4 more.
        std::vector<int> idle, slow;
        for (int i = 0; i < 500; ++i)
            if (const int fd = Connect(port, 2 + i / 16); fd >= 0)
                idle.push_back(fd);
        // Hosts 40, 41 and 42 get 16 sockets each; 43 gets the last two (i 48, 49).
        for (int i = 0; i < 50; ++i)
            if (const int fd = Connect(port, 40 + i / 16); fd >= 0)
                slow.push_back(fd);
        std::atomic<bool> stop{false};
        // Sends one byte of the request to every slow socket, then waits 3 s in 10 ms steps, so
        // that stop ends the thread within about 10 ms. at + 1 < sizeof stops before the
        // terminating NUL.
        std::thread dribble([&] {
            const char request[] = "GET /hall HTTP/1.1\r\nHost: x\r\n\r\n";
            for (std::size_t at = 0; !stop && at + 1 < sizeof request; ++at) {
                for (const int fd : slow)
                    (void)::send(fd, request + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                for (int t = 0; t < 300 && !stop; ++t)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::vector<double> during;
        // Three fetches 500 ms apart while all the connections are held and dribbling.
        for (int i = 0; i < 3; ++i) {
            during.push_back(TimedHallPage(port));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // stop is set before join so that the dribble loop's 10 ms waits notice it.
        stop = true;
        dribble.join();
        for (const int fd : idle)
            ::close(fd);
        for (const int fd : slow)
            ::close(fd);
        const double base = *std::max_element(baseline.begin(), baseline.end());
        // If any of the three fetches failed (the smallest is negative), worst is -1; otherwise it
        // is the slowest of the three.
        const double worst = std::min(*std::min_element(during.begin(), during.end()), 0.0) < 0
                                 ? -1
                                 : *std::max_element(during.begin(), during.end());
        if (base < 0 || worst < 0)
            state.SkipWithError("the hall page was not served");
        state.counters["baseline_ms"] = base;
        state.counters["under_attack_ms"] = worst;
        state.counters["ratio"] = base > 0 ? worst / base : 0;
        state.counters["goal_ms"] = 1000;
        // These counts show how many of the 500 and 50 connects actually succeeded.
        state.counters["idle_held"] = static_cast<double>(idle.size());
        state.counters["slow_held"] = static_cast<double>(slow.size());
        state.counters["loadavg"] = bench::LoadAverageOneMinute();
    }
}
BENCHMARK(BM_HallPageUnderSlowClients)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Chat flood ------------------------------------------------------------------------

// A user in room 1001: hall login, entry, then 20013 from the room socket.
struct Member {
    // These point into Server::clients and are valid as long as the Server lives.
    ScriptedClient* hall = nullptr;
    ScriptedClient* room = nullptr;
    // Filled in by EnterRoom with the ids, ticket and both tokens. ChatLine copies it into every
    // line.
    RoomRequestHeader header;
    // The client's drain: one record per 30 ms; when the last one is done.
    double drainedAtMs = 0;
};

// Hall login, then the room entry request sent by the hall client to the room port, then the room
// client binds with the entry's ticket. Each step is awaited, and any failure gives nullopt.
std::optional<Member> EnterRoom(Server& s, int host, std::int32_t user,
                                const std::string& password) {
    Member m;
    // Both connections share the member's source address.
    m.hall = &s.Client(host);
    m.room = &s.Client(host);
    m.hall->Send(s.Hall(), LoginRecord(user, password).Write());
    HallLoginAnswer login;
    auto record = m.hall->WaitFor(hallcmd::kLoginAnswer, s.pump, 30000);
    if (!record || !login.Read(*record) || !login.errorText.empty())
        return std::nullopt;
    RoomEnterRequest enter;
    enter.userId = login.userId;
    enter.roomId = 1001;
    enter.passwordDigest = password.empty() ? "" : MD5Hex(password);
    m.hall->Send(s.Line1(), enter.Write());
    // The room steps wait up to 10 s; the login waits up to 30 s.
    record = m.hall->WaitFor(hallcmd::kRoomEnterAnswer, s.pump, 10000);
    RoomEnterAnswer entered;
    if (!record || !entered.Read(*record) || !entered.refusal.empty())
        return std::nullopt;
    EnterRoomRequest bind;
    bind.userId = login.userId;
    bind.roomId = 1001;
    bind.ticket = entered.self.RoomTicket;
    m.room->Send(s.Line1(), bind.Write());
    record = m.room->WaitFor(roomcmd::kRoomEntered, s.pump, 10000);
    RoomEnteredAnswer bound;
    if (!record || !bound.Read(*record))
        return std::nullopt;
    m.header = RoomRequestHeader{roomcmd::kChat,          login.userId, 1001,
                                 entered.self.RoomTicket, bound.tokenA, bound.tokenB};
    return m;
}

Bytes ChatLine(const Member& m, const std::string& text) {
    ChatRequest chat;
    chat.header = m.header;
    chat.header.command = roomcmd::kChat;
    // The time field is fixed. The real send time travels in the text as "t=<ms since round
    // start>".
    chat.time = "12:00:00";
    chat.font.name = "Arial";
    chat.text = text;
    return chat.Write();
}

// Runs the room for ms milliseconds: each talker says one line a second, the
// flooder 100 a second when `flood`; returns the delays (send to the end of
// the receiver's 30 ms drain) of the talkers' lines at the other talkers.
// Everybody's window drains what it gets, the flooder's too.
std::vector<double> ChatRound(Server& s, std::vector<Member>& talkers, Member& flooder, bool flood,
                              int ms) {
    // Talker i's lines fall due at k*1000 + 1000*i/n ms. With three talkers the offsets are 0,
    // 333.3 and 666.7 ms. Sending stops at ms, and the loop runs 2000 ms more so that late records
    // still drain.
    const auto start = Clock::now();
    std::vector<double> delays;
    std::vector<Member*> everybody;
    for (Member& m : talkers)
        everybody.push_back(&m);
    everybody.push_back(&flooder);
    for (Member* m : everybody)
        m->drainedAtMs = 0;
    int nextFlood = 0;
    std::vector<int> nextLine(talkers.size(), 0);
    while (MsSince(start) < ms + 2000) {
        const double now = MsSince(start);
        if (now < ms) {
            for (std::size_t i = 0; i < talkers.size(); ++i) {
                // Talkers spread over the second.
                const double due = nextLine[i] * 1000.0 + 1000.0 * static_cast<double>(i) /
                                                              static_cast<double>(talkers.size());
                // Each pass sends at most one overdue line per talker; a late pass catches up over
                // the following passes.
                if (now >= due) {
                    talkers[i].room->Send(s.Line1(),
                                          ChatLine(talkers[i], "t=" + std::to_string(now)));
                    ++nextLine[i];
                }
            }
            // A while, not an if: a late pass sends every overdue flood line at once, keeping the
            // rate at one per 10 ms.
            while (flood && now >= nextFlood * 10.0) {
                flooder.room->Send(s.Line1(), ChatLine(flooder, "flood"));
                ++nextFlood;
            }
        }
        s.pump();
        // Every record a member's window gets costs it 30 ms.
        for (Member* m : everybody) {
            while (true) {
                // Called after the pump above with no pump of its own and a zero timeout, so it
                // only takes broadcasts already received.
                auto record = m->room->WaitFor(roomcmd::kChatBroadcast, {}, 0);
                if (!record)
                    break;
                const double arrived = MsSince(start);
                // The window is busy until drainedAtMs. A record arriving at 100 while the window
                // is busy until 120 finishes at 150; one arriving at 200 when idle finishes at
                // 230.
                m->drainedAtMs = std::max(arrived, m->drainedAtMs) + 30.0;
                ChatBroadcast chat;
                // Only "t=" lines from another talker count. The flooder's window drains but is
                // not measured, and a talker's own echo is skipped.
                if (m != &flooder && chat.Read(*record) && chat.message.text.rfind("t=", 0) == 0 &&
                    chat.message.senderId != m->header.userId) {
                    // The delay is the drain end minus the send time parsed from the text; both
                    // are measured from the same round start.
                    delays.push_back(m->drainedAtMs - std::stod(chat.message.text.substr(2)));
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return delays;
}

void BM_ChatDelayDuringFlood(benchmark::State& state) {
    for (auto _ : state) {
        Server s;
        std::vector<Member> talkers;
        for (const auto& [host, user, password] :
             std::vector<std::tuple<int, std::int32_t, std::string>>{
                 {1, 10004, "member123"}, {1, 10005, "user123"}, {1, 10007, "popular123"}}) {
            if (auto m = EnterRoom(s, host, user, password))
                talkers.push_back(*m);
        }
        auto flooder = EnterRoom(s, 2, 0, "");
        if (talkers.size() != 3 || !flooder) {
            state.SkipWithError("not everybody got into the room");
            return;
        }
        // In a 6 s round each talker sends lines k = 0 to 5, so 18 lines, each seen by 2 others:
        // at most 36 delays per round.
        constexpr int kRoundMs = 6000;
        const auto baseline = ChatRound(s, talkers, *flooder, false, kRoundMs);
        const auto during = ChatRound(s, talkers, *flooder, true, kRoundMs);
        const double p99Base = Percentile(baseline, 0.99);
        const double p99During = Percentile(during, 0.99);
        state.counters["baseline_p99_ms"] = p99Base;
        state.counters["flood_p99_ms"] = p99During;
        state.counters["flood_p50_ms"] = Percentile(during, 0.5);
        // A percentile of 1.0 gives the largest delay.
        state.counters["flood_max_ms"] = Percentile(during, 1.0);
        state.counters["ratio"] = p99Base > 0 ? p99During / p99Base : 0;
        state.counters["goal_p99_ms"] = 500;
        state.counters["lines_measured"] = static_cast<double>(during.size());
        state.counters["loadavg"] = bench::LoadAverageOneMinute();
    }
}
BENCHMARK(BM_ChatDelayDuringFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Large bodies ----------------------------------------------------------------------

void BM_MemoryUnderLargeBodies(benchmark::State& state) {
    for (auto _ : state) {
        Server s;
        const std::uint16_t port = s.app->HttpPort();
        // The result is discarded; only the fetch itself matters here.
        TimedHallPage(port);  // the web threads are up
        // OwnResidentKiB reports KiB; the counters divide by 1024 to get MiB.
        const long before = bench::OwnResidentKiB();
        std::atomic<long> peak{before};
        std::atomic<bool> stop{false};
        std::atomic<long long> sentBytes{0};
        // 384ll << 20 = 402,653,184 bytes per client, so the four clients announce 1.5 GiB in all.
        constexpr long long kBody = 384ll << 20;
        std::vector<std::thread> senders;
        for (int c = 0; c < 4; ++c) {
            senders.emplace_back([&, c] {
                const int fd = Connect(port, 60 + c);
                if (fd < 0)
                    return;
                const std::string head =
                    "POST /hall HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) +
                    "\r\n\r\n";
                (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                // With a 1 s send timeout, a send blocked because the server stopped reading
                // returns EAGAIN or EWOULDBLOCK. The loop then rechecks stop and the 8 s deadline
                // instead of blocking for good.
                timeval timeout{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
                const std::string chunk(1 << 16, 'x');
                const auto until = Clock::now() + std::chrono::seconds(8);
                long long sent = 0;
                while (!stop && sent < kBody && Clock::now() < until) {
                    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                    // EAGAIN and EWOULDBLOCK count as zero bytes and the loop retries; any other
                    // failure ends this sender.
                    if (n <= 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                        break;  // the server closed the connection
                    // Clamping at 0 keeps a -1 return from reducing the total.
                    sent += std::max<ssize_t>(n, 0);
                }
                sentBytes += sent;
                ::close(fd);
            });
        }
        // Samples RSS about every 50 ms for 9 s, a second past the senders' 8 s limit, pumping the
        // loop between samples.
        const auto until = Clock::now() + std::chrono::seconds(9);
        while (Clock::now() < until) {
            peak = std::max(peak.load(), bench::OwnResidentKiB());
            s.Run(50);
        }
        stop = true;
        for (auto& t : senders)
            t.join();
        // Shows whether the page is still served once the bodies stop; -1 if not.
        const double hall = TimedHallPage(port);
        state.counters["rss_before_MiB"] = before / 1024.0;
        state.counters["rss_peak_MiB"] = peak / 1024.0;
        // Growth is taken at the peak, not at the end, so memory freed afterwards does not hide
        // it.
        state.counters["rss_growth_MiB"] = (peak - before) / 1024.0;
        state.counters["goal_growth_MiB"] = 50;
        // How much of the 4 × 384 MiB the server accepted before it closed the connections or the
        // deadline came.
        state.counters["body_bytes_sent_MiB"] = static_cast<double>(sentBytes) / 1048576.0;
        state.counters["hall_after_ms"] = hall;
        state.counters["loadavg"] = bench::LoadAverageOneMinute();
    }
}
BENCHMARK(BM_MemoryUnderLargeBodies)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Supplies main, which runs the four registered benchmarks.
BENCHMARK_MAIN();
