#pragma once

#include "base/CancelToken.h"
#include "trust/TrustOperation.h"

#include <QObject>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sealbright {

using TrustStores = std::vector<std::unique_ptr<TrustStore>>;

// Reads on a thread of its own which stores trust a root, for the trust dialog: the stores run
// certutil, keytool and the OpenSSL program, and the window must not wait for them. Checked
// reports the overview on this object's thread.
class TrustCheck : public QObject {
    Q_OBJECT

public:
    explicit TrustCheck(std::shared_ptr<const TrustStores> stores, QObject* parent = nullptr);
    ~TrustCheck() override; // cancels a running check and waits for it

    // Starts checking the root `certificate`, in place of a check that runs.
    void Start(std::string certificate);
    // Stops a running check; it reports nothing.
    void Cancel();

signals:
    void Checked(const sealbright::TrustOverview& overview);

private:
    std::shared_ptr<const TrustStores> stores_;
    CancelToken cancel_;
    std::thread worker_;
    unsigned generation_ = 0; // the check whose overview counts
};

} // namespace sealbright
