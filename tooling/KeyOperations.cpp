/*
 * Entry points for generating a key and for two operations that only read. Key generation goes
 * through KeyPlan and ExecutePlan. The OpenSSL version report and the root certificate display
 * each run a single step through RunStep and write no file.
 */
#include "KeyOperations.h"

#include "CertificatePaths.h"
#include "OpenSSLCommands.h"
#include "OperationPlans.h"
#include "OperationSteps.h"
#include "PlanExecution.h"

namespace sealbright {
namespace {

// Runs a command that only reads, appending what it prints.
OperationOutcome RunReading(std::string description, Command command, OperationLog& log,
                            const CancelToken* cancel) {
    CheckConfigurationFile(true);
    Step step;
    step.description = std::move(description);
    step.command = std::move(command);
    // A fresh StepsState for each call, since the single step shares state with no other step.
    StepsState state;
    return {RunStep(step, state, log, cancel), {}};
}

} // namespace

OperationOutcome GenerateKey(const CertParameters& parameters, OperationLog& log,
                             UserDialogs& dialogs, const CancelToken* cancel) {
    return ExecutePlan(KeyPlan(parameters), parameters, log, dialogs, cancel);
}

OperationOutcome GetVersion(const CertParameters&, OperationLog& log, const CancelToken* cancel) {
    CheckConfigurationFile(true);
    // Only the version report sets a heading; CheckRootCA sets none itself.
    log.SetHeading("Get Version of OpenSSL ...");
    return RunReading("report the OpenSSL version", VersionCommand(), log, cancel);
}

OperationOutcome CheckRootCA(const CertParameters& parameters, OperationLog& log,
                             const CancelToken* cancel) {
    // The description names the file through CertificatePath and DisplayPath, the same
    // CertificatePath that ShowCertificateCommand hands to OpenSSL.
    return RunReading("show the certificate " +
                          std::string(DisplayPath(CertificatePath(parameters.CAName))),
                      ShowCertificateCommand(parameters.CAName), log, cancel);
}

} // namespace sealbright
