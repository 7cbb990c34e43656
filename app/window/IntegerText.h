#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace sealbright {

// A text that is no whole number: "'abc' is not a valid integer value".
class InvalidInteger : public std::runtime_error {
public:
    explicit InvalidInteger(const QString& text);
};

// Reads the whole text as a 32-bit signed integer: blanks (and only blanks) before it, an
// optional sign, then decimal digits or a hexadecimal number introduced by "$", "x", "X", "0x"
// or "0X". Nothing may follow the digits. A decimal value must fit 32 bits as it is; a
// hexadecimal one may use all 32 bits as a two's-complement pattern ("$FFFFFFFF" is -1), and a
// minus before it negates the result. Throws InvalidInteger for anything else.
std::int32_t StrToInt(const QString& text);

} // namespace sealbright
