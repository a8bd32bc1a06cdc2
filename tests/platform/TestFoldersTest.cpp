// The folders a test program works in. Test programs run side by side (ctest -j): settings, per-user
// data, temporary files and lock files one of them leaves must never reach another, and what a program
// starts (a child run of itself, a crash helper, the program binary) must work in the program's own.
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "tests/support/ChildTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {
namespace testfolders {

const char* const kFolderVariables[] = {"ORV_CONFIG_DIR", "XDG_DATA_HOME", "TMPDIR", "XDG_RUNTIME_DIR"};

// The line a child reports its folders on, after the test framework's own output.
QString folderLine() {
    QStringList values{qEnvironmentVariable("ORV_TEST_FOLDERS")};
    for (const char* name : kFolderVariables)
        values << qEnvironmentVariable(name);
    return QStringLiteral("folders:") + values.join(QLatin1Char('|'));
}

QString reportedFolders(const std::string& output) {
    for (const QString& line : QString::fromStdString(output).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("folders:")))
            return line.trimmed();
    return {};
}

// Run only as a child: says which folders it was given.
TEST(TestFoldersChild, Report) {
    if (!qEnvironmentVariableIsSet("ORV_TESTFOLDERS_REPORT"))
        GTEST_SKIP() << "runs only as the child of the folder tests";
    std::printf("\n%s\n", qPrintable(folderLine()));
    std::fflush(stdout);
}

TEST(TestFolders, EachProgramWorksInFoldersOfItsOwnThatWhatItStartsInherits) {
    const QString root = qEnvironmentVariable("ORV_TEST_FOLDERS");
    ASSERT_FALSE(root.isEmpty()) << "the program was given no folders of its own";
    ASSERT_TRUE(QFileInfo(root).isDir());
    for (const char* name : kFolderVariables) {
        SCOPED_TRACE(name);
        const QString folder = qEnvironmentVariable(name);
        EXPECT_TRUE(folder.startsWith(root + QLatin1Char('/')));
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // What the program's modules take from them.
    EXPECT_EQ(QDir::tempPath(), qEnvironmentVariable("TMPDIR"));
    EXPECT_TRUE(orv::NamedMutex::lockFolder().startsWith(root + QLatin1Char('/')));
    EXPECT_TRUE(orv::Registry::configFolder().startsWith(root + QLatin1Char('/')));

    // A child run of this program, as a crash helper is one, works in the same folders.
    const orv::test::ChildTestRun child =
        orv::test::runChildTest(QStringLiteral("TestFoldersChild.Report"),
                                {{QStringLiteral("ORV_TESTFOLDERS_REPORT"), QStringLiteral("1")}});
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(reportedFolders(child.output), folderLine()) << child.output;

    // Another test program, started beside this one with the environment ctest hands every program
    // (one settings folder for all, say), gets folders of its own and removes them when it ends.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ORV_TEST_FOLDERS"));
    env.insert(QStringLiteral("ORV_TESTFOLDERS_REPORT"), QStringLiteral("1"));
    QProcess other;
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TestFoldersChild.Report")});
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitCode(), 0);
    const QStringList theirs = reportedFolders(other.readAllStandardOutput().toStdString())
                                   .mid(QStringLiteral("folders:").size())
                                   .split(QLatin1Char('|'));
    const QStringList ours = folderLine().mid(QStringLiteral("folders:").size()).split(QLatin1Char('|'));
    ASSERT_EQ(theirs.size(), ours.size());
    for (qsizetype i = 0; i < ours.size(); ++i) {
        EXPECT_FALSE(theirs[i].isEmpty());
        EXPECT_NE(theirs[i], ours[i]);
        EXPECT_FALSE(QFileInfo::exists(theirs[i])) << qPrintable(theirs[i]) << " was left behind";
    }
}

} // namespace testfolders
} // namespace
