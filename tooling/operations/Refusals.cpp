/*
 * Turns an InputError thrown by an operation into a message for the user and returns an empty
 * outcome in its place; the reason gets a closing full stop, and `nothingDone` follows it when
 * given.
 */
#include "operations/Refusals.h"

#include "base/InputError.h"

namespace sealbright {

std::string RefusalText(const std::string& reason) {
    // "port taken" becomes "port taken.", while "a root?" is kept as it is.
    if (reason.ends_with('.') || reason.ends_with('?') || reason.ends_with('!')) {
        return reason;
    }
    return reason + '.';
}

OperationOutcome RefusalsAsMessages(UserDialogs& dialogs,
                                    const std::function<OperationOutcome()>& operation,
                                    std::string_view nothingDone) {
    try {
        return operation();
    } catch (const InputError& error) {
        std::string message = RefusalText(error.what());
        if (!nothingDone.empty()) {
            message += " " + std::string(nothingDone);
        }
        dialogs.ShowMessage(message);
        return {};
    }
}

} // namespace sealbright
