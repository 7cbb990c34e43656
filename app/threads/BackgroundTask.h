#pragma once

#include "base/CancelToken.h"

#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace sealbright {

// Runs a task off the window's thread and hands its result to a callback on this object's thread
// (the window's): the one way for the window and its dialogs to read a folder, check a chain or
// the trust stores, or list tokens without waiting for them. The operations, which talk to the
// log and the dialogs while they run, have OperationRunner.
//
// One task counts at a time: Run() in place of a task that runs, Cancel() or the end of this
// object cancels that task's token and drops its result, and the window never waits for it (a
// task that honours its token ends soon; one that cannot, such as a read of the folder, ends in
// its own time, its result unseen). A task runs on Qt's shared pool of threads, which the
// application waits for before it ends. It must not throw, and must capture what it reads by
// value: it may outlive the object that started it.
class BackgroundTask : public QObject {
    Q_OBJECT

public:
    explicit BackgroundTask(QObject* parent = nullptr);
    ~BackgroundTask() override; // cancels the running task; its result is dropped

    // Starts `task(const CancelToken&)` in place of the task that runs; `then(result)` gets its
    // result on this object's thread, unless the task was cancelled or replaced first.
    template <typename Task, typename Then> void Run(Task task, Then then) {
        using Result = std::invoke_result_t<Task&, const CancelToken&>;
        Start([task = std::move(task),
               then = std::move(then)](const CancelToken& cancel) mutable -> Delivery {
            auto result = std::make_shared<Result>(task(cancel));
            return [then = std::move(then), result]() mutable { then(std::move(*result)); };
        });
    }
    // Cancels the running task, without waiting for it; it delivers nothing.
    void Cancel();
    // A task runs whose result is still to come.
    bool IsRunning() const { return running_ != nullptr; }

private:
    using Delivery = std::function<void()>;
    void Start(std::function<Delivery(const CancelToken&)> work);

    std::shared_ptr<CancelToken> running_; // the running task's token
    unsigned generation_ = 0;              // the task whose result counts
};

} // namespace sealbright
