// The findings window driven by object name through the findings records' Edit on a fresh embedded
// database: its controls and settings, the button states, the findings date, the two ways of enlarging,
// the mandatory-field check, text modules, the Holter summary and the anamnesis texts at the caret,
// printing through the component, undo, and a rich text stored and opened again.
#include "ui/patient/edfmParAusw.h"
#include "ui/patient/ExtDBWindows.h"

#include "controls/QtEditControls.h"
#include "controls/SuperButtonKomp.h"
#include "db/edcEigenschaft.h"
#include "exams/edcIPN.h"
#include "exams/edcIPNPar.h"
#include "exams/edcLBDM.h"
#include "holter/edcLZEKG.h"
#include "holter/edcLZEKGPar.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace orv;
using namespace orv::test;

namespace parauswwindowtest {
namespace {

// A component whose patient load hands out a patient with anamnesis data and remembers the key asked.
class AnamneseKomponente : public TExtDBKomplett {
public:
    AnamneseKomponente() : TExtDBKomplett(nullptr) {}
    // Returns a new patient on each call and keeps no pointer to it, so it belongs to the caller.
    // One flag is set for each of the three anamnesis texts; the anamnesis test sets the same
    // three on its own example patient to work out the expected texts, so the two places must be
    // changed together.
    TPatient* LadePatient(QString asPK) override {
        // Noted before the patient is built, so the list shows both how often a patient was loaded
        // and with which key.
        keys << asPK;
        auto* p = new TPatient(awEKG, nullptr, false);
        p->padAkt->Diagnosen.SetFlag(anamnese::AnginaPectoris, true);
        p->padAkt->Medikamente.SetFlag(anamnese::Nitrate, true);
        p->padAkt->BEKG.SetFlag(anamnese::BelastungsEKG, true);
        return p;
    }
    QStringList keys;
};

// A text-module window that answers with a fixed text, or cancels.
class BausteinFenster : public TextBausteineWindow {
public:
    BausteinFenster(QString antwort, bool ok) : antwort_(std::move(antwort)), ok_(ok) {}
    void SetErgebnis(const QString& t) override { start_ = t; }
    QString GetErgebnis() const override { return antwort_; }
    // Returns at once without an event loop: 1 for accepted, 2 for cancelled. The answer text can
    // be read in both cases, so the window under test has to go by this result.
    int ShowModal() override { return ok_ ? 1 : 2; }

private:
    QString antwort_;
    QString start_;
    bool ok_;
};

class ParAuswWindowTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        installQtEditControlAccess();
        // The factories in force are taken out by setting empty ones, and this has to happen
        // before installExtDBWindows() puts its own in place. Saved afterwards, they would be the
        // ones this test installed.
        previous_ = setParAuswWindowFactory({});
        previousBausteine_ = setTextBausteineWindowFactory({});
        installExtDBWindows();
    }
    void TearDown() override {
        // Puts back what SetUp replaced before the base class takes down its own part, so that
        // later tests find the factories they had before.
        setParAuswWindowFactory(previous_);
        setTextBausteineWindowFactory(previousBausteine_);
        setEditControlAccess(nullptr);
        StorageTest::TearDown();
    }

    // Runs the record's Edit; `user` acts on the window once it is shown (again on every showing) and
    // should close it; a window left open is cancelled so no test hangs.
    int edit(TDBObject& record, std::function<void(TfmParAusw&)> user) {
        // The function refers to itself so that it can queue itself again: until the active modal
        // widget is a findings window it looks again every 10 ms. Holding it and `user` by
        // reference works because record.Edit() blocks while the window is open.
        std::function<void()> act = [&] {
            auto* w = qobject_cast<TfmParAusw*>(QApplication::activeModalWidget());
            if (!w) {
                QTimer::singleShot(10, act);
                return;
            }
            // Counts the windows actually reached. Expectations inside a callback that did not run
            // would pass unnoticed, so tests compare this number where that matters.
            ++shown_;
            user(*w);
            // The window is cancelled only if it is still the active modal one. stayedOpen_ keeps
            // the fact, since a forced cancel could otherwise not be told from a test that closed
            // the window itself.
            if (w->isVisible() && QApplication::activeModalWidget() == w) {
                stayedOpen_ = true;
                w->bbtnCancelClick();
            }
        };
        QTimer::singleShot(0, act);
        return record.Edit();
    }

    // Returns null without reporting it, so a test that is not sure of a name asserts on the
    // pointer before using it.
    template <typename T> static T* find(QWidget& w, const char* name) {
        return w.findChild<T*>(QLatin1String(name));
    }
    static QTextEdit* red(QWidget& w, const char* name) { return find<QTextEdit>(w, name); }
    static TSuperButton* button(QWidget& w, const char* name) { return find<TSuperButton>(w, name); }
    static QAction* item(QWidget& w, const char* name) { return find<QAction>(w, name); }
    // Writes to the registry key the findings window takes its settings from, so it has to run
    // before the window concerned is built. The ASSERT leaves this helper only, not the calling
    // test.
    static void setSetting(const char* name, qint32 value) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
        reg.writeInteger(QLatin1String(name), value);
    }
    // Opens the pop-up on a text field and closes it again, as a right click would.
    static void popupOn(TfmParAusw& w, QTextEdit* edit) {
        // The call makes the given field the target of the insert items, which the window keeps in
        // redAktiv. Hiding the menu again does not clear that target, so a test can trigger the
        // items directly afterwards.
        w.redContextPopup(edit, QPoint(5, 5));
        find<QMenu>(w, "pmTextbausteine")->hide();
    }
    // Cut to the minute, the same format the findings date field shows, so the two strings can be
    // compared.
    static QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")); }

    ParAuswWindowFactory previous_;
    TextBausteineWindowFactory previousBausteine_;
    int shown_ = 0;
    bool stayedOpen_ = false;
};

TEST_F(ParAuswWindowTest, OffersTheNamedControlsAndWritesItsSettings) {
    {
        // The first window lives in its own block and is gone before the registry is read, so the
        // check holds whether the settings are written on building or on destroying it.
        TfmParAusw w;
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Untersuchung"));
        EXPECT_EQ(w.size(), QSize(690, 519));
        const QList<QPair<const char*, const char*>> boxes = {{"gbKommentar", "Kommentar"},
                                                              {"gbBefund", "Befund"},
                                                              {"gbMedikation", "Medikation"},
                                                              {"gbDiagnose", "Diagnose"}};
        for (const auto& [box, title] : boxes) {
            ASSERT_NE(find<QGroupBox>(w, box), nullptr) << box;
            EXPECT_EQ(find<QGroupBox>(w, box)->title(), QString::fromUtf8(title));
        }
        for (const char* name : {"redKommentar", "redBefund", "redMedikation", "redDiagnose"}) {
            ASSERT_NE(red(w, name), nullptr) << name;
            // Scroll bars only when the text needs them.
            EXPECT_EQ(red(w, name)->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
            EXPECT_EQ(red(w, name)->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        }
        EXPECT_EQ(find<QWidget>(w, "panButtons")->height(), 49);
        EXPECT_EQ(find<QWidget>(w, "Panel1")->height(), 1);
        EXPECT_NE(find<QScrollArea>(w, "ScrollBox1"), nullptr);
        const QList<QPair<const char*, const char*>> buttons = {{"bbtnPrint", "&Drucken"},
                                                                {"bbtnOK", "&OK"},
                                                                {"bbtnCancel", "&Abbrechen"},
                                                                {"bbtnUndo", "&Rückgängig"},
                                                                {"bbtnHelp", "&Hilfe"}};
        for (const auto& [name, caption] : buttons)
            EXPECT_EQ(button(w, name)->GetCaption(), QString::fromUtf8(caption)) << name;
        // The window has not been shown yet, so isVisible() would be false for its children in
        // general. isHidden() tells whether this control itself was hidden.
        EXPECT_TRUE(button(w, "bbtnHelp")->isHidden());
        EXPECT_TRUE(find<QLabel>(w, "lbZustand")->isHidden());
        QComboBox* zustand = find<QComboBox>(w, "cbxZustand");
        EXPECT_TRUE(zustand->isHidden());
        ASSERT_EQ(zustand->count(), 4);
        EXPECT_EQ(zustand->itemText(0), QStringLiteral("nicht begutachtet"));
        EXPECT_EQ(zustand->itemText(3), QStringLiteral("ok"));
        const QList<QPair<const char*, const char*>> items = {
            {"miTextBausteine", "Textbausteine"},
            {"miLZEKGZus", "LZEKG-Zusammenfassung"},
            {"miAnamDiag", "Diagnosen aus Anamnesebogen"},
            {"miAnamMedik", "Medikation aus Anamnesebogen"},
            {"miAnamBefund", "Echo/BEKG-Befund aus Anamnesebogen"}};
        for (const auto& [name, caption] : items)
            EXPECT_EQ(item(w, name)->text(), QString::fromUtf8(caption)) << name;
        EXPECT_TRUE(item(w, "miTextBausteine")->isVisible());
        // Visibility here is a property of the action, so it can be checked without opening the
        // menu. The Holter item needs a Holter record and the other three need the
        // DiagnostikButton setting.
        for (const char* name : {"miLZEKGZus", "miAnamDiag", "miAnamMedik", "miAnamBefund"})
            EXPECT_FALSE(item(w, name)->isVisible()) << name;
        EXPECT_EQ(w.nKMBDFormMax, 1);
        EXPECT_TRUE(w.bKMBDFeldMax);
        EXPECT_FALSE(w.bDiagnostikButton);
    }
    Registry reg;
    // Opening read-only shows that the window created the key itself. The stored 0, 1 and 1 are
    // the same values its members had above.
    ASSERT_TRUE(reg.openKeyReadOnly(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB")));
    EXPECT_EQ(reg.readInteger(QStringLiteral("DiagnostikButton")), 0);
    EXPECT_EQ(reg.readInteger(QStringLiteral("nKMBDFormMax")), 1);
    EXPECT_EQ(reg.readInteger(QStringLiteral("bKMBDFeldMax")), 1);

    setSetting("DiagnostikButton", 1);
    setSetting("nKMBDFormMax", 0);
    // The second window is built after the settings were changed and has to follow them instead of
    // the defaults: the three anamnesis items appear, and 0 for nKMBDFormMax turns window
    // enlarging off.
    TfmParAusw w;
    for (const char* name : {"miAnamDiag", "miAnamMedik", "miAnamBefund"})
        EXPECT_TRUE(item(w, name)->isVisible()) << name;
    // Without window enlarging a double click leaves the window as it is.
    w.show();
    w.FormDblClick();
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
}

TEST_F(ParAuswWindowTest, PrintAndUndoFollowTheTextsAndTheFindingsDateFollowsTheBox) {
    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    edit(*ekg.uparAusw, [&](TfmParAusw& w) {
        EXPECT_FALSE(button(w, "bbtnPrint")->GetEnabled());
        EXPECT_FALSE(button(w, "bbtnUndo")->GetEnabled());
        for (const char* name : {"lbAm", "lbDurch", "edBefundetAm", "edBefundetDurch"})
            EXPECT_FALSE(find<QWidget>(w, name)->isEnabled()) << name;

        QTest::keyClicks(red(w, "redMedikation"), QStringLiteral("ASS"));
        // Lets queued work run first, so that button states that follow the text only on a later
        // event are up to date.
        QApplication::processEvents();
        EXPECT_TRUE(button(w, "bbtnPrint")->GetEnabled());
        EXPECT_TRUE(button(w, "bbtnUndo")->GetEnabled());

        // Ticking is the report being made now; unticking keeps the text.
        QLineEdit* am = find<QLineEdit>(w, "edBefundetAm");
        find<QCheckBox>(w, "cbxBefundet")->click();
        EXPECT_EQ(am->text(), now());
        for (const char* name : {"lbAm", "lbDurch", "edBefundetAm", "edBefundetDurch"})
            EXPECT_TRUE(find<QWidget>(w, name)->isEnabled()) << name;
        find<QCheckBox>(w, "cbxBefundet")->click();
        EXPECT_EQ(am->text(), now());
        EXPECT_FALSE(am->isEnabled());
        EXPECT_FALSE(find<QWidget>(w, "edBefundetDurch")->isEnabled());

        // Undo on a new record empties the single-line edits; the texts stay.
        find<QLineEdit>(w, "edBefundetDurch")->setText(QStringLiteral("Dr. A"));
        // Typing had enabled both buttons. Undo switches itself off again, while Print stays on
        // because "ASS" is still in the medication field.
        button(w, "bbtnUndo")->Click();
        EXPECT_EQ(am->text(), QString());
        EXPECT_EQ(find<QLineEdit>(w, "edBefundetDurch")->text(), QString());
        EXPECT_EQ(red(w, "redMedikation")->toPlainText(), QStringLiteral("ASS"));
        EXPECT_FALSE(button(w, "bbtnUndo")->GetEnabled());
        EXPECT_TRUE(button(w, "bbtnPrint")->GetEnabled());

        // Escape cancels; Enter stays a line break in a text field.
        QTest::keyClick(red(w, "redBefund"), Qt::Key_A);
        // A Return that reached the OK button would close the window here, so the text "a\nb" is
        // checked together with the window still being visible.
        QTest::keyClick(red(w, "redBefund"), Qt::Key_Return);
        QTest::keyClick(red(w, "redBefund"), Qt::Key_B);
        EXPECT_EQ(red(w, "redBefund")->toPlainText(), QStringLiteral("a\nb"));
        EXPECT_TRUE(w.isVisible());
        QTest::keyClick(red(w, "redBefund"), Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    });
    // One showing and no forced cancel: the callback really ran, and it was Escape that closed the
    // window.
    EXPECT_EQ(shown_, 1);
    EXPECT_FALSE(stayedOpen_);
}

TEST_F(ParAuswWindowTest, AStoredReportKeepsItsDateThroughShowAndOK) {
    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    TUParAusw& r = *ekg.uparAusw;
    r.EsName(QStringLiteral("Befundet"))->vWert = true;
    r.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    // Clearing bNeu makes the record count as a stored one without saving it, so the window fills
    // its fields from it.
    r.bNeu = false;
    EXPECT_EQ(edit(r,
                   [&](TfmParAusw& w) {
                       EXPECT_EQ(find<QLineEdit>(w, "edBefundetAm")->text(),
                                 QStringLiteral("03.02.2021 14:05"));
                       EXPECT_TRUE(find<QLineEdit>(w, "edBefundetAm")->isEnabled());
                       button(w, "bbtnOK")->Click();
                   }),
              1);
    // The date goes out to the field as "03.02.2021 14:05" and is read back from that text on OK.
    // The field has no seconds, so the example time has none either.
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(),
              wallClock(QDate(2021, 2, 3), QTime(14, 5)));

    // A reported record without a date gets the current one.
    r.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(1899, 12, 30), QTime(0, 0));
    edit(r, [&](TfmParAusw& w) {
        EXPECT_EQ(find<QLineEdit>(w, "edBefundetAm")->text(), now());
        w.bbtnCancelClick();
    });
}

TEST_F(ParAuswWindowTest, FieldsArrangeTwoByTwoAndEnlargeOnDoubleClick) {
    TfmParAusw w;
    w.show();
    // At 690 x 519 the scroll box is 690 x 469, so each group is 690 / 2 - 15 = 330 wide and (469
    // - 88) / 2 = 190 high. The left column starts at x = 10, the right one at 345, and the lower
    // row at y = 196. The odd size 1001 x 733 checks the rounding: 485 wide and 297 high.
    for (const QSize size : {QSize(690, 519), QSize(1001, 733)}) {
        w.resize(size);
        QApplication::processEvents();
        QScrollArea* box = find<QScrollArea>(w, "ScrollBox1");
        const int W = box->width();
        const int H = box->height();
        EXPECT_EQ(W, size.width());
        // The 50 pixels are the button panel of 49 and the 1 pixel high Panel1 seen in the first
        // test.
        EXPECT_EQ(H, size.height() - 50);
        const int breite = W / 2 - 15;
        const int hoehe = (H - 88) / 2;
        EXPECT_EQ(find<QGroupBox>(w, "gbKommentar")->geometry(), QRect(10, 4, breite, hoehe));
        EXPECT_EQ(find<QGroupBox>(w, "gbBefund")->geometry(), QRect(10, hoehe + 6, breite, hoehe));
        EXPECT_EQ(find<QGroupBox>(w, "gbMedikation")->geometry(), QRect(W / 2, 4, breite, hoehe));
        EXPECT_EQ(find<QGroupBox>(w, "gbDiagnose")->geometry(), QRect(W / 2, hoehe + 6, breite, hoehe));
    }

    // The double click reaches the text field's viewport.
    QTextEdit* befund = red(w, "redBefund");
    QTest::mouseDClick(befund->viewport(), Qt::LeftButton);
    const int H = find<QScrollArea>(w, "ScrollBox1")->height();
    // The enlarged group takes the full width and leaves the same 88 pixels free below as the
    // two-by-two layout. After the last resize that is 1001 x 595.
    EXPECT_EQ(find<QGroupBox>(w, "gbBefund")->geometry(), QRect(0, 0, w.width(), H - 88));
    for (const char* name : {"gbKommentar", "gbMedikation", "gbDiagnose"})
        EXPECT_TRUE(find<QGroupBox>(w, name)->isHidden()) << name;
    QTest::mouseDClick(befund->viewport(), Qt::LeftButton);
    for (const char* name : {"gbKommentar", "gbBefund", "gbMedikation", "gbDiagnose"})
        EXPECT_FALSE(find<QGroupBox>(w, name)->isHidden()) << name;
    EXPECT_EQ(find<QGroupBox>(w, "gbBefund")->geometry().left(), 10);

    // Field enlarging off: a double click does nothing.
    w.bKMBDFeldMax = false;
    w.redDblClick(befund);
    EXPECT_FALSE(find<QGroupBox>(w, "gbKommentar")->isHidden());

    // Window enlarging: a click on the button panel toggles maximized and normal.
    QTest::mouseClick(find<QWidget>(w, "panButtons"), Qt::LeftButton, {}, QPoint(300, 5));
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    w.FormDblClick();
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
}

TEST_F(ParAuswWindowTest, WindowOpensMaximizedWithSettingTwo) {
    // Of the values used in these tests, 0 leaves the window size alone, 1 allows toggling, and 2
    // also opens the window maximized. The state is checked through Edit because it applies on
    // showing.
    setSetting("nKMBDFormMax", 2);
    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    edit(*ekg.uparAusw, [&](TfmParAusw& w) {
        EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
        w.bbtnCancelClick();
    });
}

TEST_F(ParAuswWindowTest, OKWithAnEmptyMandatoryFieldStaysOpen) {
    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    // The mandatory mark is set on the record's field, not on the window; OK then has to find the
    // empty edit by itself.
    ekg.uparAusw->EsName(QStringLiteral("BefundetDurch"))->bMussFeld = true;
    const int result = edit(*ekg.uparAusw, [&](TfmParAusw& w) {
        button(w, "bbtnOK")->Click();
        EXPECT_TRUE(w.isVisible());
        // One message for the refused OK. The same window takes the second OK after the field is
        // filled, so Edit returns 1 and the record holds the typed name.
        EXPECT_EQ(boxes_.count(), 1);
        find<QLineEdit>(w, "edBefundetDurch")->setText(QStringLiteral("Dr. A"));
        button(w, "bbtnOK")->Click();
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ekg.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. A"));
}

TEST_F(ParAuswWindowTest, TextModulesGoToTheCaretAndACancelLeavesTheSelection) {
    QString antwort = QStringLiteral("Sinusrhythmus.\r\n");
    bool ok = true;
    QStringList sprachen;
    // Replaces the factory installed by SetUp; TearDown restores the earlier one. The lambda holds
    // `antwort` and `ok` by reference, so changing the variables later changes what the next
    // text-module window answers.
    setTextBausteineWindowFactory([&](TExtDB*, const QString& sprache, TdmPat*) {
        sprachen << sprache;
        return std::make_unique<BausteinFenster>(antwort, ok);
    });
    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    ekg.SetedbAkt(ext_.get());
    edit(*ekg.uparAusw, [&](TfmParAusw& w) {
        QTextEdit* befund = red(w, "redBefund");
        befund->setPlainText(QStringLiteral("Befund: "));
        // setPlainText leaves the caret at the start, where the module would land in front of
        // "Befund: ".
        befund->moveCursor(QTextCursor::End);
        popupOn(w, befund);
        EXPECT_EQ(w.redAktiv, befund);
        item(w, "miTextBausteine")->trigger();
        // The module ends in a Windows line break, "\r\n", which must become a single line break
        // in the field.
        EXPECT_EQ(befund->toPlainText(), QStringLiteral("Befund: Sinusrhythmus.\n"));
        EXPECT_TRUE(button(w, "bbtnUndo")->GetEnabled());

        // A cancelled choice leaves the field and its selection alone.
        ok = false;
        // With an empty answer and the whole text selected, inserting the answer despite the
        // cancel would wipe the field. The unchanged text therefore shows that the result of the
        // window was respected.
        antwort.clear();
        befund->selectAll();
        item(w, "miTextBausteine")->trigger();
        EXPECT_EQ(befund->toPlainText(), QStringLiteral("Befund: Sinusrhythmus.\n"));
        EXPECT_TRUE(befund->textCursor().hasSelection());

        // The Holter summary is only offered for a Holter examination.
        item(w, "miLZEKGZus")->trigger();
        EXPECT_EQ(befund->toPlainText(), QStringLiteral("Befund: Sinusrhythmus.\n"));
        w.bbtnCancelClick();
    });
    // Two entries mean the window was opened twice, for the accepted and the cancelled choice,
    // each time with the language "D".
    EXPECT_EQ(sprachen, (QStringList{"D", "D"}));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(ParAuswWindowTest, HolterFindingsOfferTheSummary) {
    TLangzeitEKG lzekg(QStringLiteral("PAT1"), ext_->GetdmPat(), nullptr, false);
    lzekg.SetedbAkt(ext_.get());
    // The expected text comes from the same summary function, worked out before the window opens,
    // so the test checks the insertion at the caret and not the wording of the summary.
    const QString zusammenfassung = LZEKGZusammenfassung(lzekg);
    edit(*lzekg.lzekgParAusw, [&](TfmParAusw& w) {
        EXPECT_TRUE(item(w, "miLZEKGZus")->isVisible());
        // Holter findings relabel this group; the plain window has "Diagnose" here.
        EXPECT_EQ(find<QGroupBox>(w, "gbDiagnose")->title(), QStringLiteral("Indikation"));
        QTextEdit* diagnose = red(w, "redDiagnose");
        diagnose->setPlainText(QStringLiteral("Holter: "));
        diagnose->moveCursor(QTextCursor::End);
        popupOn(w, diagnose);
        item(w, "miLZEKGZus")->trigger();
        QString erwartet = QStringLiteral("Holter: ") + zusammenfassung;
        // toPlainText() separates lines with "\n", so the Windows line breaks in the summary are
        // converted before comparing.
        erwartet.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        EXPECT_EQ(diagnose->toPlainText(), erwartet);
        w.bbtnCancelClick();
    });
}

TEST_F(ParAuswWindowTest, AnamnesisItemsInsertThePatientsTexts) {
    setSetting("DiagnostikButton", 1);
    AnamneseKomponente edb;
    TPatient beispiel(awEKG, nullptr, false);
    beispiel.padAkt->Diagnosen.SetFlag(anamnese::AnginaPectoris, true);
    beispiel.padAkt->Medikamente.SetFlag(anamnese::Nitrate, true);
    beispiel.padAkt->BEKG.SetFlag(anamnese::BelastungsEKG, true);
    auto zeilen = [](QString t) { return t.replace(QLatin1String("\r\n"), QLatin1String("\n")); };
    // The expected texts come from the getters of an example patient with the same flags as the
    // one the component hands out. Changes in wording therefore do not break the test.
    const QString diagnosen = zeilen(beispiel.padAkt->GetasDiagnosen());
    const QString medikation = zeilen(beispiel.padAkt->GetasMedikation());
    const QString untersuchungen = zeilen(beispiel.padAkt->GetasUntersuchungen());
    // If these texts were empty, the comparison below would pass without an insertion, so the test
    // stops here in that case.
    ASSERT_FALSE(diagnosen.isEmpty());
    ASSERT_FALSE(medikation.isEmpty());
    ASSERT_FALSE(untersuchungen.isEmpty());

    TRuheEKG ekg(QStringLiteral("PAT1"), ext_->GetdmPat());
    // Hangs the examination on the component defined above, so that the patient load ends up in
    // its LadePatient.
    ekg.SetedbAkt(&edb);
    edit(*ekg.uparAusw, [&](TfmParAusw& w) {
        // Without a target field nothing is loaded.
        item(w, "miAnamDiag")->trigger();
        EXPECT_TRUE(edb.keys.isEmpty());
        QTextEdit* kommentar = red(w, "redKommentar");
        // From here on the comment field is the target. The caret moves behind each inserted text,
        // so the three follow one another in the order of the triggers.
        popupOn(w, kommentar);
        item(w, "miAnamDiag")->trigger();
        item(w, "miAnamMedik")->trigger();
        item(w, "miAnamBefund")->trigger();
        EXPECT_EQ(kommentar->toPlainText(), diagnosen + medikation + untersuchungen);
        w.bbtnCancelClick();
    });
    // Three entries: the patient is loaded anew for each item, under the patient key of the
    // examination, and the trigger without a target has added none.
    EXPECT_EQ(edb.keys, (QStringList{"PAT1", "PAT1", "PAT1"}));
}

TEST_F(ParAuswWindowTest, PrintHandsTheReadBackFindingsToTheHost) {
    TRuheEKG ekg(QString(), ext_->GetdmPat());
    std::unique_ptr<TPatient> pat = patient();
    // The examination is saved and then loaded again, so that printing starts from a stored record
    // with a patient the component can find.
    const QString key = ext_->SpeichereRuheEKG(&ekg, pat.get());
    ASSERT_FALSE(key.isEmpty());
    ext_->SetbAktiv(true);
    ext_->awTyp = awEKG;
    std::unique_ptr<TUntersuchung> geladen(
        ext_->UntersuchungDirektLaden(key, QStringLiteral("UREKG"), false));
    auto* ruhe = dynamic_cast<TRuheEKG*>(geladen.get());
    ASSERT_NE(ruhe, nullptr);
    QStringList gedruckt;
    ext_->OnBefundDrucken = [&](QObject*, TPatient* p, TUntersuchung* u) {
        auto* r = dynamic_cast<TRuheEKG*>(u);
        // Two strings per print, patient key and comment, so a list of size 2 below means exactly
        // one print.
        gedruckt << p->esPK->vWert.toString()
                 << QString::fromLatin1(content(r->uparAusw->EsName(QStringLiteral("Kommentar"))));
    };
    edit(*ruhe->uparAusw, [&](TfmParAusw& w) {
        red(w, "redKommentar")->setPlainText(QStringLiteral("Gedruckt"));
        // A date the record cannot read prints nothing; the read has said why.
        find<QLineEdit>(w, "edBefundetAm")->setText(QStringLiteral("gestern"));
        button(w, "bbtnPrint")->Click();
        EXPECT_TRUE(gedruckt.isEmpty());
        EXPECT_EQ(boxes_.count(), 1);
        find<QLineEdit>(w, "edBefundetAm")->clear();
        button(w, "bbtnPrint")->Click();
        w.bbtnCancelClick();
    });
    ASSERT_EQ(gedruckt.size(), 2);
    EXPECT_EQ(gedruckt[0], QStringLiteral("PAT1"));
    // The comment was typed but not saved with OK, so the handler sees it only because printing
    // reads the fields into the record first. Rich text fields hold markup around the words, hence
    // a search and not an equality check.
    EXPECT_TRUE(gedruckt[1].contains(QStringLiteral("Gedruckt"))) << gedruckt[1].toStdString();
}

TEST_F(ParAuswWindowTest, ArchivedAndIPNFindingsPrintNothing) {
    int gedruckt = 0;
    ext_->OnBefundDrucken = [&](QObject*, TPatient*, TUntersuchung*) { ++gedruckt; };
    TArchivUntersuchung archiv(QStringLiteral("PAT1"), ext_->GetdmPat(), QString());
    archiv.SetedbAkt(ext_.get());
    TIPNTest ipn(QStringLiteral("PAT1"), ext_->GetdmPat());
    ipn.SetedbAkt(ext_.get());
    // The casts give both findings records one common type, which the initializer list needs.
    for (TDBObject* r :
         {static_cast<TDBObject*>(archiv.archivParAusw), static_cast<TDBObject*>(ipn.ipnParAusw)}) {
        edit(*r, [&](TfmParAusw& w) {
            // Both examinations have a component set, yet the window finds no examination for
            // these kinds of findings, and printing depends on it.
            EXPECT_EQ(w.GetUntersuchung(), nullptr);
            red(w, "redKommentar")->setPlainText(QStringLiteral("Text"));
            // Calls the handler directly, so the test does not depend on whether the Print button
            // is enabled.
            w.bbtnPrintClick();
            popupOn(w, red(w, "redBefund"));
            // No answering text-module window is set up in this test, so without an examination
            // the trigger has to return by itself.
            item(w, "miTextBausteine")->trigger();
            w.bbtnCancelClick();
        });
    }
    EXPECT_EQ(gedruckt, 0);
}

TEST_F(ParAuswWindowTest, TheExaminationIsReachedForFourKindsOfFindings) {
    TdmPat* dm = ext_->GetdmPat();
    TRuheEKG ruhe(QStringLiteral("PAT1"), dm);
    TRTAuswertung auswertung(QString(), QStringLiteral("PAT1"), dm);
    TLangzeitBlutdruckMessung lbdm(QStringLiteral("PAT1"), dm);
    TLangzeitEKG lzekg(QStringLiteral("PAT1"), dm, nullptr, false);
    TIPNTest ipn(QStringLiteral("PAT1"), dm);
    TArchivUntersuchung archiv(QStringLiteral("PAT1"), dm, QString());
    // Pairs each findings record with the examination the window should reach from it; null marks
    // the two kinds where it should find none.
    const QList<QPair<TDBObject*, TUntersuchung*>> faelle = {
        {ruhe.uparAusw, &ruhe},       {auswertung.RTABef, &auswertung}, {lbdm.lbdmParAusw, &lbdm},
        {lzekg.lzekgParAusw, &lzekg}, {ipn.ipnParAusw, nullptr},        {archiv.archivParAusw, nullptr}};
    for (const auto& [record, untersuchung] : faelle) {
        if (untersuchung)
            untersuchung->SetedbAkt(ext_.get());
        // The names from the structured binding are rebound in the capture list, because C++17
        // does not let a lambda capture them directly.
        edit(*record, [&, &record = record, &untersuchung = untersuchung](TfmParAusw& w) {
            EXPECT_EQ(w.GetUntersuchung(), untersuchung) << record->ClassName().toStdString();
            EXPECT_EQ(w.GetedbUntersuchung(), untersuchung ? ext_.get() : nullptr);
            w.bbtnCancelClick();
        });
    }
    // One showing for each of the six records, so the expectations in the callback ran for every
    // pair.
    EXPECT_EQ(shown_, 6);
}

TEST_F(ParAuswWindowTest, ARichTextStoredAndOpenedAgainIsIdentical) {
    TRuheEKG ekg(QString(), ext_->GetdmPat());
    std::unique_ptr<TPatient> pat = patient();
    edit(*ekg.uparAusw, [&](TfmParAusw& w) {
        QTextEdit* befund = red(w, "redBefund");
        QTest::keyClicks(befund, QStringLiteral("Normaler "));
        QTextCharFormat fett;
        fett.setFontWeight(QFont::Bold);
        // Nothing is selected, so the format applies to what is typed next: "Normaler " stays
        // plain and "Sinusrhythmus" becomes bold.
        befund->mergeCurrentCharFormat(fett);
        QTest::keyClicks(befund, QStringLiteral("Sinusrhythmus"));
        QTest::keyClick(befund, Qt::Key_Return);
        // Letters the test keyboard lacks come as typed text.
        befund->insertPlainText(QStringLiteral("ÄÖÜ ß €"));
        button(w, "bbtnOK")->Click();
    });
    const QByteArray gespeichert = content(ekg.uparAusw->EsName(QStringLiteral("Befund")));
    ASSERT_TRUE(gespeichert.startsWith("{\\rtf")) << gespeichert.toStdString();
    const QString key = ext_->SpeichereRuheEKG(&ekg, pat.get());
    ASSERT_FALSE(key.isEmpty());

    ext_->SetbAktiv(true);
    ext_->awTyp = awEKG;
    std::unique_ptr<TUntersuchung> geladen(
        ext_->UntersuchungDirektLaden(key, QStringLiteral("UREKG"), false));
    auto* ruhe = dynamic_cast<TRuheEKG*>(geladen.get());
    ASSERT_NE(ruhe, nullptr);
    // Compared byte for byte, markup included, so the database must hand the rich text back
    // unchanged.
    EXPECT_EQ(content(ruhe->uparAusw->EsName(QStringLiteral("Befund"))), gespeichert);
    edit(*ruhe->uparAusw, [&](TfmParAusw& w) {
        QTextEdit* befund = red(w, "redBefund");
        EXPECT_EQ(befund->toPlainText(), QStringLiteral("Normaler Sinusrhythmus\nÄÖÜ ß €"));
        QTextCursor c(befund->document());
        // charFormat() describes the character before the caret. "Normaler " takes up indexes 0 to
        // 8, so position 12 asks about the "n" at 11 inside the bold word, and position 3 about
        // the "r" at 2 in the plain one.
        c.setPosition(12);
        EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
        c.setPosition(3);
        EXPECT_NE(c.charFormat().fontWeight(), QFont::Bold);

        // Undo on a stored record fills the fields again from the record.
        befund->setPlainText(QStringLiteral("verworfen"));
        find<QLineEdit>(w, "edBefundetDurch")->setText(QStringLiteral("Dr. B"));
        button(w, "bbtnUndo")->Click();
        EXPECT_EQ(befund->toPlainText(), QStringLiteral("Normaler Sinusrhythmus\nÄÖÜ ß €"));
        EXPECT_EQ(find<QLineEdit>(w, "edBefundetDurch")->text(), QString());
        button(w, "bbtnOK")->Click();
    });
    // OK after an undo writes the field again from the window. The bytes must still be the same,
    // so opening and confirming a report does not alter it.
    EXPECT_EQ(content(ruhe->uparAusw->EsName(QStringLiteral("Befund"))), gespeichert);
}

TEST_F(ParAuswWindowTest, PopupItemsAreDrawnInTheWindowColours) {
    QImage bild(100, 20, QImage::Format_RGB32);
    const QRect r(0, 0, 100, 20);
    {
        QPainter p(&bild);
        // The caption "-" draws a separator: a white line at half height, y = 10, from x = 3 to 96
        // on a dark background. Pixels 2 and 97 beside it keep the background, which fixes the 3
        // pixel inset at both ends. The painter's block ends before the pixels are read, so
        // painting is finished by then.
        miAnamBefundDrawItem(p, r, QStringLiteral("-"), false);
    }
    EXPECT_EQ(bild.pixel(50, 5), QColor(0x33, 0x33, 0x33).rgb());
    EXPECT_EQ(bild.pixel(3, 10), QColor(Qt::white).rgb());
    EXPECT_EQ(bild.pixel(96, 10), QColor(Qt::white).rgb());
    EXPECT_EQ(bild.pixel(2, 10), QColor(0x33, 0x33, 0x33).rgb());
    EXPECT_EQ(bild.pixel(97, 10), QColor(0x33, 0x33, 0x33).rgb());
    {
        QPainter p(&bild);
        // Drawn over the same picture as the separator, so the item also has to cover what was
        // there before.
        miAnamBefundDrawItem(p, r, QStringLiteral("Textbausteine"), true);
    }
    EXPECT_EQ(bild.pixel(2, 10), QColor(Qt::gray).rgb());
    bool weiss = false;
    // Which pixels a letter covers depends on the font, so the test looks for one light pixel in
    // the area where the text begins. The gray background has a lightness of about 162 and cannot
    // reach 200 by itself.
    for (int x = 5; x < 40 && !weiss; ++x)
        for (int y = 0; y < 20 && !weiss; ++y)
            weiss = QColor(bild.pixel(x, y)).lightness() > 200;
    EXPECT_TRUE(weiss);
    // The first four columns must be plain gray: the text starts no further left, and the white
    // separator pixel from before at (3, 10) is gone.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(bild.pixel(x, y), QColor(Qt::gray).rgb()) << x << "," << y;
}

// Pictures of a reported Holter findings window and of its pop-up for a look by eye (ORV_SCREENSHOT_DIR
// set, run under Xvfb).
TEST_F(ParAuswWindowTest, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    setSetting("DiagnostikButton", 1);
    // A Holter record together with the setting above makes the summary item and the anamnesis
    // items appear in the same pop-up.
    TLangzeitEKG lzekg(QStringLiteral("PAT1"), ext_->GetdmPat(), nullptr, false);
    TLZEKGParAusw& r = *lzekg.lzekgParAusw;
    r.EsName(QStringLiteral("Befundet"))->vWert = true;
    r.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    r.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    edit(r, [&](TfmParAusw& w) {
        red(w, "redBefund")->setPlainText(QStringLiteral("Sinusrhythmus, vereinzelte VES."));
        red(w, "redKommentar")->setPlainText(QStringLiteral("Gut auswertbar."));
        red(w, "redDiagnose")->setPlainText(QStringLiteral("Palpitationen"));
        // Lets pending layout and painting run before the window is grabbed.
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(dir + QStringLiteral("/befundfenster.png")));
        QMenu* menu = find<QMenu>(w, "pmTextbausteine");
        // popup() returns at once, unlike exec(), so the code can highlight an item and take the
        // picture while the menu is open.
        menu->popup(w.mapToGlobal(QPoint(100, 100)));
        menu->setActiveAction(item(w, "miAnamDiag"));
        QApplication::processEvents();
        // save() returns false if the folder does not exist, so a wrong directory fails the test
        // instead of passing without pictures.
        EXPECT_TRUE(menu->grab().save(dir + QStringLiteral("/befundfenster-popup.png")));
        menu->hide();
        w.bbtnCancelClick();
    });
}

} // namespace

} // namespace parauswwindowtest
