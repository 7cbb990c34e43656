#pragma once

#include "base/CancelToken.h"
#include "cli/Invocation.h"
#include "report/OperationLog.h"
#include "report/UserDialogs.h"

namespace sealbright::cli {

// How a command ended.
enum class CommandEnd {
    Succeeded,
    Failed,
    // "list --expiring": it ran, and certificates end within the days.
    Found,
};

// Runs the operation of the invocation's command, as its window button does; chain makes root,
// sub and user as one operation (GenerateChain), with the invocation's names and lifetimes for
// the authorities. The invocation's parameters hold the key's password and the working folder's
// options by then (CommandLine.cpp). Succeeded when everything succeeded. Throws what the
// operations throw.
CommandEnd RunCommand(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
                      const CancelToken& cancel);

} // namespace sealbright::cli
