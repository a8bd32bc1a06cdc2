/*
 * Tests the string grid through its own column-first interface and through the Qt model and
 * selection beneath it. The fixture supplies a small grid and helpers for reading a painted pixel
 * and the open editor; a test sets options and handlers first, then shows the grid and drives it
 * by code, mouse or keyboard. Handlers steer the grid through reference parameters, which can
 * refuse a cell, refuse the editor or change the text to edit. The focus test builds its own
 * window because it needs a second widget to move the focus to.
 */
#include "controls/StringGrid.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace orv;

namespace {

// Three columns of 50 pixels and three rows of 15 take 150 by 45 pixels, so the whole grid fits
// into 160 by 60 and no cell has to be scrolled into view before it is clicked or sampled.
class StringGridTest : public ::testing::Test {
protected:
    StringGridTest() {
        grid.SetColCount(3);
        grid.SetRowCount(3);
        grid.SetFixedCols(1);
        grid.SetDefaultRowHeight(15);
        for (int c = 0; c < 3; ++c)
            grid.SetColWidth(c, 50);
        grid.resize(160, 60);
    }
    // Colour in the middle of a cell as the grid paints it.
    QColor pixel(int col, int row) {
        // The picture and visualRect() both use viewport coordinates, so the point needs no
        // conversion. It lies one pixel above the last pixel row of the cell, away from text set
        // at mid height. The model index takes the row first, the reverse of this helper's
        // parameters.
        const QImage image = grid.viewport()->grab().toImage();
        const QRect r = grid.visualRect(grid.model()->index(row, col));
        return image.pixelColor(r.center().x(), r.bottom() - 1);
    }
    // Null when the current cell has no editor open, because qobject_cast passes a null widget
    // through.
    QLineEdit* editor() { return qobject_cast<QLineEdit*>(grid.indexWidget(grid.currentIndex())); }

    TStringGrid grid;
};

TEST_F(StringGridTest, CellsAreAddressedColumnFirst) {
    grid.SetCell(2, 1, QStringLiteral("c2r1"));
    EXPECT_EQ(grid.Cell(2, 1), QStringLiteral("c2r1"));
    EXPECT_EQ(grid.model()->index(1, 2).data().toString(), QStringLiteral("c2r1"));
    // The mirrored cell must stay empty; otherwise a mix-up of column and row would go unnoticed.
    EXPECT_EQ(grid.Cell(1, 2), QString());
    // Outside the grid: nothing stored, an empty text read.
    grid.SetCell(7, 0, QStringLiteral("x"));
    EXPECT_EQ(grid.Cell(7, 0), QString());
    // Resizing keeps what stays inside.
    grid.SetRowCount(2);
    // Rows shrink from 3 to 2 and columns grow from 3 to 4, so cell (2, 1) lies inside both the
    // old and the new size.
    grid.SetColCount(4);
    EXPECT_EQ(grid.Cell(2, 1), QStringLiteral("c2r1"));
    EXPECT_EQ(grid.RowHeight(1), 15);
}

TEST_F(StringGridTest, FixedRowAndColumnInFixedColour) {
    grid.SetFixedColor(0x00C0C0C0);
    grid.SetColor(0x00FFFFFF);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // The fixture sets only the fixed column; that row 0 is fixed as well is the grid's default.
    EXPECT_EQ(pixel(1, 0), QColor(192, 192, 192)); // header row
    EXPECT_EQ(pixel(0, 2), QColor(192, 192, 192)); // fixed column
    EXPECT_EQ(pixel(2, 2), QColor(255, 255, 255));
    // Fixed cells are neither selectable nor editable.
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 1)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(grid.SetCurrentCell(0, 1));
}

TEST_F(StringGridTest, OwnDrawingAfterDefaultDrawing) {
    std::vector<std::pair<int, int>> drawn;
    // The handler paints over one inner cell. If the grid painted its own content afterwards, the
    // sampled pixel would not be red.
    grid.OnDrawCell = [&](TStringGrid*, int col, int row, QPainter* canvas, const QRect& rect, int state) {
        drawn.emplace_back(col, row);
        if (col == 2 && row == 1) {
            EXPECT_FALSE(state & gsFixed);
            canvas->fillRect(rect, Qt::red);
        }
    };
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(pixel(2, 1), QColor(Qt::red));
    // Cell (0, 0) must be among the calls: fixed cells are offered to the handler too.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::pair{0, 0}), drawn.end());
}

TEST_F(StringGridTest, RefusedCellNeverBecomesCurrent) {
    std::vector<std::pair<int, int>> asked;
    grid.OnSelectCell = [&](TStringGrid*, int col, int row, bool& canSelect) {
        asked.emplace_back(col, row);
        // The answer goes back through the reference; column 2 is refused in every row.
        canSelect = col != 2;
    };
    EXPECT_TRUE(grid.SetCurrentCell(1, 1));
    EXPECT_FALSE(grid.SetCurrentCell(2, 1)); // by code
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(asked.back(), (std::pair{2, 1}));

    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(2, 2)).center()); // by mouse
    EXPECT_EQ(grid.Col(), 1);
    QTest::keyClick(&grid, Qt::Key_Right); // by keyboard
    EXPECT_EQ(grid.Col(), 1);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(grid.Col(), 1);
    // Model order again: row 1, column 2, the cell that code and the Right key tried to reach. A
    // refused cell must not be left selected either.
    EXPECT_FALSE(grid.selectionModel()->isSelected(grid.model()->index(1, 2)));
}

TEST_F(StringGridTest, EditorOnlyWhereAllowed) {
    grid.SetOptions(goEditing | goAlwaysShowEditor);
    grid.SetCell(1, 1, QStringLiteral("4,25"));
    grid.OnShowEditor = [](TStringGrid*, int col, int, bool& allow) { allow = col != 2; };
    // The prefix makes the editor text differ from the stored text, which shows that this handler
    // feeds the editor.
    grid.OnGetEditText = [](TStringGrid*, int, int, QString& value) { value = QLatin1String("<") + value; };
    std::vector<QString> typed;
    grid.OnSetEditText = [&](TStringGrid*, int col, int row, const QString& text) {
        EXPECT_EQ(std::pair(col, row), (std::pair{1, 1}));
        typed.push_back(text);
    };
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus();

    // The editor opens by itself on an editable cell, showing the adjusted text.
    ASSERT_TRUE(grid.SetCurrentCell(1, 1));
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->text(), QStringLiteral("<4,25"));
    // With everything selected the first key replaces the old text, so the cell goes from 4,25 to
    // 1 and then to 12.
    editor()->selectAll();
    QTest::keyClicks(editor(), QStringLiteral("12"));
    EXPECT_EQ(typed.back(), QStringLiteral("12"));
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("12")); // every keystroke reaches the cell

    // Not on the refused column, whatever the trigger.
    ASSERT_TRUE(grid.SetCurrentCell(2, 1));
    // Gives an editor opened by a queued event the chance to appear before its absence is checked.
    QApplication::processEvents();
    EXPECT_EQ(grid.EditorMode(), false);
    QTest::keyClick(&grid, Qt::Key_F2);
    EXPECT_EQ(grid.EditorMode(), false);
    grid.ShowEditor();
    EXPECT_EQ(grid.EditorMode(), false);
    // Nor on a fixed cell, nor anywhere without goEditing.
    EXPECT_FALSE(grid.CanEditShow(0, 1));
    EXPECT_FALSE(grid.CanEditShow(1, 0));
    // Cell (1, 1) was editable above, so the refusal now comes from the options alone.
    grid.SetOptions(0);
    EXPECT_FALSE(grid.CanEditShow(1, 1));
}

TEST_F(StringGridTest, ExitWhenFocusLeavesGridAndEditor) {
    QWidget window;
    auto* g = new TStringGrid(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 100);
    g->SetColCount(3);
    g->SetRowCount(2);
    g->SetOptions(goEditing | goAlwaysShowEditor);
    int exits = 0;
    g->OnExit = [&](TStringGrid*) { ++exits; };
    window.show();
    // Waits for an active window, not just an exposed one, because keyboard focus is only given in
    // an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    g->setFocus();
    ASSERT_TRUE(g->SetCurrentCell(1, 1));
    ASSERT_TRUE(g->viewport()->findChild<QLineEdit*>());
    g->viewport()->findChild<QLineEdit*>()->setFocus(); // from the grid into its editor: still inside
    EXPECT_EQ(exits, 0);
    other->setFocus();
    EXPECT_EQ(exits, 1);
    // Destroyed while it has the focus: no exit (its owner may be half destroyed).
    g->setFocus();
    // Without the focus at this point, deleting the grid would prove nothing about the exit
    // handler.
    ASSERT_TRUE(g->hasFocus());
    // Deleting a child before its parent is allowed in Qt: the child removes itself from the
    // window, which then does not delete it again.
    delete g;
    EXPECT_EQ(exits, 1);
}

} // namespace
