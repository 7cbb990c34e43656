#pragma once

#include "base/CancelToken.h"
#include "process/RunAndCapture.h"
#include "trust/RootIdentity.h"

#include <memory>
#include <string>
#include <vector>

namespace sealbright {

// What one place of a store says about a root. A store is one place, except "Firefox profiles",
// which has one place per profile.
struct StoreReport {
    std::string place; // "This user's NSS database (...)", "Firefox profile default-release"
    // After Check: "trusted", "not trusted", or "failed: " and the reason.
    // After Install: "installed and verified", "already trusted", or "failed: " and the reason.
    // After Remove: "removed and verified", "not installed", or "failed: " and the reason.
    std::string state;

    bool Failed() const { return state.starts_with("failed"); }
};

// A root that a store holds, as List shows it.
struct ListedRoot {
    std::string place;
    std::string name; // the nickname, alias or file name the root was installed under
};

// A trust store of this machine: this user's NSS database, the Firefox profiles, the system's
// certificate authorities, the default Java's cacerts. Every store names the roots it adds
// after RootIdentity, so that removing takes away exactly what was added and nothing else, and
// checks its own work after each change.
class TrustStore {
public:
    virtual ~TrustStore() = default;

    // "nss", "firefox", "system", "java": the command line's name for the store.
    virtual std::string Key() const = 0;
    // The dialog's caption: "Firefox profiles".
    virtual std::string Caption() const = 0;
    // Empty when the store can be used here; otherwise why not and what to install:
    // "certutil is missing (install libnss3-tools)", "no Firefox profile found".
    virtual std::string Missing() const = 0;
    // True when changing it asks for administrator rights.
    virtual bool NeedsAdministrator() const { return false; }

    virtual std::vector<StoreReport> Check(const RootIdentity& root,
                                           const CancelToken* cancel) const = 0;
    // Adds `certificate` (the root's PEM file) as a trusted authority for TLS servers.
    virtual std::vector<StoreReport> Install(const std::string& certificate,
                                             const RootIdentity& root,
                                             const CancelToken* cancel) const = 0;
    virtual std::vector<StoreReport> Remove(const RootIdentity& root,
                                            const CancelToken* cancel) const = 0;
    // Every Sealbright root the store holds; when a place cannot be read, `problem` says why
    // ("failed: " and the reason) and the roots of the other places are still listed.
    virtual std::vector<ListedRoot> List(std::string& problem, const CancelToken* cancel) const = 0;
};

// A store's failed command as its state says it: "failed: WHAT: exit status 1 (what the program
// wrote)".
std::string CommandFailure(std::string_view what, const RunResult& result);

// Where the stores are. The defaults are this machine's own; each can be moved, for a system
// image being prepared and for tests, which never touch the machine's real stores.
struct TrustLocations {
    std::string home; // this user's home folder: ~/.pki/nssdb, ~/.mozilla/firefox, ...
    // Prefixed to every path of the system store ("/usr/local/share/ca-certificates", ...);
    // empty for the machine's own. With a prefix, no administrator rights are asked for.
    std::string systemPrefix;
    // The Java keystore; empty for the default Java's cacerts.
    std::string javaKeystore;
    // The keystore's password: the JDK's documented default for cacerts unless set.
    std::string javaPassword = "changeit";
    // Sealbright's helper program that changes the system store as root (SystemStoreChange.h);
    // empty when it cannot be found.
    std::string systemHelper;

    // HOME, SEALBRIGHT_SYSTEM_STORE_PREFIX, SEALBRIGHT_JAVA_KEYSTORE and
    // SEALBRIGHT_JAVA_KEYSTORE_PASSWORD; the defaults for those unset. The helper is the one
    // beside the running program (the build tree, and the window program's libexec folder) or
    // where the install puts it relative to the running program.
    static TrustLocations FromEnvironment();
};

// The stores, in the order the dialog and the command line show them: nss, firefox, system,
// java. Every store is listed, also one that cannot be used here (see Missing).
std::vector<std::unique_ptr<TrustStore>> MakeTrustStores(const TrustLocations& locations);

} // namespace sealbright
