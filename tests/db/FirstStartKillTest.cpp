// The first start and the schema update killed (SIGKILL) at every progress step and at random moments,
// then started again: the database ends with the schema and built-in rows of a run that was never
// interrupted, its forced writes on and no mark of an unfinished creation left.
//
// The test runs its own program a second time as the child that connects (the test "KillChild.Run",
// skipped unless the parent's environment asks for it).
#include "db/ConnectWindow.h"
#include "db/DBMultifile.h"
#include "db/eddmUpdate.h"
#include "db/extdb.h"
#include "db/SchemaScripts.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/DatabaseListing.h"
#include "tests/support/FbTestDatabase.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace orv::test {
namespace {

const char* const kDataVar = "ORV_KILLTEST_DATA";
const char* const kConfigVar = "ORV_KILLTEST_CONFIG";
const char* const kKillAtVar = "ORV_KILLTEST_KILL_AT";

// Counts what the connect shows and kills its own process at the given showing (1-based).
class KillingWindow : public ConnectWindow {
public:
    explicit KillingWindow(int* shown, int killAt) : shown_(shown), killAt_(killAt) {}
    void Show() override {}
    void Hide() override {}
    void SetProgress(int) override { count(); }
    void SetStepText(const QString&) override { count(); }

private:
    void count() {
        ++*shown_;
        std::printf("progress %d\n", *shown_);
        std::fflush(stdout);
        if (killAt_ > 0 && *shown_ == killAt_) {
            std::raise(SIGKILL);
        }
    }
    int* shown_;
    int killAt_;
};

TEST(KillChild, Run) {
    const QString data = qEnvironmentVariable(kDataVar);
    if (data.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the kill tests";
    }
    Registry::setConfigFolder(qEnvironmentVariable(kConfigVar));
    TExtDB::setDefaultDataFolderForTesting(data);
    setLoadProfileFactory([] { return std::unique_ptr<TDBObject>(std::make_unique<TLastProfil>()); });
    static int shown = 0;
    const int killAt = qEnvironmentVariableIntValue(kKillAtVar);
    setConnectWindowFactory([killAt](bool, bool) { return std::make_unique<KillingWindow>(&shown, killAt); });
    RecordingMessageService boxes;
    TDBMultiFile container;
    TExtDB db;
    db.bShowConnectProgress = true;
    db.bCheckAndCreateFiles = true;
    db.dbmfExtDB = &container;
    db.SetbAktiv(true);
    for (const auto& box : boxes.boxes()) {
        ADD_FAILURE() << box.text.toStdString();
    }
    EXPECT_TRUE(db.bAktiv);
    db.SetbAktiv(false);
    db.dbmfExtDB = nullptr;
}

class FirstStartKill : public ::testing::Test {
protected:
    struct Child {
        int exitCode = -1;
        bool crashed = false;
        int shown = 0; // progress showings it reported
        QString output;
    };

    // Runs the child on `data`; killAt > 0 kills it at that showing, killAfterMs >= 0 after that time.
    Child runChild(const QString& data, int killAt, int killAfterMs = -1) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kDataVar), data);
        env.insert(QLatin1String(kConfigVar),
                   data + QStringLiteral("/settings")); // the runs on one folder share it
        env.insert(QLatin1String(kKillAtVar), QString::number(killAt));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=KillChild.Run")});
        EXPECT_TRUE(p.waitForStarted());
        if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs)) {
            p.kill();
        }
        p.waitForFinished(600000);
        Child c;
        c.output = QString::fromLocal8Bit(p.readAll());
        c.crashed = p.exitStatus() == QProcess::CrashExit;
        c.exitCode = p.exitCode();
        c.shown = static_cast<int>(c.output.count(QStringLiteral("progress ")));
        return c;
    }

    QString defaultFile(const QString& data) const { return data + QStringLiteral("/DB/zelkova.cdb"); }

    // A data folder whose default database holds the base schema only (an older installation), finished:
    // a copy of one built once per test run.
    void placeBaseDatabase(const QString& data) {
        const QString file = defaultFile(data);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        const QString base = templateDatabase(
            QStringLiteral("kill-base"),
            QCryptographicHash::hash(schema::baseSchemaScript().toUtf8() +
                                         QByteArray::number(schema::kNewDatabasePageSize),
                                     QCryptographicHash::Sha1),
            [](const QString& path) {
                fb::Attachment db;
                db.setDatabaseName(path);
                db.setParams({QStringLiteral("user_name=EKG"), QStringLiteral("lc_ctype=WIN1252")});
                schema::createBaseDatabase(db);
                db.disconnect();
                db.setForcedWrites(true);
            });
        copyTemplateDatabase(base, file);
    }

    // The listing of an uninterrupted run, and how many showings it had.
    void reference(bool fromBase) {
        QTemporaryDir data(testDatabaseRoot() + QStringLiteral("/kill-XXXXXX"));
        if (fromBase) {
            placeBaseDatabase(data.path());
        }
        QElapsedTimer t;
        t.start();
        const Child c = runChild(data.path(), 0);
        runMs_ = t.elapsed();
        ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
        ASSERT_FALSE(c.crashed);
        showings_ = c.shown;
        ASSERT_GT(showings_, 20);
        reference_ = databaseListing(defaultFile(data.path()));
        ASSERT_TRUE(reference_.contains(QStringLiteral("forced writes 1")));
    }

    // Kills a run at a showing or after a time, starts it again and compares.
    void killAndRestart(bool fromBase, int killAt, int killAfterMs) {
        SCOPED_TRACE(
            QStringLiteral("killed at showing %1, after %2 ms").arg(killAt).arg(killAfterMs).toStdString());
        QTemporaryDir data(testDatabaseRoot() + QStringLiteral("/kill-XXXXXX"));
        if (fromBase) {
            placeBaseDatabase(data.path());
        }
        const Child killed = runChild(data.path(), killAt, killAfterMs);
        if (killAt > 0) {
            EXPECT_TRUE(killed.crashed) << killed.output.toStdString();
        }
        const Child again = runChild(data.path(), 0);
        ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
        ASSERT_FALSE(again.crashed);
        const QStringList got = databaseListing(defaultFile(data.path()));
        EXPECT_TRUE(got == reference_) << listingDifference(got, reference_);
        EXPECT_FALSE(QFileInfo::exists(schema::unfinishedMarkPath(defaultFile(data.path()))));
    }

    // Every showing when `all`, else a spread of them; then `randomKills` at random moments.
    void run(bool fromBase, bool all, int randomKills) {
        reference(fromBase);
        if (HasFatalFailure()) {
            return;
        }
        QList<int> points;
        if (all) {
            for (int i = 1; i <= showings_; ++i) {
                points << i;
            }
        } else {
            points = {3, showings_ / 2};
        }
        QElapsedTimer t;
        t.start();
        for (int at : points) {
            killAndRestart(fromBase, at, -1);
        }
        auto* random = QRandomGenerator::global();
        for (int i = 0; i < randomKills; ++i) {
            killAndRestart(fromBase, 0, static_cast<int>(random->bounded(static_cast<int>(runMs_) + 1)));
        }
        std::printf("%lld kill points (%d showings, uninterrupted run %lld ms) in %lld ms\n",
                    static_cast<long long>(points.size() + randomKills), showings_,
                    static_cast<long long>(runMs_), static_cast<long long>(t.elapsed()));
    }

    QStringList reference_;
    int showings_ = 0;
    qint64 runMs_ = 0;
};

#ifndef ORV_KILLTEST_EVERY_POINT
TEST_F(FirstStartKill, FirstStartKilledAnywhereEndsLikeAnUninterruptedOne) {
    run(false, false, 1);
}

TEST_F(FirstStartKill, UpdateFromTheBaseSchemaKilledAnywhereEndsLikeAnUninterruptedOne) {
    run(true, false, 1);
}
#else
TEST_F(FirstStartKill, EveryShowingAndManyRandomMomentsOfTheFirstStart) {
    run(false, true, 20);
}

TEST_F(FirstStartKill, EveryShowingAndManyRandomMomentsOfTheUpdate) {
    run(true, true, 20);
}
#endif

} // namespace
} // namespace orv::test
