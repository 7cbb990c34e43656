#pragma once

#include "CancelToken.h"
#include "CertParameters.h"
#include "OperationLog.h"
#include "OperationOutcome.h"
#include "UserDialogs.h"

namespace sealbright {

// The three steps of the hierarchy. Each refuses an empty common name with a message, asks
// before it replaces a key or certificate of its own name, writes "openssl.cfg", and runs its
// commands one after another, stopping at the first that fails with a line that names it.
// Throws InputError or FileError, before any command runs, for a value that cannot be used or a
// configuration file that cannot be written.

// The self-signed root authority CAName.
OperationOutcome GenerateRootCA(const CertParameters& parameters, OperationLog& log,
                                UserDialogs& dialogs, const CancelToken* cancel = nullptr);
// The subordinate authority SubCAName, signed by CAName.
OperationOutcome GenerateSubCA(const CertParameters& parameters, OperationLog& log,
                               UserDialogs& dialogs, const CancelToken* cancel = nullptr);
// The user certificate UserName, signed by SubCAName.
OperationOutcome GenerateUserCert(const CertParameters& parameters, OperationLog& log,
                                  UserDialogs& dialogs, const CancelToken* cancel = nullptr);

} // namespace sealbright
