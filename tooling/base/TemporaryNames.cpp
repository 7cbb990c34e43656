/*
 * Makes and recognizes the names of temporary files placed beside a target: the prefix, 16 hex
 * digits from 8 random bytes, a dash, then the target's file name.
 */
#include "base/TemporaryNames.h"

#include "base/Paths.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace sealbright {
namespace {

constexpr std::string_view kTemporaryPrefix = ".sealbright-";

} // namespace

std::string TemporaryNameFor(std::string_view target) {
    unsigned char random[8];
    // A failure to get random bytes throws rather than yielding a predictable name.
    if (::getentropy(random, sizeof random) != 0) {
        throw std::system_error(errno, std::generic_category(), "getentropy");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = FolderOf(target) + "/" + std::string(kTemporaryPrefix);
    // Each byte gives two digits, high nibble first, so the 8 bytes give 16 digits.
    for (const unsigned char byte : random) {
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 0x0F]);
    }
    const std::size_t slash = target.rfind('/');
    name.append("-").append(slash == std::string_view::npos ? target : target.substr(slash + 1));
    return name;
}

bool IsTemporaryName(std::string_view name) {
    // The 18 counts the 16 digits, the dash and at least one character of the target's name.
    if (!name.starts_with(kTemporaryPrefix) || name.size() < kTemporaryPrefix.size() + 18) {
        return false;
    }
    const std::string_view random = name.substr(kTemporaryPrefix.size(), 16);
    return random.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
           name[kTemporaryPrefix.size() + 16] == '-';
}

} // namespace sealbright
