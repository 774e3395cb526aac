// The web server under hostile clients on loopback: idle and slow connections
// from many addresses, too many connections from one address, oversized
// headers and bodies, and a header that never ends. The hall page stays
// answerable for a legitimate client throughout.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "DemoSeed.h"
#include "LiveDirectory.h"
#include "Store.h"
#include "WebServer.h"

namespace zov::server {
namespace {

// A raw connection from 127.0.0.`host`.
class RawClient {
public:
    // Binds the socket to 127.0.0.host before connecting, so the server sees each host number as a
    // separate client address; the bind result is not checked, and connected() only reports
    // whether connect succeeded.
    RawClient(int host, std::uint16_t port) {
        sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000000u + static_cast<std::uint32_t>(host));
        ::bind(sock_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(sock_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawClient() { ::close(sock_); }
    bool connected() const { return connected_; }
    void Send(const std::string& bytes) {
        (void)::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // What the server sent until it closed, or until waitMs passed.
    std::string ReadUntilClosed(int waitMs, bool* closed) {
        std::string out;
        *closed = false;
        // waitMs applies to each wait rather than to the whole read, so a server that keeps
        // sending keeps this loop running.
        for (;;) {
            pollfd p{sock_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0)
                return out;
            char buffer[4096];
            const ssize_t n = ::recv(sock_, buffer, sizeof buffer, 0);
            // recv returning 0 (orderly close) or an error both count as closed.
            if (n <= 0) {
                *closed = true;
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int sock_ = -1;
    bool connected_ = false;
};

class WebGateTest : public ::testing::Test {
protected:
    void Start(WebLimits limits) {
        const std::string path = dir_.filePath("hall.db").toStdString();
        std::string error;
        auto store = Store::Open(path, &error);
        ASSERT_TRUE(store) << error;
        // Seeds the demo hall so /hall has rooms to show.
        ASSERT_TRUE(SeedDemoHallIfEmpty(*store, 1000));
        web_ = std::make_unique<WebServer>(path, directory_, limits);
        // Port 0 lets the system choose a free port; BoundPort reports it afterwards.
        ASSERT_TRUE(web_->Start("127.0.0.1", 0, &error)) << error;
    }
    int HallStatus() {
        httplib::Client client("127.0.0.1", web_->BoundPort());
        client.set_connection_timeout(3);
        client.set_read_timeout(3);
        const auto res = client.Get("/hall");
        // -1 means no response within the 3 s connect and read timeouts, which the tests count as
        // a failure just like a non-200 status.
        return res ? res->status : -1;
    }
    QTemporaryDir dir_;
    LiveDirectory directory_;
    std::unique_ptr<WebServer> web_;
};

TEST_F(WebGateTest, IdleAndSlowClientsDoNotHoldTheWorkers) {
    WebLimits limits;
    limits.workers = 2;
    limits.connectionsPerAddress = 4;
    Start(limits);
    std::vector<std::unique_ptr<RawClient>> held;
    // 20 addresses with 4 connections each, exactly the per-address cap, so all 80 are accepted;
    // those from hosts 25 to 29 also send half a header line.
    for (int host = 10; host < 30; ++host) {
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawClient>(host, web_->BoundPort()));
            ASSERT_TRUE(held.back()->connected());
            if (host >= 25)
                held.back()->Send("GET /hall HTTP/1.1\r\nHo");  // a header that dribbles
        }
    }
    // Two workers against 80 held connections: each round the hall page must still come back 200,
    // which it cannot if idle or slow connections hold the workers.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(HallStatus(), 200) << round;
        // Sends one byte on the first connection of each address, so those connections never look
        // wholly idle.
        for (std::size_t i = 0; i < held.size(); i += 4)
            held[i]->Send("s");
    }
}

TEST_F(WebGateTest, ConnectionsBeyondTheAddressCapAreClosed) {
    WebLimits limits;
    limits.connectionsPerAddress = 3;
    Start(limits);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(std::make_unique<RawClient>(40, web_->BoundPort()));
    RawClient extra(40, web_->BoundPort());
    bool closed = false;
    // The fourth is closed by the server without a byte sent.
    EXPECT_EQ(extra.ReadUntilClosed(3000, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(HallStatus(), 200);  // another address is unaffected
    // One of the held connections finishing frees a place.
    held[0]->Send("GET /hall HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(held[0]->ReadUntilClosed(3000, &closed).find("HTTP/1.1 200"), std::string::npos);
    EXPECT_TRUE(closed);
    RawClient again(40, web_->BoundPort());
    again.Send("GET /hall HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(again.ReadUntilClosed(3000, &closed).find("HTTP/1.1 200"), std::string::npos);
}

TEST_F(WebGateTest, OversizedOrUnfinishedRequestsAreRefused) {
    WebLimits limits;
    limits.headerTimeoutMs = 300;
    limits.bodyBytes = 1024;
    Start(limits);
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    // Each case gets a status line: a 9000-byte header line gives 431; a header without its blank
    // line is given up after the 300 ms header timeout with 408; a declared body far above the
    // 1024-byte cap gives 413 without the body being read in full.
    const Case cases[] = {
        {"header too large", "GET /hall HTTP/1.1\r\nX-Junk: " + std::string(9000, 'a') + "\r\n\r\n",
         "431"},
        {"header never ends", "GET /hall HTTP/1.1\r\nHost: x\r\n", "408"},
        {"body over the cap",
         "POST /hall HTTP/1.1\r\nHost: x\r\nContent-Length: 402653184\r\n\r\n" +
             std::string(4096, 'b'),
         "413"},
    };
    for (const auto& c : cases) {
        RawClient client(50, web_->BoundPort());
        client.Send(c.request);
        bool closed = false;
        const std::string answer = client.ReadUntilClosed(5000, &closed);
        // rfind at position 0 only matches at the start, so this checks that the answer begins
        // with the status line.
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << c.name << answer;
        EXPECT_TRUE(closed) << c.name;
    }
    EXPECT_EQ(HallStatus(), 200);
}

}  // namespace
}  // namespace zov::server
