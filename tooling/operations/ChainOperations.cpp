/*
 * Turns each certificate-generation request into a plan and runs it. The single-level entries
 * share Generate, which refuses an empty CommonName with that level's message and an empty outcome
 * before any plan is built. GenerateChain does the same check itself and hands the plans of all
 * three levels to ExecutePlans.
 */
#include "operations/ChainOperations.h"

#include "plan/CertificatePlans.h"
#include "plan/PlanExecution.h"

namespace sealbright {
namespace {

OperationOutcome Generate(OperationPlan (*plan)(const CertParameters&),
                          const char* emptyCommonNameMessage, const CertParameters& parameters,
                          OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
    if (parameters.CommonName.empty()) {
        dialogs.ShowMessage(emptyCommonNameMessage);
        return {};
    }
    // The plan builder goes in as a callable rather than a built plan, so ExecutePlan makes it
    // itself, and only after the common name has passed.
    return ExecutePlan([&] { return plan(parameters); }, parameters, log, dialogs, cancel);
}

} // namespace

OperationOutcome GenerateRootCA(const CertParameters& parameters, OperationLog& log,
                                UserDialogs& dialogs, const CancelToken* cancel) {
    return Generate(RootCAPlan, kRootNeedsCommonName, parameters, log, dialogs, cancel);
}

OperationOutcome GenerateSubCA(const CertParameters& parameters, OperationLog& log,
                               UserDialogs& dialogs, const CancelToken* cancel) {
    return Generate(SubCAPlan, kSubNeedsCommonName, parameters, log, dialogs, cancel);
}

OperationOutcome GenerateUserCert(const CertParameters& parameters, OperationLog& log,
                                  UserDialogs& dialogs, const CancelToken* cancel) {
    return Generate(UserCertPlan, kUserNeedsCommonName, parameters, log, dialogs, cancel);
}

OperationOutcome GenerateChain(const CertParameters& parameters, const ChainChoice& choice,
                               OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
    // The chain's first level is the root, so an empty name is refused with the root's message.
    if (parameters.CommonName.empty()) {
        dialogs.ShowMessage(kRootNeedsCommonName);
        return {};
    }
    return ExecutePlans([&] { return ChainPlans(parameters, choice); }, log, dialogs, cancel);
}

} // namespace sealbright
