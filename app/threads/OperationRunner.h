#pragma once

#include "base/CancelToken.h"
#include "report/OperationOutcome.h"
#include "threads/CrossThread.h"

#include <QObject>

#include <exception>
#include <functional>
#include <thread>

namespace sealbright {

// Runs one operation at a time on a worker thread, so that the window stays responsive while
// the OpenSSL program works. The operation gets a log and dialogs that hand their calls to the
// given ones on this object's thread (the user-interface thread), and a cancel token. When it
// has ended, Finished reports on this object's thread how it ended, or what it threw.
class OperationRunner : public QObject {
    Q_OBJECT

public:
    using Operation = std::function<OperationOutcome(OperationLog& log, UserDialogs& dialogs,
                                                     const CancelToken& cancel)>;

    OperationRunner(OperationLog& log, UserDialogs& dialogs, QObject* parent = nullptr);
    ~OperationRunner() override; // cancels a running operation and waits for it

    bool IsRunning() const { return running_; }
    // False, and nothing starts, while another operation runs.
    bool Start(Operation operation);
    // Stops the running operation's command; the operation then ends by itself.
    void Cancel();
    // Cancels and returns once the worker has ended, without waiting for the window's thread:
    // a question the operation puts meanwhile is answered "no".
    void CancelAndWait();

signals:
    // `outcome` is the operation's own; when it threw, `error` holds what it threw and
    // `outcome` is that of an operation that did not succeed and wrote nothing.
    void Finished(const sealbright::OperationOutcome& outcome, std::exception_ptr error);

private:
    void WorkerEnded(const OperationOutcome& outcome, std::exception_ptr error);

    QueuedLog log_;
    BlockingDialogs dialogs_;
    CancelToken cancel_;
    std::thread worker_;
    bool running_ = false;
};

} // namespace sealbright
