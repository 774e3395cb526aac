/*
 * Wraps one TPackUdp socket as a test client. Incoming datagrams are deciphered with the shared
 * envelope, checked for a valid record header and queued under lock_. WaitFor polls that queue for
 * a command and runs the caller's pump between polls. Send enciphers a copy of the record and
 * sends it to a loopback port.
 */
#include "ScriptedClient.h"

#include <QCoreApplication>
#include <thread>

#include "transport/RecordHeader.h"
#include "transport/Udp.h"

namespace zov::testing {

QCoreApplication& TestCoreApplication() {
    // argc and argv are static because QCoreApplication keeps them for its whole lifetime. The app
    // itself is created once, on the first call.
    static int argc = 1;
    static char name[] = "zovtest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

ScriptedClient::ScriptedClient(IScheduler& scheduler, TEncrypt& envelope, std::uint32_t localIp)
    : envelope_(envelope),
      localIp_(localIp != 0 ? localIp : LoopbackIpv4()),
      layer_(std::make_unique<TPackUdp>(scheduler)) {
    layer_->Endpoint().Socket().SetLocalAddress(localIp_);
    layer_->SetOnPacket([this](std::uint32_t, std::uint16_t, const std::uint8_t* data, int len) {
        Bytes record(data, data + len);
        try {
            envelope_.DecryptData(record);
        } catch (const std::exception&) {
            return;
        }
        if (!IsValidRecordHeader(record)) {
            return;
        }
        std::lock_guard guard(lock_);
        received_.push_back(std::move(record));
    });
    layer_->SetActive(true);
}

ScriptedClient::~ScriptedClient() {
    layer_->SetActive(false);
}

std::uint32_t ScriptedClient::Ip() const {
    return localIp_;
}

void ScriptedClient::Send(std::uint16_t port, const Bytes& record) {
    // Works on a copy, because EncryptData changes its argument in place and the caller's record
    // must stay plain.
    Bytes sealed = record;
    envelope_.EncryptData(sealed);
    layer_->SendPacket(LoopbackIpv4(), port, static_cast<int>(sealed.size()), sealed.data());
}

std::optional<Bytes> ScriptedClient::TakeFirst(std::int32_t command) {
    std::lock_guard guard(lock_);
    for (auto it = received_.begin(); it != received_.end(); ++it) {
        if (RecordCommand(*it) == command) {
            Bytes record = std::move(*it);
            received_.erase(it);
            return record;
        }
    }
    return std::nullopt;
}

std::optional<Bytes> ScriptedClient::WaitFor(std::int32_t command, const Pump& pump,
                                             int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The queue is checked before the deadline, so a record already queued is returned even
        // with timeoutMs 0.
        if (auto record = TakeFirst(command)) {
            return record;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        if (pump)
            pump();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool ScriptedClient::NothingFor(std::int32_t command, const Pump& pump, int ms) {
    // A matching record that does arrive is taken off the queue.
    return !WaitFor(command, pump, ms).has_value();
}

}  // namespace zov::testing
