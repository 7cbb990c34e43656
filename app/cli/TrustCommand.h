#pragma once

#include "base/CancelToken.h"
#include "cli/Invocation.h"
#include "report/OperationLog.h"
#include "report/UserDialogs.h"

namespace sealbright::cli {

// "sealbright trust" and "sealbright untrust": the root Certs/NAME.crt (--name, else CAName)
// into or out of each --store (when none is named: this user's own stores to trust, every store
// to remove from), one state line per place in the log; with --list, the Sealbright roots that
// every store holds. True when no store failed.
bool RunTrust(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
              const CancelToken& cancel);

} // namespace sealbright::cli
