#pragma once

#include "RunAndCapture.h"

#include <string>
#include <sys/types.h>

namespace sealbright {

// How the file a step made is read back by the OpenSSL program before it counts: a key opens
// (with the password) and gives its public key, a request verifies, a certificate parses and
// holds the public key of the key made before it.
enum class ReadBack { None, Key, Request, Certificate };

// One OpenSSL command of an operation, complete: what the log calls it, its arguments and
// standard input, the file it makes, and how that file is read back.
struct Step {
    std::string description; // as a failure line names it: "generate the key Certs/CA.key"
    Command command;
    std::string madeFile; // the temporary file it writes; empty when it writes none
    std::string target;   // the file it stands for, where madeFile goes when the operation succeeds
    bool putInPlace = true; // false for a file the operation needs only while it runs
    mode_t mode = 0666;     // madeFile's mode, less the umask (0600 for a key)
    ReadBack readBack = ReadBack::None;
    Command check; // the read-back command, for a step that reads back
};

} // namespace sealbright
