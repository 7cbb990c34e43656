#pragma once

#include "x509/CertificateFacts.h"
#include "x509/SubjectAltName.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// One permitted subtree of a name constraints extension (RFC 5280, section 4.2.1.10).
struct PermittedSubtree {
    AltNameType Type = AltNameType::Dns;
    // DNS: a host name in ASCII form, with a leading "." for its subdomains alone
    // (".test", "example.internal"). Email: a mailbox ("a@b.test"), a host ("b.test") or, with
    // a leading ".", the hosts below a domain. IP: the network and its mask as OpenSSL's
    // configuration writes them ("10.0.0.0/255.0.0.0", "fd00::/ff00::").
    std::string Value;

    friend bool operator==(const PermittedSubtree&, const PermittedSubtree&) = default;
};

// The permitted entries as typed, one per line, blank lines and blanks at either end ignored:
// a DNS suffix (".test", "example.internal", in its ASCII form as AsciiHostName gives it) or an
// IP range in CIDR notation ("10.0.0.0/8", "fd00::/8"; bits of the address beyond the prefix are
// dropped). Throws InputError naming the first line that is neither: "Line 2 of the name
// constraints is neither a DNS suffix nor an IP range such as 10.0.0.0/8: "10.0.0.1"".
std::vector<PermittedSubtree> ParsePermittedSubtrees(const std::vector<std::string>& lines);

// The subtrees that permit exactly the given names of a user certificate and, as RFC 5280
// allows nothing narrower, the subdomains of its host names: a host name as it is, a wildcard
// name as its parent's subdomains ("*.example.test" gives ".example.test"), an address with
// the mask of all ones, a mail address as that mailbox.
std::vector<PermittedSubtree> SubtreesForNames(const std::vector<AltName>& names);

// The value of the sub CA's "nameConstraints =" line: "critical, permitted;DNS:.test,
// permitted;IP:10.0.0.0/255.0.0.0", then the excluded subtrees ("excluded;IP:0.0.0.0/0.0.0.0").
// Critical as RFC 5280 requires of a CA that sets it. Empty for no subtrees, when the line is left
// out.
std::string NameConstraintsValue(const std::vector<PermittedSubtree>& subtrees);
std::string NameConstraintsValue(const std::vector<PermittedSubtree>& subtrees,
                                 const std::vector<PermittedSubtree>& excluded);

// Whether the subtrees hold one of the kind of name.
bool ListsKind(const std::vector<PermittedSubtree>& subtrees, AltNameType type);

// What a sub CA's name constraints exclude beside the permitted subtrees. RFC 5280 constrains
// only the kinds of name an extension lists, so a sub CA permitted DNS suffixes alone would
// certify any address: such constraints exclude every IPv4 and every IPv6 address (both, as the
// CA/Browser Forum's technically constrained sub CAs do), which every verifier holds. Permitted
// addresses get no exclusion of DNS names: an empty excluded dNSName makes GnuTLS refuse every
// certificate with a common name, so there the names stay Sealbright's own check
// (ConstraintsRefusal), which binds what this folder issues and not the leaves of a CA server.
std::vector<PermittedSubtree> ExcludedSubtreesFor(const std::vector<PermittedSubtree>& permitted);

// The subtrees of a name constraints extension, of the kinds Sealbright issues.
struct NameSubtrees {
    std::vector<PermittedSubtree> permitted;
    std::vector<PermittedSubtree> excluded;
};
NameSubtrees SubtreesOf(const NameConstraintsFacts& constraints);
// Those Sealbright gives a sub CA permitted `permitted`: with ExcludedSubtreesFor.
NameSubtrees SubCASubtrees(const std::vector<PermittedSubtree>& permitted);

// The names of a certificate that Sealbright holds against its issuer's name constraints
// before it signs.
struct ConstrainedNames {
    std::vector<AltName> subjectAltNames;
    std::string commonName;
    std::string emailAddress; // of the subject
};

// Whether a certificate below the constraints may carry the name, as OpenSSL's verifier
// decides it: a name type without subtrees of its type is not restricted; otherwise the name must
// lie in one of them. A DNS name lies in "example.internal" when it is that name or ends in
// ".example.internal", in ".test" when it ends in ".test"; ASCII case does not matter. An
// address lies in a range of its own family when it agrees with the network on the mask's bits.
// A mail address lies in a mailbox it equals (the local part with case), a host it is at, or a
// ".domain" it is below.
bool IsPermitted(const std::vector<PermittedSubtree>& subtrees, const AltName& name);

// The names of a user certificate that OpenSSL's verifier holds against its sub CA's
// constraints: its subjectAltNames; the subject's e-mail address, when there is one; and the
// common name, when the certificate has no DNS name and the common name looks like one to
// OpenSSL (letters, digits, "_", inner "-" and ".", at least two labels).
std::vector<AltName> NamesUnderConstraints(const std::vector<AltName>& subjectAltNames,
                                           std::string_view commonName,
                                           std::string_view emailAddress);

// The first of the names outside the subtrees, as the certificate holds it; empty when all are
// permitted.
std::optional<std::string> FirstNameOutside(const std::vector<PermittedSubtree>& subtrees,
                                            const std::vector<AltName>& names);

// The subtrees of an authority's name constraints extension as its certificate holds them, of the
// name types Sealbright issues (DNS, IP, e-mail); `excluded` for the excluded subtrees.
std::vector<PermittedSubtree> SubtreesOf(const GeneralNames& bases);

// The first name that the extension of an authority's certificate does not allow: outside its
// permitted subtrees of the name's type, or inside an excluded one; empty when all are allowed.
std::optional<std::string> FirstNameOutside(const NameConstraintsFacts& constraints,
                                            const std::vector<AltName>& names);

// "NAME is outside the sub CA's name constraints"
std::string OutsideConstraintsMessage(std::string_view name);

// Sealbright's own check of a certificate's names before its issuer signs it, as the strictest
// of the verifiers (OpenSSL, GnuTLS, NSS) holds them, and stricter where all three leave a door
// open; empty when the names pass. Refused are: a name outside the subtrees as OpenSSL's
// verifier decides it (FirstNameOutside of NamesUnderConstraints); a DNS name or an address of
// a kind the permitted subtrees do not list while they list another (verifiers would let it pass
// unchecked); and, for a certificate without a DNS name, a common
// name that is not a host name inside the DNS subtrees when the constraints hold DNS names
// (GnuTLS and NSS hold the common name against them then), or that is a host name when they
// permit other kinds alone.
std::optional<std::string> ConstraintsRefusal(const NameSubtrees& constraints,
                                              const ConstrainedNames& names);
// Throws InputError with ConstraintsRefusal's message.
void RequireAllowed(const NameSubtrees& constraints, const ConstrainedNames& names);

// Throws InputError with OutsideConstraintsMessage for the first name outside the subtrees.
void RequirePermitted(const std::vector<PermittedSubtree>& subtrees,
                      const std::vector<AltName>& names);
void RequirePermitted(const NameConstraintsFacts& constraints, const std::vector<AltName>& names);

} // namespace sealbright
