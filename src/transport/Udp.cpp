/*
 * Gives IPv4 UDP over POSIX sockets. TrykUDPSocket opens and binds the socket, then starts a
 * TrykUDPRecvThread that polls it together with an eventfd. When the socket is readable, the
 * thread calls the socket's OnRead, which TUDP routes to OnSocketRead. That reads batches with
 * recvmmsg into pooled blocks, hands each datagram to onData_, then calls onBatchEnd_. Stopping
 * writes to the eventfd to end the poll and joins the thread, and Close does this before closing
 * the descriptor. TUDP's send methods catch exceptions, log them at debug level and report
 * failure.
 */
#include "transport/Udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "transport/TransportLog.h"

namespace zov {

namespace {

// The all-ones address. SendTo and SendBatch throw for it instead of sending.
constexpr std::uint32_t kBroadcastAll = 0xFFFFFFFFu;
// Batches read per wake-up before waiting again.
constexpr int kBatchesPerWakeup = 4;

[[noreturn]] void Raise(const char* text, int code) {
    throw TUDPException(FormatUdpMessage(text, code));
}

}  // namespace

std::optional<std::uint32_t> ParseIpv4(const std::string& text) {
    in_addr addr{};
    // inet_pton returns 1 only when the whole text is a dotted IPv4 address; s_addr is in network
    // byte order.
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) {
        return std::nullopt;
    }
    return addr.s_addr;
}

std::string FormatIpv4(std::uint32_t addressNetOrder) {
    in_addr addr{};
    addr.s_addr = addressNetOrder;
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, buffer, sizeof buffer);
    return buffer;
}

std::uint32_t LoopbackIpv4() {
    // Converted with htonl, so the result is in the same network order ParseIpv4 returns.
    return htonl(INADDR_LOOPBACK);
}

// ---- TrykUDPRecvThread ------------------------------------------------------

TrykUDPRecvThread::TrykUDPRecvThread(int socketFd, std::function<void()> onReadable)
    : socketFd_(socketFd), onReadable_(std::move(onReadable)) {
    // The eventfd exists only so Stop can end the thread's blocking poll.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        Raise(udp_messages::kEventCreateFailed, errno);
    }
    // A non-blocking socket makes a read after the queue is drained return EAGAIN instead of
    // hanging the receive thread.
    const int flags = fcntl(socketFd_, F_GETFL, 0);
    if (flags < 0 || fcntl(socketFd_, F_SETFL, flags | O_NONBLOCK) < 0) {
        // errno is saved before close, which may overwrite it.
        const int code = errno;
        close(wakeFd_);
        wakeFd_ = -1;
        Raise(udp_messages::kEventSelectFailed, code);
    }
}

TrykUDPRecvThread::~TrykUDPRecvThread() {
    Stop();
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void TrykUDPRecvThread::Resume() {
    // Resume does nothing while a thread is running. terminate_ is reset, so a thread can start
    // again after Stop.
    if (!thread_.joinable()) {
        terminate_ = false;
        thread_ = std::thread([this] { Run(); });
    }
}

void TrykUDPRecvThread::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    terminate_ = true;
    const std::uint64_t one = 1;
    // The eventfd counter cannot overflow from one write; a failure would only
    // mean the thread is already gone.
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    // After join returns, Run has exited and onReadable_ will not be called again.
    thread_.join();
}

void TrykUDPRecvThread::Run() {
    // Slot 0 is the socket and slot 1 the wake eventfd.
    pollfd fds[2] = {{socketFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!terminate_) {
        fds[0].revents = 0;
        fds[1].revents = 0;
        // No timeout: only data, a socket error or a wake from Stop ends the wait.
        const int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // A wake takes priority even when datagrams are waiting; they stay in the socket buffer.
        if (terminate_ || (fds[1].revents & POLLIN) != 0) {
            break;
        }
        // POLLNVAL means the descriptor is not open; leaving the loop avoids a poll that returns
        // at once forever.
        if ((fds[0].revents & POLLNVAL) != 0) {
            break;
        }
        // POLLERR is also sent to the reader, so the read call consumes the pending socket error,
        // which would otherwise keep poll returning.
        if ((fds[0].revents & (POLLIN | POLLERR)) != 0) {
            try {
                onReadable_();
            } catch (...) {
                // A failed read drops that datagram; reception goes on.
                LogCaughtException("datagram not read", CaughtSeverity::Debug);
            }
        }
    }
}

// ---- TrykUDPSocket ----------------------------------------------------------

TrykUDPSocket::TrykUDPSocket() = default;

TrykUDPSocket::~TrykUDPSocket() {
    Close();
}

void TrykUDPSocket::SetActive(bool active) {
    // Repeating the current state is a no-op, so a second activation does not open another socket.
    if (active == active_) {
        return;
    }
    if (active) {
        Open();
    } else {
        Close();
    }
}

void TrykUDPSocket::Open() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Raise(udp_messages::kOpenFailed, errno);
    }
    // Closes the new descriptor before throwing, so a failed setup step does not leak it.
    auto fail = [fd](int code) {
        close(fd);
        Raise(udp_messages::kOpenFailed, code);
    };
    const int reuse = reuseAddress_ ? 1 : 0;
    if (reuse != 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) < 0) {
        fail(errno);
    }
    if (receiveBufferSize_ > 0 &&
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize_, sizeof receiveBufferSize_) < 0) {
        fail(errno);
    }
    const int broadcast = broadcast_ ? 1 : 0;
    // Broadcast is set explicitly in both cases.
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) < 0) {
        fail(errno);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = localAddress_;
    local.sin_port = htons(localPort_);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        fail(errno);
    }
    socklen_t length = sizeof local;
    // Reads back the bound port. With localPort_ 0 the kernel picks one, and that port is stored
    // in localPort_.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) < 0) {
        fail(errno);
    }
    localPort_ = ntohs(local.sin_port);
    // fd_ and active_ are set before the thread starts, so the first read callback already sees
    // the open descriptor.
    fd_ = fd;
    active_ = true;
    try {
        thread_ = std::make_unique<TrykUDPRecvThread>(fd, [this] {
            if (OnRead) {
                OnRead(*this);
            }
        });
        thread_->Resume();
    } catch (const TUDPException&) {
        // Any failure to start the thread closes the socket again. A TUDPException passes through
        // unchanged; anything else becomes kThreadFailed.
        Close();
        throw;
    } catch (...) {
        Close();
        throw TUDPException(udp_messages::kThreadFailed);
    }
}

void TrykUDPSocket::Close() {
    // The thread is stopped and joined before the descriptor is closed, so no read runs on a
    // closed or reused descriptor.
    if (thread_) {
        thread_->Stop();
        thread_.reset();
    }
    // exchange makes a second Close see -1 and close nothing.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        close(fd);
    }
    active_ = false;
}

int TrykUDPSocket::RecvFrom(void* buffer, int size) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // With MSG_TRUNC the return value is the datagram's full length, not the part copied. A
    // 1500-byte datagram read into a 1024-byte buffer returns 1500.
    const ssize_t n =
        recvfrom(fd_, buffer, static_cast<std::size_t>(size > 0 ? size : 0),
                 MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
        const int code = errno;
        // -1 means nothing to read now; 0 means a datagram was dropped or an error report was
        // consumed.
        if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) {
            return -1;
        }
        if (code == ECONNREFUSED) {
            // An ICMP port-unreachable answer to an earlier datagram.
            return 0;
        }
        Raise(udp_messages::kReceiveFailed, code);
    }
    // peer_ is updated even for a datagram that is then dropped as too long.
    peer_.address = from.sin_addr.s_addr;
    peer_.port = ntohs(from.sin_port);
    if (n > size) {
        // MSG_TRUNC reports the real length: the datagram was longer than the
        // buffer and is dropped whole.
        return 0;
    }
    return static_cast<int>(n);
}

bool TrykUDPSocket::SendTo(const void* data, int length, std::uint16_t port,
                           std::uint32_t address) {
    if (address == kBroadcastAll) {
        throw TUDPException(udp_messages::kInvalidRemoteHost);
    }
    // Invalid arguments return false instead of throwing; a null pointer with length 0 is still
    // sent.
    if (length < 0 || (data == nullptr && length > 0)) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    const ssize_t n =
        sendto(fd_, data, static_cast<std::size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<sockaddr*>(&to), sizeof to);
    // MSG_DONTWAIT makes a full send buffer fail at once and return false instead of blocking.
    return n >= 0;
}

int TrykUDPSocket::RecvBatch(std::uint8_t* const* buffers, int size, TReceived* out, int count) {
    constexpr int kMax = 64;
    // The stack arrays hold 64 entries, so a larger request reads at most 64 datagrams.
    count = std::min(count, kMax);
    if (count <= 0 || size <= 0) {
        return 0;
    }
    mmsghdr messages[kMax];
    iovec vectors[kMax];
    sockaddr_in from[kMax];
    for (int i = 0; i < count; ++i) {
        vectors[i] = {buffers[i], static_cast<std::size_t>(size)};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &from[i];
        messages[i].msg_hdr.msg_namelen = sizeof from[i];
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int got = -1;
    // Up to four calls. Each ECONNREFUSED or EINTR tries again; if all four fail that way, the
    // result is 0.
    for (int attempt = 0; attempt < 4 && got < 0; ++attempt) {
        got = recvmmsg(fd_, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
        if (got < 0) {
            const int code = errno;
            if (code == EAGAIN || code == EWOULDBLOCK) {
                return 0;
            }
            if (code != ECONNREFUSED && code != EINTR) {
                Raise(udp_messages::kReceiveFailed, code);
            }
            // An ICMP report was consumed (or a signal came): read again.
        }
    }
    if (got < 0) {
        return 0;
    }
    for (int i = 0; i < got; ++i) {
        out[i].address = from[i].sin_addr.s_addr;
        out[i].port = ntohs(from[i].sin_port);
        // A datagram longer than the buffer is flagged and dropped whole.
        const bool truncated = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        // Length 0 marks the entry as dropped; OnSocketRead skips entries with length 0 or less.
        out[i].length = truncated ? 0 : static_cast<int>(messages[i].msg_len);
    }
    if (got > 0) {
        // peer_ ends up as the sender of the last datagram in the batch.
        peer_.address = out[got - 1].address;
        peer_.port = out[got - 1].port;
    }
    return got;
}

int TrykUDPSocket::SendBatch(const TOutDatagram* datagrams, int count) {
    constexpr int kMax = 64;
    int accepted = 0;
    // Sends in chunks of at most 64; for example, 150 datagrams go as 64, 64 and 22.
    while (accepted < count) {
        const int n = std::min(count - accepted, kMax);
        mmsghdr messages[kMax];
        iovec vectors[kMax];
        sockaddr_in to[kMax];
        for (int i = 0; i < n; ++i) {
            const TOutDatagram& d = datagrams[accepted + i];
            if (d.address == kBroadcastAll) {
                throw TUDPException(udp_messages::kInvalidRemoteHost);
            }
            to[i] = {};
            to[i].sin_family = AF_INET;
            to[i].sin_addr.s_addr = d.address;
            to[i].sin_port = htons(d.port);
            // iovec takes a non-const pointer; sendmmsg only reads the data.
            vectors[i] = {const_cast<std::uint8_t*>(d.data),
                          static_cast<std::size_t>(std::max(d.length, 0))};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &to[i];
            messages[i].msg_hdr.msg_namelen = sizeof to[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent =
            sendmmsg(fd_, messages, static_cast<unsigned>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
        // An error or a call that sent nothing ends the loop; the return value counts only
        // datagrams already accepted.
        if (sent <= 0) {
            break;
        }
        accepted += sent;
        if (sent < n) {
            break;  // the rest would fail the same way (a full buffer)
        }
    }
    return accepted;
}

// ---- TUDP -------------------------------------------------------------------

TUDP::TUDP() {
    // Routes every readable event of the socket into this object's batch reader.
    socket_.OnRead = [this](TrykUDPSocket& socket) { OnSocketRead(socket); };
}

TUDP::~TUDP() {
    // The socket is closed first, which joins the receive thread, before the blocks it reads into
    // go back to the pool.
    socket_.SetActive(false);
    ReleaseReadBlocks();
}

void TUDP::ReleaseReadBlocks() {
    // The blocks are taken from the pool on the first read after activation; before that there is
    // nothing to free.
    if (!haveReadBlocks_) {
        return;
    }
    for (std::uint8_t*& block : readBlocks_) {
        pool_.FreeBlock(block);
        block = nullptr;
    }
    haveReadBlocks_ = false;
}

bool TUDP::Active() const {
    return socket_.Active();
}

void TUDP::SetActive(bool active) {
    if (active == socket_.Active()) {
        return;
    }
    if (active) {
        // The configured port is applied only when the socket is activated.
        socket_.SetLocalPort(port_);
    }
    socket_.SetActive(active);
    if (!active) {
        ReleaseReadBlocks();  // the receive thread has ended
    }
}

int TUDP::SendBatch(const TOutDatagram* datagrams, int count) {
    // An inactive socket reports nothing sent, without touching the descriptor.
    if (!socket_.Active()) {
        return 0;
    }
    try {
        return socket_.SendBatch(datagrams, count);
    } catch (...) {
        LogCaughtException("datagrams not sent", CaughtSeverity::Debug);
        return 0;
    }
}

bool TUDP::Send(std::uint32_t address, std::uint16_t port, int length, const void* data) {
    if (!socket_.Active()) {
        return false;
    }
    try {
        return socket_.SendTo(data, length, port, address);
    } catch (...) {
        LogCaughtException("datagram not sent", CaughtSeverity::Debug);
        return false;
    }
}

void TUDP::DoReadPack(std::uint32_t address, std::uint16_t port, int length,
                      const std::uint8_t* data) {
    if (onData_) {
        onData_(address, port, length, data);
    }
}

void TUDP::OnSocketRead(TrykUDPSocket& socket) {
    // Allocated on the receive thread at its first read and kept until the socket is deactivated.
    if (!haveReadBlocks_) {
        for (std::uint8_t*& block : readBlocks_) {
            block = static_cast<std::uint8_t*>(pool_.GetBlock(kMaxDatagram));
        }
        haveReadBlocks_ = true;
    }
    // Reads what is queued, a batch at a time and up to a bound, before
    // waiting again.
    TReceived received[kReadBatch];
    for (int batch = 0; batch < kBatchesPerWakeup; ++batch) {
        // Entry i of received belongs to readBlocks_[i]. The next batch overwrites the same
        // blocks, so a handler must not keep the data pointer after it returns.
        const int count = socket.RecvBatch(readBlocks_, kMaxDatagram, received, kReadBatch);
        for (int i = 0; i < count; ++i) {
            // Skips datagrams dropped as too long, and also empty ones.
            if (received[i].length <= 0) {
                continue;
            }
            try {
                DoReadPack(received[i].address, received[i].port, received[i].length,
                           readBlocks_[i]);
            } catch (...) {
                // The handler's failure drops this datagram only.
                LogCaughtException("datagram dropped by its handler", CaughtSeverity::Warning);
            }
        }
        // A short batch means the socket is drained. After 4 full batches the thread goes back to
        // poll, which returns at once if datagrams remain.
        if (count < kReadBatch) {
            break;
        }
    }
    // Called once per wake-up, after all of that wake-up's batches have been handed over.
    if (onBatchEnd_) {
        try {
            onBatchEnd_();
        } catch (...) {
            LogCaughtException("end of a receive batch failed", CaughtSeverity::Warning);
        }
    }
}

}  // namespace zov
