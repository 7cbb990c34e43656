#pragma once

#include <string>
#include <string_view>

namespace sealbright {

// What a command that reads the token's PIN prints, without its prompts: p11tool says "Token
// 'rootca' with URL '...' requires user PIN" and "Enter PIN: " before it reads the PIN that
// Sealbright has already put on its standard input. Shown in the log, they would read as if
// something waited for an answer.
std::string WithoutPinPrompts(std::string_view output);

} // namespace sealbright
