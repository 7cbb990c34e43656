#include "KeyOperations.h"

#include "CertificatePaths.h"
#include "OpenSSLCommands.h"
#include "OperationSteps.h"

namespace sealbright {

OperationOutcome GenerateKey(const CertParameters& parameters, OperationLog& log,
                             UserDialogs& dialogs, const CancelToken* cancel) {
    CheckPassword(parameters.KeyPasswd);
    const Step step = GenerateKeyStep(parameters, parameters.KeyName);
    if (!ConfirmReplace({step.madeFile}, dialogs)) {
        return {};
    }
    log.SetHeading("Generate key ...");
    log.Repaint();
    RemoveFiles({step.madeFile});
    if (!RunStep(step, log, cancel)) {
        return {};
    }
    return {true, {std::string(DisplayPath(step.madeFile))}};
}

OperationOutcome GetVersion(const CertParameters&, OperationLog& log, const CancelToken* cancel) {
    log.SetHeading("Get Version of OpenSSL ...");
    return {RunStep({"report the OpenSSL version", VersionCommand(), {}}, log, cancel), {}};
}

OperationOutcome CheckRootCA(const CertParameters& parameters, OperationLog& log,
                             const CancelToken* cancel) {
    const std::string certificate = CertificatePath(parameters.CAName);
    return {RunStep({"show the certificate " + std::string(DisplayPath(certificate)),
                     ShowCertificateCommand(parameters.CAName),
                     {}},
                    log, cancel),
            {}};
}

} // namespace sealbright
