#pragma once

#include <ibase.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orv::fb {

class Attachment;

// A bound on the clock for what runs on an attachment while it lives. The engine's own time-outs end a
// wait only while the server answers; a server that stopped answering (its process halted, the network
// cut) leaves a call waiting on the socket for as long as that lasts. When the call has not ended by
// `bound`, a thread of the watch asks the engine to cancel it (fb_cancel_raise: the call fails with
// isc_cancelled); when no answer comes within `grace` either, nobody can hear the request and the watch
// closes the connection on this side (fb_cancel_abort), which ends the waiting call with a network error.
// cancelNow() does the same at once, for a wait that staff give up.
class CancelWatch {
public:
    static constexpr std::chrono::milliseconds kGrace{2000};

    CancelWatch(Attachment& db, std::chrono::milliseconds bound, std::chrono::milliseconds grace = kGrace);
    // Disarms the watch and waits for its thread.
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // Cancels now instead of at the bound.
    void cancelNow();
    // The cancel was asked for (at the bound or by cancelNow).
    bool fired() const;
    // The connection was closed because the server gave no answer to the cancel.
    bool aborted() const;

private:
    void run();

    using Clock = std::chrono::steady_clock;
    isc_db_handle handle_;
    std::chrono::milliseconds grace_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point deadline_;
    bool stop_ = false;
    bool fired_ = false;
    bool aborted_ = false;
    std::thread thread_;
};

} // namespace orv::fb
