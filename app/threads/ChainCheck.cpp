#include "threads/ChainCheck.h"

#include "verify/ChainVerification.h"

namespace sealbright {

void ChainCheck::Start(std::vector<std::string> chain) {
    BackgroundCheck::Start([chain = std::move(chain)](const CancelToken& cancel) {
        return QString::fromStdString(
            VerificationSummary(VerifyChain(chain, FindVerifierPrograms(), &cancel)));
    });
}

} // namespace sealbright
