#pragma once

#include <QString>

#include <cstdint>

#include "ecg/HESInterpretation.h"

namespace orv {

namespace hes {

// A mapping of SharedRun that a child process inherits as file descriptor 3.
class SharedRunMapping {
public:
    SharedRunMapping();
    ~SharedRunMapping();
    SharedRunMapping(const SharedRunMapping&) = delete;
    SharedRunMapping& operator=(const SharedRunMapping&) = delete;

    SharedRun& run() { return *m_run; }
    const SharedRun& run() const { return *m_run; }
    int fd() const { return m_fd; }
    // Progress in percent as the engine last wrote it (offset 8 of the LTE parameters).
    std::int32_t progress() const;

private:
    int m_fd = -1;
    SharedRun* m_run = nullptr;
};

enum class Entry { LTE, STA };

struct RunOutcome {
    bool completed = false; // the entry point returned
    std::int32_t result = -1;
    QString error; // why it did not complete
};

// The engine: a shared library exporting HES_LTE and HES_STA with the vendor's
// three-pointer contract (parameter, input and output block; 0 = success). It runs in a
// child process whose current folder is the working folder, so a crash of the engine
// cannot take the program down and relative names in the blocks resolve there.
class Engine {
public:
    // The library named in the settings, or empty when none is configured.
    static QString configuredLibrary();
    // Why a library may not be loaded (not absolute, missing, not a regular file, owned
    // by someone other than root or this user, writable by others); empty when it may.
    static QString checkLibrary(const QString& path);
    // Path of the helper program that loads the library in the child process.
    static QString runnerPath();

    // Runs one entry point on the blocks of `mapping` and waits for it.
    static RunOutcome run(const QString& library, Entry entry, SharedRunMapping& mapping,
                          const QString& workingDir);
};

} // namespace hes

} // namespace orv
