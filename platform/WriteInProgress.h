#pragma once

#include <chrono>

namespace orv {

// Marks the stretch in which the process writes clinical data or settings (a save, update, delete,
// creation or transfer up to its commit or rollback, a settings file being replaced). Ending the process
// inside it would lose what the user was storing without a word, so the program's end on request waits
// for the last such stretch to close instead of cutting it. Stretches nest and may run on any thread.
class WriteInProgress {
public:
    WriteInProgress();
    ~WriteInProgress();
    WriteInProgress(const WriteInProgress&) = delete;
    WriteInProgress& operator=(const WriteInProgress&) = delete;

    // Whether any stretch is open in the process.
    static bool running();
    // Waits until no stretch is open or `until` has passed; true when none is open.
    static bool waitUntilNoneRuns(std::chrono::steady_clock::time_point until);
    // When the last stretch closed (the open ones reaching none); the clock's epoch before any closed.
    static std::chrono::steady_clock::time_point lastClosed();
};

} // namespace orv
