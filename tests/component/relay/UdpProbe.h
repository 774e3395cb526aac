#pragma once
// A loopback UDP socket that records what reaches it, for scripted relay
// peers. Created and read on the test thread; filled on its receive thread.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/Bytes.h"
#include "transport/Udp.h"

namespace zov::testing {

class UdpProbe {
public:
    UdpProbe() {
        udp_.SetOnData([this](std::uint32_t, std::uint16_t, int n, const std::uint8_t* d) {
            std::lock_guard lock(lock_);
            got_.emplace_back(d, d + n);
            cv_.notify_all();
        });
        udp_.SetActive(true);
    }
    std::uint16_t Port() const { return udp_.BoundPort(); }
    void Send(std::uint16_t port, const Bytes& bytes) {
        udp_.Send(LoopbackIpv4(), port, static_cast<int>(bytes.size()), bytes.data());
    }
    // The next datagram, waiting at most 5 s; empty when none came.
    Bytes Next() {
        std::unique_lock lock(lock_);
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return read_ < got_.size(); });
        return read_ < got_.size() ? got_[read_++] : Bytes{};
    }
    // The first unread datagram that `match` accepts, taken out of turn (the
    // others stay unread), waiting at most 5 s; empty when none came.
    template <typename Match>
    Bytes Take(Match&& match) {
        std::unique_lock lock(lock_);
        auto found = got_.end();
        cv_.wait_for(lock, std::chrono::seconds(5), [&] {
            found =
                std::find_if(got_.begin() + static_cast<std::ptrdiff_t>(read_), got_.end(), match);
            return found != got_.end();
        });
        if (found == got_.end()) {
            return {};
        }
        Bytes out = std::move(*found);
        got_.erase(found);
        return out;
    }
    std::size_t Unread() {
        std::lock_guard lock(lock_);
        return got_.size() - read_;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<Bytes> got_;
    std::size_t read_ = 0;
    TUDP udp_;
};

}  // namespace zov::testing
