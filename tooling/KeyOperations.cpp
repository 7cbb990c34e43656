#include "KeyOperations.h"

#include "CertificatePaths.h"
#include "OpenSSLCommands.h"
#include "OperationSteps.h"

namespace sealbright {

void GenerateKey(const CertParameters& parameters, OperationLog& log, UserDialogs& dialogs,
                 const CancelToken* cancel) {
    CheckPassword(parameters.KeyPasswd);
    const Step step = GenerateKeyStep(parameters, parameters.KeyName);
    if (!ConfirmReplace({step.madeFile}, dialogs)) {
        return;
    }
    log.SetHeading("Generate key ...");
    log.Repaint();
    RemoveFiles({step.madeFile});
    RunStep(step, log, cancel);
}

void GetVersion(const CertParameters&, OperationLog& log, const CancelToken* cancel) {
    log.SetHeading("Get Version of OpenSSL ...");
    RunStep({"report the OpenSSL version", VersionCommand(), {}}, log, cancel);
}

void CheckRootCA(const CertParameters& parameters, OperationLog& log, const CancelToken* cancel) {
    const std::string certificate = CertificatePath(parameters.CAName);
    RunStep({"show the certificate " + std::string(DisplayPath(certificate)),
             ShowCertificateCommand(parameters.CAName),
             {}},
            log, cancel);
}

} // namespace sealbright
