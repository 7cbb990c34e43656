#pragma once

#include "process/RunAndCapture.h"

#include <string>
#include <sys/types.h>

namespace sealbright {

// How the file a step made is read back, with libcrypto, before it counts: a key opens (with the
// password), a request verifies and holds the new key, a certificate holds the new key and is
// signed by its issuer (a root by its own key).
enum class ReadBack { None, Key, Request, Certificate };

// One OpenSSL command of an operation, complete: what the log calls it, its arguments and
// standard input, the file it makes, and how that file is read back.
struct Step {
    std::string description{}; // as a failure line names it: "generate the key Certs/CA.key"
    Command command{};
    std::string madeFile{}; // the temporary file it writes; empty when it writes none
    std::string target{};   // the file it stands for, where madeFile goes when it succeeds
    bool putInPlace = true; // false for a file the operation needs only while it runs
    mode_t mode = 0666;     // madeFile's mode, less the umask (0600 for a key)
    ReadBack readBack = ReadBack::None;
    std::string keyPassword{}; // ReadBack::Key: what the new key opens with; empty for none
    // ReadBack::Certificate: the certificate whose key signs the new one, where it is while the
    // operation runs; empty for a self-signed certificate.
    std::string signer{};
};

} // namespace sealbright
