// The template databases the test programs copy their databases from. The programs run side by side and
// share the folder of the templates: one program's clean-up must never take a template away that another
// one (of this build or another checkout) may copy at any moment.
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace test_fb_templates {
namespace {

using orv::test::templateDatabase;
using orv::test::testDatabaseRoot;

void makeFile(const QString& path, const QDateTime& time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write("template");
    ASSERT_TRUE(file.flush()); // before the time is set: a later write would set it again
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QByteArray freshKey() {
    return QUuid::createUuid().toByteArray();
}

TEST(TemplateDatabases, ABuildRemovesOnlyItsProgramsEarlierTemplatesNeverAnotherProgramsInUse) {
    int builds = 0;
    auto build = [&builds](const QString& path) {
        ++builds;
        makeFile(path, QDateTime::currentDateTime());
    };
    const QString first = templateDatabase(QStringLiteral("vorlagetest"), freshKey(), build);
    ASSERT_TRUE(QFileInfo::exists(first));
    const QString own = QFileInfo(first).absolutePath();
    const QDateTime twoHoursAgo = QDateTime::currentDateTime().addSecs(-7200);

    // This program's template of an earlier build, two hours old: it goes.
    const QString earlier = own + QStringLiteral("/vorlagetest-0123456789.fdb");
    makeFile(earlier, twoHoursAgo);
    // Templates of other programs, as old: the one of a program still there stays, wherever it lies;
    // the folder of a program that is gone goes.
    const QString otherProgram = testDatabaseRoot() + QStringLiteral("/templates-vorlagetest-da");
    const QString gone = testDatabaseRoot() + QStringLiteral("/templates-vorlagetest-weg");
    for (const QString& folder : {otherProgram, gone})
        ASSERT_TRUE(QDir().mkpath(folder));
    const auto owner = [](const QString& folder, const QString& program) {
        QFile file(folder + QStringLiteral("/program"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(program.toUtf8());
    };
    owner(otherProgram, QStringLiteral("/bin/sh"));
    owner(gone, testDatabaseRoot() + QStringLiteral("/kein-programm-") + QString::fromLatin1(freshKey()));
    const QString inUse = otherProgram + QStringLiteral("/vorlagetest-abcdef.fdb");
    const QString ofGone = gone + QStringLiteral("/vorlagetest-abcdef.fdb");
    const QString beside = testDatabaseRoot() + QStringLiteral("/vorlagetest-") +
                           QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    for (const QString& path : {inUse, ofGone, beside})
        makeFile(path, twoHoursAgo);

    const QString second = templateDatabase(QStringLiteral("vorlagetest"), freshKey(), build);
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(QFileInfo::exists(first)); // an hour has not passed
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(earlier));
    EXPECT_TRUE(QFileInfo::exists(inUse));
    EXPECT_TRUE(QFileInfo::exists(beside));
    EXPECT_FALSE(QFileInfo::exists(gone));

    for (const QString& path : {first, second, inUse, beside})
        QFile::remove(path);
    QDir(otherProgram).removeRecursively();
}

TEST(TemplateDatabases, ATemplateThatWentMeanwhileIsBuiltAgain) {
    int builds = 0;
    auto build = [&builds](const QString& path) {
        ++builds;
        makeFile(path, QDateTime::currentDateTime());
    };
    const QByteArray key = freshKey();
    const QString path = templateDatabase(QStringLiteral("vorlagetest"), key, build);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(templateDatabase(QStringLiteral("vorlagetest"), key, build), path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(builds, 2);
    QFile::remove(path);
}

} // namespace
} // namespace test_fb_templates
