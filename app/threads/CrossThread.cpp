#include "threads/CrossThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <string>

namespace sealbright {

void QueuedLog::SetHeading(std::string_view heading) {
    Post([this, text = std::string(heading)] { target_.SetHeading(text); });
}

void QueuedLog::Repaint() {
    Post([this] { target_.Repaint(); });
}

void QueuedLog::Append(std::string_view text) {
    Post([this, copy = std::string(text)] { target_.Append(copy); });
}

void QueuedLog::Progress(std::string_view piece) {
    if (piece.empty()) {
        return;
    }
    bool queued;
    {
        const std::lock_guard lock(progressMutex_);
        queued = !pendingProgress_.empty();
        pendingProgress_.append(piece);
    }
    if (!queued) {
        // Queued ahead of whatever the worker calls next, and takes every piece that arrived
        // until it runs.
        Post([this] { ShowProgress(); });
    }
}

void QueuedLog::ShowProgress() {
    std::string pieces;
    {
        const std::lock_guard lock(progressMutex_);
        pieces.swap(pendingProgress_);
    }
    if (!pieces.empty()) {
        target_.Progress(pieces);
    }
}

void QueuedLog::Post(std::function<void()> call) {
    // Calls queued for one receiver run in the order they were queued. A call still queued when
    // the receiver goes away is dropped with it.
    QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
}

// One question on its way to the window and back; shared by the worker that waits and the call
// queued on the window's thread, whichever ends last.
struct BlockingDialogs::Question {
    std::mutex mutex;
    std::condition_variable settled;
    bool answered = false;
    bool answer = false;
    bool abandoned = false;
};

void BlockingDialogs::ShowMessage(const std::string& message) {
    Ask([this, message] {
        target_.ShowMessage(message);
        return true;
    });
}

bool BlockingDialogs::Confirm(const std::string& question) {
    return Ask([this, question] { return target_.Confirm(question); });
}

std::optional<std::string> BlockingDialogs::AskPassword(const std::string& question) {
    // Shared with the call on the window's thread, which may end after an abandoned worker.
    auto password = std::make_shared<std::optional<std::string>>();
    if (!Ask([this, question, password] {
            *password = target_.AskPassword(question);
            return password->has_value();
        })) {
        return std::nullopt;
    }
    return std::move(*password);
}

bool BlockingDialogs::Ask(std::function<bool()> ask) {
    if (QThread::currentThread() == context_.thread()) {
        return ask();
    }
    auto question = std::make_shared<Question>();
    {
        const std::lock_guard lock(mutex_);
        if (abandoned_) {
            return false;
        }
        waiting_ = question;
    }
    QMetaObject::invokeMethod(
        &context_,
        [question, ask = std::move(ask)] {
            {
                const std::lock_guard lock(question->mutex);
                if (question->abandoned) {
                    return;
                }
            }
            const bool answer = ask();
            const std::lock_guard lock(question->mutex);
            question->answered = true;
            question->answer = answer;
            question->settled.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(question->mutex);
    question->settled.wait(lock, [&] { return question->answered || question->abandoned; });
    const bool answer = question->answered && question->answer;
    lock.unlock();
    const std::lock_guard guard(mutex_);
    if (waiting_ == question) {
        waiting_.reset();
    }
    return answer;
}

void BlockingDialogs::Abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    if (waiting_) {
        const std::lock_guard questionLock(waiting_->mutex);
        waiting_->abandoned = true;
        waiting_->settled.notify_all();
    }
}

void BlockingDialogs::Reopen() {
    const std::lock_guard lock(mutex_);
    abandoned_ = false;
}

} // namespace sealbright
