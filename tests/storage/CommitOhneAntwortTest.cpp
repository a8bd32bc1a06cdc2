// A save, or an examination's update or delete, whose commit gets no answer because the server's process
// halts (as a cut network looks) just as the commit goes out: the server may carry the commit out once it
// runs again, so the box must say what the database then holds, stored or not, or that it is not known; never
// "nothing stored" for an examination that is there, which a retry would store a second time under new keys.
// The same for a chip card and a group delete, and for a connection an administrator ends before the commit.
#include <gtest/gtest.h>

#include "db/eddmPatient.h"
#include "fb/DatabaseInfo.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "records/edcUParAusw.h"
#include "storage/extdbKomplett.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/AnswerProxy.h"
#include "tests/support/HaltedServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <csignal>
#include <sys/types.h>

using namespace orv;
using namespace orv::test;

namespace commitohneantwort {
namespace {

// The statement that stores the patient of these cases, Frieda Funkstille, under `key`.
QString friedaFunkstille(const QString& key) {
    return QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                          "DTGEBDATUM_) values ('%1', 'Funkstille', 'Frieda', 'W', '1958-03-04')")
        .arg(key);
}

// How a commit goes without answer: the network loses its answer, or its request, or the server's process
// halts as it goes out.
enum class Netz { AntwortVerloren, AnfrageVerloren, ServerAngehalten };

void stoeren(Netz wie, AnswerProxy& netz, HaltedServer& server, fb::Attachment& db) {
    switch (wie) {
    case Netz::AntwortVerloren:
        netz.dropAnswers();
        break;
    case Netz::AnfrageVerloren:
        netz.dropRequests();
        break;
    case Netz::ServerAngehalten:
        anhaltenMitKurzerSchranke(server, db);
        break;
    }
}

// Runs `action` once, the first time the debug output starts with `prefix`.
class BeiAusgabe {
public:
    BeiAusgabe(QString prefix, std::function<void()> action)
        : prefix_(std::move(prefix)), action_(std::move(action)) {
        previous_ = setDebugSink([this](const QString& text) {
            if (!done_ && text.startsWith(prefix_)) {
                done_ = true;
                action_();
            }
            if (previous_)
                previous_(text);
            if (qEnvironmentVariableIsSet("ORV_TEST_DEBUG"))
                fprintf(stderr, "debug: %s\n", qPrintable(text));
        });
    }
    ~BeiAusgabe() { setDebugSink(previous_); }
    BeiAusgabe(const BeiAusgabe&) = delete;
    BeiAusgabe& operator=(const BeiAusgabe&) = delete;

private:
    QString prefix_;
    std::function<void()> action_;
    DebugSink previous_;
    std::atomic<bool> done_ = false;
};

struct Fall {
    const char* name;
    // The server runs again once the save looks what its commit left (else only after the save).
    bool weiterBeimNachsehen;
};

class CommitOhneAntwort : public StorageServerTest, public ::testing::WithParamInterface<Fall> {
protected:
    void SetUp() override {
        StorageServerTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
    }
    void TearDown() override {
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
        StorageServerTest::TearDown();
    }
    QString boxText() const { return boxes_.count() == 0 ? QString() : boxes_.last().text; }

    // Runs `schreibe` with the server's process halted as its commit goes out, running again once the
    // look-up begins when the case says so, and waits until the server has let go of the connection that
    // sent the commit (it may still carry out a commit it read before). The boxes shown are in `boxes_`.
    void ohneAntwort(const std::function<void()>& schreibe) {
        fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
        const qint64 nummer = verbindungsNummer();
        // Short bounds, so that the case runs in moments; the data module's are the same code.
        laufendeSchranke(db);
        db.setConnectTimeout(2);
        {
            orv::test::HaltedServer server(60);
            ASSERT_TRUE(server.known());
            TExtDBKomplett::setBeforeSaveCommitForTesting([&] { anhaltenMitKurzerSchranke(server, db); });
            BeiAusgabe nachsehen(QStringLiteral("Speicherstand: Verbindung"), [&] {
                if (GetParam().weiterBeimNachsehen)
                    weiterMitLaufenderSchranke(server, db);
            });
            boxes_.clear();
            EXPECT_NO_THROW(schreibe());
            TExtDBKomplett::setBeforeSaveCommitForTesting({});
        }
        laufendeSchranke(db);
        bisVerbindungWeg(nummer);
    }
};

// The box tells what the database holds once the server has let go of the connection that sent the
// commit: stored with the key returned, not stored (and the next try stores it once), or not known while
// the server could not be asked. Guaranteed by the engine's all-or-nothing commit, its rollback of an ended
// connection's transaction, and the key the generator handed out before the insert.
TEST_P(CommitOhneAntwort, BoxSaysWhatTheDatabaseHoldsAfterACommitWithoutAnswer) {
    const Fall fall = GetParam();
    const QString patientKey = QStringLiteral("CNA%1").arg(fall.weiterBeimNachsehen ? 1 : 2);
    exec({friedaFunkstille(patientKey)});
    auto pat = patient(patientKey);
    ASSERT_TRUE(pat);
    fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
    const qint64 nummer = verbindungsNummer();
    // Short bounds, so that the case runs in moments; the data module's are the same code.
    laufendeSchranke(db);
    db.setConnectTimeout(2);
    TRuheEKG u(QString(), ext_->GetdmPat());
    QString key;
    {
        orv::test::HaltedServer server(60);
        ASSERT_TRUE(server.known());
        TExtDBKomplett::setBeforeSaveCommitForTesting([&] { anhaltenMitKurzerSchranke(server, db); });
        BeiAusgabe nachsehen(QStringLiteral("Speicherstand: Verbindung"), [&] {
            if (fall.weiterBeimNachsehen)
                weiterMitLaufenderSchranke(server, db);
        });
        boxes_.clear();
        EXPECT_NO_THROW(key = ext_->SpeichereRuheEKG(&u, pat.get()));
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
    }
    laufendeSchranke(db);
    const QString box = boxText();
    if (qEnvironmentVariableIsSet("ORV_TEST_DEBUG"))
        fprintf(stderr, "box: %s\n", qPrintable(box));
    ASSERT_EQ(boxes_.count(), 1) << box.toStdString();
    // What the database holds, once the server has let go of that connection (it may still carry out the
    // commit it read before).
    const QString examination = keyText(u.esPK.get());
    ASSERT_FALSE(examination.isEmpty());
    bisVerbindungWeg(nummer);
    const qint64 stored = count(
        QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(examination));

    EXPECT_FALSE(box.contains(QStringLiteral("nichts gespeichert"))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("Meldung der Datenbank"))) << box.toStdString();
    // The patient by name and birth date.
    EXPECT_TRUE(box.contains(QStringLiteral("Funkstille, Frieda, geb. 04.03.1958"))) << box.toStdString();
    if (box.contains(QStringLiteral("trotzdem vollständig gespeichert"))) {
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(key, examination);
    } else if (box.contains(QStringLiteral("wurde nicht gespeichert"))) {
        EXPECT_EQ(stored, 0);
        EXPECT_TRUE(key.isEmpty());
        // The recording is still in memory and the next try stores it once.
        boxes_.clear();
        EXPECT_FALSE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty()) << boxText().toStdString();
        EXPECT_EQ(
            count(
                QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = '%1'").arg(patientKey)),
            1);
    } else {
        EXPECT_TRUE(box.contains(QStringLiteral("ist nicht bekannt"))) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("in den Untersuchungen des Patienten"))) << box.toStdString();
        EXPECT_TRUE(key.isEmpty());
    }
    // A server that could not be asked leaves the outcome unknown; one running again tells it.
    EXPECT_EQ(box.contains(QStringLiteral("ist nicht bekannt")), !fall.weiterBeimNachsehen)
        << box.toStdString();
    // The next operation connects anew and works.
    boxes_.clear();
    EXPECT_GE(ext_->UntersuchungsAnzahl(QStringLiteral("PAT1")), 0);
    EXPECT_EQ(boxes_.count(), 0) << boxText().toStdString();
}

// The same for the writes by key of the training windows: a chip card given in the patient list and a
// training group deleted from its list. Never "not stored" or "nothing changed" for a card that is there
// or a group that is gone; the number, from a generator, and the group's key, never handed out again,
// tell what the commit did.
TEST_P(CommitOhneAntwort, ChipCardAndGroupDeleteSayWhatTheDatabaseHoldsAfterACommitWithoutAnswer) {
    const Fall fall = GetParam();
    const QString n = fall.weiterBeimNachsehen ? QStringLiteral("1") : QStringLiteral("2");
    struct Vorgang {
        const char* name;
        std::function<bool()> schreibe;
        QString gehalten;   // counts 1 while what the write asked for is in the database
        QString getan;      // the box when it is, after all
        QString nichtGetan; // the box when it is not
        QString nachsehen;  // the box when it is not known: where to look
    };
    const QString patientKey = QStringLiteral("CNK") + n;
    const QString gruppe = QStringLiteral("CNG") + n;
    exec({friedaFunkstille(patientKey),
          QStringLiteral("execute block as begin update TBPATTRKDAT_ set NCHIPKARTE_ = 5 where VCPATSUR_ = "
                         "'%1'; if (row_count = 0) then insert into TBPATTRKDAT_ (VCSURROGAT_, VCPATSUR_, "
                         "NCHIPKARTE_) values ('%1T', '%1', 5); end")
              .arg(patientKey),
          QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCNAME_) values ('%1', 'Mo 10 Uhr')")
              .arg(gruppe)});
    const Vorgang vorgaenge[] = {
        {"Chipkarte",
         [&] {
             return ext_->ChipKarteSpeichern(patientKey, QStringLiteral("Funkstille, Frieda"),
                                             TExtDBKomplett::ChipKartenStand{5}, 9);
         },
         QStringLiteral("select count(*) from TBPATTRKDAT_ where VCPATSUR_ = '%1' and NCHIPKARTE_ = 9")
             .arg(patientKey),
         QString::fromUtf8("Die Chipkartennummer 9 ist trotzdem für den Patienten \u201EFunkstille, "
                           "Frieda\u201C gespeichert"),
         QString::fromUtf8("Die Chipkartennummer 9 wurde für den Patienten \u201EFunkstille, Frieda\u201C "
                           "nicht gespeichert"),
         QStringLiteral("in den Trainingsdaten des Patienten nach")},
        {"Gruppe löschen",
         [&] {
             return ext_->TrGruppeLoeschen(
                 gruppe, TExtDBKomplett::TrGruppenStandAus(QStringLiteral("Mo 10 Uhr"), {}, {}));
         },
         QStringLiteral("select case when count(*) = 0 then 1 else 0 end from TBRTRAINGRUPPE_ where "
                        "VCSURROGAT_ = '%1'")
             .arg(gruppe),
         QString::fromUtf8("Die Trainingsgruppe \u201EMo 10 Uhr\u201C ist trotzdem gelöscht"),
         QString::fromUtf8("Die Trainingsgruppe \u201EMo 10 Uhr\u201C wurde nicht gelöscht"),
         QStringLiteral("in der Liste der Trainingsgruppen nach")},
    };
    for (const Vorgang& v : vorgaenge) {
        SCOPED_TRACE(v.name);
        // Connected anew by the component after the case before lost its connection.
        ASSERT_GE(ext_->UntersuchungsAnzahl(patientKey), 0);
        fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
        const qint64 nummer = verbindungsNummer();
        laufendeSchranke(db);
        db.setConnectTimeout(2);
        bool ok = false;
        {
            orv::test::HaltedServer server(60);
            ASSERT_TRUE(server.known());
            TExtDBKomplett::setBeforeSaveCommitForTesting([&] { anhaltenMitKurzerSchranke(server, db); });
            BeiAusgabe nachsehen(QStringLiteral("Speicherstand: Verbindung"), [&] {
                if (fall.weiterBeimNachsehen)
                    weiterMitLaufenderSchranke(server, db);
            });
            boxes_.clear();
            EXPECT_NO_THROW(ok = v.schreibe());
            TExtDBKomplett::setBeforeSaveCommitForTesting({});
        }
        laufendeSchranke(db);
        const QString box = boxText();
        ASSERT_EQ(boxes_.count(), 1) << box.toStdString();
        bisVerbindungWeg(nummer);
        const bool gehalten = count(v.gehalten) == 1;
        for (const char* falsch :
             {"nichts gespeichert", "nichts verändert", "abgelehnt", "Meldung der Datenbank"})
            EXPECT_FALSE(box.contains(QString::fromUtf8(falsch))) << box.toStdString();
        if (box.contains(v.getan)) {
            EXPECT_TRUE(gehalten);
            EXPECT_TRUE(ok);
        } else if (box.contains(v.nichtGetan)) {
            EXPECT_FALSE(gehalten);
            EXPECT_FALSE(ok);
        } else {
            EXPECT_TRUE(box.contains(QStringLiteral("ist nicht bekannt"))) << box.toStdString();
            EXPECT_TRUE(box.contains(v.nachsehen)) << box.toStdString();
            EXPECT_FALSE(ok);
        }
        EXPECT_EQ(box.contains(QStringLiteral("ist nicht bekannt")), !fall.weiterBeimNachsehen)
            << box.toStdString();
    }
}

// An administrator ends the workstation's connection while the chip card, the group delete or one of the
// examination and patient deletes is written, before its commit: the server answers the commit with the
// end of the connection and rolls the write back, so the box says that the connection broke and nothing
// was stored or deleted, and the database holds what it held before.
TEST_P(CommitOhneAntwort, WritesAndDeletesMeetingAnEndedConnectionSayNothingWasDone) {
    if (!GetParam().weiterBeimNachsehen)
        GTEST_SKIP() << "no server halted here: one run is enough";
    struct Vorgang {
        const char* name;
        std::function<bool()> schreibe;
        QString unveraendert; // counts 1 while the database holds what it held before
        QString box;
    };
    exec({friedaFunkstille(QStringLiteral("CNV1")),
          QStringLiteral("execute block as begin update TBPATTRKDAT_ set NCHIPKARTE_ = 5 where VCPATSUR_ = "
                         "'CNV1'; if (row_count = 0) then insert into TBPATTRKDAT_ (VCSURROGAT_, VCPATSUR_, "
                         "NCHIPKARTE_) values ('CNV1T', 'CNV1', 5); end"),
          QStringLiteral("insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCNAME_) values ('CNVG', 'Mo 10 Uhr')"),
          friedaFunkstille(QStringLiteral("CNV2")),
          QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('CNVU', "
                         "'CNV2', 'UREKG')")});
    const QString nichtsGeloescht = QString::fromUtf8("Die Verbindung zum Datenbankserver ist unterbrochen "
                                                      "oder der Server antwortet nicht; es wurde nichts "
                                                      "gelöscht");
    // The patient CNV2 with his one examination, both still there.
    const QString beideDa = QStringLiteral(
        "select count(*) from TBPATIENT_ where VCSURROGAT_ = 'CNV2' and exists (select 1 from TBPATEREIGNIS_ "
        "where VCSURROGAT_ = 'CNVU' and VCPATSUR_ = 'CNV2')");
    const QString unterbrochen = QString::fromUtf8(
        "Die Verbindung zum Datenbankserver ist unterbrochen oder der Server antwortet nicht; ");
    const Vorgang vorgaenge[] = {
        {"Chipkarte",
         [&] {
             return ext_->ChipKarteSpeichern(QStringLiteral("CNV1"), QStringLiteral("Funkstille, Frieda"),
                                             TExtDBKomplett::ChipKartenStand{5}, 9);
         },
         QStringLiteral("select count(*) from TBPATTRKDAT_ where VCPATSUR_ = 'CNV1' and NCHIPKARTE_ = 5"),
         QStringLiteral("Die Chipkartennummer 9 wurde nicht gespeichert.\n\n") + unterbrochen +
             QStringLiteral("es wurde nichts gespeichert")},
        {"Gruppe löschen",
         [&] {
             return ext_->TrGruppeLoeschen(QStringLiteral("CNVG"), TExtDBKomplett::TrGruppenStandAus(
                                                                       QStringLiteral("Mo 10 Uhr"), {}, {}));
         },
         QStringLiteral("select count(*) from TBRTRAINGRUPPE_ where VCSURROGAT_ = 'CNVG'"),
         QString::fromUtf8("Die Trainingsgruppe \u201EMo 10 Uhr\u201C wurde nicht gelöscht: ") +
             unterbrochen + QString::fromUtf8("es wurde nichts gelöscht")},
        {"Untersuchung löschen",
         [&] { return ext_->UntersuchungPatientLoeschen(QStringLiteral("CNVU"), QStringLiteral("CNV2"), 1); },
         beideDa, nichtsGeloescht},
        {"Untersuchung und leeren Patienten löschen",
         [&] { return ext_->UntersuchungPatientLoeschen(QStringLiteral("CNVU"), QStringLiteral("CNV2"), 2); },
         beideDa, nichtsGeloescht},
        {"Patient löschen",
         [&] { return ext_->UntersuchungPatientLoeschen(QString(), QStringLiteral("CNV2"), 3); }, beideDa,
         nichtsGeloescht},
    };
    for (const Vorgang& v : vorgaenge) {
        SCOPED_TRACE(v.name);
        ASSERT_GE(ext_->UntersuchungsAnzahl(QStringLiteral("CNV1")), 0);
        const qint64 nummer = verbindungsNummer();
        TExtDBKomplett::setBeforeSaveCommitForTesting([&] {
            exec({QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(nummer)});
        });
        boxes_.clear();
        bool ok = true;
        EXPECT_NO_THROW(ok = v.schreibe());
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
        EXPECT_FALSE(ok);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxText().startsWith(v.box)) << boxText().toStdString();
        EXPECT_EQ(count(v.unveraendert), 1);
    }
    // The next operation connects anew and works.
    boxes_.clear();
    EXPECT_GE(ext_->UntersuchungsAnzahl(QStringLiteral("CNV1")), 0);
    EXPECT_EQ(boxes_.count(), 0) << boxText().toStdString();
}

// An examination's delete whose commit gets no answer: the box says whether the examination is deleted,
// still there or not known, never that the outcome is uncertain without having looked; the answer is
// true only when its row is gone. Guaranteed as the save's look-up is.
TEST_P(CommitOhneAntwort, DeleteBoxSaysWhatTheDatabaseHoldsAfterACommitWithoutAnswer) {
    const Fall fall = GetParam();
    const QString patientKey = QStringLiteral("CND%1").arg(fall.weiterBeimNachsehen ? 1 : 2);
    exec({friedaFunkstille(patientKey)});
    auto pat = patient(patientKey);
    ASSERT_TRUE(pat);
    TRuheEKG u(QString(), ext_->GetdmPat());
    u.uparAufn->EsName(QStringLiteral("UBeginn"))->vWert = wallClock(QDate(2026, 12, 3), QTime(9, 30));
    const QString examination = ext_->SpeichereRuheEKG(&u, pat.get());
    ASSERT_FALSE(examination.isEmpty()) << boxText().toStdString();
    bool deleted = false;
    ohneAntwort([&] { deleted = ext_->UntersuchungLoeschen(examination); });
    const QString box = boxText();
    ASSERT_EQ(boxes_.count(), 1) << box.toStdString();
    // Known by its key alone, it is named as staff know it, with its patient.
    EXPECT_TRUE(
        box.contains(QString::fromUtf8("Untersuchung \u201ERuhe-EKG vom 03.12.2026\u201C des Patienten "
                                       "\u201EFunkstille, Frieda, geb. 04.03.1958\u201C")))
        << box.toStdString();
    const qint64 stored = count(
        QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(examination));
    EXPECT_FALSE(box.contains(QStringLiteral("nicht sicher"))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("Meldung der Datenbank"))) << box.toStdString();
    if (box.contains(QStringLiteral("trotzdem gelöscht"))) {
        EXPECT_EQ(stored, 0);
        EXPECT_TRUE(deleted);
    } else if (box.contains(QStringLiteral("wurde nicht gelöscht"))) {
        EXPECT_EQ(stored, 1);
        EXPECT_FALSE(deleted);
    } else {
        EXPECT_TRUE(box.contains(QStringLiteral("ist nicht bekannt"))) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("in den Untersuchungen des Patienten"))) << box.toStdString();
        EXPECT_FALSE(deleted);
    }
    EXPECT_EQ(box.contains(QStringLiteral("ist nicht bekannt")), !fall.weiterBeimNachsehen)
        << box.toStdString();
    boxes_.clear();
    EXPECT_GE(ext_->UntersuchungsAnzahl(patientKey), 0);
    EXPECT_EQ(boxes_.count(), 0) << boxText().toStdString();
}

// A patient's delete, and an examination's delete that takes its then empty patient with it, whose commit
// gets no answer: the box names the patient and says whether he is deleted (with the examination), still
// there, or not known and where to look; never that the outcome is uncertain without having looked. The
// answer is true only when his row is gone. Guaranteed by the engine's all-or-nothing commit, its rollback
// of an ended connection's transaction and his key, never handed out again.
TEST_P(CommitOhneAntwort, PatientDeleteBoxSaysWhatTheDatabaseHoldsAfterACommitWithoutAnswer) {
    const Fall fall = GetParam();
    const QString wer = QString::fromUtf8("\u201EFunkstille, Frieda, geb. 04.03.1958\u201C");
    // The examination known by its key alone, named as staff know it.
    const QString ekg = QString::fromUtf8("\u201ERuhe-EKG vom 03.12.2026\u201C");
    struct Vorgang {
        const char* name;
        int modus;            // of UntersuchungPatientLoeschen
        bool mitUntersuchung; // his only examination goes with him
        QString getan;        // the box when he is deleted, after all
        QString nichtGetan;   // the box when he is not
        QString nachsehen;    // the box when it is not known: where to look
    };
    const Vorgang vorgaenge[] = {
        {"Patient", 3, false, QStringLiteral("Der Patient %1 ist trotzdem gelöscht").arg(wer),
         QStringLiteral("Der Patient %1 wurde nicht gelöscht").arg(wer),
         QStringLiteral("in der Patientenliste nach")},
        {"Untersuchung und leerer Patient", 2, true,
         QStringLiteral("Die Untersuchung %1 des Patienten %2 und der Patient selbst sind trotzdem gelöscht")
             .arg(ekg, wer),
         QStringLiteral(
             "Die Untersuchung %1 des Patienten %2 wurde nicht gelöscht, der Patient selbst auch nicht")
             .arg(ekg, wer),
         QStringLiteral("in der Patientenliste und in den Untersuchungen des Patienten nach")},
    };
    int n = 0;
    for (const Vorgang& v : vorgaenge) {
        SCOPED_TRACE(v.name);
        const QString patientKey = QStringLiteral("CNP%1%2").arg(fall.weiterBeimNachsehen ? 1 : 2).arg(++n);
        exec({friedaFunkstille(patientKey)});
        // Connected anew by the component after the case before lost its connection.
        ASSERT_GE(ext_->UntersuchungsAnzahl(patientKey), 0);
        QString examination;
        if (v.mitUntersuchung) {
            auto pat = patient(patientKey);
            ASSERT_TRUE(pat);
            TRuheEKG u(QString(), ext_->GetdmPat());
            u.uparAufn->EsName(QStringLiteral("UBeginn"))->vWert =
                wallClock(QDate(2026, 12, 3), QTime(9, 30));
            examination = ext_->SpeichereRuheEKG(&u, pat.get());
            ASSERT_FALSE(examination.isEmpty()) << boxText().toStdString();
        }
        bool deleted = false;
        ohneAntwort([&] { deleted = ext_->UntersuchungPatientLoeschen(examination, patientKey, v.modus); });
        const QString box = boxText();
        ASSERT_EQ(boxes_.count(), 1) << box.toStdString();
        const qint64 patienten =
            count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(patientKey));
        const qint64 untersuchungen = count(
            QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = '%1'").arg(patientKey));
        for (const char* falsch : {"nicht sicher", "Meldung der Datenbank", "gespeichert"})
            EXPECT_FALSE(box.contains(QString::fromUtf8(falsch))) << box.toStdString();
        if (box.contains(v.getan)) {
            EXPECT_EQ(patienten, 0);
            EXPECT_EQ(untersuchungen, 0);
            EXPECT_TRUE(deleted);
        } else if (box.contains(v.nichtGetan)) {
            EXPECT_EQ(patienten, 1);
            EXPECT_EQ(untersuchungen, v.mitUntersuchung ? 1 : 0);
            EXPECT_FALSE(deleted);
        } else {
            EXPECT_TRUE(box.contains(QStringLiteral("ist nicht bekannt"))) << box.toStdString();
            EXPECT_TRUE(box.contains(wer)) << box.toStdString();
            if (v.mitUntersuchung)
                EXPECT_TRUE(box.contains(ekg)) << box.toStdString();
            EXPECT_TRUE(box.contains(v.nachsehen)) << box.toStdString();
            EXPECT_FALSE(deleted);
        }
        EXPECT_EQ(box.contains(QStringLiteral("ist nicht bekannt")), !fall.weiterBeimNachsehen)
            << box.toStdString();
    }
    boxes_.clear();
    EXPECT_GE(ext_->UntersuchungsAnzahl(QStringLiteral("PAT1")), 0);
    EXPECT_EQ(boxes_.count(), 0) << boxText().toStdString();
}

// An examination's update whose commit gets no answer: the box says whether the changes are stored, not
// stored or not known, never that the outcome is uncertain without having looked; the answer is true only
// when the database holds the changed value. Guaranteed by the engine's all-or-nothing commit, its rollback
// of an ended connection's transaction, and the version its transaction gave the rows it locked.
TEST_P(CommitOhneAntwort, UpdateBoxSaysWhatTheDatabaseHoldsAfterACommitWithoutAnswer) {
    const Fall fall = GetParam();
    const QString patientKey = QStringLiteral("CNU%1").arg(fall.weiterBeimNachsehen ? 1 : 2);
    exec({friedaFunkstille(patientKey)});
    auto pat = patient(patientKey);
    ASSERT_TRUE(pat);
    TRuheEKG u(QString(), ext_->GetdmPat());
    u.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Alt");
    const QString examination = ext_->SpeichereRuheEKG(&u, pat.get());
    ASSERT_FALSE(examination.isEmpty()) << boxText().toStdString();
    const QString findings = keyText(u.uparAusw->esPK.get());
    const auto befundetDurch = [&] {
        return one(QStringLiteral("select VCBEFUNDETDURCH_ from TBUPARAUSW_ where VCSURROGAT_ = '%1'")
                       .arg(findings));
    };
    ASSERT_EQ(befundetDurch(), QStringLiteral("Dr. Alt"));
    u.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    bool updated = false;
    ohneAntwort([&] { updated = ext_->UpdateRuheEKG(&u); });
    const QString box = boxText();
    ASSERT_EQ(boxes_.count(), 1) << box.toStdString();
    const QString stored = befundetDurch();
    EXPECT_FALSE(box.contains(QStringLiteral("nicht sicher"))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("Meldung der Datenbank"))) << box.toStdString();
    if (box.contains(QStringLiteral("trotzdem vollständig gespeichert"))) {
        EXPECT_EQ(stored, QStringLiteral("Dr. Neu"));
        EXPECT_TRUE(updated);
    } else if (box.contains(QStringLiteral("wurden nicht gespeichert"))) {
        EXPECT_EQ(stored, QStringLiteral("Dr. Alt"));
        EXPECT_FALSE(updated);
    } else {
        EXPECT_TRUE(box.contains(QStringLiteral("ist nicht bekannt"))) << box.toStdString();
        EXPECT_FALSE(updated);
    }
    EXPECT_EQ(box.contains(QStringLiteral("ist nicht bekannt")), !fall.weiterBeimNachsehen)
        << box.toStdString();
    boxes_.clear();
    EXPECT_GE(ext_->UntersuchungsAnzahl(patientKey), 0);
    EXPECT_EQ(boxes_.count(), 0) << boxText().toStdString();
}

// Another desk writes every row of the examination once the server has let go of the connection whose
// commit got no answer, before this desk looks: whether this desk's update was committed can no longer be
// told from the rows, and the box says it is not known instead of taking the other desk's rows for this
// desk's outcome either way.
TEST_P(CommitOhneAntwort, UpdateWhoseRowsAnotherDeskWroteSinceIsNotKnown) {
    const Fall fall = GetParam();
    if (!fall.weiterBeimNachsehen)
        GTEST_SKIP() << "the other desk needs the server running";
    const QString patientKey = QStringLiteral("CNW1");
    exec({friedaFunkstille(patientKey)});
    auto pat = patient(patientKey);
    ASSERT_TRUE(pat);
    TRuheEKG u(QString(), ext_->GetdmPat());
    u.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Alt");
    ASSERT_FALSE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty()) << boxText().toStdString();
    u.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    // Every row of the examination, as the other desk writes them (a write of the same values is a new
    // version of the row all the same).
    QStringList schreiben;
    std::vector<TDBObject*> saetze{&u};
    for (TDBObject* teil : u.Teile())
        saetze.push_back(teil);
    for (TDBObject* satz : saetze)
        if (!keyText(satz->esPK.get()).isEmpty())
            schreiben << QStringLiteral("update %1 set %2 = %2 where %2 = '%3'")
                             .arg(satz->asTabellenname, satz->esPK->asFeldName, keyText(satz->esPK.get()));
    fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
    const qint64 nummer = verbindungsNummer();
    laufendeSchranke(db);
    db.setConnectTimeout(2);
    bool updated = true;
    {
        orv::test::HaltedServer server(60);
        ASSERT_TRUE(server.known());
        TExtDBKomplett::setBeforeSaveCommitForTesting([&] { anhaltenMitKurzerSchranke(server, db); });
        BeiAusgabe nachsehen(QStringLiteral("Speicherstand: Verbindung"), [&] {
            weiterMitLaufenderSchranke(server, db);
            // The server lets go of the connection (it ends it at once), then the other desk writes.
            exec({QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(nummer)});
            exec(schreiben);
        });
        boxes_.clear();
        EXPECT_NO_THROW(updated = ext_->UpdateRuheEKG(&u));
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
    }
    const QString box = boxText();
    ASSERT_EQ(boxes_.count(), 1) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("ist nicht bekannt"))) << box.toStdString();
    EXPECT_FALSE(updated);
}

INSTANTIATE_TEST_SUITE_P(On, CommitOhneAntwort,
                         ::testing::Values(Fall{"ServerLaeuftBeimNachsehenWieder", true},
                                           Fall{"ServerBleibtAngehalten", false}),
                         [](const ::testing::TestParamInfo<Fall>& info) {
                             return std::string(info.param.name);
                         });

class CommitGefunden : public StorageServerTest {
protected:
    void TearDown() override {
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
        desk_.reset();
        StorageServerTest::TearDown();
    }
    // Connects the desk as EKG through the proxy `netz`; the other desk and the checks go directly.
    void connectDeskThrough(AnswerProxy& netz) {
        ASSERT_GT(netz.port(), 0);
        desk_ = std::make_unique<TExtDBKomplett>();
        configureComponent(*desk_, netz.through(name_), QStringLiteral("EKG"), password_);
        desk_->SetbAktiv(true);
        ASSERT_TRUE(desk_->bAktiv);
    }
    std::unique_ptr<TExtDBKomplett> desk_;
};

// A wait window that lets the window's events run each time it is asked.
struct LebendesFenster : fb::AnswerWaitWindow {
    std::function<void()> gefragt = [] {};
    bool waiting(std::chrono::milliseconds) override {
        gefragt();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        return true;
    }
};

QVariant& befund(TRuheEKG& u, const char* name) {
    return u.uparAusw->EsName(QString::fromLatin1(name))->vWert;
}

// A commit whose answer the network lost, found stored by the look-up: what the save wrote is the row's
// as after a commit with an answer. The next edit at this desk writes only what it changes, so that a
// value another desk stored in between stays (and its own values are not taken for another desk's
// change). Guaranteed by the row's version (RDB$RECORD_VERSION) the save wrote, which the commit made the
// row's.
TEST_F(CommitGefunden, ACommitFoundStoredCountsAsCommittedForTheNextEditAtThisDesk) {
    // The commit that loses its answer: the save of the new examination, or a later update of it.
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "Aktualisieren" : "Speichern");
        const QString surrogat = update ? QStringLiteral("CGF3") : QStringLiteral("CGF1");
        AnswerProxy netz;
        ASSERT_GT(netz.port(), 0);
        // The desk reaches the server through the proxy; the other desk and the checks directly.
        const QString ueberNetz = netz.through(name_);
        desk_ = std::make_unique<TExtDBKomplett>();
        configureComponent(*desk_, ueberNetz, QStringLiteral("EKG"), password_);
        desk_->SetbAktiv(true);
        ASSERT_TRUE(desk_->bAktiv);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        exec({friedaFunkstille(surrogat)});
        auto pat = patient(surrogat);
        ASSERT_TRUE(pat);
        desk_->GetdmPat()->ibdbZelkova.setAnswerBound(std::chrono::milliseconds(1000),
                                                      std::chrono::milliseconds(1000));
        TRuheEKG u(QString(), desk_->GetdmPat());
        befund(u, "BefundetDurch") = QStringLiteral("Dr. Weiß");
        boxes_.clear();
        QString key;
        if (update) {
            key = desk_->SpeichereRuheEKG(&u, pat.get());
            ASSERT_FALSE(key.isEmpty());
            befund(u, "BefundetDurch") = QStringLiteral("Dr. Weiß-Ost");
            TExtDBKomplett::setBeforeSaveCommitForTesting([&netz] { netz.dropAnswers(); });
            EXPECT_TRUE(desk_->UpdateUntersuchung(&u));
        } else {
            TExtDBKomplett::setBeforeSaveCommitForTesting([&netz] { netz.dropAnswers(); });
            key = desk_->SpeichereRuheEKG(&u, pat.get());
        }
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
        ASSERT_EQ(boxes_.count(), 1);
        ASSERT_TRUE(boxes_.last().text.contains(QStringLiteral("trotzdem vollständig gespeichert")))
            << boxes_.last().text.toStdString();
        ASSERT_FALSE(key.isEmpty());

        // Another desk names another physician.
        std::unique_ptr<TRuheEKG> anderer(ext_->LadeRuheEKG(key, nullptr));
        ASSERT_NE(anderer, nullptr);
        befund(*anderer, "BefundetDurch") = QStringLiteral("Dr. Cramer");
        boxes_.clear();
        ASSERT_TRUE(ext_->UpdateUntersuchung(anderer.get())) << boxes_.last().text.toStdString();

        // This desk marks the examination pathological in what it still holds.
        befund(u, "Pathologisch") = true;
        EXPECT_TRUE(desk_->UpdateUntersuchung(&u)) << boxes_.last().text.toStdString();
        EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();

        std::unique_ptr<TRuheEKG> jetzt(ext_->LadeRuheEKG(key, nullptr));
        ASSERT_NE(jetzt, nullptr);
        EXPECT_EQ(befund(*jetzt, "BefundetDurch").toString(), QStringLiteral("Dr. Cramer"));
        EXPECT_TRUE(befund(*jetzt, "Pathologisch").toBool());
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = '%1'").arg(surrogat)),
            1);
        desk_.reset();
    }
}

// The look-up after a commit without an answer waits for the server (its connect to a server that still
// does not answer lasts up to its bound) with the window alive: its timer ticks and the wait window is
// asked on meanwhile. The box then says that it is not known whether the examination was stored.
TEST_F(CommitGefunden, LookUpAfterACommitWithoutAnswerKeepsTheWindowAlive) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    exec({friedaFunkstille(QStringLiteral("CGF2"))});
    auto pat = patient(QStringLiteral("CGF2"));
    ASSERT_TRUE(pat);
    fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
    db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
    db.setConnectTimeout(2);
    // Counted only while the look-up runs.
    std::atomic<bool> nachsehen = false;
    int gefragt = 0;
    int ticks = 0;
    db.setAnswerWait([&] {
        auto f = std::make_unique<LebendesFenster>();
        f->gefragt = [&] {
            if (nachsehen)
                ++gefragt;
        };
        return f;
    });
    QTimer timer;
    QStringList abgewiesen;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!nachsehen)
            return;
        ++ticks;
        // The window's events reaching for the connection that lost the answer are turned away at once.
        fb::Transaction anderer(&db);
        try {
            anderer.start();
            abgewiesen << QString();
        } catch (const fb::FbError& e) {
            abgewiesen << e.message();
        }
    });
    timer.start(100);
    TRuheEKG u(QString(), ext_->GetdmPat());
    {
        orv::test::HaltedServer server(60);
        ASSERT_TRUE(server.known());
        TExtDBKomplett::setBeforeSaveCommitForTesting([&] { anhaltenMitKurzerSchranke(server, db); });
        // The look-up waits for the halted server as long as before, with the window alive.
        BeiAusgabe beimNachsehen(QStringLiteral("Speicherstand: Verbindung"), [&] {
            laufendeSchranke(db);
            nachsehen = true;
        });
        boxes_.clear();
        EXPECT_TRUE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty());
        nachsehen = false;
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
    }
    timer.stop();
    db.setAnswerWait({});
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("ist nicht bekannt")))
        << boxes_.last().text.toStdString();
    // A frozen window ticks at most once.
    EXPECT_GE(ticks, 3);
    EXPECT_GE(gefragt, 3);
    for (const QString& a : abgewiesen)
        EXPECT_TRUE(a.contains(QStringLiteral("abgebrochen"))) << a.toStdString();
}

// The update's look-up connects a second time, to read the versions of its rows, once the first look has
// found that the server let go of the connection that lost the answer. A server that stops answering again
// just then is waited for within the bound with the window alive, and the box says that it is not known
// whether the changes were stored.
TEST_F(CommitGefunden, UpdateLookUpsSecondConnectionKeepsTheWindowAliveWhenTheServerStopsAgain) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    exec({friedaFunkstille(QStringLiteral("CGF4"))});
    auto pat = patient(QStringLiteral("CGF4"));
    ASSERT_TRUE(pat);
    TRuheEKG u(QString(), ext_->GetdmPat());
    befund(u, "BefundetDurch") = QStringLiteral("Dr. Alt");
    const QString key = ext_->SpeichereRuheEKG(&u, pat.get());
    ASSERT_FALSE(key.isEmpty());
    befund(u, "BefundetDurch") = QStringLiteral("Dr. Neu");
    fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
    db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
    db.setConnectTimeout(2);
    db.setAnswerWait([] { return std::make_unique<LebendesFenster>(); });
    // Counted only while the second look waits.
    std::atomic<bool> zweiterBlick = false;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (zweiterBlick)
            ++ticks;
    });
    timer.start(100);
    bool updated = true;
    {
        orv::test::HaltedServer server(60);
        ASSERT_TRUE(server.known());
        TExtDBKomplett::setBeforeSaveCommitForTesting([&] { anhaltenMitKurzerSchranke(server, db); });
        BeiAusgabe ersterBlick(QStringLiteral("Speicherstand: Verbindung"),
                               [&] { weiterMitLaufenderSchranke(server, db); });
        // The first look has found what it looked for and let go of its connection: the server stops again.
        BeiAusgabe wiederAngehalten(QStringLiteral("Updatestand: die Versionen"), [&] {
            server.halt();
            zweiterBlick = true;
        });
        boxes_.clear();
        EXPECT_NO_THROW(updated = ext_->UpdateRuheEKG(&u));
        zweiterBlick = false;
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
    }
    timer.stop();
    db.setAnswerWait({});
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("ist nicht bekannt")))
        << boxes_.last().text.toStdString();
    EXPECT_FALSE(updated);
    // A frozen window ticks at most once.
    EXPECT_GE(ticks, 3);
}

// An update whose commit never reached the server (the network lost the request itself, so the server
// never committed): every row is still at the version it had before the update, and the box says that the
// changes were not stored; the next try at this desk stores them. Guaranteed by the engine's all-or-nothing
// commit, its rollback of an ended connection's transaction and the versions the rows had before.
TEST_F(CommitGefunden, AnUpdateWhoseCommitNeverReachedTheServerSaysNotStored) {
    AnswerProxy netz;
    ASSERT_NO_FATAL_FAILURE(connectDeskThrough(netz));
    exec({friedaFunkstille(QStringLiteral("CGF5"))});
    auto pat = patient(QStringLiteral("CGF5"));
    ASSERT_TRUE(pat);
    desk_->GetdmPat()->ibdbZelkova.setAnswerBound(std::chrono::milliseconds(1000),
                                                  std::chrono::milliseconds(1000));
    TRuheEKG u(QString(), desk_->GetdmPat());
    befund(u, "BefundetDurch") = QStringLiteral("Dr. Alt");
    boxes_.clear();
    const QString key = desk_->SpeichereRuheEKG(&u, pat.get());
    ASSERT_FALSE(key.isEmpty());
    const auto gespeichert = [&] {
        return one(QStringLiteral("select VCBEFUNDETDURCH_ from TBUPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                       .arg(key));
    };
    befund(u, "BefundetDurch") = QStringLiteral("Dr. Neu");
    TExtDBKomplett::setBeforeSaveCommitForTesting([&netz] { netz.dropRequests(); });
    EXPECT_FALSE(desk_->UpdateUntersuchung(&u));
    TExtDBKomplett::setBeforeSaveCommitForTesting({});
    EXPECT_GT(netz.sentWhileKept(), 0);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("wurden nicht gespeichert")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(gespeichert(), QStringLiteral("Dr. Alt"));

    boxes_.clear();
    EXPECT_TRUE(desk_->UpdateUntersuchung(&u)) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(gespeichert(), QStringLiteral("Dr. Neu"));
    desk_.reset();
}

// A save whose commit never reached the server (the network lost the request) is found not stored: the
// desk's examination list, which the save had read in its own transaction, no longer shows the examination.
// The connection that lost the request cannot read it again, so it shows nothing until the desk connects
// anew; then, without another save, it shows what is stored. The next save shows its examination beside
// the one stored before.
TEST_F(CommitGefunden, AnExaminationFoundNotStoredIsNotShownInTheDesksList) {
    AnswerProxy netz;
    ASSERT_NO_FATAL_FAILURE(connectDeskThrough(netz));
    exec({friedaFunkstille(QStringLiteral("CGF6"))});
    auto pat = patient(QStringLiteral("CGF6"));
    ASSERT_TRUE(pat);
    TdmPat* dm = desk_->GetdmPat();
    TRuheEKG vorher(QString(), dm);
    const QString gespeichert = desk_->SpeichereRuheEKG(&vorher, pat.get());
    ASSERT_FALSE(gespeichert.isEmpty());
    dm->mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), QStringLiteral("CGF6"));
    dm->SetUListSQL({ulsText});
    dm->mdUList.open();
    ASSERT_EQ(shownExaminations(*dm), QStringList{gespeichert});

    TRuheEKG u(QString(), dm);
    TExtDBKomplett::setBeforeSaveCommitForTesting([&netz] { netz.dropRequests(); });
    // A short bound only while the commit's request is dropped, so that the case runs in moments (the one
    // of the data module is the same code); the data module's own before and after, so that a loaded
    // machine's slow answers are not taken for a lost connection.
    dm->ibdbZelkova.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
    boxes_.clear();
    EXPECT_TRUE(desk_->SpeichereRuheEKG(&u, pat.get()).isEmpty());
    dm->ibdbZelkova.setAnswerBound(TdmPat::kServerAnswerBound);
    TExtDBKomplett::setBeforeSaveCommitForTesting({});
    ASSERT_EQ(boxes_.count(), 1);
    ASSERT_TRUE(boxes_.last().text.contains(QStringLiteral("wurde nicht gespeichert")))
        << boxes_.last().text.toStdString();
    const QString nichtGespeichert = keyText(u.esPK.get());
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                        .arg(nichtGespeichert)),
              0);
    EXPECT_FALSE(shownExaminations(*dm).contains(nichtGespeichert)) << shownExaminations(*dm).join(QLatin1Char(' ')).toStdString();

    netz.release();
    // A read connects the desk anew.
    boxes_.clear();
    EXPECT_EQ(desk_->UntersuchungsAnzahl(QStringLiteral("CGF6")), 1);
    EXPECT_EQ(boxes_.count(), 0);
    ASSERT_TRUE(dm->mdUList.active());
    EXPECT_EQ(shownExaminations(*dm), QStringList{gespeichert});

    const QString neu = desk_->SpeichereRuheEKG(&u, pat.get());
    ASSERT_FALSE(neu.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
    const QStringList danach = shownExaminations(*dm);
    EXPECT_TRUE(danach.contains(gespeichert));
    EXPECT_TRUE(danach.contains(neu));
    desk_.reset();
}

// The desk's database name or login changed while it is connected (a host setting them for its next
// connect): a commit without an answer is looked up in the database the desk is connected to, with the
// login it connected with, and the box says that the examination was stored there. A look in another
// database could end a connection there that has the same number.
TEST_F(CommitGefunden, LookUpGoesToTheDatabaseTheDeskIsConnectedTo) {
    struct Fall {
        const char* name;
        std::function<void(fb::Attachment&)> aendern;
    };
    const Fall faelle[] = {
        {"Datenbankname",
         [](fb::Attachment& db) { db.setDatabaseName(db.databaseName() + QStringLiteral(".anderswo")); }},
        {"Anmeldung",
         [](fb::Attachment& db) {
             QStringList params = db.params();
             for (QString& p : params)
                 if (p.startsWith(QLatin1String("user_name="), Qt::CaseInsensitive))
                     p = QStringLiteral("user_name=NIEMAND_ANDERSWO");
             db.setParams(params);
         }},
    };
    int n = 0;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        const QString surrogat = QStringLiteral("CGN%1").arg(++n);
        AnswerProxy netz;
        ASSERT_NO_FATAL_FAILURE(connectDeskThrough(netz));
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                             "DTGEBDATUM_) values ('%1', 'Funkstille', 'Frieda', 'W', '1958-03-04')")
                  .arg(surrogat)});
        auto pat = patient(surrogat);
        ASSERT_TRUE(pat);
        fb::Attachment& db = desk_->GetdmPat()->ibdbZelkova;
        db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
        fall.aendern(db);
        ASSERT_TRUE(db.connected());
        TRuheEKG u(QString(), desk_->GetdmPat());
        boxes_.clear();
        TExtDBKomplett::setBeforeSaveCommitForTesting([&netz] { netz.dropAnswers(); });
        const QString key = desk_->SpeichereRuheEKG(&u, pat.get());
        TExtDBKomplett::setBeforeSaveCommitForTesting({});
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("trotzdem vollständig gespeichert")))
            << boxes_.last().text.toStdString();
        EXPECT_FALSE(key.isEmpty());
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = '%1'").arg(surrogat)),
            1);
        desk_.reset();
    }
}

// An emergency ECG assigned to a patient whose commit gets no answer: the box names the ECG (kind and date)
// and the patient (name and birth date) and says whether the ECG now belongs to him, does not, or that it is
// not known, as the database holds it once the server has let go of the connection that sent the commit;
// never "nothing changed" for an ECG that moved. Guaranteed by the engine's all-or-nothing commit, its
// rollback of an ended connection's transaction and the ECG's key, never handed out again.
TEST_F(CommitGefunden, EmergencyEcgAssignmentSaysWhereTheEcgIsAfterACommitWithoutAnswer) {
    struct Fall {
        const char* name;
        Netz netz;
        bool zugeordnet; // the ECG belongs to the patient afterwards
        const char* box; // after the sentence about the connection
    };
    const Fall faelle[] = {
        {"Antwort verloren", Netz::AntwortVerloren, true,
         "Das Notfall-EKG \u201ERuhe-EKG vom 01.02.2027 09:00\u201C ist trotzdem dem Patienten "
         "\u201EZiel, Zora, geb. 05.06.1970\u201C zugeordnet; Sie brauchen es nicht noch einmal zuzuordnen."},
        {"Anfrage verloren", Netz::AnfrageVerloren, false,
         "Das Notfall-EKG \u201ERuhe-EKG vom 01.02.2027 09:00\u201C wurde dem Patienten \u201EZiel, Zora, "
         "geb. 05.06.1970\u201C nicht zugeordnet. Bitte ordnen Sie es erneut zu, sobald die Verbindung "
         "wieder steht."},
        {"Server angehalten", Netz::ServerAngehalten, false,
         "Ob das Notfall-EKG \u201ERuhe-EKG vom 01.02.2027 09:00\u201C dem Patienten \u201EZiel, Zora, geb. "
         "05.06.1970\u201C zugeordnet wurde, ist nicht bekannt. Bitte sehen Sie, sobald die Verbindung "
         "wieder steht, in den Untersuchungen des Patienten \u201EZiel, Zora, geb. 05.06.1970\u201C nach, ob "
         "es dort steht, bevor Sie es erneut zuordnen."},
    };
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    const auto letzterKasten = [&] { return boxes_.count() == 0 ? QString() : boxes_.last().text; };
    const QString notfall = ext_->GetPKNotfall(nullptr);
    ASSERT_FALSE(notfall.isEmpty());
    int n = 0;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        const QString ziel = QStringLiteral("CGZ%1").arg(++n);
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                             "DTGEBDATUM_) values ('%1', 'Ziel', 'Zora', 'W', '1970-06-05')")
                  .arg(ziel)});
        TRuheEKG aufnahme(QString(), ext_->GetdmPat());
        setContent(aufnahme.blobSignal->Inhalt, "SIGNAL");
        const QString ekg = ext_->SpeichereNotfallEKG(&aufnahme);
        ASSERT_FALSE(ekg.isEmpty()) << letzterKasten().toStdString();
        exec({QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = '2027-02-01 09:00:00' where "
                             "VCSURROGAT_ = '%1'")
                  .arg(ekg)});
        AnswerProxy netz;
        ASSERT_GT(netz.port(), 0);
        desk_ = std::make_unique<TExtDBKomplett>();
        configureComponent(*desk_, netz.through(name_), QStringLiteral("EKG"), password_);
        desk_->SetbAktiv(true);
        ASSERT_TRUE(desk_->bAktiv);
        const TExtDBKomplett::UntersuchungsStand gesehen = desk_->UntersuchungsStandLesen(ekg);
        ASSERT_EQ(gesehen.patient, notfall);
        fb::Attachment& db = desk_->GetdmPat()->ibdbZelkova;
        db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
        db.setConnectTimeout(2);
        const qint64 nummer = fb::DatabaseInfo(db).attachmentId();
        bool ok = !fall.zugeordnet;
        {
            orv::test::HaltedServer server(60);
            ASSERT_TRUE(server.known());
            TExtDBKomplett::setBeforeSaveCommitForTesting([&] { stoeren(fall.netz, netz, server, db); });
            boxes_.clear();
            EXPECT_NO_THROW(ok = desk_->NotfallEKGZuordnen(ekg, gesehen, ziel, QStringLiteral("Ziel, Zora")));
            TExtDBKomplett::setBeforeSaveCommitForTesting({});
        }
        laufendeSchranke(db);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(letzterKasten(), QString::fromUtf8("Die Verbindung zum Datenbankserver ist beim Abschließen der "
                                               "Zuordnung unterbrochen worden. ") +
                                 QString::fromUtf8(fall.box))
            << letzterKasten().toStdString();
        EXPECT_EQ(ok, fall.zugeordnet);
        if (fall.netz != Netz::ServerAngehalten) {
            EXPECT_EQ(one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                              .arg(ekg)),
                      fall.zugeordnet ? ziel : notfall);
        } else {
            // The server, running again, may yet carry out the commit it read: once it has let go of
            // that connection the ECG is whole with one patient or the other.
            bisVerbindungWeg(nummer);
            const qint64 teile = count(QStringLiteral("select count(*) from TBUPARAUFN_ where "
                                                      "VCPATEREIGNISSUR_ = '%1' and VCPATSUR_ = (select "
                                                      "VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1')")
                                           .arg(ekg));
            EXPECT_EQ(teile, count(QStringLiteral("select count(*) from TBUPARAUFN_ where VCPATEREIGNISSUR_ "
                                                  "= '%1'")
                                       .arg(ekg)));
        }
        desk_.reset();
    }
}

// A transfer whose copy the destination (a database file of this computer) committed, and whose marking of
// the examination as transferred in the source on the server gets no answer: the box names the examination
// and its patient and says whether the source is marked, is not, or that it is not known, as the source
// holds it once the server has let go of the connection that sent the commit; never that it is uncertain
// without having looked. The copy's key is returned in every case: the copy is in the destination.
// Guaranteed by the engine's all-or-nothing commit, its rollback of an ended connection's transaction and
// the version (RDB$RECORD_VERSION) the marking's transaction gave the examination's row.
class KennzeichnungOhneAntwort : public StorageServerTest {
protected:
    static void SetUpTestSuite() {
        StorageTest::SetUpTestSuite();
        StorageServerTest::SetUpTestSuite();
    }
    void TearDown() override {
        desk_.reset();
        StorageServerTest::TearDown();
    }
    std::unique_ptr<TExtDBKomplett> desk_;
};

TEST_F(KennzeichnungOhneAntwort, TransferMarkingSaysWhetherTheSourceIsMarkedAfterACommitWithoutAnswer) {
    struct Fall {
        const char* name;
        Netz netz;
        const char* box; // the last sentence
        bool gekennzeichnet;
    };
    const Fall faelle[] = {
        {"Antwort verloren", Netz::AntwortVerloren,
         "Sie ist trotzdem in der Datenbank als übertragen gekennzeichnet.", true},
        {"Anfrage verloren", Netz::AnfrageVerloren, "Sie ist in der Datenbank nicht als übertragen gekennzeichnet.",
         false},
        {"Server angehalten", Netz::ServerAngehalten,
         "Ob sie in der Datenbank als übertragen gekennzeichnet ist, ist nicht bekannt. Bitte sehen Sie, sobald "
         "die Verbindung wieder steht, in den Untersuchungen des Patienten Funkstille, Frieda, geb. 04.03.1958 "
         "nach.",
         false},
    };
    int n = 0;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        const QString patientKey = QStringLiteral("CKZ%1").arg(++n);
        exec({friedaFunkstille(patientKey),
              QStringLiteral("update TBPATIENT_ set VCEXTID_ = 'F-%1' where VCSURROGAT_ = '%1'").arg(patientKey)});
        auto pat = patient(patientKey);
        ASSERT_TRUE(pat);
        const QString ziel = dir_.filePath(QStringLiteral("ziel%1.cdb").arg(n));
        ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, ziel));
        AnswerProxy netz;
        ASSERT_GT(netz.port(), 0);
        desk_ = std::make_unique<TExtDBKomplett>();
        configureComponent(*desk_, netz.through(name_), QStringLiteral("EKG"), password_);
        desk_->bMiniMerge = true;
        desk_->ibpDestProtocol = Local;
        desk_->asDestDBFile = ziel;
        boxes_.clear();
        desk_->SetbAktiv(true);
        ASSERT_TRUE(desk_->bAktiv) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
        TRuheEKG aufnahme(QString(), desk_->GetdmPat());
        const QString key = desk_->SpeichereRuheEKG(&aufnahme, pat.get());
        ASSERT_FALSE(key.isEmpty());
        std::unique_ptr<TRuheEKG> u(desk_->LadeRuheEKG(key, nullptr));
        ASSERT_TRUE(u);
        const auto status = [&] {
            return one(QStringLiteral("select VCSTATUS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
        };
        const QString statusVorher = status();
        ASSERT_NE(statusVorher, QStringLiteral("A"));
        fb::Attachment& db = desk_->GetdmPat()->ibdbZelkova;
        db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
        db.setConnectTimeout(2);
        const qint64 nummer = fb::DatabaseInfo(db).attachmentId();
        QString destKey;
        {
            orv::test::HaltedServer server(60);
            ASSERT_TRUE(server.known());
            // Just before the marking's commit goes out.
            BeiAusgabe vorDemCommit(QStringLiteral("bUpdateOK, Commit"),
                                    [&] { stoeren(fall.netz, netz, server, db); });
            boxes_.clear();
            EXPECT_NO_THROW(destKey = desk_->SpeichereDestUntersuchung(u.get(), pat.get(), 0));
        }
        laufendeSchranke(db);
        ASSERT_EQ(boxes_.count(), 1);
        const QString box = boxes_.last().text;
        EXPECT_TRUE(box.contains(QString::fromUtf8("von Funkstille, Frieda, geb. 04.03.1958 wurde in die "
                                                   "Ziel-Datenbank übertragen. Die Verbindung zum "
                                                   "Datenbankserver ist danach beim Abschließen der "
                                                   "Kennzeichnung als übertragen unterbrochen worden. ")))
            << box.toStdString();
        EXPECT_TRUE(box.endsWith(QString::fromUtf8(fall.box))) << box.toStdString();
        EXPECT_FALSE(box.contains(QStringLiteral("nicht sicher"))) << box.toStdString();
        EXPECT_FALSE(destKey.isEmpty());
        if (fall.netz != Netz::ServerAngehalten) {
            EXPECT_EQ(status(), fall.gekennzeichnet ? QStringLiteral("A") : statusVorher);
        } else {
            bisVerbindungWeg(nummer);
        }
        desk_.reset();
    }
}

} // namespace
} // namespace commitohneantwort
