// The template databases the test programs copy their databases from. The programs run side by side and
// share the folder of the templates: one program's clean-up must never take a template away that another
// one (of this build or another checkout) may copy at any moment, and a template shared by the programs
// of a build is built once, by one of them, while the others wait.
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace test_fb_templates {
namespace {

using orv::test::sharedTemplateDatabase;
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

// Holds a template's users' lock as another running program does (a lock of another open file).
class HeldByAnotherProgram {
public:
    explicit HeldByAnotherProgram(const QString& templatePath)
        : fd_(::open(QFile::encodeName(templatePath + QStringLiteral(".users")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_SH) != 0)
            throw std::runtime_error("cannot hold the template");
    }
    ~HeldByAnotherProgram() { ::close(fd_); }
    HeldByAnotherProgram(const HeldByAnotherProgram&) = delete;
    HeldByAnotherProgram& operator=(const HeldByAnotherProgram&) = delete;

private:
    int fd_;
};

TEST(TemplateDatabases, ABuildRemovesEarlierBuildsTemplatesThatNoProgramHoldsNeverOneInUse) {
    int builds = 0;
    auto build = [&builds](const QString& path) {
        ++builds;
        makeFile(path, QDateTime::currentDateTime());
    };
    const QString first = templateDatabase(QStringLiteral("vorlagetest"), freshKey(), build);
    ASSERT_TRUE(QFileInfo::exists(first));
    const QString ownBuild = QFileInfo(first).absolutePath();
    const QString own = QFileInfo(ownBuild).absolutePath();
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime twoHoursAgo = now.addSecs(-7200);

    // This program's templates of earlier builds, however new: the one no program holds goes (with its
    // build's folder), the one another program still holds stays.
    const QString unusedBuild = own + QStringLiteral("/0123456789abcdef");
    const QString heldBuild = own + QStringLiteral("/fedcba9876543210");
    for (const QString& folder : {unusedBuild, heldBuild})
        ASSERT_TRUE(QDir().mkpath(folder));
    const QString unused = unusedBuild + QStringLiteral("/vorlagetest-0123.fdb");
    const QString held = heldBuild + QStringLiteral("/vorlagetest-0123.fdb");
    makeFile(unused, now);
    makeFile(held, now);
    const HeldByAnotherProgram inUseElsewhere(held);
    // A template of the layout before the users' lock, two hours old: it goes.
    const QString earlier = own + QStringLiteral("/vorlagetest-0123456789.fdb");
    makeFile(earlier, twoHoursAgo);
    // Templates of other programs, as old: the one of a program still there stays, wherever it lies;
    // the folder of a program that is gone goes.
    const QString otherProgram = testDatabaseRoot() + QStringLiteral("/templates-vorlagetest-da");
    const QString gone = testDatabaseRoot() + QStringLiteral("/templates-vorlagetest-weg");
    for (const QString& folder : {otherProgram, gone})
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/0123456789abcdef")));
    const auto owner = [](const QString& folder, const QString& program) {
        QFile file(folder + QStringLiteral("/program"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(program.toUtf8());
    };
    owner(otherProgram, QStringLiteral("/bin/sh"));
    owner(gone, testDatabaseRoot() + QStringLiteral("/kein-programm-") + QString::fromLatin1(freshKey()));
    const QString inUse = otherProgram + QStringLiteral("/0123456789abcdef/vorlagetest-abcdef.fdb");
    const QString ofGone = gone + QStringLiteral("/0123456789abcdef/vorlagetest-abcdef.fdb");
    const QString beside = testDatabaseRoot() + QStringLiteral("/vorlagetest-") +
                           QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    for (const QString& path : {inUse, ofGone, beside})
        makeFile(path, twoHoursAgo);

    const QString second = templateDatabase(QStringLiteral("vorlagetest"), freshKey(), build);
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(QFileInfo::exists(first)); // of this build
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(unused));
    EXPECT_FALSE(QFileInfo::exists(unusedBuild));
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_FALSE(QFileInfo::exists(earlier));
    EXPECT_TRUE(QFileInfo::exists(inUse));
    EXPECT_TRUE(QFileInfo::exists(beside));
    EXPECT_FALSE(QFileInfo::exists(gone));

    for (const QString& path : {first, second, beside})
        QFile::remove(path);
    QDir(heldBuild).removeRecursively();
    QDir(otherProgram).removeRecursively();
}

TEST(TemplateDatabases, ATemplateThatWentMeanwhileIsBuiltAgain) {
    for (const auto& kept : {templateDatabase, sharedTemplateDatabase}) {
        int builds = 0;
        auto build = [&builds](const QString& path) {
            ++builds;
            makeFile(path, QDateTime::currentDateTime());
        };
        const QByteArray key = freshKey();
        const QString path = kept(QStringLiteral("vorlagetest"), key, build);
        ASSERT_TRUE(QFile::remove(path));
        EXPECT_EQ(kept(QStringLiteral("vorlagetest"), key, build), path);
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(builds, 2);
        QFile::remove(path);
    }
}

TEST(TemplateDatabases, ABuildThatRaisesLeavesNothingAndTheNextOneBuildsAgain) {
    for (const auto& kept : {templateDatabase, sharedTemplateDatabase}) {
        const QByteArray key = freshKey();
        QString building;
        EXPECT_THROW(kept(QStringLiteral("vorlagetest"), key,
                          [&building](const QString& path) {
                              building = path;
                              makeFile(path, QDateTime::currentDateTime());
                              throw std::runtime_error("the build failed");
                          }),
                     std::runtime_error);
        ASSERT_FALSE(building.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(building));
        EXPECT_TRUE(
            QDir(QFileInfo(building).absolutePath())
                .entryList({QStringLiteral("vorlagetest-*.fdb")}, QDir::Files)
                .filter(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()))
                .isEmpty());
        int builds = 0;
        const QString path = kept(QStringLiteral("vorlagetest"), key, [&builds](const QString& p) {
            ++builds;
            makeFile(p, QDateTime::currentDateTime());
        });
        EXPECT_EQ(builds, 1);
        EXPECT_TRUE(QFileInfo::exists(path));
        QFile::remove(path);
    }
}

// The child of the tests below, run as another program (a copy of this one): asks for the shared and the
// program's own template of the key it is given, and prints each path and whether it built it. A build
// appends a line to the log it is given and takes a moment, so that programs started together meet it.
TEST(TemplateDatabases, ChildAsksForTheTemplates) {
    const QByteArray key = qgetenv("ORV_TEMPLATE_TEST_KEY");
    if (key.isEmpty())
        GTEST_SKIP() << "run by the tests below";
    const QString log = qEnvironmentVariable("ORV_TEMPLATE_TEST_LOG");
    bool built = false;
    auto build = [&](const QString& path) {
        built = true;
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        file.close();
        QThread::msleep(300);
        makeFile(path, QDateTime::currentDateTime());
    };
    const QString shared = sharedTemplateDatabase(QStringLiteral("vorlagetest"), key, build);
    std::printf("shared %s %d\n", qPrintable(shared), built ? 1 : 0);
    built = false;
    const QString own = templateDatabase(QStringLiteral("vorlagetest"), key, build);
    std::printf("program %s %d\n", qPrintable(own), built ? 1 : 0);
    std::fflush(stdout);
}

class OtherPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Another program of this build tree: a copy of this one elsewhere.
        copy_ = dir_.filePath(QStringLiteral("anderes_programm"));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy_));
        ASSERT_TRUE(QFile::setPermissions(copy_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        log_ = dir_.filePath(QStringLiteral("builds.log"));
    }

    std::unique_ptr<QProcess> start(const QString& program, const QByteArray& key,
                                    const QString& preload = {}) const {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!preload.isEmpty())
            env.insert(QStringLiteral("LD_PRELOAD"), preload);
        env.insert(QStringLiteral("ORV_TEMPLATE_TEST_KEY"), QString::fromLatin1(key));
        env.insert(QStringLiteral("ORV_TEMPLATE_TEST_LOG"), log_);
        child->setProcessEnvironment(env);
        child->start(program, {QStringLiteral("--gtest_filter=TemplateDatabases.ChildAsksForTheTemplates")});
        return child;
    }

    // The lines "shared <path> <built>" and "program <path> <built>" of a child that ended well.
    static QStringList answers(QProcess& child) {
        EXPECT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        QStringList lines;
        for (const QString& line : output.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("shared ")) || line.startsWith(QLatin1String("program ")))
                lines << line;
        return lines;
    }

    int buildsLogged() const {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    static QString keyHex(const QByteArray& key) {
        return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
    }

    QTemporaryDir dir_;
    QString copy_;
    QString log_;
};

TEST_F(OtherPrograms, AnotherProgramOfTheBuildCopiesTheSharedTemplateButBuildsItsOwnProgramTemplate) {
    const QByteArray key = freshKey();
    int builds = 0;
    const QString shared = sharedTemplateDatabase(QStringLiteral("vorlagetest"), key, [&](const QString& p) {
        ++builds;
        makeFile(p, QDateTime::currentDateTime());
    });
    const QString own = templateDatabase(QStringLiteral("vorlagetest"), key, [&](const QString& p) {
        ++builds;
        makeFile(p, QDateTime::currentDateTime());
    });
    ASSERT_EQ(builds, 2);
    ASSERT_NE(shared, own);

    // That program loads another set of the build tree's libraries than this one.
    const QString otherLibrary = QStringLiteral(ORV_TEMPLATE_TEST_LIBRARY);
    auto child = start(copy_, key, otherLibrary.endsWith(QLatin1String(".so")) ? otherLibrary : QString());
    const QStringList lines = answers(*child);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toStdString(), QStringLiteral("shared %1 0").arg(shared).toStdString())
        << "taken over, not built again";
    const QStringList program = lines[1].split(QLatin1Char(' '));
    ASSERT_EQ(program.size(), 3);
    EXPECT_NE(program[1].toStdString(), own.toStdString());
    EXPECT_TRUE(program[1].endsWith(keyHex(key) + QStringLiteral(".fdb")));
    EXPECT_EQ(program[2], QStringLiteral("1"));
    EXPECT_EQ(buildsLogged(), 1);

    // The shared templates lie in the folder of this build tree, which names it.
    QFile tree(QFileInfo(QFileInfo(shared).absolutePath()).absolutePath() + QStringLiteral("/tree"));
    ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
    const QString treePath = QString::fromUtf8(tree.readAll());
    EXPECT_TRUE(QCoreApplication::applicationFilePath().startsWith(treePath + QLatin1Char('/')))
        << treePath.toStdString();
    for (const QString& path : {shared, own, program[1]})
        QFile::remove(path);
}

TEST_F(OtherPrograms, ProgramsStartedTogetherWaitForOneBuilderOfTheSharedTemplate) {
    const QByteArray key = freshKey();
    auto first = start(copy_, key);
    auto second = start(QCoreApplication::applicationFilePath(), key);
    const QStringList a = answers(*first);
    const QStringList b = answers(*second);
    ASSERT_EQ(a.size(), 2);
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(a[0].section(QLatin1Char(' '), 1, 1).toStdString(),
              b[0].section(QLatin1Char(' '), 1, 1).toStdString());
    const QString built = a[0].section(QLatin1Char(' '), 2) + b[0].section(QLatin1Char(' '), 2);
    EXPECT_TRUE(built == QStringLiteral("10") || built == QStringLiteral("01"))
        << a[0].toStdString() << " / " << b[0].toStdString();
    // One build of the shared template, one of each program's own.
    EXPECT_EQ(buildsLogged(), 3);
    for (const QStringList& lines : {a, b})
        for (const QString& line : lines)
            QFile::remove(line.section(QLatin1Char(' '), 1, 1));
}

} // namespace
} // namespace test_fb_templates
