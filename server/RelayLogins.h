#pragma once
// The relay's login rate limit: at most `perAddress` logins per address
// within a window, in a table of at most `maxAddresses` addresses. Only
// logins whose ticket was issued to their source address are counted here, so
// forged logins from many addresses never reach the table; should it still be
// full, expired windows are dropped at once and, failing that, the login is
// refused rather than the table grown. Not thread-safe: the relay's lock
// guards it.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace zov::server {

class RelayLogins {
public:
    RelayLogins(int perAddress, std::int64_t windowMs, int maxAddresses)
        : perAddress_(perAddress), windowMs_(windowMs), maxAddresses_(maxAddresses) {}

    // Counts one login; false when the address has used its share or the
    // table is full of live windows.
    bool Allow(std::uint32_t address, std::int64_t nowMs);
    // Drops windows that have run out.
    void Sweep(std::int64_t nowMs);
    std::size_t Size() const { return windows_.size(); }

private:
    struct Window {
        std::int64_t startMs = 0;
        int count = 0;
    };
    int perAddress_;
    std::int64_t windowMs_;
    int maxAddresses_;
    std::unordered_map<std::uint32_t, Window> windows_;
};

}  // namespace zov::server
