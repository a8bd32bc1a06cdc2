#pragma once

// What the crash-test programs the kill tests start share: the lines they print for the test (waiting
// for its answer after each one when started with --step) and the complete component they point at a
// database named on the command line.
#include "storage/extdbKomplett.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace orv::test::crash {

// Registers what the records need and returns the program's arguments without its name; a leading
// "--step" is taken off and switches stepping on.
QStringList start(const QCoreApplication& app);

// Prints a line and flushes it; stepped, waits for a line on stdin before returning, so the test can
// kill the program at exactly this point.
void line(const QString& text);

// Prints the usage line to stderr; the exit code of a wrong call.
int usage(const char* text);

// Points the component at `database` (a file: the embedded engine;
// "server/port:file": a server) with the login, and stamps what it writes as "Zelkova Crash" 4.0.19.
void configure(TExtDBKomplett& ext, const QString& database, const QString& user, const QString& password);

// Connects the component; false after printing "no connection" to stderr.
bool connect(TExtDBKomplett& ext);

} // namespace orv::test::crash
