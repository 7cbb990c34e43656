#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/Invocation.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sealbright::cli {

// A command line that asks for nothing that can be done: an unknown option, a missing value.
// `command` is the command it was meant for, when that is known.
class UsageError : public std::runtime_error {
public:
    UsageError(const std::string& message, std::optional<CommandName> command)
        : std::runtime_error(message), command_(command) {}
    std::optional<CommandName> Command() const { return command_; }

private:
    std::optional<CommandName> command_;
};

// Reads the arguments after the program's name. Without a command, --help or --version among
// them, they are the window's (Kind::Window), unless the first is a word that is no command
// (a mistyped one); otherwise the command, --help or --version must
// come first, and every option must belong to the command. Throws UsageError.
Invocation ParseCommandLine(const std::vector<std::string>& arguments);

} // namespace sealbright::cli
