#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace orv::test {

// What the program binary started by a test runs with: its home, settings and runtime folders below `home`
// (which must hold "config" and a private "run"), the offscreen platform, the debug output on, and in the
// sanitizer build the sanitizer's settings of this run and the leak suppressions of the test programs (the
// embedded engine keeps its process-wide allocations until exit, which is no leak of ours; leaks of our
// own code still fail the run).
QProcessEnvironment programEnvironment(const QString& home);

} // namespace orv::test
