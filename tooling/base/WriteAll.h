#pragma once

#include <string_view>

namespace sealbright {

// Writes the whole text to the descriptor, going on after an interrupted or short write. False
// when a write fails, with errno saying why.
bool WriteAll(int fd, std::string_view text);

} // namespace sealbright
