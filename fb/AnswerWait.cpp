/*
 * Runs one server call at a time on a separate thread; mutex_ and changed_ guard the handover of
 * the call and of its result.
 */
#include "fb/AnswerWait.h"

#include <QCoreApplication>
#include <QThread>

namespace orv::fb {

CallRunner::~CallRunner() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // Joining waits for a call still running; without any start there is no thread.
    if (thread_.joinable())
        thread_.join();
}

void CallRunner::start(Invoke invoke, void* context) {
    {
        std::lock_guard lock(mutex_);
        invoke_ = invoke;
        context_ = context;
        done_ = false;
        if (!thread_.joinable()) {
            // The new thread cannot pass mutex_ before this returns and then finds invoke_ set, so
            // no notify is needed.
            thread_ = std::thread([this] { run(); });
            return;
        }
    }
    changed_.notify_all();
}

bool CallRunner::waitFor(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, time, [this] { return done_; });
}

void CallRunner::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || invoke_ != nullptr; });
        // A call handed over before stop_ still runs first.
        if (invoke_ == nullptr)
            return;
        const Invoke invoke = invoke_;
        void* context = context_;
        invoke_ = nullptr;
        // Unlocked so that waitFor can time out while the call runs.
        lock.unlock();
        const ISC_STATUS result = invoke(context);
        lock.lock();
        result_ = result;
        done_ = true;
        changed_.notify_all();
    }
}

bool onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace orv::fb
