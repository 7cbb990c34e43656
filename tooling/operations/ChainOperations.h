#pragma once

#include "base/CancelToken.h"
#include "parameters/CertParameters.h"
#include "plan/CertificatePlans.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"

namespace sealbright {

// The three steps of the hierarchy. Each refuses an empty common name with a message, asks
// before it replaces a key or certificate of its own name, writes "openssl.cfg", and runs its
// commands one after another, stopping at the first that fails with a line that names it.
// Throws InputError or FileError, before any command runs, for a value that cannot be used or a
// configuration file that cannot be written.

// What each refuses an empty common name with, as the window's message box shows it; the command
// line adds the option that carries the name.
inline constexpr const char* kRootNeedsCommonName = "provide at least a CommonName for the CA";
inline constexpr const char* kSubNeedsCommonName = "provide at least a CommonName for the Sub CA";
inline constexpr const char* kUserNeedsCommonName =
    "provide at least a CommonName for the User Certificate";

// The self-signed root authority CAName.
OperationOutcome GenerateRootCA(const CertParameters& parameters, OperationLog& log,
                                UserDialogs& dialogs, const CancelToken* cancel = nullptr);
// The subordinate authority SubCAName, signed by CAName.
OperationOutcome GenerateSubCA(const CertParameters& parameters, OperationLog& log,
                               UserDialogs& dialogs, const CancelToken* cancel = nullptr);
// The user certificate UserName, signed by SubCAName.
OperationOutcome GenerateUserCert(const CertParameters& parameters, OperationLog& log,
                                  UserDialogs& dialogs, const CancelToken* cancel = nullptr);

// The root, the sub CA and the user certificate as one operation, all or nothing: every value
// of the three levels is checked and every question asked before the first command; the three
// are made under temporary names, each signed by the new level above, and put in place
// together. The root and the sub CA get names and lifetimes of their own (ChainChoice). A
// failure at any level leaves the old root, sub CA and user certificate as they were.
OperationOutcome GenerateChain(const CertParameters& parameters, const ChainChoice& choice,
                               OperationLog& log, UserDialogs& dialogs,
                               const CancelToken* cancel = nullptr);

} // namespace sealbright
