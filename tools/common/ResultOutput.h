#pragma once
// The tools print their results on standard output. A write there that failed (a full disk, a closed pipe)
// leaves results that are not where the caller looks for them, so a tool checks, before it ends as done,
// that everything it wrote got out: its stream's state, the last flush and the close.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace orv::tools {

// A closed pipe (a reader such as head that has ended) would end the tool by SIGPIPE, without a word and
// with a code the caller cannot tell from a crash. Ignored, a write into it fails (EPIPE) as one on a full
// disk does, and resultsWritten tells it. Called first thing in main.
inline void takeClosedPipeAsWriteFailure() {
    std::signal(SIGPIPE, SIG_IGN);
}

// Writes out and closes standard output (also what went through std::cout, which writes into it). Returns
// an empty text when everything written reached it, otherwise why not. Nothing may be written to standard
// output afterwards.
inline std::string closeStandardOutput() {
    // std::cout writes straight into stdout, so the one flush of stdout sends both out; flushing std::cout
    // first would flush stdout and lose the reason of a failure.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    int error = flushed ? 0 : errno;
    std::cout.flush();
    bool failed = !flushed || !std::cout.good() || std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0) {
        failed = true;
        if (error == 0)
            error = errno;
    }
    if (error != 0)
        return std::strerror(error);
    return failed ? "a write failed" : "";
}

// closeStandardOutput with its message: false after telling on standard error that the results were not
// written.
inline bool resultsWritten(const char* tool) {
    const std::string failure = closeStandardOutput();
    if (failure.empty())
        return true;
    std::fprintf(stderr, "%s: cannot write the results to standard output: %s\n", tool, failure.c_str());
    return false;
}

} // namespace orv::tools
