#pragma once
// zovserver in the test's own process on loopback, for component tests that
// drive it with scripted clients: system-chosen ports, the services on a
// manual clock (expiry without waiting), the packet layers in real time, and
// the server's log lines kept for the test to read. Header-only: the programs
// that use it link zovserverlib, the rest of the support library does not.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DemoSeed.h"
#include "ScriptedClient.h"
#include "ServerApp.h"
#include "Store.h"
#include "protocol/HallRecords.h"
#include "transport/Coding.h"

namespace zov::testing {

// Puts the demo hall and `settings` into the store at `database` (settings
// the server must find there when it starts).
inline void SeedDemoStore(const std::string& database,
                          const std::map<std::string, std::string>& settings) {
    std::string error;
    auto store = server::Store::Open(database, &error);
    ASSERT_TRUE(store) << error;
    server::SeedDemoHallIfEmpty(*store, 1000);
    for (const auto& [key, value] : settings) {
        store->PutSetting(key, value);
    }
}

class LoopbackServerFixture : public ::testing::Test {
protected:
    // The server on `database`, every port chosen by the system.
    void StartServerApp(const std::string& database, server::ServerApp::Options options) {
        server::ServerConfig config;
        config.listen = "127.0.0.1";
        config.hallPort = 0;
        config.roomPorts[0] = config.roomPorts[1] = config.roomPorts[2] = 0;
        config.relayPort = 0;
        config.httpPort = 0;
        config.database = database;
        config.hashIterations = 1000;
        server_ = std::make_unique<server::ServerApp>(
            config, clock_, realTime_,
            server::EventLog([this](const std::string& l) { log_.push_back(l); }),
            std::move(options));
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        pump_ = [this] {
            QCoreApplication::processEvents();
            server_->Drain();
        };
    }
    void TearDown() override {
        clients_.clear();
        server_.reset();
    }

    ScriptedClient& NewClient() {
        clients_.push_back(std::make_unique<ScriptedClient>(realTime_, envelope_));
        return *clients_.back();
    }
    // Sends a hall login (password empty: a guest) and waits for its answer.
    std::optional<Bytes> SendHallLogin(ScriptedClient& c, std::int32_t user,
                                       const std::string& password, std::int32_t loginKey) {
        HallLoginRequest login;
        login.userId = user;
        login.loginKey = loginKey;
        login.passwordDigest = password.empty() ? "" : MD5Hex(password);
        c.Send(HallPort(), login.Write());
        return c.WaitFor(hallcmd::kLoginAnswer, pump_);
    }
    std::uint16_t HallPort() const { return server_->BoundPort(server::Via::Hall); }
    std::uint16_t LinePort(int line) const {
        return server_->BoundPort(static_cast<server::Via>(line));
    }

    ManualScheduler clock_;
    QtScheduler realTime_;
    TEncrypt envelope_;
    std::vector<std::string> log_;
    std::unique_ptr<server::ServerApp> server_;
    std::vector<std::unique_ptr<ScriptedClient>> clients_;
    ScriptedClient::Pump pump_;
};

}  // namespace zov::testing
