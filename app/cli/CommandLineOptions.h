#pragma once

#include "parameters/CertParameters.h"

#include <span>
#include <string>
#include <string_view>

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
    Untrust,
    List,
    Sign,
    Renew,
    Revoke,
    Crl,
    Import,
    Ocsp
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
    kCertOptions = 1u << 10,     // --san, --purpose, --permit, --permit-user-names, --crl-url
    kNameOption = 1u << 11,      // --name
    kPasswordOptions = 1u << 12, // --password-file, --password-stdin
    kExportOptions = 1u << 13,   // --to, --fullchain ... --der
    kTrustOptions = 1u << 14,    // --store, --list
    kChainOptions = 1u << 15,    // --root-common-name, --sub-common-name, --root-days, --sub-days
    kListOptions = 1u << 16,     // --json, --expiring
    kIssuerPasswordOptions = 1u << 17, // --issuer-password-file, --issuer-password-stdin
    kSignOptions = 1u << 18,           // --csr, --sub-ca
    kRenewOptions = 1u << 19,          // --new-key
    kRevokeOptions = 1u << 20,         // --reason
    kTokenOptions = 1u << 21,          // --token, --pkcs11-module
    kPinOptions = 1u << 22,            // --pin-file, --pin-stdin
    kImportOptions = 1u << 23,         // --ca, --key, --p12, --easy-rsa, --certificate, ...
    kOcspOptions = 1u << 24,           // --port
    kCrlDaysOption = 1u << 25,         // --days of crl: the CRL's, no certificate's validity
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
// The command of that name, or nullptr.
const CommandInfo* FindCommand(std::string_view name);

struct Invocation;

// Puts an option's value (empty for a flag) into the field of the invocation that the option
// fills. Throws KeywordError for a value that is none of the option's keywords, and
// std::invalid_argument with the usage message for options that exclude each other.
using OptionFill = void (*)(Invocation& invocation, const std::string& value);

struct OptionInfo {
    const char* name;  // "--key-size"
    const char* value; // the value's name in the help ("BITS"); nullptr for a flag
    OptionGroup group;
    OptionFill fill; // the field of the invocation it fills
    const char* help;
};
std::span<const OptionInfo> Options();
// The option of that name ("--key-size"), or nullptr.
const OptionInfo* FindOption(std::string_view name);
// The option of that name among those of the groups `groups` (import's "--key FILE" beside
// export's "--key"); else the first of that name, or nullptr.
const OptionInfo* FindOption(std::string_view name, unsigned groups);

// The user certificate's validity that `chain` gives without --days: 397 days, the longest that
// browsers accept of a publicly trusted server certificate.
inline constexpr const char* kChainUserDays = "397";

} // namespace sealbright::cli
