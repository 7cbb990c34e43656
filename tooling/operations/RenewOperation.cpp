#include "operations/RenewOperation.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "inventory/Hierarchy.h"
#include "operations/Refusals.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/PlanExecution.h"
#include "record/AuthorityRecord.h"
#include "token/KeyPlace.h"
#include "token/TokenChecks.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"

#include <ctime>

namespace sealbright {
namespace {

OperationOutcome Renew(const CertParameters& parameters, const RenewChoice& choice,
                       OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
    CheckFileName("name", choice.name);
    const std::optional<FolderLock> lock = LockFolderToWrite(dialogs);
    if (!lock) {
        return {};
    }
    const std::string shown = DisplayPath(CertificatePath(choice.name));
    const CertificateFacts facts = FolderCertificate(choice.name, "there is nothing to renew");
    // Its issuer and standing as every operation finds them.
    Hierarchy hierarchy = Hierarchy::OfFolder();
    if (const Standing standing = hierarchy.StandingOf(facts); standing.revoked) {
        dialogs.ShowMessage(shown + " was " + (standing.Superseded() ? "superseded" : "revoked") +
                            " by its issuer: renew the certificate that is in force instead");
        return {};
    }
    RenewedCertificate old{choice.name, facts, {}, Exists(KeyPath(choice.name))};
    // What an authority signed that is in force, as its record holds it: no leaf is opened.
    if (facts.IsCA()) {
        try {
            const std::time_t now = std::time(nullptr);
            const std::vector<RecordEntry> record = ReadRecord(RecordPath(choice.name));
            // A root's record holds the root itself.
            const RecordEntry* itself = FindEntry(record, facts.serialHex);
            for (const RecordEntry& signedByIt : record) {
                const std::optional<std::time_t> end = RecordTime(signedByIt.expires);
                if (&signedByIt != itself && signedByIt.state == RecordState::Valid && end &&
                    *end > now) {
                    old.signedEnds.push_back(static_cast<long long>(*end));
                }
            }
        } catch (const ReadError& error) {
            dialogs.ShowMessage(error.what());
            return {};
        }
        old.signedInForce = old.signedEnds.size();
    }
    if (!facts.selfSigned) {
        const Authority* issuer = hierarchy.RenewingAuthorityOf(facts);
        if (issuer == nullptr) {
            dialogs.ShowMessage(shown + " cannot be renewed: the authority that signed it (" +
                                facts.issuer.text + ") is not in " +
                                DisplayPath(kCertificateFolder));
            return {};
        }
        old.issuerName = issuer->name;
    }
    // An authority's key may live on a token, checked there once the PIN is known.
    try {
        old.token = WithModule(ReadKeyPlace(choice.name));
    } catch (const ReadError& error) {
        dialogs.ShowMessage(error.what());
        return {};
    }
    // Its own key makes the request, unless a new one replaces it.
    if (!choice.newKey && !old.token) {
        if (const std::string problem = KeyProblem(KeyPath(choice.name), parameters.KeyPasswd,
                                                   facts, "renew with a new key");
            !problem.empty()) {
            dialogs.ShowMessage(problem);
            return {};
        }
    }
    return ExecuteLockedPlans(*lock, {RenewPlan(parameters, choice, old)}, log, dialogs, cancel);
}

} // namespace

OperationOutcome RenewCertificate(const CertParameters& parameters, const RenewChoice& choice,
                                  OperationLog& log, UserDialogs& dialogs,
                                  const CancelToken* cancel) {
    return RefusalsAsMessages(dialogs,
                              [&] { return Renew(parameters, choice, log, dialogs, cancel); });
}

} // namespace sealbright
