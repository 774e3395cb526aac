#pragma once
// UDP datagrams with any source address and port, written through a raw IPv4
// socket (root only). Tests and benchmarks use it on loopback to play a
// host that forges its source; anything in 127.0.0.0/8 is delivered
// locally, so the forged "victim" can be a real socket listening there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/Bytes.h"

namespace zov::testing {

class ForgedUdp {
public:
    ForgedUdp() : fd_(::socket(AF_INET, SOCK_RAW, IPPROTO_RAW)) {}
    ~ForgedUdp() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ForgedUdp(const ForgedUdp&) = delete;
    ForgedUdp& operator=(const ForgedUdp&) = delete;

    // False without the right to open raw sockets.
    bool Usable() const { return fd_ >= 0; }

    // Addresses in network order, ports in host order. Loopback targets only.
    bool Send(std::uint32_t fromAddress, std::uint16_t fromPort, std::uint32_t toAddress,
              std::uint16_t toPort, const Bytes& payload) {
        if ((ntohl(toAddress) >> 24) != 127) {
            return false;
        }
        const std::size_t total = 28 + payload.size();
        std::vector<std::uint8_t> packet(total, 0);
        packet[0] = 0x45;  // IPv4, 20-byte header
        const std::uint16_t totalBe = htons(static_cast<std::uint16_t>(total));
        std::memcpy(&packet[2], &totalBe, 2);
        packet[8] = 64;  // TTL
        packet[9] = IPPROTO_UDP;
        std::memcpy(&packet[12], &fromAddress, 4);  // the kernel fills id and checksum
        std::memcpy(&packet[16], &toAddress, 4);
        const std::uint16_t srcBe = htons(fromPort), dstBe = htons(toPort);
        const std::uint16_t udpBe = htons(static_cast<std::uint16_t>(8 + payload.size()));
        std::memcpy(&packet[20], &srcBe, 2);
        std::memcpy(&packet[22], &dstBe, 2);
        std::memcpy(&packet[24], &udpBe, 2);  // checksum 0: none
        if (!payload.empty()) {
            std::memcpy(&packet[28], payload.data(), payload.size());
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = toAddress;
        return ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(total);
    }

    // 127.0.0.n in network order.
    static std::uint32_t Loopback(std::uint32_t n) { return htonl(0x7F000000u | n); }

private:
    int fd_;
};

}  // namespace zov::testing
