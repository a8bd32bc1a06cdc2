// Saves that fail in the database, operations started from events a save pumps, the lactate test's
// fallback profile, the IPN test's kept creators, the merge redirection and the patient load by key.
#include <gtest/gtest.h>

#include "db/edcEigenschaft.h"
#include "db/eddmPatient.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/StringTable.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcULastProfil.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"

#include <QDateTime>

#include <functional>

using namespace orv;
using namespace orv::test;

namespace speichernfehlertest {
namespace {

class SpeichernFehler : public StorageTest {
protected:
    std::unique_ptr<TBelastungsEKG> stressEcg() {
        auto u = std::make_unique<TBelastungsEKG>(QString(), ext_->GetdmPat());
        setContent(u->blobSignal->Inhalt, patternBytes(50000, 3));
        setContent(u->blobVermessung->Inhalt, patternBytes(3000, 4));
        return u;
    }

    // The component connected and a resting ECG of PAT1 stored: its key, and in `letzte` the patient's
    // date of last examination as stored then.
    QString gespeichertesRuheEkg(TPatient& pat, QString& letzte) {
        ext_->SetbAktiv(true);
        EXPECT_TRUE(ext_->bAktiv);
        TRuheEKG vorher(QString(), ext_->GetdmPat());
        const QString key = ext_->SpeichereRuheEKG(&vorher, &pat);
        EXPECT_FALSE(key.isEmpty());
        letzte = one(QStringLiteral(
            "select cast(DTLETZTEUNTERSUCHUNG_ as varchar(30)) from TBPATIENT_ where VCSURROGAT_ = 'PAT1'"));
        return key;
    }

    // Opens PAT1's examination list, in another order than a save reads it, and the patient list.
    static void listenOeffnen(TdmPat& dm) {
        dm.mdUList.close();
        dm.mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), QStringLiteral("PAT1"));
        dm.SetUListSQL({ulsText});
        dm.mdUList.open();
        dm.mdPatList.close();
        dm.mdPatList.open();
    }

    // Both lists open, showing what the database holds: the examination `gespeichert` alone, and PAT1 with
    // `letzte` as his date of last examination.
    static void listenZeigenGespeichertes(TdmPat& dm, const QString& gespeichert, const QString& letzte) {
        ASSERT_TRUE(dm.mdUList.active());
        EXPECT_EQ(shownExaminations(dm).join(QLatin1Char(' ')).toStdString(), gespeichert.toStdString());
        ASSERT_TRUE(dm.mdPatList.active());
        ASSERT_TRUE(dm.mdPatList.locate(QStringLiteral("VCSURROGAT_"), QStringLiteral("PAT1")));
        const QVariant shown = dm.mdPatList.fieldValue(QStringLiteral("DTLETZTEUNTERSUCHUNG_"));
        EXPECT_EQ(shown.isNull() ? QString() : shown.toDateTime().toString(QStringLiteral("yyyy-MM-dd")),
                  letzte.left(10));
    }
};

// A trigger makes the insert of one sub-record fail: first, middle or last. Nothing of the examination
// stays, one box, an empty key; without the trigger the same objects store exactly one examination.
TEST_F(SpeichernFehler, SubRecordTheDatabaseRefusesLeavesNothingAndTheSameObjectsSaveAfterwards) {
    exec({QStringLiteral("create exception E_TESTFEHLER 'Testfehler'")});
    struct Case {
        const char* table;
        const char* code;
    };
    const Case cases[] = {
        {"TBUPARAUFN_", "UBEKGPARAUFN"}, {"TBUTRDAT_", "UBEKGTREND"}, {"TBBLOBS_", "UBEKGVERM"}};
    auto pat = patient();
    auto lp = std::make_unique<TLastProfil>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        exec({QStringLiteral("create trigger T_TESTFEHLER for %1 before insert position 99 as begin "
                             "if (new.VCEREIGNIS_ = '%2') then exception E_TESTFEHLER; end")
                  .arg(QLatin1String(c.table), QLatin1String(c.code))});
        auto u = stressEcg();
        boxes_.clear();
        EXPECT_TRUE(ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get()).isEmpty());
        EXPECT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Testfehler")))
            << boxes_.last().text.toStdString();
        EXPECT_EQ(allExaminationRows(), 0);

        exec({QStringLiteral("drop trigger T_TESTFEHLER")});
        boxes_.clear();
        const QString key = ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get());
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(boxes_.count(), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_")), 1);
        EXPECT_EQ(rowsOfExamination(key), 1 + 7 + 7);
        exec({QStringLiteral("delete from TBPATEREIGNIS_")});
        for (const QString& table : examinationTables())
            exec({QStringLiteral("delete from %1").arg(table)});
    }
}

// A save that ends without storing its examination leaves the host's open lists showing what the
// database holds: the examination list (open before in another order) open with the examinations stored
// before and not the refused one, the patient list with the date of last examination as stored (the
// blood-pressure examination's trigger had set it in the save's transaction). The save ends refused at its
// commit, with a part refused after the examination row was written, or with the patient's lock failing
// after the list's order changed.
TEST_F(SpeichernFehler, OpenListsAfterASaveThatStoredNothingShowWhatTheDatabaseHolds) {
    exec({QStringLiteral("create exception E_TESTFEHLER 'Testfehler'")});
    auto pat = patient();
    QString letzteVorher;
    const QString gespeichert = gespeichertesRuheEkg(*pat, letzteVorher);
    ASSERT_FALSE(gespeichert.isEmpty());
    TdmPat* dm = ext_->GetdmPat();

    const QStringList commitAbgelehnt = {
        QStringLiteral("create trigger T_TEST_NEU for TBPATEREIGNIS_ after insert as declare variable x "
                       "integer; begin x = rdb$set_context('USER_TRANSACTION', 'TEST_NEU', '1'); end"),
        QStringLiteral("create trigger T_TEST_COMMIT on transaction commit as begin if "
                       "(rdb$get_context('USER_TRANSACTION', 'TEST_NEU') = '1') then exception "
                       "E_TESTFEHLER; end")};
    const QStringList commitWieder = {QStringLiteral("drop trigger T_TEST_COMMIT"),
                                      QStringLiteral("drop trigger T_TEST_NEU")};
    const QStringList teilAbgelehnt = {
        QStringLiteral("create trigger T_TEST_TEIL for TBBLOBS_ before insert position 99 as begin "
                       "if (new.VCEREIGNIS_ = 'UREKGSIGN') then exception E_TESTFEHLER; end")};
    const QStringList teilWieder = {QStringLiteral("drop trigger T_TEST_TEIL")};
    const auto ruheEkg = [dm] { return std::unique_ptr<TUntersuchung>(new TRuheEKG(QString(), dm)); };
    struct Fall {
        const char* name;
        std::function<std::unique_ptr<TUntersuchung>()> make;
        QStringList an, aus;
        // A key the patient lock's statement cannot take: the lock fails with an error, not a refusal.
        bool schluesselZuLang = false;
    };
    const Fall faelle[] = {
        {"Ruhe-EKG, Commit abgelehnt", ruheEkg, commitAbgelehnt, commitWieder},
        {"Spirometrie, Commit abgelehnt",
         [dm] { return std::unique_ptr<TUntersuchung>(new TSpirometrie(QString(), dm, 1)); }, commitAbgelehnt,
         commitWieder},
        {"Blutdruck, Commit abgelehnt",
         [dm] {
             auto u = std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm);
             u->lbdmParAufn->EsName(QStringLiteral("ProgZeitPunkt"))->vWert =
                 wallClock(QDate(2031, 3, 5), QTime(9, 30));
             return std::unique_ptr<TUntersuchung>(std::move(u));
         },
         commitAbgelehnt, commitWieder},
        {"Ruhe-EKG, Teil abgelehnt", ruheEkg, teilAbgelehnt, teilWieder},
        {"Ruhe-EKG, Patientensperre fehlgeschlagen", ruheEkg, {}, {}, true},
    };
    // A connection takes the triggers as they were when it was made.
    const auto umschalten = [this](const QStringList& sql) {
        ext_->SetbAktiv(false);
        exec(sql);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        if (!fall.an.isEmpty())
            umschalten(fall.an);
        listenOeffnen(*dm);
        auto u = fall.make();
        std::unique_ptr<TPatient> anderer;
        TPatient* fuer = pat.get();
        if (fall.schluesselZuLang) {
            anderer = patient();
            anderer->esPK->vWert = QStringLiteral("PAT1") + QString(400, QLatin1Char('X'));
            fuer = anderer.get();
        }
        boxes_.clear();
        EXPECT_TRUE(ext_->SpeichereUntersuchung(u.get(), fuer, nullptr).isEmpty());
        EXPECT_EQ(boxes_.count(), 1);

        ASSERT_NO_FATAL_FAILURE(listenZeigenGespeichertes(*dm, gespeichert, letzteVorher));
        EXPECT_EQ(allExaminationRows(), rowsOfExamination(gespeichert));
        EXPECT_FALSE(dm->ibtaDefault.active());
        if (!fall.aus.isEmpty())
            umschalten(fall.aus);
    }
}

// A save whose connection ends before its commit (ended by an administrator, as a restarted server or a cut
// network ends it) stores nothing, and nothing can be read over that connection: the lists it had read in
// its own transaction are closed. Once the component connects again, for a read or by the host, they are
// read again without another save and show what the database holds: the examination list the examination
// stored before, the patient list the date of last examination as stored.
TEST_F(SpeichernFehler, ListsClosedByASaveThatLostItsConnectionAreReadAgainWhenTheComponentConnectsAgain) {
    auto pat = patient();
    QString letzteVorher;
    const QString gespeichert = gespeichertesRuheEkg(*pat, letzteVorher);
    ASSERT_FALSE(gespeichert.isEmpty());
    TdmPat* dm = ext_->GetdmPat();
    struct Fall {
        const char* name;
        std::function<void()> verbinden;
    };
    const Fall faelle[] = {
        {"eine Abfrage verbindet neu",
         [this] { EXPECT_EQ(ext_->UntersuchungsAnzahl(QStringLiteral("PAT1")), 1); }},
        {"der Host verbindet neu",
         [this] {
             ext_->SetbAktiv(false);
             ext_->SetbAktiv(true);
             EXPECT_TRUE(ext_->bAktiv);
         }},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        const qint64 nummer = verbindungsNummer();
        ASSERT_GT(nummer, 0);
        listenOeffnen(*dm);
        ASSERT_EQ(shownExaminations(*dm), QStringList{gespeichert});

        TRuheEKG u(QString(), dm);
        TExtDBKomplett::setBeforeSaveCommitForTesting([&] {
            exec({QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(nummer)});
        });
        boxes_.clear();
        EXPECT_TRUE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty());
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
        EXPECT_EQ(boxes_.count(), 1);
        EXPECT_EQ(allExaminationRows(), rowsOfExamination(gespeichert));
        EXPECT_FALSE(dm->mdUList.active());
        EXPECT_FALSE(dm->mdPatList.active());

        boxes_.clear();
        fall.verbinden();
        EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
        ASSERT_NO_FATAL_FAILURE(listenZeigenGespeichertes(*dm, gespeichert, letzteVorher));
    }
}

// An operation started from a progress report of a save is refused with a box; the save goes on and is
// stored whole. A patient load (a transaction of its own) works from the same handler.
TEST_F(SpeichernFehler, SaveStartedFromAProgressReportIsRefusedAndTheFirstSaveIsStoredWhole) {
    auto pat = patient();
    auto lp = std::make_unique<TLastProfil>();
    auto u = stressEcg();
    TRuheEKG zweite(QString(), ext_->GetdmPat());
    QString zweiterKey = QStringLiteral("nicht versucht");
    std::unique_ptr<TPatient> geladen;
    int reports = 0;
    ext_->OnDBProgress = [&](QObject*, const QString&, const QString&, const QString&, int percent) {
        ++reports;
        // In the middle: the examination row and the first sub-records are written.
        if (percent >= 25 && !geladen) {
            zweiterKey = ext_->SpeichereUntersuchung(&zweite, pat.get(), nullptr);
            geladen.reset(ext_->LadePatient(QStringLiteral("PAT1")));
        }
    };
    const QString key = ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get());
    ext_->OnDBProgress = nullptr;
    ASSERT_FALSE(key.isEmpty());
    EXPECT_GT(reports, 5);
    EXPECT_TRUE(zweiterKey.isEmpty());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(16201));
    ASSERT_TRUE(geladen);
    EXPECT_EQ(geladen->GetasAnzeigeName(), QStringLiteral("Muster, Erika"));
    EXPECT_EQ(rowsOfExamination(key), 1 + 7 + 7);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_")), 1);
    EXPECT_FALSE(ext_->ExklusiverVorgangLaeuft());
    // Afterwards saves run again.
    EXPECT_FALSE(ext_->SpeichereUntersuchung(&zweite, pat.get(), nullptr).isEmpty());
}

// Without a profile the lactate test stores the one of the patient's training key data.
TEST_F(SpeichernFehler, LactateTestFallsBackToTheProfileOfTheTrainingKeyData) {
    auto pat = patient();
    auto* kdat = dynamic_cast<TPatTrKDat*>(pat->ptkdAkt.get());
    ASSERT_NE(kdat, nullptr);
    ASSERT_TRUE(kdat->lpProfil);
    kdat->lpProfil->EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("P-TRAINING");
    TLaktatTest lkt(QString(), ext_->GetdmPat());
    const QString key = ext_->SpeichereUntersuchung(&lkt, pat.get(), nullptr);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(
        one(QStringLiteral("select VCKUERZEL_ from TBULASTPROFIL_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
        QStringLiteral("P-TRAINING"));
    EXPECT_EQ(
        one(QStringLiteral("select VCEREIGNIS_ from TBULASTPROFIL_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
        QStringLiteral("ULAKTATLP"));
}

// With the flag set the IPN test's rows keep the creator and creation date the objects carried; without
// it they carry the database's. A write-back the database refuses fails the whole save.
TEST_F(SpeichernFehler, IpnTestKeepsItsCreatorsOnlyWhenAskedAndAFailedWriteBackStoresNothing) {
    auto pat = patient();
    const QDateTime alt = wallClock(QDate(2019, 5, 6), QTime(7, 8, 9));
    auto makeTest = [&] {
        auto u = std::make_unique<TIPNTest>(QString(), ext_->GetdmPat());
        for (TDBObject* r : std::initializer_list<TDBObject*>{u.get(), u->ipnParAufn, u->ipnParAusw,
                                                              u->bdRohdaten, u->utrdTrend}) {
            r->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("ALTUSER");
            r->VFName(QStringLiteral("CreateDatum"))->vWert = alt;
        }
        return u;
    };
    const QStringList tables = {"TBIPNPARAUFN_", "TBIPNPARAUSW_", "TBBLOBS_", "TBUTRDAT_"};
    auto creators = [&](const QString& key) {
        QStringList out{one(
            QStringLiteral("select VCCREATEUSER_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key))};
        for (const QString& t : tables)
            out << one(
                QStringLiteral("select VCCREATEUSER_ from %1 where VCPATEREIGNISSUR_ = '%2'").arg(t, key));
        return out;
    };

    auto kept = makeTest();
    kept->bCreateUserDateBehalten = true;
    const QString keyKept = ext_->SpeichereUntersuchung(kept.get(), pat.get(), nullptr);
    ASSERT_FALSE(keyKept.isEmpty());
    EXPECT_EQ(creators(keyKept), QStringList(5, QStringLiteral("ALTUSER")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBIPNPARAUSW_ where VCPATEREIGNISSUR_ = '%1' and "
                                   "DTCREATEDATUM_ = '2019-05-06 07:08:09'")
                        .arg(keyKept)),
              1);

    auto fresh = makeTest();
    const QString keyFresh = ext_->SpeichereUntersuchung(fresh.get(), pat.get(), nullptr);
    ASSERT_FALSE(keyFresh.isEmpty());
    EXPECT_FALSE(creators(keyFresh).contains(QStringLiteral("ALTUSER")));

    exec({QStringLiteral("create exception E_TESTFEHLER 'Testfehler'"),
          QStringLiteral("create trigger T_TESTFEHLER for TBIPNPARAUSW_ before update position 99 as begin "
                         "exception E_TESTFEHLER; end")});
    const qint64 before = allExaminationRows();
    auto refused = makeTest();
    refused->bCreateUserDateBehalten = true;
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereUntersuchung(refused.get(), pat.get(), nullptr).isEmpty());
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(allExaminationRows(), before);
    EXPECT_FALSE(ext_->GetdmPat()->ibtaDefault.active());
}

// ---------------------------------------------------------------------------------------------------
// Merge redirection

class StandInMergeWindow : public MergePatWarnungWindow {
public:
    StandInMergeWindow(std::function<int()> answer) : answer_(std::move(answer)) {}
    int ShowModal() override { return answer_(); }

private:
    std::function<int()> answer_;
};

class Merge : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        exec(
            {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                            "FAKTGEWICHT_, FAKTGROESSE_) values ('PAT2', 'Neu', 'Erika', 'W', 80.0, 170.0)"),
             QStringLiteral(
                 "update TBPATIENT_ set VCARCHIV_ = 'alt<PZPK>PAT2</PZPK>rest' where VCSURROGAT_ = 'PAT1'")});
        ext_->awTyp = awEKGHL7;
        ext_->OnPatMerged = [this](QObject* sender, QString sur, QString name) {
            EXPECT_EQ(sender, ext_.get());
            events_ << sur + QStringLiteral("|") + name;
            rowsAtEvent_ = allExaminationRows();
        };
    }
    void TearDown() override {
        setMergePatWarnungFactory({});
        StorageTest::TearDown();
    }
    void answer(std::function<int()> a) {
        setMergePatWarnungFactory([this, a](TExtDB* owner, TPatient* alt, TPatient* neu) {
            EXPECT_EQ(owner, ext_.get());
            shown_ << keyText(alt->esPK.get()) + QStringLiteral(">") + keyText(neu->esPK.get());
            return std::make_unique<StandInMergeWindow>(a);
        });
    }
    QString patientOf(const QString& key) const {
        return one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
    }

    QStringList events_;
    QStringList shown_;
    qint64 rowsAtEvent_ = -1;
};

TEST_F(Merge, AcceptedRedirectionStoresForTheNewRecordAndTellsTheHostFirst) {
    answer([] { return 1; });
    auto pat = patient();
    TRuheEKG u(QString(), ext_->GetdmPat());
    const QString key = ext_->SpeichereUntersuchung(&u, pat.get(), nullptr);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(shown_, QStringList{QStringLiteral("PAT1>PAT2")});
    EXPECT_EQ(events_, QStringList{QStringLiteral("PAT2|Neu, Erika")});
    EXPECT_EQ(rowsAtEvent_, 0);
    EXPECT_EQ(patientOf(key), QStringLiteral("PAT2"));
    EXPECT_EQ(u.uparAufn->FKName(QStringLiteral("FKPatient"))->vWert.toString(), QStringLiteral("PAT2"));
    EXPECT_EQ(content(u.Divers), QByteArray::fromHex("01000000"
                                                     "50000000"
                                                     "AA000000"));
}

TEST_F(Merge, DeclinedOrFailedQuestionStoresForTheGivenPatientWithoutEvent) {
    const std::function<int()> answers[] = {[] { return 2; },
                                            []() -> int { throw std::runtime_error("Fenster"); }};
    for (const auto& a : answers) {
        answer(a);
        auto pat = patient();
        // Unsaved changes of the given patient are replaced by the stored values.
        pat->EsName(QStringLiteral("Vorname"))->vWert = QStringLiteral("Ungespeichert");
        TRuheEKG u(QString(), ext_->GetdmPat());
        const QString key = ext_->SpeichereUntersuchung(&u, pat.get(), nullptr);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(patientOf(key), QStringLiteral("PAT1"));
        EXPECT_EQ(pat->EsName(QStringLiteral("Vorname"))->vWert.toString(), QStringLiteral("Erika"));
    }
    EXPECT_TRUE(events_.isEmpty());
    EXPECT_EQ(shown_.size(), 2);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(Merge, WithoutWindowOrForOtherApplicationKindsNothingIsRedirected) {
    auto pat = patient();
    TRuheEKG u(QString(), ext_->GetdmPat());
    EXPECT_EQ(patientOf(ext_->SpeichereUntersuchung(&u, pat.get(), nullptr)), QStringLiteral("PAT1"));

    answer([] { return 1; });
    ext_->awTyp = awEKG;
    // No re-read: the host's unsaved weight stays and goes into Divers.
    pat->EsName(QStringLiteral("AktGewicht"))->vWert = 99.0;
    TRuheEKG v(QString(), ext_->GetdmPat());
    EXPECT_EQ(patientOf(ext_->SpeichereUntersuchung(&v, pat.get(), nullptr)), QStringLiteral("PAT1"));
    EXPECT_EQ(pat->EsName(QStringLiteral("AktGewicht"))->vWert.toDouble(), 99.0);
    EXPECT_EQ(content(v.Divers).mid(4, 4), QByteArray::fromHex("63000000"));
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_TRUE(events_.isEmpty());
}

TEST_F(Merge, MarkerCases) {
    struct Case {
        const char* archiv;
        const char* key;
    };
    const Case cases[] = {
        {"<PZPK>PAT2</PZPK>", "PAT2"},
        {"vorher <PZPK>K1</PZPK> mitte <PZPK>K2</PZPK> nachher", "K1"},
        {"<PZPK></PZPK>", ""},
        {"abcdefghijk</PZPK>", ""}, // closing marker only: no key
        {"</PZPK>x<PZPK>K3", ""},
        {"<PZPK>offen", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TExtDBKomplett::MergeZielSchluessel(QString::fromLatin1(c.archiv)),
                  QString::fromLatin1(c.key))
            << c.archiv;

    // A key whose patient cannot be loaded gives no target and no question.
    exec({QStringLiteral("update TBPATIENT_ set VCARCHIV_ = '<PZPK>WEG</PZPK>' where VCSURROGAT_ = 'PAT1'")});
    answer([] { return 1; });
    auto pat = patient();
    EXPECT_EQ(ext_->CheckAndChangeMergePatient(pat.get()), nullptr);
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_EQ(ext_->CheckAndChangeMergePatient(nullptr), nullptr);
    EXPECT_EQ(ext_->GetMergePatientDest(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Patient load

TEST_F(SpeichernFehler, LadePatientResultsAndTraces) {
    CursorLog cursor;
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    exec({QStringLiteral(
        "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) values ('OHNENAME', '', 'M')")});
    const QString db = ext_->GetdmPat()->ibdbZelkova.databaseName();
    {
        DebugOutputCapture trace;
        EXPECT_EQ(ext_->LadePatient(QString()), nullptr);
        EXPECT_EQ(trace.texts(), (QStringList{"In LadePatient", "PPK leer, DB: " + db}));
        EXPECT_EQ(cursor.shown, 0);
    }
    {
        DebugOutputCapture trace;
        EXPECT_EQ(ext_->LadePatient(QStringLiteral("UNBEKANNT")), nullptr);
        EXPECT_EQ(trace.texts(),
                  (QStringList{"In LadePatient",
                               "Patientendatensatz nicht korrekt gelesen, DB: " + db + ", PPK: UNBEKANNT"}));
    }
    {
        DebugOutputCapture trace;
        std::unique_ptr<TPatient> p(ext_->LadePatient(QStringLiteral("PAT1")));
        ASSERT_TRUE(p);
        EXPECT_EQ(trace.texts(), (QStringList{"In LadePatient", "Patientendatensatz  gelesen, DB: " + db +
                                                                    ", PPK: PAT1, AN: Muster, Erika"}));
        EXPECT_EQ(p->awTyp, ext_->awTyp);
        EXPECT_FALSE(p->bGenExtId);
        EXPECT_EQ(p->edbAkt, ext_.get());
    }
    {
        DebugOutputCapture trace;
        std::unique_ptr<TPatient> p(ext_->LadePatient(QStringLiteral("OHNENAME")));
        ASSERT_TRUE(p);
        EXPECT_EQ(trace.texts().last(),
                  "Patientendatensatz nicht korrekt gelesen, DB: " + db + ", PPK: OHNENAME");
    }
    EXPECT_EQ(cursor.depth(), 0);
    EXPECT_EQ(boxes_.count(), 0);
}

} // namespace

} // namespace speichernfehlertest
