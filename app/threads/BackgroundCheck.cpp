#include "threads/BackgroundCheck.h"

#include <QMetaObject>

namespace sealbright {

BackgroundCheck::BackgroundCheck(QObject* parent) : QObject(parent) {}

BackgroundCheck::~BackgroundCheck() {
    Cancel();
}

void BackgroundCheck::Cancel() {
    ++generation_;
    if (worker_.joinable()) {
        cancel_.Cancel();
        worker_.join();
    }
    cancel_.Reset();
}

void BackgroundCheck::Start(std::function<QString(const CancelToken&)> check) {
    Cancel();
    const unsigned generation = generation_;
    worker_ = std::thread([this, generation, check = std::move(check)] {
        const QString summary = check(cancel_);
        if (cancel_.IsCancelled()) {
            return;
        }
        // Delivered on this object's thread; dropped should the object be gone or a newer check
        // have started by then.
        QMetaObject::invokeMethod(
            this,
            [this, generation, summary] {
                if (generation == generation_) {
                    emit Checked(summary);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace sealbright
