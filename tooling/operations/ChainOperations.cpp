#include "operations/ChainOperations.h"

#include "plan/OperationPlans.h"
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
    return ExecutePlan([&] { return plan(parameters); }, parameters, log, dialogs, cancel);
}

} // namespace

OperationOutcome GenerateRootCA(const CertParameters& parameters, OperationLog& log,
                                UserDialogs& dialogs, const CancelToken* cancel) {
    return Generate(RootCAPlan, "provide at least a CommonName for the CA", parameters, log,
                    dialogs, cancel);
}

OperationOutcome GenerateSubCA(const CertParameters& parameters, OperationLog& log,
                               UserDialogs& dialogs, const CancelToken* cancel) {
    return Generate(SubCAPlan, "provide at least a CommonName for the Sub CA", parameters, log,
                    dialogs, cancel);
}

OperationOutcome GenerateUserCert(const CertParameters& parameters, OperationLog& log,
                                  UserDialogs& dialogs, const CancelToken* cancel) {
    return Generate(UserCertPlan, "provide at least a CommonName for the User Certificate",
                    parameters, log, dialogs, cancel);
}

OperationOutcome GenerateChain(const CertParameters& parameters, const ChainChoice& choice,
                               OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
    if (parameters.CommonName.empty()) {
        dialogs.ShowMessage("provide at least a CommonName for the CA");
        return {};
    }
    return ExecutePlans([&] { return ChainPlans(parameters, choice); }, log, dialogs, cancel);
}

} // namespace sealbright
