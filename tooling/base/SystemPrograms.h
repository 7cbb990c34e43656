#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The folders where Debian's packages put their programs; searched in this order.
const std::vector<std::string>& SystemProgramFolders();

// The path of the executable `name` in the first of `folders` that holds one; empty when none
// does. No search path of the environment is used.
std::string FindProgram(std::string_view name,
                        const std::vector<std::string>& folders = SystemProgramFolders());

} // namespace sealbright
