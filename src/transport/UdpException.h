#pragma once
// The one exception class of the datagram transport. Its messages are the
// fixed Chinese texts the client has always shown (UTF-8 here).

#include <stdexcept>
#include <string>

namespace zov {

class TUDPException : public std::runtime_error {
public:
    explicit TUDPException(const std::string& message) : std::runtime_error(message) {}
};

// Message texts; the ones with %d take the system error code.
namespace udp_messages {
inline constexpr const char* kOpenFailed = "初始化套接字发生错误，错误码是%d";
inline constexpr const char* kThreadFailed = "建立监听线程发生错误!";
inline constexpr const char* kEventCreateFailed = "创建套接字事件句柄出错。错误码是%d";
inline constexpr const char* kEventSelectFailed = "设置套接字事件句柄出错。错误码是%d";
inline constexpr const char* kReceiveFailed = "接收数据出错。错误码是%d";
inline constexpr const char* kInvalidRemoteHost = "无效的远程主机地址!";
}  // namespace udp_messages

// Builds the message of a TUDPException from a text with one %d.
std::string FormatUdpMessage(const char* text, int code);

}  // namespace zov
