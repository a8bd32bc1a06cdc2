// The patient dialog and frame, offscreen by object name, with the complete database component on a
// fresh embedded database: labels per application kind, the external ID, the birth-date check, undo,
// keys and the mandatory-field check, the stored "Details" width, the referrer and anamnesis buttons
// and the frame's buttons through the patient record.
#include "controls/QtEditControls.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcZuweiserAdr.h"
#include "records/PatADatWindow.h"
#include "tests/storage/StorageTestSupport.h"
#include "ui/patient/edfmPatADat.h"
#include "ui/patient/edfmZuweiser.h"
#include "ui/patient/edfPatient.h"
#include "ui/patient/edfrPatient.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <functional>

namespace orv::test::patientwindowtest {
namespace {

// Drives the patient dialog and the patient frame by the object names of their child widgets, then
// checks widget texts, message boxes, registry values, stored system parameters and SQL results.
// The fixture installs window factories, so record operations such as Edit open the real windows.
// A modal window blocks the call that opens it, so a polling timer has to be running before that
// call and operates the window from inside it. Windows that a test builds itself get their patient
// and switches first and FormShow afterwards, because FormShow acts on what was set.
const QString kRegKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

// A child that is not found is recorded as a failure with its name, but null is still returned and
// callers use the result at once. The names must therefore match the windows' object names
// exactly. The QWidget default serves checks that need no more than visibility.
template <typename T = QWidget> T* find(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

QLineEdit* ed(QWidget* w, const char* name) {
    return find<QLineEdit>(w, name);
}

// Runs the action on every modal window of the class that opens while the returned timer lives (the
// record operations pump events before their window is shown, so a single shot could come too early).
template <typename T> std::unique_ptr<QTimer> whenModal(std::function<void(T&)> action) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, [action = std::move(action)] {
        // No modal window, or one of another class, gives null here and the next tick tries again.
        // A visible window gets the action on each tick while it stays open, so an action has to
        // close it or guard against a second run, as editWith does.
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (w && w->isVisible())
            action(*w);
    });
    timer->start();
    return timer;
}

// Bool variants go through writeBool, and everything else is stored as its string form. The ASSERT
// leaves just this helper, so after a failed openKey the calling test goes on with the value
// unwritten.
void setRegistry(const QString& name, const QVariant& value) {
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(kRegKey, true));
    if (value.typeId() == QMetaType::Bool)
        reg.writeBool(name, value.toBool());
    else
        reg.writeString(name, value.toString());
}

class PatientWindow : public StorageTest {
protected:
    // The base class sets up first, since the windows work on its database component. Each factory
    // setter hands back the factory it replaces, and TearDown needs those four values to undo the
    // change for later tests.
    void SetUp() override {
        StorageTest::SetUp();
        installQtEditControlAccess();
        dialogFactory_ = setPatientDialogFactory([] { return std::make_unique<TfmPatient>(); });
        frameFactory_ = setPatientFrameFactory(
            [](TExtDB* owner, TPatient* p) { return std::make_unique<TfrPatient>(owner, p); });
        sheetFactory_ = setPatADatWindowFactory([] { return std::make_unique<TfmPatADat>(); });
        zuweiserFactory_ = setZuweiserDialogFactory([] { return std::make_unique<TfmZuweiser>(); });
    }
    // Puts the former factories back before the base class tears down. The edit control access is
    // cleared with null instead of being restored, because installQtEditControlAccess hands back
    // no former value to keep.
    void TearDown() override {
        setPatientDialogFactory(dialogFactory_);
        setPatientFrameFactory(frameFactory_);
        setPatADatWindowFactory(sheetFactory_);
        setZuweiserDialogFactory(zuweiserFactory_);
        setEditControlAccess(nullptr);
        StorageTest::TearDown();
    }
    // The property is read back after it was set, so a connection that did not come about gives
    // false and the caller's ASSERT_TRUE ends the test there.
    bool connect() {
        ext_->SetbAktiv(true);
        return ext_->bAktiv;
    }
    // Makes a patient that has no row in the database yet. It can be called before connect, as the
    // birth date and failing generator tests do. genExtId sets the switch on the patient; a window
    // built by the test needs its own SetbGenExtId.
    std::unique_ptr<TPatient> neuerPatient(bool genExtId = false) {
        return std::make_unique<TPatient>(awEKG, ext_->GetdmPat(), genExtId);
    }
    // Runs the patient's Edit with the action on the open dialog; Edit's result.
    // Runs the patient's Edit with the action on the open dialog; Edit's result. The dialog is
    // cancelled after the action, and when it is shown again (a read-back refused), so that a failing
    // test cannot hang.
    int editWith(TPatient& p, const std::function<void(TfmPatient&)>& action) {
        bool done = false;
        // Capturing done and action by reference works because watch is destroyed when this method
        // returns, which is after Edit has ended.
        const auto watch = whenModal<TfmPatient>([&](TfmPatient& w) {
            if (done) {
                ADD_FAILURE() << "the dialog was shown again";
            } else {
                // Marked before the action runs, so if the window is still or again open at a
                // later tick, that tick takes the failure branch and then cancels.
                done = true;
                action(w);
            }
            // An action that closed the window itself, for example with Return in the memo, keeps
            // its own result. Otherwise this click makes Edit return 2, so a test that expects 1
            // has to confirm the window within its action.
            if (w.isVisible())
                find<TSuperButton>(&w, "bbtnCancel")->Click();
        });
        return p.Edit();
    }
    // Reads the stored "Details" state for "Dlg" or "Frame" and one workstation name. The -1
    // passed last differs from 0 (compact) and 1 (detailed), the two values the tests expect.
    int erweitertGespeichert(const char* key1, const QString& sysPar) {
        return ext_->GetSysParInt(QLatin1String(key1), QStringLiteral("Patient"), QStringLiteral("Erweitert"),
                                  sysPar, QString(), -1);
    }

    // The factories in place before SetUp, held for TearDown.
    PatientDialogFactory dialogFactory_;
    PatientFrameFactory frameFactory_;
    PatADatWindowFactory sheetFactory_;
    ZuweiserDialogFactory zuweiserFactory_;
};

// ---------------------------------------------------------------------------------------------------
// Application kinds

TEST_F(PatientWindow, KindsSetLabelsFieldsAndButtonsAsTheSettingsSay) {
    // Each row joins a kind with one state of both registry settings. awReha shows the parameter
    // button even with the settings off, awVetEKG hides the diagnostics even with them on, and
    // awEKGHL7 differs from awEKG just in the label of the external ID.
    struct Fall {
        TAnwendung kind;
        bool settings; // DiagnostikButton and RehaParameterButton
        const char* extLabel;
        bool parameter;
        bool diagnostik;
        bool vet;
    } const faelle[] = {
        {awKeine, false, "&Externe ID", false, false, false},
        {awEKG, false, "&Externe ID", false, false, false},
        {awEKG, true, "&Externe ID", true, true, false},
        {awReha, false, "&Externe ID", true, false, false},
        {awEKGHL7, false, "&Fall-Nr", false, false, false},
        {awEKGHL7, true, "&Fall-Nr", true, true, false},
        {awVetEKG, false, "&Externe ID", false, false, true},
        {awVetEKG, true, "&Externe ID", true, false, true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(testing::Message() << "kind " << f.kind << " settings " << f.settings);
        {
            // Both values are removed for each row, because the row before may have set them to
            // true and a window writes missing ones itself. The inner block ends this Registry
            // object before the window is built.
            Registry reg(RegRoot::LocalMachine);
            ASSERT_TRUE(reg.openKey(kRegKey, true));
            reg.deleteValue(QStringLiteral("DiagnostikButton"));
            reg.deleteValue(QStringLiteral("RehaParameterButton"));
            if (f.settings) {
                reg.writeBool(QStringLiteral("DiagnostikButton"), true);
                reg.writeBool(QStringLiteral("RehaParameterButton"), true);
            }
        }
        TfmPatient w;
        w.SetawTyp(f.kind);
        // The window is not shown in this test, so isVisible would be false for its children
        // whatever the kind. isHidden tells whether the widget itself was hidden.
        auto shown = [&w](const char* name) { return !find(&w, name)->isHidden(); };
        EXPECT_EQ(find<QLabel>(&w, "lbExtID")->text(), QLatin1String(f.extLabel));
        EXPECT_EQ(shown("bbtnParameter"), f.parameter);
        for (const char* name : {"bbtnDiagnostik", "lbDiagnostik", "memDiagnostik"})
            EXPECT_EQ(shown(name), f.diagnostik) << name;
        // These widgets and the four labels below exclude each other: awVetEKG hides the first
        // group and shows the second, and the other kinds do the reverse.
        for (const char* name :
             {"lbName", "lbVorname", "lbGebName", "lbGeburtsort", "lbDiabetikerTyp", "edDiabetikerTyp",
              "lbIDEp", "edIDEp", "lbKassenNr", "edKassenNr", "sbtnErweitert"})
            EXPECT_EQ(shown(name), !f.vet) << name;
        for (const char* name : {"lbHalterName", "lbHalterVorname", "lbTiername", "lbTierart"})
            EXPECT_EQ(shown(name), f.vet) << name;
        EXPECT_FALSE(shown("cobPosition"));
        // The texts are compared for every row, including those in which these two labels are
        // hidden, so they must not depend on the kind.
        EXPECT_EQ(find<QLabel>(&w, "lbTiername")->text(), QStringLiteral("T&iername"));
        EXPECT_EQ(find<QLabel>(&w, "lbHalterName")->text(), QStringLiteral("Halter-&Name"));
    }
    // Missing settings are written as false.
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(kRegKey, false));
    // The last row left this value at true. After the deletion, a value that exists and reads
    // false can only have been written by the new window.
    reg.deleteValue(QStringLiteral("DiagnostikButton"));
    TfmPatient w;
    w.SetawTyp(awEKG);
    EXPECT_TRUE(reg.valueExists(QStringLiteral("DiagnostikButton")));
    EXPECT_FALSE(reg.readBool(QStringLiteral("DiagnostikButton")));
}

// ---------------------------------------------------------------------------------------------------
// External ID

TEST_F(PatientWindow, NewPatientGetsTheGeneratedCaseNumberComputedUnsigned) {
    ASSERT_TRUE(connect());
    // Both rows fit 13000000 plus the drawn number modulo 10^8. 42 gives 13000042, and 4294967292
    // leaves 94967292, which gives 107967292. Taken as a signed 32-bit value the second number
    // would be -4, so the remainder has to be computed unsigned.
    struct Fall {
        qint64 generator; // the value before the window's draw
        const char* extId;
    } const faelle[] = {
        {41, "13000042"},
        {4294967291LL, "107967292"}, // low 32 bits as a negative int; 4294967292 mod 10^8 = 94967292
    };
    for (const Fall& f : faelle) {
        // The generator holds the last number given out, so the window's draw returns one more: 41
        // set here yields 42.
        exec({QStringLiteral("set generator genCCID_ to %1").arg(f.generator)});
        auto p = neuerPatient(true);
        TfmPatient w;
        // Patient and switch have to be in place before FormShow, which is the step that draws the
        // number and fills the edit.
        w.setPatient(p.get());
        w.SetbGenExtId(true);
        w.FormShow();
        EXPECT_EQ(ed(&w, "edExtID")->text(), QLatin1String(f.extId));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Neuer Patient"));
        EXPECT_TRUE(find<QLabel>(&w, "lbExtID")->font().bold());
    }

    // A typed ID, a stored patient's ID and the frame are left alone; without the switch nothing is drawn.
    exec({QStringLiteral("set generator genCCID_ to 7")});
    auto p = neuerPatient(true);
    TfmPatient typed;
    typed.setPatient(p.get());
    typed.SetbGenExtId(true);
    // The text is entered before FormShow, so the window finds a non-empty ID, keeps it and draws
    // no number. The generator stays at 7.
    ed(&typed, "edExtID")->setText(QStringLiteral("A-1"));
    typed.FormShow();
    EXPECT_EQ(ed(&typed, "edExtID")->text(), QStringLiteral("A-1"));

    // A stored patient without an ID gets one too; one with an ID keeps it.
    auto stored = patient();
    // Edit builds its window through the factory, so the test sets the switch on the patient and
    // the window has to take it from there.
    stored->bGenExtId = true;
    // The number is drawn when the dialog opens, so it is used up although editWith cancels: 7
    // becomes 8 and the edit shows 13000008.
    EXPECT_EQ(editWith(*stored,
                       [](TfmPatient& w) {
                           EXPECT_EQ(ed(&w, "edExtID")->text(), QStringLiteral("13000008"));
                           EXPECT_EQ(w.windowTitle(), QStringLiteral("Patientendaten bearbeiten"));
                       }),
              2);
    exec({QStringLiteral("update TBPATIENT_ set VCEXTID_ = 'K-9' where VCSURROGAT_ = 'PAT1'")});
    // Loaded again after the update, so that this object carries the ID K-9 from the database.
    auto mitId = patient();
    mitId->bGenExtId = true;
    editWith(*mitId, [](TfmPatient& w) { EXPECT_EQ(ed(&w, "edExtID")->text(), QStringLiteral("K-9")); });

    // The frame gets the same new patient and the same switch as the dialog, yet its ID stays
    // empty: generation belongs to the dialog.
    TfrPatient frame(ext_.get(), p.get());
    frame.SetbGenExtId(true);
    frame.FormShow();
    EXPECT_EQ(ed(&frame, "edExtID")->text(), QString());
    EXPECT_EQ(frame.caption(), QStringLiteral("Neuer Patient"));

    TfmPatient ohne;
    auto p2 = neuerPatient(false);
    ohne.setPatient(p2.get());
    ohne.FormShow();
    EXPECT_EQ(ed(&ohne, "edExtID")->text(), QString());
    // gen_id with a step of 0 reads the generator without advancing it. From 7, a single draw in
    // this second half leaves 8; a draw by the typed, K-9, frame or unswitched case would show up
    // as a higher number.
    EXPECT_EQ(one(QStringLiteral("select gen_id(genCCID_, 0) from rdb$database")), QStringLiteral("8"))
        << "one number drawn, for the stored patient without an ID";
}

TEST_F(PatientWindow, FailingGeneratorLeavesTheExternalIdEmpty) {
    // Not connected: the generator's query fails and shows its box.
    auto p = neuerPatient(true);
    TfmPatient w;
    w.setPatient(p.get());
    w.SetbGenExtId(true);
    // Emptied right before FormShow, so a box counted below comes from the failed draw. The check
    // asks for at least one box and does not fix how many.
    boxes_.clear();
    w.FormShow();
    EXPECT_EQ(ed(&w, "edExtID")->text(), QString());
    EXPECT_GE(boxes_.count(), 1);
}

// ---------------------------------------------------------------------------------------------------
// Birth date

TEST_F(PatientWindow, BirthDateCheckOnLeavingTheField) {
    const QDate heute = QDate::currentDate();
    // The rows sit on the limits: tomorrow is refused and today gives age 0, 31.12.1889 is refused
    // and 01.01.1890 accepted. Someone born forty years ago today is 40; born one day later, the
    // birthday is still to come and the age is 39.
    struct Fall {
        QString text;
        bool refused;
        QString age; // shown afterwards; "5" is what stood there before
    } const faelle[] = {
        {de::formatDate(heute.addDays(1)), true, QStringLiteral("5")},
        {QStringLiteral("31.12.1889"), true, QStringLiteral("5")},
        {QStringLiteral("abc"), true, QStringLiteral("5")},
        {de::formatDate(heute), false, QStringLiteral("0")},
        {de::formatDate(heute.addYears(-40)), false, QStringLiteral("40")},
        {de::formatDate(heute.addYears(-40).addDays(1)), false, QStringLiteral("39")},
        {QStringLiteral("01.01.1890"), false,
         QString::number(TPatient::CalculateAge(QDate(1890, 1, 1), heute))},
    };
    auto p = neuerPatient();
    // The check has to work in a window without a patient too, with the same boxes and ages.
    for (bool mitPatient : {true, false}) {
        for (const Fall& f : faelle) {
            SCOPED_TRACE(f.text.toStdString());
            TfmPatient w;
            if (mitPatient)
                w.setPatient(p.get());
            ed(&w, "edAktAlter")->setText(QStringLiteral("5"));
            ed(&w, "jvdedGebDatum")->setText(f.text);
            boxes_.clear();
            // The handler is called directly, because the window is not shown and no focus change
            // would set it off.
            w.form().edGebDatumExit();
            EXPECT_EQ(ed(&w, "edAktAlter")->text(), f.age);
            // An ASSERT, because boxes_.last() below needs an entry. An accepted date must raise
            // no box at all.
            ASSERT_EQ(boxes_.count(), f.refused ? 1 : 0);
            if (f.refused) {
                EXPECT_EQ(boxes_.last().text, QStringLiteral("Das Geburtsdatum ist ungültig!"));
                EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Undo, keys, closing

TEST_F(PatientWindow, UndoClearsANewPatientAndRefillsAStoredOne) {
    auto p = neuerPatient();
    TfmPatient w;
    w.setPatient(p.get());
    // Fills one widget of several kinds (edit, memo, combo box, referrer, date), because undo
    // treats them differently: some are emptied and others keep what was typed.
    ed(&w, "edName")->setText(QStringLiteral("Probe"));
    ed(&w, "edZwSur")->setText(QStringLiteral("Z1"));
    find<QPlainTextEdit>(&w, "memBemerkung")->setPlainText(QStringLiteral("Notiz"));
    find<QComboBox>(&w, "cbxRhythmus")->setCurrentIndex(1);
    ed(&w, "cedZuweiser")->setText(QStringLiteral("HAUSARZT"));
    ed(&w, "jvdedAufnahme")->setText(QStringLiteral("01.02.2020"));
    find<TSuperButton>(&w, "bbtnUndo")->Click();
    for (const char* name : {"edName", "edZwSur", "edIntID", "edAktAlter"})
        EXPECT_EQ(ed(&w, name)->text(), QString()) << name;
    EXPECT_EQ(find<QPlainTextEdit>(&w, "memBemerkung")->toPlainText(), QString());
    // The two combo boxes end up differently: cbxRhythmus has no selection, while cbxGeschlecht
    // shows "unbekannt". The birth date, which the test did not touch, shows today's date.
    EXPECT_EQ(find<QComboBox>(&w, "cbxRhythmus")->currentIndex(), -1);
    EXPECT_EQ(find<QComboBox>(&w, "cbxGeschlecht")->currentText(), QStringLiteral("unbekannt"));
    EXPECT_EQ(ed(&w, "jvdedGebDatum")->text(), de::formatDate(QDate::currentDate()));
    // The date edits and the referrer's edit are left as they are.
    EXPECT_EQ(ed(&w, "cedZuweiser")->text(), QStringLiteral("HAUSARZT"));
    EXPECT_EQ(ed(&w, "jvdedAufnahme")->text(), QStringLiteral("01.02.2020"));

    auto stored = patient();
    // For a stored patient undo brings back the record's values instead of emptying the edits. It
    // leaves the dialog open, so editWith has to cancel it and the result is 2.
    EXPECT_EQ(editWith(*stored,
                       [](TfmPatient& d) {
                           ed(&d, "edName")->setText(QStringLiteral("Probe"));
                           find<QComboBox>(&d, "cbxGeschlecht")->setCurrentIndex(0);
                           find<TSuperButton>(&d, "bbtnUndo")->Click();
                           EXPECT_EQ(ed(&d, "edName")->text(), QStringLiteral("Muster"));
                           EXPECT_EQ(find<QComboBox>(&d, "cbxGeschlecht")->currentText(),
                                     QStringLiteral("weiblich"));
                       }),
              2);
}

TEST_F(PatientWindow, EnterInAMemoConfirmsAndEscapeCancels) {
    auto p = patient();
    p->EsName(QStringLiteral("GebDatum"))->vWert = wallClock(QDate(1950, 6, 15), QTime(0, 0));
    EXPECT_EQ(editWith(*p,
                       [](TfmPatient& w) {
                           auto* memo = find<QPlainTextEdit>(&w, "memBemerkung");
                           memo->setFocus();
                           QTest::keyClicks(memo, QStringLiteral("kommt montags"));
                           // Return in the memo has to act as OK and must not add a line break:
                           // the dialog is closed at once and the stored remark equals the typed
                           // text. editWith then finds the window hidden, skips its cancel click
                           // and gets 1.
                           QTest::keyClick(memo, Qt::Key_Return);
                           EXPECT_FALSE(w.isVisible());
                       }),
              1);
    EXPECT_EQ(p->EsName(QStringLiteral("Bemerkung"))->vWert.toString(), QStringLiteral("kommt montags"));

    EXPECT_EQ(editWith(*p, [](TfmPatient& w) { QTest::keyClick(ed(&w, "edName"), Qt::Key_Escape); }), 2);
}

TEST_F(PatientWindow, OkWithAnEmptyMandatoryFieldKeepsTheWindowOpen) {
    auto p = patient();
    // Built from the string table and the field's own designation, so the box must name the field
    // that is empty. The check for "darf nicht leer sein" makes sure that the table entry was
    // really found.
    const QString text =
        LoadStr(15111).replace(QStringLiteral("%s"), p->EsName(QStringLiteral("Vorname"))->asBezeichner);
    EXPECT_EQ(editWith(*p,
                       [this, &text](TfmPatient& w) {
                           ed(&w, "edVorname")->clear();
                           boxes_.clear();
                           find<TSuperButton>(&w, "bbtnOK")->Click();
                           EXPECT_TRUE(w.isVisible());
                           // Inside the lambda an ASSERT leaves just the lambda. editWith still
                           // goes on to cancel the dialog, so Edit returns even after a failure
                           // here.
                           ASSERT_EQ(boxes_.count(), 1);
                           EXPECT_EQ(boxes_.last().text, text);
                           EXPECT_TRUE(text.contains(QStringLiteral("darf nicht leer sein")));
                       }),
              2);
}

// ---------------------------------------------------------------------------------------------------
// Details

TEST_F(PatientWindow, DetailsAreStoredPerWorkstationTextAndVariant) {
    ASSERT_TRUE(connect());
    // The SysPar value is the workstation name under which the state is stored. It has to be
    // written before a window is built.
    setRegistry(QStringLiteral("SysPar"), QStringLiteral("WS1"));
    auto p = patient();
    {
        TfmPatient w;
        w.setPatient(p.get());
        w.place(-999999, -999999);
        w.FormShow();
        EXPECT_EQ(w.width(), 420);
        EXPECT_EQ(find<QScrollArea>(&w, "ScrollBox1")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(erweitertGespeichert("Dlg", QStringLiteral("WS1")), 0) << "written when the window opens";
        auto* details = find<TSuperButton>(&w, "sbtnErweitert");
        // The down state is set first and the click follows, as the handler takes the new state
        // from the button. The button must still be down afterwards, with the width grown from 420
        // to 888 and 1 stored.
        details->SetDown(true);
        details->Click();
        EXPECT_TRUE(details->GetDown());
        EXPECT_EQ(w.width(), 888);
        EXPECT_EQ(erweitertGespeichert("Dlg", QStringLiteral("WS1")), 1);
    }
    {
        TfmPatient w;
        w.setPatient(p.get());
        // A second dialog on the same workstation opens detailed, without a click, from the value
        // the first one stored.
        w.FormShow();
        EXPECT_TRUE(find<TSuperButton>(&w, "sbtnErweitert")->GetDown());
        EXPECT_EQ(w.width(), 888);
    }
    {
        // The frame keeps its state under its own key, so the 1 stored for the dialog leaves it
        // compact. It reads and writes that state when it is built, without FormShow. Its detailed
        // width is 894, not the dialog's 888.
        TfrPatient frame(ext_.get(), p.get());
        EXPECT_FALSE(find<TSuperButton>(&frame, "sbtnErweitert")->GetDown());
        EXPECT_EQ(frame.width(), 420);
        EXPECT_EQ(erweitertGespeichert("Frame", QStringLiteral("WS1")), 0);
        find<TSuperButton>(&frame, "sbtnErweitert")->SetDown(true);
        frame.sbtnErweitertClick();
        EXPECT_EQ(frame.width(), 894);
        EXPECT_EQ(erweitertGespeichert("Frame", QStringLiteral("WS1")), 1);
    }
    // No state is stored for WS2 yet, so the dialog opens compact again. The entry of WS1 must
    // stay at 1.
    setRegistry(QStringLiteral("SysPar"), QStringLiteral("WS2"));
    TfmPatient w;
    w.setPatient(p.get());
    w.FormShow();
    EXPECT_FALSE(find<TSuperButton>(&w, "sbtnErweitert")->GetDown());
    EXPECT_EQ(erweitertGespeichert("Dlg", QStringLiteral("WS1")), 1);
}

// ---------------------------------------------------------------------------------------------------
// Referrer and anamnesis buttons

TEST_F(PatientWindow, ReferrerButtonStoresTheListAndShowsTheMatchCode) {
    ASSERT_TRUE(connect());
    {
        // Two referrers are stored so that choosing the second one proves that the selection
        // counts and not the first row. The loaded list belongs to the caller, hence the
        // unique_ptr.
        std::unique_ptr<TZuweiserAdressen> liste(ext_->LoadZuweiserAdressen());
        for (const char* key : {"Z1", "Z2"}) {
            auto adr = std::make_unique<TZuweiserAdresse>();
            adr->Surrogat = QLatin1String(key);
            adr->MatchCode =
                key == QLatin1String("Z1") ? QStringLiteral("HAUSARZT") : QStringLiteral("KARDIO");
            adr->Praxis1 = QStringLiteral("Praxis %1").arg(QLatin1String(key));
            adr->Aktiv = true;
            liste->AddZuweiserAdresse(std::move(adr));
        }
        ext_->SaveZuweiserAdressen(liste.get(), true);
    }
    auto p = patient();
    TfmPatient w;
    w.setPatient(p.get());
    auto watch = whenModal<TfmZuweiser>([](TfmZuweiser& zw) {
        TfmZuweiser* z = &zw;
        z->dataSet()->locate(QStringLiteral("Surrogat"), QStringLiteral("Z2"));
        // The row is put into edit state and changed, but the test posts nothing. The confirming
        // click has to carry the change into the list.
        z->dataSet()->edit();
        z->dataSet()->setFieldValue(QStringLiteral("Ort"), QStringLiteral("Köln"));
        find<TSuperButton>(z, "BitBtn2")->Click();
    });
    // The button is an action inside the edit. trigger returns after the referrer window has
    // closed, so the edits can be checked right away.
    find<QLineEdit>(&w, "cedZuweiser")->findChild<QAction*>(QStringLiteral("cedZuweiserButton"))->trigger();
    EXPECT_EQ(ed(&w, "edZwSur")->text(), QStringLiteral("Z2"));
    EXPECT_EQ(ed(&w, "cedZuweiser")->text(), QStringLiteral("KARDIO"));
    std::unique_ptr<TZuweiserAdressen> gespeichert(ext_->LoadZuweiserAdressen());
    // Saving the list again must replace the two entries, not add to them. The new town is in the
    // database although the patient window itself was never confirmed.
    ASSERT_EQ(gespeichert->Count(), 2);
    EXPECT_EQ(gespeichert->GetZuweiserAdressenBySurrogat(QStringLiteral("Z2"))->Ort, QStringLiteral("Köln"));

    // "Kein Zuweiser": both edits emptied, the list stored all the same.
    watch = whenModal<TfmZuweiser>([](TfmZuweiser& z) { find<TSuperButton>(&z, "BitBtn1")->Click(); });
    w.form().cedZuweiserButtonClick();
    EXPECT_EQ(ed(&w, "edZwSur")->text(), QString());
    EXPECT_EQ(ed(&w, "cedZuweiser")->text(), QString());
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatientWindow, AnamnesisOfANewPatientIsOnlyEditedOfAStoredOneSaved) {
    ASSERT_TRUE(connect());
    QStringList gemeldet;
    // Collects the keys in the order they are reported, for the comparison at the end of the test.
    ext_->OnDiagnostikDatenChanged = [&gemeldet](QObject*, QString key) { gemeldet << key; };
    // One watch serves both clicks below, since each opens a sheet of its own and the action
    // closes it.
    const auto watch = whenModal<TfmPatADat>([](TfmPatADat& sheet) {
        find<QCheckBox>(&sheet, "jvcbAP")->setChecked(true);
        find<TSuperButton>(&sheet, "bbtnOK")->Click();
    });
    const QString zeilen = QStringLiteral("select count(*) from TBPATTRADAT_ where VCPATSUR_ = 'PAT1'");

    auto neu = neuerPatient();
    TfmPatient w1;
    w1.setPatient(neu.get());
    find<TSuperButton>(&w1, "bbtnDiagnostik")->Click();
    EXPECT_TRUE(find<QPlainTextEdit>(&w1, "memDiagnostik")
                    ->toPlainText()
                    .contains(QStringLiteral("Angina pectoris")));
    // The text reached the memo, yet the patient still counts as new: the sheet's OK has not
    // stored the patient.
    EXPECT_TRUE(neu->bNeu);

    auto stored = patient();
    const qint64 vorher = count(zeilen);
    TfmPatient w2;
    w2.setPatient(stored.get());
    find<TSuperButton>(&w2, "bbtnDiagnostik")->Click();
    EXPECT_TRUE(find<QPlainTextEdit>(&w2, "memDiagnostik")
                    ->toPlainText()
                    .contains(QStringLiteral("Angina pectoris")));
    // The same number of rows as before means that the patient's existing sheet was updated and no
    // second one added. Loading the patient again below proves that the text is in the database.
    EXPECT_EQ(count(zeilen), vorher);
    auto wieder = patient();
    ASSERT_TRUE(wieder->padAkt);
    EXPECT_TRUE(wieder->padAkt->GetasDiagnostik().contains(QStringLiteral("Angina pectoris")));
    // Both changes are reported, the unsaved one under the new patient's key NEWSUR.
    EXPECT_EQ(gemeldet, (QStringList{QStringLiteral("NEWSUR"), QStringLiteral("PAT1")}));
}

// ---------------------------------------------------------------------------------------------------
// Frame

TEST_F(PatientWindow, FrameButtonsCallThePatientsHandlers) {
    ASSERT_TRUE(connect());
    // As the program stores patients: IDEp 0, not empty (an empty float edit is not read back as 0).
    exec({QStringLiteral("update TBPATIENT_ set FIDEP_ = 0 where VCSURROGAT_ = 'PAT1'")});
    auto p = patient();
    QWidget host;
    PatientFrame* frame = nullptr;
    QList<int> fertig;
    // Fills frame, which was passed in as null, and places it in host at (5, 7). The callback
    // receives the result at the end of each editing round.
    ASSERT_TRUE(p->EditFrameAnzeigen(frame, &host, 5, 7, [&fertig](TPatient*, int r) { fertig << r; }, {}));
    auto* w = dynamic_cast<TfrPatient*>(frame);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &host);
    EXPECT_EQ(w->pos(), QPoint(5, 7));
    EXPECT_NE(w->findChild<QLabel*>(QStringLiteral("lbLetzteU")), nullptr);
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("edLetzteU")), nullptr);
    EXPECT_EQ(find<TSuperButton>(w, "bbtnParameter")->GetCaption(), QStringLiteral("&Tr-Parameter ..."));

    auto db = attach();
    // Starts an editing round on the open frame and returns at once, unlike Edit. OK or Cancel
    // ends the round, so it has to be called again before the Cancel test.
    ASSERT_TRUE(p->FrameEditAndSaveToDB(db.get(), TDataSetList{}, false, nullptr));
    ed(w, "edName")->setText(QStringLiteral("Muster-Meier"));
    ed(w, "jvdedGebDatum")->setText(QStringLiteral("15.06.1950"));
    find<TSuperButton>(w, "bbtnOK")->Click();
    // The text after << is evaluated on failure alone, so last() is not called on an empty list.
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")),
              QStringLiteral("Muster-Meier"));

    ASSERT_TRUE(p->FrameEditAndSaveToDB(db.get(), TDataSetList{}, false, nullptr));
    ed(w, "edName")->setText(QStringLiteral("verworfen"));
    find<TSuperButton>(w, "bbtnCancel")->Click();
    // Cancel shows the record again, which by now holds the name saved by the first round.
    EXPECT_EQ(ed(w, "edName")->text(), QStringLiteral("Muster-Meier"));
    // The callback reports 1 for OK and 2 for Cancel, the same values that Edit returns.
    EXPECT_EQ(fertig, (QList<int>{1, 2}));

    // Undo refills the stored patient; help calls the patient's handler (which does nothing).
    ed(w, "edName")->setText(QStringLiteral("x"));
    find<TSuperButton>(w, "bbtnUndo")->Click();
    EXPECT_EQ(ed(w, "edName")->text(), QStringLiteral("Muster-Meier"));
    int hilfe = 0;
    // Replaces the whole set of handlers, with the first three left empty, so it has to come after
    // the checks of the other buttons.
    w->setEvents({{}, {}, {}, [&hilfe] { ++hilfe; }});
    find<TSuperButton>(w, "bbtnHelp")->Click();
    EXPECT_EQ(hilfe, 1);
    // The frame is deleted while its patient and host still exist, and the connection is given up
    // after it. w points to the same frame and must not be used from here on.
    p->EditFrameLoeschen(frame);
    db.reset();
}

// A value another workstation stored while the frame stood open, typed over here too: OK refuses with the
// box and keeps the other workstation's value; a value typed only here is stored by the next OK.
TEST_F(PatientWindow, FrameOKRefusesAValueAnotherWorkstationChangedMeanwhile) {
    ASSERT_TRUE(connect());
    exec({QStringLiteral("update TBPATIENT_ set FIDEP_ = 0, FAKTGEWICHT_ = 70 where VCSURROGAT_ = 'PAT1'")});
    auto p = patient();
    QWidget host;
    PatientFrame* frame = nullptr;
    ASSERT_TRUE(p->EditFrameAnzeigen(frame, &host, 0, 0, [](TPatient*, int) {}, {}));
    auto* w = dynamic_cast<TfrPatient*>(frame);
    ASSERT_NE(w, nullptr);
    auto db = attach();
    ASSERT_TRUE(p->FrameEditAndSaveToDB(db.get(), TDataSetList{}, false, nullptr));
    // Three weights are now in play: 70 was read when the round began, 80 is stored by the other
    // side, and 75 is typed below. OK can tell the conflict because the stored value no longer
    // equals the one read.
    exec({QStringLiteral("update TBPATIENT_ set FAKTGEWICHT_ = 80 where VCSURROGAT_ = 'PAT1'")});
    ed(w, "edAktGewicht")->setText(QStringLiteral("75"));
    ed(w, "edName")->setText(QStringLiteral("Muster-Meier"));
    ed(w, "jvdedGebDatum")->setText(QStringLiteral("15.06.1950"));
    find<TSuperButton>(w, "bbtnOK")->Click();
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Akt. Gewicht"))) << boxes_.last().text.toStdString();
    // The cast to integer keeps the decimals of the float column out of the comparison.
    EXPECT_EQ(one(QStringLiteral("select cast(FAKTGEWICHT_ as integer) from TBPATIENT_ where VCSURROGAT_ = "
                                 "'PAT1'")),
              QStringLiteral("80"));
    // The conflicting value shows what is stored now; the name typed here is kept and stored by OK.
    EXPECT_EQ(ed(w, "edName")->text(), QStringLiteral("Muster-Meier"));
    // The refused OK left the round open, so no new FrameEditAndSaveToDB is needed. The typed 75
    // has been dropped in favour of 80, and the name is the one change left to store.
    find<TSuperButton>(w, "bbtnOK")->Click();
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ || '/' || cast(FAKTGEWICHT_ as integer) from TBPATIENT_ "
                                 "where VCSURROGAT_ = 'PAT1'")),
              QStringLiteral("Muster-Meier/80"));
    p->EditFrameLoeschen(frame);
    db.reset();
}

// The patient shown in the window: each value shown there keeps the words of its label, by which a box
// about it names it, also once the window is gone.
TEST_F(PatientWindow, ValuesKeepTheLabelsTheWindowShowsForThem) {
    ASSERT_TRUE(connect());
    auto p = patient();
    QWidget host;
    PatientFrame* frame = nullptr;
    ASSERT_TRUE(p->EditFrameAnzeigen(frame, &host, 0, 0, [](TPatient*, int) {}, {}));
    auto db = attach();
    ASSERT_TRUE(p->FrameEditAndSaveToDB(db.get(), TDataSetList{}, false, nullptr));
    // Deleted before the captions are read, and without OK or Cancel, so the labels must have been
    // copied to the values while the frame was in use.
    p->EditFrameLoeschen(frame);
    // KassenNr is the telling case: its label "Station / Zimmer" has nothing in common with the
    // property name, so the caption can only come from the window.
    const std::pair<const char*, const char*> cases[] = {
        {"AktGewicht", "Akt. Gewicht"},
        {"AktGroesse", "Akt. Größe"},
        {"Name", "Name"},
        {"KassenNr", "Station / Zimmer"},
    };
    for (const auto& [property, label] : cases)
        EXPECT_EQ(p->EsName(QString::fromUtf8(property))->windowCaption, QString::fromUtf8(label))
            << property;
    db.reset();
}

// Pictures of the dialog, compact and detailed, for a look by eye (ORV_SCREENSHOT_DIR set, run under
// Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(PatientWindow, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    // Both settings are written before the dialog is built, so that the pictures include the
    // widgets that depend on them.
    setRegistry(QStringLiteral("DiagnostikButton"), true);
    setRegistry(QStringLiteral("ShowRhythmusInPatForm"), true);
    ASSERT_TRUE(connect());
    auto p = patient();
    p->EsName(QStringLiteral("GebDatum"))->vWert = wallClock(QDate(1950, 6, 15), QTime(0, 0));
    p->EsName(QStringLiteral("ExtID"))->vWert = QStringLiteral("13000042");
    p->EsName(QStringLiteral("Strasse"))->vWert = QStringLiteral("Lindenweg 3");
    p->EsName(QStringLiteral("Bemerkung"))->vWert = QStringLiteral("kommt montags");
    editWith(*p, [&dir](TfmPatient& w) {
        // Lets the event loop run so that the dialog is laid out and painted before it is grabbed.
        // The same wait follows the change of width.
        QTest::qWait(200);
        EXPECT_TRUE(w.grab().save(dir + QStringLiteral("/patient-kompakt.png")));
        find<TSuperButton>(&w, "sbtnErweitert")->SetDown(true);
        w.sbtnErweitertClick();
        QTest::qWait(200);
        EXPECT_TRUE(w.grab().save(dir + QStringLiteral("/patient-details.png")));
    });
}

} // namespace
} // namespace orv::test::patientwindowtest
