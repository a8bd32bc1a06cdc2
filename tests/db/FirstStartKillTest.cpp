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
#include "fb/DatabaseInfo.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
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

// Rows of one query as lines of text, in the order the query gives.
QStringList rows(fb::Attachment& db, const QString& sql) {
    fb::Transaction tr(&db);
    fb::Statement st(tr, sql);
    st.execute();
    QStringList out;
    while (st.next()) {
        QStringList fields;
        for (int i = 0; i < st.fieldCount(); ++i) {
            fields << (st.field(i).isNull() ? QStringLiteral("<null>") : st.field(i).asString().trimmed());
        }
        out << fields.join(QLatin1Char('|'));
    }
    st.close();
    tr.commit();
    return out;
}

// Names the engine makes up ("RDB$123", "RDB$PRIMARY4", "INTEG_12") differ from run to run; they are
// listed as what they stand for.
const QString kOwnName = QStringLiteral(
    "case when %1 starting with 'RDB$' or %1 starting with 'INTEG_' then '*' else trim(%1) end");

// The database's metadata listing and its built-in rows: what an uninterrupted first start leaves.
QStringList listing(const QString& file) {
    FbTestDatabase login;
    fb::Attachment db;
    login.configure(db);
    db.setDatabaseName(file);
    db.connect();
    QStringList out;
    auto add = [&](const QString& title, const QString& sql) {
        for (const QString& line : rows(db, sql)) {
            out << title + QLatin1Char(' ') + line;
        }
    };
    add(QStringLiteral("column"),
        QStringLiteral(
            "select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), rf.rdb$field_position, %1, "
            "f.rdb$field_type, f.rdb$field_length, f.rdb$field_scale, f.rdb$field_sub_type, "
            "coalesce(rf.rdb$null_flag, 0), cast(coalesce(rf.rdb$default_source, '') as "
            "varchar(500)), cast(coalesce(f.rdb$computed_source, '') as varchar(2000)) "
            "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = "
            "rf.rdb$field_source join rdb$relations r on r.rdb$relation_name = "
            "rf.rdb$relation_name where coalesce(r.rdb$system_flag, 0) = 0 order by 1, 2")
            .arg(kOwnName.arg(QStringLiteral("rf.rdb$field_source"))));
    add(QStringLiteral("view"),
        QStringLiteral("select trim(rdb$relation_name), hash(cast(rdb$view_source as blob sub_type text)) "
                       "from rdb$relations where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is not "
                       "null order by 1"));
    add(QStringLiteral("domain"),
        QStringLiteral("select trim(rdb$field_name), rdb$field_type, rdb$field_length, rdb$field_scale, "
                       "coalesce(rdb$null_flag, 0), cast(coalesce(rdb$default_source, '') as varchar(500)), "
                       "cast(coalesce(rdb$validation_source, '') as varchar(2000)) from rdb$fields where "
                       "coalesce(rdb$system_flag, 0) = 0 and rdb$field_name not starting with 'RDB$' "
                       "order by 1"));
    add(QStringLiteral("index"),
        QStringLiteral("select trim(i.rdb$relation_name), %1, coalesce(i.rdb$unique_flag, 0), "
                       "coalesce(i.rdb$index_type, 0), coalesce(i.rdb$index_inactive, 0), "
                       "coalesce((select trim(f.rdb$relation_name) from rdb$indices f where f.rdb$index_name "
                       "= i.rdb$foreign_key), ''), (select list(trim(s.rdb$field_name), ',') from "
                       "(select rdb$field_name from rdb$index_segments where rdb$index_name = "
                       "i.rdb$index_name order by rdb$field_position) s) from rdb$indices i where "
                       "coalesce(i.rdb$system_flag, 0) = 0 order by 1, 7, 2, 3")
            .arg(kOwnName.arg(QStringLiteral("i.rdb$index_name"))));
    add(QStringLiteral("constraint"),
        QStringLiteral("select trim(c.rdb$relation_name), trim(c.rdb$constraint_type), %1, (select "
                       "list(trim(s.rdb$field_name), ',') from (select rdb$field_name from "
                       "rdb$index_segments where rdb$index_name = c.rdb$index_name order by "
                       "rdb$field_position) s), coalesce(trim(r.rdb$update_rule), ''), "
                       "coalesce(trim(r.rdb$delete_rule), '') from rdb$relation_constraints c left join "
                       "rdb$ref_constraints r on r.rdb$constraint_name = c.rdb$constraint_name join "
                       "rdb$relations t on t.rdb$relation_name = c.rdb$relation_name where "
                       "coalesce(t.rdb$system_flag, 0) = 0 and c.rdb$constraint_type <> 'NOT NULL' "
                       "order by 1, 2, 4, 3")
            .arg(kOwnName.arg(QStringLiteral("c.rdb$constraint_name"))));
    add(QStringLiteral("trigger"),
        QStringLiteral(
            "select %1, coalesce(trim(rdb$relation_name), ''), rdb$trigger_type, "
            "rdb$trigger_sequence, coalesce(rdb$trigger_inactive, 0), hash(cast(rdb$trigger_source "
            "as blob sub_type text)) from rdb$triggers where coalesce(rdb$system_flag, 0) = 0 "
            "order by 2, 1, 6")
            .arg(kOwnName.arg(QStringLiteral("rdb$trigger_name"))));
    add(QStringLiteral("procedure"),
        QStringLiteral("select trim(rdb$procedure_name), hash(cast(rdb$procedure_source as blob sub_type "
                       "text)) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0 order by 1"));
    add(QStringLiteral("parameter"),
        QStringLiteral("select trim(rdb$procedure_name), trim(rdb$parameter_name), rdb$parameter_type, "
                       "rdb$parameter_number from rdb$procedure_parameters where coalesce(rdb$system_flag, "
                       "0) = 0 order by 1, 3, 4"));
    add(QStringLiteral("function"),
        QStringLiteral("select trim(rdb$function_name), coalesce(trim(rdb$module_name), ''), "
                       "coalesce(trim(rdb$entrypoint), '') from rdb$functions where "
                       "coalesce(rdb$system_flag, 0) = 0 order by 1"));
    add(QStringLiteral("generator"),
        QStringLiteral("select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, "
                       "0) = 0 order by 1"));
    add(QStringLiteral("exception"),
        QStringLiteral("select trim(rdb$exception_name), trim(rdb$message) from rdb$exceptions where "
                       "coalesce(rdb$system_flag, 0) = 0 order by 1"));
    add(QStringLiteral("role"),
        QStringLiteral("select trim(rdb$role_name), trim(rdb$owner_name) from rdb$roles "
                       "where coalesce(rdb$system_flag, 0) = 0 order by 1"));
    add(QStringLiteral("grant"),
        QStringLiteral("select trim(p.rdb$user), trim(p.rdb$privilege), coalesce(p.rdb$grant_option, 0), "
                       "trim(p.rdb$relation_name), coalesce(trim(p.rdb$field_name), ''), p.rdb$user_type, "
                       "p.rdb$object_type from rdb$user_privileges p where p.rdb$relation_name not "
                       "starting with 'RDB$' and p.rdb$relation_name not starting with 'MON$' and "
                       "p.rdb$relation_name not starting with 'SEC$' order by 1, 4, 5, 2, 3, 6, 7"));
    // Built-in rows.
    add(QStringLiteral("text"),
        QStringLiteral(
            "select trim(VCKUERZEL_), trim(VCSPRACHE_), VCTEXTKURZ_, VCTEXTLANG_ from TBSTRINGSINT_ "
            "order by 1, 2, 3, 4"));
    add(QStringLiteral("system"),
        QStringLiteral(
            "select VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, VCINHALT_, NINHALT_ from TBSYSTEM_ "
            "order by 1, 2, 3, 4, 5, 6, 7"));
    add(QStringLiteral("loadprofile"),
        QStringLiteral(
            "select NNUMMER_, VCKUERZEL_, VCBESCHREIBUNG_, NTYP_, VCBELASTUNGSFORM_ from TBLASTPROFIL_ "
            "order by 1, 2"));
    // Every table's row count: nothing written twice.
    for (const QString& table :
         rows(db, QStringLiteral("select trim(rdb$relation_name) from rdb$relations where "
                                 "coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null order by 1"))) {
        add(QStringLiteral("rows"), QStringLiteral("select '%1', count(*) from %1").arg(table));
    }
    const bool forcedWrites = fb::DatabaseInfo(db).forcedWrites();
    out << QStringLiteral("forced writes %1").arg(forcedWrites ? 1 : 0);
    return out;
}

// What differs between two listings, a few lines of each side.
std::string difference(const QStringList& got, const QStringList& want) {
    const QSet<QString> g(got.begin(), got.end());
    const QSet<QString> w(want.begin(), want.end());
    QStringList missing;
    QStringList extra;
    for (const QString& line : want) {
        if (!g.contains(line) && missing.size() < 8) {
            missing << line.left(200);
        }
    }
    for (const QString& line : got) {
        if (!w.contains(line) && extra.size() < 8) {
            extra << line.left(200);
        }
    }
    return QStringLiteral("%1 lines against %2\nmissing:\n  %3\nextra:\n  %4")
        .arg(got.size())
        .arg(want.size())
        .arg(missing.join(QStringLiteral("\n  ")), extra.join(QStringLiteral("\n  ")))
        .toStdString();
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
        env.insert(QLatin1String(kConfigVar), data + QStringLiteral("/settings")); // the runs on one folder share it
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

    // A data folder whose default database holds the base schema only (an older installation), finished.
    void placeBaseDatabase(const QString& data) {
        const QString file = defaultFile(data);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        fb::Attachment db;
        db.setDatabaseName(file);
        db.setParams({QStringLiteral("user_name=EKG"), QStringLiteral("lc_ctype=WIN1252")});
        schema::createBaseDatabase(db);
        db.disconnect();
        db.setForcedWrites(true);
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
        reference_ = listing(defaultFile(data.path()));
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
        const QStringList got = listing(defaultFile(data.path()));
        EXPECT_EQ(got, reference_) << difference(got, reference_);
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
