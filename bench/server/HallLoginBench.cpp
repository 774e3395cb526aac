// zovserver hall logins over loopback with the scripted client, guests and
// registered users (the latter pay the PBKDF2 check, 600000 iterations), and
// the resident memory of 10,000 live hall sessions.
//
//   build/<dir>/bench/server_bench

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "BenchFigures.h"
#include "PasswordHash.h"
#include "ScriptedClient.h"
#include "ServerApp.h"
#include "protocol/HallRecords.h"
#include "transport/Coding.h"

namespace {

using namespace zov;
using zov::testing::ScriptedClient;

// One server on ephemeral loopback ports with a fresh seeded database.
struct Fixture {
    // Makes sure a core application exists, then starts a server on system-chosen ports with its
    // database in the temporary directory. It uses the default hash iteration count, so registered
    // logins pay the full PBKDF2 cost. A failed Start throws with the server's error text, which
    // aborts the benchmark.
    Fixture() {
        zov::testing::TestCoreApplication();
        server::ServerConfig config;
        // Port 0 lets the system pick free ports; Login reads the real hall port back through
        // BoundPort.
        config.hallPort = config.httpPort = 0;
        config.roomPorts[0] = config.roomPorts[1] = config.roomPorts[2] = 0;
        config.relayPort = 0;
        config.database = dir.filePath("bench.db").toStdString();
        config.hashIterations = server::kDefaultHashIterations;
        config.quiet = true;
        app = std::make_unique<server::ServerApp>(config, clock,
                                                  server::EventLog([](const std::string&) {}));
        std::string error;
        if (!app->Start(&error))
            throw std::runtime_error(error);
        client = std::make_unique<ScriptedClient>(clock, envelope);
        // Client and server run on this one thread, so the pump processes queued Qt events while
        // WaitFor waits. That is how the server gets to read the request and answer it.
        pump = [] { QCoreApplication::processEvents(); };
    }
    // Sends one login to the hall port and waits, with a 10000 timeout, for the login answer. It
    // returns true only when an answer arrives, parses, and carries an empty errorText.
    bool Login(std::int32_t user, const std::string& digest) {
        HallLoginRequest r;
        r.userId = user;
        r.passwordDigest = digest;
        client->Send(app->BoundPort(server::Via::Hall), r.Write());
        const auto answer = client->WaitFor(hallcmd::kLoginAnswer, pump, 10000);
        HallLoginAnswer a;
        return answer && a.Read(*answer) && a.errorText.empty();
    }

    // Declared before app, so the server and its database are destroyed before the temporary
    // directory is removed.
    QTemporaryDir dir;
    QtScheduler clock;
    TEncrypt envelope;
    std::unique_ptr<server::ServerApp> app;
    std::unique_ptr<ScriptedClient> client;
    ScriptedClient::Pump pump;
};

void BM_GuestLogin(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        // A guest login uses user id 0 with an empty digest.
        if (!f.Login(0, ""))
            state.SkipWithError("guest login failed");
    }
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides the iteration count by the elapsed time, which gives logins per second.
    state.counters["logins_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall-clock time is used because the work happens inside event processing. The run lasts at least
// 2 seconds.
BENCHMARK(BM_GuestLogin)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_RegisteredLogin(benchmark::State& state) {
    Fixture f;
    // The digest is computed once, outside the timed loop. Any refused login for user 10005 skips
    // the run with an error.
    const std::string digest = MD5Hex("user123");
    for (auto _ : state) {
        if (!f.Login(10005, digest))
            state.SkipWithError("login failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["logins_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pbkdf2_iterations"] = server::kDefaultHashIterations;
}
// Fixed at 10 iterations, because each login pays the PBKDF2 cost.
BENCHMARK(BM_RegisteredLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The PBKDF2 check alone: what one registered login costs in CPU.
void BM_PasswordHashCheck(benchmark::State& state) {
    const std::string digest = MD5Hex("user123");
    // The stored hash is made once, so the loop times only VerifyPasswordDigest.
    const std::string stored = server::HashPasswordDigest(digest);
    for (auto _ : state) {
        benchmark::DoNotOptimize(server::VerifyPasswordDigest(digest, stored));
    }
}
BENCHMARK(BM_PasswordHashCheck)->Unit(benchmark::kMillisecond)->Iterations(5);

// Opens 10000 guest sessions on one server and compares resident memory before and after. Because
// the first reading is taken after the fixture starts, the server's baseline is left out.
void BM_ResidentMemory10kSessions(benchmark::State& state) {
    for (auto _ : state) {
        Fixture f;
        const long before = bench::OwnResidentKiB();
        for (int i = 0; i < 10000; ++i) {
            if (!f.Login(0, "")) {
                state.SkipWithError("guest login failed");
                return;
            }
        }
        const long after = bench::OwnResidentKiB();
        // Reports the hall's own session count alongside, to confirm the sessions are still live.
        state.counters["sessions"] = static_cast<double>(f.app->hall().SessionCount());
        state.counters["rss_total_MiB"] = after / 1024.0;
        state.counters["rss_growth_MiB"] = (after - before) / 1024.0;
        // The growth in KiB is converted to bytes and divided by 10000. For example, 20000 KiB of
        // growth gives 2048 bytes per session.
        state.counters["bytes_per_session"] = (after - before) * 1024.0 / 10000.0;
    }
}
BENCHMARK(BM_ResidentMemory10kSessions)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
