#pragma once

#include "base/CancelToken.h"

#include <QObject>
#include <QString>

#include <string>
#include <thread>
#include <vector>

namespace sealbright {

// Verifies a chain on a thread of its own, for the status bar: the window stays responsive and
// the log untouched. Checked reports the summary on this object's thread.
class ChainCheck : public QObject {
    Q_OBJECT

public:
    explicit ChainCheck(QObject* parent = nullptr);
    ~ChainCheck() override; // cancels a running check and waits for it

    // Starts checking `chain` (from the certificate to the root), in place of a check that runs.
    void Start(std::vector<std::string> chain);
    // Stops a running check; it reports nothing.
    void Cancel();

signals:
    void Checked(const QString& summary);

private:
    CancelToken cancel_;
    std::thread worker_;
    unsigned generation_ = 0; // the check whose summary counts
};

} // namespace sealbright
