#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sealbright {

// The ASCII form of a host name typed in UTF-8, as QUrl::toAce gives it for the names people
// type: a name of ASCII characters only comes back as it is; any other name is lowercased, and
// each of its labels that holds a non-ASCII character becomes "xn--" and its Punycode
// (RFC 3490, section 4.1; RFC 3492). The ideographic and full-width full stops separate labels
// as "." does (RFC 3490, section 3.1).
//
// Lowercasing covers the capitals of the Latin, Greek and Cyrillic scripts; the other
// mappings of UTS #46 (compatibility forms, NFKC normalisation) and the code points IDNA2008
// disallows are not repeated, apart from the blanks, controls, punctuation and noncharacters
// that can never be part of a name, for which the result is empty. It is empty too for text that
// is not well-formed UTF-8 and for a non-ASCII label that starts or ends with a hyphen. The
// result is not checked as a host name: that is left to the caller.
std::optional<std::string> AsciiHostName(std::string_view name);

} // namespace sealbright
