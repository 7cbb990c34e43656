/*
 * Turns UTF-8 host names into their ASCII lookup form with libidn2. ASCII names skip conversion,
 * but each "xn--" label in them is passed through the same lookup to prove it valid. A leading
 * "*." of a non-ASCII name is kept out of the lookup and put back on its result.
 */
#include "x509/AsciiHostName.h"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>

namespace sealbright {
namespace {

// Browsers' processing: UTS #46 mapping, non-transitional ("ß" stays "ß"), the input normalised
// to NFC first.
constexpr int kBrowserMapping = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL;

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool StartsWithAcePrefix(std::string_view label) {
    // The ACE prefix is matched without regard to case: "XN--" and "Xn--" count too.
    return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
           (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

std::optional<std::string> Lookup(const std::string& name) {
    char* ascii = nullptr;
    const int result = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()),
                                      reinterpret_cast<uint8_t**>(&ascii), kBrowserMapping);
    if (result != IDN2_OK) {
        return std::nullopt;
    }
    // The buffer comes from libidn2 only on success; it is copied, then released with idn2_free.
    std::string converted(ascii);
    idn2_free(ascii);
    return converted;
}

// Whether every "xn--" label of an ASCII name decodes to a label that IDNA2008 allows.
bool AceLabelsValid(std::string_view name) {
    while (true) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        // Only ACE labels reach libidn2. Other ASCII labels, "*" or an empty one from "a..b" among
        // them, pass unchecked.
        if (StartsWithAcePrefix(label) && !Lookup(std::string(label))) {
            return false;
        }
        // The last label has no dot after it; substr(0, npos) has already taken the remainder as
        // that label.
        if (dot == std::string_view::npos) {
            return true;
        }
        name.remove_prefix(dot + 1);
    }
}

} // namespace

std::optional<std::string> AsciiHostName(std::string_view name) {
    if (IsAscii(name)) {
        if (!AceLabelsValid(name)) {
            return std::nullopt;
        }
        return std::string(name);
    }
    const bool wildcard = name.starts_with("*.");
    const std::string rest(name.substr(wildcard ? 2 : 0));
    // A NUL would end the C string handed to libidn2, so the name would be converted only up to
    // it; such a name is refused instead.
    if (rest.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::optional<std::string> ascii = Lookup(rest);
    if (!ascii) {
        return std::nullopt;
    }
    return wildcard ? "*." + *ascii : *ascii;
}

} // namespace sealbright
