// The connect progress window and the exclusive-access dialog of the schema update, headless.
#include <gtest/gtest.h>

#include "controls/MLCBRB.h"
#include "controls/SuperButtonKomp.h"
#include "db/ConnectWindow.h"
#include "db/DBAktDialog.h"
#include "ui/patient/edfConnect.h"
#include "ui/patient/edfmDBAkt.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <functional>

using namespace orv;

namespace updatewindowstest {
namespace {

// Finds a descendant widget by object name and type. A miss is recorded with the name but does not
// stop the test, so the returned pointer can be null and callers that dereference it at once rely
// on the name existing.
template <typename T> T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

TEST(ConnectWindow, ShowsStepTextAndProgressInItsNamedControls) {
    TfmConnect window(nullptr, false, false);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    auto* bar = child<QProgressBar>(window, "pbDBConnect");
    auto* step = child<QLabel>(window, "lbUpdate");
    // The lookups above only record a failure, so the test has to stop here before a null pointer
    // is dereferenced.
    ASSERT_TRUE(bar && step);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(child<QLabel>(window, "Label1")->text(),
              QStringLiteral("Die Verbindung zur Datenbank wird hergestellt ..."));

    // From here the window is driven through its ConnectWindow base, the type that
    // createConnectWindow hands out, while the results are read from the widgets.
    ConnectWindow& logic = window;
    logic.SetStepText(QStringLiteral("Aktualisierung der Datenbankstruktur Schritt 5"));
    logic.SetProgress(28);
    EXPECT_EQ(step->text(), QStringLiteral("Aktualisierung der Datenbankstruktur Schritt 5"));
    EXPECT_EQ(bar->value(), 28);
}

// One row of the edition table: the two constructor flags, then the logo panels and the height
// expected once the window is shown.
struct EditionCase {
    bool tolbrin;
    bool varlo;
    bool herstellerVisible;
    bool varloVisible;
    int windowHeight; // 0: unchanged
};

TEST(ConnectWindow, EditionFlagsChooseTheLogoBand) {
    const EditionCase cases[] = {
        {false, false, true, false, 0},
        {false, true, false, true, 0},
        {true, false, false, false, 100},
        {true, true, false, false, 100}, // the OEM edition wins
    };
    for (const EditionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bTolbrin " << c.tolbrin << ", bVARLO " << c.varlo);
        TfmConnect window(nullptr, c.tolbrin, c.varlo);
        // Taken before Show, because rows with height 0 expect showing to leave the height as it
        // was.
        const int initialHeight = window.height();
        window.Show();
        // Lets pending show and layout events run before visibility and geometry are read.
        QApplication::processEvents();
        auto* hersteller = child<QWidget>(window, "pnHersteller");
        auto* varlo = child<QWidget>(window, "pnVarlo");
        auto* panel1 = child<QWidget>(window, "Panel1");
        EXPECT_EQ(hersteller->isVisible(), c.herstellerVisible);
        EXPECT_EQ(varlo->isVisible(), c.varloVisible);
        EXPECT_EQ(window.height(), c.windowHeight ? c.windowHeight : initialHeight);
        // Panel1 must sit directly below the visible band, which starts at 1: top 153 under the
        // 152 high panel, 66 under the 65 high one, and 1 when neither is shown.
        if (c.herstellerVisible) {
            EXPECT_EQ(hersteller->geometry().top(), 1);
            EXPECT_EQ(hersteller->height(), 152);
            EXPECT_EQ(panel1->geometry().top(), 1 + 152);
        } else if (c.varloVisible) {
            EXPECT_EQ(varlo->geometry().top(), 1);
            EXPECT_EQ(varlo->height(), 65);
            EXPECT_EQ(varlo->width(), window.width() - 2);
            EXPECT_EQ(panel1->geometry().top(), 1 + 65);
        } else {
            EXPECT_EQ(panel1->geometry().top(), 1);
        }
        window.Hide();
    }
}

TEST(ConnectWindow, InstalledFactoryMakesTheWindowForTheDataModule) {
    installConnectWindow();
    std::unique_ptr<ConnectWindow> w = createConnectWindow(false, true);
    auto* window = dynamic_cast<TfmConnect*>(w.get());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->bVARLO);
    EXPECT_FALSE(window->bTolbrin);
    // The factory outlives this test's objects, so an empty one is put back for the tests that
    // follow.
    setConnectWindowFactory({});
}

// Runs `act` once the dialog is up, then returns the dialog's modal result.
int showAndAct(TfmDBAkt& dialog, const std::function<void()>& act) {
    // ShowModal blocks, so the action is queued first and fires from the dialog's own event loop.
    // Capturing by reference works because this function stays inside ShowModal while the action
    // runs.
    QTimer::singleShot(0, &dialog, [&] {
        act();
        // An action that already closed the dialog queues no second close, which matters because
        // some tests show the same dialog again.
        if (dialog.isVisible()) {
            // Still open: leave through the close box so the test does not hang.
            QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
        }
    });
    return dialog.ShowModal();
}

TEST(DBAktDialog, CarriesItsCaptionAndTheRecommendedChoice) {
    TfmDBAkt dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Datenbankaktualisierung"));
    EXPECT_EQ(child<QLabel>(dialog, "lbStruktur")->text(),
              QStringLiteral("Die Struktur der Datenbank muss aktualisiert werden.\n"
                             "Dazu benötigt diese Software exklusiven Zugriff auf die Datenbank."));
    EXPECT_EQ(child<QLabel>(dialog, "lbProgramm3")->text(), QStringLiteral("Ravenn 24"));
    EXPECT_EQ(
        child<TMultiRadioButton>(dialog, "mrbKeineAkt")->text(),
        QStringLiteral("Ohne Aktualisierung weiterarbeiten. ACHTUNG: Dies kann Probleme verursachen. "));
    EXPECT_EQ(child<TSuperButton>(dialog, "bbtnOK")->GetCaption(), QStringLiteral("OK"));
    // Checked again whenever it is shown, whatever was chosen the last time.
    bool checkedOnShow = false;
    showAndAct(dialog, [&] {
        checkedOnShow = dialog.mrbAkt->isChecked();
        dialog.mrbEnde->setChecked(true);
        dialog.bbtnOK->Click();
    });
    // The first run left mrbEnde checked, so this passes only if showing selects mrbAkt anew. The
    // && keeps a failure from the first run, and the helper closes the dialog because this action
    // does not.
    showAndAct(dialog, [&] { checkedOnShow = checkedOnShow && dialog.mrbAkt->isChecked(); });
    EXPECT_TRUE(checkedOnShow);
}

TEST(DBAktDialog, OkReturnsTheResultOfTheChosenButton) {
    struct Case {
        const char* radio;
        int result;
    };
    for (const Case& c : {Case{"mrbAkt", 6}, Case{"mrbKeineAkt", 7}, Case{"mrbEnde", 2}}) {
        TfmDBAkt dialog;
        const int result = showAndAct(dialog, [&] {
            // The choice is made after the dialog is up, since showing it checks mrbAkt again and
            // would overwrite an earlier choice.
            dialog.findChild<TMultiRadioButton*>(QLatin1String(c.radio))->setChecked(true);
            dialog.findChild<TSuperButton*>(QStringLiteral("bbtnOK"))->Click();
        });
        EXPECT_EQ(result, c.result) << c.radio;
    }
}

TEST(DBAktDialog, OkWithoutChoiceKeepsTheDialogOpen) {
    TfmDBAkt dialog;
    bool stillOpen = false;
    const int result = showAndAct(dialog, [&] {
        for (TMultiRadioButton* r : {dialog.mrbAkt, dialog.mrbKeineAkt, dialog.mrbEnde}) {
            // Qt refuses to uncheck the checked button of an auto-exclusive group, so exclusivity
            // goes first; otherwise one choice would remain and OK would close the dialog.
            r->setAutoExclusive(false);
            r->setChecked(false);
        }
        dialog.bbtnOK->Click();
        // Read inside the action, before the helper's queued close hides the dialog.
        stillOpen = dialog.isVisible();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, 2); // then closed by its close box
}

TEST(DBAktDialog, EnterClicksOkAndTheCloseBoxEndsTheProgram) {
    TfmDBAkt dialog;
    int result = showAndAct(dialog, [&] {
        dialog.mrbKeineAkt->setChecked(true);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The key goes to the focusable radio button rather than to OK, so a result of 7 shows
        // both that Enter reached OK and that the choice counted. sendEvent delivers synchronously
        // and takes no ownership, so a stack event is fine.
        QApplication::sendEvent(dialog.mrbKeineAkt, &enter);
    });
    EXPECT_EQ(result, 7);
    // Reuses the dialog that just returned 7, so 2 must come from this close and not be left over.
    result = showAndAct(dialog, [&] { dialog.close(); });
    EXPECT_EQ(result, 2);
}

TEST(DBAktDialog, InstalledFactoryMakesTheDialogForTheUpdate) {
    installDBAktDialog();
    std::unique_ptr<DBAktDialog> d = createDBAktDialog();
    // Only the concrete type is checked; the dialog is never shown, and the unique_ptr destroys
    // it.
    EXPECT_NE(dynamic_cast<TfmDBAkt*>(d.get()), nullptr);
    setDBAktDialogFactory({});
}

} // namespace

} // namespace updatewindowstest
