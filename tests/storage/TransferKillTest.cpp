// A transfer killed (SIGKILL) in the middle: the crash-test program stores a stress ECG with megabyte
// blobs in the source and transfers it into a fresh destination, and is killed right after a line it
// prints (the debug texts of the connect, of making the destination patient, of the insert and of the
// marking, and the progress reports of the copy and of the read-back): in the slow run after every
// line, in the quick run after one line of each stretch in which the databases stand alike. Afterwards
// the destination holds nothing of the examination or all of it, the patient with both companions or
// not at all; the source examination is unmarked or fully marked, and marked only when the copy is
// whole. After a kill between the destination's commit and the marking a transfer in mode 2
// recognises the copy and asks.
#include <gtest/gtest.h>

#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/storage/CrashSaveBlobs.h"
#include "tests/storage/StorageTestSupport.h"

#include <QFile>

using namespace orv;
using namespace orv::test;

namespace {

const QString kPassword = QStringLiteral("pw");

struct ScriptedWarnung : MiniMergeUsWarnungWindow {
    explicit ScriptedWarnung(int& shown) : shown_(shown) {}
    int ShowModal() override {
        ++shown_;
        return 2; // Cancel
    }
    int& shown_;
};

class TransferKill : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (HasFatalFailure())
            return;
        exec({QStringLiteral("update TBPATIENT_ set VCEXTID_ = 'F1' where VCSURROGAT_ = 'PAT1'")});
        destName_ = dir_.filePath(QStringLiteral("dest.cdb"));
    }

    // One query on an attachment of its own. The checks of many tables attach once and count on that
    // (opening the file costs more than their queries); each query still has its own transaction.
    qint64 countIn(const QString& database, const QString& sql) const {
        return countSql(*attachAs(database, QStringLiteral("EKG"), kPassword), sql);
    }
    qint64 destCount(const QString& sql) const { return countIn(destName_, sql); }

    // The destination's examination rows of every table together.
    static qint64 examinationRowsOn(fb::Attachment& db) {
        qint64 n = countSql(db, QStringLiteral("select count(*) from TBPATEREIGNIS_"));
        for (const QString& table : examinationTables())
            n += countSql(db, QStringLiteral("select count(*) from %1").arg(table));
        return n;
    }

    // The destination holds the stress ECG whole: row, seven sub-records with index rows, blobs.
    static void expectWholeCopy(fb::Attachment& db, quint32 seed) {
        EXPECT_EQ(examinationRowsOn(db), 1 + 7 + 7);
        QString key;
        {
            fb::Transaction tr(&db);
            fb::Statement st(tr, QStringLiteral("select VCSURROGAT_ from TBPATEREIGNIS_"));
            st.execute();
            ASSERT_TRUE(st.next());
            key = st.field(0).asString();
        }
        TdmPat dm;
        TBelastungsEKG back(QString(), &dm);
        back.esPK->vWert = key;
        ASSERT_TRUE(back.ReadFromDB(&db, nullptr));
        forEachCrashSaveBlob(back, seed, [](TEigenschaft* e, const QByteArray& bytes) {
            EXPECT_TRUE(content(e) == bytes) << "blob of " << content(e).size() << " bytes differs";
        });
    }

    // A transfer in mode 2 in this process: the copy is recognised, the question shown once and
    // declined; nothing is added.
    void expectRecognisedInModeTwo(const QString& sourceKey) {
        int shown = 0;
        MiniMergeUsWarnungFactory previous = setMiniMergeUsWarnungFactory(
            [&shown](TExtDB*) { return std::make_unique<ScriptedWarnung>(shown); });
        ext_->bMiniMerge = true;
        ext_->ibpDestProtocol = Local;
        ext_->asDestDBFile = destName_;
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        {
            std::unique_ptr<TBelastungsEKG> u(ext_->LadeBelastungsEKG(sourceKey, nullptr));
            ASSERT_TRUE(u);
            auto pat = patient();
            EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 2).isEmpty());
        }
        EXPECT_EQ(shown, 1);
        ext_->SetbDestAktiv(false);
        ext_->SetbAktiv(false);
        setMiniMergeUsWarnungFactory(previous);
        EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATEREIGNIS_")), 1);
    }

    QString destName_;
};

TEST_F(TransferKill, KilledMidTransferNothingIsHalfWrittenOrMarkedWrongly) {
    const QStringList arguments{name_, destName_, QStringLiteral("EKG"), kPassword};
    auto freshDestination = [this] {
        QFile::remove(destName_);
        copyTemplateDatabase(templatePath_, destName_);
    };

    freshDestination();
    const SteppedRun full =
        runStepped(QStringLiteral(ORV_CRASH_TRANSFER), arguments + QStringList{QStringLiteral("1000")}, -1);
    ASSERT_FALSE(full.killed);
    ASSERT_TRUE(full.lines.last().startsWith(QStringLiteral("key S")))
        << (full.lines.join(',') + " stderr: " + full.errors).toStdString();
    auto lineStarting = [&full](const QString& prefix) {
        for (qsizetype i = 0; i < full.lines.size(); ++i)
            if (full.lines.at(i).startsWith(prefix))
                return int(i);
        return -1;
    };
    const int insertLine = lineStarting(QStringLiteral("debug DBInsert"));
    const int copiedLine = lineStarting(QStringLiteral("debug Nach Uspeichern"));
    const int patientFirst = lineStarting(QStringLiteral("debug Vor GetCreateDestPatient"));
    const int patientLast = lineStarting(QStringLiteral("debug Nach GetCreateDestPatient"));
    const int doneLine = lineStarting(QStringLiteral("debug Fertig"));
    ASSERT_GT(insertLine, 0);
    ASSERT_GT(copiedLine, insertLine);
    ASSERT_GT(patientLast, patientFirst + 1) << "no step inside the making of the destination patient";
    ASSERT_GT(doneLine, copiedLine);

    // The lines to kill after: every one in the slow run; in the quick run one of each stretch in which
    // the databases stand alike (before the patient, inside its transaction, after it, inside the copy,
    // after the copy's commit, inside and after the marking).
    QList<int> killLines;
    for (int i = 0; i < full.lines.size(); ++i) {
#ifdef ORV_KILL_SLOW
        killLines << i;
#else
        const QString& l = full.lines.at(i);
        const bool copyProgress =
            i > patientLast && i < insertLine && l.startsWith(QStringLiteral("progress"));
        if (i == 0 || i == patientFirst || i == patientLast || i == insertLine || i == insertLine + 1 ||
            i >= copiedLine || l.startsWith(QStringLiteral("debug nach ibdbDestZelkova")) ||
            l.startsWith(QStringLiteral("debug DBInsert Patient")) ||
            (copyProgress &&
             (i == patientLast + 2 || l == QStringLiteral("progress 45") || i == insertLine - 1)))
            killLines << i;
#endif
    }
    int unmarkedWholeCopies = 0;
    for (int line : killLines) {
        SCOPED_TRACE(full.lines.at(line).toStdString());
        freshDestination();
        const quint32 seed = 2000 + quint32(line);
        const SteppedRun r = runStepped(QStringLiteral(ORV_CRASH_TRANSFER),
                                        arguments + QStringList{QString::number(seed)}, line);
        SCOPED_TRACE(("lines: " + r.lines.join(QLatin1Char(',')) + " stderr: " + r.errors).toStdString());
        ASSERT_TRUE(r.lines.value(0).startsWith(QStringLiteral("saved ")));
        const QString sourceKey = r.lines.at(0).mid(6);

        // The destination patient: with both companions or not at all.
        auto dest = attachAs(destName_, QStringLiteral("EKG"), kPassword);
        const qint64 patients =
            countSql(*dest, QStringLiteral("select count(*) from TBPATIENT_ where VCEXTID_ = 'F1'"));
        EXPECT_LE(patients, 1);
        if (patients == 1) {
            for (const char* table : {"TBPATTRKDAT_", "TBPATTRADAT_"})
                EXPECT_EQ(countSql(*dest, QStringLiteral(
                                              "select count(*) from %1 t join TBPATIENT_ p on p.VCSURROGAT_ "
                                              "= t.VCPATSUR_ where p.VCEXTID_ = 'F1'")
                                              .arg(QLatin1String(table))),
                          1)
                    << table;
        }

        // The examination in the destination: nothing or all of it, and the patient with it (committed
        // in one step).
        const qint64 rows = examinationRowsOn(*dest);
        EXPECT_EQ(patients, rows != 0 ? 1 : 0);
        if (rows != 0)
            expectWholeCopy(*dest, seed);
        dest.reset();
        if (line < insertLine) {
            EXPECT_EQ(rows, 0);
        }
        if (line >= copiedLine) {
            EXPECT_NE(rows, 0);
        }

        // The source: unmarked or fully marked, and marked only with a whole copy.
        const QString status = QString::number(countIn(
            name_,
            QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1' and vcStatus_ = 'A'")
                .arg(sourceKey)));
        const qint64 flagged = countIn(name_, QStringLiteral("select count(*) from TBUPARAUSW_ where "
                                                             "VCPATEREIGNISSUR_ = '%1' and bXDTExp_ = 1")
                                                  .arg(sourceKey));
        const bool marked = status == QLatin1String("1");
        EXPECT_EQ(flagged, marked ? 1 : 0);
        if (marked) {
            EXPECT_NE(rows, 0);
        }
        if (line >= doneLine) {
            EXPECT_TRUE(marked);
        }
        if (rows != 0 && !marked) {
            ++unmarkedWholeCopies;
            expectRecognisedInModeTwo(sourceKey);
        }
    }
    EXPECT_GT(unmarkedWholeCopies, 0);
    QFile::remove(destName_);
}

} // namespace
