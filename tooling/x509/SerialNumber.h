#pragma once

#include <string>

namespace sealbright {

// A fresh certificate serial for "-set_serial": "0x" and 32 hex digits, 16 bytes from the
// system's random source with the top bit cleared, so the number is positive and carries 127
// random bits. Throws std::system_error when the random source fails.
std::string RandomSerialNumber();

} // namespace sealbright
