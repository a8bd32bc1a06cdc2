#pragma once

// Included once by each test main, so every test program gets it whether or not it links the
// database fixtures.

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <dlfcn.h>
#include <ibase.h>

#include "fb/EngineShutdown.h"

namespace orv::test {

// The client library loads the engine, authentication and character-set modules as plugins and unloads
// them again at exit. The sanitizer's leak check then still walks the unloaded modules' thread-local
// storage and may crash. At exit, before the client unloads them, every plugin that was loaded is made
// undeletable (RTLD_NOLOAD loads nothing new: a test program that never attached keeps its plain
// process), so the modules stay mapped while the leak check runs.
inline void pinLoadedFirebirdPlugins() {
    const QString root = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
    for (const QString& folder : {root + QStringLiteral("/plugins"), root + QStringLiteral("/intl")}) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.so")}, QDir::Files))
            ::dlopen(QFile::encodeName(dir.filePath(name)).constData(),
                     RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

// Registered from main, after the client library was initialised, so it runs before the library's own
// clean-up at exit: the client's threads (event delivery, the embedded engine's helpers) are stopped
// first, so none of them is winding down while the leak check stops the process to scan it. A program
// that ran its tests has shut the engine down already (endTestProgram); this is for one that ends early.
inline void shutDownFirebirdAtExit() {
    std::atexit([] {
        fb_shutdown(5000, fb_shutrsn_app_stopped);
        pinLoadedFirebirdPlugins();
    });
}

// The end of a test program's main: the engine is shut down as the program does (fb/EngineShutdown.h)
// before the modules' teardown at exit; the tests' result is the program's status either way.
inline int endTestProgram(int status) {
    orv::fb::shutDownEngine(std::chrono::milliseconds(5000), status);
    return status;
}

} // namespace orv::test

// The Firebird client library and the embedded engine keep process-wide allocations (the SRP login's
// big numbers, the engine's caches) until exit; the leak check of the sanitizer build would report them
// in every test that attaches. Leaks of our own code still show.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\nleak:libEngine12.so\nleak:libtommath.so\nleak:libSrp.so\n";
}
