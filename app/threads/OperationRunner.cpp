#include "threads/OperationRunner.h"

#include <QMetaObject>

namespace sealbright {

OperationRunner::OperationRunner(OperationLog& log, UserDialogs& dialogs, QObject* parent)
    : QObject(parent), log_(*this, log), dialogs_(*this, dialogs) {}

OperationRunner::~OperationRunner() {
    CancelAndWait();
}

bool OperationRunner::Start(Operation operation) {
    if (running_) {
        return false;
    }
    cancel_.Reset();
    dialogs_.Reopen();
    running_ = true;
    worker_ = std::thread([this, operation = std::move(operation)] {
        OperationOutcome outcome;
        std::exception_ptr error;
        try {
            outcome = operation(log_, dialogs_, cancel_);
        } catch (...) {
            error = std::current_exception();
        }
        // Queued behind every log call the operation made, so the log is complete when the
        // window hears of the end.
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome), error] { WorkerEnded(outcome, error); },
            Qt::QueuedConnection);
    });
    return true;
}

void OperationRunner::Cancel() {
    if (running_) {
        cancel_.Cancel();
    }
}

void OperationRunner::CancelAndWait() {
    if (!worker_.joinable()) {
        return;
    }
    dialogs_.Abandon();
    cancel_.Cancel();
    worker_.join();
}

void OperationRunner::WorkerEnded(const OperationOutcome& outcome, std::exception_ptr error) {
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = false;
    emit Finished(outcome, error);
}

} // namespace sealbright
