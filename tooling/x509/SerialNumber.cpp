#include "x509/SerialNumber.h"

#include <array>
#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace sealbright {

std::string RandomSerialNumber() {
    std::array<unsigned char, 16> bytes{};
    do {
        if (::getentropy(bytes.data(), bytes.size()) != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot read the system's random source");
        }
        bytes[0] &= 0x7F;
    } while (bytes[0] == 0 && bytes[1] == 0); // keep the number a full-length one
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string serial = "0x";
    for (const unsigned char byte : bytes) {
        serial.push_back(kHex[byte >> 4]);
        serial.push_back(kHex[byte & 0x0F]);
    }
    return serial;
}

} // namespace sealbright
