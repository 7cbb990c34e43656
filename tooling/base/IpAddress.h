#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace sealbright {

// An IPv4 or IPv6 address as bytes; family 0 (and no bytes) for a text that is no address.
struct IpAddress {
    int family = 0;         // AF_INET, AF_INET6 or 0
    std::size_t length = 0; // 4, 16 or 0
    std::array<unsigned char, 16> bytes{};

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// The address in the text as inet_pton reads it: dotted IPv4, or IPv6 in any of its forms.
IpAddress ParseIpAddress(std::string_view text);
// inet_ntop's form: "10.0.0.0", "fd00::".
std::string FormatIpAddress(const IpAddress& address);

} // namespace sealbright
