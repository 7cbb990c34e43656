#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/OptionOverrides.h"
#include "parameters/CertParameters.h"
#include "plan/OperationPlans.h"

#include <optional>
#include <string>

namespace sealbright::cli {

// What the command line asks for.
struct Invocation {
    enum class Kind {
        Window,         // no command: the window program
        ProgramHelp,    // sealbright --help
        ProgramVersion, // sealbright --version
        CommandHelp,    // sealbright COMMAND --help
        Run,            // sealbright COMMAND [options]
    };
    Kind kind = Kind::Window;
    CommandName command = CommandName::Version;
    CertParameters parameters = DefaultParameters();
    std::string folder; // empty: the current folder
    std::optional<std::string> passwordFile;
    bool passwordStdin = false;
    bool yes = false;
    OptionOverrides options; // over those of the working folder's sealbright.ini
    ChainChoice chain;       // the chain's authorities
    // The options of a command that set no window field (export's, trust's), as typed, in order; a
    // FILE value is made absolute, so that it still means what the caller typed after --folder.
    CommandOptions commandOptions;
};

} // namespace sealbright::cli
