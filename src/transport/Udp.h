#pragma once
// IPv4 datagram sockets with their own receive thread, and the thin endpoint
// TUDP that the packet layer and the media links sit on.
//
// Threads: each active socket has one receive thread. It waits in poll() on
// the socket and on a wake-up eventfd, so Stop / Active := false returns at
// once. OnRead, DoReadPack and OnData run on that thread; the data handed to
// them is valid only during the call. Sending works from any thread at the
// same time (sendto on one socket needs no lock). Opening and closing happen
// on the owner's thread, never from inside OnData. The endpoint reads what is
// queued in batches (recvmmsg) at each wake-up and raises OnBatchEnd after
// the batch's OnData calls.
//
// Addresses are IPv4 as a 32-bit value in network byte order (the bytes of
// in_addr.s_addr); ports are in host order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "transport/BlockMemoryMng.h"
#include "transport/UdpException.h"

namespace zov {

// Largest datagram an endpoint receives; longer ones are detected and dropped.
inline constexpr int kMaxDatagram = 2048;

// "1.2.3.4" -> address in network order; nullopt for anything else.
std::optional<std::uint32_t> ParseIpv4(const std::string& text);
std::string FormatIpv4(std::uint32_t addressNetOrder);
// 127.0.0.1 in network order.
std::uint32_t LoopbackIpv4();

class TrykUDPSocket;

// One datagram of a batch to send.
struct TOutDatagram {
    std::uint32_t address;  // network order
    std::uint16_t port;     // host order
    const std::uint8_t* data;
    int length;
};

// What a batch read found for one buffer.
struct TReceived {
    std::uint32_t address;  // network order
    std::uint16_t port;     // host order
    int length;             // 0: consumed without data (too long, or empty)
};

// The receive loop of one socket. Created stopped; Resume starts it.
class TrykUDPRecvThread {
public:
    // Creates the wake-up event and puts the socket into non-blocking mode;
    // raises TUDPException on failure.
    TrykUDPRecvThread(int socketFd, std::function<void()> onReadable);
    ~TrykUDPRecvThread();  // stops the thread if it still runs
    TrykUDPRecvThread(const TrykUDPRecvThread&) = delete;
    TrykUDPRecvThread& operator=(const TrykUDPRecvThread&) = delete;

    void Resume();
    // Asks the loop to end, wakes the wait and joins. Safe to call twice.
    void Stop();

private:
    void Run();

    const int socketFd_;
    int wakeFd_ = -1;
    std::function<void()> onReadable_;
    std::atomic<bool> terminate_{false};
    std::thread thread_;
};

class TrykUDPSocket {
public:
    // The sender of the datagram read last (receive thread only).
    struct PeerRecord {
        std::uint32_t address = 0;  // network order
        std::uint16_t port = 0;     // host order
    };

    TrykUDPSocket();
    ~TrykUDPSocket();  // closes if active
    TrykUDPSocket(const TrykUDPSocket&) = delete;
    TrykUDPSocket& operator=(const TrykUDPSocket&) = delete;

    // Opens (bind + receive thread) or closes; the current value does nothing.
    // Opening failures raise TUDPException with the fixed texts.
    void SetActive(bool active);
    bool Active() const { return active_; }

    // Port to bind (0: the system chooses); after opening, the bound port.
    void SetLocalPort(std::uint16_t port) { localPort_ = port; }
    std::uint16_t LocalPort() const { return localPort_; }
    // Address to bind, network order; INADDR_ANY (0) by default.
    void SetLocalAddress(std::uint32_t address) { localAddress_ = address; }
    std::uint32_t LocalAddress() const { return localAddress_; }
    void SetBroadcast(bool on) { broadcast_ = on; }
    bool Broadcast() const { return broadcast_; }
    // SO_REUSEADDR; off by default (ephemeral ports never need it).
    void SetReuseAddress(bool on) { reuseAddress_ = on; }
    bool ReuseAddress() const { return reuseAddress_; }
    // Receive buffer to ask for when opening (SO_RCVBUF, capped by the
    // system); 0 keeps the system's default. Bursts of large messages (75
    // fragments and their acknowledgements at once) can overflow the default.
    void SetReceiveBufferSize(int bytes) { receiveBufferSize_ = bytes; }
    int ReceiveBufferSize() const { return receiveBufferSize_; }

    // Raised on the receive thread when a datagram is waiting. Set it before
    // opening.
    std::function<void(TrykUDPSocket&)> OnRead;

    // Reads one datagram into buffer (receive thread). Returns its length;
    // 0 when a datagram was consumed without data: an empty one, an ICMP
    // error report, or one longer than `size` (detected with MSG_TRUNC and
    // dropped whole); -1 when none is waiting. Other errors raise
    // "接收数据出错。错误码是%d".
    int RecvFrom(void* buffer, int size);
    const PeerRecord& Peer() const { return peer_; }
    // Reads up to `count` waiting datagrams at once (receive thread), each
    // into buffers[i] of `size` bytes, with the same rules as RecvFrom.
    // Returns how many were read; 0 when none is waiting.
    int RecvBatch(std::uint8_t* const* buffers, int size, TReceived* out, int count);

    // True when the system accepted the datagram; 255.255.255.255 raises
    // "无效的远程主机地址!". Any thread.
    bool SendTo(const void* data, int length, std::uint16_t port, std::uint32_t address);
    // Sends several datagrams with as few system calls as possible; returns
    // how many the system accepted (in order). 255.255.255.255 raises like
    // SendTo. Any thread.
    int SendBatch(const TOutDatagram* datagrams, int count);

    int Handle() const { return fd_; }

private:
    void Open();
    void Close();

    std::atomic<int> fd_{-1};
    std::uint16_t localPort_ = 0;
    std::uint32_t localAddress_ = 0;
    std::atomic<bool> active_{false};
    bool broadcast_ = false;
    bool reuseAddress_ = false;
    int receiveBufferSize_ = 0;
    PeerRecord peer_;
    std::unique_ptr<TrykUDPRecvThread> thread_;
};

// The datagram endpoint: a socket, its receive thread and a pool of 2048-byte
// receive blocks.
class TUDP {
public:
    // (address network order, port host order, length, data)
    using DataHandler = std::function<void(std::uint32_t, std::uint16_t, int, const std::uint8_t*)>;

    TUDP();
    virtual ~TUDP();  // closes if active
    TUDP(const TUDP&) = delete;
    TUDP& operator=(const TUDP&) = delete;

    // Port to bind when opened (0: the system chooses).
    void SetPort(std::uint16_t port) { port_ = port; }
    std::uint16_t Port() const { return port_; }
    // The port actually bound while active.
    std::uint16_t BoundPort() const { return socket_.LocalPort(); }

    virtual bool Active() const;
    // True copies Port into the socket and opens it (raises TUDPException on
    // failure); false closes. Setting the current value does nothing.
    virtual void SetActive(bool active);

    // Does nothing while inactive and swallows every send error; returns
    // whether the datagram was handed to the system. Any thread.
    bool Send(std::uint32_t address, std::uint16_t port, int length, const void* data);

    // Several datagrams at once (see TrykUDPSocket::SendBatch); like Send it
    // does nothing while inactive and swallows errors. Returns how many were
    // handed to the system.
    int SendBatch(const TOutDatagram* datagrams, int count);

    // Set before Active := true.
    void SetOnData(DataHandler handler) { onData_ = std::move(handler); }
    // Raised on the receive thread after each run of OnData calls for the
    // datagrams found waiting at one wake-up (lets a layer answer in bulk).
    void SetOnBatchEnd(std::function<void()> handler) { onBatchEnd_ = std::move(handler); }

    TrykUDPSocket& Socket() { return socket_; }
    const TBlockMemoryMng& Pool() const { return pool_; }

protected:
    // Receive thread; raises OnData. Descendants override.
    virtual void DoReadPack(std::uint32_t address, std::uint16_t port, int length,
                            const std::uint8_t* data);

private:
    void OnSocketRead(TrykUDPSocket& socket);
    void ReleaseReadBlocks();

    // Receive buffers: pool blocks taken at the first wake-up and kept while
    // active (receive thread; released after the thread stopped).
    static constexpr int kReadBatch = 32;
    std::uint8_t* readBlocks_[kReadBatch] = {};
    bool haveReadBlocks_ = false;

    TBlockMemoryMng pool_{kMaxDatagram};
    TrykUDPSocket socket_;
    std::uint16_t port_ = 0;
    DataHandler onData_;
    std::function<void()> onBatchEnd_;
};

}  // namespace zov
