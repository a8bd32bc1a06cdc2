/*
 * Counts the open write stretches of the process under one mutex, so that a thread can wait until
 * none is left. Construction raises the count and destruction lowers it; the destructor that
 * reaches zero records the time and wakes the waiters.
 */
#include "platform/WriteInProgress.h"

#include <condition_variable>
#include <mutex>

namespace orv {

namespace {

struct OpenWrites {
    std::mutex mutex;
    std::condition_variable closed;
    int count = 0;
    std::chrono::steady_clock::time_point lastClosed{};
};

// Never destroyed: a stretch may still close on another thread while the process exits.
OpenWrites& openWrites() {
    static auto* writes = new OpenWrites;
    return *writes;
}

} // namespace

WriteInProgress::WriteInProgress() {
    OpenWrites& w = openWrites();
    std::lock_guard lock(w.mutex);
    ++w.count;
}

WriteInProgress::~WriteInProgress() {
    OpenWrites& w = openWrites();
    std::lock_guard lock(w.mutex);
    if (--w.count == 0) {
        w.lastClosed = std::chrono::steady_clock::now();
        w.closed.notify_all();
    }
}

bool WriteInProgress::running() {
    OpenWrites& w = openWrites();
    std::lock_guard lock(w.mutex);
    return w.count > 0;
}

bool WriteInProgress::waitUntilNoneRuns(std::chrono::steady_clock::time_point until) {
    OpenWrites& w = openWrites();
    std::unique_lock lock(w.mutex);
    // The predicate is tested before waiting and again at the deadline, so the call returns at
    // once when nothing is open, and a spurious wake-up does not end it.
    return w.closed.wait_until(lock, until, [&w] { return w.count == 0; });
}

std::chrono::steady_clock::time_point WriteInProgress::lastClosed() {
    OpenWrites& w = openWrites();
    std::lock_guard lock(w.mutex);
    return w.lastClosed;
}

} // namespace orv
