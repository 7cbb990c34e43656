#pragma once

#include "cli/CommandLineOptions.h"

#include <optional>
#include <string>

namespace sealbright::cli {

// "sealbright " and the project's version.
std::string VersionText();

// The short usage a usage error prints below its message: the command's synopsis, or the
// program's, and where to read more.
std::string ShortUsage(std::optional<CommandName> command);

// The help of --help: every command, and how to read a command's own help.
std::string ProgramHelp();

// The help of COMMAND --help: what it does, each of its options with its default, an example.
std::string CommandHelp(CommandName command);

} // namespace sealbright::cli
