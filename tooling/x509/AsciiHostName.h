#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sealbright {

// The ASCII form of a host name typed in UTF-8, as browsers and curl look it up: IDNA2008 with
// the mapping of UTS #46, non-transitional, through libidn2 (the library curl and GnuTLS use).
// Case, full-width and compatibility forms and decomposed accents are mapped as browsers map
// them ("ａ.test" is "a.test", "Ⅻ" is "xii", "e" and a combining acute accent is "é"), the
// ideographic full stops separate labels, and each label with a non-ASCII character becomes
// "xn--" and its Punycode. A name of ASCII characters only comes back as it is, provided that
// each "xn--" label in it is the valid Punycode of a valid label. A first label "*" (a wildcard)
// stays. Empty for text that cannot be a name: not well-formed UTF-8, a code point IDNA2008
// disallows, a hyphen at either end of a non-ASCII label, an invalid "xn--" label. The result is
// not checked as a host name: that is left to the caller.
std::optional<std::string> AsciiHostName(std::string_view name);

} // namespace sealbright
