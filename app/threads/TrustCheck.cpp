#include "threads/TrustCheck.h"

#include <QMetaObject>

#include <exception>

namespace sealbright {

TrustCheck::TrustCheck(std::shared_ptr<const TrustStores> stores, QObject* parent)
    : QObject(parent), stores_(std::move(stores)) {}

TrustCheck::~TrustCheck() {
    Cancel();
}

void TrustCheck::Cancel() {
    ++generation_;
    if (worker_.joinable()) {
        cancel_.Cancel(); // the stores' commands end within a second
        worker_.join();
    }
    cancel_.Reset();
}

void TrustCheck::Start(std::string certificate) {
    Cancel();
    const unsigned generation = generation_;
    worker_ = std::thread([this, generation, certificate = std::move(certificate)] {
        TrustOverview overview;
        try {
            overview = CheckTrustStores(certificate, *stores_, &cancel_);
        } catch (const std::exception& error) {
            overview = {};
            overview.problem = "Cannot check the trust stores: " + std::string(error.what());
        }
        if (cancel_.IsCancelled()) {
            return;
        }
        // Delivered on this object's thread; dropped should a newer check have started by then.
        QMetaObject::invokeMethod(
            this,
            [this, generation, overview = std::move(overview)] {
                if (generation == generation_) {
                    emit Checked(overview);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace sealbright
