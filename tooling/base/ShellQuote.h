#pragma once

#include <string>

namespace sealbright {

// `text` as one word of the shell, in single quotes: 'it'\''s'.
std::string ShellQuote(const std::string& text);

} // namespace sealbright
