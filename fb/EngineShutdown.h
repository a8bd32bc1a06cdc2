#pragma once

#include <chrono>
#include <functional>

namespace orv::fb {

// Shuts the client library and the embedded engine down, for a program about to end, while every module of
// the engine is still whole. Left to the end of the process, the shutdown runs from the destructor of one
// of the engine's modules while the loaded modules are being torn down, and was seen there to wait forever
// on a lock of the engine: the program looked ended but stayed, holding the database file, which no other
// start could then open.
// Bounded: when the shutdown has not returned within `bound` and two seconds more, a line goes to stderr
// and the process ends at once with `statusIfStuck`. What was committed is in the file (the engine writes
// it through at every commit); what was not is undone at the next open, as after any other end of the
// process. Call it once, after the last use of the database; no attachment may be made after it.
void shutDownEngine(std::chrono::milliseconds bound, int statusIfStuck);

namespace detail {
// The bound of shutDownEngine around any work (tests give it one that never returns).
void runOrEnd(const std::function<void()>& work, std::chrono::milliseconds bound, int statusIfStuck);
} // namespace detail

} // namespace orv::fb
