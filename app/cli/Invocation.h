#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/OptionOverrides.h"
#include "parameters/CertParameters.h"
#include "plan/OperationPlans.h"

#include <optional>
#include <string>
#include <vector>

namespace sealbright::cli {

// What export's own options choose; each command's defaults apply to what is not given
// (ExportCommand.cpp).
struct ExportRequest {
    std::optional<std::string> folder; // --to
    bool fullchain = false;            // --fullchain
    bool chain = false;                // --chain
    bool key = false;                  // --key
    bool p12 = false;                  // --p12
    bool p12Legacy = false;            // --p12-legacy
    bool der = false;                  // --der
    // --p12-password-file, made absolute, so that it still means what the caller typed after
    // --folder.
    std::optional<std::string> p12PasswordFile;
};

// What the options of trust and untrust choose.
struct TrustRequest {
    std::vector<std::string> stores; // --store, in order
    bool list = false;               // --list
};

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
    // --name: the certificate of verify, handshake, export, trust and untrust; without it, each
    // command's own.
    std::optional<std::string> name;
    OptionOverrides certificateOptions; // over those of the working folder's sealbright.ini
    ChainChoice chain;                  // the chain's authorities
    ExportRequest exportRequest;
    TrustRequest trustRequest;
};

} // namespace sealbright::cli
