/*
 * Case folding and character tests that touch only ASCII letters and digits, independent of the
 * locale.
 */
#include "base/AsciiText.h"

#include <algorithm>

namespace sealbright {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Strings of different lengths compare unequal; "Key" equals "kEY".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

} // namespace sealbright
