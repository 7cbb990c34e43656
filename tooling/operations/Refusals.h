#pragma once

#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"

#include <functional>
#include <string>
#include <string_view>

namespace sealbright {

// Runs one of the operations of the menus and the commands (renew, revoke, crl, sign, export,
// import, ocsp), whose checks and plan refuse by throwing InputError: a name, a value or a file
// that cannot be used, found before anything changed. The refusal reaches the user the way the
// operation's other refusals do, as a message (ended as RefusalText ends it, then
// `nothingDone` when given: "Nothing was imported."), and the operation ends as not completed
// with nothing written: the status bar says so, and the command line ends with its failure
// status. A failure met on the way (a FileError, a command that failed) is no refusal and is
// not caught here. The form's own buttons keep the error box of the handler for theirs.
OperationOutcome RefusalsAsMessages(UserDialogs& dialogs,
                                    const std::function<OperationOutcome()>& operation,
                                    std::string_view nothingDone = {});

// The text of a refusal as the user reads it: the reason as a sentence, "." after it unless it
// already ends one ("The certificate name must not contain "/".").
std::string RefusalText(const std::string& reason);

} // namespace sealbright
