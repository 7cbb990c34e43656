#include "plan/PlanExecution.h"

#include "base/FileError.h"
#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/AdviceQuestions.h"
#include "plan/CommandHistory.h"
#include "plan/IssuerCheck.h"
#include "plan/OperationSteps.h"
#include "plan/TokenAccess.h"
#include "storage/Staging.h"
#include "x509/CertificateReader.h"
#include "x509/NameConstraints.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <variant>

namespace sealbright {
namespace {

// The questions a level asks once its issuer has been read, or nothing after the message that
// refuses it.
// The window's question for the issuer's password, once the key password did not open its key.
std::string IssuerPasswordQuestion(const Issuer& issuer, const CertParameters& parameters) {
    const std::string key = DisplayPath(issuer.files.key);
    return (parameters.KeyPasswd.empty() ? key + " needs a password"
                                         : key + " does not open with the key password") +
           ". Password of " + key + ":";
}

// Whether the issuer can sign, asking for its key's password when the key password does not open
// it and the operation may ask (CertParameters::AskIssuerPasswd). A password the user gives then
// opens the issuer's key in every command of `level` that opens it: the signature and the
// issuer's record. False after the message that refuses it, or when the user cancels the
// question.
bool IssuerSigns(PlannedLevel& level, UserDialogs& dialogs, CertificateFacts& issuer) {
    OperationPlan& plan = level.plan;
    CertParameters& parameters = level.parameters;
    IssuerCheck check = CheckIssuerWith(*plan.issuer, IssuerPassword(parameters), issuer);
    if (check.password && parameters.AskIssuerPasswd && !parameters.IssuerPasswd) {
        std::optional<std::string> password =
            dialogs.AskPassword(IssuerPasswordQuestion(*plan.issuer, parameters));
        if (!password) {
            return false;
        }
        // As the field's password is checked: OpenSSL reads no more than a line of 1023 bytes.
        CheckPassword(*password);
        check = CheckIssuerWith(*plan.issuer, *password, issuer);
        if (check.refusal.empty()) {
            for (Step& step : plan.steps) {
                SigningCommand* signing = SigningOf(step);
                if (signing != nullptr &&
                    signing->issuer.certificate == plan.issuer->files.certificate) {
                    signing->password = *password;
                }
            }
            parameters.IssuerPasswd = std::move(password);
        }
    }
    if (!check.refusal.empty()) {
        dialogs.ShowMessage(check.refusal);
        return false;
    }
    return true;
}

// Whether the tokens of the level can do their part: the new key pair, the certificate's own
// key, the issuer's key.
bool TokensServe(const PlannedLevel& level, TokenAccess& tokens, UserDialogs& dialogs,
                 CertificateFacts& issuer) {
    const OperationPlan& plan = level.plan;
    TokenAccess::Result result;
    if (plan.newTokenKey) {
        result = tokens.CanMake(*plan.newTokenKey, level.parameters.Options.Key,
                                level.parameters.KeySize);
    }
    if (result.ok && plan.ownTokenKey) {
        CertificateFacts own;
        result = tokens.IssuerSigns(*plan.ownTokenKey, own);
    }
    if (result.ok && plan.issuer && plan.issuer->token) {
        result = tokens.IssuerSigns(*plan.issuer, issuer);
    }
    if (!result.ok && !result.refusal.empty()) {
        dialogs.ShowMessage(result.refusal);
    }
    return result.ok;
}

std::optional<std::vector<std::string>> LevelQuestions(PlannedLevel& level, UserDialogs& dialogs,
                                                       TokenAccess& tokens) {
    const OperationPlan& plan = level.plan;
    std::vector<std::string> advice = plan.advice;
    // An authority that has ended or was revoked signs nothing: said before any password or PIN
    // is asked for. A certificate that does not read is named by the issuer check below.
    if (plan.issuer && plan.issuer->signsCertificates) {
        try {
            if (const std::string refusal = IssuerStandingRefusal(
                    ReadCertificate(plan.issuer->files.certificate), std::time(nullptr));
                !refusal.empty()) {
                dialogs.ShowMessage(refusal);
                return std::nullopt;
            }
        } catch (const ReadError&) {
        }
    }
    CertificateFacts issuer;
    if (!TokensServe(level, tokens, dialogs, issuer)) {
        return std::nullopt;
    }
    if (!plan.issuer) {
        return advice;
    }
    if (!plan.issuer->token && !IssuerSigns(level, dialogs, issuer)) {
        return std::nullopt;
    }
    // The constraints as the issuer's certificate has them: a verifier holds the new
    // certificate's names against exactly these.
    if (issuer.nameConstraints && plan.constrainedNames) {
        RequireAllowed(SubtreesOf(*issuer.nameConstraints), *plan.constrainedNames);
    }
    if (level.parameters.Advise) {
        const std::string issuerShown(DisplayPath(plan.issuer->files.certificate));
        if (plan.certificateEnd) {
            if (std::optional<std::string> question = EndsAfterIssuerQuestion(
                    plan.certificateShown, *plan.certificateEnd, issuerShown, issuer.notAfter)) {
                advice.push_back(std::move(*question));
            }
        }
        if (SameName(NameOf(plan.subject), issuer.subject)) {
            advice.push_back(SameSubjectQuestion(plan.certificateShown, issuerShown));
        }
    }
    return advice;
}

void AppendAll(OperationLog& log, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        log.Append(line);
    }
}

// Makes the folder the files go to when it is missing (its parent must exist).
void MakeFilesFolder(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            throw FileError::Described(ENOTDIR, "Cannot export to " + DisplayPath(folder) +
                                                    ": it is a file, not a folder");
        }
    } else if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        throw FileError::InWords(errno, "make the folder", DisplayPath(folder));
    }
}

// Makes the certificate folder when a step writes a file there and it is missing: only an
// operation that writes there makes it, and one that reads or is refused leaves none. Left alone
// when it is a folder (or a link to one) or cannot be looked at; a plain file of that name makes
// mkdir fail, and the step's own failure then names it.
void MakeCertificateFolderFor(const std::vector<PlannedLevel>& levels) {
    const std::string inside = std::string(kCertificateFolder) + "/";
    for (const PlannedLevel& level : levels) {
        for (const Step& step : level.plan.steps) {
            if (step.madeFile.starts_with(inside)) {
                struct stat info {};
                if (::stat(kCertificateFolder, &info) != 0 && errno == ENOENT) {
                    ::mkdir(kCertificateFolder, 0700);
                }
                return;
            }
        }
    }
}

} // namespace

void CheckConfigurationFile(bool followLink) {
    struct stat info {};
    const int found = followLink ? ::stat(kRequestConfigurationFile, &info)
                                 : ::lstat(kRequestConfigurationFile, &info);
    if (found == 0 && !S_ISREG(info.st_mode)) {
        throw InputError(DisplayPath(kRequestConfigurationFile) + " is not a regular file");
    }
}

void CheckNoLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        throw InputError(DisplayPath(path) +
                         " is a link: Sealbright replaces only a regular file there");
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
    for (std::size_t i = 0; i < existing.size(); ++i) {
        question += (i == 0 ? "" : (i + 1 == existing.size() ? " and " : ", ")) + existing[i];
    }
    question += existing.size() == 1 ? " exists. Replace it?" : " exist. Replace them?";
    return dialogs.Confirm(question);
}

OperationOutcome ExecutePlan(const std::function<OperationPlan()>& plan,
                             const CertParameters& parameters, OperationLog& log,
                             UserDialogs& dialogs, const CancelToken* cancel) {
    return ExecutePlans(
        [&] {
            return std::vector<PlannedLevel>{PlannedLevel{plan(), parameters}};
        },
        log, dialogs, cancel);
}

OperationOutcome ExecutePlans(const PlanOfLevels& plan, OperationLog& log, UserDialogs& dialogs,
                              const CancelToken* cancel) {
    const std::optional<FolderLock> lock = LockFolderToWrite(dialogs);
    if (!lock) {
        return {};
    }
    return ExecuteLockedPlans(*lock, plan(), log, dialogs, cancel);
}

OperationOutcome ExecuteLockedPlans(const FolderLock& /*lock*/,
                                    const std::vector<PlannedLevel>& planned, OperationLog& log,
                                    UserDialogs& dialogs, const CancelToken* cancel) {
    // Before any command: the OpenSSL program reads this file at its start.
    CheckConfigurationFile(false);
    // A file put in place replaces what is there by a rename: a link where one belongs would be
    // replaced without a word. (A copy's step reads its file first, which refuses a link.)
    for (const PlannedLevel& level : planned) {
        for (const Step& step : level.plan.steps) {
            if (!step.madeFile.empty() && step.putInPlace &&
                !std::holds_alternative<StepCopy>(step.kind)) {
                CheckNoLink(step.target);
            }
        }
    }

    // A copy, since the issuer's password the user gives and the PIN become data of its steps.
    std::vector<PlannedLevel> levels = planned;
    std::vector<std::string> advice;
    std::vector<std::string> replaced;
    TokenAccess tokens(levels.empty() ? std::nullopt : levels.front().parameters.TokenPin, dialogs,
                       cancel);
    for (PlannedLevel& level : levels) {
        std::optional<std::vector<std::string>> questions = LevelQuestions(level, dialogs, tokens);
        if (!questions) {
            return {};
        }
        advice.insert(advice.end(), questions->begin(), questions->end());
        replaced.insert(replaced.end(), level.plan.replaced.begin(), level.plan.replaced.end());
    }
    for (const std::string& question : advice) {
        if (!dialogs.Confirm(question)) {
            return {};
        }
    }
    if (!ConfirmReplace(replaced, dialogs)) {
        return {};
    }
    // The commands that use a token read its PIN, which the checks above had.
    for (PlannedLevel& level : levels) {
        for (Step& step : level.plan.steps) {
            StepCommand* run = std::get_if<StepCommand>(&step.kind);
            if (run != nullptr && run->tokenPin && tokens.Pin()) {
                // A command that opens an issuer's key on a token reads it as it reads a password.
                if (SigningCommand* signing = SigningOf(step)) {
                    signing->password = *tokens.Pin();
                } else {
                    std::get<Command>(run->command).standardInput = *tokens.Pin() + "\n";
                }
                level.parameters.TokenPin = tokens.Pin();
            }
        }
    }
    for (const PlannedLevel& level : levels) {
        if (!level.plan.filesFolder.empty()) {
            MakeFilesFolder(level.plan.filesFolder);
        }
    }

    MakeCertificateFolderFor(levels);
    Staging staging;
    for (const PlannedLevel& level : levels) {
        for (const Step& step : level.plan.steps) {
            if (step.madeFile.empty()) {
                continue;
            }
            try {
                staging.Create(step.madeFile, step.target, step.mode, step.putInPlace);
                for (const StagedFile& file : step.alsoStaged) {
                    staging.Create(file.temporary, file.target, step.mode, file.putInPlace);
                }
            } catch (const FileError& error) {
                if (level.plan.filesFolder.empty()) {
                    throw;
                }
                throw FileError::InWords(error.Errno(), "write", DisplayPath(step.target));
            }
        }
    }
    // Once a level has been shown, a failure of a later one must say that its files go too.
    const auto failed = [&](std::size_t level) -> OperationOutcome {
        if (level > 0) {
            log.Append("Nothing was put in place: the chain is made whole or not at all");
        }
        return {};
    };
    StepsState state;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const OperationPlan& plan = levels[i].plan;
        if (plan.configuration) {
            staging.ReplaceNow(kRequestConfigurationFile, *plan.configuration);
        }
        log.SetHeading(plan.heading);
        if (plan.repaint) {
            log.Repaint();
        }
        for (const Step& step : plan.steps) {
            if (!RunStep(step, state, log, cancel)) {
                return failed(i);
            }
        }
        if (i + 1 < levels.size()) {
            AppendAll(log, plan.closingLines);
        }
    }
    // Only the files that have a place of their own are kept; the requests go with the
    // temporary files. An authority's record is its bookkeeping, not one of the files made.
    OperationOutcome outcome{true, {}};
    for (const PlannedLevel& level : levels) {
        for (const Step& step : level.plan.steps) {
            if (!step.madeFile.empty() && step.putInPlace && step.namedAsWritten) {
                outcome.writtenFiles.emplace_back(DisplayPath(step.target));
            }
        }
    }
    try {
        staging.Commit();
    } catch (const FileError& error) {
        const std::string& folder = levels.back().plan.filesFolder;
        log.Append(folder.empty()
                       ? "Failed to put the new files in place: " + std::string(error.what())
                       : "Failed to put the new files in place in " + DisplayPath(folder) + ": " +
                             FileProblemWords(error.Errno()));
        return failed(levels.size() - 1);
    }
    AppendAll(log, levels.back().plan.closingLines);
    // The files are in place: a record that cannot be written is said, and changes nothing.
    try {
        AppendToCommandHistory(levels);
    } catch (const FileError& error) {
        log.Append("Failed to record the commands: " + std::string(error.what()));
    } catch (const ReadError& error) {
        log.Append("Failed to record the commands: " + std::string(error.what()));
    }
    return outcome;
}

} // namespace sealbright
