#include "AsciiHostName.h"

#include "Punycode.h"

#include <algorithm>

namespace sealbright {
namespace {

// Decodes well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        if (text.size() - i < length) {
            return std::nullopt;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// Code points that are never part of a host name: C1 controls, the blanks, symbols and
// punctuation of Latin-1, the general punctuation block (spaces, zero-width characters,
// directional marks), the ideographic space, the byte order mark and the noncharacters.
bool IsNeverInName(char32_t c) {
    return (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) ||
           c == 0x3000 || c == 0xFEFF || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Label separators besides "." (RFC 3490, section 3.1).
bool IsFullStop(char32_t c) {
    return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// Whether c is one of first, first + 2, ... up to last: the capitals of a block where each
// capital's small letter follows it.
bool IsPairedCapital(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last && (c - first) % 2 == 0;
}

// The small letter of a Latin, Greek or Cyrillic capital; any other code point as it is.
void AppendLowercase(char32_t c, std::u32string& out) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        c += 0x20;
    } else if (c == 0x130) {
        // Capital I with dot above: "i" and a combining dot above.
        out.push_back('i');
        c = 0x307;
    } else if (IsPairedCapital(c, 0x100, 0x12E) || IsPairedCapital(c, 0x132, 0x136) ||
               IsPairedCapital(c, 0x139, 0x147) || IsPairedCapital(c, 0x14A, 0x176) ||
               IsPairedCapital(c, 0x179, 0x17D) || IsPairedCapital(c, 0x460, 0x480) ||
               IsPairedCapital(c, 0x48A, 0x4BE) || IsPairedCapital(c, 0x4C1, 0x4CD) ||
               IsPairedCapital(c, 0x4D0, 0x52E) || IsPairedCapital(c, 0x1E00, 0x1E94) ||
               IsPairedCapital(c, 0x1EA0, 0x1EFE)) {
        c += 1;
    } else if (c == 0x178) {
        c = 0xFF;
    } else if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
        c += 0x20;
    } else if (c >= 0x400 && c <= 0x40F) {
        c += 0x50;
    } else if (c == 0x386) {
        c = 0x3AC;
    } else if (c >= 0x388 && c <= 0x38A) {
        c += 0x25;
    } else if (c == 0x38C) {
        c = 0x3CC;
    } else if (c == 0x38E || c == 0x38F) {
        c += 0x3F;
    } else if (c == 0x4C0) {
        c = 0x4CF;
    }
    out.push_back(c);
}

bool IsAscii(std::u32string_view label) {
    return std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
}

} // namespace

std::optional<std::string> AsciiHostName(std::string_view name) {
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(name);
    }
    const std::optional<std::u32string> decoded = DecodeUtf8(name);
    if (!decoded) {
        return std::nullopt;
    }
    std::u32string lowered;
    for (const char32_t c : *decoded) {
        if (IsNeverInName(c)) {
            return std::nullopt;
        }
        AppendLowercase(c, lowered);
    }

    std::string ascii;
    std::u32string_view rest = lowered;
    while (true) {
        const auto stop = std::find_if(rest.begin(), rest.end(), IsFullStop);
        const std::u32string_view label(rest.data(), static_cast<std::size_t>(stop - rest.begin()));
        if (IsAscii(label)) {
            for (const char32_t c : label) {
                ascii.push_back(static_cast<char>(c));
            }
        } else {
            // RFC 5891, section 4.2.3.1: no hyphen at either end of a label.
            if (label.front() == '-' || label.back() == '-') {
                return std::nullopt;
            }
            const std::optional<std::string> encoded = PunycodeEncode(label);
            if (!encoded) {
                return std::nullopt;
            }
            ascii.append("xn--").append(*encoded);
        }
        if (stop == rest.end()) {
            return ascii;
        }
        ascii.push_back('.');
        rest.remove_prefix(label.size() + 1);
    }
}

} // namespace sealbright
