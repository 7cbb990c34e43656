#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// Whether `name` is a DNS host name: dot-separated labels of letters, digits and hyphens, none
// starting or ending with a hyphen, at most 63 characters each and 253 in all; the first label
// may be the wildcard "*". "localhost" and "*.example.test" are host names.
bool IsHostName(std::string_view name);
// Whether `text` is an IPv4 or IPv6 address in its usual text form.
bool IsIpAddress(std::string_view text);
// Whether `text` is a plain mail address: a local part of letters, digits and . _ % + - ,
// "@", and a host name (no wildcard).
bool IsMailAddress(std::string_view text);

// The subjectAltName a user certificate carries so that TLS clients accept it: the common name
// as "DNS:" or "IP:" when it is one, and "email:" with the e-mail address when it is well formed,
// joined by ", ". Empty when neither applies.
std::string SubjectAltNameFor(std::string_view commonName, std::string_view emailAddress);

// One name of a certificate's subjectAltName.
enum class AltNameType { Dns, Ip, Email };
struct AltName {
    AltNameType Type = AltNameType::Dns;
    // As the certificate holds it: a host name in its ASCII form, an address as typed, a mail
    // address with its domain in ASCII form.
    std::string Value;

    friend bool operator==(const AltName&, const AltName&) = default;
};

// The name as a subjectAltName entry of OpenSSL's configuration: "DNS:localhost",
// "IP:127.0.0.1", "email:a@b.test".
std::string AltNameEntry(const AltName& name);
// The kind of name in words: "DNS name", "IP address", "e-mail address"; with `plural`,
// "DNS names", "IP addresses", "e-mail addresses".
std::string KindOfName(AltNameType type, bool plural = false);
// The entries joined by ", ": the value of a "subjectAltName =" line.
std::string SubjectAltNameValue(const std::vector<AltName>& names);
// Whether two names are the same name: host names and mail domains compared without regard to
// ASCII case, addresses by their bytes ("::1" is "0::1").
bool SameAltName(const AltName& a, const AltName& b);

// What one typed name is, blanks at either end ignored: an IPv4 or IPv6 address; an e-mail
// address (a local part as IsMailAddress takes it, "@", a domain); or a host name as IsHostName
// takes it once in its ASCII form (AsciiHostName), whose last label is not made of digits
// alone (RFC 3696, section 2), so that a mistyped address such as "10.0.0.256" is not taken
// for a host name. Empty when it is none of these.
std::optional<AltName> ParseAltName(std::string_view text);

// The subject alternative names as typed, one name per line; blank lines are skipped and a
// name listed twice is kept once. Throws InputError naming the first line (counted from 1,
// blank lines included) that is no name: "Line 3 of the subject alternative names is neither
// a host name, an IP address nor an e-mail address: "a b"".
std::vector<AltName> ParseSubjectAltNames(const std::vector<std::string>& lines);

// Whether the lines hold no name at all, only blanks.
bool NoSubjectAltNames(const std::vector<std::string>& lines);

// The names of a user certificate. With no names typed, those SubjectAltNameFor gives from the
// common name and the e-mail address. Otherwise the typed names, preceded by the common name
// when it is a host name or an address (ParseAltName) and not among them; the e-mail address of
// the subject is then not added. Throws InputError as ParseSubjectAltNames does.
std::vector<AltName> UserCertificateNames(const std::vector<std::string>& lines,
                                          std::string_view commonName,
                                          std::string_view emailAddress);

// The value of the user certificate's "subjectAltName =" line: SubjectAltNameValue of
// UserCertificateNames, which is SubjectAltNameFor's when no name is typed. Empty when the
// certificate gets no subjectAltName.
std::string UserSubjectAltName(const std::vector<std::string>& lines, std::string_view commonName,
                               std::string_view emailAddress);

} // namespace sealbright
