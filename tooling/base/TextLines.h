#pragma once

#include <string_view>
#include <vector>

namespace sealbright {

// `text` without the blanks (space, tab, carriage return, line feed, form feed, vertical tab)
// at either end.
std::string_view Trimmed(std::string_view text);

// The lines of `text`, split at each line feed and kept as they are; a final line feed ends the
// last line rather than starting an empty one.
std::vector<std::string_view> SplitLines(std::string_view text);

// The lines of `text` that hold more than blanks, each Trimmed.
std::vector<std::string_view> NonBlankLines(std::string_view text);

} // namespace sealbright
