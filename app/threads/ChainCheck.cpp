#include "threads/ChainCheck.h"

#include "verify/ChainVerification.h"

#include <QMetaObject>

namespace sealbright {

ChainCheck::ChainCheck(QObject* parent) : QObject(parent) {}

ChainCheck::~ChainCheck() {
    Cancel();
}

void ChainCheck::Cancel() {
    ++generation_;
    if (worker_.joinable()) {
        cancel_.Cancel();
        worker_.join();
    }
    cancel_.Reset();
}

void ChainCheck::Start(std::vector<std::string> chain) {
    Cancel();
    const unsigned generation = generation_;
    worker_ = std::thread([this, generation, chain = std::move(chain)] {
        const ChainVerification verification = VerifyChain(chain, FindVerifierPrograms(), &cancel_);
        if (cancel_.IsCancelled()) {
            return;
        }
        const QString summary = QString::fromStdString(VerificationSummary(verification));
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
