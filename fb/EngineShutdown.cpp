/*
 * Runs the engine's shutdown on a worker thread while the caller waits for its done flag; a
 * shutdown that fails or overruns ends the process at once.
 */
#include "fb/EngineShutdown.h"

#include <ibase.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace orv::fb {

namespace {

// Skips atexit handlers and static destructors, where the engine's teardown could hang; the raw
// write needs no stdio flush.
[[noreturn]] void endNow(int status) {
    static const char line[] = "The database engine did not shut down within its bound; the program ends "
                               "without it\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
    std::_Exit(status);
}

} // namespace

namespace detail {

void runOrEnd(const std::function<void()>& work, std::chrono::milliseconds bound, int statusIfStuck) {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    const auto state = std::make_shared<State>();
    // Capturing `work` by reference holds because this frame either joins the worker or ends the
    // process; an exception leaving `work` would call std::terminate.
    std::thread worker([&work, state] {
        work();
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    // For a bound of 5000 ms this waits 7000, so fb_shutdown can report its own timeout first.
    if (state->changed.wait_for(lock, bound + std::chrono::seconds(2), [&state] { return state->done; })) {
        lock.unlock();
        worker.join();
        return;
    }
    endNow(statusIfStuck);
}

} // namespace detail

void shutDownEngine(std::chrono::milliseconds bound, int statusIfStuck) {
    detail::runOrEnd(
        [bound, statusIfStuck] {
            // Given up at its own bound, the shutdown leaves the engine to the teardown at exit.
            if (fb_shutdown(static_cast<unsigned int>(bound.count()), fb_shutrsn_app_stopped) != 0)
                endNow(statusIfStuck);
        },
        bound, statusIfStuck);
}

} // namespace orv::fb
