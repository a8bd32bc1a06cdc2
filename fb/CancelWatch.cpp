#include "fb/CancelWatch.h"

#include "fb/Attachment.h"
#include "platform/DebugOutput.h"

#include <QString>

namespace orv::fb {

CancelWatch::CancelWatch(Attachment& db, std::chrono::milliseconds bound, std::chrono::milliseconds grace)
    : handle_(*db.handle()), grace_(grace), deadline_(Clock::now() + bound) {
    thread_ = std::thread([this] { run(); });
}

CancelWatch::~CancelWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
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

} // namespace orv::fb
