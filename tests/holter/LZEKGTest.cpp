// The Holter examination on fresh embedded databases: six rows from one key batch, read back whole and
// parameters only, update, delete, failures mid-write, examinations stored before the HES and analysis
// rows existed; and the record's properties, time texts and analysis range in memory.
#include "db/PatientLock.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "platform/TempFile.h"
#include "records/edcPatient.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"
#include "tests/support/OnLockWait.h"
#include "tests/support/ScopedTimeZone.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace orv::test {
namespace {

using Percents = std::vector<int>;

void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

QByteArray content(TEigenschaft* e) {
    if (!e->stAkt)
        return {};
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// The progress reports and a raw-data folder for the signal held as a raw-file reference.
class Link : public ProgressLog {
public:
    QString GetasRawFilePath() const override { return rawFolder; }
    QString rawFolder;
};

const QDateTime kBeginn = wallClock(QDate(2024, 3, 4), QTime(9, 15, 30));

// n more normal beats a second apart behind the last one: the analysis the record writes into its blob.
void addBeats(TLangzeitEKG& u, int n) {
    TEKGKomplexList& h = *u.ekgklHauptKomplexe;
    const int start = h.Count() > 0 ? h.Items(h.Count() - 1)->nPos + 200 : 200;
    for (int i = 0; i < n; ++i) {
        auto* k = new TEKGKomplex();
        k->nPos = start + 200 * i;
        k->cKlasse = 'N';
        k->byTyp = 1;
        k->nRR = 200;
        h.Add(k);
    }
}

void fillRecord(TLangzeitEKG& u) {
    for (TDBObject* t : u.Teile()) {
        t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
        t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("2.0.4");
    }
    u.SetasGeraet(QStringLiteral("Rekorder Ä3"));
    u.SetdtUntersuchungsBeginn(toTDateTime(kBeginn));
    u.SetdtUntersuchungsEnde(toTDateTime(kBeginn.addSecs(86400)));
    u.SetnKanalAnzahl(3);
    u.SetnBytesProPunkt(2);
    u.SetnAbtastRate(200);
    u.SetnAnalyseKanal(2);
    u.SetnReferenzKanal(3);
    u.SetdVorzeitProzent(27.5);
    u.SetbHES(true);
    TLZEKGParAusw& a = *u.lzekgParAusw;
    a.EsName(QStringLiteral("Zustand"))->vWert = QStringLiteral("3");
    a.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Özdemir");
    a.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(2024, 3, 6), QTime(11, 30));
    a.EsName(QStringLiteral("Befundet"))->vWert = true;
    a.EsName(QStringLiteral("Ausgelesen"))->vWert = true;
    a.EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert = kBeginn;
    setContent(a.EsName(QStringLiteral("Befund")), "Sinusrhythmus, vereinzelte VES");
    setContent(u.bdSignal->Inhalt, patternBytes(70000, 1));
    addBeats(u, 3);
    u.lzekgHES->EsName(QStringLiteral("FileName"))->vWert = QStringLiteral("LZH2024030409153011aa22bb");
    setContent(u.lzekgHES->EsName(QStringLiteral("BeatTable")), patternBytes(3000, 3));
    setContent(u.lzekgHES->EsName(QStringLiteral("RHeader")), patternBytes(72, 4));
}

class LZEKGDb : public ExamDatabaseTest {
protected:
    void SetUp() override {
        ExamDatabaseTest::SetUp();
        link_.rawFolder = dir_.filePath(QStringLiteral("RAW")) + QLatin1Char('/');
        QDir().mkpath(link_.rawFolder);
    }
    std::unique_ptr<TLangzeitEKG> make() {
        auto u = std::make_unique<TLangzeitEKG>(QStringLiteral("PAT1"), dm_.get(), nullptr, false);
        u->edbUntersuchung = &link_;
        u->SetedbAkt(&link_);
        fillRecord(*u);
        return u;
    }
    std::unique_ptr<TLangzeitEKG> loader(const QString& key) {
        auto u = std::make_unique<TLangzeitEKG>(QString(), dm_.get(), nullptr, false);
        u->edbUntersuchung = &link_;
        u->SetedbAkt(&link_);
        u->esPK->vWert = key;
        return u;
    }
    QString stored() {
        const QString key = make()->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        EXPECT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        link_.clear();
        return key;
    }
    // An examination as stored before analysis blobs existed: no analysis row and no event row for it.
    QString storedWithoutAnalysisRow() {
        const QString key = stored();
        for (const char* table : {"TBBLOBS_", "TBUEREIGNIS_"})
            exec({QStringLiteral(
                      "delete from %1 where VCPATEREIGNISSUR_ = '%2' and VCEREIGNIS_ = 'ULZEKGANAL'")
                      .arg(QLatin1String(table), key)});
        return key;
    }
    qint64 analysisRows(const QString& key, const char* table = "TBBLOBS_") const {
        return count(
            QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2' and VCEREIGNIS_ = "
                           "'ULZEKGANAL'")
                .arg(QLatin1String(table), key));
    }
    // The analysis row and its event row name each other, the examination and its patient.
    void expectOneAnalysisRowNaming(const QString& key, const TLangzeitEKG& u) const {
        EXPECT_EQ(analysisRows(key), 1);
        EXPECT_EQ(analysisRows(key, "TBUEREIGNIS_"), 1);
        EXPECT_EQ(
            one(QStringLiteral("select b.VCSURROGAT_ || '/' || e.VCDATSUR_ || '/' || b.VCPATSUR_ from "
                               "TBBLOBS_ b join TBUEREIGNIS_ e on e.VCSURROGAT_ = b.VCUEREIGNISSUR_ where "
                               "b.VCPATEREIGNISSUR_ = '%1' and b.VCEREIGNIS_ = 'ULZEKGANAL'")
                    .arg(key)),
            u.bdAnalyse->esPK->vWert.toString() + QLatin1Char('/') + u.bdAnalyse->esPK->vWert.toString() +
                QStringLiteral("/PAT1"));
    }
    // Read back: the beats the update stored.
    void expectStoredBeats(const QString& key, int beats) {
        auto back = loader(key);
        ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
        EXPECT_EQ(back->ekgklHauptKomplexe->Count(), beats);
    }
    // Reads `u` over `db` in a transaction of the caller's, committed after: such a read leaves a missing
    // analysis row to the next update. With `ownTransaction`, in a transaction of the read's own (which
    // adds it).
    static bool read(TLangzeitEKG& u, fb::Attachment* db, bool ownTransaction = false) {
        if (ownTransaction)
            return u.ReadFromDB(db, nullptr);
        fb::Transaction tr(db);
        tr.start();
        const bool ok = u.ReadFromDB(db, &tr);
        tr.commit();
        return ok;
    }
    // Two desks on an examination stored before analysis rows existed: this one over db_, the other one
    // over an attachment of its own, each with a record of it not read yet.
    struct ZweiPlaetze {
        QString key;
        std::unique_ptr<fb::Attachment> andere;
        std::unique_ptr<TLangzeitEKG> hier;
        std::unique_ptr<TLangzeitEKG> dort;
    };
    ZweiPlaetze zweiPlaetze() {
        const QString key = storedWithoutAnalysisRow();
        boxes_.clear();
        return {key, attach(), loader(key), loader(key)};
    }
    // The patient's row held in `tr` (active), as a save or delete of his holds it.
    static void holdPatient(fb::Attachment* db, fb::Transaction& tr) {
        fb::Statement lock(db, &tr);
        lock.setSql(
            QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1' with lock"));
        lock.execute();
        ASSERT_TRUE(lock.next());
        lock.close();
    }
    static void run(fb::Attachment* db, fb::Transaction& tr, const QString& sql) {
        fb::Statement st(db, &tr);
        st.setSql(sql);
        st.execute();
    }
    // How long a workstation waits for another one's lock on a patient (this test's own settings).
    static void lockWait(int seconds) {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
        reg.writeInteger(QStringLiteral("nLockWaitSeconds"), seconds);
        reg.closeKey();
    }
    qint64 rowsOfPatient() const {
        qint64 n = 0;
        for (const char* table : {"TBPATEREIGNIS_", "TBLZEKGPARAUFN_", "TBLZEKGPARAUSW_", "TBBLOBS_",
                                  "TBLZEKGHES_", "TBUEREIGNIS_"})
            n += count(
                QStringLiteral("select count(*) from %1 where VCPATSUR_ = 'PAT1'").arg(QLatin1String(table)));
        return n;
    }
    QString blobOf(const QString& key, const char* code) const {
        return one(QStringLiteral("select hash(BLINHALT_) || '/' || octet_length(BLINHALT_) from TBBLOBS_ "
                                  "where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = '%2'")
                       .arg(key, QLatin1String(code)));
    }
    QString hesBlobs(const QString& key) const {
        return one(QStringLiteral("select hash(BLBEATTABLE_) || '/' || octet_length(BLBEATTABLE_) || '/' || "
                                  "octet_length(BLRHEADER_) from TBLZEKGHES_ where VCPATEREIGNISSUR_ = '%1'")
                       .arg(key));
    }
    Link link_;
};

TEST_F(LZEKGDb, SixRowsFromOneKeyBatchReadBackEqual) {
    auto u = make();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(link_.percents(), (Percents{0, 15, 18, 20, 15, 25, 35, 60, 70, 90, 95, 100}));
    for (const auto& r : link_.reports) {
        EXPECT_EQ(r.aktion, QStringLiteral("Speichere"));
        EXPECT_EQ(r.art, QStringLiteral("Langzeit-EKG"));
    }
    EXPECT_FALSE(u->bNeu);
    EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("ULZEKG"));

    // One batch of six keys: the examination's and the five index rows, found again by the key procedure.
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::StoredProcedure sp(db.get(), &tr, QStringLiteral("SPGETLZEKGSUR_"));
    sp.prepare();
    sp.param(QStringLiteral("VCPATEREIGNISSUR_")).setString(key);
    sp.execProc();
    const char* outputs[] = {"VCLZEKGPARAUFNSUR_", "VCLZEKGPARAUSWSUR_", "VCLZEKGDATSUR_", "VCLZEKGANALSUR_",
                             "VCLZEKGHESSUR_"};
    const char* codes[] = {"ULZEKGPARAUFN", "ULZEKGPARAUSW", "ULZEKGSIGNAL", "ULZEKGANAL", "ULZEKGHES"};
    QStringList keys{key};
    for (int j = 0; j < 5; ++j) {
        TDBObject* t = u->Teile()[size_t(j)];
        EXPECT_EQ(sp.output(QLatin1String(outputs[j])).asString(), t->esPK->vWert.toString()) << codes[j];
        const QString ue = t->FKName(QStringLiteral("FKUEreignis"))->vWert.toString();
        EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ || '/' || VCPATEREIGNISSUR_ from TBUEREIGNIS_ where "
                                     "VCSURROGAT_ = '%1'")
                          .arg(ue)),
                  QLatin1String(codes[j]) + QLatin1Char('/') + key);
        keys << ue;
    }
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), 6);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
        5);

    link_.clear();
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    // The rows, then the analysis rebuilds what its blob does not hold, then the end.
    const Percents p = link_.percents();
    EXPECT_EQ(Percents(p.begin(), p.begin() + std::min<size_t>(p.size(), 8)),
              (Percents{0, 6, 15, 35, 60, 80, 90, 90}));
    EXPECT_EQ(p.back(), 100);
    EXPECT_EQ(link_.reports.front().aktion, QStringLiteral("Lade"));
    EXPECT_FALSE(back->bNeu);
    EXPECT_EQ(back->GetasGeraet(), QStringLiteral("Rekorder Ä3"));
    EXPECT_EQ(fromTDateTime(back->GetdtUntersuchungsBeginn()), kBeginn);
    EXPECT_EQ(fromTDateTime(back->GetdtUntersuchungsEnde()), kBeginn.addSecs(86400));
    EXPECT_EQ(back->GetnKanalAnzahl(), 3);
    EXPECT_EQ(back->GetnBytesProPunkt(), 2);
    EXPECT_EQ(back->GetnAbtastRate(), 200);
    EXPECT_DOUBLE_EQ(back->GetdVorzeitProzent(), 27.5);
    EXPECT_TRUE(back->GetbHES());
    TLZEKGParAusw& a = *back->lzekgParAusw;
    EXPECT_EQ(a.EsName(QStringLiteral("Analysekanal"))->vWert.toInt(), 2);
    EXPECT_EQ(a.EsName(QStringLiteral("Referenzkanal"))->vWert.toInt(), 3);
    EXPECT_EQ(a.EsName(QStringLiteral("Zustand"))->vWert.toString(), QStringLiteral("3"));
    EXPECT_EQ(a.EsName(QStringLiteral("BefundetDurch"))->vWert.toString(), QStringLiteral("Dr. Özdemir"));
    EXPECT_EQ(a.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(),
              wallClock(QDate(2024, 3, 6), QTime(11, 30)));
    EXPECT_TRUE(a.EsName(QStringLiteral("Befundet"))->vWert.toBool());
    EXPECT_TRUE(a.EsName(QStringLiteral("Ausgelesen"))->vWert.toBool());
    EXPECT_EQ(content(a.EsName(QStringLiteral("Befund"))), QByteArray("Sinusrhythmus, vereinzelte VES"));
    EXPECT_EQ(content(back->bdSignal->Inhalt), patternBytes(70000, 1));
    EXPECT_EQ(content(back->bdAnalyse->Inhalt), content(u->bdAnalyse->Inhalt));
    EXPECT_EQ(back->ekgklHauptKomplexe->Count(), 3);
    EXPECT_EQ(content(back->lzekgHES->EsName(QStringLiteral("BeatTable"))), patternBytes(3000, 3));
    EXPECT_EQ(content(back->lzekgHES->EsName(QStringLiteral("RHeader"))), patternBytes(72, 4));
    EXPECT_EQ(back->lzekgHES->EsName(QStringLiteral("FileName"))->vWert.toString(),
              QStringLiteral("LZH2024030409153011aa22bb"));
    EXPECT_EQ(back->lzekgHES->FKName(QStringLiteral("FKPatient"))->vWert.toString(), QStringLiteral("PAT1"));
}

// A recorder started before the clocks change keeps its clock: begin and end may lie in the half hour
// the German clocks skip in spring or in the hour they repeat in autumn. Saved, loaded and saved again,
// they stay as recorded, and so do the texts the findings show of them.
TEST_F(LZEKGDb, BeginAndEndOverTheClockChangesStayAsRecorded) {
    const ScopedTimeZone zone(kGermanTimeZone);
    struct Aufnahme {
        QDateTime beginn;
        QDateTime ende;
        const char* beginnSql;
        const char* endeSql;
        const char* analyseBeginn;
    };
    const Aufnahme aufnahmen[] = {
        {wallClock(QDate(2024, 3, 31), QTime(2, 30)), wallClock(QDate(2024, 4, 1), QTime(1, 59)),
         "2024-03-31 02:30:00", "2024-04-01 01:59:00", "31.03.2024 02:30:00"},
        {wallClock(QDate(2024, 3, 30), QTime(1, 59)), wallClock(QDate(2024, 3, 31), QTime(2, 59, 59)),
         "2024-03-30 01:59:00", "2024-03-31 02:59:59", "30.03.2024 01:59:00"},
        {wallClock(QDate(2024, 10, 27), QTime(2, 30)), wallClock(QDate(2024, 10, 27), QTime(12, 0)),
         "2024-10-27 02:30:00", "2024-10-27 12:00:00", "27.10.2024 02:30:00"},
    };
    for (const Aufnahme& a : aufnahmen) {
        SCOPED_TRACE(a.beginnSql);
        auto u = make();
        u->SetdtUntersuchungsBeginn(toTDateTime(a.beginn));
        u->SetdtUntersuchungsEnde(toTDateTime(a.ende));
        u->lzekgParAusw->EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert = a.beginn;
        const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        const QString gespeichert =
            QStringLiteral("select count(*) from TBLZEKGPARAUFN_ f join TBLZEKGPARAUSW_ w on "
                           "w.VCPATEREIGNISSUR_ = f.VCPATEREIGNISSUR_ where f.VCPATEREIGNISSUR_ = '%1' and "
                           "f.DTUNTERSUCHUNGSBEGINN_ = '%2' and f.DTUNTERSUCHUNGSENDE_ = '%3' and "
                           "w.DTANFANGSZEITPUNKT_ = '%2'")
                .arg(key, QLatin1String(a.beginnSql), QLatin1String(a.endeSql));
        EXPECT_EQ(count(gespeichert), 1);

        for (int runde = 0; runde < 2; ++runde) {
            auto back = loader(key);
            ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
            EXPECT_EQ(fromTDateTime(back->GetdtUntersuchungsBeginn()), a.beginn);
            EXPECT_EQ(fromTDateTime(back->GetdtUntersuchungsEnde()), a.ende);
            EXPECT_EQ(back->lzekgParAusw->EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert,
                      QVariant(a.beginn));
            EXPECT_EQ(back->GetasAnalyseBeginn(), QLatin1String(a.analyseBeginn));
            // Loaded and saved again: nothing of the times is lost.
            ASSERT_TRUE(back->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            EXPECT_EQ(count(gespeichert), 1) << runde;
        }
    }
    EXPECT_EQ(boxes_.count(), 0);
}

// The analysis row holds a ZIP archive of the analysis; a row stored unpacked by earlier versions reads
// the same, and its next save packs it.
TEST_F(LZEKGDb, AnalysisIsStoredPackedAndAnUnpackedRowStillReads) {
    auto u = make();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    const QByteArray analyse = content(u->bdAnalyse->Inhalt);
    ASSERT_TRUE(analyse.startsWith("RV24"));
    auto storedBytes = [&] {
        fb::Transaction tr(db_.get());
        fb::Statement st(tr, QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1' "
                                            "and VCEREIGNIS_ = 'ULZEKGANAL'")
                                 .arg(key));
        st.execute();
        EXPECT_TRUE(st.next());
        const QByteArray bytes = st.field(0).asByteArray();
        tr.commit();
        return bytes;
    };
    const QByteArray packed = storedBytes();
    EXPECT_TRUE(packed.startsWith(QByteArray("PK\x03\x04\x14\x00", 6)));
    EXPECT_LT(packed.size(), analyse.size());

    {
        fb::Transaction tr(db_.get());
        fb::Statement st(&*db_, &tr);
        st.setSql(QStringLiteral("update TBBLOBS_ set BLINHALT_ = :B where VCPATEREIGNISSUR_ = '%1' and "
                                 "VCEREIGNIS_ = 'ULZEKGANAL'")
                      .arg(key));
        tr.start();
        st.param(QStringLiteral("B")).setBlob(analyse);
        st.execute();
        tr.commit();
    }
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(back->ekgklHauptKomplexe->Count(), 3);
    EXPECT_EQ(content(back->bdAnalyse->Inhalt), analyse);
    ASSERT_TRUE(back->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_TRUE(storedBytes().startsWith(QByteArray("PK\x03\x04", 4)));
    auto again = loader(key);
    ASSERT_TRUE(again->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(content(again->bdAnalyse->Inhalt), content(back->bdAnalyse->Inhalt));
    EXPECT_EQ(again->ekgklHauptKomplexe->Count(), 3);
}

TEST_F(LZEKGDb, SignalHeldAsARawFileReferenceIsStoredAsTheReference) {
    {
        QFile raw(link_.rawFolder + QStringLiteral("LZR1.LZE"));
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        raw.write(patternBytes(4096, 9));
    }
    auto u = make();
    TEigenschaft* inhalt = u->bdSignal->Inhalt;
    inhalt->ResetStream();
    inhalt->SetbRawFile(true);
    inhalt->asRawFileName = QStringLiteral("LZR1.LZE");
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(
        one(QStringLiteral("select octet_length(BLINHALT_) from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1' "
                           "and VCEREIGNIS_ = 'ULZEKGSIGNAL'")
                .arg(key)),
        QStringLiteral("29")); // the reference record to "LZR1.LZE", not the samples
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(back->bdSignal->Inhalt->nStreamArt, StreamArtRawFile);
    EXPECT_EQ(content(back->bdSignal->Inhalt), patternBytes(4096, 9));
}

TEST_F(LZEKGDb, InsertInTheCallersTransactionLeavesItOpen) {
    auto u = make();
    fb::Transaction tr(db_.get());
    tr.start();
    ASSERT_FALSE(u->InsertIntoDBSur(db_.get(), TDataSetList{}, &tr).isEmpty());
    EXPECT_EQ(link_.percents(), (Percents{0, 15, 18, 15, 25, 35, 60, 70, 90, 100}));
    EXPECT_TRUE(tr.active());
    EXPECT_EQ(rowsOfPatient(), 0);
    tr.commit();
    EXPECT_EQ(rowsOfPatient(), 1 + 5 + 5);
}

TEST_F(LZEKGDb, NoDatabaseTouchesNothing) {
    auto u = make();
    EXPECT_TRUE(u->InsertIntoDBSur(nullptr, TDataSetList{}, nullptr).isEmpty());
    EXPECT_FALSE(u->InsertIntoDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_FALSE(u->ReadFromDB(nullptr, nullptr));
    EXPECT_FALSE(u->UpdateInDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(LZEKGDb, UpdateWritesParametersEvaluationAnalysisAndHESOnly) {
    const QString key = stored();
    auto u = loader(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
    exec(
        {QStringLiteral("update TBPATEREIGNIS_ set BLDIVERS_ = 'STORED' where VCSURROGAT_ = '%1'").arg(key)});
    const QString signal = blobOf(key, "ULZEKGSIGNAL");
    link_.clear();
    setContent(u->Divers, "CHANGED");
    setContent(u->bdSignal->Inhalt, "OVERWRITTEN");
    u->SetasGeraet(QStringLiteral("Neu"));
    u->lzekgParAusw->EsName(QStringLiteral("Ausgelesen"))->vWert = false;
    u->lzekgParAusw->EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert = kBeginn.addDays(-3);
    u->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    addBeats(*u, 2);
    setContent(u->lzekgHES->EsName(QStringLiteral("Summary")), "SUMMARY");
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(link_.percents(), (Percents{0, 0, 25, 35, 55, 75, 95, 100}));

    EXPECT_EQ(one(QStringLiteral("select BLDIVERS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("STORED"));
    EXPECT_EQ(blobOf(key, "ULZEKGSIGNAL"), signal);
    EXPECT_EQ(
        one(QStringLiteral("select VCGERAET_ from TBLZEKGPARAUFN_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
        QStringLiteral("Neu"));
    // Ausgelesen and AnfangsZeitpunkt are the insert's.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBLZEKGPARAUSW_ where VCPATEREIGNISSUR_ = '%1' and "
                                   "BAUSGELESEN_ = 1 and DTANFANGSZEITPUNKT_ = '2024-03-04 09:15:30' and "
                                   "VCBEFUNDETDURCH_ = 'Dr. Neu'")
                        .arg(key)),
              1);
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(back->ekgklHauptKomplexe->Count(), 5);
    EXPECT_EQ(content(back->bdAnalyse->Inhalt), content(u->bdAnalyse->Inhalt));
    EXPECT_EQ(content(back->lzekgHES->EsName(QStringLiteral("Summary"))), QByteArray("SUMMARY"));
    EXPECT_EQ(content(back->bdSignal->Inhalt), patternBytes(70000, 1));
}

TEST_F(LZEKGDb, UpdateOfARecordNeverStoredFails) {
    auto u = make();
    EXPECT_FALSE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(rowsOfPatient(), 0);
}

// A parameters-only load holds no blobs. Editing its findings and updating must leave the stored
// analysis and HES blobs as they were, byte for byte.
TEST_F(LZEKGDb, ParametersOnlyLoadThenUpdateLeavesTheBlobsByteIdentical) {
    const QString key = stored();
    const QString analyse = blobOf(key, "ULZEKGANAL");
    const QString hes = hesBlobs(key);
    ASSERT_FALSE(analyse.isEmpty());
    ASSERT_FALSE(hes.isEmpty());

    auto u = loader(key);
    u->bNurParameterLaden = true;
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(link_.percents(), (Percents{0, 6, 15, 45, 90, 100}));
    // Examination, parameters and evaluation are there; no blob sub-record was read.
    EXPECT_EQ(u->GetasGeraet(), QStringLiteral("Rekorder Ä3"));
    EXPECT_EQ(u->lzekgParAusw->EsName(QStringLiteral("Zustand"))->vWert.toString(), QStringLiteral("3"));
    EXPECT_TRUE(content(u->bdSignal->Inhalt).isEmpty());
    EXPECT_TRUE(content(u->bdAnalyse->Inhalt).isEmpty());
    EXPECT_TRUE(content(u->lzekgHES->EsName(QStringLiteral("BeatTable"))).isEmpty());
    EXPECT_FALSE(u->AfterReadNeu(db_.get(), nullptr));

    u->lzekgParAusw->EsName(QStringLiteral("Zustand"))->vWert = QStringLiteral("1");
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(blobOf(key, "ULZEKGANAL"), analyse);
    EXPECT_EQ(hesBlobs(key), hes);
    EXPECT_EQ(one(QStringLiteral("select VCTHERAPEUTSUR_ from TBLZEKGPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                      .arg(key)),
              QStringLiteral("1"));
}

TEST_F(LZEKGDb, DeleteRemovesEveryRow) {
    const QString key = stored();
    ASSERT_EQ(rowsOfPatient(), 11);
    auto u = loader(key);
    ASSERT_TRUE(u->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(link_.percents(), (Percents{30, 100}));
    EXPECT_EQ(link_.reports.front().aktion, QStringLiteral("Loesche"));
    EXPECT_EQ(rowsOfPatient(), 0);
}

// The database refuses the HES row (a trigger of the test). The insert stops there and leaves nothing
// of the examination, whether it owns its transaction or works in the caller's.
TEST_F(LZEKGDb, ARefusedSubRecordLeavesNoRow) {
    exec({QStringLiteral("create exception EX_TEST_HES 'HES-Zeile abgelehnt'"),
          QStringLiteral("create trigger TR_TEST_HES for TBLZEKGHES_ before insert as begin "
                         "exception EX_TEST_HES; end")});
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        boxes_.clear();
        link_.clear();
        auto u = make();
        fb::Transaction tr(db_.get());
        if (callers)
            tr.start();
        EXPECT_TRUE(u->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr).isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("HES-Zeile abgelehnt")));
        // It stopped at the HES row: nothing was reported for it but the end.
        const Percents expected = callers ? Percents{0, 15, 18, 15, 25, 35, 60, 70, 100}
                                          : Percents{0, 15, 18, 20, 15, 25, 35, 60, 70, 100};
        EXPECT_EQ(link_.percents(), expected);
        if (callers)
            tr.rollback();
        EXPECT_EQ(rowsOfPatient(), 0);
        EXPECT_TRUE(u->bNeu);
        EXPECT_EQ(u->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    }
}

// The evaluation row cannot be rewritten: the parameter row written before it in the same transaction
// goes back too.
TEST_F(LZEKGDb, ARefusedUpdateCommitsNothing) {
    const QString key = stored();
    exec({QStringLiteral("create exception EX_TEST_AUSW 'Befund gesperrt'"),
          QStringLiteral("create trigger TR_TEST_AUSW for TBLZEKGPARAUSW_ before update as begin "
                         "exception EX_TEST_AUSW; end")});
    auto u = loader(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
    const QString analyse = blobOf(key, "ULZEKGANAL");
    u->SetasGeraet(QStringLiteral("Neu"));
    addBeats(*u, 2);
    // Only changed rows are written: the findings change so that their row meets the trigger.
    u->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Gesperrt");
    EXPECT_FALSE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(
        one(QStringLiteral("select VCGERAET_ from TBLZEKGPARAUFN_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
        QStringLiteral("Rekorder Ä3"));
    EXPECT_EQ(blobOf(key, "ULZEKGANAL"), analyse);
}

// Examinations stored before the HES table existed have no HES row: they are read with an empty HES
// record and updated without one.
TEST_F(LZEKGDb, ExaminationWithoutHESRowIsReadAndUpdated) {
    const QString key = stored();
    exec({QStringLiteral("delete from TBLZEKGHES_ where VCPATEREIGNISSUR_ = '%1'").arg(key),
          QStringLiteral(
              "delete from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = 'ULZEKGHES'")
              .arg(key)});
    auto u = loader(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_TRUE(content(u->lzekgHES->EsName(QStringLiteral("BeatTable"))).isEmpty());
    u->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Alt");
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(
        one(QStringLiteral("select VCBEFUNDETDURCH_ from TBLZEKGPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                .arg(key)),
        QStringLiteral("Dr. Alt"));
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBLZEKGHES_ where VCPATEREIGNISSUR_ = '%1'").arg(key)), 0);
}

// Examinations stored before analysis blobs existed get their row, with two new keys, when read.
TEST_F(LZEKGDb, MissingAnalysisBlobRowIsCreatedWhenRead) {
    const QString key = stored();
    exec({QStringLiteral("delete from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = 'ULZEKGANAL'")
              .arg(key),
          QStringLiteral(
              "delete from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = 'ULZEKGANAL'")
              .arg(key)});
    auto u = loader(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(blobOf(key, "ULZEKGANAL").section(QLatin1Char('/'), 1), QStringLiteral("0"));
    EXPECT_EQ(u->ekgklHauptKomplexe->Count(), 0);
    const QString blobKey = u->bdAnalyse->esPK->vWert.toString();
    const QString indexKey = u->bdAnalyse->FKUEreignis->vWert.toString();
    EXPECT_NE(blobKey, indexKey);
    EXPECT_EQ(
        one(QStringLiteral("select VCSURROGAT_ || '/' || VCUEREIGNISSUR_ || '/' || VCPATSUR_ from TBBLOBS_ "
                           "where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = 'ULZEKGANAL'")
                .arg(key)),
        blobKey + QLatin1Char('/') + indexKey + QStringLiteral("/PAT1"));
    EXPECT_EQ(
        one(QStringLiteral("select VCDATSUR_ from TBUEREIGNIS_ where VCSURROGAT_ = '%1'").arg(indexKey)),
        blobKey);
    // The next update writes the analysis into it.
    addBeats(*u, 1);
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(back->ekgklHauptKomplexe->Count(), 1);
    EXPECT_EQ(content(back->bdAnalyse->Inhalt), content(u->bdAnalyse->Inhalt));
}

// Another workstation deletes such an examination, or its patient, holding the patient's row as every
// delete does, and has not committed when it is read here: the read waits for the patient, then adds
// nothing for an examination that is gone. After both commits no row names it.
TEST_F(LZEKGDb, AnExaminationDeletedElsewhereWhileItIsReadGetsNoAnalysisRowNamingIt) {
    struct Case {
        const char* name;
        const char* del;
    };
    for (const Case& c : {Case{"the examination", "delete from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'"},
                          Case{"the patient", "delete from TBPATIENT_ where VCSURROGAT_ = 'PAT1'"}}) {
        SCOPED_TRACE(c.name);
        const QString key = storedWithoutAnalysisRow();
        auto andere = attach();
        fb::Transaction loeschen(andere.get());
        loeschen.start();
        holdPatient(andere.get(), loeschen);
        run(andere.get(), loeschen, QString::fromLatin1(c.del).replace(QStringLiteral("%1"), key));
        bool ok = false;
        {
            // The delete commits as soon as the read waits for the patient.
            OnWait commit([&] { loeschen.commit(); });
            ok = loader(key)->ReadFromDB(db_.get(), nullptr);
            EXPECT_TRUE(commit.happened());
        }
        if (loeschen.active())
            loeschen.commit();
        EXPECT_TRUE(ok) << boxes_.last().text.toStdString();
        for (const char* table : {"TBBLOBS_", "TBUEREIGNIS_"})
            EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2'")
                                .arg(QLatin1String(table), key)),
                      0)
                << table << " names an examination that is gone";
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            0);
        exec({QStringLiteral("update or insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) values "
                             "('PAT1', 'Muster', 'W') matching (VCSURROGAT_)")});
    }
}

// The read that adds the analysis row locks the patient, which gives his row a new version as any save
// of his does. A desk that read the patient before still saves him after without a box: his row holds
// what that desk read, and the contents decide where the version differs.
TEST_F(LZEKGDb, APatientReadElsewhereBeforeSuchAnExaminationIsReadIsSavedThereAfter) {
    const QString key = storedWithoutAnalysisRow();
    auto andere = attach();
    TPatient dort(awEKG, dm_.get(), false);
    dort.esPK->vWert = QStringLiteral("PAT1");
    ASSERT_TRUE(dort.ReadFromDB(andere.get(), nullptr)) << boxes_.last().text.toStdString();
    const QString vorher =
        one(QStringLiteral("select rdb$record_version from TBPATIENT_ where VCSURROGAT_ = 'PAT1'"));
    auto hier = loader(key);
    ASSERT_TRUE(hier->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    expectOneAnalysisRowNaming(key, *hier);
    ASSERT_NE(one(QStringLiteral("select rdb$record_version from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")),
              vorher)
        << "the read took the patient's row";
    boxes_.clear();
    dort.EsName(QStringLiteral("Vorname"))->vWert = QStringLiteral("Erika Maria");
    ASSERT_TRUE(dort.UpdateInDB(andere.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    EXPECT_EQ(one(QStringLiteral("select VCVORNAME_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")),
              QStringLiteral("Erika Maria"));
}

// Two workstations open the same such examination; the other one adds the rows while this one waits for
// the patient: under the lock this one finds that row and takes it instead of adding a second, and its
// update writes the analysis into it.
TEST_F(LZEKGDb, TwoWorkstationsReadingSuchAnExaminationAddOneAnalysisRow) {
    const QString key = storedWithoutAnalysisRow();
    auto andere = attach();
    fb::Transaction haelt(andere.get());
    haelt.start();
    holdPatient(andere.get(), haelt);
    bool andererOk = false;
    auto u = loader(key);
    bool ok = false;
    {
        OnWait anderer([&] {
            haelt.commit();
            andererOk = loader(key)->ReadFromDB(andere.get(), nullptr);
        });
        ok = u->ReadFromDB(db_.get(), nullptr);
        EXPECT_TRUE(anderer.happened());
    }
    EXPECT_TRUE(andererOk);
    ASSERT_TRUE(ok) << boxes_.last().text.toStdString();
    expectOneAnalysisRowNaming(key, *u);
    addBeats(*u, 5);
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    expectOneAnalysisRowNaming(key, *u);
    expectStoredBeats(key, 5);
}

// A read adding the analysis row waits for another workstation's hold on the patient a short time at
// most, whatever longer wait the settings give a save: the row can be left to the next update.
TEST_F(LZEKGDb, AReadWaitsForThePatientAtMostFiveSecondsOrTheSettingWhenShorter) {
    struct Case {
        int setting;
        const char* bound;
    };
    for (const Case& c : {Case{30, "(höchstens 5 s)"}, Case{2, "(höchstens 2 s)"}}) {
        SCOPED_TRACE(c.setting);
        lockWait(c.setting);
        const QString key = storedWithoutAnalysisRow();
        auto andere = attach();
        fb::Transaction haelt(andere.get());
        haelt.start();
        holdPatient(andere.get(), haelt);
        QString wait;
        const DebugSink before = setDebugSink([&](const QString& text) {
            if (text.startsWith(QLatin1String("Patientensperre: warte auf")) && haelt.active()) {
                wait = text;
                haelt.commit();
            }
        });
        auto u = loader(key);
        const bool ok = u->ReadFromDB(db_.get(), nullptr);
        setDebugSink(before);
        EXPECT_TRUE(ok) << boxes_.last().text.toStdString();
        EXPECT_TRUE(wait.endsWith(QString::fromUtf8(c.bound))) << wait.toStdString();
        expectOneAnalysisRowNaming(key, *u);
    }
}

// Read where the patient cannot be had soon: held by this program in another of its transactions (a
// save of his in progress, which could end only after this read), or by another workstation past the
// wait (here none). The read does not wait for this program, opens the examination without a box and
// without the rows; its update, holding the patient, adds the analysis row with the analysis.
TEST_F(LZEKGDb, SuchAnExaminationReadWhileThePatientIsHeldOpensAndItsUpdateStoresTheAnalysis) {
    struct Case {
        const char* name;
        bool sameConnection;
        int waitSeconds;
    };
    for (const Case& c : {Case{"this program", true, 30}, Case{"another workstation", false, 0}}) {
        SCOPED_TRACE(c.name);
        // Each case on its own: one that fails does not hide the others.
        [&] {
            const QString key = storedWithoutAnalysisRow();
            lockWait(c.waitSeconds);
            auto andere = c.sameConnection ? std::unique_ptr<fb::Attachment>() : attach();
            fb::Attachment* holder = c.sameConnection ? db_.get() : andere.get();
            fb::Transaction haelt(holder);
            haelt.start();
            holdPatient(holder, haelt);
            boxes_.clear();
            auto u = loader(key);
            {
                // A wait for the program's own hold would last the whole bound and then give up.
                OnWait gewartet([&] { ADD_FAILURE() << "the read waited for the patient"; });
                EXPECT_TRUE(u->ReadFromDB(db_.get(), nullptr));
            }
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
            EXPECT_EQ(analysisRows(key), 0);
            EXPECT_EQ(analysisRows(key, "TBUEREIGNIS_"), 0);
            haelt.rollback();
            addBeats(*u, 4);
            ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            expectOneAnalysisRowNaming(key, *u);
            expectStoredBeats(key, 4);
        }();
    }
}

// Read in a caller's transaction, the row is left to the update: a snapshot caller reads it twice and
// adds nothing, then updates the examination and the patient in that snapshot; a caller that holds the
// patient reads and rolls back; an update in the caller's transaction rolled back by the caller. Each
// next update stores the analysis, without a box, in one row.
TEST_F(LZEKGDb, SuchAnExaminationReadOrUpdatedInACallersTransactionLosesNoAnalysis) {
    enum class Ende { SnapshotUpdate, RollbackAfterRead, RollbackAfterUpdate };
    struct Case {
        const char* name;
        QStringList params;
        Ende ende;
    };
    const Case cases[] = {
        {"snapshot", {QStringLiteral("concurrency"), QStringLiteral("nowait")}, Ende::SnapshotUpdate},
        {"caller holding the patient rolls back", fb::Transaction::readCommittedParams(),
         Ende::RollbackAfterRead},
        {"caller rolls back an update", fb::Transaction::readCommittedParams(), Ende::RollbackAfterUpdate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own: one that fails does not hide the others.
        [&] {
            lockWait(0); // a lock the caller cannot get refuses at once instead of waiting
            const QString key = storedWithoutAnalysisRow();
            boxes_.clear();
            fb::Transaction tr(db_.get(), c.params);
            tr.start();
            if (c.ende == Ende::RollbackAfterRead)
                holdPatient(db_.get(), tr);
            auto u = loader(key);
            ASSERT_TRUE(u->ReadFromDB(db_.get(), &tr)) << boxes_.last().text.toStdString();
            ASSERT_TRUE(loader(key)->ReadFromDB(db_.get(), &tr)) << boxes_.last().text.toStdString();
            EXPECT_EQ(analysisRows(key), 0);
            addBeats(*u, 3);
            switch (c.ende) {
            case Ende::SnapshotUpdate: {
                ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, &tr))
                    << boxes_.last().text.toStdString();
                run(db_.get(), tr,
                    QStringLiteral("update TBPATIENT_ set VCNAME_ = 'Beispiel' where VCSURROGAT_ = 'PAT1'"));
                tr.commit();
                break;
            }
            case Ende::RollbackAfterRead:
                tr.rollback();
                ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                    << boxes_.last().text.toStdString();
                break;
            case Ende::RollbackAfterUpdate:
                ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, &tr))
                    << boxes_.last().text.toStdString();
                tr.rollback();
                EXPECT_EQ(analysisRows(key), 0);
                addBeats(*u, 1);
                ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                    << boxes_.last().text.toStdString();
                break;
            }
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
            expectOneAnalysisRowNaming(key, *u);
            expectStoredBeats(key, c.ende == Ende::RollbackAfterUpdate ? 4 : 3);
        }();
    }
}

// A read that added the analysis row and whose commit the database then refuses (here a practice's
// commit trigger) took the row back with its rollback: the record names no row, so that its next update
// adds one with the analysis and a read after finds it, instead of writing into a row never stored.
TEST_F(LZEKGDb, AReadWhoseCommitIsRefusedAfterAddingTheAnalysisRowLeavesTheRecordWithoutOne) {
    const QString key = storedWithoutAnalysisRow();
    exec(
        {QStringLiteral("create exception E_TESTFEHLER 'Testfehler'"),
         QStringLiteral("create trigger T_TEST_ANAL for TBBLOBS_ after insert as declare variable x integer; "
                        "begin if (new.VCEREIGNIS_ = 'ULZEKGANAL') then x = "
                        "rdb$set_context('USER_TRANSACTION', 'TEST_ANAL', '1'); end"),
         QStringLiteral("create trigger T_TEST_COMMIT on transaction commit as begin if "
                        "(rdb$get_context('USER_TRANSACTION', 'TEST_ANAL') = '1') then exception "
                        "E_TESTFEHLER; end")});
    boxes_.clear();
    auto u = loader(key);
    {
        // Attached after the triggers were made: an attachment loads the database's triggers as it starts.
        auto danach = attach();
        EXPECT_FALSE(u->ReadFromDB(danach.get(), nullptr));
    }
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(analysisRows(key), 0);
    EXPECT_EQ(u->bdAnalyse->esPK->vWert.toString().toStdString(), "*") << "a row never stored";
    exec({QStringLiteral("drop trigger T_TEST_COMMIT"), QStringLiteral("drop trigger T_TEST_ANAL")});
    boxes_.clear();
    addBeats(*u, 2);
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    expectOneAnalysisRowNaming(key, *u);
    expectStoredBeats(key, u->ekgklHauptKomplexe->Count());
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
}

// An update of such an examination read without its row finds under the patient's lock what another
// workstation did meanwhile: nothing (it adds the row), an empty row another read added (it writes into
// that one), an analysis stored there (refused in words, nothing written here). A parameters-only read
// holds no analysis and its update adds none.
TEST_F(LZEKGDb, AnUpdateAddingTheAnalysisRowTakesAnEmptyOneAndRefusesAStoredOne) {
    enum class Dort { Nichts, Gelesen, Gespeichert, NurParameter };
    struct Case {
        const char* name;
        Dort dort;
    };
    for (const Case& c :
         {Case{"nothing", Dort::Nichts}, Case{"read there", Dort::Gelesen},
          Case{"stored there", Dort::Gespeichert}, Case{"parameters only", Dort::NurParameter}}) {
        SCOPED_TRACE(c.name);
        // Each case on its own: one that fails does not hide the others.
        [&] {
            const QString key = storedWithoutAnalysisRow();
            boxes_.clear();
            auto u = loader(key);
            u->bNurParameterLaden = c.dort == Dort::NurParameter;
            ASSERT_TRUE(read(*u, db_.get())) << boxes_.last().text.toStdString();
            auto andere = attach();
            auto dort = loader(key);
            if (c.dort == Dort::Gelesen || c.dort == Dort::Gespeichert)
                ASSERT_TRUE(dort->ReadFromDB(andere.get(), nullptr)) << boxes_.last().text.toStdString();
            if (c.dort == Dort::Gespeichert) {
                addBeats(*dort, 7);
                ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                    << boxes_.last().text.toStdString();
            }
            const QString vorher = blobOf(key, "ULZEKGANAL");
            u->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Hier");
            addBeats(*u, 2);
            const bool ok = u->UpdateInDB(db_.get(), TDataSetList{}, nullptr);
            switch (c.dort) {
            case Dort::Nichts:
            case Dort::Gelesen:
                ASSERT_TRUE(ok) << boxes_.last().text.toStdString();
                expectOneAnalysisRowNaming(key, *u);
                if (c.dort == Dort::Gelesen)
                    EXPECT_EQ(u->bdAnalyse->esPK->vWert, dort->bdAnalyse->esPK->vWert);
                expectStoredBeats(key, 2);
                break;
            case Dort::Gespeichert:
                EXPECT_FALSE(ok);
                ASSERT_EQ(boxes_.count(), 1);
                EXPECT_TRUE(boxes_.last().text.startsWith(
                    QStringLiteral("\u201EAnalyse\u201C (Langzeit-EKG vom 04.03.2024) wurde inzwischen an "
                                   "anderer Stelle gespeichert.")))
                    << boxes_.last().text.toStdString();
                EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Es wurde nichts gespeichert.")));
                EXPECT_EQ(analysisRows(key), 1);
                EXPECT_EQ(blobOf(key, "ULZEKGANAL"), vorher);
                expectStoredBeats(key, 7);
                EXPECT_NE(
                    one(QStringLiteral(
                            "select VCBEFUNDETDURCH_ from TBLZEKGPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                            .arg(key)),
                    QStringLiteral("Dr. Hier"));
                break;
            case Dort::NurParameter:
                ASSERT_TRUE(ok) << boxes_.last().text.toStdString();
                EXPECT_EQ(analysisRows(key), 0);
                EXPECT_EQ(
                    one(QStringLiteral(
                            "select VCBEFUNDETDURCH_ from TBLZEKGPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                            .arg(key)),
                    QStringLiteral("Dr. Hier"));
                break;
            }
        }();
    }
}

// Staff start a save of another examination of the same patient while such an examination is read
// (from a progress report, where the window's events run), also once the read waited for another
// workstation's hold on him: the read holds the patient only after its last report, so the save neither
// waits for this program's own read nor is refused.
TEST_F(LZEKGDb, ASaveStartedWhileSuchAnExaminationIsReadDoesNotWaitForIt) {
    class SaveOnReport : public Link {
    public:
        void DBProgress(const QString& s1, const QString& s2, const QString& s3, int percent) override {
            Link::DBProgress(s1, s2, s3, percent);
            if (save && percent < 100)
                save();
        }
        std::function<void()> save;
    };
    for (const bool gewartet : {false, true}) {
        SCOPED_TRACE(gewartet ? "after a wait for another workstation" : "without a wait");
        lockWait(2);
        auto w = loader(stored());
        ASSERT_TRUE(w->ReadFromDB(db_.get(), nullptr));
        const QString key = storedWithoutAnalysisRow();
        boxes_.clear();
        SaveOnReport link;
        link.rawFolder = link_.rawFolder;
        auto u = loader(key);
        u->edbUntersuchung = &link;
        u->SetedbAkt(&link);
        int saves = 0;
        const auto speichern = [&] {
            OnWait waited([&] { ADD_FAILURE() << "a save waited for this program's own read"; });
            w->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert =
                QStringLiteral("Dr. %1").arg(++saves);
            EXPECT_TRUE(w->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
        };
        auto andere = attach();
        fb::Transaction haelt(andere.get());
        if (gewartet) {
            haelt.start();
            holdPatient(andere.get(), haelt);
        } else {
            link.save = speichern;
        }
        {
            // From the wait on, every report starts a save of the patient.
            OnWait release([&] {
                haelt.commit();
                link.save = speichern;
            });
            ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
            EXPECT_EQ(release.happened(), gewartet);
        }
        link.save = nullptr;
        if (!gewartet)
            EXPECT_GT(saves, 0);
        EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        expectOneAnalysisRowNaming(key, *u);
    }
}

// A part read without its row shows an empty analysis, whatever the record held before: beats of an
// update that was refused, or another examination read into the same record. Neither is shown nor
// stored by a read or the next update.
TEST_F(LZEKGDb, AnAnalysisReadWithoutItsRowIsEmptyWhateverTheRecordHeld) {
    enum class Vorher { RefusedUpdate, OtherExamination };
    struct Case {
        const char* name;
        Vorher vorher;
        bool eigeneTransaktion;
    };
    const Case cases[] = {
        {"refused update, caller's transaction", Vorher::RefusedUpdate, false},
        {"refused update, own transaction", Vorher::RefusedUpdate, true},
        {"other examination, caller's transaction", Vorher::OtherExamination, false},
        {"other examination, own transaction", Vorher::OtherExamination, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own: one that fails does not hide the others.
        [&] {
            lockWait(0);
            const QString key = storedWithoutAnalysisRow();
            boxes_.clear();
            std::unique_ptr<TLangzeitEKG> u;
            if (c.vorher == Vorher::RefusedUpdate) {
                u = loader(key);
                ASSERT_TRUE(read(*u, db_.get()));
                addBeats(*u, 4);
                auto andere = attach();
                fb::Transaction haelt(andere.get());
                haelt.start();
                holdPatient(andere.get(), haelt);
                EXPECT_FALSE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
                haelt.rollback();
            } else {
                const QString x = stored();
                u = loader(x);
                ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
                addBeats(*u, 9);
                ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
                u->esPK->vWert = key;
            }
            ASSERT_GT(u->ekgklHauptKomplexe->Count(), 0);
            ASSERT_TRUE(read(*u, db_.get(), c.eigeneTransaktion)) << boxes_.last().text.toStdString();
            EXPECT_EQ(u->ekgklHauptKomplexe->Count(), 0) << "beats never stored for this examination";
            u->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
            ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            expectStoredBeats(key, 0);
        }();
    }
}

// Two desks read such an examination without its row and each saves; the first adds the row with its
// analysis. The second compares, under the patient's lock, the stored analysis with its own by content:
// the same bytes, or nothing computed at the second desk since its read, is no conflict (its findings
// are stored, the analysis stays as stored and is what it shows); another analysis refuses it.
TEST_F(LZEKGDb, ASecondDeskAddingTheAnalysisRowComparesTheStoredAnalysisByContent) {
    struct Case {
        const char* name;
        int beatsFirst;
        int beatsSecond;
        bool secondStored;
    };
    const Case cases[] = {
        {"findings only at both", 0, 0, true},
        {"the same beats at both", 3, 3, true},
        {"beats there, findings only here", 4, 0, true},
        {"other beats here", 2, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own: one that fails does not hide the others.
        [&] {
            auto [key, andere, zweiter, erster] = zweiPlaetze();
            ASSERT_TRUE(read(*erster, andere.get())) << boxes_.last().text.toStdString();
            ASSERT_TRUE(read(*zweiter, db_.get())) << boxes_.last().text.toStdString();
            addBeats(*erster, c.beatsFirst);
            erster->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Dort");
            ASSERT_TRUE(erster->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            const QString gespeichert = blobOf(key, "ULZEKGANAL");
            addBeats(*zweiter, c.beatsSecond);
            setContent(zweiter->lzekgParAusw->EsName(QStringLiteral("Befund")), "Befund von hier");
            const bool ok = zweiter->UpdateInDB(db_.get(), TDataSetList{}, nullptr);
            EXPECT_EQ(ok, c.secondStored)
                << (boxes_.count() == 0 ? std::string() : boxes_.last().text.toStdString());
            EXPECT_EQ(boxes_.count(), c.secondStored ? 0 : 1);
            EXPECT_EQ(analysisRows(key), 1);
            EXPECT_EQ(blobOf(key, "ULZEKGANAL"), gespeichert);
            {
                auto back = loader(key);
                ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
                EXPECT_EQ(back->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
                          QStringLiteral("Dr. Dort"));
                EXPECT_EQ(content(back->lzekgParAusw->EsName(QStringLiteral("Befund"))) == "Befund von hier",
                          c.secondStored);
            }
            expectStoredBeats(key, c.beatsFirst);
            if (!c.secondStored)
                return;
            EXPECT_EQ(zweiter->ekgklHauptKomplexe->Count(), c.beatsFirst);
            // Its next save builds on what is stored.
            addBeats(*zweiter, 1);
            ASSERT_TRUE(zweiter->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            expectStoredBeats(key, c.beatsFirst + 1);
        }();
    }
}

// An analysis nobody computed (the one a read without the row builds, or the empty value a read adds)
// is no analysis stored elsewhere. One desk saves only findings of such an examination, the other ran
// the analysis there and saves after: the computed analysis is stored without a box and stays shown,
// whichever desk's read or save made the row.
TEST_F(LZEKGDb, AnAnalysisComputedAtOneDeskIsStoredOverOneNobodyComputed) {
    struct Case {
        const char* name;
        bool befundZuerst;  // the findings desk reads first
        bool rechnetSelbst; // the computing desk reads in its own transaction (adds the row)
        bool befundSelbst;  // the findings desk reads in its own transaction (adds the row)
    };
    const Case cases[] = {
        {"both opened without the row", true, false, false},
        {"the computing desk's read made the row after the other opened", true, true, false},
        {"the computing desk's read made the row, the other opened it after", false, true, false},
        {"the findings desk's read made the row", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own: one that fails does not hide the others.
        [&] {
            auto [key, andere, befund, rechnet] = zweiPlaetze();
            if (c.befundZuerst)
                ASSERT_TRUE(read(*befund, db_.get(), c.befundSelbst));
            ASSERT_TRUE(read(*rechnet, andere.get(), c.rechnetSelbst));
            if (!c.befundZuerst)
                ASSERT_TRUE(read(*befund, db_.get(), c.befundSelbst));
            setContent(befund->lzekgParAusw->EsName(QStringLiteral("Befund")), "Befund von hier");
            ASSERT_TRUE(befund->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            addBeats(*rechnet, 5);
            EXPECT_TRUE(rechnet->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
            EXPECT_EQ(rechnet->ekgklHauptKomplexe->Count(), 5) << "the computed beats left the record";
            EXPECT_EQ(analysisRows(key), 1);
            expectStoredBeats(key, 5);
        }();
    }
}

// A record that saved an examination reads another one stored without its analysis row in its own
// transaction: the row its read adds holds nothing, however the record packed its last analysis. A desk
// that opened the examination before and computed saves its analysis into it; a desk that deletes it
// is not refused.
TEST_F(LZEKGDb, TheRowAReadAddsHoldsNothingWhateverTheRecordSavedBefore) {
    for (const bool loeschen : {false, true}) {
        SCOPED_TRACE(loeschen ? "the other desk deletes" : "the other desk computes and saves");
        [&] {
            const QString x = stored();
            const QString y = storedWithoutAnalysisRow();
            boxes_.clear();
            auto andere = attach();
            auto dort = loader(y);
            ASSERT_TRUE(read(*dort, andere.get()));
            auto hier = loader(x);
            ASSERT_TRUE(hier->ReadFromDB(db_.get(), nullptr));
            hier->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. X");
            ASSERT_TRUE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            hier->esPK->vWert = y;
            ASSERT_TRUE(hier->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
            ASSERT_EQ(analysisRows(y), 1);
            boxes_.clear();
            if (loeschen) {
                EXPECT_TRUE(dort->DeleteFromDB(andere.get(), TDataSetList{}, nullptr))
                    << boxes_.last().text.toStdString();
                EXPECT_EQ(analysisRows(y), 0);
            } else {
                addBeats(*dort, 3);
                EXPECT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                    << boxes_.last().text.toStdString();
                expectStoredBeats(y, 3);
            }
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        }();
    }
}

// This desk reads such an examination without its row and deletes it; meanwhile another desk read it
// too (adding the row) and stored an analysis, or only read it. The delete refuses, in words naming the
// analysis, to take another desk's stored analysis along; a row only a read added goes with the
// examination.
TEST_F(LZEKGDb, ADeleteAfterAReadWithoutTheRowRefusesAnAnalysisStoredElsewhere) {
    struct Case {
        const char* name;
        bool thereOwnTransaction;
        int beatsThere; // -1: only read there
    };
    const Case cases[] = {
        {"stored there after a read in its own transaction", true, 7},
        {"stored there after a read in a caller's transaction", false, 7},
        {"only read there", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own: one that fails does not hide the others.
        [&] {
            auto [key, andere, hier, dort] = zweiPlaetze();
            ASSERT_TRUE(read(*hier, db_.get()));
            // A read in a caller's transaction leaves the row to the next update.
            EXPECT_EQ(analysisRows(key), 0);
            ASSERT_TRUE(read(*dort, andere.get(), c.thereOwnTransaction));
            if (c.beatsThere >= 0) {
                addBeats(*dort, c.beatsThere);
                ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                    << boxes_.last().text.toStdString();
            }
            const bool deleted = hier->DeleteFromDB(db_.get(), TDataSetList{}, nullptr);
            const bool refused = c.beatsThere >= 0;
            EXPECT_EQ(deleted, !refused);
            ASSERT_EQ(boxes_.count(), refused ? 1 : 0);
            if (refused) {
                EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("\nAnalyse: dort gespeichert\n")))
                    << boxes_.last().text.toStdString();
                EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Es wurde nichts gelöscht.")));
                expectStoredBeats(key, c.beatsThere);
            } else {
                EXPECT_EQ(analysisRows(key), 0);
                EXPECT_EQ(analysisRows(key, "TBUEREIGNIS_"), 0);
            }
        }();
    }
}

// A delete refused because another desk stored an analysis since this desk read the examination, with
// the analysis row or without it: the box names the examination by kind and date and the part as staff
// know it, never the blob's table or column. It says the values show what was stored there only where
// the record really shows it now (its beats rebuilt, so that a save after keeps that analysis); where
// it does not, it asks to open the examination again.
TEST_F(LZEKGDb, ADeleteRefusedForAnotherDesksAnalysisNamesItAndSaysTrulyWhatTheRecordShows) {
    struct Case {
        const char* name;
        bool withRow;
    };
    for (const Case& c : {Case{"read with its row", true}, Case{"read without its row", false}}) {
        SCOPED_TRACE(c.name);
        // Each case on its own: one that fails does not hide the others.
        [&] {
            const QString key = c.withRow ? stored() : storedWithoutAnalysisRow();
            boxes_.clear();
            auto hier = loader(key);
            // In a caller's transaction: a read without the row leaves it to the next update.
            ASSERT_TRUE(read(*hier, db_.get()));
            const int beatsHere = hier->ekgklHauptKomplexe->Count();
            auto andere = attach();
            auto dort = loader(key);
            ASSERT_TRUE(dort->ReadFromDB(andere.get(), nullptr));
            addBeats(*dort, 6);
            ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            const int beatsThere = dort->ekgklHauptKomplexe->Count();
            const QString vonDort = blobOf(key, "ULZEKGANAL");
            EXPECT_FALSE(hier->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
            ASSERT_EQ(boxes_.count(), 1);
            const QString text = boxes_.last().text;
            SCOPED_TRACE(text.toStdString());
            EXPECT_TRUE(
                text.startsWith(QStringLiteral("\u201EUntersuchung\u201C (Langzeit-EKG vom 04.03.2024) "
                                               "wurde inzwischen an anderer Stelle geändert:\nAnalyse")));
            EXPECT_TRUE(text.contains(QStringLiteral("Es wurde nichts gelöscht.")));
            for (const char* never : {"Inhalt", "Aufzeichnung", "TBBLOBS", "ULZEKGANAL"})
                EXPECT_FALSE(text.contains(QLatin1String(never), Qt::CaseInsensitive)) << never;
            EXPECT_EQ(text.contains(QStringLiteral("Diese Werte zeigen jetzt, was dort gespeichert wurde.")),
                      c.withRow);
            EXPECT_EQ(text.contains(QStringLiteral("Bitte öffnen Sie die Untersuchung erneut")), !c.withRow);
            expectStoredBeats(key, beatsThere);
            if (!c.withRow) {
                EXPECT_EQ(hier->ekgklHauptKomplexe->Count(), beatsHere);
                return;
            }
            EXPECT_EQ(hier->ekgklHauptKomplexe->Count(), beatsThere) << "the box says the record shows it";
            boxes_.clear();
            hier->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Hier");
            ASSERT_TRUE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            EXPECT_EQ(blobOf(key, "ULZEKGANAL"), vonDort) << "the other desk's analysis was overwritten";
        }();
    }
}

// A delete in a caller's snapshot transaction the examination was read in (with its analysis row or
// without it). Nothing elsewhere, or the caller holding the patient itself: it deletes without waiting.
// Another desk stored an analysis since the snapshot began: it refuses at once, never waiting for a row
// version it can never take, and deletes nothing. Another desk holds the patient: it waits for it, and
// refuses as soon as that desk committed a save of him, or deletes once it rolled back, also where that
// desk rolled back just as the delete looked whether he was free, or a third desk took him as the wait for
// the first ended and then let him go. Another desk deleted him: that is said at once, never taken for a
// save.
TEST_F(LZEKGDb, ADeleteInTheCallersSnapshotDeletesOrRefusesWithoutWaitingInVain) {
    enum class Dort {
        Nichts,
        Gespeichert,
        HaeltUndSpeichert,
        HaeltUndNimmtZurueck,
        NimmtVorDemBlickZurueck,
        EinDritterNimmtIhnNachDemWarten,
        Geloescht,
    };
    struct Case {
        const char* name;
        bool withRow;
        bool callerHolds;
        Dort dort;
    };
    const Case cases[] = {
        {"without its row, nothing elsewhere", false, false, Dort::Nichts},
        {"without its row, the caller holding the patient", false, true, Dort::Nichts},
        {"with its row, the caller holding the patient", true, true, Dort::Nichts},
        {"without its row, an analysis stored there", false, false, Dort::Gespeichert},
        {"with its row, an analysis stored there", true, false, Dort::Gespeichert},
        {"held there, saved while the delete waits", false, false, Dort::HaeltUndSpeichert},
        {"held there, rolled back while the delete waits", true, false, Dort::HaeltUndNimmtZurueck},
        {"held there, rolled back as the delete looks whether he is free", true, false,
         Dort::NimmtVorDemBlickZurueck},
        {"held there, rolled back, a third desk holds him as the wait ends", true, false,
         Dort::EinDritterNimmtIhnNachDemWarten},
        // Last: he is gone for the cases after it.
        {"deleted there", true, false, Dort::Geloescht},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own: one that fails does not hide the others.
        [&] {
            lockWait(30);
            const QString key = c.withRow ? stored() : storedWithoutAnalysisRow();
            boxes_.clear();
            fb::Transaction tr(db_.get(), {QStringLiteral("concurrency"), QStringLiteral("nowait")});
            tr.start();
            if (c.callerHolds)
                holdPatient(db_.get(), tr);
            auto hier = loader(key);
            ASSERT_TRUE(hier->ReadFromDB(db_.get(), &tr)) << boxes_.last().text.toStdString();
            auto andere = attach();
            if (c.dort == Dort::Gespeichert) {
                auto dort = loader(key);
                ASSERT_TRUE(dort->ReadFromDB(andere.get(), nullptr));
                addBeats(*dort, 6);
                ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                    << boxes_.last().text.toStdString();
            }
            if (c.dort == Dort::Geloescht)
                execSql(*andere, {QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")});
            fb::Transaction haelt(andere.get());
            const bool haeltDort =
                c.dort != Dort::Nichts && c.dort != Dort::Gespeichert && c.dort != Dort::Geloescht;
            const bool wartet = haeltDort && c.dort != Dort::NimmtVorDemBlickZurueck;
            if (haeltDort) {
                haelt.start();
                holdPatient(andere.get(), haelt);
                run(andere.get(), haelt,
                    QStringLiteral("update TBPATIENT_ set VCVORNAME_ = 'Eva' where VCSURROGAT_ = 'PAT1'"));
            }
            // The third desk takes him as the wait for the other ends, and lets him go while the delete
            // waits again (the wait keeps the program's events going).
            auto dritte = attach();
            fb::Transaction dritteHaelt(dritte.get());
            int schritte = 0;
            const auto vorher = setPatientLockStepHookForTesting([&](PatientLockStep step) {
                if (c.dort == Dort::NimmtVorDemBlickZurueck && step == PatientLockStep::BeforeProbe &&
                    haelt.active())
                    haelt.rollback();
                if (c.dort == Dort::EinDritterNimmtIhnNachDemWarten && step == PatientLockStep::AfterWait &&
                    schritte++ == 0) {
                    dritteHaelt.start();
                    holdPatient(dritte.get(), dritteHaelt);
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [&dritteHaelt] {
                            if (dritteHaelt.active())
                                dritteHaelt.rollback();
                        },
                        Qt::QueuedConnection);
                }
            });
            bool deleted = false;
            bool waited = false;
            {
                OnWait gewartet([&] {
                    waited = true;
                    if (!wartet)
                        ADD_FAILURE() << "the delete waited for the patient";
                    else if (c.dort == Dort::HaeltUndSpeichert)
                        haelt.commit();
                    else
                        haelt.rollback();
                });
                deleted = hier->DeleteFromDB(db_.get(), TDataSetList{}, &tr);
            }
            setPatientLockStepHookForTesting(vorher);
            QCoreApplication::processEvents();
            if (dritteHaelt.active())
                dritteHaelt.rollback();
            if (haelt.active())
                haelt.rollback();
            EXPECT_EQ(waited, wartet);
            const bool refused = c.dort == Dort::Gespeichert || c.dort == Dort::HaeltUndSpeichert;
            if (c.dort == Dort::Geloescht) {
                // Gone with him there, as a delete in read committed finds it: nothing to refuse.
                EXPECT_TRUE(deleted);
                for (const auto& box : boxes_.boxes())
                    ADD_FAILURE() << box.text.toStdString();
                tr.commit();
                EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                                    .arg(key)),
                          0);
                return;
            }
            EXPECT_EQ(deleted, !refused);
            ASSERT_EQ(boxes_.count(), refused ? 1 : 0) << boxes_.last().text.toStdString();
            if (refused)
                EXPECT_EQ(
                    boxes_.last().text.toStdString(),
                    QStringLiteral("Die Untersuchung wurde nicht gelöscht: Für den Patienten \"Muster, "
                                   "Erika\" wurde an anderer Stelle gespeichert, nachdem diese Daten "
                                   "gelesen wurden. An der Datenbank wurde nichts verändert. Bitte öffnen "
                                   "Sie die Daten erneut.")
                        .toStdString());
            tr.commit();
            const qint64 left = count(
                QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
            EXPECT_EQ(left, refused ? 1 : 0);
            if (c.dort == Dort::Gespeichert)
                expectStoredBeats(key, c.withRow ? 9 : 6);
            else if (!refused)
                EXPECT_EQ(analysisRows(key), 0);
            exec({QStringLiteral("update TBPATIENT_ set VCVORNAME_ = 'Erika' where VCSURROGAT_ = 'PAT1'")});
        }();
    }
}

// A save refused because another desk stored another analysis since the read: this record then shows
// that analysis (its lists rebuilt from it), and saving again, as the box asks, keeps it instead of
// writing the analysis read before.
TEST_F(LZEKGDb, ASaveRefusedForAnotherDesksAnalysisShowsItAndSavingAgainKeepsIt) {
    const QString key = stored();
    auto hier = loader(key);
    ASSERT_TRUE(hier->ReadFromDB(db_.get(), nullptr));
    const int beats = hier->ekgklHauptKomplexe->Count();
    auto andere = attach();
    auto dort = loader(key);
    ASSERT_TRUE(dort->ReadFromDB(andere.get(), nullptr));
    addBeats(*dort, 6);
    ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    const QString vonDort = blobOf(key, "ULZEKGANAL");
    hier->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Hier");
    EXPECT_FALSE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    // Named as staff know it, never as the recording or by its column.
    EXPECT_TRUE(boxes_.last().text.startsWith(
        QStringLiteral("\u201EAnalyse\u201C (Langzeit-EKG vom 04.03.2024) wurde inzwischen an anderer Stelle "
                       "geändert:\nAnalyse: dort geändert\n")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(hier->ekgklHauptKomplexe->Count(), beats + 6);
    boxes_.clear();
    ASSERT_TRUE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(blobOf(key, "ULZEKGANAL"), vonDort) << "the other desk's analysis was overwritten";
    EXPECT_EQ(
        one(QStringLiteral("select VCBEFUNDETDURCH_ from TBLZEKGPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                .arg(key)),
        QStringLiteral("Dr. Hier"));
}

// After a save refused for another desk's analysis, the next save fails for another reason (the
// patient held elsewhere) before its analysis was compared: what was changed here since (a channel
// inverted, beats added) stays in the record, and the save after stores it.
TEST_F(LZEKGDb, ASaveFailingForAnotherReasonAfterARefusalKeepsWhatWasChangedSince) {
    lockWait(0);
    const QString key = stored();
    boxes_.clear();
    auto hier = loader(key);
    ASSERT_TRUE(hier->ReadFromDB(db_.get(), nullptr));
    auto andere = attach();
    auto dort = loader(key);
    ASSERT_TRUE(dort->ReadFromDB(andere.get(), nullptr));
    addBeats(*dort, 6);
    ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    hier->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Hier");
    ASSERT_FALSE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    const int shown = hier->ekgklHauptKomplexe->Count();
    addBeats(*hier, 2);
    hier->bKanal2Invertiert = !hier->bKanal2Invertiert;
    const bool inv = hier->bKanal2Invertiert;
    {
        fb::Transaction haelt(andere.get());
        haelt.start();
        holdPatient(andere.get(), haelt);
        EXPECT_FALSE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
        haelt.rollback();
    }
    EXPECT_EQ(hier->ekgklHauptKomplexe->Count(), shown + 2) << "beats computed here dropped";
    EXPECT_EQ(hier->bKanal2Invertiert, inv) << "the channel inverted here was reset";
    boxes_.clear();
    ASSERT_TRUE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    expectStoredBeats(key, shown + 2);
}

// A desk that computed nothing takes over the analysis another desk stored, and its save then fails at
// a later part (HES results changed here, whose row is held elsewhere). The row taken over was committed
// elsewhere and stays: the record keeps naming it, with the row version it read, and shows its analysis.
// Saving again, as told, stores the findings and whatever was computed on top, without a false refusal; an
// analysis the other desk saved since is compared by that row version and never overwritten unseen.
TEST_F(LZEKGDb, ASaveThatTookTheStoredAnalysisOverAndFailedLaterIsSavedAgain) {
    // After the failed save this desk saves again as it is, computes more on top of the analysis it shows,
    // or deletes; meanwhile the other desk saved a further analysis or not.
    struct Fall {
        const char* name;
        bool v8;
        int obenDrauf;
        int dortDazwischen;
        bool loeschen;
        bool geht;
        int beats;
    };
    const Fall faelle[] = {
        {"saved again as it is", false, 0, 0, false, true, 3},
        {"computed on top", false, 2, 0, false, true, 5},
        {"computed on top, version 8", true, 2, 0, false, true, 5},
        {"computed on top after a save elsewhere", false, 2, 4, false, false, 7},
        {"computed on top after a save elsewhere, version 8", true, 2, 4, false, false, 7},
        {"deleted", false, 0, 0, true, true, 0},
        {"deleted after a save elsewhere", true, 0, 4, true, false, 7},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        auto [key, andere, hier, dort] = zweiPlaetze();
        auto v8 = [&f](TLangzeitEKG& u) {
            if (f.v8)
                u.bLZEKGStatOrgSave = u.bLZEKGEStatOrgSave = u.bLZEKGCKSave = u.bLZEKGKanInvSave = true;
        };
        v8(*hier);
        ASSERT_TRUE(read(*hier, db_.get()));
        v8(*dort);
        ASSERT_TRUE(dort->ReadFromDB(andere.get(), nullptr));
        addBeats(*dort, 3);
        ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
            << boxes_.last().text.toStdString();
        const QString vonDort = blobOf(key, "ULZEKGANAL");
        hier->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Hier");
        // Written after the analysis, into a row another transaction holds: the save fails there.
        hier->lzekgHES->EsName(QStringLiteral("FileName"))->vWert = QStringLiteral("LZH-hier");
        {
            fb::Transaction haelt(andere.get());
            haelt.start();
            run(andere.get(), haelt,
                QStringLiteral("update TBLZEKGHES_ set VCPATEREIGNISSUR_ = VCPATEREIGNISSUR_ where "
                               "VCPATEREIGNISSUR_ = '%1'")
                    .arg(key));
            EXPECT_FALSE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
            haelt.rollback();
        }
        // The record shows the analysis it took over, and names its row.
        ASSERT_EQ(hier->ekgklHauptKomplexe->Count(), 3);
        if (f.dortDazwischen > 0) {
            addBeats(*dort, f.dortDazwischen);
            ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
        }
        const QString vorher = blobOf(key, "ULZEKGANAL");
        boxes_.clear();
        addBeats(*hier, f.obenDrauf);
        const bool ok = f.loeschen ? hier->DeleteFromDB(db_.get(), TDataSetList{}, nullptr)
                                   : hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr);
        EXPECT_EQ(ok, f.geht) << ((boxes_.count() == 0) ? std::string() : boxes_.last().text.toStdString());
        if (!f.geht) {
            ASSERT_GT(boxes_.count(), 0);
            EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Analyse")))
                << boxes_.last().text.toStdString();
            EXPECT_EQ(blobOf(key, "ULZEKGANAL"), vorher) << "the other desk's analysis overwritten";
        }
        if (f.loeschen && f.geht) {
            EXPECT_EQ(analysisRows(key), 0);
            continue;
        }
        if (f.geht && f.obenDrauf == 0)
            EXPECT_EQ(blobOf(key, "ULZEKGANAL"), vonDort) << "the other desk's analysis overwritten";
        if (f.geht && !f.loeschen)
            EXPECT_EQ(one(QStringLiteral("select VCBEFUNDETDURCH_ from TBLZEKGPARAUSW_ where "
                                         "VCPATEREIGNISSUR_ = '%1'")
                              .arg(key)),
                      QStringLiteral("Dr. Hier"));
        expectStoredBeats(key, f.beats);
    }
}

// Two desks open an examination stored before analysis rows existed, each in a transaction of its own
// (no row is added), their records saving different analysis versions (a workstation's setting, or
// flags a record took from another examination's analysis it read before). What the other desk stored
// counts as computed by what it holds, unpacked, whatever its version: an empty analysis of another
// version stands in the way of neither the save of an analysis computed here nor a delete; one whose
// analysis range or channel staff set there (without beats) does, as any analysis stored there.
TEST_F(LZEKGDb, WhatTheOtherDeskStoredCountsAsComputedByWhatItHoldsWhateverItsVersion) {
    struct Fall {
        const char* name;
        bool dortV8;
        int dortBeats;
        bool dortLeertDanach;
        bool dortInvertiert;
        bool loeschen;
        bool geht;
        bool dortSchneidet = false; // sets an analysis range there (Abschneiden)
        bool dortKanal = false;     // chooses another analysis channel there
    };
    const Fall faelle[] = {
        {"findings only at version 8, computed here at 4", true, 0, false, false, false, true},
        {"findings only at version 4, computed here at 8", false, 0, false, false, false, true},
        {"beats removed again at version 8", true, 2, true, false, false, true},
        {"beats stored at version 8", true, 2, false, false, false, false},
        {"a channel inverted at version 8", true, 0, false, true, false, false},
        {"findings only at version 8, deleted here", true, 0, false, false, true, true},
        {"beats removed again at version 8, deleted here", true, 2, true, false, true, true},
        {"beats stored at version 8, deleted here", true, 2, false, false, true, false},
        {"an analysis range set at version 8", true, 0, false, false, false, false, true},
        {"an analysis range set at version 4, deleted here", false, 0, false, false, true, false, true},
        {"another analysis channel chosen at version 8", true, 0, false, false, false, false, false, true},
        {"another analysis channel chosen at version 4, deleted here", false, 0, false, false, true, false,
         false, true},
    };
    auto v8 = [](TLangzeitEKG& u) {
        u.bLZEKGStatOrgSave = u.bLZEKGEStatOrgSave = u.bLZEKGCKSave = u.bLZEKGKanInvSave = true;
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        auto [key, andere, hier, dort] = zweiPlaetze();
        if (!f.dortV8)
            v8(*hier);
        ASSERT_TRUE(read(*hier, db_.get()));
        if (f.dortV8)
            v8(*dort);
        ASSERT_TRUE(read(*dort, andere.get()));
        // Saved without a change typed where this desk deletes.
        if (!f.loeschen)
            setContent(dort->lzekgParAusw->EsName(QStringLiteral("Befund")), "Befund von dort");
        addBeats(*dort, f.dortBeats);
        dort->bKanal1Invertiert = f.dortInvertiert;
        if (f.dortSchneidet)
            ASSERT_TRUE(dort->Abschneiden(2000, 4000));
        if (f.dortKanal)
            dort->SetnAnalyseKanal(dort->GetnAnalyseKanal() == 1 ? 2 : 1);
        ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
            << boxes_.last().text.toStdString();
        if (f.dortLeertDanach) {
            dort->ekgklHauptKomplexe->FreeItems();
            dort->ekgklHauptKomplexe->Clear();
            ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            // Beats removed after a save are stored removed.
            expectStoredBeats(key, 0);
        }
        const QString vonDort = blobOf(key, "ULZEKGANAL");
        bool ok = false;
        if (f.loeschen) {
            ok = hier->DeleteFromDB(db_.get(), TDataSetList{}, nullptr);
        } else {
            addBeats(*hier, 5);
            ok = hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr);
        }
        EXPECT_EQ(ok, f.geht) << (boxes_.count() == 0 ? std::string() : boxes_.last().text.toStdString());
        if (!f.geht) {
            EXPECT_EQ(blobOf(key, "ULZEKGANAL"), vonDort) << "the other desk's analysis overwritten";
            continue;
        }
        if (f.loeschen) {
            EXPECT_EQ(analysisRows(key), 0);
            continue;
        }
        // Saved again as it stands, and read back with its beats.
        EXPECT_TRUE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
        expectStoredBeats(key, 5);
    }
}

// A delete after a parameters-only read (the recording, the analysis and the HES results left out),
// while another desk opened the examination, or opened and saved it, or did nothing. What that desk did
// without storing anything into the parts left out here (opening it, which adds an empty analysis row to
// an examination stored before analysis rows existed; saving it unchanged, or with only the findings
// changed) is no reason to refuse for them: the delete goes, or is refused for the findings alone, which
// the record then shows. An analysis the other desk stored since is not deleted with the examination
// unseen: the box names it and the examination.
TEST_F(LZEKGDb, ADeleteAfterAParametersOnlyReadRefusesOnlyWhatWasStoredElsewhereSince) {
    enum class Dort { Nichts, Geoeffnet, Unveraendert, Befund, Analyse };
    struct Fall {
        const char* name;
        Dort dort;
    };
    const Fall faelle[] = {
        {"nothing done elsewhere", Dort::Nichts},
        {"only opened elsewhere", Dort::Geoeffnet},
        {"saved elsewhere unchanged", Dort::Unveraendert},
        {"saved elsewhere with only the findings changed", Dort::Befund},
        {"analysis stored elsewhere", Dort::Analyse},
    };
    for (const bool alt : {true, false}) {
        for (const Fall& f : faelle) {
            SCOPED_TRACE(
                std::string(alt ? "stored before analysis rows existed, " : "with its analysis row, ") +
                f.name);
            [&] {
                const QString key = alt ? storedWithoutAnalysisRow() : stored();
                auto andere = attach();
                if (!alt) {
                    // Saved once since it was stored, as an examination is once evaluated (that save packs
                    // the analysis anew); a save that changes nothing writes nothing into it after that.
                    auto erst = loader(key);
                    ASSERT_TRUE(erst->ReadFromDB(andere.get(), nullptr));
                    ASSERT_TRUE(erst->UpdateInDB(andere.get(), TDataSetList{}, nullptr));
                }
                boxes_.clear();
                auto hier = loader(key);
                hier->bNurParameterLaden = true;
                ASSERT_TRUE(hier->ReadFromDB(db_.get(), nullptr));
                int beats = 0;
                if (f.dort != Dort::Nichts) {
                    auto dort = loader(key);
                    ASSERT_TRUE(dort->ReadFromDB(andere.get(), nullptr));
                    if (f.dort == Dort::Befund)
                        dort->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert =
                            QStringLiteral("Dr. Dort");
                    if (f.dort == Dort::Analyse)
                        addBeats(*dort, 7);
                    beats = dort->ekgklHauptKomplexe->Count();
                    if (f.dort != Dort::Geoeffnet)
                        ASSERT_TRUE(dort->UpdateInDB(andere.get(), TDataSetList{}, nullptr))
                            << boxes_.last().text.toStdString();
                }
                const QString vorher = blobOf(key, "ULZEKGANAL");
                boxes_.clear();
                const bool deleted = hier->DeleteFromDB(db_.get(), TDataSetList{}, nullptr);
                const QString box = boxes_.count() > 0 ? boxes_.last().text : QString();
                const bool geht = f.dort != Dort::Befund && f.dort != Dort::Analyse;
                EXPECT_EQ(deleted, geht) << box.toStdString();
                if (geht) {
                    EXPECT_EQ(
                        count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                                  .arg(key)),
                        0);
                    EXPECT_EQ(analysisRows(key), 0);
                    return;
                }
                EXPECT_EQ(box.contains(QStringLiteral("Analyse: dort gespeichert")), f.dort == Dort::Analyse)
                    << box.toStdString();
                EXPECT_EQ(box.contains(QStringLiteral("Dr. Dort")), f.dort == Dort::Befund)
                    << box.toStdString();
                EXPECT_TRUE(box.contains(QStringLiteral("Langzeit-EKG vom 04.03.2024"))) << box.toStdString();
                EXPECT_EQ(blobOf(key, "ULZEKGANAL"), vorher);
                expectStoredBeats(key, beats);
            }();
        }
    }
}

// A progress link that fails the operation it reports for, once armed, at `at` percent (after its writes).
class FailAt : public Link {
public:
    void DBProgress(const QString& s1, const QString& s2, const QString& s3, int percent) override {
        Link::DBProgress(s1, s2, s3, percent);
        if (armed && percent == at) {
            armed = false;
            throw std::runtime_error("failed after the writes");
        }
    }
    bool armed = false;
    int at = 95;
};

// In a caller's transaction one update adds the analysis row with what was computed here, and a later
// one fails after its writes (its savepoint goes back). The row the first added stays in the caller's
// transaction, and the record keeps naming it: after the commit, more computed here is saved into it,
// or the examination is deleted, without a box about an analysis stored elsewhere.
TEST_F(LZEKGDb, ALaterUpdateFailingInTheCallersTransactionLeavesTheRowAnEarlierOneAdded) {
    for (const bool loeschen : {false, true}) {
        SCOPED_TRACE(loeschen ? "then deleted" : "then computed more and saved");
        const QString key = storedWithoutAnalysisRow();
        FailAt link;
        link.rawFolder = link_.rawFolder;
        auto hier = loader(key);
        hier->edbUntersuchung = &link;
        hier->SetedbAkt(&link);
        ASSERT_TRUE(read(*hier, db_.get()));
        fb::Transaction tr(db_.get());
        tr.start();
        addBeats(*hier, 3);
        ASSERT_TRUE(hier->UpdateInDB(db_.get(), TDataSetList{}, &tr)) << boxes_.last().text.toStdString();
        const QString zeile = hier->bdAnalyse->esPK->vWert.toString();
        hier->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Zwei");
        link.armed = true;
        ASSERT_FALSE(hier->UpdateInDB(db_.get(), TDataSetList{}, &tr));
        EXPECT_EQ(hier->bdAnalyse->esPK->vWert.toString(), zeile) << "the record forgot the row added before";
        tr.commit();
        ASSERT_EQ(analysisRows(key), 1);
        boxes_.clear();
        if (loeschen) {
            EXPECT_TRUE(hier->DeleteFromDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            EXPECT_EQ(analysisRows(key), 0);
        } else {
            addBeats(*hier, 2);
            EXPECT_TRUE(hier->UpdateInDB(db_.get(), TDataSetList{}, nullptr))
                << boxes_.last().text.toStdString();
            expectStoredBeats(key, 5);
        }
    }
}

// An analysis that cannot be written into its blob (here: a stream that takes no bytes) fails the save:
// no examination without its beats is stored, and an update leaves the stored analysis as it was.
TEST_F(LZEKGDb, AnAnalysisThatCannotBeWrittenFailsTheSave) {
    QBuffer zu;
    zu.open(QIODevice::ReadOnly);
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "insert");
        boxes_.clear();
        const QString key = update ? stored() : QString();
        const QString analyse = update ? blobOf(key, "ULZEKGANAL") : QString();
        const qint64 zeilen = rowsOfPatient();
        auto u = update ? loader(key) : make();
        if (update) {
            ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
            addBeats(*u, 2);
        }
        TEigenschaft& inhalt = *u->bdAnalyse->Inhalt;
        inhalt.SetbKomprimiert(true); // as the save packs it: the value lives in a file from here on
        QIODevice* alt = inhalt.stAkt;
        inhalt.stAkt = &zu;
        if (update)
            EXPECT_FALSE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
        else
            EXPECT_TRUE(u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
        inhalt.stAkt = alt;
        EXPECT_EQ(boxes_.count(), 1);
        EXPECT_EQ(rowsOfPatient(), zeilen);
        if (update)
            EXPECT_EQ(blobOf(key, "ULZEKGANAL"), analyse);
        else
            EXPECT_EQ(u->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    }
}

TEST_F(LZEKGDb, ReadZustandFromDBReadsTheFourStateColumnsAndLeavesAMissingRowAlone) {
    const QString key = stored();
    auto u = loader(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
    exec({QStringLiteral("update TBLZEKGPARAUSW_ set VCTHERAPEUTSUR_ = '2', VCBEFUNDETDURCH_ = null, "
                         "BBEFUNDET_ = 0 where VCPATEREIGNISSUR_ = '%1'")
              .arg(key)});
    TLZEKGParAusw& a = *u->lzekgParAusw;
    ASSERT_TRUE(a.ReadZustandFromDB(db_.get(), nullptr));
    EXPECT_EQ(a.EsName(QStringLiteral("Zustand"))->vWert.toString(), QStringLiteral("2"));
    EXPECT_EQ(a.EsName(QStringLiteral("BefundetDurch"))->vWert.toString(), QStringLiteral("Dr. Özdemir"));
    EXPECT_FALSE(a.EsName(QStringLiteral("Befundet"))->vWert.toBool());

    TLZEKGParAusw fresh;
    fresh.esPK->vWert = QStringLiteral("KEINE'ZEILE");
    fresh.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("unverändert");
    EXPECT_TRUE(fresh.ReadZustandFromDB(db_.get(), nullptr));
    EXPECT_EQ(fresh.EsName(QStringLiteral("Zustand"))->vWert.toString(), QStringLiteral("0"));
    EXPECT_EQ(fresh.EsName(QStringLiteral("BefundetDurch"))->vWert.toString(), QStringLiteral("unverändert"));
    EXPECT_FALSE(fresh.ReadZustandFromDB(nullptr, nullptr));
    EXPECT_EQ(boxes_.count(), 0);
}

using LZEKGChild = ExamKillChild;

TEST_F(LZEKGDb, KilledInTheMiddleOfAnInsertLeavesNothing) {
    const ChildTestRun child = runKillChild(QStringLiteral("LZEKGChild.InsertsAndDiesAtSeventyPercent"));
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 70) << child.output;
    EXPECT_EQ(rowsOfPatient(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBBLOBS_")), 0);
}

// Runs only as the child of the test above: dies after the analysis blob, before the HES row.
TEST_F(LZEKGChild, InsertsAndDiesAtSeventyPercent) {
    ExitAtPercent killer(70, 70);
    TLangzeitEKG u(QStringLiteral("PAT1"), dm_.get(), nullptr, false);
    u.edbUntersuchung = &killer;
    fillRecord(u);
    u.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    FAIL() << "the insert did not reach 70 %";
}

// The read's own addition of the analysis row, and the update's, killed after the row and before the
// commit: neither row stays, and the examination is as stored.
TEST_F(LZEKGDb, KilledAfterAddingTheAnalysisRowLeavesNone) {
    struct Case {
        const char* child;
        int exitCode;
        QString key;
        QString befund;
    };
    std::vector<Case> cases = {
        {"LZEKGChild.ReadsAnOldExaminationAndDiesAfterAddingItsAnalysisRow", 80, {}, {}},
        {"LZEKGChild.UpdatesAnOldExaminationAndDiesAtSeventyFivePercent", 75, {}, {}}};
    const QString befundSql =
        QStringLiteral("select VCBEFUNDETDURCH_ from TBLZEKGPARAUSW_ where VCPATEREIGNISSUR_ = '%1'");
    for (Case& c : cases) {
        c.key = storedWithoutAnalysisRow();
        c.befund = one(befundSql.arg(c.key));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        const ChildTestRun child =
            runKillChild(QString::fromLatin1(c.child), {{QStringLiteral("ORV_LZEKG_KEY"), c.key}});
        ASSERT_TRUE(child.finished);
        EXPECT_EQ(child.exitCode, c.exitCode) << child.output;
        EXPECT_EQ(analysisRows(c.key), 0);
        EXPECT_EQ(analysisRows(c.key, "TBUEREIGNIS_"), 0);
        EXPECT_EQ(one(befundSql.arg(c.key)), c.befund);
    }
}

// Run only as children of the test above, on the examination it names.
TEST_F(LZEKGChild, ReadsAnOldExaminationAndDiesAfterAddingItsAnalysisRow) {
    TLangzeitEKG u(QString(), dm_.get(), nullptr, false);
    u.esPK->vWert = qEnvironmentVariable("ORV_LZEKG_KEY");
    // Dies between the insert of the row and the read's commit.
    setDebugSink([](const QString& text) {
        if (text.contains(QLatin1String("Analysezeile")) && text.endsWith(QLatin1String(" angelegt")))
            std::_Exit(80);
    });
    u.ReadFromDB(db_.get(), nullptr);
    FAIL() << "the read added no analysis row";
}

TEST_F(LZEKGChild, UpdatesAnOldExaminationAndDiesAtSeventyFivePercent) {
    TLangzeitEKG u(QString(), dm_.get(), nullptr, false);
    u.esPK->vWert = qEnvironmentVariable("ORV_LZEKG_KEY");
    fb::Transaction tr(db_.get());
    tr.start();
    ASSERT_TRUE(u.ReadFromDB(db_.get(), &tr));
    tr.commit();
    ExitAtPercent killer(75, 75);
    u.edbUntersuchung = &killer;
    addBeats(u, 2);
    u.lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Abgebrochen");
    u.UpdateInDB(db_.get(), TDataSetList{}, nullptr);
    FAIL() << "the update did not reach 75 %";
}

// ---------------------------------------------------------------------------------------------------
// In memory

class LZEKGRecord : public ::testing::Test {
protected:
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
};

TEST_F(LZEKGRecord, BuiltWithoutKeyDataModuleAndPatientItHoldsTheSettings) {
    TLangzeitEKG u(QString(), nullptr, nullptr, true);
    EXPECT_EQ(u.nPlsbMinHF, 30);
    EXPECT_EQ(u.nPlsbMaxHF, 230);
    EXPECT_EQ(u.nMaxEreignisse, 20);
    EXPECT_TRUE(u.GetbHES());
    EXPECT_EQ(u.Ereignis->vWert.toString(), QStringLiteral("ULZEKG"));
    EXPECT_EQ(u.GetedbOwner(), nullptr);
    EXPECT_EQ(u.GethlsAnalyse(), nullptr);
    EXPECT_EQ(u.ekgkllTemplates->Count(), 220);
    EXPECT_EQ(u.ekgellEreignisse->Count(), 30);
    EXPECT_EQ(u.pStatistik.size(), 50u);
    ASSERT_EQ(u.Teile().size(), 5u);
    const char* codes[] = {"ULZEKGPARAUFN", "ULZEKGPARAUSW", "ULZEKGSIGNAL", "ULZEKGANAL", "ULZEKGHES"};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(u.Teile()[size_t(j)]->EsName(QStringLiteral("Ereignis"))->vWert.toString(),
                  QLatin1String(codes[j]));
        EXPECT_EQ(u.lstChildren.at(j), u.Teile()[size_t(j)]);
    }
    EXPECT_EQ(u.lzekgHES->lzekgOwner, &u);
    EXPECT_EQ(u.lzekgParAusw->lzekgOwner, &u);
    // A new evaluation: state "0", read-out and end time now, everything else empty.
    TLZEKGParAusw& a = *u.lzekgParAusw;
    EXPECT_EQ(a.EsName(QStringLiteral("Zustand"))->vWert.toString(), QStringLiteral("0"));
    EXPECT_LE(std::abs(a.EsName(QStringLiteral("AusleseDatum"))->vWert.toDateTime().secsTo(nowWallClock())),
              5);
    EXPECT_LE(std::abs(a.EsName(QStringLiteral("EndeZeitpunkt"))->vWert.toDateTime().secsTo(nowWallClock())),
              5);
    EXPECT_EQ(toTDateTime(a.EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert.toDateTime()), 0);
    EXPECT_FALSE(a.EsName(QStringLiteral("Befundet"))->vWert.toBool());

    u.esPK->vWert = QStringLiteral("X1");
    u.bNeu = false;
    u.lzekgHES->esPK->vWert = QStringLiteral("X2");
    u.MakeNew();
    EXPECT_TRUE(u.bNeu);
    EXPECT_EQ(u.lzekgHES->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    EXPECT_TRUE(u.lzekgHES->bNeu);
}

TEST_F(LZEKGRecord, PropertyEdgeCases) {
    TLangzeitEKG u(QStringLiteral("P"), nullptr, nullptr, false);
    // The cached channel count and the uncached one.
    u.lzekgParAufn->EsName(QStringLiteral("KanalAnzahl"))->vWert = 2;
    EXPECT_EQ(u.GetnKanalAnzahl(), 2);
    u.SetnKanalZahl(3);
    EXPECT_EQ(u.GetnKanalAnzahl(), 2);
    EXPECT_EQ(u.GetnKanalZahl(), 3);
    // An uncached sampling rate of 0 is read again.
    EXPECT_EQ(u.GetnAbtastRate(), 0);
    u.lzekgParAufn->EsName(QStringLiteral("AbtastRate"))->vWert = 128;
    EXPECT_EQ(u.GetnAbtastRate(), 128);
    // Both prematurity properties are the one stored value.
    u.SetdFrueheVProzent(33.3);
    EXPECT_DOUBLE_EQ(u.GetdVorzeitProzent(), 33.3);
    u.SetdVorzeitProzent(12);
    EXPECT_DOUBLE_EQ(u.GetdFrueheVProzent(), 12);
    // The channels go into the evaluation record and the analysis header.
    u.SetnAnalyseKanal(2);
    EXPECT_EQ(u.GetnAnalyseKanal(), 2);
    EXPECT_EQ(u.lzekgParAusw->EsName(QStringLiteral("analysekanal"))->vWert.toInt(), 2);
    // A HES value that is no number or flag reads as false, and false is stored.
    for (const QVariant& v : {QVariant(), QVariant(QString()), QVariant(QStringLiteral("1"))}) {
        u.lzekgParAusw->EsName(QStringLiteral("HES"))->vWert = v;
        EXPECT_FALSE(u.GetbHES());
        EXPECT_EQ(u.lzekgParAusw->EsName(QStringLiteral("HES"))->vWert, QVariant(false));
    }
    u.lzekgParAusw->EsName(QStringLiteral("HES"))->vWert = qint16(1);
    EXPECT_TRUE(u.GetbHES());
    u.SetdMVPerDigit(0.005);
    EXPECT_DOUBLE_EQ(u.GetdMVPerDigit(), 0.005);
}

TEST_F(LZEKGRecord, RoundingAndDurations) {
    EXPECT_DOUBLE_EQ(TLangzeitEKG::Runde(2.345, 2), 2.35);
    EXPECT_DOUBLE_EQ(TLangzeitEKG::Runde(-2.5, 0), -2);
    EXPECT_DOUBLE_EQ(TLangzeitEKG::Runde(1234.5, -2), 1200);
    const TDateTime t = toTDateTime(kBeginn);
    struct Case {
        double seconds;
        const char* text;
    } const cases[] = {{0, "0:00:00"},
                       {90061, "25:01:01"},
                       {59.999, "0:00:59"},
                       {3600, "1:00:00"},
                       {48 * 3600 + 5, "48:00:05"}};
    for (const Case& c : cases)
        EXPECT_EQ(TLangzeitEKG::GetDauerAsString(t + c.seconds / 86400.0, t), QLatin1String(c.text))
            << c.seconds;
}

TEST_F(LZEKGRecord, TimeTextsAndTheAnalysisRange) {
    TLangzeitEKG u(QStringLiteral("P"), nullptr, nullptr, false);
    EXPECT_EQ(u.GetnGesamtSampleZahl(), 0); // no analysis parameters yet
    const TDateTime beginn = toTDateTime(kBeginn);
    u.RohHeaderV1.dtBeginn = beginn;
    u.RohHeaderV1.dtEnde = beginn + 90061 / 86400.0;
    u.RohHeaderV1.nBytesProPunkt = 2;
    EXPECT_EQ(u.GetasAufzeichnungsZeitraum(), QStringLiteral("04.03.2024 09:15:30 - 05.03.2024 10:16:31"));
    EXPECT_EQ(u.GetasAufzeichnungsDauer(), QStringLiteral("25:01:01"));
    EXPECT_EQ(u.GetasAufzeichnungsDatum(), QStringLiteral("04.03.2024"));
    EXPECT_EQ(u.GetasAufzeichnungsUhrzeit(), QStringLiteral("09:15"));

    u.SetdtUntersuchungsBeginn(beginn);
    u.SetnAbtastRate(200);
    u.AnalyseHeaderV4.nKanaele = 2;
    u.AnalyseHeaderV4.nDatenBytes = 2 * 2 * 200 * 3600; // one hour
    const int total = 200 * 3600;
    EXPECT_EQ(u.GetnGesamtSampleZahl(), total);
    u.AnalyseHeaderV4.nLimitStart = 0;
    u.AnalyseHeaderV4.nLimitEnde = total - 1;
    EXPECT_EQ(u.GetnLimitStatus(), 0);
    u.SwitchLimit(false);
    EXPECT_EQ(u.GetnLimitStatus(), 2);
    EXPECT_EQ(u.AnalyseHeaderV4.nLimitStart, 0);
    EXPECT_EQ(u.AnalyseHeaderV4.nLimitEnde, -(total - 1));
    EXPECT_EQ(u.GetnEndeIndex(), total - 1);
    u.SwitchLimit(true);

    u.AnalyseHeaderV4.nLimitStart = 200 * 60;             // one minute cut at the start
    u.AnalyseHeaderV4.nLimitEnde = total - 1 - 200 * 120; // two at the end
    EXPECT_EQ(u.GetnLimitStatus(), 1);
    EXPECT_EQ(u.GetnStartIndex(), 12000);
    EXPECT_EQ(u.GetnLimitSekBeginn(), 60);
    EXPECT_EQ(u.GetnLimitSekEnde(), 120);
    EXPECT_EQ(u.GetasLimitSekBeginnEnde(), QStringLiteral("Start-/Ende-Limit [s]: 60 / 120"));
    EXPECT_EQ(u.GetasAnalyseBeginn(), QStringLiteral("04.03.2024 09:16:30"));
    EXPECT_EQ(u.GetasAnalyseEnde(), QStringLiteral("04.03.2024 10:13:29"));
    EXPECT_EQ(u.GetasAnalyseZeitraum(), QStringLiteral("04.03.2024 09:16:30 - 04.03.2024 10:13:29"));
    EXPECT_EQ(u.GetasAnalyseDauer(), QStringLiteral("0:56:59"));
    u.SwitchLimit(false);
    EXPECT_EQ(u.GetnStartIndex(), 0);
    EXPECT_EQ(u.GetnLimitSekBeginn(), 60);
}

} // namespace
} // namespace orv::test
