#include "threads/BackgroundTask.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace sealbright {

BackgroundTask::BackgroundTask(QObject* parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask() {
    Cancel();
}

void BackgroundTask::Cancel() {
    ++generation_;
    if (running_) {
        running_->Cancel();
        running_.reset();
    }
}

void BackgroundTask::Start(std::function<Delivery(const CancelToken&)> work) {
    Cancel();
    auto cancel = std::make_shared<CancelToken>();
    running_ = cancel;
    const unsigned generation = generation_;
    // The worker never touches this object, which may be gone by the time it ends: the result
    // goes to the application's thread, which hands it on only while this object is there and
    // still waits for that task.
    const QPointer<BackgroundTask> self(this);
    QThreadPool::globalInstance()->start([self, generation, cancel, work = std::move(work)] {
        Delivery delivery = work(*cancel);
        if (cancel->IsCancelled()) {
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, delivery = std::move(delivery)] {
                if (self.isNull() || self->generation_ != generation) {
                    return;
                }
                self->running_.reset();
                delivery();
            },
            Qt::QueuedConnection);
    });
}

} // namespace sealbright
