#include "plan/OperationSteps.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "parameters/CertificatePaths.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"

#include <sys/stat.h>

namespace sealbright {
namespace {

bool IsWritten(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

RunResult Run(const Command& command, const CancelToken* cancel, OperationLog* progress) {
    RunOptions options;
    options.cancel = cancel;
    if (progress != nullptr) {
        options.onOutput = [progress](std::string_view piece) { progress->Progress(piece); };
    }
    return RunAndCapture(command, options);
}

// What is wrong with the file the step made; empty when it reads back.
std::string ReadBackProblem(const Step& step, StepsState& state) {
    const std::string shown(DisplayPath(step.target));
    try {
        switch (step.readBack) {
        case ReadBack::None:
            return {};
        case ReadBack::Key:
            state.publicKey = OpenPrivateKey(step.madeFile, step.keyPassword, shown).PublicKey();
            return {};
        case ReadBack::Request: {
            const RequestFacts request = ReadRequest(step.madeFile, shown);
            if (!request.signatureValid) {
                return "the new request does not verify";
            }
            if (request.key != state.publicKey) {
                return "the new request does not hold the public key of the new key";
            }
            return {};
        }
        case ReadBack::Certificate: {
            const CertificateFacts certificate = ReadCertificate(step.madeFile, shown);
            if (certificate.key != state.publicKey) {
                return "the new certificate does not hold the public key of the new key";
            }
            if (step.signer.empty()
                    ? !certificate.selfSigned
                    : !IsSignedBy(certificate, ReadCertificate(step.signer, "its issuer"))) {
                return step.signer.empty() ? "the new certificate is not signed by its own key"
                                           : "the new certificate is not signed by its issuer";
            }
            return {};
        }
        }
    } catch (const ReadError& error) {
        const char* kind = step.readBack == ReadBack::Key       ? "the new key"
                           : step.readBack == ReadBack::Request ? "the new request"
                                                                : "the new certificate";
        return std::string(kind) + " does not read back (" + error.what() + ")";
    }
    return {};
}

} // namespace

bool RunStep(const Step& step, StepsState& state, OperationLog& log, const CancelToken* cancel) {
    const RunResult result = Run(step.command, cancel, &log);
    log.Append(result.output);

    const std::string shownFile(DisplayPath(step.target));
    std::string failure;
    if (result.ending == RunEnding::Cancelled) {
        failure = "Operation cancelled while trying to " + step.description;
    } else if (!result.Succeeded()) {
        failure = "Failed to " + step.description + ": " + DescribeEnding(result);
    } else if (!step.madeFile.empty() && !IsWritten(step.madeFile)) {
        failure = "Failed to " + step.description + ": " + shownFile + " was not written";
    } else if (const std::string problem = ReadBackProblem(step, state); !problem.empty()) {
        failure = "Failed to " + step.description + ": " + problem;
    }
    if (failure.empty()) {
        return true;
    }
    log.Append(failure);
    return false;
}

} // namespace sealbright
