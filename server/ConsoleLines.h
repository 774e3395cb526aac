#pragma once
// ConsoleLines: cuts the operator console's input into command lines. A line
// is at most kMaxLineBytes long; a longer one is dropped whole (everything up
// to its newline), reported once as a refusal, and never cut into several
// commands. What is buffered never exceeds kMaxLineBytes.
//
// ConsoleSocketPath: whether --console-socket PATH may be (re)created. Only a
// socket that nobody serves may be replaced; a regular file, a folder, a link
// or a live socket there is refused and left as it is.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zov::server {

class ConsoleLines {
public:
    static constexpr std::size_t kMaxLineBytes = 4096;
    static constexpr const char* kTooLong = "line too long (at most 4096 bytes), ignored\n";

    // onLine gets each complete line (without CR LF); onTooLong runs once
    // per dropped line.
    ConsoleLines(std::function<void(const std::string&)> onLine, std::function<void()> onTooLong)
        : onLine_(std::move(onLine)), onTooLong_(std::move(onTooLong)) {}

    void Feed(std::string_view bytes);
    std::size_t Buffered() const { return buffer_.size(); }

private:
    std::function<void(const std::string&)> onLine_;
    std::function<void()> onTooLong_;
    std::string buffer_;
    bool discarding_ = false;  // inside a line that grew too long
};

enum class SocketPathState { Free, StaleSocket, LiveSocket, NotASocket };

// What is at path now (lstat; a socket is probed with a connect).
SocketPathState InspectSocketPath(const std::string& path);

// Empty when the console may listen at path (a stale socket is removed);
// otherwise why not.
std::string PrepareConsoleSocketPath(const std::string& path);

}  // namespace zov::server
