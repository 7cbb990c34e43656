#include "operations/RenewOperation.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "inventory/Inventory.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/PlanExecution.h"
#include "token/KeyPlace.h"
#include "token/TokenChecks.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"

#include <algorithm>
#include <ctime>
#include <tuple>

namespace sealbright {
namespace {

bool Replaced(const InventoryEntry& entry) {
    return entry.status == Status::Superseded || entry.status == Status::Revoked;
}

// The authority of the folder that signs `certificate` again: one of its issuer's name that is
// in force before one that was replaced (a root renewed with a new key replaces the one whose key
// signed it), one whose key verifies it before another, the one that ends last. An authority
// that was replaced counts only when its key verifies it. Null when there is none.
const InventoryEntry* IssuerOf(const Inventory& inventory, const InventoryEntry& certificate) {
    const InventoryEntry* issuer = nullptr;
    std::tuple<bool, bool, std::time_t> best;
    for (const InventoryEntry& entry : inventory.entries) {
        if (&entry == &certificate || !entry.facts.IsCA() ||
            !SameName(certificate.facts.issuer, entry.facts.subject)) {
            continue;
        }
        const bool inForce = !Replaced(entry);
        const bool signs = IsSignedBy(certificate.facts, entry.facts);
        const std::tuple<bool, bool, std::time_t> rank{inForce, signs, entry.facts.notAfter};
        if ((inForce || signs) && (issuer == nullptr || rank > best)) {
            issuer = &entry;
            best = rank;
        }
    }
    return issuer;
}

// Why the certificate's own key cannot make its request, or nothing.
std::string KeyProblem(const std::string& key, const std::string& password,
                       const CertificateFacts& certificate) {
    try {
        if (!OpenPrivateKey(key, password).Belongs(certificate)) {
            return Shown(key) + " is not the key of " + certificate.path;
        }
    } catch (const ReadError& error) {
        switch (error.Problem()) {
        case ReadProblem::Missing:
            return Shown(key) + " was not found: renew with a new key";
        case ReadProblem::NeedsPassword:
            return Shown(key) + " cannot be read without a password: give the key password";
        case ReadProblem::WrongPassword:
            return Shown(key) + " cannot be read with this password";
        default:
            return error.what();
        }
    }
    return {};
}

} // namespace

OperationOutcome RenewCertificate(const CertParameters& parameters, const RenewChoice& choice,
                                  OperationLog& log, UserDialogs& dialogs,
                                  const CancelToken* cancel) {
    CheckFileName("name", choice.name);
    const std::optional<FolderLock> lock = LockFolderToWrite(dialogs);
    if (!lock) {
        return {};
    }
    const std::string certificate = CertificatePath(choice.name);
    const std::string shown = Shown(certificate);
    // What the folder holds, read as `list` reads it: the certificate's issuer and status.
    const Inventory inventory = ReadInventory(std::time(nullptr));
    const auto found =
        std::find_if(inventory.entries.begin(), inventory.entries.end(),
                     [&](const InventoryEntry& entry) { return entry.name == choice.name; });
    if (found == inventory.entries.end()) {
        try {
            ReadCertificate(certificate);
        } catch (const ReadError& error) {
            dialogs.ShowMessage(error.Problem() == ReadProblem::Missing
                                    ? shown + " was not found: there is nothing to renew"
                                    : std::string(error.what()));
            return {};
        }
        dialogs.ShowMessage(shown + " cannot be renewed: it is not in " +
                            Shown(kCertificateFolder));
        return {};
    }
    const InventoryEntry& entry = *found;
    if (Replaced(entry)) {
        dialogs.ShowMessage(shown + " was " + StatusName(entry.status) +
                            " by its issuer: renew the certificate that is in force instead");
        return {};
    }
    RenewedCertificate old{choice.name, entry.facts, {}, Exists(KeyPath(choice.name))};
    old.signedInForce = static_cast<std::size_t>(std::count_if(
        inventory.entries.begin(), inventory.entries.end(), [&](const InventoryEntry& signedByIt) {
            return signedByIt.issuer == choice.name && !Replaced(signedByIt);
        }));
    if (entry.role != Role::Root) {
        const InventoryEntry* issuer = IssuerOf(inventory, entry);
        if (issuer == nullptr) {
            dialogs.ShowMessage(shown + " cannot be renewed: the authority that signed it (" +
                                entry.facts.issuer.text + ") is not in " +
                                Shown(kCertificateFolder));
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
        if (const std::string problem =
                KeyProblem(KeyPath(choice.name), parameters.KeyPasswd, entry.facts);
            !problem.empty()) {
            dialogs.ShowMessage(problem);
            return {};
        }
    }
    return ExecuteLockedPlans(*lock, {RenewPlan(parameters, choice, old)}, log, dialogs, cancel);
}

} // namespace sealbright
