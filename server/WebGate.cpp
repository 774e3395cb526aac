/*
 * Puts admission in front of httplib's request handling. httplib's accept loop calls
 * Gate::enqueue, whose closure reaches process_and_close_socket, and that only records the socket
 * in tCaptured. Admit checks the socket against the per-address and total caps, then queues it in
 * incoming_ and signals the eventfd. The poll thread collects header bytes until the blank line
 * and checks Content-Length, then moves the connection to queue_. A worker pops it and runs
 * Answer, where a GatedStream replays the header into httplib's process_request. The worker then
 * closes the socket and Release undoes the counts, with all shared state under lock_.
 */
#include "WebGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

Q_LOGGING_CATEGORY(lcWebGate, "zov.server.web")

namespace zov::server {

namespace {

// Uses the steady clock, so deadlines and header time-outs only compare differences and do not
// jump when the wall clock is set.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives the IPv4 address in network order. A failure or a non-IPv4 peer gives 0, so all such peers
// share the per-address count under key 0.
std::uint32_t PeerAddress(int sock) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET) {
        return 0;
    }
    return addr.sin_addr.s_addr;
}

// The Content-Length a header announces (0 when none or unreadable).
std::uint64_t AnnouncedLength(const std::string& head) {
    // Matches the header name on a lowercased copy, so any letter case counts. The leading CRLF
    // limits matches to the start of a header line, never the request line. "Content-Length: 42"
    // traces as 4, then 4*10+2 = 42, and spaces or tabs between digits are skipped.
    std::string lower(head.size(), '\0');
    std::transform(head.begin(), head.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    const std::string name = "\r\ncontent-length:";
    const auto at = lower.find(name);
    if (at == std::string::npos) {
        return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = at + name.size(); i < lower.size(); ++i) {
        const char ch = lower[i];
        if (ch == ' ' || ch == '\t') {
            continue;
        }
        if (ch < '0' || ch > '9') {
            break;
        }
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(ch - '0'),
                                        std::uint64_t{1} << 62);
    }
    return value;
}

// Makes one non-blocking send attempt. MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE,
// and the socket is closed whether or not the answer went out.
void SendAndClose(int sock, const char* status) {
    const std::string answer =
        std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(sock);
}

// The accepted socket handed from httplib's accept loop to the gate (see
// GateQueue::enqueue).
thread_local bool tCapturing = false;
// Holds -1 when nothing was captured. Being thread_local, each accept thread sees only the socket
// its own enqueue call captured.
thread_local int tCaptured = -1;

// A socket stream that first yields the header the gate already read, then
// the socket, each read and write under the I/O time-out and the request's
// deadline.
class GatedStream final : public httplib::Stream {
public:
    // Keeps limits by reference, so the referenced WebLimits must outlive the stream, which lives
    // only inside Answer.
    GatedStream(int sock, std::string head, const WebLimits& limits, std::int64_t deadlineMs)
        : sock_(sock), head_(std::move(head)), limits_(limits), deadlineMs_(deadlineMs) {}

    // Stays readable while replayed header bytes remain, without polling the socket.
    bool is_readable() const override { return used_ < head_.size() || Wait(POLLIN); }
    bool is_writable() const override { return Wait(POLLOUT); }
    // A read that crosses the end of the header returns only the header's tail. For example, with
    // 100 head bytes, 90 used and size 50, it returns 10, and the socket is read on the next call.
    ssize_t read(char* ptr, size_t size) override {
        if (used_ < head_.size()) {
            const size_t n = std::min(size, head_.size() - used_);
            std::copy_n(head_.data() + used_, n, ptr);
            used_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!Wait(POLLIN)) {
            return -1;
        }
        return ::recv(sock_, ptr, size, MSG_DONTWAIT);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!Wait(POLLOUT)) {
            return -1;
        }
        return ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(&getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(&getsockname, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // Each wait lasts the smaller of the time left and ioTimeoutMs; with 3000 ms left and 5000
    // allowed it waits 3000. A timeout, an error or a passed deadline gives false, which read and
    // write turn into -1.
    bool Wait(short events) const {
        const std::int64_t left = deadlineMs_ - NowMs();
        if (left <= 0) {
            return false;
        }
        pollfd p{sock_, events, 0};
        const int timeout = static_cast<int>(std::min<std::int64_t>(left, limits_.ioTimeoutMs));
        return ::poll(&p, 1, timeout) > 0 && (p.revents & events) != 0;
    }
    // Takes getpeername or getsockname. On failure or for a non-IPv4 socket, ip stays empty and
    // port 0.
    void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (get(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
            addr.sin_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(addr.sin_port);
        }
    }

    int sock_;
    std::string head_;
    size_t used_ = 0;
    const WebLimits& limits_;
    std::int64_t deadlineMs_;
};

}  // namespace

// httplib's task queue, replaced: enqueue runs the accept loop's closure at
// once with tCapturing set, so that process_and_close_socket only hands the
// socket over; the gate then owns it.
class GatedHttpServer::Gate final : public httplib::TaskQueue {
public:
    // The eventfd exists before the threads start, because Poll uses it at once. At least one
    // worker starts even when limits.workers is zero or less.
    explicit Gate(GatedHttpServer& server) : server_(server), limits_(server.limits_) {
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        poller_ = std::thread([this] { Poll(); });
        for (int i = 0; i < std::max(1, limits_.workers); ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    }
    ~Gate() override { shutdown(); }

    // Runs on the accept thread. The closure ends in process_and_close_socket, which under
    // tCapturing only records the socket. If tCaptured is still -1 afterwards, nothing is
    // admitted.
    void enqueue(std::function<void()> fn) override {
        tCapturing = true;
        tCaptured = -1;
        fn();
        tCapturing = false;
        if (tCaptured >= 0) {
            Admit(tCaptured);
        }
    }

    // stopping_ makes a second call return at once. Shutting down active sockets makes workers
    // blocked in poll or recv return, so the joins below finish.
    void shutdown() override {
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                return;
            }
            stopping_ = true;
            for (int sock : active_) {
                ::shutdown(sock, SHUT_RDWR);  // running requests end at once
            }
        }
        Wake();
        ready_.notify_all();
        if (poller_.joinable()) {
            poller_.join();
        }
        for (auto& w : workers_) {
            w.join();
        }
        workers_.clear();
        // Connections never handed to a worker are closed here, once all threads have ended.
        std::lock_guard guard(lock_);
        for (auto& c : incoming_) {
            ::close(c.sock);
        }
        for (auto& c : queue_) {
            ::close(c.sock);
        }
        incoming_.clear();
        queue_.clear();
        if (wakeFd_ >= 0) {
            ::close(wakeFd_);
            wakeFd_ = -1;
        }
    }

private:
    // head may hold the start of the body after the blank line. acceptedMs starts both the header
    // time-out and the request deadline.
    struct Connection {
        int sock = -1;
        std::uint32_t address = 0;
        std::int64_t acceptedMs = 0;
        std::string head;
    };

    // Adds 1 to the eventfd counter so the poll thread's poll returns and it picks up incoming_ or
    // sees stopping_.
    void Wake() {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }

    // Accept thread.
    void Admit(int sock) {
        Connection c{sock, PeerAddress(sock), NowMs(), {}};
        std::lock_guard guard(lock_);
        // operator[] creates a zero entry for a new address, and it is erased again on refusal, so
        // refused peers leave no entries. With a cap of 16 and 16 open, the 17th is closed and
        // counted.
        int& fromAddress = openByAddress_[c.address];
        if (stopping_ || fromAddress >= limits_.connectionsPerAddress ||
            open_ >= limits_.connectionsTotal) {
            if (fromAddress == 0) {
                openByAddress_.erase(c.address);
            }
            ++refusedConnections_;
            ::close(sock);
            return;
        }
        ++fromAddress;
        ++open_;
        incoming_.push_back(std::move(c));
        Wake();
    }

    // Undoes Admit's two counts, and erases an address at zero so the map holds only addresses
    // with open connections.
    void Release(const Connection& c) {  // under lock_
        if (--openByAddress_[c.address] <= 0) {
            openByAddress_.erase(c.address);
        }
        --open_;
    }

    // A null status closes without answering, for a peer that is gone or a read that failed.
    void Drop(Connection& c, const char* status) {
        if (status) {
            SendAndClose(c.sock, status);
        } else {
            ::close(c.sock);
        }
        std::lock_guard guard(lock_);
        Release(c);
    }

    // Poll thread: reads headers.
    void Poll() {
        // waiting belongs to the poll thread alone, so it needs no lock.
        std::vector<Connection> waiting;
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard guard(lock_);
                if (stopping_) {
                    break;
                }
                for (auto& c : incoming_) {
                    waiting.push_back(std::move(c));
                }
                incoming_.clear();
            }
            // Slot 0 is the eventfd, so waiting[i] sits at fds[i + 1]. The 100 ms poll limit lets
            // header time-outs fire even when no bytes arrive.
            fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
            for (const auto& c : waiting) {
                fds.push_back(pollfd{c.sock, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 100);
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)!::read(wakeFd_, &count, sizeof count);
            }
            // The header time-out counts from accept, so a client trickling bytes is still
            // answered 408 after headerTimeoutMs.
            const std::int64_t now = NowMs();
            std::vector<Connection> still;
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                Connection& c = waiting[i];
                // Reads only when poll reported an event. Hang-ups and errors also land in
                // ReadHead, which closes the connection.
                if (fds[i + 1].revents != 0 && !ReadHead(c)) {
                    continue;  // closed
                }
                if (const auto end = c.head.find("\r\n\r\n"); end != std::string::npos) {
                    // The slice keeps the last header line's CRLF so the Content-Length search can
                    // match there. Body bytes past the blank line stay in head for GatedStream to
                    // replay.
                    if (AnnouncedLength(c.head.substr(0, end + 2)) > limits_.bodyBytes) {
                        Drop(c, "413 Payload Too Large");  // refused before any body is read
                    } else {
                        Dispatch(std::move(c));
                    }
                } else if (now - c.acceptedMs > limits_.headerTimeoutMs) {
                    Drop(c, "408 Request Timeout");
                } else {
                    still.push_back(std::move(c));
                }
            }
            waiting = std::move(still);
        }
        for (auto& c : waiting) {
            ::close(c.sock);
        }
    }

    // False when the connection was closed.
    bool ReadHead(Connection& c) {
        char buffer[2048];
        // Each recv is capped at the space left, so head never grows past headerBytes.
        const std::size_t room = limits_.headerBytes - c.head.size();
        const ssize_t n = ::recv(c.sock, buffer, std::min(room, sizeof buffer), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            Drop(c, nullptr);
            return false;
        }
        if (n > 0) {
            c.head.append(buffer, static_cast<std::size_t>(n));
        }
        // With 8192 bytes allowed, a header whose blank line ends exactly at byte 8192 passes.
        // 8192 bytes without one gets 431.
        if (c.head.size() >= limits_.headerBytes && c.head.find("\r\n\r\n") == std::string::npos) {
            Drop(c, "431 Request Header Fields Too Large");
            return false;
        }
        return true;
    }

    // backlog bounds only requests waiting in queue_, not those being answered. The refusal is
    // sent after unlocking, to keep lock_ short.
    void Dispatch(Connection c) {
        std::unique_lock guard(lock_);
        if (static_cast<int>(queue_.size()) >= limits_.backlog) {
            ++refusedRequests_;
            Release(c);
            guard.unlock();
            SendAndClose(c.sock, "503 Service Unavailable");
            return;
        }
        queue_.push_back(std::move(c));
        ready_.notify_one();
    }

    // Worker threads: answer complete requests.
    void Work() {
        for (;;) {
            Connection c;
            {
                std::unique_lock guard(lock_);
                // On stop, a worker leaves queued connections for shutdown to close.
                ready_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) {
                    return;
                }
                c = std::move(queue_.front());
                queue_.pop_front();
                // active_ lets shutdown cut a running request short.
                active_.insert(c.sock);
            }
            // The deadline counts from accept, so by default the 15000 ms include the wait for the
            // header and the time in queue_.
            server_.Answer(c.sock, std::move(c.head), c.acceptedMs + limits_.requestTimeoutMs);
            std::lock_guard guard(lock_);
            // The socket leaves active_ before close and under lock_, so shutdown never calls
            // shutdown on a closed descriptor number that may be reused.
            active_.erase(c.sock);
            ::close(c.sock);
            Release(c);
        }
    }

    GatedHttpServer& server_;
    // Copied, so the limits are fixed when the gate is made.
    const WebLimits limits_;
    int wakeFd_ = -1;
    std::thread poller_;
    std::vector<std::thread> workers_;

    std::mutex lock_;  // guards everything below
    std::condition_variable ready_;
    bool stopping_ = false;
    std::vector<Connection> incoming_;  // accepted, not yet seen by the poll thread
    std::deque<Connection> queue_;      // header complete, waiting for a worker
    std::set<int> active_;              // being answered
    std::map<std::uint32_t, int> openByAddress_;
    int open_ = 0;
    std::uint64_t refusedConnections_ = 0;
    std::uint64_t refusedRequests_ = 0;
};

// httplib builds its task queue through new_task_queue. A keep-alive count of 1 ends each
// connection after one request, and httplib also enforces bodyBytes when it reads the body.
GatedHttpServer::GatedHttpServer(WebLimits limits) : limits_(limits) {
    new_task_queue = [this] { return new Gate(*this); };
    set_payload_max_length(limits_.bodyBytes);
    set_keep_alive_max_count(1);
}

// Calling listen again on the bound socket raises its backlog to 1024.
void GatedHttpServer::WidenListenBacklog() {
    const int sock = svr_sock_;
    if (sock >= 0 && ::listen(sock, 1024) != 0) {
        qCWarning(lcWebGate) << "cannot widen the web listen backlog:" << strerror(errno);
    }
}

// tCapturing is set only inside Gate::enqueue on the accept thread. Returning true tells httplib
// the socket was handled.
bool GatedHttpServer::process_and_close_socket(socket_t sock) {
    if (tCapturing) {
        tCaptured = sock;
        return true;
    }
    ::close(sock);  // never reached: every connection goes through the gate
    return false;
}

// closed is ignored because the worker closes the socket after Answer returns.
void GatedHttpServer::Answer(int sock, std::string head, std::int64_t deadlineMs) {
    GatedStream stream(sock, std::move(head), limits_, deadlineMs);
    bool closed = false;
    process_request(stream, /*close_connection=*/true, closed, nullptr);
}

}  // namespace zov::server
