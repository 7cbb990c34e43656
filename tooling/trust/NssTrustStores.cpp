/*
 * Adapts NssStore to the TrustStore interface for two kinds of place: the user's ~/.pki/nssdb,
 * reported under the store's caption, and each Firefox profile found under home, reported one by
 * one under the profile's name. Each call builds a fresh NssStore for the folder and forwards to
 * it, so nothing is kept between calls. Profiles are looked up again on every call. Listing
 * gathers the Sealbright nicknames of each place and joins the failures of all places into one
 * problem text.
 */
#include "trust/NssTrustStores.h"

#include "trust/FirefoxProfiles.h"
#include "trust/NssStore.h"

#include <functional>

namespace sealbright {
namespace {

using PlaceAction = std::function<std::string(const NssStore&)>;

// One report per Firefox profile, each from its own database.
std::vector<StoreReport> EachProfile(const std::string& home, const PlaceAction& action) {
    // With no profile found this gives an empty vector rather than a report; Missing is where that
    // case is told.
    std::vector<StoreReport> reports;
    for (const FirefoxProfile& profile : FindFirefoxProfiles(home)) {
        reports.push_back({"Firefox profile " + profile.name, action(NssStore(profile.folder))});
    }
    return reports;
}

// Roots found are kept even when the listing fails; each failure is appended to `problem` as
// "place: reason".
void AddListed(std::vector<ListedRoot>& roots, std::string& problem, const std::string& place,
               const NssStore& store, const CancelToken* cancel) {
    std::string failure;
    for (std::string& nickname : store.SealbrightRoots(failure, cancel)) {
        roots.push_back({place, std::move(nickname)});
    }
    if (!failure.empty()) {
        // Two failing profiles give "Firefox profile a: X; Firefox profile b: Y".
        problem += (problem.empty() ? "" : "; ") + place + ": " + failure;
    }
}

} // namespace

std::string UserNssTrustStore::Caption() const {
    return "This user's NSS database (Chromium, Chrome and other programs)";
}

std::string UserNssTrustStore::Missing() const {
    if (home_.empty()) {
        return "HOME is not set";
    }
    // An empty text means nothing is missing. The database folder is not checked, since Install
    // creates it and a missing one reads as not trusted.
    return NssStore::Tool().empty() ? NssStore::kMissingTool : "";
}

std::vector<StoreReport> UserNssTrustStore::Check(const RootIdentity& root,
                                                  const CancelToken* cancel) const {
    return {{Caption(), NssStore(Folder()).State(root, cancel)}};
}

std::vector<StoreReport> UserNssTrustStore::Install(const std::string& certificate,
                                                    const RootIdentity& root,
                                                    const CancelToken* cancel) const {
    return {{Caption(), NssStore(Folder()).Install(certificate, root, cancel)}};
}

std::vector<StoreReport> UserNssTrustStore::Remove(const RootIdentity& root,
                                                   const CancelToken* cancel) const {
    return {{Caption(), NssStore(Folder()).Remove(root, cancel)}};
}

std::vector<ListedRoot> UserNssTrustStore::List(std::string& problem,
                                                const CancelToken* cancel) const {
    std::vector<ListedRoot> roots;
    std::string failure;
    // AddListed puts the caption and ": " before its failure, which a single place does not need.
    AddListed(roots, failure, Caption(), NssStore(Folder()), cancel);
    if (!failure.empty()) {
        // Removes the caption and its two separator characters: "<caption>: reason" becomes
        // "reason".
        problem = failure.substr(Caption().size() + 2);
    }
    return roots;
}

std::string FirefoxTrustStore::Missing() const {
    if (home_.empty()) {
        return "HOME is not set";
    }
    if (NssStore::Tool().empty()) {
        return NssStore::kMissingTool;
    }
    // The profile search runs here and again in each operation, so profiles made or removed in
    // between are seen.
    return FindFirefoxProfiles(home_).empty() ? "no Firefox profile found" : "";
}

std::vector<StoreReport> FirefoxTrustStore::Check(const RootIdentity& root,
                                                  const CancelToken* cancel) const {
    return EachProfile(home_, [&](const NssStore& store) { return store.State(root, cancel); });
}

std::vector<StoreReport> FirefoxTrustStore::Install(const std::string& certificate,
                                                    const RootIdentity& root,
                                                    const CancelToken* cancel) const {
    return EachProfile(
        home_, [&](const NssStore& store) { return store.Install(certificate, root, cancel); });
}

std::vector<StoreReport> FirefoxTrustStore::Remove(const RootIdentity& root,
                                                   const CancelToken* cancel) const {
    return EachProfile(home_, [&](const NssStore& store) { return store.Remove(root, cancel); });
}

std::vector<ListedRoot> FirefoxTrustStore::List(std::string& problem,
                                                const CancelToken* cancel) const {
    std::vector<ListedRoot> roots;
    // Every profile is listed even after one fails, so the readable ones still contribute their
    // roots.
    for (const FirefoxProfile& profile : FindFirefoxProfiles(home_)) {
        AddListed(roots, problem, "Firefox profile " + profile.name, NssStore(profile.folder),
                  cancel);
    }
    if (!problem.empty()) {
        // The "failed: " prefix is added once, before the joined reasons of all profiles.
        problem = "failed: " + problem;
    }
    return roots;
}

} // namespace sealbright
