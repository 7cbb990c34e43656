#pragma once

#include <string_view>

namespace sealbright {

// ASCII's own letters and digits, whatever the locale says of other bytes: host names, mail
// addresses and OpenSSL's keywords are compared and checked in these terms.
char AsciiLower(char c);
bool IsAsciiAlphanumeric(char c);
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace sealbright
