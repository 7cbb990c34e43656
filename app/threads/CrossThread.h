#pragma once

#include "report/OperationLog.h"
#include "report/UserDialogs.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QObject;

namespace sealbright {

// The log as a worker thread sees it: each call is handed, in order, to `target` on the thread
// of `context`, and the worker goes on at once. Progress pieces that arrive faster than the
// window shows them are joined while they wait, so that a command printing one character at a
// time (OpenSSL's progress marks) never queues more work than the window can keep up with.
class QueuedLog : public OperationLog {
public:
    QueuedLog(QObject& context, OperationLog& target) : context_(context), target_(target) {}

    void SetHeading(std::string_view heading) override;
    void Repaint() override;
    void Append(std::string_view text) override;
    void Progress(std::string_view piece) override;

private:
    void Post(std::function<void()> call);
    void ShowProgress();

    QObject& context_;
    OperationLog& target_;
    std::mutex progressMutex_;
    std::string pendingProgress_; // pieces not yet shown; a call to show them is queued
};

// The dialogs as a worker thread sees them: each question is put by `target` on the thread of
// `context`, and the worker waits for the answer. Called on that thread itself, it asks
// directly.
class BlockingDialogs : public UserDialogs {
public:
    BlockingDialogs(QObject& context, UserDialogs& target) : context_(context), target_(target) {}

    void ShowMessage(const std::string& message) override;
    bool Confirm(const std::string& question) override;
    // Cancelled, as a question is answered "no", once abandoned.
    std::optional<std::string> AskPassword(const std::string& question) override;

    // Lets the worker go on without waiting for the window: the question it waits for, if any,
    // and every later one are answered "no" (a message counts as seen) until Reopen(). For a
    // window that is closing, whose thread no longer shows boxes.
    void Abandon();
    void Reopen();

private:
    struct Question;
    bool Ask(std::function<bool()> question);

    QObject& context_;
    UserDialogs& target_;
    std::mutex mutex_;
    bool abandoned_ = false;
    std::shared_ptr<Question> waiting_;
};

} // namespace sealbright
