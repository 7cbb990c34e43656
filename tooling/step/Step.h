#pragma once

#include "process/RunAndCapture.h"
#include "step/SigningCommand.h"
#include "x509/CertificateFacts.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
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

// The kinds of step, each with what it needs and nothing else.
//
// A command of the OpenSSL program (or of the token's tool) with its arguments and standard input;
// or, for a command that opens an issuer's key, the data it is made from (SigningCommand.h) when
// the step runs and when the command history writes it, so that a password the user gives once
// the operation is planned reaches it as data.
struct StepCommand {
    std::variant<Command, SigningCommand> command{};
    // Whether what the command prints reaches the log only when it fails: the bookkeeping of an
    // authority's record, which the operation's own lines sum up.
    bool outputOnFailure = false;
    // Whether the command reads the token's PIN on standard input: the operation puts it there
    // (in a SigningCommand, as its password) once it has it, before the first command runs.
    bool tokenPin = false;
    // Whether standard input carries passwords besides the key password and the issuer's (an
    // imported key's, a PKCS #12 file's): the command history then names a variable for it and
    // never holds it.
    bool secretInput = false;
};

// Bytes the step writes to its madeFile itself (a bundle of certificates gathered before, a
// configuration), with no command.
struct StepText {
    std::string text{};
};

// The file whose bytes madeFile starts with, when it exists (an authority's record, which the
// commands after the step change); a source that is missing leaves madeFile empty.
struct StepCopy {
    std::string source{};
};

// What a step does: its kind, said rather than guessed from which fields are set.
using StepKind = std::variant<StepCommand, StepText, StepCopy>;

// One step of an operation, complete: what the log calls it, what it does (StepKind), the file
// it makes, and how that file is read back.
struct Step {
    std::string description{}; // as a failure line names it: "generate the key Certs/CA.key"
    StepKind kind{};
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
    // Files the commands after the step write beside madeFile: `openssl ca` keeps a record's
    // attributes in "<record>.attr" and rewrites both through ".new" and ".old" names.
    std::vector<StagedFile> alsoStaged{};
    // Whether the file it puts in place is named among those the operation wrote: not so for
    // the bookkeeping of an authority's record, and the CRL made from it, which the operation's
    // own lines sum up.
    bool namedAsWritten = true;
    // A check of its own after the read-back: what is wrong with the made file, or nothing. It
    // may throw ReadError when the file does not read.
    std::function<std::string()> check{};
};

// The signing data of a step whose command opens an issuer's key, or null for any other step.
inline SigningCommand* SigningOf(Step& step) {
    StepCommand* run = std::get_if<StepCommand>(&step.kind);
    return run != nullptr ? std::get_if<SigningCommand>(&run->command) : nullptr;
}

} // namespace sealbright
