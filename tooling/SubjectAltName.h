#pragma once

#include <string>
#include <string_view>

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

} // namespace sealbright
