#pragma once

#include "parameters/CertificateOptions.h"
#include "process/RunAndCapture.h"
#include "token/KeyPlace.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The commands of the token's tool, p11tool of GnuTLS (package gnutls-bin). The PIN never
// appears among the arguments: the tool reads it on standard input (it has no terminal), which
// carries the PIN and a line feed, and the caller puts it there (TokenPinInput).

// The tool's path; empty when it is not installed.
std::string TokenToolProgram();
// "p11tool was not found: install the package gnutls-bin".
std::string MissingTokenToolMessage();

// What the children that use a token get besides ChildEnvironment(): SOFTHSM2_CONF, when
// Sealbright has it (where SoftHSM2 finds its tokens), and for the engine PKCS11_MODULE_PATH,
// the module to load, when one is named (otherwise the engine loads p11-kit's proxy, which loads
// the system's modules).
std::vector<std::string> TokenEnvironment(std::string_view module);

// The PIN as standard input: the PIN and a line feed.
std::string TokenPinInput(std::string_view pin);

// p11tool [--provider <module>] --list-tokens. Every call names its module when one is known,
// so that p11-kit loads that module alone.
Command ListTokensCommand(std::string_view module);
// p11tool [--provider <module>] --list-mechanisms pkcs11:token=<label>
Command ListMechanismsCommand(std::string_view token, std::string_view module);
// p11tool [--provider <module>] --login --list-privkeys pkcs11:token=<label>, the PIN on standard
// input: whether the token takes the PIN.
Command LoginCommand(std::string_view token, std::string_view module, std::string_view pin);
// p11tool [--provider <module>] --login --export-pubkey <key's URI> --outfile <file>, the PIN on
// standard input: the public key of the key pair, as PEM in `file` (on standard output instead,
// the tool waits three seconds on purpose).
Command ExportPublicKeyCommand(const TokenKey& key, std::string_view pin, const std::string& file);
// p11tool [--provider <module>] --login --generate-privkey ECDSA --curve secp256r1 (secp384r1)
// or RSA --bits <size> --label <object> --id <id> --outfile <public key> pkcs11:token=<label>:
// a key pair made inside the token, its private half sensitive and never extractable (the tool's
// defaults for a key it generates), its public half written to `publicKeyFile`. The PIN is
// not set here: the operation puts it on standard input once it has it.
Command GenerateTokenKeyCommand(const TokenKey& key, KeyType type, std::string_view rsaBits,
                                const std::string& publicKeyFile);

// A token as the tool lists it.
struct TokenListing {
    std::string label;
    std::string flags;  // "RNG, Requires login, uPIN locked"
    std::string module; // the module that holds it
};
// The tokens of the tool's --list-tokens output.
std::vector<TokenListing> ParseTokenListing(std::string_view output);

} // namespace sealbright
