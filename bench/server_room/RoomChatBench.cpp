// Room chat at scale: a zovserver process with 500 guest clients in 10 rooms,
// each client chatting once per 5 s. Reports the chat delivery latency (send
// to arrival at every other member of the room, p50/p99/max) and the server
// process's CPU, side by side with the raw transport: the same clients and
// fan-out through a bare reflector (one reliable packet layer that deciphers
// each chat and enciphers and sends it to the room's other members, no room
// logic), whose receive-thread CPU is counted.
//
//   build/<dir>/bench/server_room_bench [--benchmark_min_time=...]
//   (ZOV_APP_DIR or build/<dir>/app must hold zovserver)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "DemoSeed.h"
#include "PollingScheduler.h"
#include "Store.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "transport/Encrypt.h"
#include "transport/PackUdp.h"
#include "transport/RecordHeader.h"
#include "transport/Udp.h"

namespace {

using namespace zov;
using zov::bench::Percentile;

// 500 clients over 10 rooms gives 50 members per room.
constexpr int kClients = 500;
constexpr int kRooms = 10;
// Every client chats once per period, so 500 clients send about 100 chats per second, or about
// 2000 over the 20 s measure.
constexpr int kChatPeriodMs = 5000;
constexpr int kMeasureMs = 20000;
// The rooms are 2001 to 2010. Clients are mapped to them by index modulo kRooms.
constexpr std::int32_t kFirstRoom = 2001;

// Uses the monotonic steady clock. Sender and receiver threads share this process, so their stamps
// can be compared directly.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Chat texts carry their send time; receivers record the latency at once on
// their receive thread.
std::string Stamp() {
    return "t=" + std::to_string(NowNs());
}

// Collects delivery latencies from the receive threads of every client.
struct Latencies {
    std::mutex lock;  // guards ms
    std::vector<double> ms;
    void Add(const std::string& text) {
        // rfind at position 0 tests the prefix, so texts without "t=" are ignored.
        if (text.rfind("t=", 0) != 0)
            return;
        // The digits after "t=" are the send time in ns. A stamp of 1000000000 read at 1003500000
        // gives 3.5 ms.
        const double latency = static_cast<double>(NowNs() - std::stoll(text.substr(2))) / 1e6;
        std::lock_guard guard(lock);
        ms.push_back(latency);
    }
};

// A bench client: its own packet layer and cipher; 9013 is timed on arrival,
// everything else is queued.
class Client {
public:
    // Each client binds its own packet layer to loopback. Its handler decrypts each packet and
    // reads the command: chat broadcasts are timed straight away, and every other record is queued
    // for Take.
    Client(IScheduler& scheduler, Latencies& latencies)
        : layer_(std::make_unique<TPackUdp>(scheduler)), latencies_(latencies) {
        layer_->Endpoint().Socket().SetLocalAddress(LoopbackIpv4());
        layer_->SetOnPacket([this](std::uint32_t, std::uint16_t, const std::uint8_t* data, int n) {
            // The bytes are copied into record because DecryptData works on the record in place.
            Bytes record(data, data + n);
            try {
                envelope_.DecryptData(record);
            } catch (const std::exception&) {
                // A packet that fails to decrypt is dropped silently.
                return;
            }
            const auto command = RecordCommand(record);
            if (!command)
                return;
            if (*command == roomcmd::kChatBroadcast) {
                ChatBroadcast chat;
                if (chat.Read(record))
                    latencies_.Add(chat.message.text);
                // Chat broadcasts are never queued, so the inbox holds only setup answers and
                // other records.
                return;
            }
            // The handler runs on the receive thread while Take and ClearInbox run on the bench
            // thread, hence the lock.
            std::lock_guard guard(lock_);
            inbox_.push_back(std::move(record));
        });
        layer_->SetActive(true);
    }
    // The layer is deactivated in the destructor body, before any member is destroyed.
    ~Client() { layer_->SetActive(false); }
    void Send(std::uint16_t port, const Bytes& record) {
        // Encryption works on a copy, so the caller's record is left unchanged.
        Bytes sealed = record;
        envelope_.EncryptData(sealed);
        layer_->SendPacket(LoopbackIpv4(), port, static_cast<int>(sealed.size()), sealed.data());
    }
    // Removes and returns the oldest queued record with a matching command, leaving the others in
    // order. It returns nullopt if there is none.
    std::optional<Bytes> Take(std::int32_t command) {
        std::lock_guard guard(lock_);
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
            if (RecordCommand(*it) == command) {
                Bytes record = std::move(*it);
                inbox_.erase(it);
                return record;
            }
        }
        return std::nullopt;
    }
    void ClearInbox() {
        std::lock_guard guard(lock_);
        inbox_.clear();
    }
    std::uint16_t Port() const { return layer_->BoundPort(); }

    // userId, roomId and header are filled in during login and room entry, or set directly in the
    // raw-transport bench.
    std::int32_t userId = 0;
    std::int32_t roomId = 0;
    RoomRequestHeader header;

private:
    TEncrypt envelope_;
    std::unique_ptr<TPackUdp> layer_;
    Latencies& latencies_;
    std::mutex lock_;  // guards inbox_
    std::deque<Bytes> inbox_;
};

// Reads the server's /proc stat and adds fields 14 and 15 (user and system CPU in clock ticks),
// then divides by ticks per second. For example, 250 ticks at 100 per second gives 2.5 s.
double ProcessCpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 15 && (stat >> field); ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU time of the calling thread only. The reflector's handler uses it to time its own work.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

QString AppDir() {
    const QString env = qEnvironmentVariable("ZOV_APP_DIR");
    // Without ZOV_APP_DIR, the app folder next to the bench binary's directory is used.
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../app") : env;
}

// QProcess and applicationDirPath need a core application. argc and argv are static because the
// application keeps referring to them for as long as it exists, and it is created only once.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "server_room_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Sends every client's chats at its own phase for durationMs.
void ChatFor(testing::PollingScheduler& scheduler, std::vector<std::unique_ptr<Client>>& clients,
             const std::function<void(Client&)>& sendChat, int durationMs, int* sent) {
    // Staggers the clients evenly across one period: client i first sends at i × 5000 / 500 = 10·i
    // ms, then every 5000 ms. The scheduler gets a short run between passes so that packets keep
    // moving.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::int64_t> nextMs(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i)
        nextMs[i] = static_cast<std::int64_t>(i) * kChatPeriodMs / static_cast<int>(clients.size());
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        if (elapsed >= durationMs)
            break;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (nextMs[i] <= elapsed) {
                sendChat(*clients[i]);
                ++*sent;
                // If a pass runs late, a client still sends only one chat and its next time moves
                // on by just one period, so it catches up on later passes.
                nextMs[i] += kChatPeriodMs;
            }
        }
        scheduler.RunFor(2, 1);
    }
}

// receiversPerChat: the server sends 9013 to the whole room, the sender
// included (its client drops its own copy); the reflector skips the sender.
void Report(benchmark::State& state, Latencies& latencies, int sent, int receiversPerChat,
            double cpuPct) {
    // The lock is held while reading because receive threads may still be adding latencies.
    std::lock_guard guard(latencies.lock);
    state.counters["chats_sent"] = sent;
    state.counters["deliveries"] = static_cast<double>(latencies.ms.size());
    // For example, 2000 chats with 50 receivers each means 100000 deliveries are expected.
    state.counters["deliveries_expected"] = static_cast<double>(sent) * receiversPerChat;
    state.counters["p50_ms"] = Percentile(latencies.ms, 0.5);
    state.counters["p99_ms"] = Percentile(latencies.ms, 0.99);
    // p = 1.0 selects the last sorted value, which is the maximum.
    state.counters["max_ms"] = Percentile(latencies.ms, 1.0);
    state.counters["cpu_pct"] = cpuPct;
}

Bytes ChatRecord(const Client& c) {
    ChatRequest chat;
    chat.header = c.header;
    chat.header.command = roomcmd::kChat;
    chat.time = "12:00:00";
    chat.font.name = "Arial";
    // The stamp is taken as the record is built, so the measured latency includes encryption and
    // sending.
    chat.text = Stamp();
    return chat.Write();
}

// Each iteration seeds a fresh database, starts zovserver and reads its ports from its output. It
// then logs in all 500 guests and enters them into their rooms, lets the traffic settle, and
// measures 20 s of chat.
void BM_RoomChatThroughZovserver(benchmark::State& state) {
    EnsureApp();
    for (auto _ : state) {
        QTemporaryDir dir;
        const std::string db = dir.filePath(QStringLiteral("bench.db")).toStdString();
        {
            std::string error;
            auto store = server::Store::Open(db, &error);
            server::SeedDemoHallIfEmpty(*store, 1000);
            // 500 guests from one loopback address: lift the per-address
            // guest-login and unproven-source limits meant for strangers.
            store->PutSetting("guest_logins_per_address", "100000");
            store->PutSetting("unproven_bytes_per_address", "1000000000");
            // Creates rooms 2001 to 2010, each allowing 1000 users.
            for (int r = 0; r < kRooms; ++r) {
                server::RoomRecord room;
                room.info.roomId = kFirstRoom + r;
                room.info.roomName = "bench" + std::to_string(r);
                room.info.lineNumber = 1;
                room.info.maxUsers = 1000;
                store->SaveRoom(room);
            }
        }
        QProcess server;
        server.setProgram(AppDir() + QStringLiteral("/zovserver"));
        server.setArguments(
            {QStringLiteral("--db"), QString::fromStdString(db), QStringLiteral("--hall-port"),
             QStringLiteral("0"), QStringLiteral("--room-port1"), QStringLiteral("0"),
             QStringLiteral("--room-port2"), QStringLiteral("0"), QStringLiteral("--room-port3"),
             QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0"),
             QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--quiet")});
        // Both output streams are merged, so the port announcement is found whichever one it is
        // written to.
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start();
        QString output;
        QRegularExpressionMatch ports;
        // Waits up to 100 times for 100 ms each, about 10 s in all, collecting output until the
        // startup line with both ports appears.
        for (int i = 0; i < 100 && !ports.hasMatch(); ++i) {
            server.waitForReadyRead(100);
            output += QString::fromUtf8(server.readAll());
            ports = QRegularExpression(QStringLiteral("hall udp (\\d+), room lines udp (\\d+)"))
                        .match(output);
        }
        if (!ports.hasMatch()) {
            state.SkipWithError(("zovserver did not start: " + output.toStdString()).c_str());
            return;
        }
        const auto hallPort = static_cast<std::uint16_t>(ports.captured(1).toUInt());
        const auto linePort = static_cast<std::uint16_t>(ports.captured(2).toUInt());

        testing::PollingScheduler scheduler;
        Latencies latencies;
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kClients; ++i)
            clients.push_back(std::make_unique<Client>(scheduler, latencies));
        // Guests log in, ask for their room and enter it from the same socket.
        auto all = [&](std::int32_t command,
                       const std::function<bool(Client&, const Bytes&)>& use) {
            std::vector<bool> done(clients.size());
            std::size_t count = 0;
            scheduler.RunUntil(
                [&] {
                    for (std::size_t i = 0; i < clients.size(); ++i) {
                        if (!done[i])
                            if (auto r = clients[i]->Take(command)) {
                                done[i] = use(*clients[i], *r);
                                count += done[i] ? 1 : 0;
                            }
                    }
                    return count == clients.size();
                },
                60000);
            return count == clients.size();
        };
        for (auto& c : clients) {
            HallLoginRequest login;
            login.loginKey = 1;
            c->Send(hallPort, login.Write());
        }
        bool ok = all(hallcmd::kLoginAnswer, [](Client& c, const Bytes& r) {
            HallLoginAnswer a;
            // A login answer that fails to parse or carries user id 0 counts as not done.
            c.userId = a.Read(r) ? a.userId : 0;
            return c.userId != 0;
        });
        for (std::size_t i = 0; ok && i < clients.size(); ++i) {
            Client& c = *clients[i];
            // Rooms are assigned round-robin, so client 13 enters room 2004.
            c.roomId = kFirstRoom + static_cast<int>(i) % kRooms;
            RoomEnterRequest enter;
            enter.userId = c.userId;
            enter.roomId = c.roomId;
            c.Send(linePort, enter.Write());
        }
        ok = ok && all(hallcmd::kRoomEnterAnswer, [&](Client& c, const Bytes& r) {
                 RoomEnterAnswer a;
                 if (!a.Read(r) || !a.refusal.empty())
                     return false;
                 // The header takes the ticket from the enter answer; the tokens are filled in
                 // from the room-entered answer.
                 c.header = RoomRequestHeader{0, c.userId, c.roomId, a.self.RoomTicket, 0, 0};
                 EnterRoomRequest enter;
                 enter.userId = c.userId;
                 enter.roomId = c.roomId;
                 enter.ticket = a.self.RoomTicket;
                 c.Send(linePort, enter.Write());
                 return true;
             });
        ok = ok && all(roomcmd::kRoomEntered, [](Client& c, const Bytes& r) {
                 RoomEnteredAnswer a;
                 // A room-entered answer always counts as done; one that fails to parse leaves
                 // tokenA at 0.
                 c.header.tokenA = a.Read(r) ? a.tokenA : 0;
                 c.header.tokenB = a.tokenB;
                 return true;
             });
        if (!ok) {
            state.SkipWithError("not every client got into its room");
            return;
        }
        scheduler.RunFor(2000);  // entry traffic settles
        // Clearing the inboxes and the latencies after settling keeps entry traffic out of the
        // measured figures.
        for (auto& c : clients)
            c->ClearInbox();
        {
            std::lock_guard guard(latencies.lock);
            latencies.ms.clear();
        }
        int sent = 0;
        // CPU is sampled only around the measure window; the 2000 drain that follows is not
        // counted.
        const double cpuBefore = ProcessCpuSeconds(server.processId());
        ChatFor(
            scheduler, clients, [&](Client& c) { c.Send(linePort, ChatRecord(c)); }, kMeasureMs,
            &sent);
        const double cpu = ProcessCpuSeconds(server.processId()) - cpuBefore;
        scheduler.RunFor(2000);  // the last chats arrive
        // Each chat should reach all 50 room members. cpu_pct is CPU seconds over the 20 s window:
        // 3 s of CPU gives 15%.
        Report(state, latencies, sent, kClients / kRooms, 100.0 * cpu / (kMeasureMs / 1000.0));
        clients.clear();
        server.terminate();
        // The process is asked to terminate, and the bench waits up to 5000 for it to finish.
        server.waitForFinished(5000);
    }
}

// The same chats and fan-out through a bare reliable packet layer.
void BM_RoomChatRawTransport(benchmark::State& state) {
    // Uses the same 500 clients and room split, but with ids 1 to 500 and no login. A single
    // reflector layer fans each chat out using a port list per room.
    EnsureApp();
    for (auto _ : state) {
        testing::PollingScheduler scheduler;
        Latencies latencies;
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<Client>(scheduler, latencies));
            clients.back()->userId = i + 1;
            clients.back()->roomId = kFirstRoom + i % kRooms;
        }
        // Room ports are indexed by roomId − kFirstRoom, so room 2004 is entry 3.
        std::vector<std::vector<std::uint16_t>> roomPorts(kRooms);
        for (auto& c : clients)
            roomPorts[static_cast<std::size_t>(c->roomId - kFirstRoom)].push_back(c->Port());

        TPackUdp reflector(scheduler);
        TEncrypt envelope;
        std::mutex cpuLock;  // guards busy
        double busy = 0;
        reflector.Endpoint().Socket().SetLocalAddress(LoopbackIpv4());
        // For each packet, the handler measures its own thread CPU, decrypts the packet and parses
        // a chat. It then encrypts one broadcast and sends it to every port of the sender's room
        // except the port the chat came from. Packets that fail to decrypt return before their CPU
        // time is added.
        reflector.SetOnPacket(
            [&](std::uint32_t, std::uint16_t port, const std::uint8_t* data, int n) {
                const double start = ThreadCpuSeconds();
                Bytes record(data, data + n);
                try {
                    envelope.DecryptData(record);
                } catch (const std::exception&) {
                    return;
                }
                ChatRequest chat;
                if (chat.Read(record)) {
                    ChatBroadcast out;
                    out.message.senderId = chat.header.userId;
                    out.message.text = chat.text;
                    Bytes sealed = out.Write();
                    envelope.EncryptData(sealed);
                    for (const std::uint16_t to : roomPorts[static_cast<std::size_t>(
                             std::clamp(chat.header.roomId - kFirstRoom, 0, kRooms - 1))]) {
                        if (to != port)
                            reflector.SendPacket(LoopbackIpv4(), to,
                                                 static_cast<int>(sealed.size()), sealed.data());
                    }
                }
                std::lock_guard guard(cpuLock);
                busy += ThreadCpuSeconds() - start;
            });
        reflector.SetActive(true);
        for (auto& c : clients) {
            // Ticket and tokens stay 0 because the reflector reads only the user and room ids.
            c->header = RoomRequestHeader{0, c->userId, c->roomId, 0, 0, 0};
        }
        int sent = 0;
        ChatFor(
            scheduler, clients, [&](Client& c) { c.Send(reflector.BoundPort(), ChatRecord(c)); },
            kMeasureMs, &sent);
        double cpu = 0;
        {
            std::lock_guard guard(cpuLock);
            // busy is read right after the measure window, so CPU spent in the drain is not
            // counted.
            cpu = busy;
        }
        scheduler.RunFor(2000);
        // 49 receivers per chat, because the reflector skips the sender.
        Report(state, latencies, sent, kClients / kRooms - 1, 100.0 * cpu / (kMeasureMs / 1000.0));
        clients.clear();
        // The reflector is deactivated after the clients are destroyed.
        reflector.SetActive(false);
    }
}

BENCHMARK(BM_RoomChatThroughZovserver)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RoomChatRawTransport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
