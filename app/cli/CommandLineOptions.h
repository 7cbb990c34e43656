#pragma once

#include "cli/OptionOverrides.h"
#include "parameters/CertParameters.h"
#include "plan/OperationPlans.h"

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sealbright::cli {

// The commands, one for each operation button of the window, and the chain of three.
enum class CommandName {
    Key,
    Root,
    Sub,
    User,
    Chain,
    Version,
    ShowRoot,
    Verify,
    Handshake,
    Commands,
    Export,
    Trust,
    Untrust
};

// The groups of options a command takes, as bits.
enum OptionGroup : unsigned {
    kKeyOptions = 1u << 0,       // --key-size
    kValidityOption = 1u << 1,   // --days
    kSubjectOptions = 1u << 2,   // --country ... --email
    kCANameOption = 1u << 3,     // --ca-name
    kSubCANameOption = 1u << 4,  // --sub-ca-name
    kUserNameOption = 1u << 5,   // --user-name
    kKeyNameOption = 1u << 6,    // --key-name
    kReplaceOption = 1u << 7,    // --yes
    kCommonOptions = 1u << 8,    // --folder, --help
    kKeyTypeOption = 1u << 9,    // --key-type
    kCertOptions = 1u << 10,     // --san, --purpose, --permit, --permit-user-names
    kNameOption = 1u << 11,      // --name
    kPasswordOptions = 1u << 12, // --password-file, --password-stdin
    kExportOptions = 1u << 13,   // --to, --fullchain ... --der
    kTrustOptions = 1u << 14,    // --store, --list
    kChainOptions = 1u << 15,    // --root-common-name, --sub-common-name, --root-days, --sub-days
};

struct CommandInfo {
    CommandName command;
    const char* name;    // as typed: "show-root"
    const char* button;  // the window's button it stands for, or nullptr
    const char* summary; // one line for the help texts
    unsigned groups;     // the OptionGroup bits it takes
    const char* example; // a command line for the manual and the help
};
std::span<const CommandInfo> Commands();
const CommandInfo& Info(CommandName command);

struct OptionInfo {
    const char* name;  // "--key-size"
    const char* value; // the value's name in the help ("BITS"); nullptr for a flag
    OptionGroup group;
    std::string CertParameters::*field; // the field it sets; nullptr for the others
    const char* help;
};
std::span<const OptionInfo> Options();

// Options by name and value (empty for a flag).
using CommandOptions = std::vector<std::pair<std::string, std::string>>;

// The fields with the window's defaults: 2048 bits, 365 days, the names "key", "CA", "sub_CA"
// and "User", every other field empty.
CertParameters DefaultParameters();

// The user certificate's validity that `chain` gives without --days: 397 days, the longest that
// browsers accept of a publicly trusted server certificate.
inline constexpr const char* kChainUserDays = "397";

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
