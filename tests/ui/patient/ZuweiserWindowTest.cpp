// The referrer window on the referrer list's in-memory dataset: filter, title sort remembered by the
// list, undo, the three ways out (choose, no referrer, close box) and what the list keeps of an edit.
#include "controls/extdbgrid.h"
#include "controls/ExtDBNavigator.h"
#include "controls/SuperButtonKomp.h"
#include "platform/MessageService.h"
#include "records/edcZuweiserAdr.h"
#include "tests/support/ScopedConfigFolder.h"
#include "ui/patient/edfmZuweiser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace orv::test::zuweiserwindowtest {
namespace {

// Searches the whole subtree by object name, so controls on either tab page are found whichever
// page is showing. A name that is missing or has another type fails the test with that name in the
// message.
template <typename T = QWidget> T* find(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Each test gets its own list of three addresses with Z1 chosen, and reaches the window only
// through the list, so every check covers the way in and the way out as well as the window itself.
class ZuweiserWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous factory is kept so that TearDown can put it back. The setting is global and
        // would otherwise carry over into later tests.
        previous_ = setZuweiserDialogFactory([] { return std::make_unique<TfmZuweiser>(); });
        // Z2 is the only inactive address, so the filter has exactly one row to hide. Its
        // lower-case town tells a sort that ignores case (aachen, Bonn, Celle) from one by
        // character code, which would put aachen last.
        struct {
            const char* key;
            const char* match;
            const char* praxis;
            const char* ort;
            bool aktiv;
        } const adressen[] = {
            {"Z1", "HAUSARZT", "Praxis Dr. Adler", "Bonn", true},
            {"Z2", "KARDIO", "Kardiologie am Markt", "aachen", false},
            {"Z3", "ORTHO", "Orthopädie Süd", "Celle", true},
        };
        for (const auto& a : adressen) {
            auto adr = std::make_unique<TZuweiserAdresse>();
            adr->Surrogat = QLatin1String(a.key);
            adr->MatchCode = QLatin1String(a.match);
            adr->Praxis1 = QString::fromUtf8(a.praxis);
            adr->Ort = QLatin1String(a.ort);
            adr->Aktiv = a.aktiv;
            liste_.AddZuweiserAdresse(std::move(adr));
        }
        // Has to follow the loop: the window's dataset is expected to hold the three addresses
        // added above.
        liste_.List2MD();
        liste_.asAktSurrogat = QStringLiteral("Z1");
    }
    void TearDown() override { setZuweiserDialogFactory(previous_); }

    // Opens the window through the list and runs the action on it.
    void edit(const std::function<void(TfmZuweiser&)>& action) {
        // Edit() does not return until the window is closed, so the action is queued first and
        // runs inside the window's own event loop. Capturing by reference works because this
        // function is still waiting in Edit() at that moment.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TfmZuweiser*>(QApplication::activeModalWidget());
            ASSERT_NE(w, nullptr);
            action(*w);
            // An action that has already left by a button or by close() is finished. Otherwise the
            // window is closed here, which counts as the close box and lets Edit() return.
            if (w->isVisible())
                w->close();
        });
        // True is expected for each way out, even the close box, so the tests read the outcome
        // from asAktSurrogat and the window's result instead.
        EXPECT_TRUE(liste_.Edit());
    }
    // Reads the rows in the order the dataset presents them, so the result shows the effect of
    // both the filter and the sort.
    static QStringList column(MemoryDataSet& ds, const char* field) {
        QStringList values;
        for (int row = 0; row < ds.recordCount(); ++row)
            values << ds.value(row, QLatin1String(field)).toString();
        return values;
    }

    // Members are built in this order and destroyed in reverse, so the configuration folder and
    // the message recorder exist before the list is built and outlast it.
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    TZuweiserAdressen liste_;
    ZuweiserDialogFactory previous_;
};

TEST_F(ZuweiserWindow, OpensOnTheFormAtTheChosenReferrerWithItsColumns) {
    edit([this](TfmZuweiser& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Zuweiser-Verwaltung"));
        auto* pages = find<QTabWidget>(&w, "pcZuweiser");
        EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsFormular"));
        EXPECT_EQ(pages->tabText(0), QStringLiteral("Liste"));
        EXPECT_EQ(find<QLineEdit>(&w, "DBEdit1")->text(), QStringLiteral("HAUSARZT"));
        EXPECT_TRUE(find<QCheckBox>(&w, "DBCheckBox2")->isChecked());
        auto* grid = find<TExtDBGrid>(&w, "dbgZuweiser");
        ASSERT_EQ(grid->ColumnCount(), 14);
        EXPECT_FALSE(grid->Column(0)->Visible); // Surrogat
        EXPECT_EQ(grid->Column(2)->FieldName, QStringLiteral("ZID"));
        EXPECT_EQ(grid->columnWidth(2), 64);
        EXPECT_EQ(grid->Column(3)->Title.Caption, QStringLiteral("Matchcode"));
        EXPECT_FALSE(find<TSuperButton>(&w, "bbtnCancel")->isVisible());
        EXPECT_FALSE(find<TExtDBNavigator>(&w, "ExtDBNavigator1")->VisibleButton(nbRefresh));
        // The form page is already the current one, and selecting it again would signal no change.
        // Going to the list and back makes the page change happen that moves the focus to
        // DBEdit12.
        pages->setCurrentIndex(0);
        pages->setCurrentIndex(1);
        EXPECT_EQ(w.focusWidget(), find<QLineEdit>(&w, "DBEdit12"));
        // Puts a third value in place while the window is open, so the empty string expected after
        // closing must come from the way out.
        liste_.asAktSurrogat = QStringLiteral("changed by the window");
    });
    // Closed by the close box: no referrer chosen.
    EXPECT_EQ(liste_.asAktSurrogat, QString());
}

TEST_F(ZuweiserWindow, OnlyActiveHidesInactiveReferrersAtOnce) {
    edit([this](TfmZuweiser& w) {
        MemoryDataSet& ds = *w.dataSet();
        EXPECT_EQ(ds.recordCount(), 3);
        // Clicks near the left edge, on the button's indicator. The default click position is the
        // widget's centre, which can miss the clickable area when the widget is wider than its
        // text.
        QTest::mouseClick(find<QRadioButton>(&w, "rbtnNurAktive"), Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_EQ(column(ds, "Surrogat"), (QStringList{"Z1", "Z3"}));
        EXPECT_TRUE(liste_.bNurAktive());
        QTest::mouseClick(find<QRadioButton>(&w, "rbtnAlle"), Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_EQ(ds.recordCount(), 3);
        // Leaves the filter switched on at closing, which is what the second opening checks.
        QTest::mouseClick(find<QRadioButton>(&w, "rbtnNurAktive"), Qt::LeftButton, {}, QPoint(8, 8));
    });
    // The next opening starts filtered.
    edit([](TfmZuweiser& w) {
        EXPECT_TRUE(find<QRadioButton>(&w, "rbtnNurAktive")->isChecked());
        EXPECT_EQ(w.dataSet()->recordCount(), 2);
    });
}

TEST_F(ZuweiserWindow, TitleClickSortsAscendingThenDescendingAndTheListRemembersIt) {
    edit([this](TfmZuweiser& w) {
        auto* grid = find<TExtDBGrid>(&w, "dbgZuweiser");
        grid->TitleClick(grid->ColumnByFieldName(QStringLiteral("Ort")));
        EXPECT_EQ(column(*w.dataSet(), "Ort"), (QStringList{"aachen", "Bonn", "Celle"}));
        // The second click on the same title turns the direction round instead of starting a new
        // ascending sort.
        grid->TitleClick(grid->ColumnByFieldName(QStringLiteral("Ort")));
        EXPECT_EQ(column(*w.dataSet(), "Ort"), (QStringList{"Celle", "Bonn", "aachen"}));
        // Field and direction are already in the list while the window is open, and that is where
        // the next opening takes them from.
        EXPECT_EQ(liste_.asSortField(), QStringLiteral("Ort"));
        EXPECT_TRUE(liste_.bSortDesc());
    });
    edit([](TfmZuweiser& w) {
        auto* grid = find<TExtDBGrid>(&w, "dbgZuweiser");
        EXPECT_EQ(grid->strSortFieldName(), QStringLiteral("Ort"));
        EXPECT_TRUE(grid->bSortDesc());
        EXPECT_EQ(column(*w.dataSet(), "Ort"), (QStringList{"Celle", "Bonn", "aachen"}));
    });
}

TEST_F(ZuweiserWindow, UndoDropsTheEditAndReturnsToTheChosenReferrer) {
    edit([](TfmZuweiser& w) {
        MemoryDataSet& ds = *w.dataSet();
        // Moves away from the chosen Z1, so that the return to Z1 after the undo can be seen.
        ds.locate(QStringLiteral("Surrogat"), QStringLiteral("Z3"));
        auto* praxis = find<QLineEdit>(&w, "DBEdit2");
        EXPECT_EQ(praxis->text(), QStringLiteral("Orthopädie Süd"));
        praxis->setFocus();
        praxis->selectAll();
        // The text is selected first, so the typed keys replace it. Typing alone takes the dataset
        // into its edit state, and the field already holds the new text before anything is posted.
        QTest::keyClicks(praxis, QStringLiteral("Neu"));
        EXPECT_EQ(ds.state(), dsEdit);
        EXPECT_EQ(ds.fieldValue(QStringLiteral("Praxis1")).toString(), QStringLiteral("Neu"));
        find<TSuperButton>(&w, "bbtnUndo")->Click();
        EXPECT_EQ(ds.state(), dsBrowse);
        EXPECT_EQ(ds.fieldValue(QStringLiteral("Surrogat")).toString(), QStringLiteral("Z1"));
        // The undo went back to Z1, so Z3 has to be found again, both to compare its text and to
        // make it the row that BitBtn2 chooses.
        ds.locate(QStringLiteral("Surrogat"), QStringLiteral("Z3"));
        EXPECT_EQ(ds.fieldValue(QStringLiteral("Praxis1")).toString(), QStringLiteral("Orthopädie Süd"));
        find<TSuperButton>(&w, "BitBtn2")->Click();
    });
    EXPECT_EQ(liste_.asAktSurrogat, QStringLiteral("Z3"));
    // Looks at the list's own object too, since an edit could be gone from the dataset and still
    // have reached the list.
    EXPECT_EQ(liste_.GetZuweiserAdressenBySurrogat(QStringLiteral("Z3"))->Praxis1,
              QStringLiteral("Orthopädie Süd"));
}

TEST_F(ZuweiserWindow, NoReferrerKeepsTheEditAndChoosesNone) {
    edit([](TfmZuweiser& w) {
        auto* ort = find<QLineEdit>(&w, "DBEdit8");
        ort->setFocus();
        ort->selectAll();
        QTest::keyClicks(ort, QStringLiteral("Bad Godesberg"));
        QTest::mouseClick(find<QCheckBox>(&w, "DBCheckBox2"), Qt::LeftButton, {}, QPoint(8, 8));
        // Nothing is posted by the test, so both changes depend on this button to reach the list.
        find<TSuperButton>(&w, "BitBtn1")->Click();
        // The ways out differ in their result: 7 here, 2 for the close box and 1 for a choice by
        // double click.
        EXPECT_EQ(w.result(), 7);
    });
    EXPECT_EQ(liste_.asAktSurrogat, QString());
    TZuweiserAdresse* z1 = liste_.GetZuweiserAdressenBySurrogat(QStringLiteral("Z1"));
    ASSERT_NE(z1, nullptr);
    EXPECT_EQ(z1->Ort, QStringLiteral("Bad Godesberg"));
    EXPECT_FALSE(z1->Aktiv);
    // The edit changed the existing address and did not add a fourth.
    EXPECT_EQ(liste_.Count(), 3);
}

TEST_F(ZuweiserWindow, CloseBoxDropsAnEditInProgress) {
    edit([](TfmZuweiser& w) {
        auto* match = find<QLineEdit>(&w, "DBEdit1");
        match->setFocus();
        // The text is not selected this time; what is typed does not matter, only that an edit is
        // open when the window closes.
        QTest::keyClicks(match, QStringLiteral("XYZ"));
        EXPECT_TRUE(w.dataSet()->editing());
        w.close();
        EXPECT_EQ(w.result(), 2);
    });
    EXPECT_EQ(liste_.GetZuweiserAdressenBySurrogat(QStringLiteral("Z1"))->MatchCode,
              QStringLiteral("HAUSARZT"));
    EXPECT_EQ(liste_.asAktSurrogat, QString());
}

TEST_F(ZuweiserWindow, DoubleClickOnARowChoosesIt) {
    edit([](TfmZuweiser& w) {
        auto* pages = find<QTabWidget>(&w, "pcZuweiser");
        pages->setCurrentIndex(0);
        auto* grid = find<TExtDBGrid>(&w, "dbgZuweiser");
        int row = -1;
        // Finds the row by its key, so the test does not depend on the order of the list.
        for (int r = 0; r < w.dataSet()->recordCount(); ++r)
            if (w.dataSet()->value(r, QStringLiteral("Surrogat")) == QStringLiteral("Z2"))
                row = r;
        ASSERT_GE(row, 0);
        // Column 3 is the visible match code; column 0, the key, is hidden and has no cell to
        // click.
        const QRect cell = grid->visualRect(grid->model()->index(row, 3));
        // The cell's rectangle is in viewport coordinates, so the clicks go to the viewport and
        // not to the grid.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(w.result(), 1);
    });
    EXPECT_EQ(liste_.asAktSurrogat, QStringLiteral("Z2"));
}

// A picture of the window for a look by eye (ORV_SCREENSHOT_DIR set, run under Xvfb with
// QT_QPA_PLATFORM=xcb).
TEST_F(ZuweiserWindow, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    edit([&dir](TfmZuweiser& w) {
        // Lets the event loop run for a moment so that the page is laid out and painted before it
        // is grabbed.
        QTest::qWait(200);
        EXPECT_TRUE(w.grab().save(dir + QStringLiteral("/zuweiser-formular.png")));
        find<QTabWidget>(&w, "pcZuweiser")->setCurrentIndex(0);
        QTest::qWait(200);
        EXPECT_TRUE(w.grab().save(dir + QStringLiteral("/zuweiser-liste.png")));
    });
}

} // namespace
} // namespace orv::test::zuweiserwindowtest
