#pragma once

#include "base/CancelToken.h"
#include "parameters/CertParameters.h"
#include "plan/SignRequestPlan.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"

namespace sealbright {

// "Sign Request...": a certificate for a request made elsewhere (SignRequestChoice), signed by
// the sub CA as a user certificate or by the root as a subordinate authority, all or nothing as
// the other operations (SignRequestPlan). The request is read as a regular file alone, and
// refused with a message when it cannot be read, when its own signature does not verify (it was
// not made with the key it holds, or was changed since), or, once confirmed in the window, when
// the file holds another request by now. Unless confirmed there, its subject, names and key are
// shown in a question first; a "no" changes nothing. Throws InputError or FileError, before any
// command runs, for a value that cannot be used.
OperationOutcome SignRequest(const CertParameters& parameters, const SignRequestChoice& choice,
                             OperationLog& log, UserDialogs& dialogs,
                             const CancelToken* cancel = nullptr);

} // namespace sealbright
