/*
 * Runs one step of an operation and decides whether it counts. The step's command runs first, with
 * its output streamed to the log, and then its output is appended in full. Next the file it made
 * must be a non-empty regular file. Finally a read-back command runs, and its output carries the
 * public key between steps through StepsState: a key step stores it and a later certificate step
 * must match it. The first check that fails becomes the single failure line appended last.
 */
#include "OperationSteps.h"

#include "CertificatePaths.h"

#include <sys/stat.h>

namespace sealbright {
namespace {

// lstat, not stat: a symbolic link at the path counts as not written, even one to a non-empty
// file; so does a zero-length file.
bool IsWritten(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

const char* NewFileKind(ReadBack readBack) {
    switch (readBack) {
    case ReadBack::Key:
        return "the new key";
    case ReadBack::Request:
        return "the new request";
    case ReadBack::Certificate:
        return "the new certificate";
    case ReadBack::None:
        break;
    }
    return "the new file";
}

// With a null `progress` nothing is streamed and the output is only returned; RunStep uses this
// for the read-back, whose output reaches the log only when it fails.
RunResult Run(const Command& command, const CancelToken* cancel, OperationLog* progress) {
    RunOptions options;
    options.cancel = cancel;
    if (progress != nullptr) {
        options.onOutput = [progress](std::string_view piece) { progress->Progress(piece); };
    }
    return RunAndCapture(command, options);
}

} // namespace

// Takes the first BEGIN marker and the first END marker after it, both markers included and the
// END's trailing newline left out; an END that stands only before the BEGIN is not found, so the
// result is empty.
std::string PublicKeyIn(std::string_view text) {
    static constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
    static constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
    const std::size_t begin = text.find(kBegin);
    // A missing BEGIN makes `end` npos as well, so the one test below covers both markers.
    const std::size_t end = begin == std::string_view::npos ? begin : text.find(kEnd, begin);
    if (end == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(begin, end + kEnd.size() - begin));
}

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
    } else if (step.readBack != ReadBack::None) {
        const RunResult check = Run(step.check, cancel, nullptr);
        const std::string kind = NewFileKind(step.readBack);
        if (check.ending == RunEnding::Cancelled) {
            failure = "Operation cancelled while trying to " + step.description;
        } else if (!check.Succeeded()) {
            log.Append(check.output);
            failure = "Failed to " + step.description + ": " + kind + " does not read back (" +
                      DescribeEnding(check) + ")";
        } else if (step.readBack == ReadBack::Key) {
            // Replaces the stored key, so a certificate is compared with the key of the latest key
            // step before it.
            state.publicKey = PublicKeyIn(check.output);
        } else if (step.readBack == ReadBack::Certificate &&
                   PublicKeyIn(check.output) != state.publicKey) {
            failure = "Failed to " + step.description + ": " + kind +
                      " does not hold the public key of the new key";
        }
    }
    if (failure.empty()) {
        return true;
    }
    // Appended after the command's output, so it is the last line the step leaves.
    log.Append(failure);
    return false;
}

} // namespace sealbright
