/*
 * Formats IPv4 peers for log lines and implements EventLog. Its Limited and Flush share a Throttle
 * table that a mutex guards, keyed by cause and source address. Limited writes the first line of
 * each window and only counts the rest. A later call, or Flush, turns that count into one summary
 * line. Lines are gathered while the lock is held and written after it is released, so a slow
 * writer does not hold up other threads.
 */
#include "ServerTypes.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace zov::server {

// For example, 0x0100007F gives 127.0.0.1.
std::string DottedIp(std::uint32_t ip) {
    // Network order: the first address byte is the lowest byte of the value.
    return std::to_string(ip & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) + "." +
           std::to_string((ip >> 16) & 0xFF) + "." + std::to_string(ip >> 24);
}

std::string FormatPeer(const Peer& peer) {
    return DottedIp(peer.ip) + ":" + std::to_string(peer.port);
}

struct EventLog::Throttle {
    // Holds the start of the entry's current window and how many lines it has held back since
    // then.
    struct Entry {
        std::int64_t windowStartMs = 0;
        std::uint64_t suppressed = 0;
    };
    std::mutex lock;  // guards everything below
    Clock clock;
    std::int64_t windowMs = kDefaultWindowMs;
    std::map<std::pair<std::string, std::uint32_t>, Entry> entries;

    std::int64_t Now() const {
        if (clock) {
            return clock();
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // "... and N more like it in the last 10 s" for one entry.
    std::string Summary(const std::pair<std::string, std::uint32_t>& key,
                        const Entry& entry) const {
        // A source of 0 marks the shared overflow entry of a cause.
        const std::string source = key.second == 0 ? "many addresses" : DottedIp(key.second);
        // The window is rounded up to whole seconds: 10000 ms prints 10 and 1500 ms prints 2.
        return "... and " + std::to_string(entry.suppressed) + " more like it (" + key.first +
               ", " + source + ") in the last " + std::to_string((windowMs + 999) / 1000) + " s";
    }
};

EventLog::EventLog(Writer writer)
    : writer_(std::move(writer)), throttle_(std::make_shared<Throttle>()) {}

void EventLog::SetClock(Clock clock, std::int64_t windowMs) {
    std::lock_guard guard(throttle_->lock);
    throttle_->clock = std::move(clock);
    // Windows shorter than 1 ms are raised to 1 ms.
    throttle_->windowMs = std::max<std::int64_t>(windowMs, 1);
}

void EventLog::Limited(const std::string& cause, std::uint32_t sourceIp,
                       const std::string& text) const {
    std::vector<std::string> lines;
    {
        Throttle& t = *throttle_;
        std::lock_guard guard(t.lock);
        const std::int64_t now = t.Now();
        auto key = std::make_pair(cause, sourceIp);
        auto it = t.entries.find(key);
        // When the table is full, a new key falls back to the cause's shared (cause, 0) entry.
        // That entry is still created if it is missing, so each cause can add one entry past the
        // cap.
        if (it == t.entries.end() && t.entries.size() >= kMaxTracked) {
            key.second = 0;
            it = t.entries.find(key);
        }
        if (it == t.entries.end()) {
            t.entries.emplace(key, Throttle::Entry{now, 0});
            lines.push_back(text);
        } else if (now - it->second.windowStartMs < t.windowMs) {
            // For example, with a 10000 ms window, lines at 0 and 4000 ms give one written line
            // and suppressed 1. A line at 10000 ms first writes the summary, then itself, and
            // restarts the window.
            ++it->second.suppressed;
        } else {
            if (it->second.suppressed > 0) {
                lines.push_back(t.Summary(it->first, it->second));
            }
            it->second = Throttle::Entry{now, 0};
            lines.push_back(text);
        }
    }
    for (const std::string& line : lines) {
        Line(line);
    }
}

void EventLog::Flush(bool all) const {
    std::vector<std::string> lines;
    {
        Throttle& t = *throttle_;
        std::lock_guard guard(t.lock);
        const std::int64_t now = t.Now();
        for (auto it = t.entries.begin(); it != t.entries.end();) {
            if (!all && now - it->second.windowStartMs < t.windowMs) {
                ++it;
                continue;
            }
            if (it->second.suppressed > 0) {
                lines.push_back(t.Summary(it->first, it->second));
            }
            // Entries are erased rather than reset, so the next line with that key is written at
            // once. With all set, the whole table empties.
            it = t.entries.erase(it);
        }
    }
    for (const std::string& line : lines) {
        Line(line);
    }
}

void EventLog::Line(const std::string& text) const {
    if (writer_) {
        writer_(text);
        return;
    }
    // Without a writer, lines go to stderr with a local timestamp.
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    std::fprintf(stderr, "%s %s\n", stamp.c_str(), text.c_str());
}

}  // namespace zov::server
