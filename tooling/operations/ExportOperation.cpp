#include "operations/ExportOperation.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "inventory/Hierarchy.h"
#include "inventory/Inventory.h"
#include "operations/Refusals.h"
#include "operations/RevocationOperations.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/PlanExecution.h"
#include "token/KeyPlace.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"

#include <ctime>
#include <optional>

namespace sealbright {
namespace {

// Why the certificate's key cannot be exported, or the empty text. A key on a token is never
// exported.
std::string ExportedKeyProblem(const std::string& name, const std::string& password,
                               const CertificateFacts& certificate) {
    try {
        if (const std::optional<TokenKey> onToken = ReadKeyPlace(name)) {
            return "The key of " + certificate.path + " is on the token '" + onToken->token +
                   "', which never gives it out: only its certificate can be exported.";
        }
    } catch (const ReadError& error) {
        return std::string(error.what()) + ".";
    }
    const std::string problem =
        KeyProblem(KeyPath(name), password, certificate, "the key and the PKCS #12 file need it");
    return problem.empty() ? problem : problem + ".";
}

// The CRL of the authority `authority`, checked to be its own and in force at `now`, or the
// message that says why not.
std::string CrlProblem(const CertificateFacts& authority, const std::string& name, std::time_t now,
                       std::optional<CrlFacts>& crl) {
    const std::string path = CrlPath(name);
    try {
        crl = ReadCrl(path);
    } catch (const ReadError& error) {
        if (error.Problem() == ReadProblem::Missing) {
            return DisplayPath(path) + ", the CRL of " + authority.path +
                   ", was not found: publish the CRLs first (sealbright crl, \"Publish CRL...\").";
        }
        return std::string(error.what()) + ".";
    }
    if (!IsCrlSignedBy(*crl, authority)) {
        return DisplayPath(path) + " is not signed by " + authority.path + ": publish it again.";
    }
    if (crl->nextUpdate && *crl->nextUpdate < now) {
        return DisplayPath(path) + " is out of date since " + IsoTime(*crl->nextUpdate) +
               ", and clients refuse it: publish it again.";
    }
    return {};
}

// Every authority of the folder with its CRL (none for one that may not sign CRLs), or nothing
// after the message that says why not.
std::optional<std::vector<PublishedAuthority>> PublishedAuthorities(UserDialogs& dialogs) {
    const std::time_t now = std::time(nullptr);
    std::vector<PublishedAuthority> authorities;
    for (const InventoryEntry& entry : ReadInventory(now).entries) {
        if (!entry.facts.IsCA()) {
            continue;
        }
        PublishedAuthority authority{entry.name, entry.facts, std::nullopt};
        if (MaySignCrls(entry.facts)) {
            if (const std::string problem = CrlProblem(entry.facts, entry.name, now, authority.crl);
                !problem.empty()) {
                dialogs.ShowMessage(problem);
                return std::nullopt;
            }
        }
        authorities.push_back(std::move(authority));
    }
    if (authorities.empty()) {
        dialogs.ShowMessage("No authority of " + DisplayPath(kCertificateFolder) +
                            " to publish: generate the root CA first.");
        return std::nullopt;
    }
    return authorities;
}

OperationOutcome Export(const ExportChoice& choice, OperationLog& log, UserDialogs& dialogs,
                        const CancelToken* cancel) {
    const bool ofCertificate =
        choice.fullchain || choice.chain || choice.key || choice.p12 || choice.der || choice.crl;
    if (!ofCertificate && !choice.publish) {
        dialogs.ShowMessage("Choose at least one file to export.");
        return {};
    }
    if (ofCertificate && choice.name.empty()) {
        dialogs.ShowMessage("Choose a certificate of " + DisplayPath(kCertificateFolder) +
                            " to export.");
        return {};
    }
    if (ofCertificate) {
        // The rule every operation on a certificate of the folder names it by.
        CheckFileName("certificate name", choice.name);
    }
    if (choice.folder.empty()) {
        dialogs.ShowMessage("Choose a folder to export to.");
        return {};
    }
    if (choice.p12 && choice.exportPassword.empty()) {
        dialogs.ShowMessage("The PKCS #12 file needs an export password.");
        return {};
    }
    CheckCharacters("export folder", choice.folder);
    if (choice.p12) {
        // What OpenSSL reads of one line on its standard input: a longer password would be cut
        // short without a word.
        CheckCharacters("export password", choice.exportPassword);
        if (choice.exportPassword.size() > kMaxPasswordBytes) {
            throw InputError("The export password must not be longer than " +
                             std::to_string(kMaxPasswordBytes) + " bytes");
        }
    }
    const std::optional<FolderLock> lock = LockFolderToWrite(dialogs);
    if (!lock) {
        return {};
    }
    std::vector<PublishedAuthority> published;
    if (choice.publish) {
        std::optional<std::vector<PublishedAuthority>> authorities = PublishedAuthorities(dialogs);
        if (!authorities) {
            return {};
        }
        published = std::move(*authorities);
    }
    if (!ofCertificate) {
        OperationPlan plan;
        plan.heading = "Publish the authorities of " + DisplayPath(kCertificateFolder) + " to " +
                       DisplayPath(choice.folder);
        plan.filesFolder = choice.folder;
        plan.leftOutOfHistory = true;
        AddPublishedFiles(plan, choice.folder, published);
        return ExecuteLockedPlans(*lock, {PlannedLevel{std::move(plan), {}}}, log, dialogs, cancel);
    }

    // What the files are made of, read first: the certificate, its key, and its issuers as the
    // folder's hierarchy finds them (the nearest first, the root last), each signed by the next.
    const CertificateFacts certificate = FolderCertificate(choice.name);
    if (choice.key || choice.p12) {
        if (const std::string problem =
                ExportedKeyProblem(choice.name, choice.keyPassword, certificate);
            !problem.empty()) {
            dialogs.ShowMessage(problem);
            return {};
        }
    }
    Hierarchy hierarchy = Hierarchy::OfFolder();
    std::vector<CertificateFacts> issuers;
    std::vector<std::string> issuerNames; // the authorities whose records hold them
    if (choice.fullchain || choice.chain || choice.p12 || choice.crl) {
        const CertificateFacts* top = &certificate;
        for (const Authority* issuer : hierarchy.IssuersOf(certificate)) {
            issuers.push_back(issuer->facts);
            issuerNames.push_back(issuer->recordName);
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

    // The CRLs of the chain, nearest first: the certificate's own when it is an authority (a
    // server that trusts it checks the certificates it signed), then each issuer's.
    std::vector<CrlFacts> crls;
    if (choice.crl) {
        std::vector<std::pair<std::string, const CertificateFacts*>> authorities;
        if (certificate.IsCA()) {
            authorities.emplace_back(choice.name, &certificate);
        }
        for (std::size_t i = 0; i < issuers.size(); ++i) {
            authorities.emplace_back(issuerNames[i], &issuers[i]);
        }
        const std::time_t now = std::time(nullptr);
        for (const auto& [name, authority] : authorities) {
            std::optional<CrlFacts> crl;
            if (const std::string problem = CrlProblem(*authority, name, now, crl);
                !problem.empty()) {
                dialogs.ShowMessage(problem);
                return {};
            }
            crls.push_back(std::move(*crl));
        }
    }
    OperationPlan plan = ExportPlanFor(choice, certificate, issuers, crls);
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
    if (choice.publish) {
        AddPublishedFiles(plan, choice.folder, published);
    }
    return ExecuteLockedPlans(*lock, {PlannedLevel{std::move(plan), {}}}, log, dialogs, cancel);
}

} // namespace

OperationOutcome ExportCertificate(const ExportChoice& choice, OperationLog& log,
                                   UserDialogs& dialogs, const CancelToken* cancel) {
    return RefusalsAsMessages(dialogs, [&] { return Export(choice, log, dialogs, cancel); });
}

} // namespace sealbright
