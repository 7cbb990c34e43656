/*
 * Declares two trust stores built on NSS databases and reached through certutil. One covers the
 * user's shared database under the home folder and is keyed "nss"; the other covers every Firefox
 * profile and is keyed "firefox". Both keep only the home folder and work out their databases from
 * it on each call.
 */
#pragma once

#include "trust/TrustStore.h"

namespace sealbright {

// "This user's NSS database (Chromium, Chrome and other programs)": ~/.pki/nssdb, made when
// missing.
class UserNssTrustStore : public TrustStore {
public:
    // An empty home is accepted here; Missing then reports that HOME is not set.
    explicit UserNssTrustStore(std::string home) : home_(std::move(home)) {}

    std::string Key() const override { return "nss"; }
    std::string Caption() const override;
    std::string Missing() const override;
    std::vector<StoreReport> Check(const RootIdentity& root,
                                   const CancelToken* cancel) const override;
    std::vector<StoreReport> Install(const std::string& certificate, const RootIdentity& root,
                                     const CancelToken* cancel) const override;
    std::vector<StoreReport> Remove(const RootIdentity& root,
                                    const CancelToken* cancel) const override;
    std::vector<ListedRoot> List(std::string& problem, const CancelToken* cancel) const override;

private:
    // Derived from home_ on each call; no path is stored.
    std::string Folder() const { return home_ + "/.pki/nssdb"; }
    std::string home_;
};

// "Firefox profiles": the NSS database of each profile that profiles.ini names.
class FirefoxTrustStore : public TrustStore {
public:
    explicit FirefoxTrustStore(std::string home) : home_(std::move(home)) {}

    std::string Key() const override { return "firefox"; }
    std::string Caption() const override { return "Firefox profiles"; }
    std::string Missing() const override;
    std::vector<StoreReport> Check(const RootIdentity& root,
                                   const CancelToken* cancel) const override;
    std::vector<StoreReport> Install(const std::string& certificate, const RootIdentity& root,
                                     const CancelToken* cancel) const override;
    std::vector<StoreReport> Remove(const RootIdentity& root,
                                    const CancelToken* cancel) const override;
    std::vector<ListedRoot> List(std::string& problem, const CancelToken* cancel) const override;

private:
    // Profiles are searched for under this folder on every call, never cached.
    std::string home_;
};

} // namespace sealbright
