/*
 * Checks whether a common name is an IP address or a DNS host name, and whether an e-mail address
 * is well formed, then joins the ones that pass into a subjectAltName value. The host-name check
 * walks the name label by label; the mail check reuses it for the part after "@" with the wildcard
 * turned off.
 */
#include "SubjectAltName.h"

#include <arpa/inet.h>

namespace sealbright {
namespace {

// ASCII letters and digits only, whatever the locale says of other bytes.
bool IsAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsLabel(std::string_view label) {
    // Empty labels fail here, so "a..b" and a trailing dot as in "a.b." are rejected.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
    }
    for (const char c : label) {
        if (!IsAsciiAlphanumeric(c) && c != '-') {
            return false;
        }
    }
    return true;
}

bool IsHostNameWithout(std::string_view name, bool allowWildcard) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    bool first = true;
    while (true) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        // The wildcard counts only as the first label and only when another label follows:
        // "*.example.test" passes, while "*" alone falls through to IsLabel and fails.
        const bool wildcard =
            first && allowWildcard && label == "*" && dot != std::string_view::npos;
        if (!wildcard && !IsLabel(label)) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        name.remove_prefix(dot + 1);
        first = false;
    }
}

} // namespace

bool IsHostName(std::string_view name) {
    return IsHostNameWithout(name, true);
}

bool IsIpAddress(std::string_view text) {
    // inet_pton needs a NUL-terminated string, which a string_view need not be; 16 bytes hold an
    // IPv6 address.
    const std::string copy(text);
    unsigned char address[16];
    return ::inet_pton(AF_INET, copy.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, copy.c_str(), address) == 1;
}

bool IsMailAddress(std::string_view text) {
    const std::size_t at = text.find('@');
    // The local part must be 1 to 64 characters; the first "@" splits, so a second "@" lands in
    // the domain and fails there.
    if (at == std::string_view::npos || at == 0 || at > 64) {
        return false;
    }
    const std::string_view local = text.substr(0, at);
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
        return false;
    }
    for (const char c : local) {
        if (!IsAsciiAlphanumeric(c) &&
            std::string_view("._%+-").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return IsHostNameWithout(text.substr(at + 1), false);
}

std::string SubjectAltNameFor(std::string_view commonName, std::string_view emailAddress) {
    std::string names;
    if (IsIpAddress(commonName)) {
        names.append("IP:").append(commonName);
    } else if (IsHostName(commonName)) {
        names.append("DNS:").append(commonName);
    }
    if (IsMailAddress(emailAddress)) {
        names.append(names.empty() ? "" : ", ").append("email:").append(emailAddress);
    }
    return names;
}

} // namespace sealbright
