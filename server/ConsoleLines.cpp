/*
 * Splits console input into capped lines and decides whether the console socket path may be used.
 * InspectSocketPath classifies what is at the path, and PrepareConsoleSocketPath turns that into
 * permission, removing only a stale socket.
 */
#include "ConsoleLines.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zov::server {

void ConsoleLines::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        // Each pass takes the bytes up to the next newline, or all that remain; a line spread over
        // several Feed calls accumulates in buffer_.
        const std::size_t cut = bytes.find('\n');
        const std::string_view part = bytes.substr(0, cut);
        if (!discarding_) {
            // Example: with 4000 bytes buffered, 200 more give 4200 > 4096. The buffer is dropped,
            // onTooLong runs once, and the rest up to the newline is skipped.
            if (buffer_.size() + part.size() > kMaxLineBytes) {
                buffer_.clear();
                discarding_ = true;
                if (onTooLong_)
                    onTooLong_();
            } else {
                buffer_.append(part);
            }
        }
        if (cut == std::string_view::npos)
            return;
        if (!discarding_) {
            std::string line;
            line.swap(buffer_);
            // Dropping a trailing CR makes CR LF input give the same line as LF.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            onLine_(line);
        }
        // A newline always ends discarding, so the next line starts fresh.
        discarding_ = false;
        bytes.remove_prefix(cut + 1);
    }
}

SocketPathState InspectSocketPath(const std::string& path) {
    struct stat st {};
    // lstat judges a link itself without following it; any error other than ENOENT counts as
    // NotASocket.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? SocketPathState::Free : SocketPathState::NotASocket;
    if (!S_ISSOCK(st.st_mode))
        return SocketPathState::NotASocket;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path together with its terminating NUL.
    if (path.size() >= sizeof address.sun_path)
        return SocketPathState::NotASocket;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SocketPathState::LiveSocket;  // cannot tell: do not remove it
    const bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // errno is saved because close may change it.
    const int why = errno;
    ::close(fd);
    if (live)
        return SocketPathState::LiveSocket;
    // Only ECONNREFUSED, nobody accepting, marks a stale socket; any other failure keeps the
    // socket as live.
    return why == ECONNREFUSED ? SocketPathState::StaleSocket : SocketPathState::LiveSocket;
}

std::string PrepareConsoleSocketPath(const std::string& path) {
    switch (InspectSocketPath(path)) {
        case SocketPathState::Free:
            return {};
        case SocketPathState::StaleSocket:
            // ENOENT is tolerated, since the socket may already have been removed.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                return "console socket " + path +
                       ": cannot remove the old socket: " + std::strerror(errno);
            return {};
        case SocketPathState::LiveSocket:
            return "console socket " + path +
                   ": a socket in use (or one that cannot be checked) is there";
        case SocketPathState::NotASocket:
            break;
    }
    return "console socket " + path + ": something other than an old socket is there; not replaced";
}

}  // namespace zov::server
