#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/OptionOverrides.h"
#include "openssl/AuthorityCommands.h"
#include "parameters/CertParameters.h"
#include "parameters/DefaultParameters.h"
#include "plan/CertificatePlans.h"

#include <optional>
#include <string>
#include <vector>

namespace sealbright::cli {

// What export's own options choose; RunExport's defaults stand for what is not given.
struct ExportRequest {
    std::optional<std::string> folder;  // --to
    bool fullchain = false;             // --fullchain
    bool chain = false;                 // --chain
    bool key = false;                   // --key
    bool p12 = false;                   // --p12
    bool p12Legacy = false;             // --p12-legacy
    bool der = false;                   // --der
    bool crl = false;                   // --crl
    std::optional<std::string> publish; // --publish
    // --p12-password-file, made absolute, so that it still means what the caller typed after
    // --folder.
    std::optional<std::string> p12PasswordFile;
};

// What the options of trust and untrust choose.
struct TrustRequest {
    std::vector<std::string> stores; // --store, in order
    bool list = false;               // --list
};

// What the options of list choose.
struct ListRequest {
    bool json = false;                       // --json
    std::optional<std::string> expiringDays; // --expiring, as typed
};

// What the options of sign choose.
struct SigningRequest {
    // --csr, made absolute, so that it still means what the caller typed after --folder.
    std::string csr;
    bool subCA = false; // --sub-ca
};

// What the options of import choose; the files made absolute, so that they still mean what the
// caller typed after --folder.
struct ImportRequest {
    std::string ca;                             // --ca
    std::string key;                            // --key
    std::string p12;                            // --p12
    std::string easyRsa;                        // --easy-rsa
    std::string certificate;                    // --certificate
    std::optional<std::string> keyPasswordFile; // --key-password-file
    bool keyPasswordStdin = false;              // --key-password-stdin
    std::optional<std::string> p12PasswordFile; // --p12-password-file
    bool p12PasswordStdin = false;              // --p12-password-stdin
};

// What the command line asks for, each option's value in the field that the option's entry of the
// table (CommandLineOptions.cpp) names.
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
    // The window's fields (--key-size ... --key-name); the key's password and the working
    // folder's options join them before the command runs (CommandLine.cpp).
    CertParameters parameters = DefaultParameters();
    std::string folder; // --folder; empty: the current folder
    // --password-file, as typed: it is read before the change into --folder.
    std::optional<std::string> passwordFile;
    bool passwordStdin = false; // --password-stdin
    // --issuer-password-file, as typed, and --issuer-password-stdin: the password of the key
    // that signs (sub, user), when it is not the key password.
    std::optional<std::string> issuerPasswordFile;
    bool issuerPasswordStdin = false;
    // --pin-file, as typed, and --pin-stdin: the PIN of the token that holds the authorities'
    // keys.
    std::optional<std::string> pinFile;
    bool pinStdin = false;
    bool yes = false; // --yes
    // --name: the certificate of verify, handshake, export, trust, untrust and sign; without it,
    // each command's own.
    std::optional<std::string> name;
    std::string reason = "unspecified"; // --reason: why revoke revokes
    // --days of crl, as typed: how long the CRL holds, until its next update; no certificate's
    // validity.
    std::string crlDays = std::to_string(kDefaultCrlDays);
    OptionOverrides certificateOptions; // over those of the working folder's sealbright.ini
    ChainChoice chain;                  // the chain's authorities
    ExportRequest exportRequest;
    ListRequest listRequest;
    SigningRequest signing;
    TrustRequest trustRequest;
    ImportRequest importRequest;
    bool newKey = false;             // --new-key of renew: a new key for the renewed certificate
    std::optional<std::string> port; // --port of ocsp, as typed
};

} // namespace sealbright::cli
