#include "OperationSteps.h"

#include "CertificatePaths.h"
#include "InputError.h"
#include "OpenSSLCommands.h"

#include <cstdio>
#include <sys/stat.h>

namespace sealbright {
namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsWritten(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

} // namespace

Step GenerateKeyStep(const CertParameters& parameters, std::string_view name) {
    const std::string key = KeyPath(name);
    return {"generate the key " + std::string(DisplayPath(key)),
            GenerateKeyCommand(parameters, name), key};
}

bool RunStep(const Step& step, OperationLog& log, const CancelToken* cancel) {
    RunOptions options;
    options.cancel = cancel;
    options.onOutput = [&log](std::string_view piece) { log.Progress(piece); };
    const RunResult result = RunAndCapture(step.command, options);
    log.Append(result.output);

    std::string failure;
    if (result.ending == RunEnding::Cancelled) {
        failure = "Operation cancelled while trying to " + step.description;
    } else if (!result.Succeeded()) {
        failure = "Failed to " + step.description + ": " + DescribeEnding(result);
    } else if (!step.madeFile.empty() && !IsWritten(step.madeFile)) {
        failure = "Failed to " + step.description + ": " + std::string(DisplayPath(step.madeFile)) +
                  " was not written";
    }
    if (failure.empty()) {
        return true;
    }
    if (!step.madeFile.empty()) {
        std::remove(step.madeFile.c_str());
    }
    log.Append(failure);
    return false;
}

bool ConfirmReplace(const std::vector<std::string>& paths, UserDialogs& dialogs) {
    std::vector<std::string> existing;
    for (const std::string& path : paths) {
        if (Exists(path)) {
            existing.emplace_back(DisplayPath(path));
        }
    }
    if (existing.empty()) {
        return true;
    }
    std::string question;
    for (std::size_t i = 0; i < existing.size(); ++i) {
        question += (i == 0 ? "" : (i + 1 == existing.size() ? " and " : ", ")) + existing[i];
    }
    question += existing.size() == 1 ? " exists. Replace it?" : " exist. Replace them?";
    return dialogs.Confirm(question);
}

void RemoveFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::remove(path.c_str());
    }
}

void CheckPassword(const std::string& password) {
    if (password.find_first_of("\r\n") != std::string::npos) {
        throw InputError("The Password must not contain a line break");
    }
    if (password.size() > kMaxPasswordBytes) {
        throw InputError("The Password must not be longer than " +
                         std::to_string(kMaxPasswordBytes) + " bytes");
    }
}

} // namespace sealbright
