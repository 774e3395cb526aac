/*
 * Fills a fixed message text's single %d with a system error code.
 */
#include "transport/UdpException.h"

#include <cstdio>

namespace zov {

std::string FormatUdpMessage(const char* text, int code) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, text, code);
    return buffer;
}

}  // namespace zov
