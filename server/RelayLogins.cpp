/*
 * Counts logins per source address in fixed windows that restart once windowMs has passed since
 * their start. A new address meeting a full table triggers a sweep of expired windows and is
 * refused if none expired.
 */
#include "RelayLogins.h"

namespace zov::server {

bool RelayLogins::Allow(std::uint32_t address, std::int64_t nowMs) {
    auto it = windows_.find(address);
    if (it == windows_.end()) {
        if (static_cast<int>(windows_.size()) >= maxAddresses_) {
            Sweep(nowMs);
            if (static_cast<int>(windows_.size()) >= maxAddresses_) {
                return false;
            }
        }
        it = windows_.emplace(address, Window{nowMs, 0}).first;
    }
    Window& w = it->second;
    // With windowMs 10000 and a window started at 0, a login at 10000 begins a fresh window with
    // count zero.
    if (nowMs - w.startMs >= windowMs_) {
        w = Window{nowMs, 0};
    }
    return ++w.count <= perAddress_;
}

void RelayLogins::Sweep(std::int64_t nowMs) {
    std::erase_if(windows_, [&](const auto& w) { return nowMs - w.second.startMs >= windowMs_; });
}

}  // namespace zov::server
