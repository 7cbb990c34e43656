#pragma once

#include "base/CancelToken.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"
#include "trust/TrustStore.h"

#include <string>
#include <vector>

namespace sealbright {

// Which root, into or out of which stores.
struct TrustChoice {
    std::string certificate = "./Certs/CA.crt";
    bool install = true; // false: remove
    // The stores' keys ("nss", "firefox", ...). When empty: installing uses this user's own
    // stores (nss, firefox) that can be used here; removing uses every store that holds the root.
    std::vector<std::string> stores;
};

// The keys of the stores, as the command line takes them.
const std::vector<std::string>& TrustStoreKeys();

// Trusts or removes the root in each chosen store, then checks each, and writes one line per
// place in the log: "CAPTION: STATE". Refuses with a message, before any store is touched: a
// certificate that does not read, a certificate that is not a self-signed authority, an unknown
// store, a chosen store that cannot be used here (its line names what to install). Before
// installing a root without name constraints it asks, since once trusted it can vouch for any
// name. Succeeds when no place failed.
OperationOutcome TrustOperation(const TrustChoice& choice,
                                const std::vector<std::unique_ptr<TrustStore>>& stores,
                                OperationLog& log, UserDialogs& dialogs,
                                const CancelToken* cancel = nullptr);

// Writes, per store, the Sealbright roots it holds ("none" when it holds none), or why the store
// cannot be used.
OperationOutcome ListTrustOperation(const std::vector<std::unique_ptr<TrustStore>>& stores,
                                    OperationLog& log, const CancelToken* cancel = nullptr);

// What the trust dialog shows: each store with whether it can be used and, per place, whether it
// trusts the root. `problem` is set, and nothing returned, when the root does not read.
struct StoreStatus {
    std::string key;
    std::string caption;
    std::string missing; // empty when usable
    bool needsAdministrator = false;
    std::vector<StoreReport> reports;
};
struct TrustOverview {
    std::string problem; // set when the root does not read; then `stores` is empty
    RootIdentity root;
    std::vector<StoreStatus> stores;
};
TrustOverview CheckTrustStores(const std::string& certificate,
                               const std::vector<std::unique_ptr<TrustStore>>& stores,
                               const CancelToken* cancel = nullptr);

} // namespace sealbright
