#pragma once

#include "trust/TrustStore.h"

namespace sealbright {

// "System store (administrator rights)": the root as a file of its own in
// /usr/local/share/ca-certificates/sealbright/, then update-ca-certificates, which puts it in
// /etc/ssl/certs and the system bundle that OpenSSL, curl, GnuTLS, Go and most programs read.
// Changes are made by Sealbright's helper program (SystemStoreChange.h), through pkexec unless
// Sealbright runs as root or the store lies under a prefix. A root counts as trusted when the
// system bundle verifies it.
class SystemTrustStore : public TrustStore {
public:
    SystemTrustStore(std::string prefix, std::string helper)
        : prefix_(std::move(prefix)), helper_(std::move(helper)) {}

    std::string Key() const override { return "system"; }
    std::string Caption() const override { return "System store (administrator rights)"; }
    std::string Missing() const override;
    bool NeedsAdministrator() const override;
    std::vector<StoreReport> Check(const RootIdentity& root,
                                   const CancelToken* cancel) const override;
    std::vector<StoreReport> Install(const std::string& certificate, const RootIdentity& root,
                                     const CancelToken* cancel) const override;
    std::vector<StoreReport> Remove(const RootIdentity& root,
                                    const CancelToken* cancel) const override;
    std::vector<ListedRoot> List(std::string& problem, const CancelToken* cancel) const override;

    // Where Sealbright's roots go, and the bundle that is checked.
    std::string Folder() const;
    std::string Bundle() const;

private:
    std::string File(const RootIdentity& root) const;
    bool BundleVerifies(const RootIdentity& root, const CancelToken* cancel) const;
    // Has the helper make the change as root: the root's file written, or removed, then the
    // store updated. Empty, or "failed: " and the reason.
    std::string Change(const RootIdentity& root, bool install, const CancelToken* cancel) const;
    std::string prefix_;
    std::string helper_;
};

} // namespace sealbright
