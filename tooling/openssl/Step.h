#pragma once

#include "openssl/SigningCommand.h"
#include "process/RunAndCapture.h"
#include "x509/CertificateFacts.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sealbright {

// A file that a step's command writes besides the step's own, under a temporary name of its own:
// put in place at the commit, or removed then.
struct StagedFile {
    std::string temporary;
    std::string target;
    bool putInPlace = false;
};

// How the file a step made is read back, with libcrypto, before it counts: a key opens (with the
// password), a request verifies and holds the new key (a copy of one made elsewhere brings its
// own), a certificate holds the new key and is signed by its issuer (a root by its own key); the
// public half of a key pair made on a token (a PEM public key) is the new key's public key.
enum class ReadBack { None, Key, Request, Certificate, PublicKey };

// One step of an operation, complete: what the log calls it, the OpenSSL command with its
// arguments and standard input (or the text it writes itself), the file it makes, and how that
// file is read back.
struct Step {
    std::string description{}; // as a failure line names it: "generate the key Certs/CA.key"
    Command command{};
    // A command that opens an issuer's key, as data (SigningCommand.h): made by BuildCommand when
    // the step runs and when the record of commands writes it; `command` is empty then.
    std::optional<SigningCommand> signing{};
    // The bytes written to madeFile instead of running a command (a bundle of certificates
    // gathered before); the command is then empty.
    std::optional<std::string> text{};
    std::string madeFile{}; // the temporary file it writes; empty when it writes none
    std::string target{};   // the file it stands for, where madeFile goes when it succeeds
    bool putInPlace = true; // false for a file the operation needs only while it runs
    mode_t mode = 0666;     // madeFile's mode, less the umask (0600 for a key)
    ReadBack readBack = ReadBack::None;
    std::string keyPassword{}; // ReadBack::Key: what the new key opens with; empty for none
    // ReadBack::Request: the public key of a key that the operation keeps rather than makes (a
    // renewal's own), which the request and the certificate after it must hold.
    std::optional<PublicKeyFacts> keptKey{};
    // ReadBack::Certificate: the certificate whose key signs the new one, where it is while the
    // operation runs; empty for a self-signed certificate.
    std::string signer{};
    // The file whose bytes madeFile starts with, when it exists (an authority's record, which
    // the commands after the step change); madeFile may then stay empty.
    std::string copyOf{};
    // Files the commands after the step write beside madeFile: `openssl ca` keeps a record's
    // attributes in "<record>.attr" and rewrites both through ".new" and ".old" names.
    std::vector<StagedFile> alsoStaged{};
    // Whether the step is the bookkeeping of an authority's record, which the operation's own lines
    // sum up: what its command prints reaches the log only when it fails, and the file it makes is
    // not among those the operation names as written.
    bool quiet = false;
    // Whether the command reads the token's PIN on standard input: the operation puts it there
    // once it has it, before the first command runs.
    bool tokenPin = false;
    // Whether standard input carries passwords besides the key password and the issuer's (an
    // imported key's, a PKCS #12 file's): the record of commands then names a variable for it and
    // never holds it.
    bool secretInput = false;
    // A check of its own after the read-back: what is wrong with the made file, or nothing. It
    // may throw ReadError when the file does not read.
    std::function<std::string()> check{};
};

} // namespace sealbright
