// A save waiting for another workstation's lock on its patient (a second connection holding his row):
// the connection lost during the wait (ended by the server), the server's process halted during the wait,
// the window's timers during the wait and a wait given up with "Abbrechen". On an embedded database and,
// built with ORV_STORAGE_SERVER, on the isolated server; the halted server only there.
#include <gtest/gtest.h>

#include "db/eddmPatient.h"
#include "db/eddmUpdate.h"
#include "db/PatientLock.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcZuweiserAdr.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/ConnectionNumber.h"
#include "tests/support/HaltedServer.h"
#include "training/edcLastprofil.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"
#include "training/edcTrainingsBereich.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <csignal>
#include <stdexcept>
#include <sys/types.h>

using namespace orv;
using namespace orv::test;

namespace wartentest {
namespace {

const QString kUnterbrochen = QStringLiteral("Die Verbindung zum Datenbankserver ist unterbrochen");

// Another workstation's transaction holding the patient's row (none for an empty key) until it commits.
class FremdeSperre {
public:
    FremdeSperre(std::unique_ptr<fb::Attachment> db, const QString& key)
        : db_(std::move(db)), tr_(db_.get()) {
        tr_.start();
        if (!key.isEmpty())
            sperre(QStringLiteral("TBPATIENT_"), key);
    }
    ~FremdeSperre() {
        if (thread_.joinable())
            thread_.join();
        commit();
    }
    FremdeSperre(const FremdeSperre&) = delete;
    FremdeSperre& operator=(const FremdeSperre&) = delete;
    // Holds a row of another table (by its key) in the same transaction, as a save of it does.
    void sperre(const QString& table, const QString& key) {
        fb::Statement st(
            tr_, QStringLiteral("select VCSURROGAT_ from %1 where VCSURROGAT_ = :SUR with lock").arg(table));
        st.param(QStringLiteral("SUR")).setString(key);
        st.execute();
        EXPECT_TRUE(st.next());
        st.close();
    }
    void commit() {
        if (tr_.active())
            tr_.commit();
    }
    // Commits from a thread of its own after `ms`, while this thread waits.
    void commitInAThreadAfter(int ms) {
        thread_ = std::thread([this, ms] {
            QThread::msleep(static_cast<unsigned long>(ms));
            tr_.commit();
        });
    }

private:
    std::unique_ptr<fb::Attachment> db_;
    fb::Transaction tr_;
    std::thread thread_;
};

// A stand-in of the wait window: gives the wait up once it has been told `after` seconds.
class AbbrechenNach : public LockWaitWindow {
public:
    explicit AbbrechenNach(int after, int* shown) : after_(after), shown_(shown) {}
    void Gewartet(int seconds) override {
        ++*shown_;
        waited_ = seconds;
    }
    bool Abgebrochen() const override { return waited_ >= after_; }

private:
    int after_;
    int* shown_;
    int waited_ = 0;
};

class Warten : public StorageBackendTest {
protected:
    void SetUp() override {
        StorageBackendTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        setzeWartezeit(30);
        ext_->OnDBProgress = [this](QObject*, const QString& s1, const QString& s2, const QString&, int) {
            if (!s1.isEmpty())
                status_ << s1 + QLatin1Char('|') + s2;
        };
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
    }
    void TearDown() override {
        setLockWaitWindowFactory(nullptr);
        StorageBackendTest::TearDown();
    }

    std::unique_ptr<TPatient> neuerPatient(const QString& key) {
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                             "DTGEBDATUM_) values ('%1', 'Warteschlange', 'Wanda', 'W', '1961-05-06')")
                  .arg(key)});
        return patient(key);
    }

    // Ends a connection (verbindungsNummer) from the server's side, as a server that is stopped or cut off
    // ends it.
    void verbindungBeenden(qint64 nummer) const {
        exec({QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(nummer)});
    }

    QString boxText() const { return boxes_.count() == 0 ? QString() : boxes_.last().text; }

    // What a public call that lost its connection leaves: its one box where it has something to tell
    // (`box`, or none), in German words and none of the engine's; nothing stored (`rows` examination rows
    // and `system` parameters before it); and the next call served over a new connection.
    void nachVerlorenerVerbindung(const char* box, qint64 rows, qint64 system) {
        EXPECT_EQ(boxes_.count(), box ? 1 : 0) << boxText().toStdString();
        if (box)
            EXPECT_TRUE(boxText().contains(QString::fromUtf8(box))) << boxText().toStdString();
        EXPECT_FALSE(boxText().contains(QStringLiteral("Meldung der Datenbank"))) << boxText().toStdString();
        EXPECT_FALSE(boxText().contains(QStringLiteral("connection"), Qt::CaseInsensitive))
            << boxText().toStdString();
        EXPECT_EQ(allExaminationRows(), rows);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBSYSTEM_")), system);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")), 1);
        boxes_.clear();
        EXPECT_GE(ext_->UntersuchungsAnzahl(QStringLiteral("PAT1")), 1) << boxText().toStdString();
        EXPECT_EQ(boxes_.count(), 0) << boxText().toStdString();
    }

    QStringList status_;
};

std::unique_ptr<TLastProfil> profil() {
    auto lp = std::make_unique<TLastProfil>();
    lp->EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("P-WT");
    return lp;
}

// The connection ends while a save of any kind waits for the other workstation: no exception reaches the
// host, one box says the connection is lost and nothing was stored, nothing is stored; the examination
// the host still holds is stored by the next try once the other workstation is done.
TEST_P(Warten, ConnectionLostDuringTheWaitOfEverySaveGivesItsBoxAndTheNextTryStores) {
    auto lp = profil();
    int n = 0;
    for (const ExaminationKind& art : examinationKinds()) {
        SCOPED_TRACE(art.name);
        const QString key = QStringLiteral("WTV%1").arg(++n);
        auto pat = neuerPatient(key);
        ASSERT_TRUE(pat);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        const qint64 nummer = verbindungsNummer();
        auto u = art.make(ext_->GetdmPat());
        QString first;
        {
            FremdeSperre sperre(attach(), key);
            std::thread beenden;
            {
                OnWait warten([&] {
                    beenden = std::thread([&] {
                        QThread::msleep(300);
                        verbindungBeenden(nummer);
                    });
                });
                boxes_.clear();
                EXPECT_NO_THROW(first = ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get()));
                EXPECT_TRUE(warten.happened());
            }
            if (beenden.joinable())
                beenden.join();
        }
        EXPECT_TRUE(first.isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxText().contains(kUnterbrochen)) << boxText().toStdString();
        EXPECT_TRUE(boxText().contains(QStringLiteral("es wurde nichts gespeichert")))
            << boxText().toStdString();
        EXPECT_FALSE(boxText().contains(QStringLiteral("Meldung der Datenbank"))) << boxText().toStdString();
        EXPECT_EQ(examinations(key), 0);

        boxes_.clear();
        QString second;
        EXPECT_NO_THROW(second = ext_->SpeichereUntersuchung(u.get(), pat.get(), lp.get()));
        EXPECT_FALSE(second.isEmpty()) << boxText().toStdString();
        EXPECT_EQ(boxes_.count(), 0) << boxText().toStdString();
        EXPECT_EQ(examinations(key), 1);
    }
}

// A timer of the window goes on ticking while the save waits, and the status line counts the seconds.
TEST_P(Warten, WindowTimerTicksAndTheStatusLineCountsWhileTheSaveWaits) {
    auto pat = neuerPatient(QStringLiteral("WTT1"));
    FremdeSperre sperre(attach(), QStringLiteral("WTT1"));
    OnWait warten([&] { sperre.commitInAThreadAfter(2500); });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(100);
    CursorLog cursor;
    TRuheEKG u(QString(), ext_->GetdmPat());
    boxes_.clear();
    EXPECT_FALSE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty()) << boxText().toStdString();
    timer.stop();
    EXPECT_TRUE(warten.happened());
    // A frozen window ticks once in the whole wait; a loaded machine may deliver fewer than the 25 ticks
    // of 2.5 s, and may skip a second of the count, but a live one ticks and counts on.
    EXPECT_GE(ticks, 3);
    EXPECT_GT(cursor.shown, 0);
    EXPECT_EQ(cursor.depth(), 0);
    const QRegularExpression zeile(QString::fromUtf8(
        "^Warte auf die Bearbeitung an anderer Stelle …\\|(\\d+) von höchstens 30 Sekunden gewartet$"));
    QList<int> gezaehlt;
    for (const QString& s : status_)
        if (const auto m = zeile.match(s); m.hasMatch())
            gezaehlt << m.captured(1).toInt();
    ASSERT_FALSE(gezaehlt.isEmpty()) << status_.join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(gezaehlt.first(), 0) << status_.join(QLatin1Char('/')).toStdString();
    EXPECT_GE(*std::max_element(gezaehlt.begin(), gezaehlt.end()), 1)
        << status_.join(QLatin1Char('/')).toStdString();
    EXPECT_TRUE(std::is_sorted(gezaehlt.begin(), gezaehlt.end()))
        << status_.join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(examinations(QStringLiteral("WTT1")), 1);
}

// Staff give the wait up with "Abbrechen": the save ends at once, stores nothing and says that it was
// given up; the connection stays, and the next try stores once the other workstation is done.
TEST_P(Warten, WaitGivenUpStoresNothingAndSaysSo) {
    auto pat = neuerPatient(QStringLiteral("WTA1"));
    int shown = 0;
    setLockWaitWindowFactory([&shown](const QString& text, int bound) -> std::unique_ptr<LockWaitWindow> {
        EXPECT_EQ(text, QString::fromUtf8("Warte auf die Bearbeitung an anderer Stelle …"));
        EXPECT_EQ(bound, 30);
        return std::make_unique<AbbrechenNach>(1, &shown);
    });
    TRuheEKG u(QString(), ext_->GetdmPat());
    {
        FremdeSperre sperre(attach(), QStringLiteral("WTA1"));
        boxes_.clear();
        QElapsedTimer clock;
        clock.start();
        QString key;
        EXPECT_NO_THROW(key = ext_->SpeichereRuheEKG(&u, pat.get()));
        // Given up after its first second, not at the bound of 30 s (with room for a loaded machine).
        EXPECT_LT(clock.elapsed(), 25000);
        EXPECT_TRUE(key.isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxText().contains(QStringLiteral("Die Untersuchung wurde nicht gespeichert")))
            << boxText().toStdString();
        EXPECT_TRUE(boxText().contains(QStringLiteral("Sie haben das Warten abgebrochen")))
            << boxText().toStdString();
        EXPECT_TRUE(boxText().contains(QStringLiteral("Warteschlange, Wanda, geb. 06.05.1961")))
            << boxText().toStdString();
        EXPECT_GE(shown, 2);
        EXPECT_EQ(examinations(QStringLiteral("WTA1")), 0);
    }
    EXPECT_TRUE(ext_->bAktiv);
    setLockWaitWindowFactory(nullptr);
    boxes_.clear();
    EXPECT_FALSE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty()) << boxText().toStdString();
    EXPECT_EQ(examinations(QStringLiteral("WTA1")), 1);
}

// The wait and its refusal name the place only where the engine tells who holds the patient: another
// window of this very program (a transaction of the component's own connection, or of another connection
// the component holds open, as its schema update's maintenance connection) is named so, and asked to be
// finished first; another connection from this computer is "an anderer Stelle". Neither is called another
// workstation. Refused at once (bound 0) and after a wait past the bound.
TEST_P(Warten, TheWaitAndItsRefusalNameThisProgramsOtherWindowAndNoWorkstationNobodyKnows) {
    enum class Holder { ComponentsConnection, ComponentsMaintenanceConnection, OtherConnection };
    const struct {
        const char* what;
        Holder heldBy;
        int bound;
        const char* status; // the wait's status line, or none when refused at once
        const char* place;
        const char* again;
    } cases[] = {
        {"this program's other window, refused at once", Holder::ComponentsConnection, 0, nullptr,
         "wird gerade in einem anderen Fenster dieses Programms gelöscht oder bearbeitet",
         "Bitte versuchen Sie es erneut, sobald die Bearbeitung dort abgeschlossen ist."},
        {"this program's other window, waited", Holder::ComponentsConnection, 1,
         "Warte auf ein anderes Fenster dieses Programms …",
         "wird gerade in einem anderen Fenster dieses Programms gespeichert",
         "Bitte versuchen Sie es erneut, sobald die Bearbeitung dort abgeschlossen ist."},
        {"this program's maintenance connection, refused at once", Holder::ComponentsMaintenanceConnection, 0,
         nullptr, "wird gerade in einem anderen Fenster dieses Programms gelöscht oder bearbeitet",
         "Bitte versuchen Sie es erneut, sobald die Bearbeitung dort abgeschlossen ist."},
        {"this program's maintenance connection, waited", Holder::ComponentsMaintenanceConnection, 1,
         "Warte auf ein anderes Fenster dieses Programms …",
         "wird gerade in einem anderen Fenster dieses Programms gespeichert",
         "Bitte versuchen Sie es erneut, sobald die Bearbeitung dort abgeschlossen ist."},
        {"another connection from this computer, refused at once", Holder::OtherConnection, 0, nullptr,
         "wird gerade an anderer Stelle gelöscht oder bearbeitet",
         "Bitte versuchen Sie es in einem Moment erneut."},
        {"another connection from this computer, waited", Holder::OtherConnection, 1,
         "Warte auf die Bearbeitung an anderer Stelle …", "wird gerade an anderer Stelle gespeichert",
         "Bitte versuchen Sie es in einem Moment erneut."},
    };
    auto pat = neuerPatient(QStringLiteral("WTO1"));
    TRuheEKG u(QString(), ext_->GetdmPat());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setzeWartezeit(c.bound);
        QStringList windows;
        setLockWaitWindowFactory([&windows](const QString& text, int) -> std::unique_ptr<LockWaitWindow> {
            windows << text;
            return nullptr;
        });
        std::unique_ptr<fb::Attachment> other;
        std::unique_ptr<SchemaUpdate> update;
        fb::Attachment* holderDb = &ext_->GetdmPat()->ibdbZelkova;
        if (c.heldBy == Holder::OtherConnection) {
            other = attach();
            holderDb = other.get();
        } else if (c.heldBy == Holder::ComponentsMaintenanceConnection) {
            // The component's schema update with its maintenance connection, made with this test's login
            // (no maintenance password is in this test's settings).
            update = ext_->CreateSchemaUpdate(name_, false);
            auto* maintenance = dynamic_cast<TdmUpdate*>(update.get());
            ASSERT_NE(maintenance, nullptr);
            maintenance->setMaintenanceLogin({QStringLiteral("EKG"), password_, QString()});
            ASSERT_TRUE(maintenance->ConnectMaintenance());
            holderDb = &maintenance->ibdbMDUpdate;
        }
        fb::Transaction holder(holderDb);
        holder.start();
        {
            fb::Statement st(holderDb, &holder);
            st.setSql(
                QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = 'WTO1' with lock"));
            st.execute();
            EXPECT_TRUE(st.next());
            st.close();
        }
        boxes_.clear();
        status_.clear();
        QString key;
        EXPECT_NO_THROW(key = ext_->SpeichereRuheEKG(&u, pat.get()));
        holder.rollback();
        EXPECT_TRUE(key.isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        const QString text = boxText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.place))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.again))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Arbeitsplatz"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Warteschlange, Wanda, geb. 06.05.1961")))
            << text.toStdString();
        if (c.status != nullptr) {
            EXPECT_EQ(windows, QStringList{QString::fromUtf8(c.status)});
            ASSERT_FALSE(status_.isEmpty());
            EXPECT_TRUE(status_.first().startsWith(QString::fromUtf8(c.status) + QLatin1Char('|')))
                << status_.join(QLatin1Char('/')).toStdString();
        } else {
            EXPECT_TRUE(windows.isEmpty());
        }
        for (const QString& line : status_)
            EXPECT_FALSE(line.contains(QStringLiteral("Arbeitsplatz"))) << line.toStdString();
    }
    EXPECT_EQ(examinations(QStringLiteral("WTO1")), 0);
}

// A wait window that fails while it shows the seconds (a host's window throwing from its handler) does not
// end the program with the waiting fetch still running: the failure goes to the debug output, and the wait
// goes on until the window says it was given up, storing nothing.
TEST_P(Warten, WaitWindowFailingDuringTheWaitEndsItAsGivenUp) {
    class FailsOnce : public LockWaitWindow {
    public:
        void Gewartet(int seconds) override {
            if (seconds >= 1 && !failed_) {
                failed_ = true;
                throw std::runtime_error("window failed");
            }
        }
        bool Abgebrochen() const override { return failed_; }

    private:
        bool failed_ = false;
    };
    auto pat = neuerPatient(QStringLiteral("WTF1"));
    setLockWaitWindowFactory(
        [](const QString&, int) -> std::unique_ptr<LockWaitWindow> { return std::make_unique<FailsOnce>(); });
    TRuheEKG u(QString(), ext_->GetdmPat());
    {
        FremdeSperre sperre(attach(), QStringLiteral("WTF1"));
        boxes_.clear();
        QString key;
        EXPECT_NO_THROW(key = ext_->SpeichereRuheEKG(&u, pat.get()));
        EXPECT_TRUE(key.isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxText().contains(QStringLiteral("Die Untersuchung wurde nicht gespeichert")))
            << boxText().toStdString();
        EXPECT_EQ(examinations(QStringLiteral("WTF1")), 0);
    }
    setLockWaitWindowFactory(nullptr);
    EXPECT_TRUE(ext_->bAktiv);
}

// An update refused by the wait for its patient (the other workstation holding him and the examination
// past the bound), by the connection lost during that wait, or by another workstation holding a part's
// row (not the patient's) is told at once: the one box says why, with no wait behind it for a look at
// whether the patient was deleted meanwhile, which neither a held row nor a lost connection can answer.
// Held alone, the examination's own row is waited for once, within the bound: that is how a plain delete
// of the patient in progress looks (its triggers take his examinations' rows first), whose end the look
// waits for; every save of this system takes the patient's row before the examination's.
TEST_P(Warten, UpdateRefusedByTheWaitOrALostConnectionIsToldWithoutWaitingAgain) {
    enum class Haelt { PatientUndUntersuchung, Untersuchung, Teil };
    struct Fall {
        const char* name;
        int wartezeit;
        bool verbindungEnde;
        Haelt haelt;
        int wartet; // the waits for another workstation
        std::vector<const char*> box;
    };
    const Fall faelle[] = {
        {"Wartezeit abgelaufen",
         1,
         false,
         Haelt::PatientUndUntersuchung,
         1,
         {"Die Untersuchung wurde nicht gespeichert", "Warteschlange, Wanda"}},
        {"Verbindung unterbrochen",
         30,
         true,
         Haelt::PatientUndUntersuchung,
         1,
         {"Die Verbindung zum Datenbankserver ist unterbrochen"}},
        {"Untersuchung gesperrt",
         1,
         false,
         Haelt::Untersuchung,
         1,
         {"Ruhe-EKG vom", "an anderer Stelle bearbeitet", "es wurde nichts gespeichert"}},
        {"Befund gesperrt",
         1,
         false,
         Haelt::Teil,
         0,
         {"Ruhe-EKG vom", "an anderer Stelle bearbeitet", "es wurde nichts gespeichert"}},
    };
    int n = 0;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        setzeWartezeit(fall.wartezeit);
        const QString key = QStringLiteral("WTU%1").arg(++n);
        auto pat = neuerPatient(key);
        ext_->SetbAktiv(false);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        TRuheEKG u(QString(), ext_->GetdmPat());
        const QString ekg = ext_->SpeichereRuheEKG(&u, pat.get());
        ASSERT_FALSE(ekg.isEmpty()) << boxText().toStdString();
        u.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
        const qint64 nummer = verbindungsNummer();
        std::atomic<int> waits = 0;
        std::thread beenden;
        bool updated = true;
        {
            FremdeSperre sperre(attach(), fall.haelt == Haelt::PatientUndUntersuchung ? key : QString());
            if (fall.haelt == Haelt::Teil)
                sperre.sperre(u.uparAusw->asTabellenname, keyText(u.uparAusw->esPK.get()));
            else
                sperre.sperre(QStringLiteral("TBPATEREIGNIS_"), ekg);
            const DebugSink previous = setDebugSink([&](const QString& text) {
                if (text.startsWith(QLatin1String("Patientensperre: warte auf")) && waits++ == 0 &&
                    fall.verbindungEnde)
                    beenden = std::thread([&] {
                        QThread::msleep(300);
                        verbindungBeenden(nummer);
                    });
            });
            boxes_.clear();
            EXPECT_NO_THROW(updated = ext_->UpdateRuheEKG(&u));
            setDebugSink(previous);
            if (beenden.joinable())
                beenden.join();
        }
        EXPECT_FALSE(updated);
        EXPECT_EQ(waits, fall.wartet);
        QStringList alle;
        for (const auto& box : boxes_.boxes())
            alle << box.text;
        ASSERT_EQ(boxes_.count(), 1) << alle.join(QStringLiteral("\n----\n")).toStdString();
        for (const char* wort : fall.box)
            EXPECT_TRUE(boxText().contains(QString::fromUtf8(wort)))
                << wort << " in: " << boxText().toStdString();
        EXPECT_FALSE(boxText().contains(QStringLiteral("gelöscht"))) << boxText().toStdString();
        for (const char* engine : {"Meldung der Datenbank", "Fehlercode"})
            EXPECT_FALSE(boxText().contains(QLatin1String(engine))) << boxText().toStdString();
    }
    setzeWartezeit(30);
}

// The three deletes of the component (examination alone, examination with its then empty patient, the
// patient), called as the host calls them.
struct Loeschen {
    const char* name;
    int modus; // of UntersuchungPatientLoeschen
};
constexpr Loeschen kLoeschen[] = {
    {"Untersuchung", 1},
    {"Untersuchung und leerer Patient", 2},
    {"Patient", 3},
};

// A delete refused while it holds the patient (another workstation holds a row the delete takes): its one
// box is shown only once the delete's transaction has let go of him, so that a workstation already waiting
// for him goes on while staff read the box; and a connection lost just after the refusal adds no second
// box, as the server rolls back an ended connection's transaction. Guaranteed by the engine's row lock,
// which a waiting transaction waits out until the holder's transaction ends (going back to a savepoint does
// not end it).
TEST_P(Warten, DeleteRefusedWhileHoldingThePatientLetsHimGoBeforeItsOneBox) {
    struct Stoerung {
        const char* name;
        bool verbindungEndet; // else a third workstation starts waiting for the patient
    };
    const Stoerung stoerungen[] = {{"ein dritter Arbeitsplatz wartet", false},
                                   {"die Verbindung endet", true}};
    int n = 0;
    for (const Stoerung& stoerung : stoerungen)
        for (const Loeschen& fall : kLoeschen) {
            SCOPED_TRACE(std::string(stoerung.name) + ", " + fall.name);
            const QString key = QStringLiteral("WTL%1").arg(++n);
            auto pat = neuerPatient(key);
            ASSERT_TRUE(pat);
            neuerPatient(key + QLatin1Char('B'));
            ext_->SetbAktiv(false);
            ext_->SetbAktiv(true);
            ASSERT_TRUE(ext_->bAktiv);
            TRuheEKG u(QString(), ext_->GetdmPat());
            u.uparAufn->EsName(QStringLiteral("UBeginn"))->vWert =
                wallClock(QDate(2026, 12, 3), QTime(9, 30));
            const QString ekg = ext_->SpeichereRuheEKG(&u, pat.get());
            ASSERT_FALSE(ekg.isEmpty()) << boxText().toStdString();
            const qint64 nummer = verbindungsNummer();
            // The writer holds the examination's row (not the patient's, as a program outside the
            // component would), which the delete meets after it has taken the patient.
            FremdeSperre schreiber(attach(), key + QLatin1Char('B'));
            schreiber.sperre(QStringLiteral("TBPATEREIGNIS_"), ekg);
            std::unique_ptr<fb::Attachment> dritter = attach();
            const qint64 dritterNummer = orv::test::connectionNumber(*dritter);
            ASSERT_GT(dritterNummer, 0);
            std::atomic<bool> hatIhn = false;
            std::thread warten;
            const DebugSink previous = setDebugSink([&](const QString& text) {
                // The engine's refusal, told to the debug output while the delete still holds the patient.
                if (!text.startsWith(QLatin1String("Firebird:")) || warten.joinable())
                    return;
                if (stoerung.verbindungEndet) {
                    verbindungBeenden(nummer);
                    warten = std::thread([] {});
                    return;
                }
                wartetAufPatient(*dritter, dritterNummer, key, hatIhn, warten);
            });
            std::vector<bool> hatteIhnBeimKasten;
            bool geloescht = true;
            {
                VorDemKasten kasten([&] {
                    // Generous: the waiting workstation needs only the moment after the rollback.
                    for (int i = 0; i < 1000 && !hatIhn && !stoerung.verbindungEndet; ++i)
                        QThread::msleep(20);
                    hatteIhnBeimKasten.push_back(hatIhn);
                });
                boxes_.clear();
                EXPECT_NO_THROW(geloescht = ext_->UntersuchungPatientLoeschen(ekg, key, fall.modus));
            }
            setDebugSink(previous);
            ASSERT_TRUE(warten.joinable()) << "no refusal met";
            warten.join();
            schreiber.commit();
            EXPECT_FALSE(geloescht);
            QStringList alle;
            for (const auto& box : boxes_.boxes())
                alle << box.text;
            ASSERT_EQ(boxes_.count(), 1) << alle.join(QStringLiteral("\n----\n")).toStdString();
            for (const char* engine : {"Meldung der Datenbank", "Fehlercode"})
                EXPECT_FALSE(boxText().contains(QLatin1String(engine))) << boxText().toStdString();
            if (!stoerung.verbindungEndet)
                EXPECT_TRUE(boxText().contains(QStringLiteral("es wurde nichts gelöscht")))
                    << boxText().toStdString();
            if (!stoerung.verbindungEndet)
                EXPECT_EQ(hatteIhnBeimKasten, std::vector<bool>{true});
            // The examination known by its key alone is named as staff know it.
            else if (fall.modus != 3)
                EXPECT_TRUE(boxText().contains(QStringLiteral("Ruhe-EKG vom 03.12.2026")))
                    << boxText().toStdString();
            EXPECT_EQ(
                count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)),
                1);
            EXPECT_EQ(
                count(
                    QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(ekg)),
                1);
        }
    ext_->SetbAktiv(false);
    ext_->SetbAktiv(true);
    boxes_.clear();
    EXPECT_GE(ext_->UntersuchungsAnzahl(QStringLiteral("WTL1")), 1);
    EXPECT_EQ(boxes_.count(), 0) << boxText().toStdString();
}

// The public calls of the component that reach the database, as a host program makes them: the patient
// "PAT1" with a resting ECG and a training session stored. A call given the chance stores nothing new
// where the connection is lost (the rows are counted).
struct Bestand {
    TExtDBKomplett* ext = nullptr;
    TPatient* pat = nullptr;
    QString ekg;      // the stored resting ECG
    QString training; // the stored training session
};
// The patient's stored resting ECG and training session, which the calls of the tables below read,
// update and delete.
Bestand bestand(TExtDBKomplett* ext, TPatient* pat) {
    Bestand b;
    b.ext = ext;
    b.pat = pat;
    TRuheEKG u(QString(), ext->GetdmPat());
    b.ekg = ext->SpeichereRuheEKG(&u, pat);
    TRehaTraining t(QString(), ext->GetdmPat());
    b.training = ext->SpeichereRehaTraining(&t, pat);
    return b;
}
struct Aufruf {
    const char* name;
    std::function<void(Bestand&)> call;
    // What its one box says; null for a call whose failure value alone answers (a count, a look-up
    // that finds nothing, an evaluation made without staff).
    const char* box = "Die Verbindung zum Datenbank";
};

// What a call's box of the lost connection says was not done: a load was to store nothing, so its box
// never says that nothing was stored; a delete says that nothing was deleted.
const char* nichtGetan(const char* call) {
    const std::string name(call);
    for (const char* load : {"LadeRuheEKG", "UntersuchungDirektLaden", "LadeRehaTraining", "LadePatient",
                             "LadePatientCCID", "LoadZuweiserAdressen", "GetMergePatientDest"})
        if (name == load)
            return "wurden nicht geladen";
    for (const char* deletion : {"UntersuchungLoeschen", "UntersuchungPatientLoeschen", "PatientLoeschen"})
        if (name == deletion)
            return "es wurde nichts gelöscht";
    return nullptr;
}

template <typename T> void freigeben(T* p) {
    delete p;
}

std::vector<Aufruf> aufrufe() {
    return {
        {"SpeichereUntersuchung",
         [](Bestand& b) {
             TRuheEKG u(QString(), b.ext->GetdmPat());
             b.ext->SpeichereUntersuchung(&u, b.pat, nullptr);
         }},
        {"SpeichereNotfallEKG",
         [](Bestand& b) {
             TRuheEKG u(QString(), b.ext->GetdmPat());
             b.ext->SpeichereNotfallEKG(&u);
         }},
        {"SpeichereRehaTraining",
         [](Bestand& b) {
             TRehaTraining u(QString(), b.ext->GetdmPat());
             b.ext->SpeichereRehaTraining(&u, b.pat);
         }},
        {"LadeRuheEKG", [](Bestand& b) { freigeben(b.ext->LadeRuheEKG(b.ekg, nullptr)); }},
        {"UntersuchungDirektLaden",
         [](Bestand& b) {
             freigeben(b.ext->UntersuchungDirektLaden(b.ekg, QStringLiteral("UREKG"), false));
         }},
        {"LadeRehaTraining", [](Bestand& b) { freigeben(b.ext->LadeRehaTraining(b.training, nullptr)); }},
        {"LadePatient", [](Bestand& b) { freigeben(b.ext->LadePatient(QStringLiteral("PAT1"))); }},
        {"UpdateRuheEKG",
         [](Bestand& b) {
             TRuheEKG u(QString(), b.ext->GetdmPat());
             u.esPK->vWert = b.ekg;
             b.ext->UpdateRuheEKG(&u);
         }},
        {"UpdateRehaTraining",
         [](Bestand& b) {
             TRehaTraining u(QString(), b.ext->GetdmPat());
             u.esPK->vWert = b.training;
             b.ext->UpdateRehaTraining(&u);
         }},
        {"ErzeugeRehaAuswertung",
         [](Bestand& b) {
             freigeben(b.ext->ErzeugeRehaAuswertung(QStringLiteral("Muster"), QStringLiteral("PAT1"), 0.0,
                                                    100000.0, QString(), false, true));
         },
         nullptr},
        {"UntersuchungsStandLesen", [](Bestand& b) { b.ext->UntersuchungsStandLesen(b.ekg); }, nullptr},
        {"XDTGetPKPatient", [](Bestand& b) { b.ext->XDTGetPKPatient(QStringLiteral("4711"), false); }},
        {"XDTGetPKUntersuchung",
         [](Bestand& b) {
             QString pat, us, ereignis;
             b.ext->XDTGetPKUntersuchung(QStringLiteral("4711"), QStringLiteral("EKG01"),
                                         QStringLiteral("01022021"), pat, us, ereignis, false);
         }},
        {"LadePatientCCID", [](Bestand& b) { freigeben(b.ext->LadePatientCCID(17)); }},
        {"GetPKPatientCCID", [](Bestand& b) { b.ext->GetPKPatientCCID(17); }},
        {"NeueLBDMVorhanden",
         [](Bestand& b) {
             QString key;
             b.ext->NeueLBDMVorhanden(QStringLiteral("PAT1"), key);
         },
         nullptr},
        {"GetTrainingsBereiche", [](Bestand& b) { freigeben(b.ext->GetTrainingsBereiche(QString())); }},
        {"UntersuchungsAnzahl", [](Bestand& b) { b.ext->UntersuchungsAnzahl(QStringLiteral("PAT1")); },
         nullptr},
        {"UntersuchungLoeschen", [](Bestand& b) { b.ext->UntersuchungLoeschen(b.ekg); }},
        {"UntersuchungPatientLoeschen",
         [](Bestand& b) { b.ext->UntersuchungPatientLoeschen(b.ekg, QStringLiteral("PAT1"), 2); }},
        {"PatientLoeschen", [](Bestand& b) { b.ext->PatientLoeschen(QStringLiteral("PAT1")); }},
        {"LoadZuweiserAdressen", [](Bestand& b) { freigeben(b.ext->LoadZuweiserAdressen()); }},
        {"SaveZuweiserAdressen",
         [](Bestand& b) {
             TZuweiserAdressen liste(nullptr);
             auto z = std::make_unique<TZuweiserAdresse>();
             z->Praxis1 = QStringLiteral("Praxis Zuweiser");
             liste.AddZuweiserAdresse(std::move(z));
             b.ext->SaveZuweiserAdressen(&liste, true);
         }},
        {"CheckAndChangeMergePatient", [](Bestand& b) { b.ext->CheckAndChangeMergePatient(b.pat); }},
        {"GetMergePatientDest", [](Bestand& b) { freigeben(b.ext->GetMergePatientDest(b.pat)); }},
        {"SetzeExportFlag",
         [](Bestand& b) {
             TRuheEKG u(QString(), b.ext->GetdmPat());
             u.esPK->vWert = b.ekg;
             b.ext->SetzeExportFlag(&u, true);
         }},
    };
}

// Every public call that reaches the database, with its connection ended by the server (as a server that
// stops or a network that breaks ends it): no exception reaches the host, at most one box, in German
// words and none of the engine's, and nothing is stored; the next call connects anew.
TEST_P(Warten, NoPublicCallThrowsWhenTheConnectionIsLost) {
    auto pat = patient();
    Bestand b = bestand(ext_.get(), pat.get());
    ASSERT_FALSE(b.ekg.isEmpty());
    ASSERT_FALSE(b.training.isEmpty());
    const qint64 rows = allExaminationRows();
    const qint64 system = count(QStringLiteral("select count(*) from TBSYSTEM_"));
    for (const Aufruf& aufruf : aufrufe()) {
        SCOPED_TRACE(aufruf.name);
        // A fresh connection for each call, whatever the one before left.
        ext_->SetbAktiv(false);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        verbindungBeenden(verbindungsNummer());
        boxes_.clear();
        EXPECT_NO_THROW(aufruf.call(b));
        if (const char* words = nichtGetan(aufruf.name)) {
            EXPECT_TRUE(boxText().contains(QString::fromUtf8(words))) << boxText().toStdString();
            EXPECT_FALSE(boxText().contains(QStringLiteral("gespeichert"))) << boxText().toStdString();
        }
        nachVerlorenerVerbindung(aufruf.box, rows, system);
    }
}

#ifdef ORV_STORAGE_SERVER

// The server's process halts while the save waits: the save ends within the bound and a few seconds with
// the box of the lost connection, stores nothing, and once the server runs again the next try stores.
TEST_P(Warten, ServerHaltedDuringTheWaitEndsTheSaveWithinItsBound) {
    setzeWartezeit(3);
    auto pat = neuerPatient(QStringLiteral("WTS1"));
    TRuheEKG u(QString(), ext_->GetdmPat());
    {
        orv::test::HaltedServer server(40);
        ASSERT_TRUE(server.known());
        FremdeSperre sperre(attach(), QStringLiteral("WTS1"));
        std::thread anhalten;
        QElapsedTimer clock;
        QString key;
        {
            OnWait warten([&] {
                anhalten = std::thread([&] {
                    QThread::msleep(500);
                    server.halt();
                });
            });
            boxes_.clear();
            clock.start();
            EXPECT_NO_THROW(key = ext_->SpeichereRuheEKG(&u, pat.get()));
        }
        const qint64 elapsed = clock.elapsed();
        if (anhalten.joinable())
            anhalten.join();
        server.resume();
        EXPECT_LT(elapsed, 3000 + 8000);
        EXPECT_TRUE(key.isEmpty());
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxText().contains(kUnterbrochen)) << boxText().toStdString();
    }
    EXPECT_EQ(examinations(QStringLiteral("WTS1")), 0);
    boxes_.clear();
    EXPECT_FALSE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty()) << boxText().toStdString();
    EXPECT_EQ(examinations(QStringLiteral("WTS1")), 1);
}

// Every public call that reaches the database, with the server's process halted (as a cut network looks):
// each ends within the connection's answer bound and a few seconds, without an exception, with the box of
// the lost connection where it had something to tell, and nothing is stored; once the server runs again,
// the next call connects anew.
TEST_P(Warten, NoPublicCallHangsOrThrowsWhileTheServerIsHalted) {
    auto pat = patient();
    Bestand b = bestand(ext_.get(), pat.get());
    ASSERT_FALSE(b.ekg.isEmpty());
    ASSERT_FALSE(b.training.isEmpty());
    const qint64 rows = allExaminationRows();
    const qint64 system = count(QStringLiteral("select count(*) from TBSYSTEM_"));
    fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
    for (const Aufruf& aufruf : aufrufe()) {
        SCOPED_TRACE(aufruf.name);
        // A fresh connection for each call, whatever the one before left.
        db.setAnswerBound(TdmPat::kServerAnswerBound);
        ext_->SetbAktiv(false);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        qint64 elapsed = 0;
        {
            orv::test::HaltedServer server(40);
            ASSERT_TRUE(server.known());
            server.halt();
            // A short bound while nothing can answer, so that the table runs in moments (the one of the
            // data module is the same code); the data module's own around it, so that a loaded machine's
            // slow answers before and after are not taken for a halted server.
            db.setAnswerBound(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
            boxes_.clear();
            QElapsedTimer clock;
            clock.start();
            EXPECT_NO_THROW(aufruf.call(b));
            elapsed = clock.elapsed();
        }
        db.setAnswerBound(TdmPat::kServerAnswerBound);
        EXPECT_LT(elapsed, 20000);
        nachVerlorenerVerbindung(aufruf.box, rows, system);
    }
    ext_->SetbAktiv(true);
    EXPECT_TRUE(ext_->bAktiv);
}

// A call of the component made from the window while the server's process is halted: one that stores
// (a resting ECG's save) and one that reads (its load).
struct HaltedCall {
    const char* name;
    std::function<void(Bestand&)> call;
};
std::vector<HaltedCall> haltedCalls() {
    return {
        {"SpeichereRuheEKG",
         [](Bestand& b) {
             TRuheEKG u(QString(), b.ext->GetdmPat());
             b.ext->SpeichereRuheEKG(&u, b.pat);
         }},
        {"LadeRuheEKG", [](Bestand& b) { freigeben(b.ext->LadeRuheEKG(b.ekg, nullptr)); }},
    };
}

// Counts the ticks of a timer of the window and, at each tick, what a window reading the database would
// start: a count of the patient's examinations over the same component. While a call waits for the server
// that read must not reach the connection (it would interleave with the waiting operation, or freeze the
// window behind it); it ends at once, without an exception.
class WindowTimer {
public:
    explicit WindowTimer(TExtDBKomplett* readingWith = nullptr) {
        QObject::connect(&timer_, &QTimer::timeout, [this, readingWith] {
            ++ticks;
            if (readingWith) {
                try {
                    readingWith->UntersuchungsAnzahl(QStringLiteral("PAT1"));
                    ++reads;
                } catch (...) {
                    ++thrown;
                }
            }
        });
        timer_.start(100);
    }
    int ticks = 0;
    int reads = 0;
    int thrown = 0;

private:
    QTimer timer_;
};

// The window stays alive while a save or a load waits for a server whose process is halted: its timer
// ticks (a frozen window ticks at most once), the busy cursor shows, the status line counts the seconds
// waited; the call ends at its bound with the box of the lost connection and no exception, nothing is
// stored, and once the server runs again the next call connects anew.
TEST_P(Warten, WindowStaysAliveWhileACallWaitsForTheHaltedServer) {
    auto pat = patient();
    Bestand b = bestand(ext_.get(), pat.get());
    ASSERT_FALSE(b.ekg.isEmpty());
    const qint64 rows = allExaminationRows();
    const qint64 system = count(QStringLiteral("select count(*) from TBSYSTEM_"));
    for (const HaltedCall& aufruf : haltedCalls()) {
        SCOPED_TRACE(aufruf.name);
        ext_->SetbAktiv(false);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        ext_->GetdmPat()->ibdbZelkova.setAnswerBound(std::chrono::milliseconds(3000),
                                                     std::chrono::milliseconds(1000));
        status_.clear();
        CursorLog cursor;
        WindowTimer timer(ext_.get());
        {
            orv::test::HaltedServer server(40);
            ASSERT_TRUE(server.known());
            server.halt();
            boxes_.clear();
            EXPECT_NO_THROW(aufruf.call(b));
        }
        // A live window ticks about thirty times in the three seconds; a loaded machine may deliver
        // fewer, a frozen one none or one.
        EXPECT_GE(timer.ticks, 5);
        EXPECT_EQ(timer.thrown, 0);
        EXPECT_GT(cursor.shown, 0);
        EXPECT_EQ(cursor.depth(), 0);
        const QRegularExpression zeile(QString::fromUtf8(
            "^Warte auf die Antwort der Datenbank …\\|(\\d+) von höchstens 3 Sekunden gewartet$"));
        QList<int> gezaehlt;
        for (const QString& s : status_)
            if (const auto m = zeile.match(s); m.hasMatch())
                gezaehlt << m.captured(1).toInt();
        ASSERT_FALSE(gezaehlt.isEmpty()) << status_.join(QLatin1Char('/')).toStdString();
        EXPECT_GE(*std::max_element(gezaehlt.begin(), gezaehlt.end()), 1)
            << status_.join(QLatin1Char('/')).toStdString();
        ext_->GetdmPat()->ibdbZelkova.setAnswerBound(TdmPat::kServerAnswerBound);
        nachVerlorenerVerbindung("Die Verbindung zum Datenbank", rows, system);
    }
}

// Staff give a save up with "Abbrechen" while it waits for a server whose process is halted, before the
// save started and in the middle of its writes (at its first step's report, with the patient's row locked
// and the examination's first rows written): the save ends long before the connection's bound of 30 s,
// without an exception and with its box; once the server runs again no row of it is stored, and the next
// try stores.
TEST_P(Warten, SaveGivenUpWhileTheServerIsHaltedStoresNothing) {
    struct Moment {
        const char* name;
        bool mittenImSchreiben;
    };
    const Moment momente[] = {{"vor dem Speichern", false}, {"mitten im Schreiben", true}};
    int n = 0;
    for (const Moment& moment : momente) {
        SCOPED_TRACE(moment.name);
        const QString key = QStringLiteral("WTH%1").arg(++n);
        auto pat = neuerPatient(key);
        ext_->SetbAktiv(false);
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        ASSERT_EQ(ext_->GetdmPat()->ibdbZelkova.answerBound(), std::chrono::milliseconds(30000));
        const qint64 rows = allExaminationRows();
        int shown = 0;
        QStringList texte;
        setLockWaitWindowFactory([&](const QString& text, int bound) -> std::unique_ptr<LockWaitWindow> {
            texte << text + QStringLiteral("|%1").arg(bound);
            return std::make_unique<AbbrechenNach>(1, &shown);
        });
        TRuheEKG u(QString(), ext_->GetdmPat());
        QString stored;
        qint64 elapsed = 0;
        bool angehalten = false;
        WindowTimer timer;
        {
            orv::test::HaltedServer server(40);
            ASSERT_TRUE(server.known());
            if (moment.mittenImSchreiben) {
                ext_->OnDBProgress = [&](QObject*, const QString& s1, const QString&, const QString&, int) {
                    if (!angehalten && !s1.isEmpty() && !s1.startsWith(QStringLiteral("Warte"))) {
                        angehalten = true;
                        server.halt();
                    }
                };
            } else {
                angehalten = true;
                server.halt();
            }
            boxes_.clear();
            QElapsedTimer clock;
            clock.start();
            EXPECT_NO_THROW(stored = ext_->SpeichereRuheEKG(&u, pat.get()));
            elapsed = clock.elapsed();
        }
        ext_->OnDBProgress = nullptr;
        setLockWaitWindowFactory(nullptr);
        EXPECT_TRUE(angehalten);
        EXPECT_TRUE(stored.isEmpty());
        // Given up after its first second (and the cancel's grace), not at the bound (with room for a
        // loaded machine).
        EXPECT_LT(elapsed, 20000);
        EXPECT_GE(timer.ticks, 5);
        EXPECT_GE(shown, 2);
        ASSERT_FALSE(texte.isEmpty());
        EXPECT_EQ(texte.first(), QString::fromUtf8("Warte auf die Antwort der Datenbank …|30"));
        // Cut off in the middle of its writes the save says it with the sentence of the lost connection
        // ("... wurde nicht gespeichert"), before them with the component's ("es wurde nichts gespeichert").
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(
            boxText().contains(QRegularExpression(QStringLiteral("nichts gespeichert|nicht gespeichert"))))
            << boxText().toStdString();
        EXPECT_FALSE(boxText().contains(QStringLiteral("Meldung der Datenbank"))) << boxText().toStdString();
        EXPECT_EQ(examinations(key), 0);
        EXPECT_EQ(allExaminationRows(), rows);
        boxes_.clear();
        EXPECT_FALSE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty()) << boxText().toStdString();
        EXPECT_EQ(examinations(key), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(On, Warten, ::testing::Values(Backend::Server), backendName);
#else
INSTANTIATE_TEST_SUITE_P(On, Warten, ::testing::Values(Backend::Embedded), backendName);
#endif

} // namespace
} // namespace wartentest
