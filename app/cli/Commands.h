#pragma once

#include "base/CancelToken.h"
#include "cli/Invocation.h"
#include "plan/OperationLog.h"
#include "plan/UserDialogs.h"

namespace sealbright::cli {

// Runs the operation of the invocation's command, as its window button does; chain makes root,
// sub and user as one operation (GenerateChain), with the invocation's names and lifetimes for
// the authorities. The invocation's parameters hold the key's password and the working folder's
// options by then (CommandLine.cpp). True when everything succeeded. Throws what the operations
// throw.
bool RunCommand(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
                const CancelToken& cancel);

} // namespace sealbright::cli
