#include "operations/ExportOperation.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "inventory/Hierarchy.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/PlanExecution.h"
#include "token/KeyPlace.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"

#include <optional>

namespace sealbright {
namespace {

// The certificate's key, opened, or the message that says why not. A key on a token is never
// exported.
std::string KeyProblem(const std::string& name, const std::string& key, const std::string& password,
                       const CertificateFacts& certificate) {
    try {
        if (const std::optional<TokenKey> onToken = ReadKeyPlace(name)) {
            return "The key of " + certificate.path + " is on the token '" + onToken->token +
                   "', which never gives it out: only its certificate can be exported.";
        }
        if (!OpenPrivateKey(key, password).Belongs(certificate)) {
            return Shown(key) + " is not the key of " + certificate.path + ".";
        }
    } catch (const ReadError& error) {
        if (error.Problem() == ReadProblem::Missing) {
            return Shown(key) + " was not found: the key and the PKCS #12 file need it.";
        }
        return std::string(error.what()) + ".";
    }
    return {};
}

} // namespace

OperationOutcome ExportCertificate(const ExportChoice& choice, OperationLog& log,
                                   UserDialogs& dialogs, const CancelToken* cancel) {
    if (!(choice.fullchain || choice.chain || choice.key || choice.p12 || choice.der)) {
        dialogs.ShowMessage("Choose at least one file to export.");
        return {};
    }
    if (choice.name.empty() || choice.name.find('/') != std::string::npos ||
        choice.name.starts_with('.')) {
        dialogs.ShowMessage("Choose a certificate of " + Shown(kCertificateFolder) + " to export.");
        return {};
    }
    if (choice.folder.empty()) {
        dialogs.ShowMessage("Choose a folder to export to.");
        return {};
    }
    if (choice.p12 && choice.exportPassword.empty()) {
        dialogs.ShowMessage("The PKCS #12 file needs an export password.");
        return {};
    }
    try {
        CheckCharacters("export folder", choice.folder);
        if (choice.p12) {
            // What OpenSSL reads of one line on its standard input: a longer password would be
            // cut short without a word.
            CheckCharacters("export password", choice.exportPassword);
            if (choice.exportPassword.size() > kMaxPasswordBytes) {
                throw InputError("The export password must not be longer than " +
                                 std::to_string(kMaxPasswordBytes) + " bytes");
            }
        }
    } catch (const InputError& error) {
        dialogs.ShowMessage(std::string(error.what()) + ".");
        return {};
    }
    const std::optional<FolderLock> lock = LockFolderToWrite(dialogs);
    if (!lock) {
        return {};
    }

    // What the files are made of, read first: the certificate, its key, and its issuers as the
    // folder's hierarchy finds them (the nearest first, the root last), each signed by the next.
    const std::string certificatePath = CertificatePath(choice.name);
    const std::string key = KeyPath(choice.name);
    CertificateFacts certificate;
    try {
        certificate = ReadCertificate(certificatePath);
    } catch (const ReadError& error) {
        dialogs.ShowMessage(std::string(error.what()) + ".");
        return {};
    }
    if (choice.key || choice.p12) {
        if (const std::string problem =
                KeyProblem(choice.name, key, choice.keyPassword, certificate);
            !problem.empty()) {
            dialogs.ShowMessage(problem);
            return {};
        }
    }
    Hierarchy hierarchy = Hierarchy::OfFolder();
    std::vector<CertificateFacts> issuers;
    if (choice.fullchain || choice.chain || choice.p12) {
        const CertificateFacts* top = &certificate;
        for (const Authority* issuer : hierarchy.IssuersOf(certificate)) {
            issuers.push_back(issuer->facts);
            top = &issuer->facts;
        }
        if (!top->selfSigned) {
            dialogs.ShowMessage(IssuerMissingMessage(*top) +
                                ": the files of a chain need every issuer up to the root.");
            return {};
        }
        if (choice.chain && issuers.empty()) {
            dialogs.ShowMessage(certificate.path +
                                " is the root: it has no issuers for a chain file.");
            return {};
        }
    }
    OperationPlan plan = ExportPlanFor(choice, certificate, issuers);
    // A certificate that its issuer has revoked is refused by the clients that check: asked
    // first, whatever is exported of it.
    if (const Standing standing = hierarchy.StandingOf(certificate);
        standing.revoked && !standing.Superseded()) {
        plan.advice.insert(
            plan.advice.begin(),
            certificate.path + " is revoked" +
                (standing.reason.empty() ? std::string() : " (" + standing.reason + ")") +
                ". Export it anyway?");
    }
    return ExecuteLockedPlans(*lock, {PlannedLevel{std::move(plan), {}}}, log, dialogs, cancel);
}

} // namespace sealbright
