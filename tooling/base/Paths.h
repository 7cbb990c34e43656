#pragma once

#include <string>
#include <string_view>

namespace sealbright {

// A path as messages show it: "Certs/CA.key" for "./Certs/CA.key".
std::string DisplayPath(std::string_view path);

// The folder that holds `path`: "./Certs" for "./Certs/CA.key", "." for a bare name.
std::string FolderOf(std::string_view path);

// Whether the name is taken, by a file, a folder or a link (dangling or not).
bool Exists(const std::string& path);

} // namespace sealbright
