/*
 * Turns a trust choice into Install or Remove calls on the TrustStore objects and writes each
 * place's answer to the operation log. TrustOperation settles the list of stores first, refusing
 * unknown or unusable ones. It then takes the folder's read lock, reads and vets the root through
 * ReadRoot, and asks about missing name constraints before it touches any store.
 * ListTrustOperation and CheckTrustStores walk every store in the given order without taking a
 * lock.
 */
#include "trust/TrustOperation.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "inventory/Hierarchy.h"
#include "parameters/CertificatePaths.h"
#include "storage/FolderLock.h"
#include "x509/CertificateReader.h"

#include <algorithm>
#include <optional>

namespace sealbright {
namespace {

// Searches by Key, in order. The first store with the key wins, and nullptr tells the caller that
// the key is unknown.
const TrustStore* FindStore(const std::vector<std::unique_ptr<TrustStore>>& stores,
                            const std::string& key) {
    for (const auto& store : stores) {
        if (store->Key() == key) {
            return store.get();
        }
    }
    return nullptr;
}

// Joins the keys with "or" before the last one. For nss, firefox, system and java the passes add
// "nss", ", firefox", ", system" and " or java".
std::string KeyList() {
    std::string list;
    const std::vector<std::string>& keys = TrustStoreKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == keys.size() ? " or " : ", ") + keys[i];
    }
    return list;
}

// The root, or a message: only a self-signed authority can anchor a chain.
std::optional<RootIdentity> ReadRoot(const std::string& certificate, std::string& problem) {
    // A certificate that does not read comes back empty, with problem set by ReadRootIdentity. One
    // that reads but is not a self-signed authority is emptied here, with a message.
    std::optional<RootIdentity> root = ReadRootIdentity(certificate, problem);
    if (root && !(root->authority && root->selfSigned)) {
        problem = DisplayPath(certificate) +
                  " is not a root certificate authority: only a self-signed CA certificate can "
                  "be trusted.";
        // The root its chain leads to, as every operation finds its issuers.
        try {
            // A ReadError while looking for the chain's root is swallowed, so the message keeps
            // only its first sentence. The refusal stands either way.
            const CertificateFacts facts = ReadCertificate(certificate);
            // Named: the issuers it gives point into it.
            Hierarchy hierarchy = Hierarchy::OfFolder();
            const std::vector<const Authority*> issuers = hierarchy.IssuersOf(facts);
            // The last issuer is named only when it is self-signed itself. A chain that stops at
            // an intermediate adds nothing to the message.
            if (!issuers.empty() && issuers.back()->facts.selfSigned) {
                problem +=
                    " Its root is " + DisplayPath(CertificatePath(issuers.back()->name)) + ".";
            }
        } catch (const ReadError&) {
        }
        root.reset();
    }
    return root;
}

// What a store holds after a cancel, place by place.
std::vector<StoreReport> AfterCancel(const TrustStore& store, const RootIdentity& root) {
    // Checks with no token, because the token is already cancelled and would cut the check short.
    // The states are then reworded as outcomes of the cancel.
    std::vector<StoreReport> reports = store.Check(root, nullptr);
    for (StoreReport& report : reports) {
        report.state = report.state == "trusted"       ? "cancelled, and the store trusts the root"
                       : report.state == "not trusted" ? "cancelled, and the store does not "
                                                         "trust the root"
                                                       : "cancelled, and then " + report.state;
    }
    return reports;
}

} // namespace

const std::vector<std::string>& TrustStoreKeys() {
    static const std::vector<std::string> keys = {"nss", "firefox", "system", "java"};
    return keys;
}

OperationOutcome TrustOperation(const TrustChoice& choice,
                                const std::vector<std::unique_ptr<TrustStore>>& stores,
                                OperationLog& log, UserDialogs& dialogs,
                                const CancelToken* cancel) {
    // Which stores, each usable here, before anything is touched.
    std::vector<const TrustStore*> chosen;
    // Every named key is checked before any store is touched. The first unknown or unusable key
    // ends the operation with a message and an empty outcome. A key named twice adds its store
    // once.
    for (const std::string& key : choice.stores) {
        const TrustStore* store = FindStore(stores, key);
        if (store == nullptr) {
            dialogs.ShowMessage("Unknown trust store '" + key + "': " + KeyList() + ".");
            return {};
        }
        if (const std::string missing = store->Missing(); !missing.empty()) {
            dialogs.ShowMessage(store->Caption() + ": " + missing);
            return {};
        }
        if (std::find(chosen.begin(), chosen.end(), store) == chosen.end()) {
            chosen.push_back(store);
        }
    }
    // With no keys given, installing takes only nss and firefox, and removing takes every store.
    // In both cases a store whose Missing is non-empty is skipped rather than refused.
    if (choice.stores.empty()) {
        for (const auto& store : stores) {
            const bool own = store->Key() == "nss" || store->Key() == "firefox";
            if ((own || !choice.install) && store->Missing().empty()) {
                chosen.push_back(store.get());
            }
        }
        if (chosen.empty()) {
            dialogs.ShowMessage("No trust store can be used here: " + stores.front()->Caption() +
                                ": " + stores.front()->Missing());
            return {};
        }
    }

    // The root stays what it is while the stores change: an operation that would replace it
    // waits for this one.
    const std::optional<FolderLock> lock = LockFolderToRead(dialogs);
    // The lock lives until the function returns, so it covers reading the root and every store
    // change.
    if (!lock) {
        return {};
    }
    std::string problem;
    const std::optional<RootIdentity> root = ReadRoot(choice.certificate, problem);
    if (!root) {
        dialogs.ShowMessage(problem);
        return {};
    }
    // The question is asked only when installing. Declining ends with an empty outcome, before the
    // log has a heading.
    if (choice.install && !root->nameConstraints &&
        !dialogs.Confirm(root->commonName +
                         " has no name constraints: once trusted, it can vouch for any name. "
                         "Trust it?")) {
        return {};
    }

    const std::string shown(DisplayPath(choice.certificate));
    log.SetHeading(choice.install ? "Trust " + shown + " as \"" + root->Nickname() + "\""
                                  : "Remove " + shown + " (\"" + root->Nickname() +
                                        "\") from the trust stores");
    log.Repaint();
    OperationOutcome outcome;
    outcome.succeeded = true;
    // Stores change in the chosen order. A cancel seen before a store stops the loop, so the later
    // stores are left untouched.
    for (const TrustStore* store : chosen) {
        if (cancel != nullptr && cancel->IsCancelled()) {
            log.Append("Cancelled: the stores above are as their lines say; the others were not "
                       "touched");
            outcome.succeeded = false;
            break;
        }
        std::vector<StoreReport> reports = choice.install
                                               ? store->Install(choice.certificate, *root, cancel)
                                               : store->Remove(*root, cancel);
        if (cancel != nullptr && cancel->IsCancelled()) {
            // The change may have been made before the cancel reached it: the store itself
            // says, looked at again to its end.
            reports = AfterCancel(*store, *root);
            outcome.succeeded = false;
        }
        for (const StoreReport& report : reports) {
            log.Append(report.place + ": " + report.state);
            // Success stays true only while no report's state starts with "failed".
            outcome.succeeded = outcome.succeeded && !report.Failed();
        }
        // A store that reports no place counts as a failure, not as a silent success.
        if (reports.empty()) {
            log.Append(store->Caption() + ": failed: nothing to change");
            outcome.succeeded = false;
        }
    }
    return outcome;
}

OperationOutcome ListTrustOperation(const std::vector<std::unique_ptr<TrustStore>>& stores,
                                    OperationLog& log, const CancelToken* cancel) {
    log.SetHeading("Sealbright roots in the trust stores");
    log.Repaint();
    OperationOutcome outcome;
    outcome.succeeded = true;
    // An unusable store is logged but does not fail the listing. Only a problem from List does,
    // and the roots found before it are still logged.
    for (const auto& store : stores) {
        if (const std::string missing = store->Missing(); !missing.empty()) {
            log.Append(store->Caption() + ": " + missing);
            continue;
        }
        std::string problem;
        const std::vector<ListedRoot> roots = store->List(problem, cancel);
        // "none" is written only when there is neither a root nor a problem.
        if (roots.empty() && problem.empty()) {
            log.Append(store->Caption() + ": none");
        }
        for (const ListedRoot& root : roots) {
            log.Append(root.place + ": " + root.name);
        }
        if (!problem.empty()) {
            log.Append(store->Caption() + ": " + problem);
            outcome.succeeded = false;
        }
    }
    return outcome;
}

TrustOverview CheckTrustStores(const std::string& certificate,
                               const std::vector<std::unique_ptr<TrustStore>>& stores,
                               const CancelToken* cancel) {
    TrustOverview overview;
    // A certificate that does not read, or is not a root, leaves overview.problem set and returns
    // before any store is looked at.
    const std::optional<RootIdentity> root = ReadRoot(certificate, overview.problem);
    if (!root) {
        return overview;
    }
    overview.root = *root;
    for (const auto& store : stores) {
        // Every store gets an entry, even one that cannot be used. Reports are filled only when
        // Missing is empty.
        StoreStatus status{
            store->Key(), store->Caption(), store->Missing(), store->NeedsAdministrator(), {}};
        if (status.missing.empty()) {
            status.reports = store->Check(*root, cancel);
        }
        overview.stores.push_back(std::move(status));
    }
    return overview;
}

} // namespace sealbright
