#pragma once

#include "CancelToken.h"
#include "CertParameters.h"
#include "OperationLog.h"
#include "OperationOutcome.h"
#include "OperationPlan.h"
#include "UserDialogs.h"

#include <string>
#include <vector>

namespace sealbright {

// Carries out a plan, all or nothing:
//  1. takes the working folder's lock (or says that another operation runs there) and puts
//     back what an operation of a process that died left;
//  2. checks the issuer and the request configuration file, asks the plan's questions of advice
//     (and whether to sign a certificate that ends after its issuer), and asks once before files
//     that exist are replaced - each of these may end the operation, nothing touched;
//  3. writes the request configuration, shows the heading, and runs the steps, each writing a
//     temporary file that is read back before it counts;
//  4. once every step has succeeded, puts the new files in place together and appends the
//     closing line.
// A failure, a cancel or a "no" leaves every file as it was. Throws InputError or FileError
// (nothing changed) for a file that cannot be written before the first command runs.
OperationOutcome ExecutePlan(const OperationPlan& plan, const CertParameters& parameters,
                             OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel);

// Asks once before files that exist among `paths` are replaced ("Certs/CA.key exists. Replace
// it?"). True when none exists or the user agrees.
bool ConfirmReplace(const std::vector<std::string>& paths, UserDialogs& dialogs);

// Throws InputError when "./openssl.cfg" exists and is not a regular file, or, with
// `followLink`, is not a link to one (the OpenSSL program reads it, and would wait for good on
// a FIFO).
void CheckConfigurationFile(bool followLink);

} // namespace sealbright
