#pragma once

#include "fb/FbError.h"

#include <ibase.h>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace orv::fb {

class Attachment;

class CancelWatchThread;

// A bound on the clock for what runs on an attachment while it lives. The engine's own time-outs end a
// wait only while the server answers; a server that stopped answering (its process halted, the network
// cut) leaves a call waiting on the socket for as long as that lasts. When the call has not ended by
// `bound`, a thread asks the engine to cancel it (fb_cancel_raise: the call fails with isc_cancelled);
// when no answer comes within `grace` either, nobody can hear the request and the watch closes the
// connection on this side (fb_cancel_abort), which ends the waiting call with a network error.
// cancelNow() does the same at once, for a wait that staff give up.
// The thread is the attachment's own, kept while it lives and asleep while no watch is armed, so that a
// watch costs no thread of its own (a save takes one for each patient it locks); a watch made while that
// thread serves another one of the attachment has a thread of its own.
class CancelWatch {
public:
    static constexpr std::chrono::milliseconds kGrace{2000};

    CancelWatch(Attachment& db, std::chrono::milliseconds bound, std::chrono::milliseconds grace = kGrace);
    // Disarms the watch; once it has ended, the thread no longer calls the client library for it.
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // Cancels now instead of at the bound.
    void cancelNow();
    // Counts `bound` anew from now, for the next call under the same watch; nothing once the cancel was
    // asked for.
    void restart(std::chrono::milliseconds bound);
    // The cancel was asked for (at the bound or by cancelNow).
    bool fired() const;
    // The connection was closed because the server gave no answer to the cancel.
    bool aborted() const;

private:
    friend class CancelWatchThread;
    using Clock = std::chrono::steady_clock;
    Attachment& db_;
    std::unique_ptr<CancelWatchThread> own_; // only while the attachment's thread serves another watch
    CancelWatchThread* thread_;
    // Guarded by the serving thread's mutex.
    isc_db_handle handle_;
    std::chrono::milliseconds grace_;
    Clock::time_point deadline_;
    bool done_ = false; // the thread acted on the deadline (or had no handle to act on)
    bool fired_ = false;
    bool aborted_ = false;
};

// The thread that serves the CancelWatches of an attachment, one at a time: made at the first watch,
// asleep while none is armed, ended with its owner.
class CancelWatchThread {
public:
    CancelWatchThread() = default;
    ~CancelWatchThread();
    CancelWatchThread(const CancelWatchThread&) = delete;
    CancelWatchThread& operator=(const CancelWatchThread&) = delete;

private:
    friend class CancelWatch;
    using Clock = std::chrono::steady_clock;
    // False when it serves another watch (or is still busy with the last one's cancel).
    bool arm(CancelWatch* watch);
    void disarm(CancelWatch* watch);
    // The armed watch's deadline moved (under the lock): wakes the thread when it waits for a later one.
    void deadlineMoved();
    void run();

    std::mutex mutex_;
    std::condition_variable changed_; // to the thread: a watch armed, disarmed or its deadline moved
    std::condition_variable quiet_;   // from the thread: it left the client library's calls
    CancelWatch* watch_ = nullptr;
    std::uint64_t serial_ = 0; // counts the watches armed
    bool calling_ = false;     // cancelling for the watch of serial_
    bool idle_ = false;        // asleep until a watch is armed
    Clock::time_point waitingUntil_ = Clock::time_point::max();
    bool stop_ = false;
    std::thread thread_;
};

// The bound on the clock an attachment puts on each of its own calls to the server (Attachment::
// setAnswerBound): a statement's execute or fetch, a blob segment, a commit. One thread per attachment,
// made at its first call and asleep while no call runs, serves every call: a call only notes its start
// (and wakes the thread when it slept). A call that has had no answer by the bound is cancelled as
// CancelWatch does (fb_cancel_raise, then fb_cancel_abort after `grace`), and the watch remembers that
// the server failed to answer, so that the caller lets go of the connection instead of trusting it.
class AnswerWatch {
public:
    AnswerWatch(std::chrono::milliseconds bound, std::chrono::milliseconds grace);
    ~AnswerWatch();
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    std::chrono::milliseconds bound() const { return bound_; }

    // A call on `handle` starts / has ended (`cancelled`: it failed with isc_cancelled). Calls may nest
    // and may run on several threads; the bound counts from the first of the calls running together.
    // The cancel is raised only while the call it is meant for still runs; one that reaches the engine
    // after that call had its answer is spent before the next call starts, so that it never hits a call
    // it was not meant for.
    void begin(isc_db_handle handle);
    void end(bool cancelled = false);

    // A call was cancelled for want of an answer since the last reset.
    bool lost() const { return lost_.load(std::memory_order_acquire); }
    void resetLost() { lost_.store(false, std::memory_order_release); }

private:
    void run();

    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds bound_;
    const std::chrono::milliseconds grace_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable spent_;     // a raise was accounted for
    int running_ = 0;                   // calls in progress
    std::uint64_t serial_ = 0;          // counts the stretches of calls
    std::uint64_t cancelledSerial_ = 0; // the last stretch a call of which ended cancelled
    Clock::time_point deadline_;
    isc_db_handle handle_ = 0;
    bool idle_ = false;    // the thread sleeps until a call starts
    bool waiting_ = false; // the thread waits for a cancelled call to end
    bool raising_ = false; // a raise is on its way and not yet accounted for
    bool stop_ = false;
    std::atomic<bool> lost_ = false;
    std::thread thread_;
};

// Attaches to `name` with `dpb` (isc_attach_database) within `bound` on the clock. The client library's
// connect time-out covers only the wait for the server's first answer: a server falling silent later in
// the login (its process halted, the network cut) would hold the attach on the socket for as long as that
// lasts, and an attach has no handle that fb_cancel_operation could reach. The attach therefore runs on a
// thread of its own while the caller waits for it up to the bound; one that has not ended by then is left
// to end by itself (a connection it still makes is closed at once) and the caller gets `timedOut()`. A
// failed attach raises what `failure` makes of its status vector (called while the caller waits).
// `keepAlive`, when given, is asked every 40 ms once the attach has waited kAnswerWaitMoment (with the
// time waited), and keeps the window alive; false: staff gave the attach up, which is then left as at
// the bound and raises what `failure` makes of isc_cancelled.
isc_db_handle attachWithinBound(const QByteArray& name, const QByteArray& dpb,
                                std::chrono::milliseconds bound,
                                const std::function<FbError(const ISC_STATUS*)>& failure,
                                const std::function<FbError()>& timedOut,
                                const std::function<bool(std::chrono::milliseconds)>& keepAlive = {});

// The moments of an AnswerWatch's cancel that a test must be able to hold still, because a call answering
// right then is the case to get right: before fb_cancel_raise goes out, and once the watch has decided
// what the raise meant (the call cut off, or answered first and the raise spent).
enum class AnswerWatchMoment { BeforeRaise, AfterRaise };
// Installs `probe` for every AnswerWatch of the process (empty: none); for tests only.
void setAnswerWatchProbe(std::function<void(AnswerWatchMoment)> probe);

} // namespace orv::fb
