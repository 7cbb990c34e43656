#pragma once

#include "trust/TrustStore.h"

namespace sealbright {

// "Java (keytool)": the default Java's cacerts (or the keystore named), through keytool, the
// keystore's password on keytool's standard input. Changes go through pkexec when the keystore
// is not writable and Sealbright does not run as root. A root counts as trusted when its alias
// is a trusted certificate entry with the root's SHA-256 fingerprint.
class JavaTrustStore : public TrustStore {
public:
    // An empty `keystore` means the default Java's cacerts.
    JavaTrustStore(std::string keystore, std::string password);

    std::string Key() const override { return "java"; }
    std::string Caption() const override { return "Java (keytool)"; }
    std::string Missing() const override;
    bool NeedsAdministrator() const override;
    std::vector<StoreReport> Check(const RootIdentity& root,
                                   const CancelToken* cancel) const override;
    std::vector<StoreReport> Install(const std::string& certificate, const RootIdentity& root,
                                     const CancelToken* cancel) const override;
    std::vector<StoreReport> Remove(const RootIdentity& root,
                                    const CancelToken* cancel) const override;
    std::vector<ListedRoot> List(std::string& problem, const CancelToken* cancel) const override;

    const std::string& Keystore() const { return keystore_; }

private:
    // keytool's output, or "failed: " and the reason in `problem`.
    bool Keytool(std::vector<std::string> arguments, bool change, std::string& output,
                 std::string& problem, const CancelToken* cancel) const;
    // "trusted", "not trusted" or "failed: ...".
    std::string State(const RootIdentity& root, const CancelToken* cancel) const;
    std::string keytool_;
    std::string keystore_;
    std::string password_;
};

} // namespace sealbright
