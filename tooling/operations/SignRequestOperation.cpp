#include "operations/SignRequestOperation.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "operations/Refusals.h"
#include "plan/PlanExecution.h"
#include "x509/CertificateReader.h"

namespace sealbright {
namespace {

OperationOutcome Sign(const CertParameters& parameters, const SignRequestChoice& choice,
                      OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
    if (choice.request.empty()) {
        dialogs.ShowMessage("Choose the certificate request to sign.");
        return {};
    }
    const std::string shown = DisplayPath(choice.request);
    RequestFacts request;
    try {
        request = ReadRequest(choice.request, shown);
    } catch (const ReadError& error) {
        dialogs.ShowMessage(std::string(error.what()) + ".");
        return {};
    }
    if (!request.signatureValid) {
        dialogs.ShowMessage(shown + " is refused: its signature does not verify with the key it "
                                    "holds, so it was damaged or changed after it was made.");
        return {};
    }
    if (choice.confirmedRequest && *choice.confirmedRequest != request.pem) {
        dialogs.ShowMessage(shown + " holds another request than the one shown: nothing was "
                                    "signed. Choose it again.");
        return {};
    }
    return ExecutePlan([&] { return SignRequestPlan(parameters, choice, request); }, parameters,
                       log, dialogs, cancel);
}

} // namespace

OperationOutcome SignRequest(const CertParameters& parameters, const SignRequestChoice& choice,
                             OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
    return RefusalsAsMessages(dialogs,
                              [&] { return Sign(parameters, choice, log, dialogs, cancel); });
}

} // namespace sealbright
