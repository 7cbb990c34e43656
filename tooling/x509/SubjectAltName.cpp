#include "x509/SubjectAltName.h"

#include "base/AsciiText.h"
#include "base/InputError.h"
#include "base/IpAddress.h"
#include "base/TextLines.h"
#include "x509/AsciiHostName.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstring>

namespace sealbright {
namespace {

bool IsLabel(std::string_view label) {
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
    return ParseIpAddress(text).family != 0;
}

bool IsMailAddress(std::string_view text) {
    const std::size_t at = text.find('@');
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

namespace {

// A last label of digits alone would make "10.0.0.256" a host name.
bool HasNumericTopLabel(std::string_view name) {
    const std::string_view top = name.substr(name.rfind('.') + 1);
    return std::all_of(top.begin(), top.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> HostNameInAscii(std::string_view text, bool allowWildcard) {
    std::optional<std::string> ascii = AsciiHostName(text);
    if (!ascii || !IsHostNameWithout(*ascii, allowWildcard) || HasNumericTopLabel(*ascii)) {
        return std::nullopt;
    }
    return ascii;
}

// The names SubjectAltNameFor has always made: the common name as typed when it is an address
// or a host name, and a well-formed e-mail address.
std::vector<AltName> NamesFromSubject(std::string_view commonName, std::string_view emailAddress) {
    std::vector<AltName> names;
    if (IsIpAddress(commonName)) {
        names.push_back({AltNameType::Ip, std::string(commonName)});
    } else if (IsHostName(commonName)) {
        names.push_back({AltNameType::Dns, std::string(commonName)});
    }
    if (IsMailAddress(emailAddress)) {
        names.push_back({AltNameType::Email, std::string(emailAddress)});
    }
    return names;
}

bool Contains(const std::vector<AltName>& names, const AltName& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const AltName& other) { return SameAltName(other, name); });
}

} // namespace

std::string SubjectAltNameFor(std::string_view commonName, std::string_view emailAddress) {
    return SubjectAltNameValue(NamesFromSubject(commonName, emailAddress));
}

std::string AltNameEntry(const AltName& name) {
    switch (name.Type) {
    case AltNameType::Dns:
        return "DNS:" + name.Value;
    case AltNameType::Ip:
        return "IP:" + name.Value;
    case AltNameType::Email:
        return "email:" + name.Value;
    }
    return {};
}

std::string KindOfName(AltNameType type, bool plural) {
    switch (type) {
    case AltNameType::Dns:
        return plural ? "DNS names" : "DNS name";
    case AltNameType::Ip:
        return plural ? "IP addresses" : "IP address";
    case AltNameType::Email:
        break;
    }
    return plural ? "e-mail addresses" : "e-mail address";
}

std::string SubjectAltNameValue(const std::vector<AltName>& names) {
    std::string value;
    for (const AltName& name : names) {
        value.append(value.empty() ? "" : ", ").append(AltNameEntry(name));
    }
    return value;
}

bool SameAltName(const AltName& a, const AltName& b) {
    if (a.Type != b.Type) {
        return false;
    }
    switch (a.Type) {
    case AltNameType::Dns:
        return EqualIgnoringAsciiCase(a.Value, b.Value);
    case AltNameType::Ip: {
        const IpAddress x = ParseIpAddress(a.Value);
        const IpAddress y = ParseIpAddress(b.Value);
        return x.family == y.family && x.bytes == y.bytes;
    }
    case AltNameType::Email: {
        // RFC 5321, section 2.4: the local part may be case-sensitive, the domain is not.
        const std::size_t atA = a.Value.rfind('@');
        const std::size_t atB = b.Value.rfind('@');
        return a.Value.compare(0, atA, b.Value, 0, atB) == 0 &&
               EqualIgnoringAsciiCase(std::string_view(a.Value).substr(atA + 1),
                                      std::string_view(b.Value).substr(atB + 1));
    }
    }
    return false;
}

std::optional<AltName> ParseAltName(std::string_view text) {
    text = Trimmed(text);
    // No name holds a control character; a NUL would cut it short where it reaches C.
    if (text.empty() || std::any_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) {
        return std::nullopt;
    }
    if (IsIpAddress(text)) {
        return AltName{AltNameType::Ip, std::string(text)};
    }
    const std::size_t at = text.find('@');
    if (at != std::string_view::npos) {
        const std::optional<std::string> domain = HostNameInAscii(text.substr(at + 1), false);
        if (!domain) {
            return std::nullopt;
        }
        std::string address = std::string(text.substr(0, at + 1)) + *domain;
        if (!IsMailAddress(address)) {
            return std::nullopt;
        }
        return AltName{AltNameType::Email, std::move(address)};
    }
    if (std::optional<std::string> host = HostNameInAscii(text, true)) {
        return AltName{AltNameType::Dns, std::move(*host)};
    }
    return std::nullopt;
}

std::vector<AltName> ParseSubjectAltNames(const std::vector<std::string>& lines) {
    std::vector<AltName> names;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Trimmed(lines[i]);
        if (line.empty()) {
            continue;
        }
        std::optional<AltName> name = ParseAltName(line);
        if (!name) {
            throw InputError("Line " + std::to_string(i + 1) +
                             " of the subject alternative names is neither a host name, an IP "
                             "address nor an e-mail address: \"" +
                             std::string(line) + "\"");
        }
        if (!Contains(names, *name)) {
            names.push_back(std::move(*name));
        }
    }
    return names;
}

bool NoSubjectAltNames(const std::vector<std::string>& lines) {
    return std::all_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return Trimmed(line).empty(); });
}

std::vector<AltName> UserCertificateNames(const std::vector<std::string>& lines,
                                          std::string_view commonName,
                                          std::string_view emailAddress) {
    if (NoSubjectAltNames(lines)) {
        return NamesFromSubject(commonName, emailAddress);
    }
    std::vector<AltName> names = ParseSubjectAltNames(lines);
    const std::optional<AltName> common = ParseAltName(commonName);
    if (common && common->Type != AltNameType::Email && !Contains(names, *common)) {
        names.insert(names.begin(), *common);
    }
    return names;
}

std::string UserSubjectAltName(const std::vector<std::string>& lines, std::string_view commonName,
                               std::string_view emailAddress) {
    return SubjectAltNameValue(UserCertificateNames(lines, commonName, emailAddress));
}

} // namespace sealbright
