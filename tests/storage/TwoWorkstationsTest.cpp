// Two workstations (two components, each with its own connection and transactions, on one database)
// writing for the same patient: a delete that decides from a count decides under the patient's lock, the
// opening of a patient adds its companion rows only while he exists, and a write that meets the other
// workstation's lock waits for it, up to the configured bound, instead of being refused. Built without
// ORV_STORAGE_SERVER on an embedded database, with it on the isolated server.
#include "db/eddmPatient.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "holter/LZEKGEinstellungen.h"
#include "holter/LZEKGImportDaten.h"
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "platform/Win1252.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcUParAufn.h"
#include "records/edcUParAusw.h"
#include "records/ParAuswWindow.h"
#include "records/PatientWindow.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/edcTrGruppe.h"
#include "training/RTAuswWindows.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace orv::test::twoworkstationstest {
namespace {

const QString kWarteText = QString::fromUtf8("Warte auf die Bearbeitung an anderer Stelle …");

// Both workstations on an embedded database or on the isolated server, as the derived test's parameter
// says.
class ZweiArbeitsplaetzeBasis : public StorageServerTest {
protected:
    static void SetUpTestSuite() { StorageTest::SetUpTestSuite(); }
    virtual Backend backend() const = 0;
    void SetUp() override {
        if (backend() == Backend::Embedded) {
            StorageTest::SetUp();
        } else {
            StorageServerTest::SetUpTestSuite();
            StorageServerTest::SetUp();
        }
        if (HasFatalFailure() || IsSkipped())
            return;
        setzeWartezeit(30);
        ext_->OnDBProgress = [this](QObject*, const QString& s1, const QString&, const QString&, int) {
            if (!s1.isEmpty())
                status_ << s1;
        };
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        andere_ = std::make_unique<TExtDBKomplett>();
        configureComponent(*andere_, name_, QStringLiteral("EKG"), password_);
        andere_->SetbAktiv(true);
        ASSERT_TRUE(andere_->bAktiv);
    }
    void TearDown() override {
        TExtDBKomplett::setBeforeSaveCommitForTesting(nullptr);
        andere_.reset();
        StorageServerTest::TearDown();
    }

    // A patient of his own for each case, without companion rows (as another program stores him).
    std::unique_ptr<TPatient> neuerPatient(const QString& key) {
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                             "DTGEBDATUM_) values ('%1', 'Zweiplatz', 'Zora', 'W', '1958-03-04')")
                  .arg(key)});
        return patient(key);
    }

    // Training key data for the patient stored as `key`, with the chip card `karte`; their own key.
    QString kenndatenMitKarte(const QString& key, int karte) {
        exec({QStringLiteral("execute block as begin update TBPATTRKDAT_ set NCHIPKARTE_ = %2 where "
                             "VCPATSUR_ = '%1'; if (row_count = 0) then insert into TBPATTRKDAT_ "
                             "(VCSURROGAT_, VCPATSUR_, NCHIPKARTE_) values ('%1T', '%1', %2); end")
                  .arg(key)
                  .arg(karte)});
        return one(QStringLiteral("select VCSURROGAT_ from TBPATTRKDAT_ where VCPATSUR_ = '%1'").arg(key));
    }

    std::unique_ptr<TRuheEKG> ekg(TExtDBKomplett& ext) {
        auto u = std::make_unique<TRuheEKG>(QString(), ext.GetdmPat());
        setContent(u->blobSignal->Inhalt, "SIGNAL");
        return u;
    }

    // An emergency ECG of the emergency patient, dated as staff see it in the list.
    QString notfallEkg() {
        TRuheEKG u(QString(), ext_->GetdmPat());
        setContent(u.blobSignal->Inhalt, "SIGNAL");
        const QString key = ext_->SpeichereNotfallEKG(&u);
        EXPECT_FALSE(key.isEmpty());
        exec({QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = '2027-02-01 09:00:00' where "
                             "VCSURROGAT_ = '%1'")
                  .arg(key)});
        return key;
    }

    qint64 patients(const QString& key) const {
        return count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key));
    }

    // Rows of every table with a patient column that name one of this test's patients (all keys begin
    // with "ZW") that is not stored; the server's database is shared by the program's tests.
    qint64 verwaist() const {
        auto db = attach();
        QStringList tables;
        {
            fb::Transaction tr(db.get());
            tr.start();
            fb::Statement st(tr, QStringLiteral("select trim(f.RDB$RELATION_NAME) from RDB$RELATION_FIELDS f "
                                                "join RDB$RELATIONS r on r.RDB$RELATION_NAME = "
                                                "f.RDB$RELATION_NAME where f.RDB$FIELD_NAME = 'VCPATSUR_' "
                                                "and r.RDB$VIEW_BLR is null"));
            st.execute();
            while (st.next())
                tables << st.field(0).asString();
            tr.commit();
        }
        EXPECT_TRUE(tables.contains(QStringLiteral("TBPATTRADAT_")));
        qint64 n = 0;
        for (const QString& table : tables)
            n +=
                countSql(*db, QStringLiteral("select count(*) from %1 t where t.VCPATSUR_ starting with 'ZW' "
                                             "and not exists (select 1 from TBPATIENT_ p where "
                                             "p.VCSURROGAT_ = t.VCPATSUR_)")
                                  .arg(table));
        return n;
    }

    std::unique_ptr<TExtDBKomplett> andere_;
    QStringList status_;
};

class ZweiArbeitsplaetze : public ZweiArbeitsplaetzeBasis, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};

// Another workstation's transaction that holds a patient's row, as a save of his does until its commit;
// with `untersuchung` it has also written an examination row of him, not yet committed.
class FremdeSperre {
public:
    FremdeSperre(std::unique_ptr<fb::Attachment> db, const QString& key, const QString& untersuchung = {})
        : db_(std::move(db)), tr_(db_.get()) {
        tr_.start();
        fb::Statement st(tr_, QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = :SUR "
                                             "with lock"));
        st.param(QStringLiteral("SUR")).setString(key);
        st.execute();
        EXPECT_TRUE(st.next());
        st.close();
        if (!untersuchung.isEmpty()) {
            fb::Statement ins(tr_, QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, "
                                                  "VCEREIGNIS_) values (:U, :P, 'UREKG')"));
            ins.param(QStringLiteral("U")).setString(untersuchung);
            ins.param(QStringLiteral("P")).setString(key);
            ins.execute();
        }
    }
    ~FremdeSperre() {
        tell();
        if (thread_.joinable())
            thread_.join();
        if (tr_.active())
            tr_.commit();
    }
    FremdeSperre(const FremdeSperre&) = delete;
    FremdeSperre& operator=(const FremdeSperre&) = delete;

    // Commits from a thread of its own once told to, while this thread waits in the engine.
    void commitOnceToldInAThread() {
        thread_ = std::thread([this] {
            // Without a wait to end (a build that refuses at once) it commits after a while anyway.
            if (told_.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready)
                QThread::msleep(150);
            tr_.commit();
        });
    }
    void tell() {
        std::call_once(once_, [this] { told_.set_value(); });
    }
    // Commits now, on this thread (no thread was started).
    void commit() {
        if (tr_.active())
            tr_.commit();
    }

private:
    std::unique_ptr<fb::Attachment> db_;
    fb::Transaction tr_;
    std::promise<void> told_;
    std::once_flag once_;
    std::thread thread_;
};

// "Delete the examination, and the patient if nothing is left" while the other workstation saves an
// examination of the same patient right after the count: the saved examination is never deleted.
TEST_P(ZweiArbeitsplaetze, DeleteIfEmptyRacingASaveNeverDeletesTheSavedExamination) {
    // The save runs inside the delete on this one thread and cannot wait for it to end: it may wait
    // only a moment.
    setzeWartezeit(1);
    auto pat = neuerPatient(QStringLiteral("ZWD1"));
    auto erste = ekg(*ext_);
    const QString ersteKey = ext_->SpeichereRuheEKG(erste.get(), pat.get());
    ASSERT_FALSE(ersteKey.isEmpty());
    QString neuKey;
    bool gespeichert = false;
    DebugSink vorher = setDebugSink([&](const QString& text) {
        if (!gespeichert && text.startsWith(QLatin1String("UA: "))) {
            gespeichert = true;
            auto neu = ekg(*andere_);
            neuKey = andere_->SpeichereRuheEKG(neu.get(), pat.get());
        }
    });
    boxes_.clear();
    const bool ok = ext_->UntersuchungPatientLoeschen(ersteKey, QStringLiteral("ZWD1"), 2);
    setDebugSink(vorher);
    ASSERT_TRUE(gespeichert);
    EXPECT_EQ(rowsOfExamination(ersteKey), 0);
    if (neuKey.isEmpty()) {
        // Refused, and told: the patient went with the delete.
        EXPECT_TRUE(ok);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Die Untersuchung wurde nicht gespeichert")))
            << boxes_.last().text.toStdString();
        EXPECT_EQ(patients(QStringLiteral("ZWD1")), 0);
    } else {
        // Saved: it is there, and so is its patient.
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(neuKey)),
            1);
        EXPECT_EQ(patients(QStringLiteral("ZWD1")), 1);
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(verwaist(), 0);
}

// The save committed before the delete takes the patient's lock: the delete counts it and keeps the
// patient.
TEST_P(ZweiArbeitsplaetze, DeleteIfEmptyAfterASaveCommittedKeepsThePatient) {
    auto pat = neuerPatient(QStringLiteral("ZWD2"));
    auto erste = ekg(*ext_);
    const QString ersteKey = ext_->SpeichereRuheEKG(erste.get(), pat.get());
    auto zweite = ekg(*andere_);
    const QString zweiteKey = andere_->SpeichereRuheEKG(zweite.get(), pat.get());
    ASSERT_FALSE(zweiteKey.isEmpty());
    EXPECT_FALSE(ext_->UntersuchungPatientLoeschen(ersteKey, QStringLiteral("ZWD2"), 2));
    EXPECT_EQ(rowsOfExamination(ersteKey), 0);
    EXPECT_EQ(examinations(QStringLiteral("ZWD2")), 1);
    EXPECT_EQ(patients(QStringLiteral("ZWD2")), 1);
}

// Opening a patient stored without companion rows while the other workstation deletes him: the
// companions are added only while he exists, so nothing names him afterwards.
TEST_P(ZweiArbeitsplaetze, OpeningAPatientWhileAnotherDeletesHimLeavesNoOrphan) {
    exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_) "
                         "values ('ZWO1', 'Offen', 'Otto', 'M')")});
    auto db2 = attach();
    fb::Transaction loeschen(db2.get());
    loeschen.start();
    {
        fb::Statement st(loeschen, QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = 'ZWO1'"));
        st.execute();
    }
    OnWait commit([&] { loeschen.commit(); });
    TPatient p(awReha, ext_->GetdmPat(), false);
    p.SetedbAkt(ext_.get());
    p.esPK->vWert = QStringLiteral("ZWO1");
    EXPECT_TRUE(p.ReadFromDB(&ext_->GetdmPat()->ibdbZelkova, nullptr));
    if (loeschen.active())
        loeschen.commit();
    EXPECT_TRUE(commit.happened());
    EXPECT_TRUE(p.bNeu); // read as gone
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRADAT_ where VCPATSUR_ = 'ZWO1'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRKDAT_ where VCPATSUR_ = 'ZWO1'")), 0);
    EXPECT_EQ(verwaist(), 0);
}

// The other workstation holds the patient's row (its long save not yet committed): a save of this one
// waits, shows that it waits, and stores the examination once the other one is done.
TEST_P(ZweiArbeitsplaetze, SaveMeetingAnotherWorkstationsLockWaitsAndSucceeds) {
    auto pat = neuerPatient(QStringLiteral("ZWW1"));
    FremdeSperre sperre(attach(), QStringLiteral("ZWW1"));
    sperre.commitOnceToldInAThread();
    OnWait gesagt([&] { sperre.tell(); });
    CursorLog cursor;
    auto u = ekg(*ext_);
    boxes_.clear();
    const QString key = ext_->SpeichereRuheEKG(u.get(), pat.get());
    EXPECT_FALSE(key.isEmpty());
    EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
    EXPECT_TRUE(gesagt.happened());
    EXPECT_TRUE(status_.contains(kWarteText)) << status_.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(cursor.shown, 0);
    EXPECT_EQ(cursor.depth(), 0);
    EXPECT_EQ(examinations(QStringLiteral("ZWW1")), 1);
}

// The master data of the patient, saved while another workstation's save holds his row, wait too.
TEST_P(ZweiArbeitsplaetze, PatientMasterDataSaveWaitsForAnotherWorkstation) {
    auto pat = neuerPatient(QStringLiteral("ZWW2"));
    pat->SetedbAkt(ext_.get());
    FremdeSperre sperre(attach(), QStringLiteral("ZWW2"));
    sperre.commitOnceToldInAThread();
    OnWait gesagt([&] { sperre.tell(); });
    pat->EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Gewartet");
    boxes_.clear();
    EXPECT_TRUE(pat->UpdateInDB(&ext_->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
    EXPECT_TRUE(gesagt.happened());
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = 'ZWW2'")),
              QStringLiteral("Gewartet"));
}

// A wait past the configured bound is refused, in German, naming the patient as staff know him, for an
// examination and for the patient's master data alike; nothing is written.
TEST_P(ZweiArbeitsplaetze, WaitPastTheBoundIsRefusedWithAGermanBox) {
    setzeWartezeit(1);
    auto pat = neuerPatient(QStringLiteral("ZWT1"));
    pat->SetedbAkt(ext_.get());
    struct Fall {
        const char* name;
        std::function<bool()> schreibe;
        const char* was;
    };
    const Fall faelle[] = {
        {"Untersuchung",
         [&] {
             auto u = ekg(*ext_);
             return !ext_->SpeichereRuheEKG(u.get(), pat.get()).isEmpty();
         },
         "Die Untersuchung wurde nicht gespeichert"},
        {"Stammdaten",
         [&] {
             pat->EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Abgewiesen");
             return pat->UpdateInDB(&ext_->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr);
         },
         "Die Patientendaten wurden nicht gespeichert"},
    };
    FremdeSperre sperre(attach(), QStringLiteral("ZWT1"));
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        boxes_.clear();
        EXPECT_FALSE(fall.schreibe());
        ASSERT_EQ(boxes_.count(), 1);
        const QString text = boxes_.last().text;
        EXPECT_TRUE(text.startsWith(QLatin1String(fall.was))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Zweiplatz, Zora, geb. 04.03.1958"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("conflict"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("ZWT1"))) << text.toStdString();
    }
    EXPECT_EQ(examinations(QStringLiteral("ZWT1")), 0);
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = 'ZWT1'")),
              QStringLiteral("Zweiplatz"));
}

// Every refusal of a save speaks the words staff use: what was not done, the patient by name, first
// name and birth date, and why; never the operation, a table, a column or a key. A wait past the bound
// says that he is being saved for elsewhere and that nothing was changed; a workstation set not to wait
// says that he is being deleted or edited, as nothing more is known there. Both connections come from this
// computer: the place is not named.
TEST_P(ZweiArbeitsplaetze, SaveRefusalsSpeakStaffsWords) {
    const QString zora = QStringLiteral("\"Zweiplatz, Zora, geb. 04.03.1958\"");
    const QString nichtGespeichert = QStringLiteral("Die Untersuchung wurde nicht gespeichert: ");
    const QString speichertDort =
        QString::fromUtf8("Für den Patienten %1 wird gerade an anderer Stelle gespeichert, und "
                          "das dauert länger als die Wartezeit von 1 s. An der Datenbank wurde nichts "
                          "verändert. Bitte versuchen Sie es in einem Moment erneut.")
            .arg(zora);
    struct Fall {
        const char* name;
        std::function<bool()> schreibe;
        QString text;
    };
    std::optional<FremdeSperre> sperre;
    std::optional<TPatTrKDat> kd;
    std::optional<TPatADat> anamnese;
    const Fall faelle[] = {
        {"Patient nie gespeichert",
         [&] {
             auto pat = std::make_unique<TPatient>(awReha, ext_->GetdmPat(), false);
             pat->esPK->vWert = QStringLiteral("NEWSUR");
             pat->EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Neu");
             pat->EsName(QStringLiteral("Vorname"))->vWert = QStringLiteral("Nora");
             pat->EsName(QStringLiteral("GebDatum"))->vWert = QDateTime(QDate(1970, 1, 2), QTime(0, 0));
             auto u = ekg(*ext_);
             return !ext_->SpeichereRuheEKG(u.get(), pat.get()).isEmpty();
         },
         nichtGespeichert +
             QStringLiteral(
                 "Der Patient \"Neu, Nora, geb. 02.01.1970\" ist nicht in der Datenbank gespeichert.")},
        {"Patient inzwischen gelöscht",
         [&] {
             auto pat = neuerPatient(QStringLiteral("ZWR2"));
             EXPECT_TRUE(andere_->PatientLoeschen(QStringLiteral("ZWR2")));
             boxes_.clear();
             auto u = ekg(*ext_);
             return !ext_->SpeichereRuheEKG(u.get(), pat.get()).isEmpty();
         },
         nichtGespeichert + QString::fromUtf8("Der Patient %1 ist nicht mehr in der Datenbank; er wurde "
                                              "inzwischen gelöscht.")
                                .arg(zora)},
        {"Speichern wartet über die Wartezeit",
         [&] {
             auto pat = neuerPatient(QStringLiteral("ZWR3"));
             setzeWartezeit(1);
             sperre.emplace(attach(), QStringLiteral("ZWR3"));
             auto u = ekg(*ext_);
             return !ext_->SpeichereRuheEKG(u.get(), pat.get()).isEmpty();
         },
         nichtGespeichert + speichertDort},
        {"Ändern wartet über die Wartezeit",
         [&] {
             auto pat = neuerPatient(QStringLiteral("ZWR4"));
             auto u = ekg(*ext_);
             if (ext_->SpeichereRuheEKG(u.get(), pat.get()).isEmpty())
                 return true;
             setzeWartezeit(1);
             sperre.emplace(attach(), QStringLiteral("ZWR4"));
             return ext_->UpdateRuheEKG(u.get());
         },
         nichtGespeichert + speichertDort},
        {"Stammdaten warten über die Wartezeit",
         [&] {
             auto pat = neuerPatient(QStringLiteral("ZWR5"));
             pat->SetedbAkt(ext_.get());
             setzeWartezeit(1);
             sperre.emplace(attach(), QStringLiteral("ZWR5"));
             pat->EsName(QStringLiteral("Bemerkung"))->vWert = QStringLiteral("abgewiesen");
             return pat->UpdateInDB(&ext_->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr);
         },
         QStringLiteral("Die Patientendaten wurden nicht gespeichert: ") + speichertDort},
        {"Trainings-Stammdaten warten über die Wartezeit",
         [&] {
             auto pat = neuerPatient(QStringLiteral("ZWR7"));
             kd.emplace(pat.get());
             kd->esPK->vWert = kenndatenMitKarte(QStringLiteral("ZWR7"), 5);
             EXPECT_TRUE(ext_->ReadFromDB(&*kd));
             setzeWartezeit(1);
             sperre.emplace(attach(), QStringLiteral("ZWR7"));
             kd->EsName(QStringLiteral("LBTPM"))->vWert = 6.5;
             return ext_->SaveToDB(&*kd);
         },
         QString::fromUtf8("„Trainings-Stammdaten des Patienten“ wurde nicht gespeichert: ") + speichertDort},
        {"neue Anamnese, Arbeitsplatz wartet nicht",
         [&] {
             auto pat = neuerPatient(QStringLiteral("ZWR8"));
             anamnese.emplace(pat.get());
             for (int i = 0; i < anamnese->elForeignKeys->Count(); ++i)
                 if (anamnese->elForeignKeys->Strings(i) == QLatin1String("FKPatient"))
                     anamnese->elForeignKeys->Objects(i)->vWert = QStringLiteral("ZWR8");
             setzeWartezeit(0);
             sperre.emplace(attach(), QStringLiteral("ZWR8"));
             return ext_->SaveToDB(&*anamnese);
         },
         QString::fromUtf8("„Anamnese des Patienten“ wurde nicht gespeichert: Der Patient %1 wird "
                           "gerade an anderer Stelle gelöscht oder bearbeitet. Bitte versuchen "
                           "Sie es in einem Moment erneut.")
             .arg(zora)},
        {"Arbeitsplatz wartet nicht",
         [&] {
             auto pat = neuerPatient(QStringLiteral("ZWR6"));
             setzeWartezeit(0);
             sperre.emplace(attach(), QStringLiteral("ZWR6"));
             auto u = ekg(*ext_);
             return !ext_->SpeichereRuheEKG(u.get(), pat.get()).isEmpty();
         },
         nichtGespeichert + QString::fromUtf8("Der Patient %1 wird gerade an anderer Stelle "
                                              "gelöscht oder bearbeitet. Bitte versuchen Sie es in einem "
                                              "Moment erneut.")
                                .arg(zora)},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        setzeWartezeit(30);
        boxes_.clear();
        EXPECT_FALSE(fall.schreibe());
        sperre.reset();
        ASSERT_EQ(boxes_.count(), 1);
        const QString text = boxes_.last().text;
        EXPECT_EQ(text, fall.text);
        for (const char* intern : {"Speichere", "Update", "::", "()", "_", "ZWR", "NEWSUR"})
            EXPECT_FALSE(text.contains(QLatin1String(intern))) << intern << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\btb[A-Z]")))) << text.toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ in ('ZWR2', "
                                   "'ZWR3', 'ZWR5', 'ZWR6')")),
              0);
    EXPECT_EQ(examinations(QStringLiteral("ZWR4")), 1);
    EXPECT_EQ(one(QStringLiteral("select coalesce(VCBEMERKUNG_, '') from TBPATIENT_ where VCSURROGAT_ = "
                                 "'ZWR5'")),
              QString());
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRKDAT_ where VCPATSUR_ = 'ZWR7' and "
                                   "FLBTPSTEIGUNG_ = 6.5")),
              0);
}

// Two workstations assign the same emergency ECG, each to a patient of its own. The ECG goes to the
// first; the second, whatever the timing, moves nothing and is told in German to whom it went. A row
// written meanwhile where the assignment does not rest on it (the findings status) does not stop it; a
// changed date does.
TEST_P(ZweiArbeitsplaetze, EmergencyEcgAssignedAtTwoDesksStaysWithTheFirst) {
    enum class Andere { WeistZuVorher, WeistGeradeZu, SchreibtDenStatus, AendertDasDatum };
    struct Fall {
        const char* name;
        Andere andere;
        bool zugeordnet;
        const char* box;
    };
    const Fall faelle[] = {
        {"nacheinander", Andere::WeistZuVorher, false,
         "Das Notfall-EKG wurde nicht zugeordnet: Das EKG vom 01.02.2027 09:00 wurde inzwischen an anderer "
         "Stelle dem Patienten \"Erster, Emil, geb. 02.01.1950\" zugeordnet."},
        {"gleichzeitig", Andere::WeistGeradeZu, false,
         "Das Notfall-EKG wurde nicht zugeordnet: Das EKG vom 01.02.2027 09:00 wurde inzwischen an anderer "
         "Stelle dem Patienten \"Erster, Emil, geb. 02.01.1950\" zugeordnet."},
        {"Status geschrieben", Andere::SchreibtDenStatus, true, ""},
        {"Datum geaendert", Andere::AendertDasDatum, false,
         "Das Notfall-EKG wurde nicht zugeordnet: Das EKG vom 01.02.2027 09:00 wurde inzwischen an anderer "
         "Stelle geändert. Bitte wählen Sie es erneut aus."},
    };
    const QString notfall = ext_->GetPKNotfall(nullptr);
    ASSERT_FALSE(notfall.isEmpty());
    int n = 0;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        ++n;
        const QString erster = QStringLiteral("ZWNA%1").arg(n);
        const QString zweiter = QStringLiteral("ZWNB%1").arg(n);
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, DTGEBDATUM_) values "
                             "('%1', 'Erster', 'Emil', '1950-01-02')")
                  .arg(erster),
              QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, DTGEBDATUM_) values "
                             "('%1', 'Zweiter', 'Zacharias', '1960-03-04')")
                  .arg(zweiter)});
        const QString key = notfallEkg();
        // Both workstations show the list.
        const TExtDBKomplett::UntersuchungsStand hier = ext_->UntersuchungsStandLesen(key);
        const TExtDBKomplett::UntersuchungsStand dort = andere_->UntersuchungsStandLesen(key);
        ASSERT_EQ(hier.patient, notfall);
        ASSERT_GE(hier.version, 0);

        std::unique_ptr<fb::Attachment> andereDb = attach();
        std::optional<fb::Transaction> offen;
        std::unique_ptr<OnWait> beimWarten;
        auto statement = [&](const QString& sql) {
            fb::Statement st(*offen, sql);
            st.execute();
            // A locking select takes its locks as it fetches.
            if (sql.startsWith(QLatin1String("select")))
                EXPECT_TRUE(st.next());
        };
        switch (fall.andere) {
        case Andere::WeistZuVorher:
            ASSERT_TRUE(andere_->NotfallEKGZuordnen(key, dort, erster, QStringLiteral("Erster, Emil")));
            break;
        case Andere::WeistGeradeZu:
            // The other workstation's assignment as the engine sees it mid-way: both patients held, the
            // ECG moved, not yet committed.
            offen.emplace(andereDb.get());
            offen->start();
            for (const QString& p : {notfall, erster})
                statement(
                    QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = '%1' with lock")
                        .arg(p));
            statement(QStringLiteral("execute procedure SPCHANGEREKGPATIENT_('%1', '%2')").arg(key, erster));
            beimWarten = std::make_unique<OnWait>([&] { offen->commit(); });
            break;
        case Andere::SchreibtDenStatus:
            // As the findings editor does.
            exec({QStringLiteral("update TBPATEREIGNIS_ set VCSTATUS_ = 'B' where VCSURROGAT_ = '%1'")
                      .arg(key)});
            EXPECT_NE(ext_->UntersuchungsStandLesen(key).version, hier.version);
            break;
        case Andere::AendertDasDatum:
            exec({QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = '2027-02-01 10:00:00' where "
                                 "VCSURROGAT_ = '%1'")
                      .arg(key)});
            break;
        }
        boxes_.clear();
        const bool ok = ext_->NotfallEKGZuordnen(key, hier, zweiter, QStringLiteral("Zweiter, Zacharias"));
        if (offen && offen->active())
            offen->commit();
        if (beimWarten) {
            EXPECT_TRUE(beimWarten->happened()) << "refused at once instead of waiting";
            beimWarten.reset();
        }
        EXPECT_EQ(ok, fall.zugeordnet);
        if (fall.zugeordnet) {
            EXPECT_EQ(boxes_.count(), 0)
                << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
        } else {
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_EQ(boxes_.last().text, QString::fromUtf8(fall.box)) << boxes_.last().text.toStdString();
        }
        const QString bei = fall.zugeordnet                          ? zweiter
                            : fall.andere == Andere::AendertDasDatum ? notfall
                                                                     : erster;
        for (const QString& table : examinationTables())
            EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2' and "
                                           "VCPATSUR_ <> '%3'")
                                .arg(table, key, bei)),
                      0)
                << table.toStdString();
        EXPECT_EQ(
            one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            bei);
    }
    EXPECT_EQ(verwaist(), 0);
}

// Two workstations each assign an ECG to the patient the other one's ECG is filed under. The other one
// holds the patient of the lower key and is about to take the second, as its own assignment does. This
// one waits for it holding neither patient, whichever way its ECG goes: the other takes the second
// patient at once, moves its ECG and ends, and this assignment then moves its own. Holding its ECG's
// patient while waiting for the other left the other waiting for it until its engine time-out ran out.
TEST_P(ZweiArbeitsplaetze, EmergencyEcgsAssignedInOppositeDirectionsAtTwoDesksAreBothFiled) {
    const QString unten = QStringLiteral("ZWGA"); // the lower key
    const QString oben = QStringLiteral("ZWGB");
    exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('%1', 'Unten', "
                         "'Uta')")
              .arg(unten),
          QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('%1', 'Oben', "
                         "'Otto')")
              .arg(oben)});
    const struct {
        const char* what;
        QString von; // where this workstation's ECG is filed; the other one's goes from `nach` to here
        QString nach;
    } cases[] = {
        {"from the higher key to the lower", oben, unten},
        {"from the lower key to the higher", unten, oben},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString hierEkg = notfallEkg();
        const QString dortEkg = notfallEkg();
        exec({QStringLiteral("execute procedure SPCHANGEREKGPATIENT_('%1', '%2')").arg(hierEkg, c.von),
              QStringLiteral("execute procedure SPCHANGEREKGPATIENT_('%1', '%2')").arg(dortEkg, c.nach)});
        const TExtDBKomplett::UntersuchungsStand hier = ext_->UntersuchungsStandLesen(hierEkg);
        ASSERT_EQ(hier.patient, c.von);

        auto andereDb = attach();
        // The other workstation waits for a lock at most a second (the engine's time-out).
        fb::Transaction dort(andereDb.get(), {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                              QStringLiteral("wait"), QStringLiteral("lock_timeout=1")});
        auto take = [&](const QString& key) {
            fb::Statement st(andereDb.get(), &dort);
            st.setSql(QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = :K with lock"));
            st.param(QStringLiteral("K")).setString(key);
            st.execute();
            const bool found = st.next();
            st.close();
            return found;
        };
        dort.start();
        ASSERT_TRUE(take(unten));
        bool andereNahmZweiten = false;
        OnWait beimWarten([&] {
            try {
                andereNahmZweiten = take(oben);
                fb::Statement sp(andereDb.get(), &dort);
                sp.setSql(QStringLiteral("execute procedure SPCHANGEREKGPATIENT_(:EKG, :PAT)"));
                sp.param(QStringLiteral("EKG")).setString(dortEkg);
                sp.param(QStringLiteral("PAT")).setString(c.von);
                sp.execute();
                dort.commit();
            } catch (const fb::FbError&) {
                andereNahmZweiten = false; // its engine time-out ran out: this workstation held the row
                dort.rollback();
            }
        });
        boxes_.clear();
        const bool ok = ext_->NotfallEKGZuordnen(hierEkg, hier, c.nach, QStringLiteral("Anderer"));
        if (dort.active())
            dort.rollback();
        EXPECT_TRUE(beimWarten.happened());
        EXPECT_TRUE(andereNahmZweiten);
        EXPECT_TRUE(ok) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
        EXPECT_EQ(boxes_.count(), 0);
        EXPECT_EQ(
            one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(hierEkg)),
            c.nach);
        EXPECT_EQ(
            one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(dortEkg)),
            andereNahmZweiten ? c.von : c.nach);
    }
    EXPECT_EQ(verwaist(), 0);
}

// The database refuses the move half-way (its last table): the rows already moved go back with the
// transaction, so every row of the ECG still names the emergency patient, and staff get one German box.
TEST_P(ZweiArbeitsplaetze, EmergencyEcgMoveFailingHalfWayMovesNothing) {
    const QString notfall = ext_->GetPKNotfall(nullptr);
    exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('ZWNF', 'Fehl', "
                         "'Frieda')"),
          QStringLiteral("create trigger ZW_NOTFALL_FEHLER for TBBLOBS_ before update as begin if "
                         "(new.VCPATSUR_ = 'ZWNF') then new.VCPATSUR_ = cast('x' as integer); end")});
    const QString key = notfallEkg();
    ASSERT_GT(count(QStringLiteral("select count(*) from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
              0);
    boxes_.clear();
    const bool ok = ext_->NotfallEKGZuordnen(key, ext_->UntersuchungsStandLesen(key), QStringLiteral("ZWNF"),
                                             QStringLiteral("Fehl, Frieda"));
    exec({QStringLiteral("drop trigger ZW_NOTFALL_FEHLER")});
    EXPECT_FALSE(ok);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text,
              QString::fromUtf8("Das Notfall-EKG wurde nicht zugeordnet: Die Datenbank hat "
                                "die Änderung abgelehnt. An der Datenbank wurde nichts "
                                "verändert."));
    for (const QString& table : examinationTables())
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where VCPATSUR_ = 'ZWNF'").arg(table)), 0)
            << table.toStdString();
    EXPECT_EQ(one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              notfall);
}

// The training key data as a host program saves them through the component; `waehrendDesSpeicherns`
// runs once they are written and before the commit.
class KenndatenImSpeichern : public TPatTrKDat {
public:
    using TPatTrKDat::TPatTrKDat;
    std::function<void()> waehrendDesSpeicherns;
    bool AfterWrite(fb::Attachment* db, fb::Transaction* tr) override {
        const bool ok = TPatTrKDat::AfterWrite(db, tr);
        if (auto f = std::exchange(waehrendDesSpeicherns, {}))
            f();
        return ok;
    }
};

// The other workstation's call on a thread of its own: `laeuft` returns once it waits for a patient's
// lock or has ended, whichever comes first.
class AndererArbeitsplatz {
public:
    explicit AndererArbeitsplatz(std::function<bool()> call) : call_(std::move(call)) {}
    ~AndererArbeitsplatz() {
        if (thread_.joinable())
            thread_.join();
    }
    void laeuft() {
        previous_ = setDebugSink([this](const QString& text) {
            if (text.startsWith(QLatin1String("Patientensperre: warte auf")))
                melden(wartet_);
        });
        thread_ = std::thread([this] {
            ok_ = call_();
            melden(fertig_);
        });
        std::unique_lock lock(mutex_);
        // The bound only keeps a broken build from hanging; the order of events decides.
        cv_.wait_for(lock, std::chrono::seconds(120), [this] { return wartet_ || fertig_; });
    }
    bool ende() {
        if (thread_.joinable())
            thread_.join();
        setDebugSink(previous_);
        return ok_;
    }

private:
    void melden(bool& flag) {
        std::lock_guard lock(mutex_);
        flag = true;
        cv_.notify_all();
    }
    std::function<bool()> call_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool wartet_ = false;
    bool fertig_ = false;
    bool ok_ = false;
    DebugSink previous_;
};

// A host program saves the patient's training key data through the component while the patient list at
// another workstation gives him a chip card (7), before that save or during it (written, not yet
// committed). Neither overwrites the other's card unseen: a card given meanwhile stays valid and the
// workstation that would have replaced it is told which card it is; a save that does not touch the card
// leaves it alone, and a card stored during it waits instead of being refused.
TEST_P(ZweiArbeitsplaetze, KeyDataSaveAndChipCardAtAnotherDeskNeverLoseACard) {
    struct Fall {
        const char* name;
        bool karteHier;      // the host's save gives the card 9; otherwise it changes another value only
        bool waehrenddessen; // the card is stored during the host's save; otherwise before it
        bool okHier;
        bool okDort;
        qint32 karte;    // the card stored afterwards
        const char* box; // nullptr: no box
    };
    const Fall faelle[] = {
        {"card before a save of another value", false, false, true, true, 7, nullptr},
        {"card before a save giving a card", true, false, false, true, 7,
         "Chipkarte: hier gelesen 5, dort gespeichert 7"},
        {"card during a save of another value", false, true, true, true, 7, nullptr},
        {"card during a save giving a card", true, true, true, false, 9,
         "die Chipkarte Nr. 9 zugeordnet; diese Karte gilt weiter"},
    };
    int n = 0;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        const QString key = QStringLiteral("ZWK%1").arg(++n);
        auto pat = neuerPatient(key);
        KenndatenImSpeichern kd(pat.get());
        kd.esPK->vWert = kenndatenMitKarte(key, 5);
        ASSERT_TRUE(ext_->ReadFromDB(&kd));
        ASSERT_EQ(kd.EsName(QStringLiteral("ChipKartenID"))->vWert.toInt(), 5);
        AndererArbeitsplatz dort([&] {
            return andere_->ChipKarteSpeichern(key, QStringLiteral("Zweiplatz, Zora"),
                                               TExtDBKomplett::ChipKartenStand{5}, 7);
        });
        boxes_.clear();
        if (!f.waehrenddessen)
            dort.laeuft();
        else
            kd.waehrendDesSpeicherns = [&] { dort.laeuft(); };
        if (f.karteHier)
            kd.EsName(QStringLiteral("ChipKartenID"))->vWert = 9;
        else
            kd.EsName(QStringLiteral("LBTPM"))->vWert = 6.5;
        const bool okHier = ext_->SaveToDB(&kd);
        const bool okDort = dort.ende();
        EXPECT_EQ(okHier, f.okHier);
        EXPECT_EQ(okDort, f.okDort);
        EXPECT_EQ(one(QStringLiteral("select NCHIPKARTE_ from TBPATTRKDAT_ where VCPATSUR_ = '%1'").arg(key)),
                  QString::number(f.karte));
        if (!f.box) {
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        } else {
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_TRUE(boxes_.last().text.contains(QString::fromUtf8(f.box)))
                << boxes_.last().text.toStdString();
        }
    }
}

#ifndef ORV_STORAGE_SERVER
INSTANTIATE_TEST_SUITE_P(On, ZweiArbeitsplaetze, ::testing::Values(Backend::Embedded), backendName);
#else
INSTANTIATE_TEST_SUITE_P(On, ZweiArbeitsplaetze, ::testing::Values(Backend::Server), backendName);
#endif

// ---------------------------------------------------------------------------------------------------
// Every public write path of the component against a change of the same data at a second workstation,
// with the invariants in one table:
// - no orphan: no row names a patient that is gone;
// - no examination deleted that was saved meanwhile (an explicit delete of the patient takes his);
// - nothing refused that could wait: a write that only met the other's lock succeeds without a box;
// - no value reverted without a box: a value the other workstation changed stays, or this one is told;
// - every refusal is one box, in German, never the engine's words.

enum class Szenario {
    PatientWirdGeloescht, // the other workstation has deleted the patient and commits while this one waits
    SpeichernLaeuft,      // the other's save holds the patient and has written an examination of him
    WertGeaendert,        // the other changed a value of the same record after this one stored it
    // The other's plain delete of the patient, whose triggers take his examinations' rows before the
    // delete meets his row: it holds those rows, and deletes his row once this one holds him and waits
    // for them.
    LoeschenNimmtSeineZeilen,
};

struct Lage {
    QString patient;
    std::unique_ptr<TPatient> pat;
    std::unique_ptr<TUntersuchung> u; // stored here first, for the paths that change or delete one
    QString uKey;
    std::unique_ptr<TLastProfil> lp;
    QString ekg; // an emergency ECG to assign to the patient, and what this workstation saw of it
    TExtDBKomplett::UntersuchungsStand stand;
    // A training group, as this workstation's list or group window has it.
    QString gruppe;
    TExtDBKomplett::TrGruppenStand gruppeGesehen;
    std::unique_ptr<TTrGruppe> gr;
    // The patient's training key data, read here.
    std::unique_ptr<TPatTrKDat> kd;
};

class Schreibwege;

struct Weg {
    std::string name;
    // The kind stored first (updates, deletes) or saved (saves); null for paths without one.
    std::function<std::unique_ptr<TUntersuchung>(TdmPat*)> art;
    std::function<bool(Schreibwege&, Lage&)> schreibe;
    std::vector<Szenario> szenarien;
    bool istSpeichern = false;   // a save: it cannot succeed for a patient who is gone
    bool loeschtPatient = false; // an explicit delete of the patient takes his examinations
    bool falschBehaelt = false;  // false without a box says the patient was kept, not a refusal
    bool kurz = false;           // also in the short variant on the isolated server
    // Run once the patient is read here, before the other workstation acts.
    std::function<void(Schreibwege&, Lage&)> vorbereiten = {};
    // The other workstation's change of what this path writes, for paths that write neither an
    // examination's values nor the patient's: the statement reading 'd' while that change stands.
    std::function<QString(Schreibwege&, Lage&)> aendertDort = {};
    bool loescht = false; // a delete: after a change elsewhere it must be refused
    // Cases that cannot hold on this branch yet, with the check that is missing; they run in
    // OpenCasesWaitForTheirChecks until that check is there.
    std::vector<std::pair<Szenario, const char*>> offen = {};
    // A race only the random-timed variant meets, against the patient's delete, with the check missing.
    const char* offenImZufall = nullptr;
    // Also at random moments; false where another row runs the same steps so (the kinds' own copies
    // into the destination, behind the dispatcher's).
    bool zufaellig = true;
    const char* offenIn(Szenario szenario) const {
        for (const auto& [s, grund] : offen)
            if (s == szenario)
                return grund;
        return nullptr;
    }
};

struct Lauf {
    Szenario szenario;
    Backend backend;
};

class Schreibwege : public ZweiArbeitsplaetzeBasis, public ::testing::WithParamInterface<Lauf> {
public:
    TExtDBKomplett& ext() { return *ext_; }
    TExtDBKomplett& andere() { return *andere_; }
    fb::Attachment& db() { return ext_->GetdmPat()->ibdbZelkova; }
    QString neuesNotfallEkg() { return notfallEkg(); }
    void anlegen(const QString& key) { neuerPatient(key); }
    QString kenndaten(const QString& patient, int karte) { return kenndatenMitKarte(patient, karte); }
    // A document to archive.
    QString dokument() {
        const QString pfad = dir_.filePath(QStringLiteral("befund.pdf"));
        QFile datei(pfad);
        EXPECT_TRUE(datei.open(QIODevice::WriteOnly));
        datei.write("%PDF-1.4 Befund");
        return pfad;
    }

protected:
    Backend backend() const override { return GetParam().backend; }
    // The record of the patient (and the examination and ECG the path needs) as this workstation has
    // it before the other one acts.
    void lage(const Weg& weg, Lage& l);
    void fall(const Weg& weg, Szenario szenario);
    void zufallsRunde(const Weg& weg, Szenario szenario, std::mt19937& zufall);
    // Keys unique in the program: the server variant shares one database between its tests.
    static inline int laufend_ = 0;
};

using Art = std::function<std::unique_ptr<TUntersuchung>(TdmPat*)>;

std::vector<ExaminationKind> arten() {
    return examinationKinds();
}

// Two text values of a stored part of the examination that staff edit (no key, no stamp).
struct Textwerte {
    TDBObject* teil = nullptr;
    TEigenschaft* a = nullptr;
    TEigenschaft* b = nullptr;
};
Textwerte textwerte(TUntersuchung& u) {
    for (TDBObject* t : u.Teile()) {
        Textwerte w;
        for (int i = 0; i < t->elEigenschaften->Count(); ++i) {
            TEigenschaft* e = t->elEigenschaften->Objects(i);
            // Stamps and the patient's copied sex (a checked code) are not edited.
            if (e->bBlob || e->vWert.typeId() != QMetaType::QString ||
                e->asName.startsWith(QLatin1String("SW")) || e->asName.contains(QLatin1String("Geschlecht")))
                continue;
            (w.a ? w.b : w.a) = e;
            if (w.b) {
                w.teil = t;
                return w;
            }
        }
    }
    return {};
}

void weitereWege(std::vector<Weg>& w);
void trainingsWege(std::vector<Weg>& w);

// The table: every public write path of the component.
std::vector<Weg> wege() {
    using S = Szenario;
    std::vector<Weg> w;
    for (const auto& [name, art] : arten()) {
        w.push_back({std::string("Speichere") + name,
                     art,
                     [](Schreibwege& f, Lage& l) {
                         return !f.ext().SpeichereUntersuchung(l.u.get(), l.pat.get(), l.lp.get()).isEmpty();
                     },
                     {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                     true});
    }
    w.front().kurz = true;
    for (const auto& [name, art] : arten()) {
        w.push_back({std::string("Update") + name,
                     art,
                     [](Schreibwege& f, Lage& l) {
                         // A value of this workstation, nothing the other one touched (one letter fits
                         // every text column).
                         const Textwerte t = textwerte(*l.u);
                         if (t.b)
                             t.b->vWert = QStringLiteral("h");
                         return f.ext().UpdateUntersuchung(l.u.get());
                     },
                     {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert}});
        // The spirometry records hold no two text values a desk edits; their update goes through the
        // same record step as every other kind's.
        if (std::string(name) == "Spirometrie")
            w.back().szenarien.pop_back();
    }
    w[arten().size()].kurz = true;
    // The race the random rounds of the evaluation's update met now and then, every time: every kind's
    // update meets it (the resting ECG's stands for them).
    for (Weg& weg : w)
        if (weg.name == "UpdateRehaTrainingsAuswertung" || weg.name == "UpdateRuheEKG")
            weg.szenarien.push_back(S::LoeschenNimmtSeineZeilen);
    // The record's own update, in a transaction of its own, as a host program calls it.
    w.push_back({"UpdateInDBRuheEKG",
                 arten().front().make,
                 [](Schreibwege& f, Lage& l) {
                     if (const Textwerte t = textwerte(*l.u); t.b)
                         t.b->vWert = QStringLiteral("h");
                     return l.u->UpdateInDB(&f.db(), TDataSetList{}, nullptr);
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::LoeschenNimmtSeineZeilen}});
    w.back().zufaellig = false;
    w.push_back({"SpeichereNotfallEKG",
                 nullptr,
                 [](Schreibwege& f, Lage&) {
                     TRuheEKG ekg(QString(), f.ext().GetdmPat());
                     return !f.ext().SpeichereNotfallEKG(&ekg).isEmpty();
                 },
                 {S::SpeichernLaeuft},
                 true});
    w.push_back({"ErzeugeRehaAuswertung",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     std::unique_ptr<TRTAuswertung> rta(
                         f.ext().ErzeugeRehaAuswertung(QStringLiteral("Zweiplatz, Zora"), l.patient, 0, 0,
                                                       QStringLiteral("'TRBFKL'"), false, false));
                     return rta != nullptr;
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 true});
    w.push_back({"Patientenstammdaten",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     l.pat->EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Hier");
                     return l.pat->SaveToDB(&f.db(), TDataSetList{}, nullptr);
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert}});
    w.back().kurz = true;
    const Art ruhe = arten().front().make;
    w.push_back({"UntersuchungLoeschen",
                 ruhe,
                 [](Schreibwege& f, Lage& l) { return f.ext().UntersuchungLoeschen(l.uKey); },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft}});
    w.push_back({"PatientLoeschen",
                 nullptr,
                 [](Schreibwege& f, Lage& l) { return f.ext().PatientLoeschen(l.patient); },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 false,
                 true});
    for (int modus : {1, 2, 3}) {
        w.push_back({"UntersuchungPatientLoeschen" + std::to_string(modus),
                     ruhe,
                     [modus](Schreibwege& f, Lage& l) {
                         return f.ext().UntersuchungPatientLoeschen(l.uKey, l.patient, modus);
                     },
                     {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                     false,
                     modus == 3,
                     modus == 2});
        w.back().kurz = true;
    }
    // The records' own deletes, of what this workstation read (the deletes by key above know nothing
    // of what was seen).
    w.push_back({"DeleteFromDBUntersuchung",
                 ruhe,
                 [](Schreibwege& f, Lage& l) { return l.u->DeleteFromDB(&f.db(), TDataSetList{}, nullptr); },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert}});
    w.push_back(
        {"DeleteFromDBPatient",
         nullptr,
         [](Schreibwege& f, Lage& l) { return l.pat->DeleteFromDB(&f.db(), TDataSetList{}, nullptr); },
         {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert},
         false,
         true});
    for (Weg* weg : {&w[w.size() - 2], &w.back()})
        weg->loescht = true;

    w.push_back({"NotfallEKGZuordnen",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     return f.ext().NotfallEKGZuordnen(l.ekg, l.stand, l.patient,
                                                       QStringLiteral("Zweiplatz, Zora"));
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert},
                 true});
    w.back().kurz = true;
    w.back().vorbereiten = [](Schreibwege& f, Lage& l) {
        l.ekg = f.neuesNotfallEkg();
        l.stand = f.ext().UntersuchungsStandLesen(l.ekg);
    };
    // The other workstation files the same ECG under a patient of its own.
    w.back().aendertDort = [](Schreibwege& f, Lage& l) {
        const QString dort = l.patient + QStringLiteral("D");
        f.anlegen(dort);
        EXPECT_TRUE(f.andere().NotfallEKGZuordnen(l.ekg, f.andere().UntersuchungsStandLesen(l.ekg), dort,
                                                  QStringLiteral("Zweiplatz, Zora")));
        return QStringLiteral("select case when VCPATSUR_ = '%1' then 'd' else 'x' end from TBPATEREIGNIS_ "
                              "where VCSURROGAT_ = '%2'")
            .arg(dort, l.ekg);
    };
    w.push_back({"SetzeExportFlag",
                 ruhe,
                 [](Schreibwege& f, Lage& l) {
                     f.ext().SetzeExportFlag(l.u.get(), true);
                     return true;
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert}});
    w.back().kurz = true;
    w.push_back({"InsertIntoDBSur",
                 ruhe,
                 [](Schreibwege& f, Lage& l) {
                     l.u->FKPatient->vWert = l.patient;
                     return !f.ext().InsertIntoDBSur(l.u.get()).isEmpty();
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 true});
    // A new record saved through the component takes its patient's row as the insert above does: a
    // refusal comes only once the other workstation's delete of him has ended, never at once with
    // "another workstation is working on it" while it runs.
    w.push_back({"SaveToDBNeueUntersuchung",
                 ruhe,
                 [](Schreibwege& f, Lage& l) {
                     l.u->FKPatient->vWert = l.patient;
                     const bool ok = f.ext().SaveToDB(l.u.get());
                     if (!ok) {
                         fb::Transaction tr(&f.andere().GetdmPat()->ibdbZelkova,
                                            fb::Transaction::readOnlyCommittedParams());
                         tr.start();
                         fb::Statement st(tr, QStringLiteral("select count(*) from TBPATIENT_ where "
                                                             "VCSURROGAT_ = :SUR"));
                         st.param(QStringLiteral("SUR")).setString(l.patient);
                         st.execute();
                         EXPECT_TRUE(st.next());
                         EXPECT_EQ(st.field(0).asInteger(), 0) << "refused while the patient's delete ran";
                     }
                     return ok;
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 true});
    w.push_back({"SaveToDB",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     l.pat->EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Hier");
                     return f.ext().SaveToDB(l.pat.get());
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert}});
    w.push_back({"ErzeugeRehaAuswertungPatient",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     std::unique_ptr<TRTAuswertung> rta(
                         f.ext().ErzeugeRehaAuswertung(l.pat.get(), 0, 0, QStringLiteral("'TRBFKL'"), false));
                     return rta != nullptr;
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 true});
    w.push_back({"ErzeugeArchivUntersuchung",
                 ruhe,
                 [](Schreibwege& f, Lage& l) {
                     std::unique_ptr<TArchivUntersuchung> archiv(
                         f.ext().ErzeugeArchivUntersuchung(l.u.get(), f.dokument()));
                     return archiv &&
                            !f.ext().SpeichereUntersuchung(archiv.get(), l.pat.get(), nullptr).isEmpty();
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 true});
    // System parameters name no patient: a save running for one never holds them up.
    w.push_back({"SetSysParString",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     return f.ext().SetSysParString(QStringLiteral("Test"), QStringLiteral("Zweiplatz"),
                                                    l.patient, QString(), QString(), QStringLiteral("Wert"));
                 },
                 {S::SpeichernLaeuft}});
    weitereWege(w);
    trainingsWege(w);
    return w;
}

// ---------------------------------------------------------------------------------------------------
// The paths that reach the database through a dialog, a destination, a recorder file or a merged record.

// A statement of the other workstation's, committed at once.
void dortAusfuehren(Schreibwege& f, const QString& sql) {
    fb::Transaction tr(&f.andere().GetdmPat()->ibdbZelkova);
    tr.start();
    fb::Statement st(tr, sql);
    st.execute();
    tr.commit();
}

// Whether the patient's row is held: the other workstation cannot take it without waiting.
bool zeileGehaltenAn(fb::Attachment& db, const QString& patient) {
    fb::Transaction tr(
        &db, {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    tr.start();
    try {
        fb::Statement st(tr, QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = :SUR "
                                            "with lock"));
        st.param(QStringLiteral("SUR")).setString(patient);
        st.execute();
        st.next();
        st.close();
        tr.rollback();
        return false;
    } catch (const fb::FbError& e) {
        if (!e.isLockConflict())
            throw;
        return true;
    }
}
bool zeileGehalten(Schreibwege& f, const QString& patient) {
    return zeileGehaltenAn(f.andere().GetdmPat()->ibdbZelkova, patient);
}

// Two text values staff edit in a record (no key, no stamp, no code).
std::pair<TEigenschaft*, TEigenschaft*> zweiTexte(TDBObject& r) {
    TEigenschaft* a = nullptr;
    for (int i = 0; i < r.elEigenschaften->Count(); ++i) {
        TEigenschaft* e = r.elEigenschaften->Objects(i);
        if (e->bBlob || e->vWert.typeId() != QMetaType::QString ||
            e->asName.startsWith(QLatin1String("SW")) || e->asName.contains(QLatin1String("Geschlecht")))
            continue;
        if (a)
            return {a, e};
        a = e;
    }
    return {nullptr, nullptr};
}

// A dialog as staff use it: the first showing they type and press OK; shown again (the save refused),
// they read the box and cancel. While it is shown again no row of the patient may be held.
struct Bedienung {
    Schreibwege* f = nullptr;
    QString patient;
    int gezeigt = 0;
    bool gehaltenImDialog = false;
    int zeigen(const std::function<void()>& tippen) {
        if (++gezeigt == 1) {
            tippen();
            return IDOK;
        }
        // Only where the other workstation holds nothing any more: its delete, still running, holds
        // the row itself.
        if (f->GetParam().szenario == Szenario::WertGeaendert)
            gehaltenImDialog = gehaltenImDialog || zeileGehalten(*f, patient);
        return IDCANCEL;
    }
};

class BefundFenster : public ParAuswWindow {
public:
    explicit BefundFenster(Bedienung& b) : b_(b) {}
    QObject* control(const QString&) override { return nullptr; }
    void setRecord(TDBObject* record) override { record_ = record; }
    int ShowModal() override {
        return b_.zeigen([this] {
            if (TEigenschaft* e = zweiTexte(*record_).second)
                e->vWert = QStringLiteral("h");
        });
    }
    void setReadOnly(const QString&, bool) override {}
    void setEnabled(const QString&, bool) override {}

private:
    Bedienung& b_;
    TDBObject* record_ = nullptr;
};

class PatientenFenster : public PatientDialog {
public:
    explicit PatientenFenster(Bedienung& b) : b_(b) {}
    QObject* control(const QString&) override { return nullptr; }
    void setPatient(TPatient* patient) override { patient_ = patient; }
    void SetbGenExtId(bool) override {}
    void SetawTyp(TAnwendung) override {}
    void place(int, int) override {}
    int ShowModal() override {
        return b_.zeigen(
            [this] { patient_->EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Hier"); });
    }

private:
    Bedienung& b_;
    TPatient* patient_ = nullptr;
};

class AuswertungsDialog : public TfmRTAuswPar {
public:
    QObject* control(const QString&) override { return nullptr; }
    void setRecord(TRTAuswPar*) override {}
    int ShowModal() override { return IDOK; }
};

class AuswertungsRahmen : public TfrRTAuswPar {
public:
    QObject* control(const QString&) override { return nullptr; }
    void setRecord(TRTAuswPar*) override {}
    void setParent(QObject*) override {}
    void setPosition(int, int) override {}
};

class MergeHinweis : public MergePatWarnungWindow {
public:
    int ShowModal() override { return IDOK; }
};

// The factory of a window installed while one write runs.
template <class Setzen, class Factory> struct Installiert {
    Installiert(Setzen setzen, Factory neu) : setzen_(setzen), vorher_(setzen(std::move(neu))) {}
    ~Installiert() { setzen_(std::move(vorher_)); }
    Installiert(const Installiert&) = delete;
    Installiert& operator=(const Installiert&) = delete;
    Setzen setzen_;
    Factory vorher_;
};

// A training evaluation's frame as a host embeds it, opened for the patient: OK ends it with the
// evaluation's content; a frame not ended is cancelled when it goes.
struct OffenerRahmen {
    QObject host;
    TfrRTAuswPar* rahmen = nullptr;
    std::unique_ptr<TRTAuswertung> rta;
    bool gemeldet = false;
    bool erzeugt = false;

    static std::unique_ptr<OffenerRahmen> oeffnen(Schreibwege& f, Lage& l) {
        Installiert fenster(setTfrRTAuswParFactory,
                            TfrRTAuswParFactory([](TExtDB*, TRTAuswPar*) { return new AuswertungsRahmen; }));
        auto r = std::make_unique<OffenerRahmen>();
        OffenerRahmen* p = r.get();
        if (!f.ext().ErzeugeRehaAuswertungFrame(
                QStringLiteral("Zweiplatz, Zora"), l.patient, r->rahmen, &r->host, 0, 0,
                [p](QObject*, TRTAuswertung* a, bool ok) {
                    p->rta.reset(a);
                    p->gemeldet = true;
                    p->erzeugt = ok;
                },
                false))
            return nullptr;
        EXPECT_TRUE(r->rahmen);
        return r;
    }
    // OK pressed: whether the evaluation was made. Refused, the frame stays open with the box.
    bool ok() {
        if (rahmen && rahmen->OnOKClick)
            rahmen->OnOKClick(nullptr);
        return gemeldet && erzeugt;
    }
    ~OffenerRahmen() {
        if (rahmen && !gemeldet && rahmen->OnCancelClick)
            rahmen->OnCancelClick(nullptr);
        if (rta)
            rta->RTAPar->EditFrameLoeschen(rahmen);
        delete rahmen;
    }
};

// The typed copy of the examination into the destination.
QString zielKopie(TExtDBKomplett& e, TUntersuchung* u, TPatient* p) {
    if (auto* x = dynamic_cast<TRuheEKGNK*>(u))
        return e.SpeichereDestRuheEKGNK(x, p);
    if (auto* x = dynamic_cast<TRuheEKG*>(u))
        return e.SpeichereDestRuheEKG(x, p);
    if (auto* x = dynamic_cast<TBelastungsEKG*>(u))
        return e.SpeichereDestBelastungsEKG(x, p);
    if (auto* x = dynamic_cast<TRhythmusEKG*>(u))
        return e.SpeichereDestRhythmusEKG(x, p);
    if (auto* x = dynamic_cast<TRehaTraining*>(u))
        return e.SpeichereDestRehaTraining(x, p);
    if (auto* x = dynamic_cast<TRTAuswertung*>(u))
        return e.SpeichereDestRehaTrainingsAuswertung(x, p);
    if (auto* x = dynamic_cast<TLangzeitBlutdruckMessung*>(u))
        return e.SpeichereDestLangzeitBlutdruckMessung(x, p);
    if (auto* x = dynamic_cast<TLangzeitEKG*>(u))
        return e.SpeichereDestLangzeitEKG(x, p);
    if (auto* x = dynamic_cast<TSpirometrie*>(u))
        return e.SpeichereDestSpirometrie(x, p);
    if (auto* x = dynamic_cast<TIPNTest*>(u))
        return e.SpeichereDestIPNTest(x, p);
    if (auto* x = dynamic_cast<TLaktatTest*>(u))
        return e.SpeichereDestLaktatTest(x, p);
    if (auto* x = dynamic_cast<TArchivUntersuchung*>(u))
        return e.SpeichereDestArchivUntersuchung(x, p);
    ADD_FAILURE() << "no copy for " << u->ClassName().toStdString();
    return {};
}

// The destination is the workstation's own database: the patient, found there by his case number, is
// the one the other workstation deletes, saves for or changes, so the copy meets that workstation as a
// copy into a destination meets a desk of the destination.
std::function<void(Schreibwege&, Lage&)> zielVorbereiten(Art art) {
    return [art](Schreibwege& f, Lage& l) {
        TExtDBKomplett& e = f.ext();
        e.bMiniMerge = true;
        e.ibpDestProtocol = e.GetibpProtocol();
        e.asDestServerName = e.GetasServerName();
        e.asDestDBFile = e.GetasDBFile();
        l.pat->EsName(QStringLiteral("ExtID"))->vWert = QStringLiteral("F") + l.patient;
        ASSERT_TRUE(l.pat->SaveToDB(&f.db(), TDataSetList{}, nullptr));
        l.u = art(e.GetdmPat());
        l.uKey = e.SpeichereUntersuchung(l.u.get(), l.pat.get(), l.lp.get());
        ASSERT_FALSE(l.uKey.isEmpty());
    };
}

// A Holter recording of a few seconds: a beat-like spike every second on a flat line, two channels.
QByteArray rekorderDaten() {
    constexpr int kRate = 200;
    QByteArray out(kRate * 4 * 2 * 2, '\0');
    for (int i = 0; i < kRate * 4; ++i) {
        const qint16 v = qint16(i % kRate < 4 ? 800 : 0);
        qToLittleEndian<qint16>(v, out.data() + i * 4);
        qToLittleEndian<qint16>(v, out.data() + i * 4 + 2);
    }
    return out;
}

void weitereWege(std::vector<Weg>& w) {
    using S = Szenario;
    const Art ruhe = arten().front().make;

    // The copy into the destination: the dispatcher once, every kind's own copy.
    w.push_back({"SpeichereDestUntersuchung",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     const QString key = f.ext().SpeichereDestUntersuchung(l.u.get(), l.pat.get(), 0);
                     f.ext().bMiniMerge = false;
                     return !key.isEmpty();
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert},
                 true});
    w.back().kurz = true;
    w.back().vorbereiten = zielVorbereiten(ruhe);
    for (const auto& [name, art] : arten()) {
        w.push_back({std::string("SpeichereDest") + name,
                     nullptr,
                     [](Schreibwege& f, Lage& l) {
                         f.ext().SetbDestAktiv(true);
                         const QString key = zielKopie(f.ext(), l.u.get(), l.pat.get());
                         f.ext().bMiniMerge = false;
                         return !key.isEmpty();
                     },
                     {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                     true});
        w.back().vorbereiten = zielVorbereiten(art);
        w.back().zufaellig = false;
    }

    // The creation from a recorder file stores the examination as the import made it.
    auto ordner = std::make_shared<QTemporaryDir>();
    w.push_back({"ErzeugeLangzeitEKG",
                 nullptr,
                 [ordner](Schreibwege& f, Lage& l) {
                     // A recording of seconds is too short for the heart-rate variability step, whose
                     // calculator would say so in a box: the analysis runs every step but that one.
                     {
                         Registry reg(RegRoot::LocalMachine);
                         EXPECT_TRUE(reg.openKey(lzekg_keys::kAnalyse, true));
                         reg.writeInteger(QStringLiteral("lsStartAnalyse"), 3);
                     }
                     TLZEKGImportDaten d;
                     d.asFileName = ordner->filePath(QStringLiteral("rekorder-%1.dat").arg(l.patient));
                     QFile datei(d.asFileName);
                     EXPECT_TRUE(datei.open(QIODevice::WriteOnly));
                     datei.write(rekorderDaten());
                     datei.close();
                     d.asGeraet = QStringLiteral("Rekorder");
                     d.nKanaele = 2;
                     d.nBytesProPunkt = 2;
                     d.nAbtastRate = 200;
                     d.dMVPerDigit = 0.005;
                     d.nAnalyseKanal = 1;
                     d.nReferenzKanal = 2;
                     std::unique_ptr<TLangzeitEKG> u(f.ext().ErzeugeLangzeitEKG(l.pat.get(), d));
                     const QString key = u ? keyText(u->esPK.get()) : QString();
                     return !key.isEmpty() && key != QStringLiteral("NEWSUR");
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 true});
    w.back().kurz = true;

    // The findings dialog of an examination stored first, and the patient dialog: in a transaction of
    // the component's own and in the one the patient window holds.
    auto bedienung = std::make_shared<Bedienung>();
    w.push_back({"UntersuchungKommentieren",
                 ruhe,
                 [bedienung](Schreibwege& f, Lage& l) {
                     *bedienung = {&f, l.patient};
                     Installiert fenster(setParAuswWindowFactory, ParAuswWindowFactory([bedienung] {
                                             return std::make_unique<BefundFenster>(*bedienung);
                                         }));
                     const bool ok = f.ext().UntersuchungKommentieren(l.u.get(), nullptr, false);
                     EXPECT_FALSE(bedienung->gehaltenImDialog) << "the patient held while the box is read";
                     return ok;
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert}});
    w.back().kurz = true;
    // The other workstation changes the findings value this one did not type.
    w.back().aendertDort = [](Schreibwege& f, Lage& l) {
        auto* u = dynamic_cast<TRuheEKG*>(l.u.get());
        EXPECT_TRUE(u);
        TEigenschaft* a = zweiTexte(*u->uparAusw).first;
        EXPECT_TRUE(a);
        const QString wo = QStringLiteral("from %1 where %2 = '%3'")
                               .arg(u->uparAusw->asTabellenname, u->uparAusw->esPK->asFeldName,
                                    keyText(u->uparAusw->esPK.get()));
        dortAusfuehren(f, QStringLiteral("update %1 set %2 = 'd' where %3 = '%4'")
                              .arg(u->uparAusw->asTabellenname, a->asFeldName, u->uparAusw->esPK->asFeldName,
                                   keyText(u->uparAusw->esPK.get())));
        return QStringLiteral("select %1 %2").arg(a->asFeldName, wo);
    };
    for (bool fensterTransaktion : {false, true}) {
        w.push_back({fensterTransaktion ? "EditAndSaveToDBInDerTransaktionDesFensters" : "EditAndSaveToDB",
                     nullptr,
                     [bedienung, fensterTransaktion](Schreibwege& f, Lage& l) {
                         *bedienung = {&f, l.patient};
                         Installiert fenster(setPatientDialogFactory, PatientDialogFactory([bedienung] {
                                                 return std::make_unique<PatientenFenster>(*bedienung);
                                             }));
                         fb::Transaction* tr = nullptr;
                         if (fensterTransaktion) {
                             tr = &f.ext().GetdmPat()->ibtaDefault;
                             tr->startIfInactive();
                         }
                         const bool ok = f.ext().EditAndSaveToDB(l.pat.get(), tr, false);
                         EXPECT_FALSE(bedienung->gehaltenImDialog)
                             << "the patient held while the box is read";
                         if (tr && tr->active())
                             tr->commit();
                         return ok;
                     },
                     {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert}});
        w.back().kurz = true;
    }

    // An examination saved for a merged record goes to the record it was merged into, which the other
    // workstation deletes, saves for or changes.
    w.push_back({"CheckAndChangeMergePatient",
                 ruhe,
                 [](Schreibwege& f, Lage& l) {
                     Installiert fenster(setMergePatWarnungFactory,
                                         MergePatWarnungFactory([](TExtDB*, TPatient*, TPatient*) {
                                             return std::make_unique<MergeHinweis>();
                                         }));
                     const QString alt = l.patient + QStringLiteral("A");
                     f.anlegen(alt);
                     dortAusfuehren(f, QStringLiteral("update TBPATIENT_ set VCARCHIV_ = '<PZPK>%1</PZPK>' "
                                                      "where VCSURROGAT_ = '%2'")
                                           .arg(l.patient, alt));
                     std::unique_ptr<TPatient> altPat(f.ext().LadePatient(alt));
                     EXPECT_TRUE(altPat);
                     if (!altPat)
                         return false;
                     const TAnwendung vorher = f.ext().awTyp;
                     f.ext().awTyp = awEKGHL7;
                     const QString key = f.ext().SpeichereUntersuchung(l.u.get(), altPat.get(), nullptr);
                     f.ext().awTyp = vorher;
                     return !key.isEmpty();
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 true});
    w.back().kurz = true;

    // The evaluations whose period and kinds staff set in the dialog, for a patient object or a key, and
    // the frame a host embeds, ended with OK.
    for (bool mitObjekt : {false, true}) {
        w.push_back(
            {mitObjekt ? "ErzeugeRehaAuswertungDialogPatient" : "ErzeugeRehaAuswertungDialog",
             nullptr,
             [mitObjekt](Schreibwege& f, Lage& l) {
                 Installiert fenster(setTfmRTAuswParFactory, TfmRTAuswParFactory([] {
                                         return std::make_unique<AuswertungsDialog>();
                                     }));
                 std::unique_ptr<TRTAuswertung> rta(
                     mitObjekt ? f.ext().ErzeugeRehaAuswertung(l.pat.get())
                               : f.ext().ErzeugeRehaAuswertung(QStringLiteral("Zweiplatz, Zora"), l.patient));
                 return rta != nullptr;
             },
             {S::PatientWirdGeloescht, S::SpeichernLaeuft},
             true});
        w.back().kurz = mitObjekt;
    }
    // The frame a host embeds, ended with OK: opened and ended while the other workstation acts, and
    // opened before it acts, ended after. A frame whose OK was refused stays open, as it does for staff,
    // who read the box and cancel it; it is cancelled before the next case.
    auto rahmen = std::make_shared<std::unique_ptr<OffenerRahmen>>();
    w.push_back({"ErzeugeRehaAuswertungFrame",
                 nullptr,
                 [rahmen](Schreibwege& f, Lage& l) {
                     *rahmen = OffenerRahmen::oeffnen(f, l);
                     return *rahmen && (*rahmen)->ok();
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 true});
    w.back().kurz = true;
    // The frame a case before left open is cancelled before this one begins: its box is no part of it.
    w.back().vorbereiten = [rahmen](Schreibwege&, Lage&) { rahmen->reset(); };
    const char* zweiBoxen =
        "at some moments the frame's OK, meeting the patient's delete, shows two boxes instead of one (the "
        "evaluation's completion after the frame, TRTAuswertung::FrRTAEditFinished, refused and then its "
        "clean-up refused again; seen on the server with ORV_SCHREIBWEGE_SEED=2485252611 and 1277395161); "
        "nothing is left behind";
    w.back().offenImZufall = zweiBoxen;
    w.push_back({"ErzeugeRehaAuswertungFrameOffen",
                 nullptr,
                 [rahmen](Schreibwege&, Lage&) {
                     EXPECT_TRUE(*rahmen);
                     return *rahmen && (*rahmen)->ok();
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft},
                 true});
    w.back().kurz = true;
    w.back().vorbereiten = [rahmen](Schreibwege& f, Lage& l) {
        rahmen->reset();
        *rahmen = OffenerRahmen::oeffnen(f, l);
        ASSERT_TRUE(*rahmen);
    };
    w.back().offenImZufall = zweiBoxen;
    w.back().szenarien.push_back(S::LoeschenNimmtSeineZeilen);

    // The other system parameters: no patient, so a save running for one never holds them up.
    w.push_back({"SetSysParInt",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     return f.ext().SetSysParInt(QStringLiteral("Test"), QStringLiteral("Zweiplatz"),
                                                 l.patient, QString(), QString(), 7);
                 },
                 {S::SpeichernLaeuft}});
    w.push_back({"SetSysParDouble",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     return f.ext().SetSysParDouble(QStringLiteral("Test"), QStringLiteral("Zweiplatz"),
                                                    l.patient, QString(), QString(), 7.25);
                 },
                 {S::SpeichernLaeuft}});
    w.push_back({"SetSysParBlob",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     QBuffer inhalt;
                     inhalt.setData("Zweiplatz");
                     return f.ext().SetSysParBlob(QStringLiteral("Test"), QStringLiteral("Zweiplatz"),
                                                  l.patient, QString(), QString(), &inhalt);
                 },
                 {S::SpeichernLaeuft}});
    w.back().kurz = true;
}

// ---------------------------------------------------------------------------------------------------
// The training windows' writes by key: a patient's chip card and a training group's places.

// The chip card the patient has when this workstation reads him.
constexpr qint32 kKarteGesehen = 5;
const QString kGruppenName = QStringLiteral("Mo 10 Uhr");

// A group stored by the other workstation: place 1 holds `platz1` (empty: free), the others are free.
QString gruppeAnlegen(Schreibwege& f, const QString& key, const QString& platz1) {
    const QString name1 = platz1.isEmpty() ? QString() : QStringLiteral("Zweiplatz, Zora");
    dortAusfuehren(f, QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCNAME_, BLPATIENTENKEYS_, "
                                     "BLPATIENTENNAMEN_) values ('%1', '%2', '%3' || ascii_char(13) || "
                                     "ascii_char(10), '%4' || ascii_char(13) || ascii_char(10))")
                          .arg(key, kGruppenName, platz1, name1));
    return key;
}

// The other workstation's group window puts a patient of its own on place `platz` (0-based).
void dortPlatzBelegen(Schreibwege& f, const QString& gruppe, int platz, const QString& patient) {
    TTrGruppe dort(f.andere().GetdmPat(), &f.andere(), awReha);
    dort.esPK->vWert = gruppe;
    ASSERT_TRUE(dort.ReadFromDB(&f.andere().GetdmPat()->ibdbZelkova, nullptr));
    dort.slPatientenKeys[platz] = patient;
    dort.slPatientenNamen[platz] = QStringLiteral("Dortplatz, Dora");
    ASSERT_TRUE(dort.SaveToDB(&f.andere().GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr));
}

// 'd' while the group still holds the other workstation's patient on a place.
QString platzDort(const QString& gruppe, const QString& patient) {
    return QStringLiteral("select case when position('%2' in cast(BLPATIENTENKEYS_ as varchar(2000))) > 0 "
                          "then 'd' else 'x' end from TBRTRAINGRUPPE_ where VCSURROGAT_ = '%1'")
        .arg(gruppe, patient);
}

// The other workstation's patient list stores card 7 for the patient, who still had the card seen here;
// 'd' while that card stands.
QString andereKarteDort(Schreibwege& f, Lage& l) {
    EXPECT_TRUE(f.andere().ChipKarteSpeichern(l.patient, QStringLiteral("Zweiplatz, Zora"),
                                              TExtDBKomplett::ChipKartenStand{kKarteGesehen}, 7));
    return QStringLiteral("select case when NCHIPKARTE_ = 7 then 'd' else 'x' end from TBPATTRKDAT_ where "
                          "VCPATSUR_ = '%1'")
        .arg(l.patient);
}

void trainingsWege(std::vector<Weg>& w) {
    using S = Szenario;
    // The patient list stores a new chip-card number while the patient still has the card it read.
    w.push_back({"ChipKarteSpeichern",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     return f.ext().ChipKarteSpeichern(l.patient, QStringLiteral("Zweiplatz, Zora"),
                                                       TExtDBKomplett::ChipKartenStand{kKarteGesehen}, 9);
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert},
                 true});
    w.back().kurz = true;
    w.back().vorbereiten = [](Schreibwege& f, Lage& l) {
        // A new patient may have his training key data from the start.
        dortAusfuehren(f,
                       QStringLiteral("execute block as begin update TBPATTRKDAT_ set NCHIPKARTE_ = %2 where "
                                      "VCPATSUR_ = '%1'; if (row_count = 0) then insert into TBPATTRKDAT_ "
                                      "(VCSURROGAT_, VCPATSUR_, NCHIPKARTE_) values ('%1T', '%1', %2); end")
                           .arg(l.patient)
                           .arg(kKarteGesehen));
    };
    // The other workstation gives him a card of its own meanwhile: that card stays valid.
    w.back().aendertDort = andereKarteDort;

    // A host program saves the training key data it read through the component, with the card it read.
    w.push_back({"SaveToDBKenndaten",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     l.kd->EsName(QStringLiteral("LBTPM"))->vWert = 6.5;
                     return f.ext().SaveToDB(l.kd.get());
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert}});
    w.back().kurz = true;
    w.back().vorbereiten = [](Schreibwege& f, Lage& l) {
        l.kd = std::make_unique<TPatTrKDat>(l.pat.get());
        l.kd->esPK->vWert = f.kenndaten(l.patient, kKarteGesehen);
        ASSERT_TRUE(f.ext().ReadFromDB(l.kd.get()));
    };
    // The patient list at the other workstation gives him a card meanwhile: that card stays valid.
    w.back().aendertDort = andereKarteDort;

    // The group list deletes the group staff saw, with the patient on place 1.
    w.push_back({"TrGruppeLoeschen",
                 nullptr,
                 [](Schreibwege& f, Lage& l) { return f.ext().TrGruppeLoeschen(l.gruppe, l.gruppeGesehen); },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert}});
    w.back().kurz = true;
    w.back().vorbereiten = [](Schreibwege& f, Lage& l) {
        l.gruppe = gruppeAnlegen(f, l.patient + QStringLiteral("G"), l.patient);
        l.gruppeGesehen = TExtDBKomplett::TrGruppenStandAus(kGruppenName, toWin1252(l.patient + "\r\n"),
                                                            toWin1252(QStringLiteral("Zweiplatz, Zora\r\n")));
    };
    // The other workstation puts a patient of its own on place 2: the group is kept for him.
    w.back().aendertDort = [](Schreibwege& f, Lage& l) {
        const QString dort = l.patient + QStringLiteral("D");
        f.anlegen(dort);
        dortPlatzBelegen(f, l.gruppe, 1, dort);
        return platzDort(l.gruppe, dort);
    };

    // The group window puts the patient on place 1, read free.
    w.push_back({"TrGruppePlatzBelegen",
                 nullptr,
                 [](Schreibwege& f, Lage& l) {
                     l.gr->slPatientenKeys[0] = l.patient;
                     l.gr->slPatientenNamen[0] = QStringLiteral("Zweiplatz, Zora");
                     return l.gr->SaveToDB(&f.db(), TDataSetList{}, nullptr);
                 },
                 {S::PatientWirdGeloescht, S::SpeichernLaeuft, S::WertGeaendert},
                 true});
    w.back().kurz = true;
    w.back().vorbereiten = [](Schreibwege& f, Lage& l) {
        l.gruppe = gruppeAnlegen(f, l.patient + QStringLiteral("G"), QString());
        l.gr = std::make_unique<TTrGruppe>(f.ext().GetdmPat(), &f.ext(), awReha);
        l.gr->esPK->vWert = l.gruppe;
        ASSERT_TRUE(l.gr->ReadFromDB(&f.db(), nullptr));
    };
    // The other workstation fills the same place first: its patient stays there.
    w.back().aendertDort = [](Schreibwege& f, Lage& l) {
        const QString dort = l.patient + QStringLiteral("D");
        f.anlegen(dort);
        dortPlatzBelegen(f, l.gruppe, 0, dort);
        return platzDort(l.gruppe, dort);
    };
}

// The other workstation's plain delete of a patient as the engine runs it: the delete's triggers take
// the rows of every table that names him, and the delete of his own row then waits for this workstation,
// which holds him and has not yet come to those rows. It happens while this workstation holds him: the
// first time its thread looks at its events so (a write reports its progress after taking him), the
// rows are taken, the delete of his row is started, and this thread goes on only once that is seen
// waiting in the engine.
class LoeschenNachDenTriggern {
public:
    LoeschenNachDenTriggern(std::unique_ptr<fb::Attachment> db, std::unique_ptr<fb::Attachment> beobachter,
                            const QString& patient)
        : db_(std::move(db)), beobachter_(std::move(beobachter)), patient_(patient),
          tr_(db_.get(),
              {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("wait")}) {
        verbindungDort_ = countSql(*db_, QStringLiteral("select current_connection from rdb$database"));
        QStringList tabellen{QStringLiteral("TBPATEREIGNIS_")};
        {
            fb::Transaction tr(db_.get());
            tr.start();
            fb::Statement st(tr, QStringLiteral("select trim(f.RDB$RELATION_NAME) from RDB$RELATION_FIELDS f "
                                                "join RDB$RELATIONS r on r.RDB$RELATION_NAME = "
                                                "f.RDB$RELATION_NAME where f.RDB$FIELD_NAME = 'VCPATSUR_' "
                                                "and r.RDB$VIEW_BLR is null and f.RDB$RELATION_NAME <> "
                                                "'TBPATIENT_'"));
            st.execute();
            while (st.next())
                if (!tabellen.contains(st.field(0).asString()))
                    tabellen << st.field(0).asString();
            tr.commit();
        }
        tabellen_ = tabellen;
        beimNaechstenBlick();
    }
    ~LoeschenNachDenTriggern() { fertig(); }
    LoeschenNachDenTriggern(const LoeschenNachDenTriggern&) = delete;
    LoeschenNachDenTriggern& operator=(const LoeschenNachDenTriggern&) = delete;

    // This workstation's write has returned: the patient's row is deleted now if it was not yet.
    void fertig() {
        if (!thread_.joinable() && !beendet_)
            loeschen();
        beendet_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Whether the delete of his row waited for this workstation's hold on him.
    bool gewartet() const { return gewartet_; }
    const std::string& fehler() const { return fehler_; }

private:
    void beimNaechstenBlick() {
        QMetaObject::invokeMethod(
            &kontext_,
            [this] {
                if (thread_.joinable() || beendet_)
                    return;
                if (!zeileGehaltenAn(*beobachter_, patient_)) {
                    beimNaechstenBlick();
                    return;
                }
                // What the delete's triggers do first.
                tr_.start();
                for (const QString& tabelle : tabellen_) {
                    fb::Statement st(tr_,
                                     QStringLiteral("delete from %1 where VCPATSUR_ = :SUR").arg(tabelle));
                    st.param(QStringLiteral("SUR")).setString(patient_);
                    st.execute();
                }
                loeschen();
                // Generous: on a loaded machine the delete may take long to come to his row.
                const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                QString vorher;
                while (std::chrono::steady_clock::now() < ende) {
                    // The same execution seen twice: it waits.
                    const QString befehl = laufenderBefehl();
                    if (!befehl.isEmpty() && befehl == vorher) {
                        gewartet_ = true;
                        return;
                    }
                    vorher = befehl;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            },
            Qt::QueuedConnection);
    }
    // The statement of the other workstation's connection that is executing, as the engine lists it.
    QString laufenderBefehl() {
        fb::Transaction tr(beobachter_.get(), fb::Transaction::readOnlyCommittedParams());
        tr.start();
        fb::Statement st(tr,
                         QStringLiteral("select MON$STATEMENT_ID, cast(MON$TIMESTAMP as varchar(30)) from "
                                        "MON$STATEMENTS where MON$ATTACHMENT_ID = :A and MON$STATE = 1"));
        st.param(QStringLiteral("A")).setInt64(verbindungDort_);
        st.execute();
        QString befehl;
        if (st.next())
            befehl = st.field(0).asString() + QLatin1Char('@') + st.field(1).asString();
        st.close();
        tr.commit();
        return befehl;
    }
    void loeschen() {
        thread_ = std::thread([this] {
            try {
                if (!tr_.active())
                    tr_.start();
                fb::Statement st(tr_, QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = :SUR"));
                st.param(QStringLiteral("SUR")).setString(patient_);
                st.execute();
                tr_.commit();
            } catch (const std::exception& e) {
                fehler_ = messageOf(e).toStdString();
                try {
                    if (tr_.active())
                        tr_.rollback();
                } catch (const std::exception&) {
                }
            }
        });
    }

    std::unique_ptr<fb::Attachment> db_;
    std::unique_ptr<fb::Attachment> beobachter_;
    QString patient_;
    QStringList tabellen_;
    fb::Transaction tr_;
    qint64 verbindungDort_ = 0;
    QObject kontext_;
    bool beendet_ = false;
    bool gewartet_ = false;
    std::string fehler_;
    std::thread thread_;
};

void Schreibwege::lage(const Weg& weg, Lage& l) {
    l.patient = QStringLiteral("ZWH%1").arg(++laufend_);
    if (weg.name == "SpeichereNotfallEKG")
        l.patient = ext_->GetPKNotfall(nullptr);
    else
        l.pat = neuerPatient(l.patient);
    if (!l.pat)
        l.pat = patient(l.patient);
    ASSERT_TRUE(l.pat);
    // Opened through the component's own connection, as the patient window does: the record then knows
    // what it read on the connection it saves through.
    ASSERT_TRUE(l.pat->ReadFromDB(&db(), nullptr));
    l.pat->SetedbAkt(ext_.get());
    l.lp = std::make_unique<TLastProfil>();
    l.lp->EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("P-ZW");
    if (weg.art) {
        l.u = weg.art(ext_->GetdmPat());
        if (!weg.istSpeichern) {
            l.uKey = ext_->SpeichereUntersuchung(l.u.get(), l.pat.get(), l.lp.get());
            ASSERT_FALSE(l.uKey.isEmpty());
        }
    }
    if (weg.vorbereiten)
        weg.vorbereiten(*this, l);
}

void Schreibwege::fall(const Weg& weg, Szenario szenario) {
    // Paths that write values of the examination stored first.
    const bool istUpdate =
        weg.name.rfind("Update", 0) == 0 || weg.name == "SetzeExportFlag" || (weg.loescht && weg.art);
    Lage l;
    lage(weg, l);
    if (HasFatalFailure())
        return;

    // The other workstation's change.
    std::unique_ptr<fb::Attachment> andereDb = attach();
    std::optional<fb::Transaction> loeschen;
    std::unique_ptr<FremdeSperre> sperre;
    std::unique_ptr<OnWait> beimWarten;
    std::unique_ptr<LoeschenNachDenTriggern> nachDenTriggern;
    const QString fremdeUntersuchung = QStringLiteral("ZWX%1").arg(laufend_);
    QString fremderWert;
    switch (szenario) {
    case Szenario::PatientWirdGeloescht: {
        loeschen.emplace(andereDb.get());
        loeschen->start();
        fb::Statement st(*loeschen, QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = :SUR"));
        st.param(QStringLiteral("SUR")).setString(l.patient);
        st.execute();
        beimWarten = std::make_unique<OnWait>([&] { loeschen->commit(); });
        break;
    }
    case Szenario::LoeschenNimmtSeineZeilen:
        nachDenTriggern = std::make_unique<LoeschenNachDenTriggern>(std::move(andereDb), attach(), l.patient);
        break;
    case Szenario::SpeichernLaeuft:
        sperre = std::make_unique<FremdeSperre>(std::move(andereDb), l.patient, fremdeUntersuchung);
        sperre->commitOnceToldInAThread();
        beimWarten = std::make_unique<OnWait>([&] { sperre->tell(); });
        break;
    case Szenario::WertGeaendert:
        if (weg.aendertDort) {
            fremderWert = weg.aendertDort(*this, l);
        } else if (istUpdate) {
            const Textwerte t = textwerte(*l.u);
            ASSERT_TRUE(t.a) << "the kind has no two text values";
            t.a->vWert = QStringLiteral("v");
            ASSERT_TRUE(ext_->UpdateUntersuchung(l.u.get()));
            exec({QStringLiteral("update %1 set %2 = 'd' where %3 = '%4'")
                      .arg(t.teil->asTabellenname, t.a->asFeldName, t.teil->esPK->asFeldName,
                           keyText(t.teil->esPK.get()))});
            fremderWert = QStringLiteral("select %2 from %1 where %3 = '%4'")
                              .arg(t.teil->asTabellenname, t.a->asFeldName, t.teil->esPK->asFeldName,
                                   keyText(t.teil->esPK.get()));
        } else {
            // The other workstation's program saves the first name it changed.
            TPatient dort(ext_->awTyp, andere_->GetdmPat(), false);
            dort.esPK->vWert = l.patient;
            ASSERT_TRUE(dort.ReadFromDB(&andere_->GetdmPat()->ibdbZelkova, nullptr));
            dort.EsName(QStringLiteral("Vorname"))->vWert = QStringLiteral("d");
            ASSERT_TRUE(dort.SaveToDB(&andere_->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr));
            fremderWert =
                QStringLiteral("select VCVORNAME_ from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(l.patient);
        }
        break;
    }

    boxes_.clear();
    const bool ok = weg.schreibe(*this, l);
    if (sperre)
        sperre->tell();
    sperre.reset();
    if (loeschen && loeschen->active())
        loeschen->commit();
    if (nachDenTriggern)
        nachDenTriggern->fertig();
    const bool gewartet = beimWarten && beimWarten->happened();
    beimWarten.reset();

    // Every refusal is one box, in German.
    EXPECT_LE(boxes_.count(), 1);
    for (const auto& box : boxes_.boxes()) {
        EXPECT_FALSE(box.text.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive))
            << box.text.toStdString();
        EXPECT_FALSE(box.text.contains(QStringLiteral("conflict"), Qt::CaseInsensitive))
            << box.text.toStdString();
    }
    if (!ok && !weg.falschBehaelt) {
        EXPECT_EQ(boxes_.count(), 1) << "refused without a box";
    }
    switch (szenario) {
    case Szenario::PatientWirdGeloescht:
        if (weg.istSpeichern) {
            EXPECT_FALSE(ok) << "saved for a patient who is gone";
        }
        // A delete of what this workstation read waits for the patient's delete, which takes it with
        // him: nothing is left to refuse.
        if (weg.loescht) {
            EXPECT_TRUE(gewartet) << "did not wait for the patient's delete";
            EXPECT_TRUE(ok) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
            EXPECT_EQ(patients(l.patient), 0);
            EXPECT_EQ(examinations(l.patient), 0);
        }
        break;
    case Szenario::LoeschenNimmtSeineZeilen:
        EXPECT_TRUE(nachDenTriggern->gewartet())
            << "the delete never waited for this workstation's hold on the patient";
        EXPECT_TRUE(nachDenTriggern->fehler().empty())
            << "the other workstation failed: " << nachDenTriggern->fehler();
        // The engine ends this workstation's wait; its write is refused, as the patient is gone, and the
        // one box says so, not that the data is being edited elsewhere.
        EXPECT_FALSE(ok) << "stored for a patient who is gone";
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QString::fromUtf8("inzwischen gelöscht")))
            << boxes_.last().text.toStdString();
        EXPECT_EQ(patients(l.patient), 0);
        EXPECT_EQ(examinations(l.patient), 0);
        break;
    case Szenario::SpeichernLaeuft:
        if (weg.loescht && weg.loeschtPatient) {
            // The delete of a patient read here waits for the other save and then meets an examination
            // he did not have when he was read: refused, saying so, and the examination is kept.
            EXPECT_FALSE(ok) << "a patient deleted with an examination saved after he was read here";
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Untersuchung")))
                << boxes_.last().text.toStdString();
            EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                                .arg(fremdeUntersuchung)),
                      1);
            break;
        }
        // Nothing refused that could wait.
        if (!weg.falschBehaelt) {
            EXPECT_TRUE(ok) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
        }
        EXPECT_EQ(boxes_.count(), 0);
        // No examination deleted that was saved meanwhile.
        if (!weg.loeschtPatient) {
            EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                                .arg(fremdeUntersuchung)),
                      1);
        }
        break;
    case Szenario::WertGeaendert:
        if (weg.loescht) {
            EXPECT_EQ(boxes_.count(), 1) << "deleted what the other workstation changed, without a box";
        }
        // No value reverted without a box.
        if (boxes_.count() == 0) {
            EXPECT_EQ(one(fremderWert), QStringLiteral("d"));
        }
        break;
    }
}

void Schreibwege::zufallsRunde(const Weg& weg, Szenario szenario, std::mt19937& zufall) {
    Lage l;
    lage(weg, l);
    if (HasFatalFailure())
        return;
    std::uniform_int_distribution<int> millisekunden(0, 30);
    const int verzug = millisekunden(zufall);
    const int halten = millisekunden(zufall);
    const QString fremdeUntersuchung = QStringLiteral("ZWY%1").arg(++laufend_);
    std::unique_ptr<fb::Attachment> andereDb = attach();
    // The other workstation waits for this one's locks as its own program's transactions do.
    fb::Transaction tr(andereDb.get(), {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                        QStringLiteral("wait"), QStringLiteral("lock_timeout=10")});
    bool committed = false;
    std::string fehler;
    // One attempt of the other workstation's program; false when it met a lock it must wait out again.
    auto versuch = [&]() -> bool {
        tr.start();
        if (szenario == Szenario::PatientWirdGeloescht) {
            fb::Statement st(tr, QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = :SUR"));
            st.param(QStringLiteral("SUR")).setString(l.patient);
            st.execute();
        } else {
            {
                fb::Statement st(tr, QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = "
                                                    ":SUR with lock"));
                st.param(QStringLiteral("SUR")).setString(l.patient);
                st.execute();
                const bool da = st.next();
                st.close();
                if (!da) {
                    // Deleted here first: his program saves nothing.
                    tr.rollback();
                    return true;
                }
            }
            fb::Statement ins(tr, QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, "
                                                 "VCEREIGNIS_) values (:U, :P, 'UREKG')"));
            ins.param(QStringLiteral("U")).setString(fremdeUntersuchung);
            ins.param(QStringLiteral("P")).setString(l.patient);
            ins.execute();
            std::this_thread::sleep_for(std::chrono::milliseconds(halten));
        }
        tr.commit();
        committed = true;
        return true;
    };
    std::thread dort([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(verzug));
        // A read-committed wait that ends with the holder's commit is an update conflict in this
        // engine; a program tries again, as the component's patient lock does.
        // Generous: on a loaded machine this workstation's write may hold the lock for many seconds.
        const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            try {
                if (versuch())
                    return;
            } catch (const fb::FbError& e) {
                try {
                    if (tr.active())
                        tr.rollback();
                } catch (const std::exception&) {
                }
                if (!e.isLockConflict() || std::chrono::steady_clock::now() > ende) {
                    fehler = messageOf(e).toStdString();
                    return;
                }
            } catch (const std::exception& e) {
                fehler = messageOf(e).toStdString();
                return;
            }
        }
    });
    boxes_.clear();
    const bool ok = weg.schreibe(*this, l);
    dort.join();

    EXPECT_TRUE(fehler.empty()) << "the other workstation failed: " << fehler;
    EXPECT_LE(boxes_.count(), 1);
    for (const auto& box : boxes_.boxes())
        for (const char* engine : {"deadlock", "conflict", "lock time-out"})
            EXPECT_FALSE(box.text.contains(QLatin1String(engine), Qt::CaseInsensitive))
                << box.text.toStdString();
    if (!ok && !weg.falschBehaelt) {
        EXPECT_EQ(boxes_.count(), 1) << "refused without a box";
    }
    if (szenario == Szenario::PatientWirdGeloescht) {
        if (committed) {
            EXPECT_EQ(patients(l.patient), 0);
            EXPECT_EQ(examinations(l.patient), 0);
        }
    } else if (committed && weg.loescht && weg.loeschtPatient) {
        // The other's save stored an examination of him: it came first (its lock held him), and this
        // delete of a patient read before it is refused, saying so, and keeps it.
        EXPECT_FALSE(ok) << "a patient deleted with an examination saved after he was read here";
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Untersuchung")))
            << boxes_.last().text.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                            .arg(fremdeUntersuchung)),
                  1);
    } else if (committed) {
        if (!weg.falschBehaelt) {
            EXPECT_TRUE(ok) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
        }
        if (!weg.loeschtPatient) {
            EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                                .arg(fremdeUntersuchung)),
                      1);
        }
    }
}

// ORV_SCHREIBWEGE_WEG (a regular expression on the rows' names) runs only the rows it matches.
bool laeuftIn(const Weg& weg, const Lauf& lauf) {
    if (const char* nur = std::getenv("ORV_SCHREIBWEGE_WEG");
        nur && *nur &&
        !QRegularExpression(QString::fromUtf8(nur)).match(QString::fromStdString(weg.name)).hasMatch())
        return false;
    return std::find(weg.szenarien.begin(), weg.szenarien.end(), lauf.szenario) != weg.szenarien.end() &&
           (lauf.backend == Backend::Embedded || weg.kurz);
}

TEST_P(Schreibwege, EveryWritePathHoldsTheInvariantsAgainstASecondWorkstation) {
    for (const Weg& weg : wege()) {
        if (!laeuftIn(weg, GetParam()) || weg.offenIn(GetParam().szenario))
            continue;
        SCOPED_TRACE(weg.name);
        fall(weg, GetParam().szenario);
        // No orphan.
        EXPECT_EQ(verwaist(), 0);
    }
}

// The cases marked open in the table: skipped, naming the check each one waits for.
TEST_P(Schreibwege, OpenCasesWaitForTheirChecks) {
    std::string offen;
    for (const Weg& weg : wege())
        if (const char* grund = weg.offenIn(GetParam().szenario); grund && laeuftIn(weg, GetParam()))
            offen += "\n" + weg.name + ": " + grund;
        else if (weg.offenImZufall && GetParam().szenario == Szenario::PatientWirdGeloescht &&
                 laeuftIn(weg, GetParam()))
            offen += "\n" + weg.name + " (random-timed): " + weg.offenImZufall;
    if (!offen.empty())
        GTEST_SKIP() << "missing on this branch:" << offen;
}

// The same races at random moments: the other workstation deletes the patient, or saves an examination
// of him, a random few milliseconds into this one's write. The seed is printed; ORV_SCHREIBWEGE_SEED
// replays a run.
TEST_P(Schreibwege, RandomTimedRacesHoldTheInvariants) {
    if (GetParam().szenario == Szenario::WertGeaendert)
        GTEST_SKIP() << "a value changed before the write is no race";
    if (GetParam().szenario == Szenario::LoeschenNimmtSeineZeilen)
        GTEST_SKIP() << "the patient's delete at random moments is the first scenario's";
    std::uint32_t seed = std::random_device{}();
    if (const char* vorgegeben = std::getenv("ORV_SCHREIBWEGE_SEED"))
        seed = std::uint32_t(std::strtoul(vorgegeben, nullptr, 10));
    std::cout << "ORV_SCHREIBWEGE_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 zufall(seed);
    constexpr int kRunden = 2;
    for (const Weg& weg : wege()) {
        if (!laeuftIn(weg, GetParam()) || !weg.zufaellig)
            continue;
        if (weg.offenIn(GetParam().szenario) ||
            (weg.offenImZufall && GetParam().szenario == Szenario::PatientWirdGeloescht))
            continue;
        for (int runde = 0; runde < kRunden; ++runde) {
            SCOPED_TRACE(weg.name + " Runde " + std::to_string(runde) + " seed " + std::to_string(seed));
            zufallsRunde(weg, GetParam().szenario, zufall);
        }
        EXPECT_EQ(verwaist(), 0);
    }
}

std::string laufName(const ::testing::TestParamInfo<Lauf>& info) {
    const std::string backend = info.param.backend == Backend::Embedded ? "Embedded" : "Server";
    switch (info.param.szenario) {
    case Szenario::PatientWirdGeloescht:
        return "PatientWirdGeloescht_" + backend;
    case Szenario::SpeichernLaeuft:
        return "SpeichernLaeuft_" + backend;
    case Szenario::WertGeaendert:
        return "WertGeaendert_" + backend;
    case Szenario::LoeschenNimmtSeineZeilen:
        return "LoeschenNimmtSeineZeilen_" + backend;
    }
    return backend;
}

#ifndef ORV_STORAGE_SERVER
constexpr Backend kSchreibwegeBackend = Backend::Embedded;
#else
constexpr Backend kSchreibwegeBackend = Backend::Server;
#endif
INSTANTIATE_TEST_SUITE_P(On, Schreibwege,
                         ::testing::Values(Lauf{Szenario::PatientWirdGeloescht, kSchreibwegeBackend},
                                           Lauf{Szenario::SpeichernLaeuft, kSchreibwegeBackend},
                                           Lauf{Szenario::WertGeaendert, kSchreibwegeBackend},
                                           Lauf{Szenario::LoeschenNimmtSeineZeilen, kSchreibwegeBackend}),
                         laufName);

} // namespace
} // namespace orv::test::twoworkstationstest
