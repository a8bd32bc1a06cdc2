// The findings window of a training session, driven by object name through the record's Edit: the Borg
// lists, the findings date, Enter and Escape, the mandatory-field check, undo and the button states.
#include "ui/training/edfmTrEDat.h"
#include "ui/training/TrainingWindows.h"

#include "controls/QtEditControls.h"
#include "controls/SuperButtonKomp.h"
#include "db/extdb.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/ui/TickTestSupport.h"
#include "training/edcRehaTraining.h"
#include "training/edcUTrEDat.h"
#include "ui/patient/edfmParAusw.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace orv::tredatwindowtest {
namespace {

class TrEDatWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        installQtEditControlAccess();
        previous_ = setTfmTrEDatFactory({});
        installTrainingWindows();
    }
    void TearDown() override {
        setTfmTrEDatFactory(previous_);
        setEditControlAccess(nullptr);
    }

    // Runs the record's dialog; `user` acts on the window once it is shown (several times when the
    // window shows again) and must close it.
    int edit(TUTrEDat& record, std::function<void(TfmTrEDatForm&)> user) {
        std::function<void()> act = [&] {
            auto* w = qobject_cast<TfmTrEDatForm*>(QApplication::activeModalWidget());
            if (!w) {
                QTimer::singleShot(10, act);
                return;
            }
            ++shown_;
            user(*w);
            // A window the user did not close is closed as cancelled, so no test hangs.
            if (w->isVisible() && QApplication::activeModalWidget() == w) {
                stayedOpen_ = true;
                w->bbtnCancelClick();
            }
        };
        QTimer::singleShot(0, act);
        return record.Edit();
    }

    template <typename T> static T* find(QWidget& w, const char* name) {
        return w.findChild<T*>(QLatin1String(name));
    }
    static TSuperButton* button(QWidget& w, const char* name) { return find<TSuperButton>(w, name); }
    static void setModifiziert(bool value) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen"), true));
        reg.writeBool(QStringLiteral("BorgSkalaModifiziert"), value);
    }
    static QByteArray blob(TDBObject& r, const char* name) {
        TEigenschaft* e = r.EsName(QLatin1String(name));
        if (!e->stAkt)
            return {};
        e->stAkt->seek(0);
        const QByteArray bytes = e->stAkt->readAll();
        e->stAkt->seek(0);
        return bytes;
    }

    test::ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    TfmTrEDatFactory previous_;
    int shown_ = 0;
    bool stayedOpen_ = false;
};

TEST_F(TrEDatWindowTest, OffersTheNamedControlsAndBothBorgScales) {
    TfmTrEDatForm w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Training"));
    EXPECT_EQ(w.size(), QSize(687, 509));
    for (const char* name : {"redBefund", "redDiagnose", "redMedikation", "redKommentar"})
        EXPECT_NE(find<QTextEdit>(w, name), nullptr) << name;
    for (const char* name : {"cbxBefundet", "cbxPathologisch"})
        EXPECT_NE(find<QCheckBox>(w, name), nullptr) << name;
    for (const char* name : {"edBefundetAm", "edBefundetDurch"})
        EXPECT_NE(find<QLineEdit>(w, name), nullptr) << name;
    for (const char* name : {"bbtnPrint", "bbtnUndo", "bbtnOK", "bbtnCancel", "bbtnHelp"})
        EXPECT_NE(button(w, name), nullptr) << name;
    EXPECT_EQ(button(w, "bbtnOK")->GetCaption(), QStringLiteral("&OK"));
    EXPECT_EQ(button(w, "bbtnCancel")->GetCaption(), QStringLiteral("&Abbrechen"));
    EXPECT_EQ(find<QGroupBox>(w, "gbBorg")->title(), QStringLiteral("Subjektive Bewertung nach Borg"));
    ASSERT_NE(find<QMenu>(w, "pmTextbausteine"), nullptr);
    EXPECT_EQ(find<QMenu>(w, "pmTextbausteine")->actions().value(0)->text(), QStringLiteral("Textbausteine"));

    QComboBox* org = find<QComboBox>(w, "cbxBorgOrg");
    QComboBox* mod = find<QComboBox>(w, "cbxBorgMod");
    ASSERT_EQ(org->count(), 15);
    EXPECT_EQ(org->itemText(0), QStringLiteral("6 - sehr geringe Belastung"));
    EXPECT_EQ(org->itemText(7), QStringLiteral("13 - mittlere Belastung"));
    EXPECT_EQ(org->itemText(14), QStringLiteral("20 - sehr hohe Belastung"));
    ASSERT_EQ(mod->count(), 13);
    EXPECT_EQ(mod->itemText(0), QStringLiteral("0 - Null"));
    EXPECT_EQ(mod->itemText(5), QStringLiteral("4 - etwas schwer"));
    EXPECT_EQ(mod->itemText(11), QStringLiteral("10 - maximal"));
    EXPECT_EQ(mod->itemText(12), QString());
    // One over the other.
    EXPECT_EQ(org->geometry(), mod->geometry());
}

// A rating on either scale shows its list with its entry; choosing on the shown list and OK by Enter in
// a rich edit stores the rating and the texts, and the rich edit gets no new line.
// There is no help to show: "Hilfe" is disabled rather than a button that does nothing, also after the
// button states follow a change; the ticks of the findings boxes stand out.
TEST_F(TrEDatWindowTest, HilfeIsDisabledAndTicksStandOut) {
    test::ProgramLook look;
    TUTrEDat r;
    edit(r, [&](TfmTrEDatForm& w) {
        TSuperButton* hilfe = button(w, "bbtnHelp");
        EXPECT_TRUE(hilfe->isVisible());
        EXPECT_FALSE(hilfe->isEnabled());
        find<QTextEdit>(w, "redBefund")->setPlainText(QStringLiteral("unauffällig"));
        find<QCheckBox>(w, "cbxPathologisch")->setChecked(true);
        EXPECT_FALSE(hilfe->isEnabled());
        EXPECT_EQ(test::unseenTicks(w), QStringList());
        w.bbtnCancelClick();
    });
    EXPECT_EQ(shown_, 1);
}

TEST_F(TrEDatWindowTest, BorgRatingShowsAndEnterInARichEditTakesTheChoiceOver) {
    setModifiziert(false);
    struct Case {
        int borg;
        const char* list;
        const char16_t* shown;
        int choose;
        int stored;
    };
    const Case cases[] = {
        {13, "cbxBorgOrg", u"13 - mittlere Belastung", 9, 15},
        {105, "cbxBorgMod", u"4 - etwas schwer", 12, -1},
        {0, "cbxBorgOrg", u"", 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.borg);
        TUTrEDat r;
        r.EsName(QStringLiteral("Borg"))->vWert = qint32(c.borg);
        QString shown = QStringLiteral("?");
        bool otherVisible = true;
        QString befundNachEnter;
        const int result = edit(r, [&](TfmTrEDatForm& w) {
            QComboBox* list = find<QComboBox>(w, c.list);
            const char* other =
                QLatin1String(c.list) == QLatin1String("cbxBorgOrg") ? "cbxBorgMod" : "cbxBorgOrg";
            otherVisible = find<QComboBox>(w, other)->isVisible();
            EXPECT_TRUE(list->isVisible());
            shown = list->currentText();
            list->setCurrentIndex(c.choose);
            QTextEdit* befund = find<QTextEdit>(w, "redBefund");
            befund->setFocus();
            QTest::keyClicks(befund, QStringLiteral("Ergometer 20 min"));
            QTest::keyClick(befund, Qt::Key_Return);
            befundNachEnter = befund->toPlainText();
        });
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(stayedOpen_);
        EXPECT_EQ(shown, QString::fromUtf16(c.shown));
        EXPECT_FALSE(otherVisible);
        EXPECT_EQ(befundNachEnter, QStringLiteral("Ergometer 20 min"));
        EXPECT_EQ(r.EsName(QStringLiteral("Borg"))->vWert.toInt(), c.stored);
        EXPECT_TRUE(blob(r, "Befund").contains("Ergometer 20 min"));
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(TrEDatWindowTest, TickingBefundetKeepsAStoredDateAndFillsAMissingOne) {
    TUTrEDat r;
    r.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    QString before, after;
    bool enabledBefore = true, enabledAfter = false;
    edit(r, [&](TfmTrEDatForm& w) {
        QLineEdit* am = find<QLineEdit>(w, "edBefundetAm");
        before = am->text();
        enabledBefore = am->isEnabled() || find<QLineEdit>(w, "edBefundetDurch")->isEnabled();
        QTest::mouseClick(find<QCheckBox>(w, "cbxBefundet"), Qt::LeftButton);
        after = am->text();
        enabledAfter = am->isEnabled() && find<QLineEdit>(w, "edBefundetDurch")->isEnabled() &&
                       find<QLabel>(w, "lbAm")->isEnabled() && find<QLabel>(w, "lbDurch")->isEnabled();
        w.bbtnOKClick();
    });
    EXPECT_EQ(before, QStringLiteral("03.02.2021 14:05"));
    EXPECT_FALSE(enabledBefore);
    EXPECT_TRUE(enabledAfter);
    EXPECT_EQ(after, QStringLiteral("03.02.2021 14:05"));
    EXPECT_TRUE(r.EsName(QStringLiteral("Befundet"))->vWert.toBool());

    // Without a date, ticking writes now; unticking disables the fields and keeps the text.
    TUTrEDat fresh;
    QString filled;
    bool disabled = false;
    const QDateTime start = nowWallClock().addSecs(-60);
    edit(fresh, [&](TfmTrEDatForm& w) {
        QCheckBox* befundet = find<QCheckBox>(w, "cbxBefundet");
        QTest::mouseClick(befundet, Qt::LeftButton);
        filled = find<QLineEdit>(w, "edBefundetAm")->text();
        QTest::mouseClick(befundet, Qt::LeftButton);
        disabled = !find<QLineEdit>(w, "edBefundetAm")->isEnabled();
        EXPECT_EQ(find<QLineEdit>(w, "edBefundetAm")->text(), filled);
        w.bbtnOKClick();
    });
    const QDateTime written = wallClockFromString(filled, QStringLiteral("dd.MM.yyyy hh:mm"));
    ASSERT_TRUE(written.isValid()) << filled.toStdString();
    EXPECT_GE(written, start);
    EXPECT_LE(written, nowWallClock().addSecs(60));
    EXPECT_TRUE(disabled);
    EXPECT_EQ(fresh.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(), written);
    EXPECT_FALSE(fresh.EsName(QStringLiteral("Befundet"))->vWert.toBool());
}

TEST_F(TrEDatWindowTest, EscapeCancelsAndLeavesTheRecord) {
    TUTrEDat r;
    r.EsName(QStringLiteral("Borg"))->vWert = qint32(13);
    const int result = edit(r, [&](TfmTrEDatForm& w) {
        find<QComboBox>(w, "cbxBorgOrg")->setCurrentIndex(2);
        QTest::keyClicks(find<QTextEdit>(w, "redKommentar"), QStringLiteral("verworfen"));
        QTest::keyClick(find<QLineEdit>(w, "edBefundetDurch"), Qt::Key_Escape);
    });
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(stayedOpen_);
    EXPECT_EQ(r.EsName(QStringLiteral("Borg"))->vWert.toInt(), 13);
    EXPECT_EQ(blob(r, "Kommentar"), QByteArray());
}

// OK with an empty mandatory field keeps the window open with the record's message; once the field is
// filled, OK closes it.
TEST_F(TrEDatWindowTest, OkWithAnEmptyMandatoryFieldKeepsTheWindowOpen) {
    TUTrEDat r;
    TEigenschaft* durch = r.EsName(QStringLiteral("BefundetDurch"));
    durch->bMussFeld = true;
    durch->asBezeichner = QStringLiteral("durch");
    bool openAfterFirstOk = false;
    const int result = edit(r, [&](TfmTrEDatForm& w) {
        QTest::keyClick(find<QTextEdit>(w, "redDiagnose"), Qt::Key_Enter);
        openAfterFirstOk = w.isVisible();
        // The reporter is entered once the findings are marked done.
        QTest::mouseClick(find<QCheckBox>(w, "cbxBefundet"), Qt::LeftButton);
        QTest::keyClicks(find<QLineEdit>(w, "edBefundetDurch"), QStringLiteral("Dr. Weiß"));
        w.bbtnOKClick();
    });
    EXPECT_TRUE(openAfterFirstOk);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("durch")));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(durch->vWert.toString(), QStringLiteral("Dr. Weiß"));
}

// Undo: a new record's single-line fields and Borg choice are emptied (the texts stay); a stored record
// is filled again. Undo is offered only after a change, print only with a text.
TEST_F(TrEDatWindowTest, UndoEmptiesANewRecordAndRefillsAStoredOne) {
    TUTrEDat neu;
    neu.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    bool undoAtShow = true, printAtShow = true, undoAfterTyping = false, printAfterTyping = false;
    QString amAfterUndo = QStringLiteral("?"), kommentarAfterUndo;
    int borgAfterUndo = -2;
    edit(neu, [&](TfmTrEDatForm& w) {
        undoAtShow = button(w, "bbtnUndo")->isEnabled();
        printAtShow = button(w, "bbtnPrint")->isEnabled();
        find<QComboBox>(w, "cbxBorgOrg")->setCurrentIndex(4);
        QTest::keyClicks(find<QTextEdit>(w, "redKommentar"), QStringLiteral("Notiz"));
        QApplication::processEvents();
        undoAfterTyping = button(w, "bbtnUndo")->isEnabled();
        printAfterTyping = button(w, "bbtnPrint")->isEnabled();
        w.bbtnUndoClick();
        amAfterUndo = find<QLineEdit>(w, "edBefundetAm")->text();
        kommentarAfterUndo = find<QTextEdit>(w, "redKommentar")->toPlainText();
        borgAfterUndo = find<QComboBox>(w, "cbxBorgOrg")->currentIndex();
        w.bbtnCancelClick();
    });
    EXPECT_FALSE(undoAtShow);
    EXPECT_FALSE(printAtShow);
    EXPECT_TRUE(undoAfterTyping);
    EXPECT_TRUE(printAfterTyping);
    EXPECT_EQ(amAfterUndo, QString());
    EXPECT_EQ(kommentarAfterUndo, QStringLiteral("Notiz"));
    EXPECT_EQ(borgAfterUndo, -1);

    TUTrEDat stored;
    stored.bNeu = false;
    stored.EsName(QStringLiteral("Borg"))->vWert = qint32(13);
    stored.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    QString durchAfterUndo;
    int indexAfterUndo = -2;
    bool undoAfterUndo = true;
    edit(stored, [&](TfmTrEDatForm& w) {
        find<QComboBox>(w, "cbxBorgOrg")->setCurrentIndex(0);
        QLineEdit* durch = find<QLineEdit>(w, "edBefundetDurch");
        durch->clear();
        QTest::keyClicks(durch, QStringLiteral("x"));
        w.bbtnUndoClick();
        durchAfterUndo = durch->text();
        indexAfterUndo = find<QComboBox>(w, "cbxBorgOrg")->currentIndex();
        undoAfterUndo = button(w, "bbtnUndo")->isEnabled();
        w.bbtnCancelClick();
    });
    EXPECT_EQ(durchAfterUndo, QStringLiteral("Dr. Weiß"));
    EXPECT_EQ(indexAfterUndo, 7);
    EXPECT_FALSE(undoAfterUndo);
}

// Print reads what was typed back into the record and hands the session with its patient key to the
// component's findings print; a date the record cannot read prints nothing, and without a component
// nothing is printed either.
TEST_F(TrEDatWindowTest, PrintHandsTheReadBackFindingsAndThePatientKeyToTheComponent) {
    struct DruckDB : TExtDB {
        void BefundDrucken(QString asPatPK, TUntersuchung* usDaten) override {
            keys << asPatPK;
            trainings << usDaten;
            medikation << blob(*training->utrEdEDat, "Medikation");
        }
        TRehaTraining* training = nullptr;
        QStringList keys;
        QList<TUntersuchung*> trainings;
        QList<QByteArray> medikation;
    } edb;
    TRehaTraining training(QStringLiteral("PAT7"), nullptr);
    edb.training = &training;
    TUTrEDat& r = *training.utrEdEDat;
    r.SetedbAkt(&edb);
    bool printEnabled = false;
    edit(r, [&](TfmTrEDatForm& w) {
        EXPECT_EQ(w.GetUntersuchung(), &training);
        EXPECT_EQ(w.GetedbUntersuchung(), &edb);
        QTest::keyClicks(find<QTextEdit>(w, "redMedikation"), QStringLiteral("ASS 100"));
        QApplication::processEvents();
        printEnabled = button(w, "bbtnPrint")->isEnabled();
        find<QLineEdit>(w, "edBefundetAm")->setText(QStringLiteral("gestern"));
        w.bbtnPrintClick();
        EXPECT_TRUE(edb.keys.isEmpty());
        EXPECT_EQ(boxes_.count(), 1);
        find<QLineEdit>(w, "edBefundetAm")->clear();
        w.bbtnPrintClick();
        w.bbtnCancelClick();
    });
    EXPECT_TRUE(printEnabled);
    ASSERT_EQ(edb.keys, QStringList{QStringLiteral("PAT7")});
    EXPECT_EQ(edb.trainings.value(0), &training);
    EXPECT_TRUE(edb.medikation.value(0).contains("ASS 100"));

    // Without a component: the entries are read back, nothing is printed and nothing is said.
    TUTrEDat ohne;
    edit(ohne, [&](TfmTrEDatForm& w) {
        QTest::keyClicks(find<QTextEdit>(w, "redMedikation"), QStringLiteral("ASS 100"));
        w.bbtnPrintClick();
        w.bbtnCancelClick();
    });
    EXPECT_TRUE(blob(ohne, "Medikation").contains("ASS 100"));
    EXPECT_EQ(boxes_.count(), 1);
}

// The rich edits share the findings window's owner-drawn pop-up, here with "Textbausteine" only; a text
// module goes to the caret of the field the pop-up was opened on, its CR LF as one line break, and
// counts as a change.
TEST_F(TrEDatWindowTest, TextModuleGoesToTheFieldThePopupWasOpenedOn) {
    struct BausteinDB : TExtDB {
        QString GetTextBausteine(QString, QString) override { return QStringLiteral("Zeile 1\r\nZeile 2"); }
    } edb;
    TRehaTraining training(QStringLiteral("PAT7"), nullptr);
    TUTrEDat& r = *training.utrEdEDat;
    r.SetedbAkt(&edb);
    int items = 0;
    QString diagnoseText, befundText;
    bool undo = false;
    edit(r, [&](TfmTrEDatForm& w) {
        auto* menu = find<TParAuswPopupMenu>(w, "pmTextbausteine");
        if (!menu)
            return;
        items = int(menu->actions().size());
        QTextEdit* diagnose = find<QTextEdit>(w, "redDiagnose");
        w.redContextPopup(diagnose, QPoint(5, 5));
        menu->hide();
        menu->actions().value(0)->trigger();
        diagnoseText = diagnose->toPlainText();
        befundText = find<QTextEdit>(w, "redBefund")->toPlainText();
        undo = button(w, "bbtnUndo")->isEnabled();
        w.bbtnCancelClick();
    });
    EXPECT_EQ(items, 1);
    EXPECT_EQ(diagnoseText, QStringLiteral("Zeile 1\nZeile 2"));
    EXPECT_EQ(befundText, QString());
    EXPECT_TRUE(undo);
}

// A picture of a rated, reported session for a look by eye (ORV_SCREENSHOT_DIR set, run under Xvfb).
TEST_F(TrEDatWindowTest, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    TUTrEDat r;
    r.EsName(QStringLiteral("Borg"))->vWert = qint32(13);
    r.EsName(QStringLiteral("Befundet"))->vWert = true;
    r.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    r.EsName(QStringLiteral("BefundetAm"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    edit(r, [&](TfmTrEDatForm& w) {
        find<QTextEdit>(w, "redBefund")
            ->setPlainText(QStringLiteral("Belastung über 20 Minuten gut toleriert."));
        find<QTextEdit>(w, "redKommentar")->setPlainText(QStringLiteral("Puls im Zielbereich."));
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(QDir(dir).filePath(QStringLiteral("trainingsbefund.png"))));
        w.bbtnCancelClick();
    });
}

} // namespace
} // namespace orv::tredatwindowtest
