#pragma once

#include <ibase.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orv::fb {

// The window's side of a call to the server that has not answered after a short moment, as the engine
// layer sees it (Attachment::setAnswerWait): made when such a call starts to wait, asked about every
// 40 ms while it waits, destroyed when it has ended. The database layer implements it with the busy
// cursor, the status line, the wait window with "Abbrechen", and the window's events.
class AnswerWaitWindow {
public:
    virtual ~AnswerWaitWindow() = default;
    // Keeps the window alive for a moment; `waited` counts from the call's start. False once staff gave
    // the call up (asked again afterwards, it may say so again).
    virtual bool waiting(std::chrono::milliseconds waited) = 0;
    // Told once, right after the window is made, when staff cannot give the call up (a commit, a
    // rollback, a detach: see Attachment::BoundedCall::StaffCancel); "Abbrechen" is then not offered,
    // since it would do nothing. Offered unless told.
    virtual void offerCancel(bool offered) { (void)offered; }
};
using AnswerWaitWindowFactory = std::function<std::unique_ptr<AnswerWaitWindow>()>;

// How long a call made on the window's thread may take before the window is kept alive around it: below
// what staff notice as a frozen window, above the usual answer of a busy server.
inline constexpr std::chrono::milliseconds kAnswerWaitMoment{250};

// The thread on which an attachment's calls made from the window's thread run, while that thread waits
// for them and, after kAnswerWaitMoment, keeps the window alive. One call at a time: the window's thread
// hands one over and waits until it has ended, whatever happens meanwhile.
class CallRunner {
public:
    using Invoke = ISC_STATUS (*)(void* context);

    CallRunner() = default;
    ~CallRunner();
    CallRunner(const CallRunner&) = delete;
    CallRunner& operator=(const CallRunner&) = delete;

    // Starts `invoke(context)` on the runner's thread.
    void start(Invoke invoke, void* context);
    // Waits up to `time` for the call started last; true when it has ended.
    bool waitFor(std::chrono::milliseconds time);
    // What the call that ended returned.
    ISC_STATUS result() const { return result_; }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    Invoke invoke_ = nullptr;
    void* context_ = nullptr;
    bool done_ = true;
    bool stop_ = false;
    ISC_STATUS result_ = 0;
    std::thread thread_;
};

// True on the thread of the program's event loop (the window's thread), once there is one.
bool onWindowThread();

} // namespace orv::fb
