#pragma once

#include "base/CancelToken.h"
#include "parameters/CertParameters.h"
#include "plan/CertificatePlans.h"
#include "plan/OperationPlan.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"
#include "storage/FolderLock.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sealbright {

// What an operation plans once it holds the folder's lock and what a process that died left has
// been put back: only then are the record, the folder and the places of keys read, so that the
// plan is made from the files as they are. Throws InputError or FileError to refuse.
using PlanOfLevels = std::function<std::vector<PlannedLevel>()>;

// Carries out a plan, all or nothing:
//  1. takes the working folder's lock (or says that another operation runs there), puts back
//     what an operation of a process that died left, and only then makes the plan;
//  2. checks the issuer (its certificate and key; the names of the new certificate against its
//     name constraints) and the request configuration file, asks the plan's questions of advice
//     (and whether to sign a certificate that ends after its issuer or would get its issuer's
//     subject), and asks once before files that exist are replaced - each of these may end the
//     operation, nothing touched;
//  3. writes the request configuration, shows the heading, and runs the steps, each writing a
//     temporary file that is read back before it counts;
//  4. once every step has succeeded, puts the new files in place together and appends the
//     closing line.
// A failure, a cancel or a "no" leaves every file as it was. Throws InputError or FileError
// (nothing changed) for a value or a file that cannot be used before the first command runs.
OperationOutcome ExecutePlan(const std::function<OperationPlan()>& plan,
                             const CertParameters& parameters, OperationLog& log,
                             UserDialogs& dialogs, const CancelToken* cancel);

// Carries out the levels of one operation (the chain) as ExecutePlan carries out one: every
// check and question of every level first, then each level's configuration, heading and steps
// in turn, and the files of all levels put in place together once the last level's steps have
// succeeded. A failure at any level leaves every file as it was, those of the levels before it
// included, and says so.
OperationOutcome ExecutePlans(const PlanOfLevels& plan, OperationLog& log, UserDialogs& dialogs,
                              const CancelToken* cancel);

// ExecutePlans for an operation that has taken the folder's lock itself (LockFolderToWrite) and
// made its plan under it, to read what its plan is made of first (renew, revoke, crl, export).
OperationOutcome ExecuteLockedPlans(const FolderLock& lock, const std::vector<PlannedLevel>& levels,
                                    OperationLog& log, UserDialogs& dialogs,
                                    const CancelToken* cancel);

// Asks once before files that exist among `paths` are replaced ("Certs/CA.key exists. Replace
// it?"). True when none exists or the user agrees.
bool ConfirmReplace(const std::vector<std::string>& paths, UserDialogs& dialogs);

// Throws InputError, naming the file, when `path` is a link: a file an operation puts in place
// replaces what is there by a rename, and must not replace a link without a word.
void CheckNoLink(const std::string& path);

// Throws InputError when "./openssl.cfg" exists and is not a regular file, or, with
// `followLink`, is not a link to one (the OpenSSL program reads it, and would wait for good on
// a FIFO).
void CheckConfigurationFile(bool followLink);

} // namespace sealbright
