#pragma once

#include <string>
#include <string_view>

namespace sealbright {

// A fresh temporary name beside `target`: "./Certs/CA.key" gives
// "./Certs/.sealbright-<16 hex digits>-CA.key".
std::string TemporaryNameFor(std::string_view target);

// Whether a file name (without its folder) is one that TemporaryNameFor gives: ".sealbright-",
// 16 hexadecimal digits and "-", and no other (a folder outside Sealbright's may hold files of
// its own named alike).
bool IsTemporaryName(std::string_view name);

} // namespace sealbright
