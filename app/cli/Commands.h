#pragma once

#include "base/CancelToken.h"
#include "cli/CommandLineOptions.h"
#include "parameters/CertParameters.h"
#include "plan/OperationLog.h"
#include "plan/OperationPlans.h"
#include "plan/UserDialogs.h"

namespace sealbright::cli {

// Runs the operation of a command, as its window button does; `chain` makes root, sub and user
// as one operation (GenerateChain), with `chain`'s names and lifetimes for the authorities.
// True when everything succeeded. Throws what the operations throw. `options` are the command's
// own (CommandLineOptions.h, Invocation::commandOptions).
bool RunCommand(CommandName command, const CertParameters& parameters, OperationLog& log,
                UserDialogs& dialogs, const CancelToken& cancel, const CommandOptions& options = {},
                const ChainChoice& chain = {});

} // namespace sealbright::cli
