/*
 * Draws a dataset as a table with custom titles, indicator column and cells, and keeps the table's
 * current row and the dataset's record in step. A column model maps grid columns to the dataset's
 * fields by name and passes on the source's signals, while small header and delegate classes hand
 * painting back to the grid. Dataset events arrive through a watch and lead to row syncs and
 * repaints; cursor moves return through currentChanged. The grid holds the sort state but leaves
 * ordering the rows to a handler. sortColumn_ points into columns_, so code that empties the list
 * clears it too, and a model reset must follow.
 */
#include "controls/extdbgrid.h"

#include "controls/KitBitmaps.h"

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace orv {

// The grid's columns over the dataset's model: column i shows the field of the grid's column i.
class GridColumnModel : public QAbstractTableModel {
public:
    // Stores the pointer and nothing more, because the grid is still under construction when it
    // creates this model.
    explicit GridColumnModel(TExtDBGrid* grid) : grid_(grid) {}

    // Replaces the source inside one reset, so the view never sees the new rows with the old field
    // names. Null detaches: the model then has no rows, while the columns still come from the
    // grid.
    void setSource(DataSet* dataSet) {
        beginResetModel();
        // The old connections go first; otherwise attaching the same dataset twice would forward
        // each of its signals twice, and an insertion would be announced two times.
        for (const QMetaObject::Connection& c : connections_)
            QObject::disconnect(c);
        connections_.clear();
        source_ = dataSet ? dataSet->model() : nullptr;
        // Set only together with source_, so a dataset that has no model counts as no dataset
        // here.
        dataSet_ = source_ ? dataSet : nullptr;
        fields_ = dataSet_ ? dataSet_->fieldNames() : QStringList();
        if (source_) {
            // A list opened after it was attached (or opened on another statement) brings its fields
            // only now: the cells look their values up by these names.
            auto reset = [this] {
                beginResetModel();
                fields_ = dataSet_->fieldNames();
                endResetModel();
            };
            // Rows read on demand arrive as insertions at the end: passed on as such, so the view keeps
            // its place while the user scrolls through a long list.
            connections_ << QObject::connect(source_, &QAbstractItemModel::modelReset, grid_, reset)
                         << QObject::connect(source_, &QAbstractItemModel::rowsAboutToBeInserted, grid_,
                                             [this](const QModelIndex& parent, int first, int last) {
                                                 // Qt wants beginInsertRows before the rows exist and
                                                 // endInsertRows after, hence the two connections.
                                                 // Both lambdas test the parent in the same way,
                                                 // which keeps the calls paired.
                                                 if (!parent.isValid())
                                                     beginInsertRows({}, first, last);
                                             })
                         << QObject::connect(source_, &QAbstractItemModel::rowsInserted, grid_,
                                             [this](const QModelIndex& parent, int, int) {
                                                 if (!parent.isValid())
                                                     endInsertRows();
                                             })
                         << QObject::connect(source_, &QAbstractItemModel::rowsRemoved, grid_, reset)
                         << QObject::connect(source_, &QAbstractItemModel::layoutChanged, grid_, reset)
                         << QObject::connect(source_, &QAbstractItemModel::dataChanged, grid_,
                                             [this](const QModelIndex& tl, const QModelIndex& br) {
                                                 // The changed range is widened to all grid columns,
                                                 // because the source's column numbers are field
                                                 // positions and may be in a different order from the
                                                 // grid's columns.
                                                 emit dataChanged(index(tl.row(), 0),
                                                                  index(br.row(), columnCount() - 1));
                                             });
        }
        endResetModel();
    }

    // Makes the view read the column count and headers again after the grid has changed its column
    // list; the source and the field names stay as they are.
    void columnsChanged() {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !source_ ? 0 : source_->rowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : grid_->ColumnCount();
    }
    // Paging is passed through to the source. The rows that fetchMore brings in come back as
    // insertions through the connections made in setSource.
    bool canFetchMore(const QModelIndex& parent) const override {
        return !parent.isValid() && source_ && source_->canFetchMore({});
    }
    void fetchMore(const QModelIndex& parent) override {
        if (!parent.isValid() && source_)
            source_->fetchMore({});
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!source_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        // The column's field name is looked up in the dataset's field list. With fields ID, NAME,
        // CITY and a grid column for CITY this gives 2, wherever that column stands in the grid. A
        // name the dataset lacks gives -1 and an empty cell.
        const int field = dataSet_ ? int(fields_.indexOf(grid_->Column(index.column())->FieldName)) : -1;
        if (field < 0)
            return {};
        // The edit role is answered with the display value as well; sourceEditValue is the way to
        // the source's own edit value.
        return source_->data(source_->index(index.row(), field), Qt::DisplayRole);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < grid_->ColumnCount())
            return grid_->Column(section)->Title.Caption;
        return {};
    }
    // A cell is edited where the grid allows editing and the dataset's own model takes values.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        const QModelIndex s = sourceIndex(index);
        if (s.isValid() && (grid_->Options() & dgEditing) && !(grid_->Options() & dgRowSelect) &&
            dataSet_->canModify() && (source_->flags(s) & Qt::ItemIsEditable))
            f |= Qt::ItemIsEditable;
        return f;
    }
    // Checks the flags again, so a caller that bypasses the view cannot write to a read-only cell.
    // It emits no signal itself: the repaint depends on the source's dataChanged.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        const QModelIndex s = sourceIndex(index);
        return s.isValid() && (flags(index) & Qt::ItemIsEditable) && source_->setData(s, value, role);
    }
    QVariant sourceEditValue(const QModelIndex& index) const {
        const QModelIndex s = sourceIndex(index);
        return s.isValid() ? source_->data(s, Qt::EditRole) : QVariant();
    }

private:
    // Translates a grid cell into the source's cell: the row is kept, the column becomes the
    // field's position. The result is invalid without a source, for a column past the grid's last,
    // or when the dataset has no such field.
    QModelIndex sourceIndex(const QModelIndex& index) const {
        if (!source_ || !dataSet_ || !index.isValid() || index.column() >= grid_->ColumnCount())
            return {};
        const int field = int(fields_.indexOf(grid_->Column(index.column())->FieldName));
        return field < 0 ? QModelIndex() : source_->index(index.row(), field);
    }

    TExtDBGrid* grid_;
    DataSet* dataSet_ = nullptr;
    // Becomes null by itself when the dataset's model is destroyed, which dataSet_ does not. The
    // methods therefore test source_ before they use either.
    QPointer<QAbstractItemModel> source_;
    QStringList fields_;
    QList<QMetaObject::Connection> connections_;
};

namespace {

// Title row: every section is painted by the grid's title painter.
class TitleRow : public QHeaderView {
public:
    explicit TitleRow(TExtDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {
        // A header view created by hand is not clickable by default, and without this
        // sectionClicked would not fire and titles could not sort.
        setSectionsClickable(true);
        setHighlightSections(false);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->save();
        grid_->PaintTitle(painter, rect, logicalIndex);
        painter->restore();
    }

private:
    TExtDBGrid* grid_;
};

// Indicator column: every section is painted by the grid's indicator painter.
class IndicatorColumn : public QHeaderView {
public:
    explicit IndicatorColumn(TExtDBGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {
        setSectionResizeMode(QHeaderView::Fixed);
        // The vertical header's section size is the row height, so this makes the rows 17 pixels
        // high; the fixed resize mode keeps the user from dragging them.
        setDefaultSectionSize(17);
        setMinimumSectionSize(1);
    }
    QSize sizeHint() const override { return {11, QHeaderView::sizeHint().height()}; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->save();
        grid_->PaintIndicator(painter, rect, logicalIndex);
        painter->restore();
    }

private:
    TExtDBGrid* grid_;
};

// Turns Qt's style flags into the grid's draw state and lets the grid paint the cell. The painter
// is saved and restored around the call so that pens, fonts and brushes set for one cell do not
// leak into the next.
class CellPainter : public QStyledItemDelegate {
public:
    explicit CellPainter(TExtDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        TGridDrawState state = 0;
        if (option.state & QStyle::State_Selected)
            state |= gdSelected;
        if (option.state & QStyle::State_HasFocus)
            state |= gdFocused;
        painter->save();
        grid_->PaintDataCell(painter, option.rect, index.row(), index.column(), state);
        painter->restore();
    }

private:
    TExtDBGrid* grid_;
};

} // namespace

TExtDBGrid::TExtDBGrid(QWidget* parent)
    : QTableView(parent), VersionBlockB("TExtDBGrid"), columnModel_(std::make_unique<GridColumnModel>(this)) {
    // Made once: windows with many grids build them often.
    static const std::vector<QImage> indicators = [] {
        std::vector<QImage> images;
        // The order of these names is a contract with IndicatorIndex, which returns positions in
        // this list: 0 arrow, 1 edit, 2 insert, 3 dot, 4 arrow with multiple selection.
        for (const char* name : {"DBGARROW", "DBEDIT", "DBINSERT", "DBMULTIDOT", "DBMULTIARROW"}) {
            // White is the transparent colour of the indicator images.
            QImage img = kitBitmap(QLatin1String(name)).convertToFormat(QImage::Format_ARGB32);
            // Only pure opaque white becomes transparent, so the fixed colour of the indicator
            // column shows through there. The ARGB conversion is needed to hold the alpha value.
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (img.pixel(x, y) == 0xFFFFFFFF)
                        img.setPixel(x, y, 0);
            images.push_back(img);
        }
        return images;
    }();
    indicators_ = indicators;
    titleFont_.Color = clBtnText; // on the title colour clBtnFace
    // Installing a header makes the table view connect it to column selection, so the disconnect
    // calls must come after this line.
    setHorizontalHeader(new TitleRow(this));
    // A title click sorts or notifies; it does not select the column as a table view would.
    disconnect(horizontalHeader(), SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    disconnect(horizontalHeader(), SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    setVerticalHeader(new IndicatorColumn(this));
    setItemDelegate(new CellPainter(this));
    setModel(columnModel_.get());
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    horizontalHeader()->setDefaultSectionSize(64);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < ColumnCount())
            TitleClick(Column(section));
    });
    // Has to follow the installation of the headers, since it sets their visibility and resize
    // mode; it also replaces the edit triggers set above.
    applyOptions();
}

// The watch callback captures this grid, so it is removed before the grid goes. The model is
// detached because columnModel_, a member, is destroyed before the table view base class.
TExtDBGrid::~TExtDBGrid() {
    if (dataSet_)
        dataSet_->unwatch(watchId_);
    setModel(nullptr);
}

// Attaches a dataset, or detaches with null. Default columns are rebuilt before setSource, whose
// reset then already reports the new column count, and widths are applied last, when the header
// has its sections. watchId_ belongs to the dataset in dataSet_, so the old watch is ended before
// that pointer changes.
void TExtDBGrid::SetDataSource(DataSet* dataSet) {
    if (dataSet_)
        dataSet_->unwatch(watchId_);
    dataSet_ = dataSet;
    if (defaultColumns_)
        rebuildDefaultColumns();
    columnModel_->setSource(dataSet);
    if (dataSet)
        watchId_ = dataSet->watch([this](DataSet::Event event) { dataSetEvent(event); });
    columnsChanged();
    syncCurrentRow();
}

void TExtDBGrid::dataSetEvent(DataSet::Event event) {
    switch (event) {
    case DataSet::Destroyed:
        // The dataset's model is gone already; show nothing rather than ask it.
        dataSet_ = nullptr;
        columnModel_->setSource(nullptr);
        break;
    case DataSet::StateChanged:
        // A dataset attached before it was opened may have had no fields yet, so the default
        // columns are made at the first state change that finds none. The count check keeps later
        // changes, such as entering edit state, from rebuilding them.
        if (defaultColumns_ && ColumnCount() == 0) {
            rebuildDefaultColumns();
            columnModel_->setSource(dataSet_);
            columnsChanged();
        }
        break;
    case DataSet::RecordChanged:
        syncCurrentRow();
        break;
    }
    viewport()->update();
    verticalHeader()->viewport()->update();
}

TColumn* TExtDBGrid::ColumnByFieldName(const QString& fieldName) const {
    for (const auto& c : columns_)
        if (c->FieldName == fieldName)
            return c.get();
    return nullptr;
}

// The first explicit column discards the default ones and ends default mode until ClearColumns is
// called. The returned pointer stays valid while more columns are added, because the list holds
// separately allocated objects, but not once the list is cleared. An empty caption falls back to
// the field name.
TColumn* TExtDBGrid::AddColumn(const QString& fieldName, const QString& titleCaption) {
    if (defaultColumns_) {
        columns_.clear();
        sortColumn_ = nullptr;
        defaultColumns_ = false;
    }
    auto column = std::make_unique<TColumn>();
    column->FieldName = fieldName;
    column->Title.Caption = titleCaption.isEmpty() ? fieldName : titleCaption;
    column->Title.Font = titleFont_;
    column->Title.Color = fixedColor_;
    column->Index = ColumnCount();
    columns_.push_back(std::move(column));
    columnsChanged();
    return columns_.back().get();
}

// Returns to default mode, with one column per dataset field, or none without a dataset. Pointers
// obtained from AddColumn are dangling afterwards.
void TExtDBGrid::ClearColumns() {
    columns_.clear();
    sortColumn_ = nullptr;
    defaultColumns_ = true;
    rebuildDefaultColumns();
    columnsChanged();
}

// Changes the list without telling the model, so callers must follow with a model reset and
// columnsChanged to show it.
void TExtDBGrid::rebuildDefaultColumns() {
    columns_.clear();
    sortColumn_ = nullptr;
    if (!dataSet_)
        return;
    for (const QString& name : dataSet_->fieldNames()) {
        auto column = std::make_unique<TColumn>();
        column->FieldName = name;
        column->Title.Caption = name;
        column->Title.Font = titleFont_;
        column->Title.Color = fixedColor_;
        column->Index = ColumnCount();
        columns_.push_back(std::move(column));
    }
}

// Resets the model first, so that the header has a section for each column before widths and
// visibility are applied.
void TExtDBGrid::columnsChanged() {
    columnModel_->columnsChanged();
    for (int i = 0; i < ColumnCount(); ++i) {
        // A column is at least as wide as its title in the title font, with room for the sort arrow.
        const TColumn* c = Column(i);
        const int title = QFontMetrics(c->Title.Font.toQFont()).horizontalAdvance(c->Title.Caption) + 14;
        // With Width 64 and a title 70 pixels wide the column becomes 84 (70 + 14); with a 30
        // pixel title it stays 64. A width of 0 is kept, so a column can be collapsed on purpose.
        setColumnWidth(i, std::max(c->Width, c->Width > 0 ? title : 0));
        setColumnHidden(i, !Column(i)->Visible);
    }
}

void TExtDBGrid::SetOptions(TDBGridOptions value) {
    options_ = value;
    applyOptions();
}

// Translates the option bits into table view settings and can be called repeatedly. Qt has a
// single switch for grid lines, so either line option turns them on, whereas the raised frames on
// titles and indicators need both.
void TExtDBGrid::applyOptions() {
    horizontalHeader()->setVisible(options_ & dgTitles);
    verticalHeader()->setVisible(options_ & dgIndicator);
    setShowGrid((options_ & dgColLines) || (options_ & dgRowLines));
    horizontalHeader()->setSectionResizeMode((options_ & dgColumnResize) ? QHeaderView::Interactive
                                                                         : QHeaderView::Fixed);
    setSelectionBehavior((options_ & dgRowSelect) ? QAbstractItemView::SelectRows
                                                  : QAbstractItemView::SelectItems);
    setSelectionMode((options_ & dgMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                : QAbstractItemView::SingleSelection);
    // Which cells take an editor the column model decides (the dataset must take values).
    setEditTriggers((options_ & dgEditing)
                        ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                        : QAbstractItemView::NoEditTriggers);
    viewport()->update();
}

// The model's flags already cover the grid's options, the dataset's canModify and the field's own
// editability, so only an active dataset and a valid current cell are tested here.
bool TExtDBGrid::CanEditCurrent() const {
    return dataSet_ && dataSet_->active() && currentIndex().isValid() &&
           (model()->flags(currentIndex()) & Qt::ItemIsEditable);
}

void TExtDBGrid::keyPressEvent(QKeyEvent* event) {
    // In an editable list the insert key inserts before the current record and the cursor moved down
    // past the last record appends one, as in the framework's data grid.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && state() != EditingState && CanEditCurrent()) {
        if (event->key() == Qt::Key_Insert) {
            dataSet_->insert();
            return;
        }
        // Record numbers start at 0: with 5 rows in the model, Down on record 4 appends, while on
        // record 3 it is an ordinary cursor move. Returning here keeps the base class from also
        // handling the key.
        if (event->key() == Qt::Key_Down && dataSet_->recNo() == model()->rowCount() - 1) {
            dataSet_->append();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Overwrites the title font of all existing columns, including one set individually; columns added
// later copy titleFont_.
void TExtDBGrid::SetTitleFont(const TFont& font) {
    titleFont_ = font;
    for (const auto& c : columns_)
        c->Title.Font = font;
    horizontalHeader()->viewport()->update();
}

void TExtDBGrid::SetFixedColor(TColor value) {
    fixedColor_ = value;
    for (const auto& c : columns_)
        c->Title.Color = value;
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
}

TColumn* TExtDBGrid::findSortColumn() const {
    for (const auto& c : columns_)
        if (c->FieldName == strSortFieldName_)
            return c.get();
    return nullptr;
}

// Setting the name it already has does nothing, so no second sort is requested. A name without a
// matching column is remembered but triggers no sort.
void TExtDBGrid::SetstrSortFieldName(const QString& value) {
    if (value == strSortFieldName_)
        return;
    strSortFieldName_ = value;
    if (TColumn* column = findSortColumn()) {
        sortColumn_ = column;
        ColumnSort(column, bSortDesc_);
    }
}

// While no column matches the sort field, the direction is just stored. Setting it before the
// field name therefore requests one sort, whereas the opposite order requests two when the
// direction changes.
void TExtDBGrid::SetbSortDesc(bool value) {
    if (value == bSortDesc_)
        return;
    bSortDesc_ = value;
    if (TColumn* column = findSortColumn()) {
        sortColumn_ = column;
        ColumnSort(column, bSortDesc_);
    }
}

// Clicking column A twice and then B gives A ascending, A descending, B ascending. The sort state
// is updated before ColumnSort runs, so a handler that reads it sees the new values. OnTitleClick
// is called even when sorting by title is off.
void TExtDBGrid::TitleClick(TColumn* Column) {
    if (bSortOnTitleClick) {
        if (Column == sortColumn_) {
            bSortDesc_ = !bSortDesc_;
        } else {
            sortColumn_ = Column;
            bSortDesc_ = false;
        }
        strSortFieldName_ = sortColumn_ ? sortColumn_->FieldName : QString();
        ColumnSort(Column, bSortDesc_);
        horizontalHeader()->viewport()->update();
    }
    if (OnTitleClick)
        OnTitleClick(Column);
}

// The grid does not reorder rows itself: without a handler a sort request changes the arrow and
// the stored state but not the data.
void TExtDBGrid::ColumnSort(TColumn* Column, bool bDesc) {
    if (OnColumnSort)
        OnColumnSort(this, Column, bDesc);
}

void TExtDBGrid::DrawTitleCell(QPainter* canvas, const QRect& Rect, int DataCol, TColumn* Column,
                               TGridDrawState State) {
    if (OnDrawTitleCell)
        OnDrawTitleCell(this, canvas, Rect, DataCol, Column, State);
}

// Computes the triangle near the title's right edge, pointing up for descending and down for
// ascending. For height -11 and a title at (0, 0) of 64 by 17: s = 9, h = 7, c = 5 and x = 59, so
// descending gives (50, 12), (59, 12), (54, 5) and ascending gives (50, 5), (59, 5), (54, 12).
QPolygon TExtDBGrid::SortArrowPoints(const QRect& Rect, int titleFontHeight, bool bDesc) {
    const int s = std::abs(titleFontHeight) - 2;
    const int h = int(std::ceil(s / std::sqrt(2.0)));
    const int c = int(std::ceil(s / 2.0));
    // QRect::right() is the last pixel inside the rectangle, one less than this edge.
    const int right = Rect.x() + Rect.width(); // exclusive right edge
    const int bottom = Rect.y() + Rect.height();
    const int x = right - 5;
    QPolygon points;
    if (bDesc) {
        const int y = bottom - 5;
        points << QPoint(x - s, y) << QPoint(x, y) << QPoint(x - c, y - h);
    } else {
        const int y = Rect.y() + 5;
        points << QPoint(x - s, y) << QPoint(x, y) << QPoint(x - c, y + h);
    }
    return points;
}

void TExtDBGrid::DrawSortArrow(QPainter* canvas, const QRect& Rect, TColumn* Column, bool bDesc) {
    const TFont& font = Column ? Column->Title.Font : titleFont_;
    const QColor colour = font.qcolor();
    canvas->setPen(colour);
    canvas->setBrush(colour);
    canvas->setRenderHint(QPainter::Antialiasing, false);
    canvas->drawPolygon(SortArrowPoints(Rect, font.Height, bDesc));
}

// Keeps title text in the same place with or without a frame: with both line options PaintTitle
// insets the cell by 1 and adds 1, otherwise it adds 2 to the full cell.
int TExtDBGrid::frameOffset() const {
    return ((options_ & dgRowLines) && (options_ & dgColLines)) ? 1 : 2;
}

// dx applies to left-aligned text only. In a 64 pixel wide rectangle at x = 0, a 20 pixel text
// starts at 41 when right-justified and at 22 when centred. Text that is too long is cut at the
// rectangle by the clip.
void TExtDBGrid::writeText(QPainter* canvas, const QRect& rect, int dx, int dy, const QString& text,
                           TAlignment alignment) {
    const QFontMetrics fm(canvas->font());
    const int width = fm.horizontalAdvance(text);
    int left = rect.left() + dx;
    if (alignment == taRightJustify)
        left = rect.x() + rect.width() - width - 3;
    else if (alignment == taCenter)
        left = rect.left() + rect.width() / 2 - width / 2;
    canvas->save();
    canvas->setClipRect(rect);
    // drawText takes the baseline, so the ascent is added to put the top of the text at dy.
    canvas->drawText(QPoint(left, rect.top() + dy + fm.ascent()), text);
    canvas->restore();
}

void TExtDBGrid::PaintTitle(QPainter* canvas, const QRect& cell, int DataCol) {
    if (DataCol < 0 || DataCol >= ColumnCount()) {
        canvas->fillRect(cell, colorFromTColor(fixedColor_));
        return;
    }
    TColumn* column = Column(DataCol);
    const bool lines = (options_ & dgRowLines) && (options_ & dgColLines);
    QRect r = cell;
    canvas->fillRect(r, colorFromTColor(column->Title.Color));
    if (lines)
        r.adjust(1, 1, -1, -1);
    canvas->setFont(column->Title.Font.toQFont());
    canvas->setPen(column->Title.Font.qcolor());
    writeText(canvas, r, frameOffset(), frameOffset(), column->Title.Caption, column->Title.Alignment);
    if (lines) {
        r.adjust(-1, -1, 1, 1);
        // Raised inner edge: dark bottom-right, then light top-left.
        canvas->setPen(colorFromTColor(clGray));
        canvas->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        canvas->drawLine(r.right(), r.top(), r.right(), r.bottom());
        canvas->setPen(colorFromTColor(clWhite));
        canvas->drawLine(r.left(), r.top(), r.right() - 1, r.top());
        canvas->drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
    }
    if (bSortOnTitleClick && bDrawSortArrow && column == sortColumn_)
        DrawSortArrow(canvas, r, column, bSortDesc_);
    // The handler comes last and so draws over the finished title, frame and sort arrow included.
    DrawTitleCell(canvas, r, DataCol, column, gdFixed);
}

// Returns the position in indicators_, or -1 for no image. Edit and insert states are tested
// before the selection, so their images take precedence over the multiple-selection ones. In
// browse state a selected row gives 4 if it is current and 3 if not; a current row outside the
// selection gives 0.
int TExtDBGrid::IndicatorIndex(int row) const {
    if (!dataSet_ || !dataSet_->active() || row < 0)
        return -1;
    const bool current = row == dataSet_->recNo();
    // The option is tested first, which spares a single-selection grid from collecting the
    // selected rows for each indicator it paints.
    const bool multiSelected = (options_ & dgMultiSelect) && SelectedRows().contains(row);
    if (!current && !multiSelected)
        return -1;
    if (dataSet_->state() == dsEdit)
        return 1;
    if (dataSet_->state() == dsInsert)
        return 2;
    if (dataSet_->state() == dsBrowse && multiSelected)
        return current ? 4 : 3;
    return 0;
}

QList<int> TExtDBGrid::SelectedRows() const {
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // The selection lists cells, not rows, so a row with three selected cells appears three times
    // and has to be reduced to one entry.
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (!rows.contains(index.row()))
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TExtDBGrid::PaintIndicator(QPainter* canvas, const QRect& cell, int row) {
    canvas->fillRect(cell, colorFromTColor(fixedColor_));
    const int image = IndicatorIndex(row);
    if (image >= 0) {
        const QImage& img = indicators_[size_t(image)];
        const int right = cell.x() + cell.width();
        const int left = right - img.width() - frameOffset();
        // Centres the image vertically: for a cell at y = 34 that is 17 high and an image 9 high,
        // (34 + 34 + 17 - 9) / 2 = 38, which leaves 4 pixels above and below.
        const int top = (cell.top() + cell.y() + cell.height() - img.height()) / 2;
        canvas->drawImage(QPoint(left, top), img);
    }
    if ((options_ & dgRowLines) && (options_ & dgColLines)) {
        canvas->setPen(colorFromTColor(clGray));
        canvas->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
        canvas->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
        canvas->setPen(colorFromTColor(clWhite));
        canvas->drawLine(cell.left(), cell.top(), cell.right() - 1, cell.top());
        canvas->drawLine(cell.left(), cell.top(), cell.left(), cell.bottom() - 1);
    }
}

void TExtDBGrid::PaintDataCell(QPainter* canvas, const QRect& cell, int row, int DataCol,
                               TGridDrawState State) {
    if (DataCol < 0 || DataCol >= ColumnCount())
        return;
    TColumn* column = Column(DataCol);
    if (!column->Showing())
        return;
    QColor brush = colorFromTColor(column->Color);
    QColor text = column->Font.qcolor();
    const bool current = dataSet_ && row == dataSet_->recNo();
    // With row selection the dataset's current record is highlighted even if the view has not
    // selected it.
    const bool highlighted = (State & gdSelected) || ((options_ & dgRowSelect) && current);
    if (highlighted) {
        brush = colorFromTColor(clHighlight);
        text = colorFromTColor(clHighlightText);
    }
    // Comes after the highlight choice on purpose, so a disabled grid shows grey text on
    // highlighted rows too.
    if (!isEnabled())
        text = colorFromTColor(clGrayText);
    // Without an active dataset the cell gets just its background, and OnDrawColumnCell is not
    // called, so handlers need not expect a closed dataset.
    if (!dataSet_ || !dataSet_->active()) {
        canvas->fillRect(cell, brush);
        return;
    }
    if (DefaultDrawing) {
        canvas->fillRect(cell, brush);
        canvas->setFont(column->Font.toQFont());
        canvas->setPen(text);
        const QString value = model()->data(model()->index(row, DataCol)).toString();
        writeText(canvas, cell, 2, 2, value, column->Alignment);
    }
    // With DefaultDrawing the handler paints over the finished cell; without it, the handler has
    // to paint the background as well.
    if (OnDrawColumnCell)
        OnDrawColumnCell(this, canvas, cell, DataCol, column, State);
    if (DefaultDrawing && (State & gdSelected) && hasFocus() && !(options_ & dgRowSelect)) {
        canvas->setPen(QPen(text, 1, Qt::DotLine));
        canvas->setBrush(Qt::NoBrush);
        // drawRect with a one pixel pen covers one pixel more than the rectangle's width and
        // height, so the rectangle is shrunk to keep the focus frame inside the cell.
        canvas->drawRect(cell.adjusted(0, 0, -1, -1));
    }
}

// Moves the view's cursor to the dataset's record and keeps the current column, or takes column 0
// if there was none. A record number outside the model's rows is ignored.
void TExtDBGrid::syncCurrentRow() {
    if (!dataSet_ || syncing_ || !selectionModel())
        return;
    // Setting the current index calls currentChanged, which would send the row back to the
    // dataset; syncing_ stops that loop, and currentChanged sets it for the opposite direction.
    syncing_ = true;
    const int row = dataSet_->recNo();
    const QModelIndex current = currentIndex();
    // With multiple selection only the cursor moves, because selecting here would discard the rows
    // the user has marked.
    if (row >= 0 && row < model()->rowCount() && current.row() != row)
        selectionModel()->setCurrentIndex(model()->index(row, qMax(0, current.column())),
                                          (options_ & dgMultiSelect) ? QItemSelectionModel::NoUpdate
                                                                     : QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

// The other half of the synchronisation: a cursor move in the view sets the dataset's record. The
// indicator column is repainted in either case, since its arrow follows the current record.
void TExtDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (dataSet_ && !syncing_ && current.isValid() && current.row() != dataSet_->recNo()) {
        syncing_ = true;
        dataSet_->setRecNo(current.row());
        syncing_ = false;
    }
    verticalHeader()->viewport()->update();
}

} // namespace orv
