#include "plan/OperationSteps.h"

#include "base/FileError.h"
#include "base/Overloaded.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "base/UniqueFd.h"
#include "base/WriteAll.h"
#include "openssl/SigningArguments.h"
#include "parameters/CertificatePaths.h"
#include "token/PinPrompts.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"
#include "x509/PublicKeyReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace sealbright {
namespace {

bool IsWritten(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Above any record of an authority.
constexpr std::size_t kCopyLimit = 256 * 1024 * 1024;

// Shows the command's output as it comes in `progress`, when there is one.
RunResult Run(const Command& command, const CancelToken* cancel, OperationLog* progress) {
    RunOptions options;
    options.cancel = cancel;
    if (progress != nullptr) {
        options.onOutput = [progress](std::string_view piece) { progress->Progress(piece); };
    }
    return RunAndCapture(command, options);
}

// Writes `bytes` to the file Staging made for the step; what failed, in words, or nothing.
std::string WriteMadeFile(const Step& step, const std::string& bytes) {
    UniqueFd file(::open(step.madeFile.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsOpen() || !WriteAll(file.Get(), bytes) || ::close(file.Release()) != 0) {
        return FileProblemWords(errno);
    }
    return {};
}

// Copies the file a step starts from into the file Staging made for it, when there is one; what
// failed, in words, or nothing.
std::string CopyFrom(const Step& step, const StepCopy& copy) {
    struct stat info {};
    if (::lstat(copy.source.c_str(), &info) != 0 && errno == ENOENT) {
        return {};
    }
    try {
        return WriteMadeFile(step,
                             ReadRegularFile(copy.source, kCopyLimit, DisplayPath(copy.source)));
    } catch (const ReadError& error) {
        return error.what();
    }
}

// Runs the step's command and appends what it prints; how it failed, as the failure line says
// it, or nothing.
std::string RunCommandOf(const Step& step, const StepCommand& run, OperationLog& log,
                         const CancelToken* cancel) {
    // A command that reads the PIN shows its output once it ended, without its prompts.
    const bool live = !run.outputOnFailure && !run.tokenPin;
    const RunResult result = Run(CommandOf(run), cancel, live ? &log : nullptr);
    if (!run.outputOnFailure || !result.Succeeded()) {
        log.Append(run.tokenPin ? WithoutPinPrompts(result.output) : result.output);
    }
    if (result.ending == RunEnding::Cancelled) {
        return "Operation cancelled while trying to " + step.description;
    }
    if (!result.Succeeded()) {
        return "Failed to " + step.description + ": " + DescribeEnding(result);
    }
    return {};
}

// What the step's own work says went wrong (a failure line), or nothing.
std::string DoStep(const Step& step, OperationLog& log, const CancelToken* cancel) {
    const auto failed = [&](const std::string& problem) {
        return problem.empty() ? problem : "Failed to " + step.description + ": " + problem;
    };
    const Overloaded work{
        [&](const StepCommand& run) { return RunCommandOf(step, run, log, cancel); },
        [&](const StepText& text) { return failed(WriteMadeFile(step, text.text)); },
        [&](const StepCopy& copy) { return failed(CopyFrom(step, copy)); },
    };
    return std::visit(work, step.kind);
}

// What the step's own check says of the made file.
std::string CheckProblem(const Step& step) {
    if (!step.check) {
        return {};
    }
    try {
        return step.check();
    } catch (const ReadError& error) {
        return "the new file does not read back (" + std::string(error.what()) + ")";
    }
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
        case ReadBack::PublicKey:
            state.publicKey = ReadPublicKey(step.madeFile, shown);
            return {};
        case ReadBack::Request: {
            if (step.keptKey) {
                state.publicKey = step.keptKey;
            }
            const RequestFacts request = ReadRequest(step.madeFile, shown);
            if (!request.signatureValid) {
                return "the new request does not verify";
            }
            // A request made elsewhere comes without a key of the operation's: its own key is
            // the one the certificate signed from it must hold.
            if (!state.publicKey) {
                state.publicKey = request.key;
                return {};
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
        const char* kind = step.readBack == ReadBack::Key         ? "the new key"
                           : step.readBack == ReadBack::PublicKey ? "the new key's public key"
                           : step.readBack == ReadBack::Request   ? "the new request"
                                                                  : "the new certificate";
        return std::string(kind) + " does not read back (" + error.what() + ")";
    }
    return {};
}

} // namespace

Command CommandOf(const StepCommand& run) {
    const Overloaded command{
        [](const Command& made) { return made; },
        [](const SigningCommand& signing) { return BuildCommand(signing); },
    };
    return std::visit(command, run.command);
}

bool RunStep(const Step& step, StepsState& state, OperationLog& log, const CancelToken* cancel) {
    const std::string shownFile(DisplayPath(step.target));
    std::string failure = DoStep(step, log, cancel);
    if (failure.empty()) {
        // A copy of a file that is new or empty stays empty.
        if (!step.madeFile.empty() && !std::holds_alternative<StepCopy>(step.kind) &&
            !IsWritten(step.madeFile)) {
            failure = "Failed to " + step.description + ": " + shownFile + " was not written";
        } else if (const std::string problem = ReadBackProblem(step, state); !problem.empty()) {
            failure = "Failed to " + step.description + ": " + problem;
        } else if (const std::string wrong = CheckProblem(step); !wrong.empty()) {
            failure = "Failed to " + step.description + ": " + wrong;
        }
    }
    if (failure.empty()) {
        return true;
    }
    log.Append(failure);
    return false;
}

} // namespace sealbright
