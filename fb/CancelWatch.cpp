#include "fb/CancelWatch.h"

#include "fb/AnswerWait.h"
#include "fb/Attachment.h"
#include "platform/DebugOutput.h"

#include <QString>

namespace orv::fb {

namespace {

std::mutex& probeMutex() {
    static std::mutex m;
    return m;
}
std::function<void(AnswerWatchMoment)>& probeSlot() {
    static std::function<void(AnswerWatchMoment)> probe;
    return probe;
}

void probe(AnswerWatchMoment moment) {
    std::function<void(AnswerWatchMoment)> current;
    {
        std::lock_guard lock(probeMutex());
        current = probeSlot();
    }
    if (current)
        current(moment);
}

} // namespace

void setAnswerWatchProbe(std::function<void(AnswerWatchMoment)> p) {
    std::lock_guard lock(probeMutex());
    probeSlot() = std::move(p);
}

CancelWatch::CancelWatch(Attachment& db, std::chrono::milliseconds bound, std::chrono::milliseconds grace)
    : db_(db), thread_(db.cancelThread_.get()), handle_(*db.handle()), grace_(grace),
      deadline_(Clock::now() + bound) {
    ++db_.ownWatches_;
    if (thread_->arm(this))
        return;
    // The attachment's thread serves a watch of another wait on this attachment (one nested in this
    // thread's, or one of another thread's).
    own_ = std::make_unique<CancelWatchThread>();
    thread_ = own_.get();
    thread_->arm(this);
}

CancelWatch::~CancelWatch() {
    thread_->disarm(this);
    own_.reset();
    --db_.ownWatches_;
}

void CancelWatch::cancelNow() {
    std::lock_guard lock(thread_->mutex_);
    if (done_)
        return;
    deadline_ = Clock::now();
    thread_->changed_.notify_all();
}

void CancelWatch::restart(std::chrono::milliseconds bound) {
    std::lock_guard lock(thread_->mutex_);
    if (done_)
        return;
    deadline_ = Clock::now() + bound;
    thread_->deadlineMoved();
}

bool CancelWatch::fired() const {
    std::lock_guard lock(thread_->mutex_);
    return fired_;
}

bool CancelWatch::aborted() const {
    std::lock_guard lock(thread_->mutex_);
    return aborted_;
}

CancelWatchThread::~CancelWatchThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool CancelWatchThread::arm(CancelWatch* watch) {
    std::lock_guard lock(mutex_);
    if (watch_ || calling_)
        return false;
    watch_ = watch;
    ++serial_;
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
        return true;
    }
    deadlineMoved();
    return true;
}

void CancelWatchThread::deadlineMoved() {
    // A thread waiting for an earlier deadline finds the new one when it wakes: only a sleeping one, or
    // one waiting for a later deadline, is woken, so that arming and restarting cost no system call in
    // the usual case.
    if (idle_ || (watch_ && watch_->deadline_ < waitingUntil_))
        changed_.notify_all();
}

void CancelWatchThread::disarm(CancelWatch* watch) {
    std::unique_lock lock(mutex_);
    if (watch_ == watch)
        watch_ = nullptr;
    if (!calling_)
        return;
    // Cancelling for this watch: the wait for the server's answer to it ends now, and the watch's owner
    // may let go of the connection once the thread has left the client library's calls.
    changed_.notify_all();
    quiet_.wait(lock, [this] { return !calling_; });
}

void CancelWatchThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_)
            return;
        CancelWatch* watch = watch_;
        if (!watch || watch->done_) {
            idle_ = true;
            changed_.wait(lock);
            idle_ = false;
            continue;
        }
        if (Clock::now() < watch->deadline_) {
            // The deadline may be moved (brought forward, or counted anew) while the thread waits.
            waitingUntil_ = watch->deadline_;
            changed_.wait_until(lock, waitingUntil_);
            waitingUntil_ = Clock::time_point::max();
            continue;
        }
        watch->done_ = true;
        isc_db_handle handle = watch->handle_;
        if (handle == 0)
            continue;
        watch->fired_ = true;
        const std::uint64_t serial = serial_;
        const std::chrono::milliseconds grace = watch->grace_;
        calling_ = true;
        // The handle is a number the client library looks up; it stays valid while the attachment is
        // connected, which its owner keeps it while the watch is armed (its disarm waits for these calls
        // to end). The calls are made unlocked, so that the owner's disarm never waits for the network.
        ISC_STATUS_ARRAY status;
        lock.unlock();
        if (fb_cancel_operation(status, &handle, fb_cancel_raise))
            debugOutput(QStringLiteral("CancelWatch: fb_cancel_raise abgelehnt (%1)").arg(status[1]));
        lock.lock();
        const bool ended = changed_.wait_for(
            lock, grace, [this, serial] { return stop_ || watch_ == nullptr || serial_ != serial; });
        if (!ended) {
            watch->aborted_ = true;
            lock.unlock();
            debugOutput(
                QStringLiteral("CancelWatch: keine Antwort des Servers, Verbindung wird geschlossen"));
            fb_cancel_operation(status, &handle, fb_cancel_abort);
            lock.lock();
        }
        calling_ = false;
        quiet_.notify_all();
    }
}

AnswerWatch::AnswerWatch(std::chrono::milliseconds bound, std::chrono::milliseconds grace)
    : bound_(bound), grace_(grace) {}

AnswerWatch::~AnswerWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    spent_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void AnswerWatch::begin(isc_db_handle handle) {
    std::unique_lock lock(mutex_);
    if (running_ > 0) {
        ++running_;
        return;
    }
    // A raise of the watch may be on its way or waiting to be spent: a call starting meanwhile could be
    // the one it hits. The watch's own calls to the client library only send, so this wait is short.
    if (raising_)
        spent_.wait(lock, [this] { return !raising_ || stop_; });
    ++running_;
    ++serial_;
    deadline_ = Clock::now() + bound_;
    handle_ = handle;
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
        return;
    }
    // A thread waiting for an earlier deadline finds this one when it wakes; only a sleeping one must
    // be woken, so that a run of short calls costs no system call each.
    if (idle_)
        changed_.notify_one();
}

void AnswerWatch::end(bool cancelled) {
    std::lock_guard lock(mutex_);
    if (cancelled)
        cancelledSerial_ = serial_;
    if (--running_ == 0 && waiting_)
        changed_.notify_one();
}

void AnswerWatch::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_)
            return;
        if (running_ == 0) {
            idle_ = true;
            changed_.wait(lock);
            idle_ = false;
            continue;
        }
        if (Clock::now() < deadline_) {
            changed_.wait_until(lock, deadline_);
            continue;
        }
        const std::uint64_t call = serial_;
        isc_db_handle handle = handle_;
        auto over = [this, call] { return stop_ || running_ == 0 || serial_ != call; };
        // Checked under the lock: the call the deadline belongs to is still running. No new call can
        // start until the raise below is accounted for (begin waits while raising_).
        raising_ = true;
        waiting_ = true;
        // The client library's calls are made unlocked: a call that ends meanwhile must not wait for
        // the network to note its end.
        lock.unlock();
        probe(AnswerWatchMoment::BeforeRaise);
        ISC_STATUS_ARRAY status;
        const bool raised = handle != 0 && fb_cancel_operation(status, &handle, fb_cancel_raise) == 0;
        if (!raised)
            debugOutput(QStringLiteral("AnswerWatch: fb_cancel_raise abgelehnt"));
        lock.lock();
        if (over() && cancelledSerial_ != call) {
            // The call had its answer before the raise could stop it. A raise that finds no request
            // running is refused by the engine (isc_nothing_to_cancel); one that reaches the request as
            // it ends may stay on the attachment and fail its next call. fb_cancel_disable drops such a
            // raise (it goes the same way as the raise and so arrives after it), fb_cancel_enable allows
            // the next one. The connection answered: it is not lost.
            lock.unlock();
            if (raised && handle != 0) {
                fb_cancel_operation(status, &handle, fb_cancel_disable);
                fb_cancel_operation(status, &handle, fb_cancel_enable);
            }
            debugOutput(QStringLiteral("AnswerWatch: Antwort kam vor dem Abbruch, Abbruch verworfen"));
            lock.lock();
            raising_ = false;
            waiting_ = false;
            spent_.notify_all();
            lock.unlock();
            probe(AnswerWatchMoment::AfterRaise);
            lock.lock();
            continue;
        }
        // Still running at the raise, or ended by it: the server did not answer within the bound.
        lost_.store(true, std::memory_order_release);
        raising_ = false;
        spent_.notify_all();
        lock.unlock();
        debugOutput(QStringLiteral("AnswerWatch: keine Antwort des Servers nach %1 ms, Aufruf wird "
                                   "abgebrochen")
                        .arg(bound_.count()));
        probe(AnswerWatchMoment::AfterRaise);
        lock.lock();
        if (!changed_.wait_for(lock, grace_, over)) {
            lock.unlock();
            debugOutput(
                QStringLiteral("AnswerWatch: keine Antwort des Servers, Verbindung wird geschlossen"));
            if (handle != 0)
                fb_cancel_operation(status, &handle, fb_cancel_abort);
            lock.lock();
            changed_.wait(lock, over);
        }
        waiting_ = false;
    }
}

namespace {

// What the attach's thread and its caller share; the thread keeps it alive while the caller may be gone.
struct BoundedAttach {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    bool abandoned = false;
    isc_db_handle handle = 0;
    std::optional<FbError> error;
};

} // namespace

isc_db_handle attachWithinBound(const QByteArray& name, const QByteArray& dpb,
                                std::chrono::milliseconds bound,
                                const std::function<FbError(const ISC_STATUS*)>& failure,
                                const std::function<FbError()>& timedOut,
                                const std::function<bool(std::chrono::milliseconds)>& keepAlive) {
    auto shared = std::make_shared<BoundedAttach>();
    std::thread([shared, name, dpb, &failure] {
        ISC_STATUS_ARRAY status;
        isc_db_handle handle = 0;
        const ISC_STATUS failed =
            isc_attach_database(status, static_cast<short>(name.size()), name.constData(), &handle,
                                static_cast<short>(dpb.size()), dpb.constData());
        std::unique_lock lock(shared->mutex);
        if (shared->abandoned) {
            lock.unlock();
            // Nobody waits for this connection any more.
            if (!failed && handle != 0) {
                ISC_STATUS_ARRAY ignored;
                isc_detach_database(ignored, &handle);
            }
            return;
        }
        // The caller still waits (under this lock it cannot give up): `failure` and what it refers to live.
        if (failed)
            shared->error.emplace(failure(status));
        else
            shared->handle = handle;
        shared->ended = true;
        shared->done.notify_all();
    }).detach();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto waited = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    };
    bool givenUp = false;
    std::unique_lock lock(shared->mutex);
    while (!shared->ended && waited() < bound) {
        const auto slice =
            keepAlive ? std::min(std::chrono::milliseconds(40), bound - waited()) : bound - waited();
        if (shared->done.wait_for(lock, slice, [&shared] { return shared->ended; }))
            break;
        if (!keepAlive || waited() < kAnswerWaitMoment)
            continue;
        // The window's events run unlocked: the attach's thread must be able to report meanwhile.
        lock.unlock();
        bool goOn = true;
        try {
            goOn = keepAlive(waited());
        } catch (...) {
            // The wait goes on: the attach's thread still reports to this frame.
            debugOutput(QStringLiteral("Verbinden: Fehler im Fenster während des Wartens"));
        }
        lock.lock();
        if (!goOn) {
            givenUp = !shared->ended;
            break;
        }
    }
    if (!shared->ended) {
        shared->abandoned = true;
        lock.unlock();
        if (givenUp) {
            debugOutput(QStringLiteral("Verbinden: nach %1 ms abgebrochen").arg(waited().count()));
            const ISC_STATUS cancelled[] = {isc_arg_gds, isc_cancelled, isc_arg_end};
            throw failure(cancelled);
        }
        debugOutput(
            QStringLiteral("Verbinden: keine Antwort des Servers nach %1 ms, aufgegeben").arg(bound.count()));
        throw timedOut();
    }
    if (shared->error)
        throw *shared->error;
    return shared->handle;
}

} // namespace orv::fb
