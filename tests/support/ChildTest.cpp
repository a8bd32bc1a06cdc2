/*
 * Starts the running test binary once more as a child process, filtered down to one test, and
 * collects how it ended.
 */
#include "tests/support/ChildTest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace orv::test {

ChildTestRun runChildTest(const QString& test, const std::vector<std::pair<QString, QString>>& environment) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ChildTestRun run;
    // False also when the child could not start; one still running after the minute is killed as
    // `child` is destroyed.
    run.finished = child.waitForFinished(60000);
    run.exitCode = child.exitCode();
    run.output = child.readAllStandardOutput().toStdString();
    return run;
}

} // namespace orv::test
