#include "controls/extdbgrid.h"
#include "platform/MemoryDataSet.h"
#include "tests/support/FakeDataSet.h"

#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

using namespace orv;
using orv::test::FakeDataSet;

namespace {

struct SortCall {
    QString field;
    bool desc;
};

class Grid : public ::testing::Test {
protected:
    Grid()
        : data({QStringLiteral("NAME"), QStringLiteral("ORT"), QStringLiteral("PLZ")},
               {{QStringLiteral("Adler"), QStringLiteral("Bonn"), 53111},
                {QStringLiteral("Berg"), QStringLiteral("Celle"), 29221},
                {QStringLiteral("Cramer"), QStringLiteral("Aachen"), 52062}}) {
        grid.SetDataSource(&data);
        grid.OnColumnSort = [this](TExtDBGrid* sender, TColumn* column, bool desc) {
            EXPECT_EQ(sender, &grid);
            sorts.push_back({column->FieldName, desc});
        };
        grid.OnTitleClick = [this](TColumn* column) { titleClicks << column->FieldName; };
        grid.resize(400, 200);
    }
    void clickTitle(int column) {
        grid.show();
        QHeaderView* h = grid.horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 20, h->height() / 2));
    }

    FakeDataSet data;
    TExtDBGrid grid;
    std::vector<SortCall> sorts;
    QStringList titleClicks;
};

} // namespace

TEST_F(Grid, DefaultColumnsFollowTheFieldsAndTheGridNeverSortsData) {
    ASSERT_EQ(grid.ColumnCount(), 3);
    EXPECT_EQ(grid.Column(2)->FieldName, QStringLiteral("PLZ"));
    EXPECT_EQ(grid.strSortFieldName(), QString());
    EXPECT_FALSE(grid.bSortDesc());
    EXPECT_FALSE(grid.bSortOnTitleClick);
    EXPECT_FALSE(grid.bDrawSortArrow);
    grid.bSortOnTitleClick = true;
    clickTitle(1);
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 1)).toString(), QStringLiteral("Bonn"));
    EXPECT_EQ(grid.asVersionString(),
              QStringLiteral("ExtDBGrid                            2.00.001     09.04.2020"));
}

TEST_F(Grid, TitleClicksToggleTheSortColumnAndRaiseTheSortOnce) {
    grid.bSortOnTitleClick = true;
    clickTitle(0);
    clickTitle(0);
    clickTitle(0);
    grid.SetbSortDesc(true); // leave it descending, then another column starts ascending
    sorts.clear();
    clickTitle(2);
    clickTitle(2);
    ASSERT_EQ(sorts.size(), 2u);
    EXPECT_EQ(sorts[0].field, QStringLiteral("PLZ"));
    EXPECT_FALSE(sorts[0].desc);
    EXPECT_TRUE(sorts[1].desc);
    EXPECT_EQ(grid.strSortFieldName(), QStringLiteral("PLZ"));
    EXPECT_EQ(grid.SortColumn(), grid.Column(2));
    EXPECT_EQ(titleClicks, QStringList({"NAME", "NAME", "NAME", "PLZ", "PLZ"}));
}

TEST_F(Grid, FirstThreeTitleClicksSortAscendingDescendingAscending) {
    grid.bSortOnTitleClick = true;
    clickTitle(1);
    clickTitle(1);
    clickTitle(1);
    ASSERT_EQ(sorts.size(), 3u);
    EXPECT_FALSE(sorts[0].desc);
    EXPECT_TRUE(sorts[1].desc);
    EXPECT_FALSE(sorts[2].desc);
}

TEST_F(Grid, TitleClickWithSortingOffRaisesOnlyTitleClick) {
    clickTitle(1);
    EXPECT_TRUE(sorts.empty());
    EXPECT_EQ(titleClicks, QStringList({"ORT"}));
    EXPECT_EQ(grid.SortColumn(), nullptr);
    EXPECT_EQ(grid.strSortFieldName(), QString());
    EXPECT_FALSE(grid.bSortDesc());
}

TEST_F(Grid, PresettingDirectionThenFieldRaisesTheSortOnce) {
    grid.SetbSortDesc(true);
    EXPECT_TRUE(sorts.empty());
    grid.SetstrSortFieldName(QStringLiteral("ORT"));
    ASSERT_EQ(sorts.size(), 1u);
    EXPECT_EQ(sorts[0].field, QStringLiteral("ORT"));
    EXPECT_TRUE(sorts[0].desc);
    grid.SetstrSortFieldName(QStringLiteral("ORT"));
    grid.SetbSortDesc(true);
    EXPECT_EQ(sorts.size(), 1u) << "assigning the current values raises nothing";
    grid.SetbSortDesc(false);
    EXPECT_EQ(sorts.size(), 2u);
}

TEST_F(Grid, UnknownOrWrongCaseFieldIsStoredWithoutSort) {
    grid.SetstrSortFieldName(QStringLiteral("NAME"));
    grid.SetstrSortFieldName(QStringLiteral("ort"));
    EXPECT_EQ(grid.strSortFieldName(), QStringLiteral("ort"));
    EXPECT_EQ(grid.SortColumn(), grid.Column(0)) << "sort column stays";
    EXPECT_EQ(sorts.size(), 1u);
}

TEST_F(Grid, SortArrowPointsForTitleFontHeightEleven) {
    const QRect title(100, 0, 64, 18); // right edge (exclusive) 164
    EXPECT_EQ(TExtDBGrid::SortArrowPoints(title, -11, false),
              QPolygon({QPoint(150, 5), QPoint(159, 5), QPoint(154, 12)}));
    EXPECT_EQ(TExtDBGrid::SortArrowPoints(title, -11, true),
              QPolygon({QPoint(150, 13), QPoint(159, 13), QPoint(154, 6)}));
}

TEST_F(Grid, ArrowIsPaintedOnlyWithBothSwitchesInTheTitleFontColour) {
    TFont font = grid.TitleFont();
    font.Color = clRed;
    grid.SetTitleFont(font);
    grid.SetstrSortFieldName(QStringLiteral("NAME"));
    grid.show();
    QHeaderView* h = grid.horizontalHeader();
    const int right = h->sectionViewportPosition(0) + h->sectionSize(0);
    const QPoint inside(right - 10, 8); // inside the ascending triangle
    auto pixel = [&] { return QColor(h->grab().toImage().pixel(inside)); };

    grid.bDrawSortArrow = true;
    EXPECT_NE(pixel(), QColor(255, 0, 0));
    grid.bSortOnTitleClick = true;
    EXPECT_EQ(pixel(), QColor(255, 0, 0));
    grid.bDrawSortArrow = false;
    EXPECT_NE(pixel(), QColor(255, 0, 0));
}

TEST_F(Grid, DrawTitleCellEventReachesEveryTitle) {
    QList<int> painted;
    grid.OnDrawTitleCell = [&](TExtDBGrid*, QPainter*, const QRect&, int dataCol, TColumn* column,
                               TGridDrawState) {
        EXPECT_EQ(column, grid.Column(dataCol));
        painted << dataCol;
    };
    grid.show();
    grid.horizontalHeader()->grab();
    EXPECT_TRUE(painted.contains(0) && painted.contains(1) && painted.contains(2));
}

TEST_F(Grid, IndicatorImagesFollowTheDatasetState) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(grid.IndicatorImage(i).size(), QSize(6, 11)) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(grid.IndicatorImage(i), grid.IndicatorImage(j)) << i << " " << j;
    }
    EXPECT_EQ(grid.IndicatorImage(0).pixel(0, 0), 0u) << "white is transparent";
    EXPECT_EQ(grid.IndicatorImage(0).pixel(0, 5), 0xFF000000) << "arrow";
    EXPECT_EQ(grid.IndicatorIndex(0), 0);
    EXPECT_EQ(grid.IndicatorIndex(1), -1);
    data.setState(dsEdit);
    EXPECT_EQ(grid.IndicatorIndex(0), 1);
    data.setState(dsInsert);
    EXPECT_EQ(grid.IndicatorIndex(0), 2);
    data.setState(dsBrowse);

    grid.SetOptions(grid.Options() | dgMultiSelect | dgRowSelect);
    grid.selectionModel()->select(grid.model()->index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.selectionModel()->select(grid.model()->index(2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(grid.IndicatorIndex(0), 4);
    EXPECT_EQ(grid.IndicatorIndex(2), 3);
    EXPECT_EQ(grid.IndicatorIndex(1), -1);
    data.setActive(false);
    EXPECT_EQ(grid.IndicatorIndex(0), -1);
}

TEST_F(Grid, CurrentRowFollowsTheDatasetBothWays) {
    data.next();
    EXPECT_EQ(grid.currentIndex().row(), 1);
    grid.setCurrentIndex(grid.model()->index(2, 0));
    EXPECT_EQ(data.recNo(), 2);
}

TEST_F(Grid, OwnColumnsPickTheirFieldsByName) {
    grid.AddColumn(QStringLiteral("ORT"), QStringLiteral("Wohnort"));
    EXPECT_EQ(grid.ColumnCount(), 1);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Wohnort"));
    EXPECT_EQ(grid.model()->data(grid.model()->index(2, 0)).toString(), QStringLiteral("Aachen"));
}

TEST(GridBinding, ListBoundWhileClosedShowsItsFieldsOnceOpened) {
    TExtDBGrid grid;
    orv::test::FakeDataSet data({}, {});
    grid.AddColumn(QStringLiteral("ORT"), QStringLiteral("Wohnort"));
    grid.SetDataSource(&data);
    static_cast<orv::test::FakeTableModel*>(data.model())
        ->resetTo({QStringLiteral("NAME"), QStringLiteral("ORT")},
                  {{QStringLiteral("Adler"), QStringLiteral("Bonn")}});
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 0)).toString(), QStringLiteral("Bonn"));
}

TEST(GridLifetime, DatasetGoingAwayLeavesAnEmptyGrid) {
    TExtDBGrid grid;
    {
        orv::test::FakeDataSet data({QStringLiteral("NAME")}, {{QStringLiteral("Adler")}});
        grid.SetDataSource(&data);
        EXPECT_EQ(grid.model()->rowCount(), 1);
    }
    EXPECT_EQ(grid.DataSource(), nullptr);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(grid.IndicatorIndex(0), -1);
    grid.show();
    grid.grab();
}

TEST_F(Grid, TitleClickDoesNotSelectTheColumnOrMoveTheRecord) {
    data.last();
    grid.bSortOnTitleClick = true;
    clickTitle(1);
    EXPECT_EQ(data.recNo(), 2);
    EXPECT_EQ(grid.SelectedRows().size(), 1);
}

namespace {

// A list that reads its rows in batches, as the database lists do.
class BatchModel : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && rows < 300; }
    void fetchMore(const QModelIndex& parent) override {
        if (parent.isValid() || rows >= 300)
            return;
        beginInsertRows({}, rows, rows + 99);
        rows += 100;
        endInsertRows();
    }
    int rows = 100;
};

class BatchDataSet : public orv::test::FakeDataSet {
public:
    BatchDataSet() : FakeDataSet({QStringLiteral("N")}, {}) {}
    QAbstractItemModel* model() const override { return const_cast<BatchModel*>(&batch); }
    BatchModel batch;
};

} // namespace

TEST(ExtDBGridFetch, TheGridAsksTheListForMoreRows) {
    BatchDataSet ds;
    TExtDBGrid grid;
    grid.SetDataSource(&ds);
    QAbstractItemModel* shown = grid.model();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->rowCount(), 100);
    ASSERT_TRUE(shown->canFetchMore({}));
    shown->fetchMore({});
    EXPECT_EQ(shown->rowCount(), 200);
    EXPECT_EQ(ds.batch.rows, 200);
}

// Editing: only where the grid allows it and the dataset's model takes values; in such a list the
// insert key inserts and the cursor moved past the last record appends.
TEST(ExtDBGridEditing, EditableListInsertsAndAppendsReadOnlyListDoesNot) {
    FakeDataSet readOnly({QStringLiteral("NAME")}, {{QStringLiteral("Adler")}, {QStringLiteral("Berg")}});
    TExtDBGrid listGrid;
    listGrid.SetDataSource(&readOnly); // default options include dgEditing, but the model takes nothing
    listGrid.setCurrentIndex(listGrid.model()->index(1, 0));
    EXPECT_FALSE(listGrid.CanEditCurrent());
    QTest::keyClick(&listGrid, Qt::Key_Down);
    QTest::keyClick(&listGrid, Qt::Key_Insert);
    EXPECT_FALSE(readOnly.calls.contains(QStringLiteral("insert")));
    EXPECT_FALSE(listGrid.model()->setData(listGrid.model()->index(0, 0), QStringLiteral("x")));

    MemoryDataSet ds;
    ds.addField(QStringLiteral("Nr"), MemoryDataSet::FieldKind::Integer);
    ds.open();
    for (int n : {1, 2}) {
        ds.append();
        ds.setFieldValue(QStringLiteral("Nr"), n);
        ds.post();
    }
    TExtDBGrid grid;
    grid.SetDataSource(&ds);
    grid.setCurrentIndex(grid.model()->index(1, 0));
    ASSERT_TRUE(grid.CanEditCurrent());
    EXPECT_TRUE(grid.model()->setData(grid.model()->index(1, 0), QStringLiteral("7")));
    EXPECT_EQ(ds.value(1, QStringLiteral("Nr")).toInt(), 7);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_EQ(ds.state(), dsInsert);
    ds.cancel();
    grid.setCurrentIndex(grid.model()->index(0, 0));
    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.recNo(), 0);
    EXPECT_EQ(ds.state(), dsInsert);
    ds.cancel();
    // Without dgEditing nothing is edited.
    grid.SetOptions(grid.Options() & ~dgEditing);
    EXPECT_FALSE(grid.CanEditCurrent());
    EXPECT_FALSE(grid.model()->setData(grid.model()->index(0, 0), QStringLiteral("3")));
}
