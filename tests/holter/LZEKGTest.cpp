// The Holter examination on fresh embedded databases: six rows from one key batch, read back whole and
// parameters only, update, delete, failures mid-write, examinations stored before the HES and analysis
// rows existed; and the record's properties, time texts and analysis range in memory.
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/DateTime.h"
#include "platform/TempFile.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"
#include "tests/support/ScopedTimeZone.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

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
    EXPECT_TRUE(content(u->bdAnalyse->Inhalt).isEmpty());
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

TEST_F(LZEKGDb, KilledInTheMiddleOfAnInsertLeavesNothing) {
    const ChildTestRun child = runKillChild(QStringLiteral("LZEKGChild.InsertsAndDiesAtSeventyPercent"));
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 70) << child.output;
    EXPECT_EQ(rowsOfPatient(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBBLOBS_")), 0);
}

// Runs only as the child of the test above: dies after the analysis blob, before the HES row.
using LZEKGChild = ExamKillChild;
TEST_F(LZEKGChild, InsertsAndDiesAtSeventyPercent) {
    ExitAtPercent killer(70, 70);
    TLangzeitEKG u(QStringLiteral("PAT1"), dm_.get(), nullptr, false);
    u.edbUntersuchung = &killer;
    fillRecord(u);
    u.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    FAIL() << "the insert did not reach 70 %";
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
