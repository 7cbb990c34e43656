/*
 * Reads a whole text as a 32-bit signed integer. StrToInt skips leading blanks, takes an optional
 * sign and a hexadecimal mark, then feeds each digit through DigitValue into a 64-bit total that
 * is checked against a limit after every digit. It throws InvalidInteger at the first fault.
 */
#include "window/IntegerText.h"

#include <bit>

namespace sealbright {
namespace {

// Returns the digit's value in the chosen base, or -1 for any other character, which StrToInt
// rejects.
int DigitValue(QChar character, bool hexadecimal) {
    const char16_t c = character.unicode();
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (hexadecimal && c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (hexadecimal && c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

bool IsHexMark(QChar character) {
    return character == u'x' || character == u'X';
}

} // namespace

InvalidInteger::InvalidInteger(const QString& text)
    : std::runtime_error(
          QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString()) {}

std::int32_t StrToInt(const QString& text) {
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && text[i] == u' ') {
        ++i;
    }
    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hexadecimal = false;
    if (i < size && (text[i] == u'$' || IsHexMark(text[i]))) {
        hexadecimal = true;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && IsHexMark(text[i + 1])) {
        hexadecimal = true;
        i += 2;
    }
    // A sign or mark with no digits after it, such as "-" or "0x", is rejected here.
    if (i == size) {
        throw InvalidInteger(text);
    }

    const std::uint64_t base = hexadecimal ? 16 : 10;
    // A negative decimal may reach 2147483648, so "-2147483648" gives INT32_MIN. A hexadecimal
    // value may use the whole 32-bit pattern.
    const std::uint64_t limit = hexadecimal ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    std::uint64_t value = 0;
    for (; i < size; ++i) {
        const int digit = DigitValue(text[i], hexadecimal);
        if (digit < 0) {
            throw InvalidInteger(text);
        }
        value = value * base + static_cast<std::uint64_t>(digit);
        // The check runs after every digit, so the total never exceeds limit * 16 + 15 and cannot
        // overflow 64 bits.
        if (value > limit) {
            throw InvalidInteger(text);
        }
    }

    // Unsigned arithmetic wraps, which is what a two's-complement pattern and its negation need.
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    if (negative) {
        // "-$1" gives 0xFFFFFFFF, which is -1. "-2147483648" keeps 0x80000000.
        bits = 0u - bits;
    }
    return std::bit_cast<std::int32_t>(bits);
}

} // namespace sealbright
