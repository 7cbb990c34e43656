#pragma once

#include "CancelToken.h"
#include "CertParameters.h"
#include "CommandLineOptions.h"
#include "OperationLog.h"
#include "UserDialogs.h"

namespace sealbright::cli {

// Runs the operation of a command, as its window button does; `chain` runs root, sub and user
// in turn, each one's log following the last, and stops at the first that does not succeed or
// once cancelled. True when everything succeeded. Throws what the operations throw.
// `options` are the command's own (CommandLineOptions.h, Invocation::commandOptions).
bool RunCommand(CommandName command, const CertParameters& parameters, OperationLog& log,
                UserDialogs& dialogs, const CancelToken& cancel,
                const CommandOptions& options = {});

} // namespace sealbright::cli
