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
    : db_(db), handle_(*db.handle()), grace_(grace), deadline_(Clock::now() + bound) {
    ++db_.ownWatches_;
    thread_ = std::thread([this] { run(); });
}

CancelWatch::~CancelWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    --db_.ownWatches_;
}

void CancelWatch::cancelNow() {
    {
        std::lock_guard lock(mutex_);
        deadline_ = Clock::now();
    }
    changed_.notify_all();
}

bool CancelWatch::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

bool CancelWatch::aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

void CancelWatch::run() {
    std::unique_lock lock(mutex_);
    // The deadline may be brought forward while the thread waits for it.
    while (!stop_ && Clock::now() < deadline_)
        changed_.wait_until(lock, deadline_);
    if (stop_ || handle_ == 0)
        return;
    fired_ = true;
    ISC_STATUS_ARRAY status;
    // The handle is a number the client library looks up; it stays valid while the attachment is
    // connected, which its owner keeps it while the watch lives. The calls are made unlocked, so that
    // the owner's end of the watch never waits for the network.
    lock.unlock();
    if (fb_cancel_operation(status, &handle_, fb_cancel_raise))
        debugOutput(QStringLiteral("CancelWatch: fb_cancel_raise abgelehnt (%1)").arg(status[1]));
    lock.lock();
    if (changed_.wait_for(lock, grace_, [this] { return stop_; }))
        return;
    aborted_ = true;
    lock.unlock();
    debugOutput(QStringLiteral("CancelWatch: keine Antwort des Servers, Verbindung wird geschlossen"));
    fb_cancel_operation(status, &handle_, fb_cancel_abort);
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
