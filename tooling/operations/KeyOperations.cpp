#include "operations/KeyOperations.h"

#include "base/Paths.h"
#include "openssl/OpenSSLCommands.h"
#include "parameters/CertificatePaths.h"
#include "plan/CertificatePlans.h"
#include "plan/OperationSteps.h"
#include "plan/PlanExecution.h"

#include <sys/stat.h>

namespace sealbright {
namespace {

// Runs a command that only reads, appending what it prints.
OperationOutcome RunReading(std::string description, Command command, OperationLog& log,
                            const CancelToken* cancel) {
    CheckConfigurationFile(true);
    Step step;
    step.description = std::move(description);
    step.kind = StepCommand{std::move(command)};
    StepsState state;
    return {RunStep(step, state, log, cancel), {}};
}

} // namespace

OperationOutcome GenerateKey(const CertParameters& parameters, OperationLog& log,
                             UserDialogs& dialogs, const CancelToken* cancel) {
    return ExecutePlan([&] { return KeyPlan(parameters); }, parameters, log, dialogs, cancel);
}

OperationOutcome GetVersion(const CertParameters&, OperationLog& log, const CancelToken* cancel) {
    CheckConfigurationFile(true);
    log.SetHeading("Get Version of OpenSSL ...");
    return RunReading("report the OpenSSL version", VersionCommand(), log, cancel);
}

OperationOutcome CheckRootCA(const CertParameters& parameters, OperationLog& log,
                             const CancelToken* cancel) {
    const std::string certificate = CertificatePath(parameters.CAName);
    const std::string description = "show the certificate " + DisplayPath(certificate);
    // The OpenSSL program would wait for good on a FIFO, and read whatever a link points to:
    // only a regular file is shown (a missing one is left to its words).
    struct stat info {};
    if (::lstat(certificate.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        log.Append("Failed to " + description + ": " + DisplayPath(certificate) +
                   (S_ISLNK(info.st_mode) ? " is a link: only a regular file is shown"
                                          : " is not a regular file"));
        return {};
    }
    return RunReading(description, ShowCertificateCommand(parameters.CAName), log, cancel);
}

} // namespace sealbright
