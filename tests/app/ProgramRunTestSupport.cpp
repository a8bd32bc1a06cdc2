/*
 * Builds a child's environment up from an empty one, so the test run's own variables reach the
 * child only where they are copied by name, and writes the suppression file it refers to into the
 * home folder.
 */
#include "tests/app/ProgramRunTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

// The leak suppressions every test program carries (tests/support).
extern "C" const char* __lsan_default_suppressions();

namespace orv::test {

QProcessEnvironment programEnvironment(const QString& home) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("ORV_CONFIG_DIR"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    // Temporary files in this test program's own folder, never in one other programs share.
    env.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
    env.insert(QStringLiteral("ORV_DEBUG_OUTPUT"), QStringLiteral("1"));
    // A variable unset here stays absent in the child instead of being passed on as empty.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name)) {
            env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }
    }
    const QString suppressions = home + QStringLiteral("/lsan.supp");
    QFile supp(suppressions);
    // Each call for the same home rewrites this file; a missing home fails the calling test, yet
    // the environment is still returned.
    EXPECT_TRUE(supp.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text may stay buffered until supp is destroyed at the return, which still comes before
    // the caller can start a process with this environment.
    supp.write(__lsan_default_suppressions());
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
    return env;
}

} // namespace orv::test
