#pragma once

#include "base/CancelToken.h"
#include "report/OperationLog.h"
#include "step/Step.h"
#include "x509/CertificateFacts.h"

#include <optional>

namespace sealbright {

// What the steps of one operation have learnt so far: the public key of the key made last, which
// the request and the certificate made after it must hold.
struct StepsState {
    std::optional<PublicKeyFacts> publicKey;
};

// The command a step of that kind runs: its own, or the one made of its signing data
// (BuildCommand), made afresh each time from what the data holds then.
Command CommandOf(const StepCommand& run);

// Runs a step, appends its output to the log, and reads back the file it made (Step.h). A step
// succeeds when the command exits with status 0, its file is there and not empty, and reads back.
// Otherwise it appends one line that names the step and how it ended ("Failed to generate the
// key Certs/CA.key: exit status 1", "Operation cancelled while trying to ..."), and returns
// false. What the step wrote is left to the operation's Staging to remove.
bool RunStep(const Step& step, StepsState& state, OperationLog& log, const CancelToken* cancel);

} // namespace sealbright
