/*
 * Carries out an operation plan. The checks and questions come first, and any refusal or "no"
 * returns a default outcome before any file is touched. Then Staging registers each step's
 * temporary file and its target, and the steps run in plan order through RunStep, all sharing one
 * StepsState. Only a full run reaches Staging's Commit. Recording the commands comes last, and its
 * failure does not undo the outcome.
 */
#include "PlanExecution.h"

#include "AdviceQuestions.h"
#include "CertificatePaths.h"
#include "CommandRecord.h"
#include "FileError.h"
#include "FolderLock.h"
#include "InputError.h"
#include "IssuerCheck.h"
#include "OperationSteps.h"
#include "Staging.h"

#include <sys/stat.h>

namespace sealbright {
namespace {

// lstat: a dangling symbolic link still counts as existing, so the user is asked about it.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

// A missing file passes. With lstat a symbolic link fails, since the link itself is not a regular
// file; ExecutePlan passes false, so a link there is refused.
void CheckConfigurationFile(bool followLink) {
    struct stat info {};
    const int found = followLink ? ::stat(kRequestConfigurationFile, &info)
                                 : ::lstat(kRequestConfigurationFile, &info);
    if (found == 0 && !S_ISREG(info.st_mode)) {
        throw InputError(std::string(DisplayPath(kRequestConfigurationFile)) +
                         " is not a regular file");
    }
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
    // Joins the names as a list: "a" alone, "a and b", or "a, b and c" for three.
    for (std::size_t i = 0; i < existing.size(); ++i) {
        question += (i == 0 ? "" : (i + 1 == existing.size() ? " and " : ", ")) + existing[i];
    }
    question += existing.size() == 1 ? " exists. Replace it?" : " exist. Replace them?";
    return dialogs.Confirm(question);
}

OperationOutcome ExecutePlan(const OperationPlan& plan, const CertParameters& parameters,
                             OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
    // The lock lives until the function returns, so it is released on every return below, early or
    // late.
    const std::optional<FolderLock> lock = FolderLock::TryAcquire();
    if (!lock) {
        dialogs.ShowMessage(kFolderBusyMessage);
        return {};
    }
    // Runs only with the lock held, so no live operation in the folder can be the one whose files
    // are put back.
    RecoverInterruptedOperation();
    // Before any command: the OpenSSL program reads this file at its start.
    CheckConfigurationFile(false);

    // A copy, so the question about ending after the issuer is asked after the plan's own
    // questions.
    std::vector<std::string> advice = plan.advice;
    if (plan.issuer) {
        std::string issuerText;
        // `issuerText` is filled here and only used for the end-date question below.
        if (const std::string refusal = CheckIssuer(*plan.issuer, parameters, cancel, &issuerText);
            !refusal.empty()) {
            dialogs.ShowMessage(refusal);
            return {};
        }
        if (plan.certificateEnd) {
            if (std::optional<std::string> question = EndsAfterIssuerQuestion(
                    plan.certificateShown, *plan.certificateEnd,
                    DisplayPath(plan.issuer->files.certificate), issuerText)) {
                advice.push_back(std::move(*question));
            }
        }
    }
    // The first "no" ends the operation; later questions are not asked.
    for (const std::string& question : advice) {
        if (!dialogs.Confirm(question)) {
            return {};
        }
    }
    if (!ConfirmReplace(plan.replaced, dialogs)) {
        return {};
    }

    // Made only after every answer, so a refusal never leaves anything staged.
    Staging staging;
    for (const Step& step : plan.steps) {
        if (!step.madeFile.empty()) {
            staging.Create(step.madeFile, step.target, step.mode, step.putInPlace);
        }
    }
    if (plan.configuration) {
        staging.ReplaceNow(kRequestConfigurationFile, *plan.configuration);
    }
    log.SetHeading(plan.heading);
    if (plan.repaint) {
        log.Repaint();
    }

    StepsState state;
    for (const Step& step : plan.steps) {
        // The first failing step returns before Commit, so no new file is put in place.
        if (!RunStep(step, state, log, cancel)) {
            return {};
        }
    }
    // Only the files that have a place of their own are kept; the request goes with the
    // temporary files.
    OperationOutcome outcome{true, {}};
    // Listed before Commit, but returned only if Commit succeeds.
    for (const Step& step : plan.steps) {
        if (!step.madeFile.empty() && step.putInPlace) {
            outcome.writtenFiles.emplace_back(DisplayPath(step.target));
        }
    }
    try {
        staging.Commit();
    } catch (const FileError& error) {
        log.Append("Failed to put the new files in place: " + std::string(error.what()));
        return {};
    }
    if (!plan.closingLine.empty()) {
        log.Append(plan.closingLine);
    }
    // By now the files are in place: a failure here is only logged and the outcome still reports
    // success.
    try {
        RecordCommands(plan, parameters);
    } catch (const FileError& error) {
        log.Append("Failed to record the commands: " + std::string(error.what()));
    }
    return outcome;
}

} // namespace sealbright
