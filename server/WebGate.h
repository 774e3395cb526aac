#pragma once
// Admission in front of the web server's request handling. cpp-httplib hands
// every accepted connection to a thread at once, where an idle or slow client
// holds that thread for as long as it likes. The gate instead waits for the
// request header on one poll thread (bounded in size and time, a cap of open
// connections per address and in all) and gives a worker only a connection
// whose header has fully arrived; a worker reads any body and writes the
// answer under time-outs and a deadline for the whole request. One request
// per connection.

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zov::server {

struct WebLimits {
    int workers = 8;                    // threads answering requests
    int backlog = 64;                   // complete requests waiting for a worker (then 503)
    int connectionsPerAddress = 16;     // open at once from one address (more are closed)
    int connectionsTotal = 1000;        // open at once in all
    std::size_t headerBytes = 8192;     // request line and headers (then 431)
    int headerTimeoutMs = 5000;         // from accept to the end of the header (then closed)
    int requestTimeoutMs = 15000;       // from accept to the end of the answer
    int ioTimeoutMs = 5000;             // one read or write of the body or answer
    std::size_t bodyBytes = 64 * 1024;  // request body (then 413)
};

class GatedHttpServer : public httplib::Server {
public:
    explicit GatedHttpServer(WebLimits limits);
    // httplib listens with a backlog of 5, so a burst of connections (or a
    // busy machine) drops handshakes and the dropped clients retry a second
    // later; call after binding.
    void WidenListenBacklog();

private:
    class Gate;
    friend class Gate;
    bool process_and_close_socket(socket_t sock) override;
    // Runs httplib's request handling on a connection whose header is in `head`.
    void Answer(int sock, std::string head, std::int64_t deadlineMs);

    WebLimits limits_;
};

}  // namespace zov::server
