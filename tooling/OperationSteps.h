#pragma once

#include "CancelToken.h"
#include "OperationLog.h"
#include "Step.h"

#include <string>

namespace sealbright {

// What the steps of one operation have learnt so far: the public key of the key made last, which
// the certificate made after it must hold.
struct StepsState {
    std::string publicKey;
};

// Runs a step, appends its output to the log, and reads back the file it made. A step succeeds
// when the command exits with status 0, its file is there and not empty, and the read-back
// command exits with status 0 (for a certificate: giving the public key of the key made before
// it). Otherwise it appends one line that names the step and how it ended ("Failed to generate
// the key Certs/CA.key: exit status 1", "Operation cancelled while trying to ..."), after the
// read-back's own words where those tell why, and returns false. What the step wrote is left
// to the operation's Staging to remove.
bool RunStep(const Step& step, StepsState& state, OperationLog& log, const CancelToken* cancel);

// The public key block of a text that the OpenSSL program printed ("-----BEGIN PUBLIC KEY-----"
// to "-----END PUBLIC KEY-----"), or the empty text.
std::string PublicKeyIn(std::string_view text);

} // namespace sealbright
