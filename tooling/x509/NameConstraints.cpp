#include "x509/NameConstraints.h"

#include "base/AsciiText.h"
#include "base/InputError.h"
#include "base/IpAddress.h"
#include "base/TextLines.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>

namespace sealbright {
namespace {

// OpenSSL's configuration takes an IP subtree as the network and its mask, both written as
// addresses (x509v3_config(5), "Name Constraints"); it refuses a prefix length.
std::string IpSubtreeValue(IpAddress network, unsigned prefix) {
    IpAddress mask = network;
    for (std::size_t i = 0; i < network.length; ++i) {
        const unsigned bits =
            prefix > 8 * i ? std::min(8u, prefix - 8 * static_cast<unsigned>(i)) : 0;
        mask.bytes[i] = static_cast<unsigned char>(0xFF00u >> bits);
        network.bytes[i] &= mask.bytes[i];
    }
    return FormatIpAddress(network) + "/" + FormatIpAddress(mask);
}

std::optional<PermittedSubtree> ParseIpRange(std::string_view text) {
    const std::size_t slash = text.find('/');
    const IpAddress network = ParseIpAddress(text.substr(0, slash));
    const std::string_view digits = text.substr(slash + 1);
    unsigned prefix = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (network.family == 0 || digits.empty() || digits.size() > 3 || error != std::errc() ||
        end != digits.data() + digits.size() || prefix > 8 * network.length) {
        return std::nullopt;
    }
    return PermittedSubtree{AltNameType::Ip, IpSubtreeValue(network, prefix)};
}

std::optional<PermittedSubtree> ParseDnsSuffix(std::string_view text) {
    const bool subdomainsOnly = text.front() == '.';
    const std::string_view host = text.substr(subdomainsOnly ? 1 : 0);
    if (host.empty() || host != Trimmed(host)) {
        return std::nullopt;
    }
    const std::optional<AltName> name = ParseAltName(host);
    if (!name || name->Type != AltNameType::Dns || name->Value.front() == '*') {
        return std::nullopt;
    }
    return PermittedSubtree{AltNameType::Dns, (subdomainsOnly ? "." : "") + name->Value};
}

// OpenSSL's nc_dns: the name with zero or more labels added on the left; a base that starts
// with "." needs at least one.
bool DnsInSubtree(std::string_view name, std::string_view base) {
    if (base.empty()) {
        return true;
    }
    if (name.size() < base.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - base.size());
    if (name.size() > base.size() && base.front() != '.' &&
        name[name.size() - base.size() - 1] != '.') {
        return false;
    }
    return EqualIgnoringAsciiCase(tail, base);
}

// OpenSSL's nc_ip: the address agrees with the network on the bits of the mask; IPv4 never
// lies in an IPv6 range nor the other way round.
bool IpInSubtree(std::string_view name, std::string_view base) {
    const IpAddress address = ParseIpAddress(name);
    const std::size_t slash = base.find('/');
    const IpAddress network = ParseIpAddress(base.substr(0, slash));
    const IpAddress mask = ParseIpAddress(base.substr(slash + 1));
    if (address.family == 0 || address.family != network.family || network.family != mask.family) {
        return false;
    }
    for (std::size_t i = 0; i < address.length; ++i) {
        if ((address.bytes[i] & mask.bytes[i]) != (network.bytes[i] & mask.bytes[i])) {
            return false;
        }
    }
    return true;
}

// OpenSSL's nc_email: ".domain" for the hosts below it, "host" for every mailbox at that host,
// "local@host" for that mailbox, its local part compared with case.
bool EmailInSubtree(std::string_view name, std::string_view base) {
    const std::size_t nameAt = name.rfind('@');
    if (nameAt == std::string_view::npos) {
        return false;
    }
    const std::size_t baseAt = base.rfind('@');
    if (baseAt == std::string_view::npos && !base.empty() && base.front() == '.') {
        return name.size() > base.size() &&
               EqualIgnoringAsciiCase(name.substr(name.size() - base.size()), base);
    }
    std::string_view baseHost = base;
    if (baseAt != std::string_view::npos) {
        if (baseAt != 0 && base.substr(0, baseAt) != name.substr(0, nameAt)) {
            return false;
        }
        baseHost = base.substr(baseAt + 1);
    }
    return EqualIgnoringAsciiCase(name.substr(nameAt + 1), baseHost);
}

bool InSubtree(const AltName& name, const PermittedSubtree& subtree) {
    switch (name.Type) {
    case AltNameType::Dns:
        return DnsInSubtree(name.Value, subtree.Value);
    case AltNameType::Ip:
        return IpInSubtree(name.Value, subtree.Value);
    case AltNameType::Email:
        return EmailInSubtree(name.Value, subtree.Value);
    }
    return false;
}

// OpenSSL's cn2dnsid: whether the verifier takes a common name for a DNS name. Letters,
// digits and "_" anywhere; "-" and "." inside only, a "." neither next to another "." nor next to
// a "-"; and at least one "." (a name of one label is never constrained).
bool CommonNameLooksLikeDns(std::string_view name) {
    bool dns = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_') {
            continue;
        }
        if (i > 0 && i + 1 < name.size()) {
            if (c == '-') {
                continue;
            }
            if (c == '.' && name[i + 1] != '.' && name[i - 1] != '-' && name[i + 1] != '-') {
                dns = true;
                continue;
            }
        }
        return false;
    }
    return dns;
}

// The entry types of OpenSSL's configuration, in the order of AltNameType.
const char* const kEntryTypes[] = {"DNS", "IP", "email"};

// The first name outside the permitted subtrees of its kind, or inside an excluded one, as
// OpenSSL's verifier decides it.
std::optional<std::string> FirstOutside(const NameSubtrees& constraints,
                                        const std::vector<AltName>& names) {
    for (const AltName& name : names) {
        const bool inExcluded =
            std::any_of(constraints.excluded.begin(), constraints.excluded.end(),
                        [&](const PermittedSubtree& subtree) {
                            return subtree.Type == name.Type && InSubtree(name, subtree);
                        });
        if (inExcluded || !IsPermitted(constraints.permitted, name)) {
            return name.Value;
        }
    }
    return std::nullopt;
}

// "DNS names and IP addresses": the kinds of name the subtrees list.
std::string KindsListed(const std::vector<PermittedSubtree>& subtrees) {
    std::string kinds;
    for (const AltNameType type : {AltNameType::Dns, AltNameType::Ip, AltNameType::Email}) {
        if (ListsKind(subtrees, type)) {
            kinds.append(kinds.empty() ? "" : " and ").append(KindOfName(type, true));
        }
    }
    return kinds;
}

} // namespace

std::vector<PermittedSubtree> ParsePermittedSubtrees(const std::vector<std::string>& lines) {
    std::vector<PermittedSubtree> subtrees;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Trimmed(lines[i]);
        if (line.empty()) {
            continue;
        }
        const bool control = std::any_of(line.begin(), line.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        std::optional<PermittedSubtree> subtree = control ? std::nullopt
                                                  : line.find('/') != std::string_view::npos
                                                      ? ParseIpRange(line)
                                                      : ParseDnsSuffix(line);
        if (!subtree) {
            throw InputError("Line " + std::to_string(i + 1) +
                             " of the name constraints is neither a DNS suffix nor an IP range "
                             "such as 10.0.0.0/8: \"" +
                             std::string(line) + "\"");
        }
        if (std::find(subtrees.begin(), subtrees.end(), *subtree) == subtrees.end()) {
            subtrees.push_back(std::move(*subtree));
        }
    }
    return subtrees;
}

std::vector<PermittedSubtree> SubtreesForNames(const std::vector<AltName>& names) {
    std::vector<PermittedSubtree> subtrees;
    for (const AltName& name : names) {
        PermittedSubtree subtree{name.Type, name.Value};
        if (name.Type == AltNameType::Dns && name.Value.starts_with("*.")) {
            subtree.Value = name.Value.substr(1);
        } else if (name.Type == AltNameType::Ip) {
            const IpAddress address = ParseIpAddress(name.Value);
            subtree.Value = IpSubtreeValue(address, static_cast<unsigned>(8 * address.length));
        }
        if (std::find(subtrees.begin(), subtrees.end(), subtree) == subtrees.end()) {
            subtrees.push_back(std::move(subtree));
        }
    }
    return subtrees;
}

std::string NameConstraintsValue(const std::vector<PermittedSubtree>& subtrees) {
    return NameConstraintsValue(subtrees, {});
}

std::string NameConstraintsValue(const std::vector<PermittedSubtree>& subtrees,
                                 const std::vector<PermittedSubtree>& excluded) {
    if (subtrees.empty() && excluded.empty()) {
        return {};
    }
    // RFC 5280, section 4.2.1.10: conforming CAs mark this extension critical.
    std::string value = "critical";
    for (const auto& [kind, list] :
         {std::pair{", permitted;", &subtrees}, std::pair{", excluded;", &excluded}}) {
        for (const PermittedSubtree& subtree : *list) {
            value.append(kind)
                .append(kEntryTypes[static_cast<int>(subtree.Type)])
                .append(":")
                .append(subtree.Value);
        }
    }
    return value;
}

bool ListsKind(const std::vector<PermittedSubtree>& subtrees, AltNameType type) {
    return std::any_of(subtrees.begin(), subtrees.end(),
                       [type](const PermittedSubtree& subtree) { return subtree.Type == type; });
}

std::vector<PermittedSubtree> ExcludedSubtreesFor(const std::vector<PermittedSubtree>& permitted) {
    if (ListsKind(permitted, AltNameType::Dns) && !ListsKind(permitted, AltNameType::Ip)) {
        return {{AltNameType::Ip, "0.0.0.0/0.0.0.0"},
                {AltNameType::Ip, "0:0:0:0:0:0:0:0/0:0:0:0:0:0:0:0"}};
    }
    return {};
}

NameSubtrees SubtreesOf(const NameConstraintsFacts& constraints) {
    return {SubtreesOf(constraints.permitted), SubtreesOf(constraints.excluded)};
}

NameSubtrees SubCASubtrees(const std::vector<PermittedSubtree>& permitted) {
    return {permitted, ExcludedSubtreesFor(permitted)};
}

bool IsPermitted(const std::vector<PermittedSubtree>& subtrees, const AltName& name) {
    bool constrained = false;
    for (const PermittedSubtree& subtree : subtrees) {
        if (subtree.Type != name.Type) {
            continue;
        }
        if (InSubtree(name, subtree)) {
            return true;
        }
        constrained = true;
    }
    return !constrained;
}

std::vector<AltName> NamesUnderConstraints(const std::vector<AltName>& subjectAltNames,
                                           std::string_view commonName,
                                           std::string_view emailAddress) {
    std::vector<AltName> names = subjectAltNames;
    if (!emailAddress.empty()) {
        names.push_back({AltNameType::Email, std::string(emailAddress)});
    }
    const bool hasDnsName =
        std::any_of(subjectAltNames.begin(), subjectAltNames.end(),
                    [](const AltName& name) { return name.Type == AltNameType::Dns; });
    if (!hasDnsName && CommonNameLooksLikeDns(commonName)) {
        names.push_back({AltNameType::Dns, std::string(commonName)});
    }
    return names;
}

std::optional<std::string> FirstNameOutside(const std::vector<PermittedSubtree>& subtrees,
                                            const std::vector<AltName>& names) {
    for (const AltName& name : names) {
        if (!IsPermitted(subtrees, name)) {
            return name.Value;
        }
    }
    return std::nullopt;
}

std::vector<PermittedSubtree> SubtreesOf(const GeneralNames& bases) {
    std::vector<PermittedSubtree> subtrees;
    for (const auto& [type, values] :
         {std::pair{AltNameType::Dns, &bases.dns}, std::pair{AltNameType::Ip, &bases.ip},
          std::pair{AltNameType::Email, &bases.email}}) {
        for (const std::string& value : *values) {
            subtrees.push_back({type, value});
        }
    }
    return subtrees;
}

std::optional<std::string> FirstNameOutside(const NameConstraintsFacts& constraints,
                                            const std::vector<AltName>& names) {
    return FirstOutside(SubtreesOf(constraints), names);
}

std::string OutsideConstraintsMessage(std::string_view name) {
    return std::string(name) + " is outside the sub CA's name constraints";
}

std::optional<std::string> ConstraintsRefusal(const NameSubtrees& constraints,
                                              const ConstrainedNames& names) {
    const std::vector<PermittedSubtree>& permitted = constraints.permitted;
    if (permitted.empty() && constraints.excluded.empty()) {
        return std::nullopt;
    }
    if (const std::optional<std::string> outside =
            FirstOutside(constraints, NamesUnderConstraints(names.subjectAltNames, names.commonName,
                                                            names.emailAddress))) {
        return OutsideConstraintsMessage(*outside);
    }
    // RFC 5280 constrains only the kinds of name the extension lists: a host name or an address
    // of another kind passes every verifier, so Sealbright does not issue it under constraints
    // that list others. An e-mail address opens no such door: the certificates carry no
    // emailProtection purpose, so no mail client takes them.
    const std::vector<AltName>& held = names.subjectAltNames;
    if (!permitted.empty()) {
        for (const AltName& name : held) {
            if (name.Type != AltNameType::Email && !ListsKind(permitted, name.Type)) {
                return OutsideConstraintsMessage(name.Value) + ": they permit " +
                       KindsListed(permitted) +
                       " alone, and verifiers let a name of a kind they do not list pass "
                       "unchecked";
            }
        }
    }
    const bool hasDnsName = std::any_of(held.begin(), held.end(), [](const AltName& name) {
        return name.Type == AltNameType::Dns;
    });
    if (hasDnsName || names.commonName.empty()) {
        return std::nullopt;
    }
    const std::optional<AltName> common = ParseAltName(names.commonName);
    const bool hostName = common && common->Type == AltNameType::Dns;
    const std::string shown = "The common name \"" + names.commonName + "\"";
    if (ListsKind(permitted, AltNameType::Dns) ||
        ListsKind(constraints.excluded, AltNameType::Dns)) {
        // GnuTLS and NSS hold the common name of a certificate without a DNS name against the
        // DNS subtrees, whatever it looks like.
        if (!hostName) {
            return shown + " is not a host name, and the certificate has no DNS name: GnuTLS and "
                           "NSS then hold the common name against the sub CA's name constraints "
                           "and refuse it";
        }
        if (FirstOutside(constraints, {*common})) {
            return shown + " is outside the sub CA's name constraints, and the certificate has no "
                           "DNS name: GnuTLS and NSS then hold the common name against them and "
                           "refuse it";
        }
    } else if (hostName && !permitted.empty()) {
        return shown + " is a host name, and the sub CA's name constraints permit " +
               KindsListed(permitted) +
               " alone: a client that takes the common name for the host's name would meet no "
               "constraint";
    }
    return std::nullopt;
}

void RequireAllowed(const NameSubtrees& constraints, const ConstrainedNames& names) {
    if (const std::optional<std::string> refusal = ConstraintsRefusal(constraints, names)) {
        throw InputError(*refusal);
    }
}

void RequirePermitted(const std::vector<PermittedSubtree>& subtrees,
                      const std::vector<AltName>& names) {
    if (const std::optional<std::string> name = FirstNameOutside(subtrees, names)) {
        throw InputError(OutsideConstraintsMessage(*name));
    }
}

void RequirePermitted(const NameConstraintsFacts& constraints, const std::vector<AltName>& names) {
    if (const std::optional<std::string> name = FirstNameOutside(constraints, names)) {
        throw InputError(OutsideConstraintsMessage(*name));
    }
}

} // namespace sealbright
