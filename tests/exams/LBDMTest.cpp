// The blood-pressure measurement on fresh embedded databases: insert, read (whole and parameters
// only), update, delete, the readings blob, failures and a program killed mid-save.
#include "exams/edcLBDM.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"
#include "tests/support/ScopedTimeZone.h"

#include <QtEndian>

namespace orv::test::lbdmtest {
namespace {

using Percents = std::vector<int>;

// Replaces the whole content of a blob property. Clear drops what was there, so a shorter text
// leaves no tail of a longer one, and the final seek puts the stream back at its first byte for
// whoever reads it next.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Reads the whole stream wherever its position stood and rewinds it afterwards, so a comparison in
// a test does not disturb a later save or load that works on the same stream.
QByteArray content(TEigenschaft* e) {
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// A reading as the recorder import writes it: every byte set, the interpreted fields on top.
TLBDMMesswert readingAt(int i, QDate date, QTime time, int sys, int dias, int puls) {
    TLBDMMesswert m;
    // The filler differs per reading and per byte, so a lost, shifted or swapped byte shows when
    // the raw bytes are compared. The cast wraps at 256: reading 2, byte 87 gives 160 + 14 + 87 =
    // 261, stored as 5.
    for (int b = 0; b < TLBDMMesswert::kSize; ++b)
        m.raw[static_cast<size_t>(b)] = static_cast<unsigned char>(0xA0 + i * 7 + b);
    // The setters must follow the filler loop, which would otherwise overwrite the fields they
    // write.
    m.SetdtMesszeit(toTDateTime(date, time));
    m.SetnSys(sys);
    m.SetnDias(dias);
    m.SetnPuls(puls);
    // The filler bytes are mostly non-zero, so the flag is set explicitly; an excluded reading
    // would drop out of the day and night counts the tests expect.
    m.SetbAusgeschlossen(false);
    return m;
}

TLBDMMesswert reading(int i, QTime time, int sys, int dias, int puls) {
    // Hours below 12 fall on 5 March, the others on 4 March: 10:00 and 7:15 give 5 March, 23:30
    // gives 4 March.
    return readingAt(i, QDate(2024, 3, 4 + (time.hour() < 12 ? 1 : 0)), time, sys, dias, puls);
}

// Gives a record the fixed content most tests build on: three readings, day from 6:00 and night
// from 22:00, so 10:00 and 7:15 count as day and 23:30 as the only night reading. The expected
// counts 2, 1 and 3 in the tests depend on these values.
void fillRecord(TLangzeitBlutdruckMessung& u) {
    for (TDBObject* t : u.Teile()) {
        t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
        t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("3.1");
    }
    u.lbdmParAufn->EsName(QStringLiteral("Geraet"))->vWert = QStringLiteral("Recorder Ä");
    u.lbdmParAufn->EsName(QStringLiteral("ProgZeitPunkt"))->vWert = wallClock(QDate(2024, 3, 4), QTime(9, 0));
    u.lbdmParAufn->EsName(QStringLiteral("Phase1Start"))->vWert = QTime(6, 0);
    u.lbdmParAufn->EsName(QStringLiteral("Phase2Start"))->vWert = QTime(22, 0);
    // A host may hand a date and time: the column keeps the time of day; midnight reads as the zero date.
    u.lbdmParAufn->EsName(QStringLiteral("Phase3Start"))->vWert = wallClock(QDate(2024, 3, 4), QTime(13, 45));
    u.lbdmParAufn->EsName(QStringLiteral("Phase4Start"))->vWert = QTime(0, 0);
    u.Messwerte[0] = reading(0, QTime(10, 0), 140, 90, 70);
    u.Messwerte[1] = reading(1, QTime(23, 30), 120, 70, 60);
    u.Messwerte[2] = reading(2, QTime(7, 15), 150, 95, 80);
    // Only the first nAnzahlRoh elements of the array count as readings. It is set before the
    // limits below, because a limit setter evaluates the readings held at that moment.
    u.nAnzahlRoh = 3;
    // 30 December 1899 is day zero of a TDateTime, so only the fraction of the day remains: 6:00
    // becomes 0.25 and 22:00 about 0.9167.
    u.SetdtEdTagPhaseStart(toTDateTime(QDate(1899, 12, 30), QTime(6, 0)));
    u.SetdtEdNachtPhaseStart(toTDateTime(QDate(1899, 12, 30), QTime(22, 0)));
    u.SetnSysGwTag(135);
    u.SetnSysGwNacht(120);
    u.SetnDiasGwTag(85);
    setContent(u.lbdmParAusw->EsName(QStringLiteral("Befund")), "Normotonie");
}

// Adds to the database fixture the ways these tests obtain a measurement: a filled one not yet
// saved, an empty one that knows only its key, or just the key of a saved one. The records report
// to the fixture's progress_, whose percentages the tests compare.
class LBDMDb : public ExamDatabaseTest {
protected:
    std::unique_ptr<TLangzeitBlutdruckMessung> makeLbdm() {
        auto u = std::make_unique<TLangzeitBlutdruckMessung>(QStringLiteral("PAT1"), dm_.get());
        u->edbUntersuchung = &progress_;
        fillRecord(*u);
        return u;
    }
    // Returns a record with no patient and no content, only the key. The caller decides what
    // follows: ReadFromDB to fill it, or DeleteFromDB straight away.
    std::unique_ptr<TLangzeitBlutdruckMessung> loader(const QString& key) {
        auto u = std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm_.get());
        u->edbUntersuchung = &progress_;
        u->esPK->vWert = key;
        return u;
    }
    // Adds up the patient's rows in the five tables an insert writes to. A complete measurement
    // gives 7: one examination, one row in each of the three sub-record tables and three index
    // rows. The count sees committed rows only, so it stays 0 while an insert is still open in
    // another transaction.
    qint64 rowsOfPatient() const {
        qint64 n = 0;
        for (const char* table :
             {"TBPATEREIGNIS_", "TBLBDMPARAUFN_", "TBLBDMPARAUSW_", "TBBLOBS_", "TBUEREIGNIS_"})
            n += count(
                QStringLiteral("select count(*) from %1 where VCPATSUR_ = 'PAT1'").arg(QLatin1String(table)));
        return n;
    }
    // Saves a filled measurement in its own transaction and returns the key. Progress is cleared
    // so that a test sees only the reports of its own operation. EXPECT is used since ASSERT needs
    // a function returning void; the box text behind << is evaluated only on failure, when a box
    // is expected to exist.
    QString stored() {
        const QString key = makeLbdm()->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        EXPECT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        progress_.clear();
        return key;
    }
};

// The statistics a record holds, for comparing two records.
std::vector<double> results(const TLangzeitBlutdruckMessung& u) {
    // The order is fixed: three counts at 0 to 2, three night-to-day ratios at 3 to 5, then the
    // values and the correlations. One test picks index 3 by number, so new entries belong at the
    // end. Limits, phase starts and histograms are not covered.
    std::vector<double> r{double(u.nAnzahlTag), double(u.nAnzahlNacht), double(u.nAnzahlGesamt),
                          u.dNachtZuTag[0],     u.dNachtZuTag[1],       u.dNachtZuTag[2]};
    for (const auto& k : u.werte)
        for (const auto& w : k)
            r.insert(r.end(),
                     {double(w.nMin), double(w.nMax), w.dMw, w.dStdAbw, double(w.nAnzGrGw), w.dProzGrGw});
    for (const auto& q : u.kor)
        for (const auto& w : q)
            r.insert(r.end(), {w.dKorM, w.dKorB, w.dKorR});
    return r;
}

// Saves one record, checks what arrived in the tables through separate queries, then loads it into
// a fresh object and compares. Checking the tables separately keeps a mistake shared by writing
// and reading from cancelling itself out.
TEST_F(LBDMDb, RoundTripOfThreeReadingsWithTheirKeysAndProgress) {
    auto u = makeLbdm();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    // Without a caller's transaction the insert also reports 20 and 95; the insert inside a
    // caller's transaction lacks exactly these two.
    EXPECT_EQ(progress_.percents(), (Percents{0, 15, 18, 20, 25, 35, 55, 75, 95, 100}));
    for (const auto& r : progress_.reports) {
        EXPECT_EQ(r.aktion, QStringLiteral("Speichere"));
        EXPECT_EQ(r.art, QStringLiteral("Langzeit-Blutdruck-Messung"));
    }
    // A successful insert clears the flag, while a failed one leaves it set.
    EXPECT_FALSE(u->bNeu);

    // The readings blob: version 1, count 3, the readings byte for byte.
    const QByteArray blob = content(u->bdMessdaten->Inhalt);
    // Eight bytes of header, two 32-bit integers, and three readings of 88 bytes each: 8 + 3 * 88
    // = 272.
    ASSERT_EQ(blob.size(), 272);
    EXPECT_EQ(qFromLittleEndian<qint32>(blob.constData()), 1);
    EXPECT_EQ(qFromLittleEndian<qint32>(blob.constData() + 4), 3);
    EXPECT_EQ(
        one(QStringLiteral("select octet_length(BLINHALT_) from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1'")
                .arg(key)),
        QStringLiteral("272"));

    // One batch of four keys: the examination's and the three index rows of the sub-records.
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::StoredProcedure sp(db.get(), &tr, QStringLiteral("SPGETLBDMSUR_"));
    sp.prepare();
    sp.param(QStringLiteral("VCPATEREIGNISSUR_")).setString(key);
    sp.execProc();
    // The two arrays and Teile() are matched by index: recording parameters, findings, readings. A
    // change in the order of the parts has to be made in both arrays too.
    const char* outputs[] = {"VCLBDMPARAUFNSUR_", "VCLBDMPARAUSWSUR_", "VCLBDMDATSUR_"};
    const char* codes[] = {"ULBDMPARAUFN", "ULBDMPARAUSW", "ULBDMDAT"};
    QStringList keys{key};
    for (int j = 0; j < 3; ++j) {
        TDBObject* t = u->Teile()[static_cast<size_t>(j)];
        EXPECT_EQ(sp.output(QLatin1String(outputs[j])).asString(), t->esPK->vWert.toString()) << codes[j];
        const QString ue = t->FKName(QStringLiteral("FKUEreignis"))->vWert.toString();
        EXPECT_EQ(
            one(QStringLiteral("select VCEREIGNIS_ from TBUEREIGNIS_ where VCSURROGAT_ = '%1'").arg(ue)),
            QLatin1String(codes[j]));
        keys << ue;
    }
    // The list holds the examination's key and three index keys. It still has four entries after
    // duplicates are removed only if all of them differ.
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), 4);
    // Findings stored as the record gives them: no reading flag, not yet done, no mode column.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBLBDMPARAUSW_ where VCPATEREIGNISSUR_ = '%1' and "
                                   "BAUSGELESEN_ is null and BBEFUNDET_ = 0 and NMODUS_ is null and "
                                   "NSYSGWTAG_ = 135 and NANZTAG_ = 2 and NANZNACHT_ = 1")
                        .arg(key)),
              1);

    progress_.clear();
    // A fresh object is loaded, so what is compared below comes from the database and not from
    // memory left over from the insert.
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 15, 35, 65, 80, 100}));
    EXPECT_EQ(progress_.reports.front().aktion, QStringLiteral("Lade"));
    EXPECT_FALSE(back->bNeu);
    ASSERT_EQ(back->nAnzahlRoh, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back->Messwerte[i].raw, u->Messwerte[i].raw) << i;
    EXPECT_EQ(results(*back), results(*u));
    EXPECT_EQ(back->Gw(TLBDMAuswertung::Sys, TLBDMAuswertung::Tag), 135);
    // Comparing whole minutes of the day, here 1320, avoids comparing fractions such as 22/24 that
    // may differ in their last digits.
    EXPECT_EQ(TLBDMAuswertung::MinuteDesTages(back->GetdtEdNachtPhaseStart()), 22 * 60);
    EXPECT_EQ(TLBDMAuswertung::MinuteDesTages(back->dtProgTagPhaseStart), 6 * 60);
    // The systolic values are 140, 120 and 150, and one of them belongs in class 14. A non-zero
    // entry also shows that the histogram is filled after a load.
    EXPECT_EQ(back->nHistSys[TLBDMAuswertung::Gesamt][14], 1);
    EXPECT_DOUBLE_EQ(back->dtAnfangsZeitpunkt, u->Messwerte[0].dtMesszeit());
    EXPECT_EQ(back->lbdmParAufn->EsName(QStringLiteral("Geraet"))->vWert.toString(),
              QStringLiteral("Recorder Ä"));
    EXPECT_EQ(content(back->lbdmParAusw->EsName(QStringLiteral("Befund"))), QByteArray("Normotonie"));
}

// Recorders keep the clock they were started with through the night the clocks change: a series may
// begin in the half hour the German clocks skip in spring, or hold two readings at the same time in the
// hour they repeat in autumn. Saved, loaded, updated and evaluated, the series keeps the times and the
// order it was recorded with, its begin and end, and its split into day and night (day from 6:00).
TEST_F(LBDMDb, SeriesOverTheClockChangesKeepsItsWallClockTimes) {
    // The zone is fixed for the test, because the skipped and repeated hours exist on these dates
    // only under the German rules, whatever zone the machine runs in.
    const ScopedTimeZone zone(kGermanTimeZone);
    // One recorded series with its expected result: begin and end as the findings row should hold
    // them, and the number of readings by day and by night.
    struct Series {
        const char* name;
        std::vector<std::pair<QDate, QTime>> times;
        const char* begin;
        const char* end;
        int day;
        int night;
    };
    const QDate spring(2024, 3, 31);
    const QDate autumn(2024, 10, 27);
    // With day from 6:00 to 22:00, spring has only 10:00 by day, and 2:30, 23:30 and 1:59 by
    // night. Autumn has only 12:00 by day, and 1:45 and both 2:30 readings by night. Each series
    // therefore splits into 1 and 3.
    const Series series[] = {
        {"spring",
         {{spring, QTime(2, 30)},
          {spring, QTime(10, 0)},
          {spring, QTime(23, 30)},
          {spring.addDays(1), QTime(1, 59)}},
         "2024-03-31 02:30:00",
         "2024-04-01 01:59:00",
         1,
         3},
        {"autumn",
         {{autumn.addDays(-1), QTime(12, 0)},
          {autumn, QTime(1, 45)},
          {autumn, QTime(2, 30)},
          {autumn, QTime(2, 30)}},
         "2024-10-26 12:00:00",
         "2024-10-27 02:30:00",
         1,
         3},
    };
    for (const Series& s : series) {
        SCOPED_TRACE(s.name);
        auto u = makeLbdm();
        // The systolic value 130 + i numbers the readings. It is the only way to tell the two
        // autumn readings at 2:30 apart when their order is checked after loading.
        for (int i = 0; i < int(s.times.size()); ++i)
            u->Messwerte[size_t(i)] =
                readingAt(i, s.times[size_t(i)].first, s.times[size_t(i)].second, 130 + i, 80 + i, 60 + i);
        u->nAnzahlRoh = int(s.times.size());
        // Writing into the array evaluates nothing, and the results still belong to the three
        // readings of fillRecord. The split comes first, because the statistics and histograms are
        // kept separately for day and night.
        u->MessdatenInTagNachtSplitten();
        u->StatistikErzeugen();
        u->HistogrammErzeugen();
        u->AnfangUndEndeBestimmen();
        EXPECT_EQ(u->nAnzahlTag, s.day);
        EXPECT_EQ(u->nAnzahlNacht, s.night);
        const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        // This local string hides the fixture's method of the same name within the loop. It is
        // reused after the update with further conditions appended.
        const QString stored =
            QStringLiteral("select count(*) from TBLBDMPARAUSW_ where VCPATEREIGNISSUR_ = "
                           "'%1' and DTANFANGSZEITPUNKT_ = '%2' and DTENDEZEITPUNKT_ = '%3'")
                .arg(key, QLatin1String(s.begin), QLatin1String(s.end));
        EXPECT_EQ(count(stored), 1);

        auto back = loader(key);
        ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
        ASSERT_EQ(back->nAnzahlRoh, int(s.times.size()));
        for (int i = 0; i < back->nAnzahlRoh; ++i) {
            // Date and time are compared apart, as plain wall-clock values. A reading at the
            // skipped 2:30 that went through a local time conversion could come back an hour off.
            EXPECT_EQ(dateFromTDateTime(back->Messwerte[size_t(i)].dtMesszeit()), s.times[size_t(i)].first)
                << i;
            EXPECT_EQ(timeFromTDateTime(back->Messwerte[size_t(i)].dtMesszeit()), s.times[size_t(i)].second)
                << i;
            EXPECT_EQ(back->Messwerte[size_t(i)].nSys(), 130 + i) << i;
        }
        EXPECT_DOUBLE_EQ(back->dtAnfangsZeitpunkt,
                         toTDateTime(s.times.front().first, s.times.front().second));
        EXPECT_DOUBLE_EQ(back->dtEndeZeitpunkt, toTDateTime(s.times.back().first, s.times.back().second));
        EXPECT_EQ(back->lbdmParAusw->EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert,
                  QVariant(wallClock(s.times.front().first, s.times.front().second)));
        EXPECT_EQ(back->lbdmParAusw->EsName(QStringLiteral("EndeZeitpunkt"))->vWert,
                  QVariant(wallClock(s.times.back().first, s.times.back().second)));
        EXPECT_EQ(back->nAnzahlTag, s.day);
        EXPECT_EQ(back->nAnzahlNacht, s.night);
        EXPECT_EQ(results(*back), results(*u));

        // Evaluated anew and updated: a changed limit, the times untouched.
        back->SetnSysGwGesamt(131);
        ASSERT_TRUE(back->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
        // The appended text has its own %1 and %2. They are filled before the two strings are
        // joined, so they do not clash with the placeholders already replaced in the first part.
        EXPECT_EQ(
            count(stored + QStringLiteral(" and NSYSGWGESAMT_ = 131 and NANZTAG_ = %1 and NANZNACHT_ = %2")
                               .arg(s.day)
                               .arg(s.night)),
            1);
        // A third load shows that the update stored the results of the new evaluation, and that
        // begin and end survived a second trip through the database.
        auto again = loader(key);
        ASSERT_TRUE(again->ReadFromDB(db_.get(), nullptr));
        EXPECT_EQ(results(*again), results(*back));
        EXPECT_EQ(again->lbdmParAusw->EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert,
                  back->lbdmParAusw->EsName(QStringLiteral("AnfangsZeitpunkt"))->vWert);
    }
    EXPECT_EQ(boxes_.count(), 0);
}

// Inside a caller's transaction the insert neither commits nor ends it: the transaction is still
// active afterwards, and the rows become visible to other queries only with the caller's commit.
TEST_F(LBDMDb, InsertWithCallerTransactionReportsWithoutOwnSteps) {
    auto u = makeLbdm();
    fb::Transaction tr(db_.get());
    tr.start();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, &tr);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(progress_.percents(), (Percents{0, 15, 18, 25, 35, 55, 75, 100}));
    EXPECT_TRUE(tr.active());
    EXPECT_EQ(rowsOfPatient(), 0);
    tr.commit();
    EXPECT_EQ(rowsOfPatient(), 1 + 3 + 3);
}

// Without a database the operations fail by their return value. Insert and read each report a
// single 100, which makes the two entries below, while update reports its 0 first. A progress
// display is thus brought to its end here as well.
TEST_F(LBDMDb, NoDatabaseReportsOnlyTheEnd) {
    auto u = makeLbdm();
    EXPECT_TRUE(u->InsertIntoDBSur(nullptr, TDataSetList{}, nullptr).isEmpty());
    EXPECT_FALSE(u->ReadFromDB(nullptr, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{100, 100}));
    progress_.clear();
    EXPECT_FALSE(u->UpdateInDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 100}));
}

TEST_F(LBDMDb, UpdateRewritesFindingsAndReadingsOnly) {
    const QString key = stored();
    auto u = loader(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
    // The device name and the update date are read as one string, so a change to either shows when
    // the string is compared after the update.
    const QString aufnBefore =
        one(QStringLiteral(
                "select VCGERAET_ || DTUPDATEDATUM_ from TBLBDMPARAUFN_ where VCPATEREIGNISSUR_ = '%1'")
                .arg(key));
    // The value is written past the loaded object, which gets a different one below. The column
    // then tells whether the update wrote the examination row: CHANGED if it did, STORED if it did
    // not.
    exec(
        {QStringLiteral("update TBPATEREIGNIS_ set BLDIVERS_ = 'STORED' where VCSURROGAT_ = '%1'").arg(key)});
    progress_.clear();
    setContent(u->Divers, "CHANGED");
    u->lbdmParAufn->EsName(QStringLiteral("Geraet"))->vWert = QStringLiteral("ANDERS");
    // Reading 1, at 23:30, is the only one by night. Excluding it must come before the limit is
    // set, since only that call evaluates again; the counts then go from 2, 1 and 3 to 2, 0 and 2.
    u->Messwerte[1].SetbAusgeschlossen(true);
    u->SetnSysGwGesamt(125); // re-evaluates: the excluded reading leaves the night
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(), (Percents{0, 0, 45, 75, 95, 100}));
    EXPECT_EQ(one(QStringLiteral("select BLDIVERS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("STORED"));
    EXPECT_EQ(one(QStringLiteral("select VCGERAET_ || DTUPDATEDATUM_ from TBLBDMPARAUFN_ where "
                                 "VCPATEREIGNISSUR_ = '%1'")
                      .arg(key)),
              aufnBefore);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBLBDMPARAUSW_ where VCPATEREIGNISSUR_ = '%1' and "
                                   "NSYSGWGESAMT_ = 125 and NANZNACHT_ = 0 and NANZGESAMT_ = 2")
                        .arg(key)),
              1);
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_TRUE(back->Messwerte[1].bAusgeschlossen());
    EXPECT_EQ(back->nAnzahlNacht, 0);
}

// A parameters-only load holds no readings. Editing its findings and updating must neither drop the
// stored readings nor overwrite the counts and statistics derived from them.
TEST_F(LBDMDb, UpdateAfterAParametersOnlyLoadKeepsReadingsAndStatistics) {
    const QString key = stored();
    // A complete load taken before the change serves as the reference for readings and statistics
    // at the end.
    auto full = loader(key);
    ASSERT_TRUE(full->ReadFromDB(db_.get(), nullptr));
    progress_.clear();

    auto u = loader(key);
    // The flag has to be set before ReadFromDB, which then skips the readings; the progress shows
    // 55 in place of 35 and 65.
    u->bNurParameterLaden = true;
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 15, 55, 80, 100}));
    // No reading is held, and none is made up from the stored count.
    EXPECT_EQ(u->nAnzahlRoh, 0);
    EXPECT_EQ(u->nAnzahlGesamt, 0);
    EXPECT_EQ(u->nHistSys[TLBDMAuswertung::Gesamt][0], 0);
    // Index 3 is the first night-to-day ratio. The whole vectors cannot be compared here, because
    // the three counts in front of it are 0 in this record and 2, 1 and 3 in the full one.
    EXPECT_EQ(results(*u)[3], results(*full)[3]); // stored statistics
    setContent(u->lbdmParAusw->EsName(QStringLiteral("Befund")), "Nächtliche Hypertonie");
    u->SetnPulsGwTag(100); // zeroes the statistics in memory
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();

    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    ASSERT_EQ(back->nAnzahlRoh, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back->Messwerte[i].raw, full->Messwerte[i].raw);
    // The statistics of a loaded record come from the findings columns, so zeros written by the
    // update would show here.
    EXPECT_EQ(results(*back), results(*full));
    EXPECT_EQ(content(back->lbdmParAusw->EsName(QStringLiteral("Befund"))),
              QByteArray("Nächtliche Hypertonie"));
}

TEST_F(LBDMDb, DeleteLeavesNoSubRecordRow) {
    const QString key = stored();
    auto u = loader(key);
    // The record was never read: the key alone is enough to delete the examination together with
    // its sub-records and index rows.
    ASSERT_TRUE(u->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{30, 100}));
    EXPECT_EQ(progress_.reports.front().aktion, QStringLiteral("Loesche"));
    EXPECT_EQ(rowsOfPatient(), 0);
}

// A software name longer than its column: the findings cannot be stored. The insert stops there,
// shows only the findings' own box and leaves nothing of the measurement, in both transaction modes.
TEST_F(LBDMDb, SubRecordThatCannotBeStoredFailsTheInsertAndLeavesNothing) {
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        // Boxes and progress collect over the whole test, so both are emptied for each pass;
        // otherwise the second pass would count the first one's box too.
        boxes_.clear();
        progress_.clear();
        auto u = makeLbdm();
        u->lbdmParAusw->EsName(QStringLiteral("SWName"))->vWert = QString(80, QLatin1Char('N'));
        fb::Transaction tr(db_.get());
        if (callers)
            tr.start();
        EXPECT_TRUE(u->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr).isEmpty());
        EXPECT_EQ(boxes_.count(), 1);
        // It stopped at the findings: nothing was reported for them or after them but the end.
        const Percents expected =
            callers ? Percents{0, 15, 18, 25, 35, 100} : Percents{0, 15, 18, 20, 25, 35, 100};
        EXPECT_EQ(progress_.percents(), expected);
        // The failed insert leaves the caller's transaction to the caller, who undoes the rows
        // already written. In the other mode the insert has to clean up by itself, as nothing is
        // rolled back here.
        if (callers)
            tr.rollback();
        EXPECT_EQ(rowsOfPatient(), 0);
        // The record still counts as new after the failure, because nothing of it was kept.
        EXPECT_TRUE(u->bNeu);
    }
}

TEST_F(LBDMDb, UpdateAndReadReportASubRecordFailure) {
    const QString key = stored();
    auto u = loader(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
    u->lbdmParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QString(100, QLatin1Char('B'));
    EXPECT_FALSE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 1);
    // The readings blob written in the same transaction went back with it.
    EXPECT_EQ(
        one(QStringLiteral("select octet_length(BLINHALT_) from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1'")
                .arg(key)),
        QStringLiteral("272"));
}

// A findings row written before a column existed: the empty column reads as 0, the examination opens.
TEST_F(LBDMDb, FindingsColumnWithoutValueReadsAsZero) {
    const QString key = stored();
    // The columns are emptied directly in the table, since a record saved normally fills them.
    exec({QStringLiteral("update TBLBDMPARAUSW_ set DSYSMWTAG_ = null, NANZROH_ = null, "
                         "TTAGPHASESTART_ = null where VCPATEREIGNISSUR_ = '%1'")
              .arg(key)});
    auto u = loader(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    // The two day readings, 140 and 150, would give a mean of 145. The 0 shows that loading takes
    // the stored column and does not calculate the mean again from the readings.
    EXPECT_EQ(u->werte[TLBDMAuswertung::Sys][TLBDMAuswertung::Tag].dMw, 0);
    EXPECT_EQ(u->nAnzahlRoh, 3); // the readings themselves say how many there are
    // The effective start stays 0 here, although the programmed day start of this record is 6:00.
    EXPECT_EQ(u->GetdtEdTagPhaseStart(), 0);
}

// The pattern's hooks: a kind whose preparation fails writes nothing; one whose rebuild after the read
// throws fails the read with the box.
TEST_F(LBDMDb, FailingHooksFailTheOperation) {
    // The record is filled completely, so the hook's false is the only reason left for the insert
    // to fail. The struct inherits the constructors and is used for this one object.
    struct Refusing : TLangzeitBlutdruckMessung {
        using TLangzeitBlutdruckMessung::TLangzeitBlutdruckMessung;
        bool BeforeWriteNeu(fb::Attachment*, fb::Transaction*) override { return false; }
    } refusing(QStringLiteral("PAT1"), dm_.get());
    fillRecord(refusing);
    EXPECT_TRUE(refusing.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
    EXPECT_EQ(rowsOfPatient(), 0);

    const QString key = stored();
    struct Throwing : TLangzeitBlutdruckMessung {
        using TLangzeitBlutdruckMessung::TLangzeitBlutdruckMessung;
        // The exception must not leave ReadFromDB. The caller gets false, and the text of the
        // error appears in a box with the caption Fehler.
        bool AfterReadNeu(fb::Attachment*, fb::Transaction*) override {
            throw Error(QStringLiteral("Befund nicht lesbar"));
        }
    } throwing(QString(), dm_.get());
    throwing.esPK->vWert = key;
    // Boxes from the refused insert would otherwise be counted with the one expected from the
    // read.
    boxes_.clear();
    EXPECT_FALSE(throwing.ReadFromDB(db_.get(), nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Befund nicht lesbar"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
}

TEST_F(LBDMDb, KilledInTheMiddleOfAnInsertLeavesNothing) {
    // The child is found by its full test name, so renaming the fixture alias or the test below
    // means changing this string as well. The child runs in a process of its own, because it ends
    // without any cleanup.
    const ChildTestRun child = runKillChild(QStringLiteral("LBDMChild.InsertsAndDiesAtFiftyFivePercent"));
    ASSERT_TRUE(child.finished);
    // Exit code 55 proves that the child died at the intended place; a test that passes ends with
    // 0 and one that fails with 1.
    EXPECT_EQ(child.exitCode, 55) << child.output;
    EXPECT_EQ(rowsOfPatient(), 0);
    // This counts the whole table without a patient filter, so a blob row stored under any patient
    // would be noticed too.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBBLOBS_")), 0);
}

// Runs only as the child of the test above.
using LBDMChild = ExamKillChild;
TEST_F(LBDMChild, InsertsAndDiesAtFiftyFivePercent) {
    // An insert reports 55 once the findings are written, while its transaction is still open.
    // Dying there leaves real work behind that the database has to undo.
    ExitAtPercent killer(55, 55);
    TLangzeitBlutdruckMessung u(QStringLiteral("PAT1"), dm_.get());
    u.edbUntersuchung = &killer;
    fillRecord(u);
    u.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    // Reached only if the insert returns. The child then ends with the code of a failed test, and
    // the parent's check for 55 fails.
    FAIL() << "the insert did not reach 55 %";
}

// The readings blob as stored: counts out of range and blobs shorter than their count.
TEST(LBDMBlob, CountIsLimitedToCapacityAndToTheReadingsPresent) {
    ScopedConfigFolder config;
    // The result is the smallest of the stored count, the whole readings present and the capacity
    // of 350, and never below 0. A count of 400 with 360 readings gives 350; a count of 5 with 2
    // readings and 40 further bytes gives 2, because 40 bytes are less than one reading of 88.
    struct Case {
        qint32 count;
        int records; // whole readings in the blob
        int extra;   // bytes of a cut reading behind them
        int expected;
    } const cases[] = {
        {3, 3, 0, 3}, {400, 360, 0, 350}, {-1, 2, 0, 0}, {5, 2, 40, 2}, {2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TLangzeitBlutdruckMessung u(QStringLiteral("PAT1"), nullptr);
        // The blob is filled with 0x11 and the first eight bytes are then overwritten with version
        // and count. A reading taken from it has 0x11111111 as its systolic value.
        QByteArray blob(8 + c.records * TLBDMMesswert::kSize + c.extra, '\x11');
        qToLittleEndian<qint32>(1, blob.data());
        qToLittleEndian<qint32>(c.count, blob.data() + 4);
        setContent(u.bdMessdaten->Inhalt, blob);
        u.MessdatenVomBlobInsArray();
        EXPECT_EQ(u.nAnzahlRoh, c.expected);
        // Index 349 is the last place in the array. It is filled only when all 350 readings are
        // taken; in the other cases it must still be 0.
        EXPECT_EQ(u.Messwerte[349].nSys(), c.expected == 350 ? 0x11111111 : 0);
    }
    // An empty blob (a new record): no readings, start and end now.
    TLangzeitBlutdruckMessung u(QStringLiteral("PAT1"), nullptr);
    // The clock is read before the call, so a start set to the current time cannot lie before it.
    const TDateTime before = nowTDateTime();
    u.MessdatenVomBlobInsArray();
    EXPECT_EQ(u.nAnzahlRoh, 0);
    EXPECT_GE(u.dtAnfangsZeitpunkt, before);
    EXPECT_EQ(u.dtAnfangsZeitpunkt, u.dtEndeZeitpunkt);
}

TEST(LBDMBlob, ProgrammedStartsFillEffectiveStartsOnlyWhenUnset) {
    ScopedConfigFolder config;
    TLangzeitBlutdruckMessung u(QStringLiteral("PAT1"), nullptr);
    u.lbdmParAufn->EsName(QStringLiteral("Phase1Start"))->vWert = QTime(7, 0);
    u.lbdmParAufn->EsName(QStringLiteral("Phase2Start"))->vWert = QTime(23, 0);
    // 21.5 / 24 is 21:30 as a fraction of a day. The night start is thus already set and must win
    // over the programmed 23:00, while the unset day start takes over the programmed 7:00.
    u.SetdtEdNachtPhaseStart(21.5 / 24);
    u.MessdatenVomBlobInsArray();
    EXPECT_EQ(TLBDMAuswertung::MinuteDesTages(u.dtProgTagPhaseStart), 7 * 60);
    EXPECT_EQ(TLBDMAuswertung::MinuteDesTages(u.dtProgNachtPhaseStart), 23 * 60);
    EXPECT_EQ(TLBDMAuswertung::MinuteDesTages(u.GetdtEdTagPhaseStart()), 7 * 60);
    EXPECT_EQ(TLBDMAuswertung::MinuteDesTages(u.GetdtEdNachtPhaseStart()), 21 * 60 + 30);
}

TEST(LBDMPar, DeclaresTheirColumnsInOrder) {
    TLBDMParAufn aufn;
    TLBDMParAusw ausw;
    // Foreign keys are counted together with the other properties, so adding or removing either
    // kind changes these totals.
    EXPECT_EQ(aufn.elEigenschaften->Count() + aufn.elForeignKeys->Count(), 25);
    EXPECT_EQ(ausw.elEigenschaften->Count() + ausw.elForeignKeys->Count(), 113);
    const QStringList& names = TLBDMParAusw::ErgebnisNamen();
    ASSERT_EQ(names.size(), 84);
    EXPECT_EQ(names.first(), QStringLiteral("SysMinTag"));
    EXPECT_EQ(names.at(11), QStringLiteral("SysStdAbwGesamt"));
    EXPECT_EQ(names.last(), QStringLiteral("SysPulsKorRGesamt"));
    // The column name does not follow from the property name by a fixed prefix: Anz becomes a
    // leading N, and Proz moves behind GRGW. The pairs are checked one by one for that reason.
    EXPECT_EQ(ausw.EsName(QStringLiteral("AnzDiasGrGwNacht"))->asFeldName, QStringLiteral("NDIASGRGWNACHT_"));
    EXPECT_EQ(ausw.EsName(QStringLiteral("ProzPulsGrGwGesamt"))->asFeldName,
              QStringLiteral("DPULSGRGWPROZGESAMT_"));
    EXPECT_EQ(ausw.EsName(QStringLiteral("SysPulsKorRTag"))->asFeldName, QStringLiteral("DSYSPULSKORRTAG_"));
    // A new record starts as not done, which is the 0 the round trip finds in the stored findings
    // row.
    EXPECT_EQ(ausw.EsName(QStringLiteral("Befundet"))->vWert, QVariant(0));
    EXPECT_EQ(ausw.EsName(QStringLiteral("Ausgelesen"))->vWert, QVariant(QString()));
    EXPECT_EQ(ausw.EsName(QStringLiteral("TagPhaseStart"))->asFormat, QStringLiteral("hh:mm"));
    EXPECT_EQ(aufn.EsName(QStringLiteral("ProgZeitPunkt"))->asFormat, QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    // The property is declared with a time type, although fillRecord hands it a date and time.
    EXPECT_EQ(aufn.EsName(QStringLiteral("Phase3Start"))->vWert.metaType().id(), QMetaType::QTime);
}

} // namespace
} // namespace orv::test::lbdmtest
