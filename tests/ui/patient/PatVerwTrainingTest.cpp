// The training-parameter and chip-card actions of the patient list on fresh embedded databases: the
// training-parameter editor and the chip-card window as scripted stand-ins behind their interfaces, the
// host events recorded; then once with the real windows and a simulated chip-card terminal.
#include "controls/extdbgrid.h"
#include "controls/QtEditControls.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "tests/devices/RFIDTerminalSimulator.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/ChipCardWindow.h"
#include "training/edcpattrkdat.h"
#include "ui/patient/edfrPatVerwaltung.h"
#include "ui/training/edfmChipCard.h"
#include "ui/training/edfPatTrKDatNeu.h"
#include "ui/training/TrainingWindows.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <deque>
#include <functional>
#include <vector>

#include <unistd.h>

namespace orv::test::patverwtrainingtest {
namespace {

// What reached the card: through the chip-card window or the host's event, with what the database
// (another attachment, so committed rows only) held for the patient at that moment.
struct Karte {
    qint32 nummer = 0;
    QString name;
    QString key; // the host event's key; the window is given none
    int left = -999999;
    int top = -999999;
    QWidget* besitzer = nullptr;
    QString gespeichert;
};

// The editor: each showing takes the next result of the script (cancel when it is done) and may change
// the record as a user would.
struct EditorLog {
    int shown = 0;
    QString placement;
    QWidget* besitzer = nullptr;
    std::deque<std::function<int(TPatTrKDat&)>> script;
};

class StandInEditor : public QDialog, public PatTrKDatEditor {
public:
    explicit StandInEditor(EditorLog& log) : log_(log) {}
    QObject* Control(const QString&) const override { return nullptr; }
    void SetawTyp(TAnwendung) override {}
    void SetPatTrKDat(TPatTrKDat* record) override { record_ = record; }
    void SetCaption(const QString&) override {}
    LastProfilFrame* frLastprofil() override { return nullptr; }
    bool GetbEinheitenAbgleich() const override { return false; }
    void SetbEinheitenAbgleich(bool) override {}
    void LadeFreiesProfil(QIODevice*) override {}
    void SpeichereFreiesProfil(QIODevice*) override {}
    void Platzieren(bool zentriert, int left, int top) override {
        log_.placement = zentriert ? QStringLiteral("centred") : QStringLiteral("%1,%2").arg(left).arg(top);
    }
    int ShowModal() override {
        ++log_.shown;
        log_.besitzer = parentWidget();
        if (log_.script.empty() || record_ == nullptr)
            return 2;
        auto step = std::move(log_.script.front());
        log_.script.pop_front();
        return step(*record_);
    }

private:
    EditorLog& log_;
    TPatTrKDat* record_ = nullptr;
};

// The chip-card window: writes the card with its number unless told the card never came.
class StandInChipCard : public QDialog, public ChipCardWindow {
public:
    StandInChipCard(Karte karte, std::function<void(Karte)> shown, bool schreibt = true)
        : karte_(std::move(karte)), shown_(shown), schreibt_(schreibt) {}
    void SetPosition(int left, int top) override {
        karte_.left = left;
        karte_.top = top;
    }
    void ShowModal() override {
        karte_.besitzer = parentWidget();
        shown_(karte_);
    }
    qint32 GeschriebeneNummer() const override { return schreibt_ ? karte_.nummer : 0; }

private:
    Karte karte_;
    std::function<void(Karte)> shown_;
    bool schreibt_;
};

// The occupancy window as the frame's owner, placed on the database component.
class Belegung : public QWidget, public PatVerwPositionOwner, public OwnedComponent {
public:
    explicit Belegung(QObject* component) : component_(component) {}
    QObject* Owner() const override { return component_; }
    int FormLeft() const override { return 120; }
    int FormTop() const override { return 45; }

private:
    QObject* component_;
};

const char* const kPatienten[][4] = {
    {"P01", "Zander", "Anna", "1950-01-02"},
    {"P02", "Albers", "Carla", "1972-05-06"},
    {"P03", "Becker", "Dieter", "1948-07-08"},
};

// How the card number leaves the list: the frame's own action opens the window, the hosts' handler
// raises the event.
enum class Weg { Fenster, Host };

class PatVerwTrainingTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        installQtEditControlAccess();
        QStringList sql;
        for (const auto& p : kPatienten)
            sql << QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, DTGEBDATUM_, "
                                  "VCGESCHLECHT_) values ('%1', '%2', '%3', '%4', 'W')")
                       .arg(QLatin1String(p[0]), QLatin1String(p[1]), QLatin1String(p[2]),
                            QLatin1String(p[3]));
        exec(sql);
        editorBefore_ =
            setPatTrKDatEditorFactory([this] { return std::make_unique<StandInEditor>(editor_); });
        chipCardBefore_ = setChipCardWindowFactory([this](qint32 nummer, const QString& name) {
            Karte k;
            k.nummer = nummer;
            k.name = name;
            return std::make_unique<StandInChipCard>(
                k,
                [this](Karte shown) {
                    if (imFenster_)
                        imFenster_();
                    shown.gespeichert = kartenNummer(aktuell_);
                    karten_.push_back(shown);
                },
                kartenSchreiben_);
        });
        ext_->OnChipKarteSchreiben = [this](QObject*, QString name, QString key, quint32 nummer, int left,
                                            int top) {
            karten_.push_back({qint32(nummer), name, key, left, top, nullptr, kartenNummer(key)});
        };
        ext_->OnTrainingsDatenChanged = [this](QObject*, QString key, TPatTrKDat* record) {
            geaendert_.push_back(
                {key, record ? record->EsName(QStringLiteral("HFMax"))->vWert.toString() : QString()});
        };
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->GetbAktiv());
    }
    void TearDown() override {
        setPatTrKDatEditorFactory(editorBefore_);
        setChipCardWindowFactory(chipCardBefore_);
        StorageTest::TearDown();
    }

    TdmPat* dm() const { return ext_->GetdmPat(); }

    // The hosts' opening order.
    void oeffnen(TfrPatVerw& f) {
        f.dmPat = dm();
        f.SetawTyp(awReha);
        f.dbgPatList->SetDataSource(dm()->dsPatList.dataSet());
        dm()->ibtaDefault.startIfInactive();
        f.bErstesOeffnen = true;
        f.ListeOeffnen(false, QString());
        f.SortierungLaden();
        f.bErstesOeffnen = false;
    }
    void gehe(const QString& key) {
        aktuell_ = key;
        ASSERT_TRUE(dm()->mdPatList.locate(QStringLiteral("VCSURROGAT_"), key));
    }
    void karte(TfrPatVerw& f, Weg weg) {
        if (weg == Weg::Fenster)
            f.acChipCard->trigger();
        else
            f.bbtnChipCardClick(&f);
    }

    QString kartenNummer(const QString& key) const {
        return one(QStringLiteral("select NCHIPKARTE_ from TBPATTRKDAT_ where VCPATSUR_ = '%1'").arg(key));
    }
    QString hfMax(const QString& key) const {
        return one(QStringLiteral("select NHFMAX_ from TBPATTRKDAT_ where VCPATSUR_ = '%1'").arg(key));
    }
    qint64 generator() const { return count(QStringLiteral("select gen_id(GENCCID_, 0) from rdb$database")); }

    EditorLog editor_;
    std::vector<Karte> karten_;
    bool kartenSchreiben_ = true;     // the stand-in window writes its card
    std::function<void()> imFenster_; // what happens elsewhere while the window writes the card
    struct Geaendert {
        QString key;
        QString hfMax; // of the record handed over
    };
    std::vector<Geaendert> geaendert_;
    QString aktuell_;
    PatTrKDatEditorFactory editorBefore_;
    ChipCardWindowFactory chipCardBefore_;
};

TEST_F(PatVerwTrainingTest, TwoCardsForOnePatientCarryConsecutiveNumbersTheSecondStoredFirst) {
    for (Weg weg : {Weg::Fenster, Weg::Host}) {
        SCOPED_TRACE(weg == Weg::Fenster ? "window" : "host event");
        karten_.clear();
        TfrPatVerw f(ext_.get());
        oeffnen(f);
        const QString key = weg == Weg::Fenster ? QStringLiteral("P02") : QStringLiteral("P03");
        gehe(key);
        karte(f, weg);
        if (weg == Weg::Fenster)
            f.bbtnChipCard->Click(); // the frame's own button runs the action
        else
            karte(f, weg);
        ASSERT_EQ(karten_.size(), 2u) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
        const qint32 erste = karten_[0].nummer;
        EXPECT_GE(erste, 1);
        EXPECT_EQ(karten_[1].nummer, erste + 1);
        for (const Karte& k : karten_) {
            // The host's card: committed before it is written. The window's: stored once written.
            if (weg == Weg::Host)
                EXPECT_EQ(k.gespeichert, QString::number(k.nummer));
            else
                EXPECT_NE(k.gespeichert, QString::number(k.nummer));
            EXPECT_EQ(k.name, weg == Weg::Fenster ? QStringLiteral("Albers, Carla")
                                                  : QStringLiteral("Becker, Dieter"));
            EXPECT_EQ(k.left, -999999);
            EXPECT_EQ(k.top, -999999);
        }
        if (weg == Weg::Fenster) {
            EXPECT_EQ(karten_[0].besitzer, &f);
            EXPECT_EQ(karten_[1].gespeichert, QString::number(erste));
        } else {
            EXPECT_EQ(karten_[0].key, key);
        }
        EXPECT_EQ(kartenNummer(key), QString::number(erste + 1));
        EXPECT_EQ(dm()->GetPatPKCCID(erste + 1), key);
        EXPECT_EQ(dm()->GetPatPKCCID(erste), QString());
        EXPECT_EQ(f.AktuellerPatient(), key);
        EXPECT_TRUE(dm()->ibtaDefault.active());
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatVerwTrainingTest, NumbersBeyondTheCardsSixteenBitsAreRefusedAndNothingIsStored) {
    for (Weg weg : {Weg::Fenster, Weg::Host}) {
        SCOPED_TRACE(weg == Weg::Fenster ? "window" : "host event");
        karten_.clear();
        boxes_.clear();
        exec({QStringLiteral("alter sequence GENCCID_ restart with 65533")});
        TfrPatVerw f(ext_.get());
        oeffnen(f);
        gehe(QStringLiteral("P01"));
        karte(f, weg);
        karte(f, weg);
        karte(f, weg); // 65536 would be 0 on the card, 65537 another patient's 1
        ASSERT_EQ(karten_.size(), 2u);
        EXPECT_EQ(karten_[0].nummer, 65534);
        EXPECT_EQ(karten_[1].nummer, 65535);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, LoadStr(15511).arg(65536));
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("aufgebraucht")));
        EXPECT_EQ(kartenNummer(QStringLiteral("P01")), QStringLiteral("65535"));
        EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P01"));
    }
}

TEST_F(PatVerwTrainingTest, AFailingGeneratorStoresNothingAndNoCardIsWritten) {
    TfrPatVerw f(ext_.get());
    oeffnen(f);
    gehe(QStringLiteral("P02"));
    karte(f, Weg::Fenster); // the training key data row exists from here on, with a number
    const QString vorher = kartenNummer(QStringLiteral("P02"));
    karten_.clear();
    // Dropped while nobody is attached: the data module's prepared query would keep the generator.
    ext_->SetbAktiv(false);
    exec({QStringLiteral("drop sequence GENCCID_")});
    ext_->SetbAktiv(true);
    ASSERT_EQ(
        count(QStringLiteral("select count(*) from rdb$generators where rdb$generator_name = 'GENCCID_'")),
        0);
    f.dmPat = dm();
    f.ListeOeffnen(false, QStringLiteral("P02"));
    for (Weg weg : {Weg::Fenster, Weg::Host}) {
        boxes_.clear();
        karte(f, weg);
        EXPECT_TRUE(karten_.empty());
        EXPECT_EQ(boxes_.count(), 1); // the generator's failure, once
        EXPECT_EQ(kartenNummer(QStringLiteral("P02")), vorher);
        EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P02"));
    }
}

TEST_F(PatVerwTrainingTest, WithoutTrainingKeyDataBothActionsOnlyRefreshTheList) {
    SetPatTrKDatCreator({});
    TfrPatVerw f(ext_.get());
    oeffnen(f);
    gehe(QStringLiteral("P03"));
    const qint64 gezogen = generator();
    f.acParameter->trigger();
    karte(f, Weg::Fenster);
    karte(f, Weg::Host);
    RegisterPatTrKDat();
    EXPECT_EQ(editor_.shown, 0);
    EXPECT_TRUE(karten_.empty());
    EXPECT_TRUE(geaendert_.empty());
    EXPECT_EQ(generator(), gezogen);
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P03"));
    EXPECT_TRUE(dm()->mdPatList.active());
}

TEST_F(PatVerwTrainingTest, TrainingParametersSavedTellTheHostCancelledRollBack) {
    TfrPatVerw f(ext_.get());
    oeffnen(f);
    gehe(QStringLiteral("P01"));
    editor_.script.push_back([](TPatTrKDat& r) {
        r.EsName(QStringLiteral("HFMax"))->vWert = 123;
        return 1;
    });
    EXPECT_EQ(f.acParameter->shortcut(), QKeySequence(Qt::Key_F6));
    f.acParameter->trigger();
    EXPECT_EQ(editor_.shown, 1);
    EXPECT_EQ(editor_.placement, QStringLiteral("centred"));
    EXPECT_EQ(editor_.besitzer, nullptr);
    EXPECT_EQ(hfMax(QStringLiteral("P01")), QStringLiteral("123"));
    ASSERT_EQ(geaendert_.size(), 1u);
    EXPECT_EQ(geaendert_[0].key, QStringLiteral("P01"));
    EXPECT_EQ(geaendert_[0].hfMax, QStringLiteral("123"));
    EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P01"));
    EXPECT_TRUE(dm()->ibtaDefault.active());

    editor_.script.push_back([](TPatTrKDat& r) {
        r.EsName(QStringLiteral("HFMax"))->vWert = 150;
        return 2;
    });
    f.acParameter->trigger();
    EXPECT_EQ(editor_.shown, 2);
    EXPECT_EQ(hfMax(QStringLiteral("P01")), QStringLiteral("123"));
    EXPECT_EQ(geaendert_.size(), 1u);
    EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P01"));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatVerwTrainingTest, InsideTheOccupancyWindowTheWindowsOpenAtItsCorner) {
    Belegung belegung(ext_.get());
    TfrPatVerw f(&belegung, &belegung);
    oeffnen(f);
    gehe(QStringLiteral("P02"));
    f.acParameter->trigger();
    EXPECT_EQ(editor_.shown, 1);
    EXPECT_EQ(editor_.placement, QStringLiteral("120,45"));
    EXPECT_EQ(editor_.besitzer, &belegung);
    karte(f, Weg::Fenster);
    karte(f, Weg::Host);
    ASSERT_EQ(karten_.size(), 2u);
    for (const Karte& k : karten_) {
        EXPECT_EQ(k.left, 120);
        EXPECT_EQ(k.top, 45);
    }
    EXPECT_EQ(karten_[0].besitzer, &f);
    EXPECT_EQ(boxes_.count(), 0);
}

// Another workstation deletes the patient while the list shows him: he is reported, nothing is stored for
// him and the list comes back without him.
TEST_F(PatVerwTrainingTest, APatientDeletedMeanwhileIsReportedAndGetsNothing) {
    const std::function<void(TfrPatVerw&)> aktionen[] = {
        [](TfrPatVerw& f) { f.acParameter->trigger(); },
        [](TfrPatVerw& f) { f.acChipCard->trigger(); },
        [](TfrPatVerw& f) { f.bbtnChipCardClick(&f); },
    };
    editor_.script.push_back([](TPatTrKDat&) { return 1; });
    const qint64 gezogen = generator();
    for (const auto& aktion : aktionen) {
        boxes_.clear();
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('P09', "
                             "'Wolf', 'Maria')")});
        TfrPatVerw f(ext_.get());
        oeffnen(f);
        gehe(QStringLiteral("P09"));
        exec({QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = 'P09'")});
        aktion(f);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, LoadStr(15502));
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRKDAT_ where VCPATSUR_ = 'P09'")), 0);
        EXPECT_TRUE(dm()->mdPatList.active());
        EXPECT_NE(f.AktuellerPatient(), QStringLiteral("P09"));
    }
    EXPECT_EQ(editor_.shown, 0);
    EXPECT_TRUE(karten_.empty());
    EXPECT_TRUE(geaendert_.empty());
    EXPECT_EQ(generator(), gezogen);
}

// The database refuses the write of the training key data, or the commit after it: the stored values
// stay and no event fires; the host gets no card to write, a card written in the window is reported as
// not stored. Once the database takes writes again, so does the list.
TEST_F(PatVerwTrainingTest, TheDatabaseRefusingTheWriteOrItsCommitKeepsWhatWasStored) {
    TfrPatVerw f(ext_.get());
    oeffnen(f);
    gehe(QStringLiteral("P01"));
    exec({QStringLiteral("create exception E_TEST 'verweigert'")});
    // An attachment loads the database's triggers when it connects.
    const auto umschalten = [this](TfrPatVerw& frame, const QStringList& sql) {
        frame.ListeSchliessen();
        ext_->SetbAktiv(false);
        exec(sql);
        ext_->SetbAktiv(true);
        frame.dmPat = dm();
        dm()->ibtaDefault.startIfInactive();
        frame.ListeOeffnen(false, QStringLiteral("P01"));
    };
    struct Fall {
        const char* was;
        QStringList an, aus;
    } faelle[] = {
        {"update",
         {QStringLiteral(
             "create trigger T_TEST_TRK for TBPATTRKDAT_ before update as begin exception E_TEST; end")},
         {QStringLiteral("drop trigger T_TEST_TRK")}},
        {"commit",
         {QStringLiteral("create trigger T_TEST_TRK for TBPATTRKDAT_ after update as declare variable x "
                         "integer; begin x = rdb$set_context('USER_TRANSACTION', 'TEST_TRK', '1'); end"),
          QStringLiteral(
              "create trigger T_TEST_COMMIT on transaction commit as begin if "
              "(rdb$get_context('USER_TRANSACTION', 'TEST_TRK') = '1') then exception E_TEST; end")},
         {QStringLiteral("drop trigger T_TEST_COMMIT"), QStringLiteral("drop trigger T_TEST_TRK")}},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.was);
        karten_.clear();
        geaendert_.clear();
        karte(f, Weg::Host);
        ASSERT_EQ(karten_.size(), 1u);
        const QString nummer = kartenNummer(QStringLiteral("P01"));
        const QString hf = hfMax(QStringLiteral("P01"));
        karten_.clear();
        umschalten(f, fall.an);
        for (Weg weg : {Weg::Fenster, Weg::Host}) {
            boxes_.clear();
            karte(f, weg);
            EXPECT_GE(boxes_.count(), 1);
            if (weg == Weg::Fenster) {
                ASSERT_EQ(karten_.size(), 1u);
                EXPECT_EQ(boxes_.last().text, LoadStr(15512).arg(karten_[0].nummer));
                karten_.clear();
            }
        }
        editor_.script.push_back([](TPatTrKDat& r) {
            r.EsName(QStringLiteral("HFMax"))->vWert = 99;
            return 1;
        });
        f.acParameter->trigger();
        EXPECT_TRUE(karten_.empty());
        EXPECT_TRUE(geaendert_.empty());
        EXPECT_EQ(kartenNummer(QStringLiteral("P01")), nummer);
        EXPECT_EQ(hfMax(QStringLiteral("P01")), hf);
        EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P01"));
        EXPECT_TRUE(dm()->mdPatList.active());
        umschalten(f, fall.aus);
        karte(f, Weg::Fenster);
        ASSERT_EQ(karten_.size(), 1u);
        EXPECT_EQ(kartenNummer(QStringLiteral("P01")), QString::number(karten_[0].nummer));
    }
}

// A window closed without a written card leaves the patient the number his card carries; the number
// drawn for it goes to nobody, not to the next patient either.
TEST_F(PatVerwTrainingTest, WindowClosedWithoutAWrittenCardKeepsTheNumberTheCardCarries) {
    TfrPatVerw f(ext_.get());
    oeffnen(f);
    gehe(QStringLiteral("P01"));
    karte(f, Weg::Fenster);
    const QString vorher = kartenNummer(QStringLiteral("P01"));
    ASSERT_FALSE(vorher.isEmpty());
    kartenSchreiben_ = false;
    karten_.clear();
    karte(f, Weg::Fenster);
    ASSERT_EQ(karten_.size(), 1u);
    const qint32 verworfen = karten_[0].nummer;
    EXPECT_EQ(kartenNummer(QStringLiteral("P01")), vorher);
    EXPECT_EQ(dm()->GetPatPKCCID(vorher.toInt()), QStringLiteral("P01"));
    kartenSchreiben_ = true;
    gehe(QStringLiteral("P02"));
    karte(f, Weg::Fenster);
    ASSERT_EQ(karten_.size(), 2u);
    EXPECT_GT(karten_[1].nummer, verworfen);
    EXPECT_EQ(dm()->GetPatPKCCID(verworfen), QString());
    EXPECT_EQ(boxes_.count(), 0);
}

// While the window writes a card, another workstation gives the patient a card of its own: that card
// stays valid. The number written here is not stored over it, and one box says so, naming the patient by
// name and birth date and the card that stays.
TEST_F(PatVerwTrainingTest, ACardGivenElsewhereWhileTheWindowWritesStaysValid) {
    TfrPatVerw f(ext_.get());
    oeffnen(f);
    gehe(QStringLiteral("P01"));
    karte(f, Weg::Fenster);
    ASSERT_EQ(karten_.size(), 1u);
    karten_.clear();
    imFenster_ = [this] {
        exec({QStringLiteral("update TBPATTRKDAT_ set NCHIPKARTE_ = 4242 where VCPATSUR_ = 'P01'")});
    };
    karte(f, Weg::Fenster);
    ASSERT_EQ(karten_.size(), 1u);
    EXPECT_EQ(kartenNummer(QStringLiteral("P01")), QStringLiteral("4242"));
    ASSERT_EQ(boxes_.count(), 1);
    const QString text = boxes_.last().text;
    EXPECT_TRUE(text.startsWith(LoadStr(15512).arg(karten_[0].nummer))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Zander, Anna, geb. 02.01.1950"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Nr. 4242"))) << text.toStdString();
    EXPECT_EQ(f.AktuellerPatient(), QStringLiteral("P01"));
    EXPECT_TRUE(dm()->mdPatList.active());
}

// The program killed while the window writes the card, or right after it reported the card written:
// the patient keeps the number his card carried, and the number drawn is gone from the generator.
TEST_F(PatVerwTrainingTest, KilledWhileTheCardIsWrittenKeepsThePreviousNumber) {
    {
        TfrPatVerw f(ext_.get());
        oeffnen(f);
        gehe(QStringLiteral("P02"));
        karte(f, Weg::Fenster);
        f.ListeSchliessen();
    }
    const QString vorher = kartenNummer(QStringLiteral("P02"));
    ASSERT_FALSE(vorher.isEmpty());
    ext_->SetbAktiv(false);
    for (const char* wann : {"fenster", "geschrieben"}) {
        SCOPED_TRACE(wann);
        const qint64 gezogen = generator();
        const ChildTestRun child =
            runChildTest(QStringLiteral("PatVerwChipKarteKill.DrawsAndDies"),
                         {{QStringLiteral("ORV_CHIPKARTE_DB"), name_},
                          {QStringLiteral("ORV_CHIPKARTE_PW"), password_},
                          {QStringLiteral("ORV_CHIPKARTE_KILL"), QLatin1String(wann)}});
        ASSERT_TRUE(child.finished);
        ASSERT_EQ(child.exitCode, 55) << child.output;
        EXPECT_EQ(kartenNummer(QStringLiteral("P02")), vorher);
        EXPECT_EQ(generator(), gezogen + 1);
    }
}

// The child of the kill test: the patient list on the parent's database draws a card number for P02 and
// dies with 55 in the window or once the window reported the card written.
class PatVerwChipKarteKill : public ::testing::Test {
protected:
    void SetUp() override {
        const QString db = qEnvironmentVariable("ORV_CHIPKARTE_DB");
        if (db.isEmpty())
            GTEST_SKIP() << "started by its kill test";
        RegisterPatTrKDat();
        installQtEditControlAccess();
        ext_ = std::make_unique<TExtDBKomplett>();
        configureComponent(*ext_, db, QStringLiteral("EKG"), qEnvironmentVariable("ORV_CHIPKARTE_PW"));
    }
    void TearDown() override { setChipCardWindowFactory({}); }

    // Dies in the window, or when asked for the number it wrote.
    class Sterbend : public ChipCardWindow {
    public:
        explicit Sterbend(bool imFenster) : imFenster_(imFenster) {}
        void SetPosition(int, int) override {}
        void ShowModal() override {
            if (imFenster_)
                _exit(55);
        }
        qint32 GeschriebeneNummer() const override { _exit(55); }

    private:
        bool imFenster_;
    };

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<TExtDBKomplett> ext_;
};

TEST_F(PatVerwChipKarteKill, DrawsAndDies) {
    const bool imFenster = qEnvironmentVariable("ORV_CHIPKARTE_KILL") == QStringLiteral("fenster");
    setChipCardWindowFactory(
        [imFenster](qint32, const QString&) { return std::make_unique<Sterbend>(imFenster); });
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->GetbAktiv());
    TfrPatVerw f(ext_.get());
    f.dmPat = ext_->GetdmPat();
    f.SetawTyp(awReha);
    f.dbgPatList->SetDataSource(f.dmPat->dsPatList.dataSet());
    f.dmPat->ibtaDefault.startIfInactive();
    f.bErstesOeffnen = true;
    f.ListeOeffnen(false, QString());
    f.SortierungLaden();
    f.bErstesOeffnen = false;
    ASSERT_TRUE(f.dmPat->mdPatList.locate(QStringLiteral("VCSURROGAT_"), QStringLiteral("P02")));
    f.acChipCard->trigger();
    _exit(0);
}

// ---- The real windows ------------------------------------------------------------------------------------

// Looks every 50 ms for a modal window and hands it to the test's handler; after 20 s a modal window is
// closed as a failure, so that a test that waits for the wrong thing ends.
class ModalHelfer {
public:
    explicit ModalHelfer(std::function<void(QWidget*)> handler) : handler_(std::move(handler)) {
        uhr_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w == nullptr || busy_)
                return;
            busy_ = true;
            if (uhr_.elapsed() > 20000) {
                ADD_FAILURE() << "modal window left open";
                static_cast<QDialog*>(w)->reject();
            } else {
                handler_(w);
            }
            busy_ = false;
        });
        timer_.start(50);
    }

private:
    std::function<void(QWidget*)> handler_;
    QTimer timer_;
    QElapsedTimer uhr_;
    bool busy_ = false;
};

void bild(QWidget* w, const char* name) {
    const QString ordner = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (!ordner.isEmpty())
        w->grab().save(ordner + QStringLiteral("/%1.png").arg(QLatin1String(name)));
}

// Pictures for a look under a real X server:
// ORV_SCREENSHOT_DIR=<folder> QT_QPA_PLATFORM=xcb test_ui_patient --gtest_filter=PatVerwTrainingTest.Real*
TEST_F(PatVerwTrainingTest, RealWindowsEditTheParametersAndWriteTheStoredNumberOntoTheCard) {
    setPatTrKDatEditorFactory({});
    setChipCardWindowFactory({});
    installTrainingWindows();
    RFIDTerminalSimulator sim;
    {
        Registry registry(RegRoot::LocalMachine);
        ASSERT_TRUE(registry.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen"), true));
        registry.writeString(QStringLiteral("asRFIDDevice"), sim.devicePath());
        registry.writeInteger(QStringLiteral("nRFIDWaitCmd"), 20);
        registry.writeInteger(QStringLiteral("nRFIDWaitBeforeRead"), 5);
    }
    TfrPatVerw f(ext_.get());
    oeffnen(f);
    f.show();
    gehe(QStringLiteral("P02"));

    // The editor shows the stored values; taken over unchanged, they come back the same. Every sighting
    // is a showing of its own, since each is closed at once.
    patient(QStringLiteral("P02")); // the first read gives the patient his training key data
    const QString hf = hfMax(QStringLiteral("P02"));
    ASSERT_FALSE(hf.isEmpty());
    int gezeigt = 0;
    bool geschrieben = false;
    sim.setCard(true);
    ModalHelfer helfer([&](QWidget* w) {
        if (dynamic_cast<TfmPatTrKDatNeu*>(w)) {
            ++gezeigt;
            bild(w, "fmPatTrKDatNeu-from-list");
            static_cast<QDialog*>(w)->done(gezeigt == 1 ? 1 : 2);
            return;
        }
        // The card number: the window starts the terminal, a card lies on it, "Schreiben" writes it.
        auto* fenster = dynamic_cast<TfmChipCard*>(w);
        if (fenster == nullptr)
            return;
        auto* schreiben = fenster->findChild<QToolButton*>(QStringLiteral("sbtnWrite"));
        if (!geschrieben) {
            if (schreiben->isVisible() && schreiben->isEnabled()) {
                bild(w, "fmChipCard-from-list");
                schreiben->click();
                geschrieben = true;
            }
        } else if (fenster->GeschriebeneNummer() != 0) { // the terminal confirmed the write
            bild(w, "fmChipCard-from-list-written");
            fenster->sbtnCloseClick();
        }
    });
    f.acParameter->trigger();
    EXPECT_EQ(gezeigt, 1);
    ASSERT_EQ(geaendert_.size(), 1u) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    EXPECT_EQ(hfMax(QStringLiteral("P02")), hf);

    f.acChipCard->trigger();
    EXPECT_TRUE(geschrieben);
    EXPECT_NE(sim.storedId(), 0);
    EXPECT_EQ(QString::number(sim.storedId()), kartenNummer(QStringLiteral("P02")));
    EXPECT_EQ(dm()->GetPatPKCCID(sim.storedId()), QStringLiteral("P02"));
    EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
}

} // namespace
} // namespace orv::test::patverwtrainingtest
