/*
 * Converts between address text and IpAddress bytes with inet_pton and inet_ntop, trying IPv4
 * before IPv6.
 */
#include "base/IpAddress.h"

#include <arpa/inet.h>

namespace sealbright {

IpAddress ParseIpAddress(std::string_view text) {
    const std::string copy(text);
    IpAddress address;
    if (::inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET;
        address.length = 4;
    } else if (::inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET6;
        address.length = 16;
    } else {
        // Clearing the bytes makes every failed parse equal to a default IpAddress under the
        // defaulted ==.
        address.bytes = {};
    }
    return address;
}

std::string FormatIpAddress(const IpAddress& address) {
    // For family 0 inet_ntop fails, and the zeroed buffer yields an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address.family, address.bytes.data(), text, sizeof text);
    return text;
}

} // namespace sealbright
