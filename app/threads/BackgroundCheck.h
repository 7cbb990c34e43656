#pragma once

#include "base/CancelToken.h"

#include <QObject>
#include <QString>

#include <functional>
#include <thread>

namespace sealbright {

// Runs a check for the status bar on a thread of its own, so that the window stays responsive:
// Checked reports its summary on this object's thread. A new check takes the place of one that
// runs, which then reports nothing.
class BackgroundCheck : public QObject {
    Q_OBJECT

public:
    explicit BackgroundCheck(QObject* parent = nullptr);
    ~BackgroundCheck() override; // cancels a running check and waits for it

    // Starts `check`, which should end soon once its token is cancelled.
    void Start(std::function<QString(const CancelToken&)> check);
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
