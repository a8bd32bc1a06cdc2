// A save killed (SIGKILL) in the middle: the crash-test program saves a stress ECG with megabyte blobs and
// is killed after each line it prints (stepped: exactly at that point) and, in the slow run, at 100
// random moments. The reopened database holds nothing of an examination or all of it with identical
// blobs, and nothing whose commit was seen is lost. An update of the stored stress ECG's findings, trend
// and measurement killed after each line: the examination holds all old or all new values, never a
// mix. A training evaluation's period form killed after each line: no evaluation or a whole one. On an
// embedded database file and, labelled server, on the isolated server.
#include <gtest/gtest.h>

#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/storage/CrashSaveBlobs.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/edcUTrKDat.h"
#include "training/RTAInhalt.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>

#include <cstring>

using namespace orv;
using namespace orv::test;

namespace {

struct Target {
    QString name;
    QString user;
    QString password;
};

struct Run {
    QStringList lines;
    bool killed = false;
    QString output;
    // From the start to the save's last line ("key …"), else to the end or the kill; without the checks
    // around the run and without the program's own end after its last line.
    qint64 elapsedMs = 0;
};

QString crashProgram() {
    return QStringLiteral(ORV_CRASH_SAVE);
}

// Runs the program once. Stepped with killAfterLine >= 0: killed right after that line (0-based);
// stepped with -1: every line answered, run to the end. Timed (killAfterMs >= 0): killed after that
// time unless it ended before.
Run runChild(const Target& t, quint32 seed, bool stepped, int killAfterLine, int killAfterMs = -1,
             const QStringList& extra = {}) {
    Run r;
    QProcess p;
    p.setProgram(crashProgram());
    QStringList args;
    if (stepped)
        args << QStringLiteral("--step");
    args << extra << t.name << t.user << t.password << QString::number(seed);
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    if (!p.waitForStarted(20000)) {
        r.output = QStringLiteral("not started");
        return r;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray pending;
    while (true) {
        if (killAfterMs >= 0 && clock.elapsed() >= killAfterMs) {
            p.kill();
            r.killed = true;
            break;
        }
        const int wait = killAfterMs >= 0 ? std::max<int>(1, killAfterMs - int(clock.elapsed())) : 60000;
        if (p.state() == QProcess::NotRunning)
            break;
        if (!p.waitForReadyRead(std::min(wait, 60000))) {
            if (p.state() == QProcess::NotRunning || killAfterMs < 0)
                break;
            continue;
        }
        pending += p.readAllStandardOutput();
        bool stop = false;
        while (pending.contains('\n')) {
            const qsizetype n = pending.indexOf('\n');
            r.lines << QString::fromLocal8Bit(pending.left(n));
            pending.remove(0, n + 1);
            if (r.lines.last().startsWith(QStringLiteral("key ")))
                r.elapsedMs = clock.elapsed();
            if (stepped && killAfterLine >= 0 && r.lines.size() - 1 == killAfterLine) {
                p.kill();
                r.killed = true;
                stop = true;
                break;
            }
            if (stepped)
                p.write("\n");
        }
        if (stop)
            break;
    }
    if (r.elapsedMs == 0)
        r.elapsedMs = clock.elapsed();
    p.waitForFinished(60000);
    r.output = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

class KillFixture {
public:
    explicit KillFixture(Target t) : t_(std::move(t)) {}

    std::unique_ptr<fb::Attachment> attach() const { return attachAs(t_.name, t_.user, t_.password); }

    QSet<QString> keys() const {
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("select VCSURROGAT_ from TBPATEREIGNIS_"));
        st.execute();
        QSet<QString> out;
        while (st.next())
            out.insert(st.field(0).asString());
        return out;
    }

    // One query on an attachment of its own. The checks of many tables below attach once and count on
    // that (opening the file costs more than their queries); each query still has its own transaction.
    qint64 count(const QString& sql) const { return countSql(*attach(), sql); }

    // The examination is there whole: its row, seven sub-records with index rows, identical blobs.
    void expectWhole(const QString& key, quint32 seed) const {
        SCOPED_TRACE(key.toStdString());
        auto db = attach();
        EXPECT_EQ(examinationRows(*db, key), 7 + 7);
        TdmPat dm;
        TBelastungsEKG back(QString(), &dm);
        back.esPK->vWert = key;
        ASSERT_TRUE(back.ReadFromDB(db.get(), nullptr));
        forEachCrashSaveBlob(back, seed, [](TEigenschaft* e, const QByteArray& bytes) {
            EXPECT_TRUE(content(e) == bytes) << "blob of " << content(e).size() << " bytes differs";
        });
    }

    // Nothing belongs to no examination: every sub-record and index row has its examination row.
    void expectNoOrphans() const {
        auto db = attach();
        for (const QString& table : examinationTables())
            EXPECT_EQ(
                countSql(*db, QStringLiteral("select count(*) from %1 t where not exists (select 1 from "
                                             "TBPATEREIGNIS_ e where e.VCSURROGAT_ = t.VCPATEREIGNISSUR_)")
                                  .arg(table)),
                0)
                << table.toStdString();
    }

    // The examination's sub-record and index rows of every table together.
    static qint64 examinationRows(fb::Attachment& db, const QString& key) {
        qint64 rows = 0;
        for (const QString& table : examinationTables())
            rows += countSql(
                db, QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2'").arg(table, key));
        return rows;
    }

    // The update seed the stored findings, trend and measurement of the examination saved with saveSeed
    // were all written with; -1 when they do not belong to one seed or the save's signals changed.
    qint64 updateSeedOf(const QString& key, quint32 saveSeed) const {
        auto db = attach();
        TdmPat dm;
        TBelastungsEKG back(QString(), &dm);
        back.esPK->vWert = key;
        EXPECT_TRUE(back.ReadFromDB(db.get(), nullptr));
        const QString examiner = back.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString();
        if (!examiner.startsWith(QStringLiteral("Seed ")))
            return -1;
        const quint32 seed = examiner.mid(5).toUInt();
        bool same = content(back.blobSignal->Inhalt) == crashSaveBytes(2 * 1024 * 1024, saveSeed + 1) &&
                    content(back.blobIKGSignal->Inhalt) == crashSaveBytes(1024 * 1024, saveSeed + 2);
        forEachCrashUpdateBlob(back, seed, [&same](TEigenschaft* e, const QByteArray& bytes) {
            if (content(e) != bytes)
                same = false;
        });
        return same ? qint64(seed) : -1;
    }

    Run run(quint32 seed, bool stepped, int killAfterLine, const QStringList& extra = {}) const {
        return runChild(t_, seed, stepped, killAfterLine, -1, extra);
    }

    // One run and its check: the examinations before stay; a new one is whole; one whose commit was
    // seen is there.
    void runAndCheck(quint32 seed, bool stepped, int killAfterLine, int killAfterMs, Run* out = nullptr) {
        const QSet<QString> before = keys();
        const Run r = runChild(t_, seed, stepped, killAfterLine, killAfterMs);
        SCOPED_TRACE(("lines: " + r.lines.join(QLatin1Char(',')) + " stderr: " + r.output).toStdString());
        const QSet<QString> after = keys();
        EXPECT_TRUE(before.isEmpty() || after.contains(before));
        const QSet<QString> added = after - before;
        EXPECT_LE(added.size(), 1);
        const bool committedSeen = r.lines.contains(QStringLiteral("committed"));
        if (committedSeen) {
            EXPECT_EQ(added.size(), 1);
        }
        for (const QString& key : added)
            expectWhole(key, seed);
        expectNoOrphans();
        if (out)
            *out = r;
    }

private:
    Target t_;
};

// Every line of a stepped run, then killed right after it.
[[maybe_unused]] void killAfterEveryLine(KillFixture& f) {
    Run full;
    f.runAndCheck(1000, true, -1, -1, &full);
    ASSERT_FALSE(full.killed);
    ASSERT_TRUE(full.lines.contains(QStringLiteral("committed")))
        << (full.lines.join(',') + " stderr: " + full.output).toStdString();
    ASSERT_TRUE(full.lines.last().startsWith(QStringLiteral("key "))) << full.lines.join(',').toStdString();
    const int commitLine = int(full.lines.indexOf(QStringLiteral("committed")));
    for (int line = 0; line < full.lines.size(); ++line) {
        SCOPED_TRACE(full.lines.at(line).toStdString());
        const qint64 before = f.count(QStringLiteral("select count(*) from TBPATEREIGNIS_"));
        f.runAndCheck(2000 + quint32(line), true, line, -1);
        const qint64 after = f.count(QStringLiteral("select count(*) from TBPATEREIGNIS_"));
        // Killed before the commit: nothing; from the commit on: the examination.
        EXPECT_EQ(after - before, line < commitLine ? 0 : 1);
    }
}

// The stored stress ECG updated, killed after every line of a stepped update run: before the commit the
// old values, from the commit on the new ones, each time all of them; the rows stay as they were.
[[maybe_unused]] void killUpdateAfterEveryLine(KillFixture& f) {
    const Run saved = f.run(500, false, -1);
    ASSERT_TRUE(!saved.lines.isEmpty() && saved.lines.last().startsWith(QStringLiteral("key ")))
        << (saved.lines.join(',') + " stderr: " + saved.output).toStdString();
    const QString key = saved.lines.last().mid(4);
    ASSERT_NE(key, QStringLiteral("-"));
    const QStringList update{QStringLiteral("--update"), key};
    const Run full = f.run(600, true, -1, update);
    ASSERT_FALSE(full.killed);
    ASSERT_EQ(full.lines.value(full.lines.size() - 1), QStringLiteral("result 1"))
        << (full.lines.join(',') + " stderr: " + full.output).toStdString();
    ASSERT_TRUE(full.lines.contains(QStringLiteral("committed"))) << full.lines.join(',').toStdString();
    ASSERT_EQ(f.updateSeedOf(key, 500), 600);
    const int commitLine = int(full.lines.indexOf(QStringLiteral("committed")));
    qint64 current = 600;
    for (int line = 0; line < full.lines.size(); ++line) {
        SCOPED_TRACE(full.lines.at(line).toStdString());
        const quint32 seed = 700 + quint32(line);
        const Run r = f.run(seed, true, line, update);
        SCOPED_TRACE(("lines: " + r.lines.join(QLatin1Char(',')) + " stderr: " + r.output).toStdString());
        const qint64 stored = f.updateSeedOf(key, 500);
        EXPECT_EQ(stored, line < commitLine ? current : qint64(seed));
        if (stored >= 0)
            current = stored;
        EXPECT_EQ(KillFixture::examinationRows(*f.attach(), key), 7 + 7);
    }
    f.expectNoOrphans();
}

// The evaluations in the file are whole: parameters of March 2021, findings, content counting the
// sessions, each with its index row.
[[maybe_unused]] void expectWholeEvaluations(const KillFixture& f, qint32 sessions) {
    auto db = f.attach();
    QStringList keys;
    {
        fb::Transaction tr(db.get());
        fb::Statement st(
            tr, QStringLiteral("select VCSURROGAT_ from TBPATEREIGNIS_ where VCEREIGNIS_ = 'URTRAINAUSW'"));
        st.execute();
        while (st.next())
            keys << st.field(0).asString();
    }
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        for (const char* table : {"TBURTAPAR_", "TBURTABEF_", "TBBLOBS_"})
            EXPECT_EQ(countSql(*db, QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2'")
                                        .arg(QLatin1String(table), key)),
                      1)
                << table;
        EXPECT_EQ(
            countSql(
                *db,
                QStringLiteral("select count(*) from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
            3);
        TdmPat dm;
        TRTAuswertung back(QString(), QString(), &dm);
        back.esPK->vWert = key;
        ASSERT_TRUE(back.ReadFromDB(db.get(), nullptr));
        EXPECT_EQ(back.RTAPar->EsName(QStringLiteral("AEnde"))->vWert.toDateTime(),
                  wallClock(QDate(2021, 3, 31), QTime(23, 59, 59)));
        const QByteArray head = content(back.RTADat->EsName(QStringLiteral("Inhalt"))).left(68);
        ASSERT_EQ(head.size(), 68);
        _TRTAKopf k;
        std::memcpy(&k, head.constData(), sizeof k);
        EXPECT_EQ(k.nAnzahl, sessions);
    }
}

// The period form of a training evaluation killed after every line of a stepped run: before the commit
// no evaluation, from the commit on one, and every evaluation whole.
[[maybe_unused]] void killEvaluationAfterEveryLine(KillFixture& f, qint32 sessions) {
    const QStringList rta{QStringLiteral("--rta")};
    auto evaluations = [&f] {
        return f.count(
            QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCEREIGNIS_ = 'URTRAINAUSW'"));
    };
    const Run full = f.run(1, true, -1, rta);
    ASSERT_FALSE(full.killed);
    ASSERT_TRUE(!full.lines.isEmpty() && full.lines.last().startsWith(QStringLiteral("key ")) &&
                full.lines.last() != QStringLiteral("key -"))
        << (full.lines.join(',') + " stderr: " + full.output).toStdString();
    ASSERT_GE(full.lines.count(QStringLiteral("pump")), 3) << full.lines.join(',').toStdString();
    EXPECT_EQ(evaluations(), 1);
    expectWholeEvaluations(f, sessions);
    // The creation pumps no more once its transaction has ended: it commits after the last "pump" and
    // before it returns ("key"), or pumps once more and the watcher prints "committed".
    const qsizetype committed = full.lines.indexOf(QStringLiteral("committed"));
    const int commitLine = int(committed >= 0 ? committed : full.lines.size() - 1);
    for (int line = 0; line < full.lines.size(); ++line) {
        SCOPED_TRACE(full.lines.at(line).toStdString());
        const qint64 before = evaluations();
        const Run r = f.run(2 + quint32(line), true, line, rta);
        SCOPED_TRACE(("lines: " + r.lines.join(QLatin1Char(',')) + " stderr: " + r.output).toStdString());
        EXPECT_EQ(evaluations() - before, line < commitLine ? 0 : 1);
        expectWholeEvaluations(f, sessions);
        f.expectNoOrphans();
    }
}

// The moments span the save's own time: the program's run up to its last line, not the checks around it
// nor its end. A run that got to its last line before its moment shows the save's time again; the
// shortest seen is kept, so a first run slowed by a moment of load elsewhere does not stretch every later
// one (and with them the whole test).
[[maybe_unused]] void killAtRandomMoments(KillFixture& f, int runs) {
    Run first;
    f.runAndCheck(1, false, -1, -1, &first);
    ASSERT_FALSE(first.killed);
    qint64 full = std::max<qint64>(200, first.elapsedMs);
    QRandomGenerator random(20261213);
    for (int i = 0; i < runs; ++i) {
        const int at = random.bounded(int(full + full / 5));
        SCOPED_TRACE(QStringLiteral("run %1, killed after %2 ms").arg(i).arg(at).toStdString());
        Run r;
        f.runAndCheck(10 + quint32(i), false, -1, at, &r);
        if (r.lines.value(r.lines.size() - 1).startsWith(QStringLiteral("key ")))
            full = std::max<qint64>(200, std::min(full, r.elapsedMs));
    }
}

#ifndef ORV_KILL_SERVER

class KillSave : public StorageTest {
protected:
    KillFixture fixture() { return KillFixture({name_, QStringLiteral("EKG"), QStringLiteral("pw")}); }
};

#ifndef ORV_KILL_SLOW
TEST_F(KillSave, KilledAfterEveryStepTheFileHoldsNothingOrTheWholeExamination) {
    KillFixture f = fixture();
    killAfterEveryLine(f);
}

TEST_F(KillSave, KilledAfterEveryStepOfAnUpdateTheFileHoldsTheOldOrTheNewValues) {
    KillFixture f = fixture();
    killUpdateAfterEveryLine(f);
}

TEST_F(KillSave, KilledAfterEveryStepOfAnEvaluationTheFileHoldsNoneOrAWholeOne) {
    auto pat = patient();
    for (int day : {2, 9, 30}) {
        TRehaTraining s(QString(), ext_->GetdmPat());
        s.utrKDat->EsName(QStringLiteral("Trainingsbeginn"))->vWert =
            wallClock(QDate(2021, 3, day), QTime(9, 0));
        s.utrKDat->EsName(QStringLiteral("Trainingsart"))->vWert = QStringLiteral("TRBFKL");
        ASSERT_FALSE(ext_->SpeichereUntersuchung(&s, pat.get(), nullptr).isEmpty());
    }
    ASSERT_FALSE(ext_->GetbAktiv());
    KillFixture f = fixture();
    killEvaluationAfterEveryLine(f, 3);
}
#else
TEST_F(KillSave, HundredRandomKillsLeaveNothingHalfWrittenAndLoseNothingCommitted) {
    KillFixture f = fixture();
    killAtRandomMoments(f, 100);
}
#endif

#else

TEST(KillSaveServer, KilledAfterEveryStepTheServerHoldsNothingOrTheWholeExaminationOrEvaluation) {
    if (!FbTestServer::reachable())
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    const QString password = QUuid::createUuid().toString(QUuid::Id128).left(12);
    FbServerDatabase admin; // manages the logins
    for (const QString& login : {QStringLiteral("EKG"), QStringLiteral("MASTERQUILL")})
        admin.createUser(login, password);
    admin.execute({QStringLiteral("grant create database to user EKG")});
    const QString name =
        QStringLiteral("%1/%2:%3/kill-%4.fdb")
            .arg(FbTestServer::host())
            .arg(FbTestServer::port())
            .arg(FbTestServer::dataFolder(), QUuid::createUuid().toString(QUuid::Id128).left(16));
    const QStringList failures = buildUpdatedDatabase(name, password);
    if (failures.size() == 1 && failures.first().contains(QLatin1String("is not installed")))
        GTEST_SKIP() << "the server cannot load the WIN1252 character set";
    ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    {
        auto db = attachAs(name, QStringLiteral("EKG"), password);
        fb::Transaction tr(db.get());
        fb::Statement st(
            tr, QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_) "
                               "values ('PAT1', 'Muster', 'Erika', 'W')"));
        st.execute();
        tr.commit();
    }
    KillFixture f({name, QStringLiteral("EKG"), password});
    killAfterEveryLine(f);
    killUpdateAfterEveryLine(f);
    {
        // Settings of their own: the killed components, configured in memory, left the program's key with
        // only the values they write as defaults, which names no database and so leaves it unknown.
        ScopedConfigFolder ownSettings;
        TExtDBKomplett ext;
        configureComponent(ext, name, QStringLiteral("EKG"), password);
        ext.SetbAktiv(true);
        ASSERT_TRUE(ext.GetbAktiv()) << boxes.last().text.toStdString();
        std::unique_ptr<TPatient> pat(ext.LadePatient(QStringLiteral("PAT1")));
        ASSERT_TRUE(pat);
        for (int day : {2, 9, 30}) {
            TRehaTraining s(QString(), ext.GetdmPat());
            s.utrKDat->EsName(QStringLiteral("Trainingsbeginn"))->vWert =
                wallClock(QDate(2021, 3, day), QTime(9, 0));
            s.utrKDat->EsName(QStringLiteral("Trainingsart"))->vWert = QStringLiteral("TRBFKL");
            ASSERT_FALSE(ext.SpeichereUntersuchung(&s, pat.get(), nullptr).isEmpty());
        }
    }
    killEvaluationAfterEveryLine(f, 3);
    {
        auto db = attachAs(name, QStringLiteral("EKG"), password);
        db->dropDatabase();
    }
}

#endif

} // namespace
