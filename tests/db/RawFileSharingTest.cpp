// Raw-data files in a folder the practice's logins share through its group: a file one login makes is
// read by another login of the group, new folders stay group folders, temporary files stay private.
// Permissions do not stop root, so the logins are forked children that leave root for two user ids of
// one group (no accounts are needed for that).
#include "db/edcblob.h"
#include "db/edcEigenschaft.h"
#include "db/extdb.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "platform/Error.h"
#include "platform/TempFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orv::rawfilesharingtest {
namespace {

constexpr gid_t kPraxis = 47100;
constexpr uid_t kLoginA = 47101;
constexpr uid_t kLoginB = 47102;
const QString kIdentity = QStringLiteral("{0b8f5a62-1f0e-4d7c-9a51-6f2d8e3c4b10}");

// Runs body as the login `uid` (its own group, and the practice's group besides); true when the child
// ended without a failure.
template <class Body> bool runAs(uid_t uid, Body&& body) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const gid_t groups[] = {kPraxis};
        if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(4);
        ::umask(022);
        int code = 0;
        try {
            body();
            code = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (...) {
            code = 2;
        }
        std::fflush(stdout);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct stat statOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("nicht lesbar");
}

class RawFileSharing : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act as two logins";
        ASSERT_TRUE(base_.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(base_.path()).constData(), 0755), 0);
        raw_ = base_.path() + QStringLiteral("/RAW/");
    }

    // The practice's raw-data folder: owned by root, the practice's group may read, write and enter it.
    void makeRawFolder(mode_t mode) {
        ASSERT_TRUE(QDir().mkpath(raw_));
        ASSERT_EQ(::chown(QFile::encodeName(raw_).constData(), 0, kPraxis), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(raw_).constData(), mode), 0);
    }

    // A private temporary folder of the login.
    QString tempFolderOf(uid_t uid) {
        const QString folder = base_.path() + QStringLiteral("/tmp-%1").arg(uid);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), uid, uid), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        return folder;
    }

    QTemporaryDir base_{
        (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/orv-raw-share-XXXXXX")};
    QString raw_;
};

// A Holter copy as the import makes it (with its unfinished mark) under login A, in a group folder with
// and without the set-group-ID bit: login B of the same group reads the copy and the mark and may write
// the copy; both carry the folder's group.
TEST_F(RawFileSharing, RawFileMadeByOneLoginIsReadByAnotherOfTheGroup) {
    for (const mode_t mode : {mode_t(02770), mode_t(0770)}) {
        SCOPED_TRACE(mode);
        makeRawFolder(mode);
        const QString copy = raw_ + QStringLiteral("LZR20260101.LZE");
        const QString temp = tempFolderOf(kLoginA);
        EXPECT_TRUE(runAs(kLoginA, [&] {
            setTempFolder(temp);
            auto mark = schema::markRawFileUnfinished(copy, QString());
            TEigenschaft inhalt("Inhalt", "blInhalt_", "", false, true, -1, 0, nullptr, nullptr, false);
            inhalt.SetbKomprimiert(false);
            inhalt.SetbRawFile(true);
            inhalt.bRawFileReadOnly = false;
            inhalt.SetasFileName(copy);
            ASSERT_EQ(inhalt.asFileName(), copy);
            ASSERT_EQ(inhalt.stAkt->write("ROHDATEN"), 8);
            // A temporary value file of the same property stays the login's own.
            const QString tempFile = inhalt.NewTempFileName(QStringLiteral("EDB"));
            inhalt.SetasFileName(tempFile);
            EXPECT_EQ(statOf(tempFile).st_mode & 0777, 0600u);
            mark.release()->close(); // the mark stays, as after a creation cut short
        }));
        for (const QString& file : {copy, copy + QStringLiteral(".unfinished")}) {
            SCOPED_TRACE(file.toStdString());
            const struct stat st = statOf(file);
            EXPECT_EQ(st.st_gid, kPraxis);
            EXPECT_EQ(st.st_mode & 0060, 0060u);
        }
        EXPECT_TRUE(runAs(kLoginB, [&] {
            EXPECT_EQ(readAll(copy), QByteArray("ROHDATEN"));
            // The mark names its database (none here) and the computer that made the copy.
            EXPECT_TRUE(readAll(copy + QStringLiteral(".unfinished")).startsWith("\nRechner "));
            QFile w(copy);
            EXPECT_TRUE(w.open(QIODevice::ReadWrite));
        }));
        ASSERT_TRUE(QDir(raw_).removeRecursively());
    }
}

// Folders made for raw data inside a group folder keep its set-group-ID bit and let the group write;
// outside one they are made as before.
TEST_F(RawFileSharing, NewRawFoldersKeepTheGroupFolderOfTheirParent) {
    makeRawFolder(02770);
    const QString praxis = raw_ + QStringLiteral("praxis");
    const QString db = praxis + QStringLiteral("/zelkova.cdb");
    EXPECT_TRUE(runAs(kLoginA, [&] {
        ASSERT_TRUE(makeSharedFolderPath(raw_ + QStringLiteral("ziel/unten")));
        ASSERT_TRUE(QDir().mkpath(praxis));
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // The embedded database's own folder, made at its connect.
        ASSERT_EQ(rawfolder::claim(TExtDB::defaultRawFolder(db), kIdentity, rawfolder::ownFolderOf(db)),
                  rawfolder::Check::Ours);
    }));
    for (const QString& folder :
         {raw_ + QStringLiteral("ziel"), raw_ + QStringLiteral("ziel/unten"), TExtDB::defaultRawFolder(db)}) {
        SCOPED_TRACE(folder.toStdString());
        const struct stat st = statOf(folder);
        EXPECT_EQ(st.st_gid, kPraxis);
        EXPECT_EQ(st.st_mode & 02070, 02070u);
    }
    EXPECT_TRUE(runAs(kLoginB, [&] {
        QFile f(TExtDB::defaultRawFolder(db) + QStringLiteral("B.LZE"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }));

    const QString privat = base_.path() + QStringLiteral("/privat/unten");
    ASSERT_TRUE(makeSharedFolderPath(privat));
    EXPECT_EQ(statOf(privat).st_mode & 02020, 0u);
}

// The marker of a group folder: another login of the group reads it, but a marker another login put
// there (its own file, naming whatever it likes) is not added to: the login that marks refuses it with a
// German sentence and leaves it as it is.
TEST_F(RawFileSharing, MarkerOfAnotherLoginIsNotWritten) {
    makeRawFolder(02770);
    const QString marker = raw_ + rawfolder::markerName();
    EXPECT_TRUE(runAs(kLoginB, [&] {
        QFile f(marker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{7c3e9d14-58a2-4b6f-8e01-2a9c5d7f3e66}\n");
    }));
    const QByteArray planted = readAll(marker);
    EXPECT_TRUE(runAs(kLoginA, [&] {
        try {
            rawfolder::addDatabase(raw_, kIdentity);
            ADD_FAILURE() << "another login's marker was written";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("gehört einem anderen Benutzer")))
                << e.message().toStdString();
        }
    }));
    EXPECT_EQ(readAll(marker), planted);
    EXPECT_EQ(statOf(marker).st_uid, kLoginB);

    // A marker of its own is written anew and stays readable to the group.
    ASSERT_TRUE(QFile::remove(marker));
    EXPECT_TRUE(runAs(kLoginA, [&] { rawfolder::addDatabase(raw_, kIdentity); }));
    EXPECT_TRUE(runAs(kLoginB, [&] { EXPECT_EQ(rawfolder::markedDatabases(raw_), QStringList{kIdentity}); }));
}

} // namespace
} // namespace orv::rawfilesharingtest
