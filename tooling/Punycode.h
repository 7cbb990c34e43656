#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sealbright {

// The Punycode form of a label (RFC 3492, section 6.3, with the parameters of section 5): its
// ASCII code points as they are, then "-" when there were any, then the rest encoded in the
// digits a-z and 0-9. No "xn--" prefix and no case annotations. Empty when the encoding would
// overflow 32 bits, which labels of host-name length never do.
std::optional<std::string> PunycodeEncode(std::u32string_view label);

} // namespace sealbright
