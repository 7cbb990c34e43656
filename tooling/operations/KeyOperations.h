#pragma once

#include "base/CancelToken.h"
#include "parameters/CertParameters.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"

namespace sealbright {

// "Generate Key": a stand-alone key named KeyName, of KeySize bits, encrypted when a password
// is set. Asks before an existing key of that name is replaced.
OperationOutcome GenerateKey(const CertParameters& parameters, OperationLog& log,
                             UserDialogs& dialogs, const CancelToken* cancel = nullptr);

// "get version": the OpenSSL program's version report, under its heading.
OperationOutcome GetVersion(const CertParameters& parameters, OperationLog& log,
                            const CancelToken* cancel = nullptr);

// "checkRootCA": the text of the root certificate CAName, added below whatever the log holds.
OperationOutcome CheckRootCA(const CertParameters& parameters, OperationLog& log,
                             const CancelToken* cancel = nullptr);

} // namespace sealbright
