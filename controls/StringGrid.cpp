/*
 * Shows a table of texts with fixed cells, in-place editing and handlers that can refuse a cell,
 * on top of QTableView. The model stores the texts, the selection model asks the grid before a
 * cell becomes current or selected, and the delegate hands painting and typed text back to the
 * grid. The rules about cells therefore sit in TStringGrid itself, and the helpers hold only a
 * pointer to it. A typed text runs from the line edit through SetEditText into the model, whose
 * dataChanged signal repaints the cell and also reaches an open editor.
 */
#include "controls/StringGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

namespace orv {

// The cells, row by row; the grid asks it nothing but texts, its own flags and painting do the rest.
class StringGridModel : public QAbstractTableModel {
public:
    // Runs while the grid is still being constructed, so it may store the pointer but must not
    // call the grid.
    explicit StringGridModel(TStringGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

    // A valid parent would be a cell, and cells have no children in a flat table, so the answer
    // there is 0.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : cols_; }
    // Display and edit roles give the same stored text; OnGetEditText is applied by the delegate,
    // not here.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return cell(index.column(), index.row());
    }
    // Fixed cells stay enabled but are not selectable. The editable flag follows goEditing alone;
    // the refusal per cell through OnShowEditor comes later, in TStringGrid::edit.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        if (grid_->IsFixed(index.column(), index.row()))
            return Qt::ItemIsEnabled;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (grid_->Options() & goEditing)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QString cell(int col, int row) const {
        if (col < 0 || row < 0 || col >= cols_ || row >= rows_)
            return {};
        // Row by row: with 5 columns, column 2 of row 1 is element 1 * 5 + 2 = 7.
        return cells_[size_t(row) * size_t(cols_) + size_t(col)];
    }
    // A position outside the grid is ignored. The signal goes out even when the text is unchanged,
    // and besides repainting it makes the view refresh an editor open on this cell.
    void setCell(int col, int row, const QString& text) {
        if (col < 0 || row < 0 || col >= cols_ || row >= rows_)
            return;
        cells_[size_t(row) * size_t(cols_) + size_t(col)] = text;
        const QModelIndex i = index(row, col);
        emit dataChanged(i, i);
    }
    void resize(int cols, int rows) {
        cols = std::max(cols, 0);
        rows = std::max(rows, 0);
        if (cols == cols_ && rows == rows_)
            return;
        // Texts keep their (column, row) wherever both remain.
        std::vector<QString> cells(size_t(cols) * size_t(rows));
        // cell() still reads with the old cols_ and rows_, so these may change only after the
        // copy. Going from 5 to 3 columns, column 2 of row 1 moves from element 7 to 1 * 3 + 2 =
        // 5.
        for (int r = 0; r < std::min(rows, rows_); ++r)
            for (int c = 0; c < std::min(cols, cols_); ++c)
                cells[size_t(r) * size_t(cols) + size_t(c)] = cell(c, r);
        // The reset makes the view drop its selection and current cell, so Col() and Row() give -1
        // after a change of size.
        beginResetModel();
        cells_ = std::move(cells);
        cols_ = cols;
        rows_ = rows;
        endResetModel();
    }
    // An empty grid has no first or last cell to name in the signal, hence the check.
    void changedAll() {
        if (rows_ > 0 && cols_ > 0)
            emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
    }

private:
    TStringGrid* grid_;
    int cols_ = 0;
    int rows_ = 0;
    // Holds exactly cols_ * rows_ texts; resize replaces all three together inside one model
    // reset.
    std::vector<QString> cells_;
};

namespace {

// Refuses every cell the grid does not let become current, whoever asks.
class VetoSelectionModel : public QItemSelectionModel {
public:
    VetoSelectionModel(QAbstractItemModel* model, TStringGrid* grid)
        : QItemSelectionModel(model, grid), grid_(grid) {}

    // An invalid index means "no current cell" and passes unasked. The base class calls the
    // virtual select() in turn, so OnSelectCell can run more than once for one move and should not
    // count its calls.
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (index.isValid() && !grid_->SelectCell(index.column(), index.row()))
            return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }
    // Goes through the range version, so that the check stands in one place.
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        select(QItemSelection(index, index), command);
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
        // Only commands that add cells are checked; clearing and deselecting always pass.
        // ClearAndSelect contains the Select bit and is therefore checked too, and when refused it
        // leaves the old selection in place.
        if (!selection.isEmpty() && (command & (Select | Toggle))) {
            const QModelIndex first = selection.first().topLeft();
            if (first.isValid() && !grid_->SelectCell(first.column(), first.row()))
                return;
        }
        QItemSelectionModel::select(selection, command);
    }

private:
    TStringGrid* grid_;
};

// Turns the view's delegate calls into calls of the grid's PaintCell, GetEditText and SetEditText.
class StringGridCellPainter : public QStyledItemDelegate {
public:
    explicit StringGridCellPainter(TStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Qt's state flags become the grid's own bits: a selected cell with the focus gives 1 | 2
        // = 3.
        int state = 0;
        if (option.state & QStyle::State_Selected)
            state |= gsSelected;
        if (option.state & QStyle::State_HasFocus)
            state |= gsFocused;
        if (grid_->IsFixed(index.column(), index.row()))
            state |= gsFixed;
        // PaintCell and OnDrawCell change font, pen and clipping; restoring keeps that from the
        // next cell.
        painter->save();
        grid_->PaintCell(painter, option.rect, index.column(), index.row(), state);
        painter->restore();
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        // The position is copied as numbers because a QModelIndex is not meant to be kept beyond
        // the call.
        const int col = index.column();
        const int row = index.row();
        // Every keystroke reaches the cell, as the framework's in-place editor does.
        QObject::connect(editor, &QLineEdit::textEdited, grid_,
                         [grid = grid_, editor, col, row](const QString& text) {
                             // The cell's change must not feed the editor its own text back.
                             editor->setProperty("typing", true);
                             grid->SetEditText(col, row, text);
                             editor->setProperty("typing", false);
                         });
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* e = qobject_cast<QLineEdit*>(editor);
        // While "typing" is set, the call comes from the user's own keystroke, and setText would
        // throw the cursor to the end. Other changes of the cell do refresh the open editor. A
        // text that OnSetEditText puts into the cell during a keystroke is not shown in the editor
        // at that moment.
        if (e && !e->property("typing").toBool())
            e->setText(grid_->GetEditText(index.column(), index.row()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        // Keystrokes are already stored, so an equal text is skipped and OnSetEditText does not
        // run again on closing.
        if (auto* e = qobject_cast<QLineEdit*>(editor))
            if (e->text() != grid_->Cell(index.column(), index.row()))
                grid_->SetEditText(index.column(), index.row(), e->text());
    }

private:
    TStringGrid* grid_;
};

} // namespace

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent), model_(new StringGridModel(this)) {
    setModel(model_);
    // Must follow setModel, which installs a selection model of its own that this one replaces.
    setSelectionModel(new VetoSelectionModel(model_, this));
    setItemDelegate(new StringGridCellPainter(this));
    // The fixed cells are ordinary cells painted by PaintCell. The hidden headers still carry the
    // column widths and row heights.
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    // Without this the style's minimum would keep columns from being made very narrow.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    SetDefaultRowHeight(defaultRowHeight_);
    SetOptions(options_);
    model_->resize(5, 5);
    // Leaving the grid: the focus went from the grid or its editor to anything outside.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Moving between the grid and its editor is no exit, since both lie inside the grid. A
        // null "now", as when the application loses the focus, counts as leaving.
        if (old && (old == this || isAncestorOf(old)) && !(now && (now == this || isAncestorOf(now))))
            exitIfFocusLeft();
    });
}

TStringGrid::~TStringGrid() {
    // A grid destroyed while it has the focus loses it in the widget destructor, when its owner may be
    // half destroyed already: that is no exit.
    disconnect(focusWatch_);
}

int TStringGrid::ColCount() const {
    return model_->columnCount();
}

void TStringGrid::SetColCount(int value) {
    model_->resize(value, RowCount());
}

int TStringGrid::RowCount() const {
    return model_->rowCount();
}

void TStringGrid::SetRowCount(int value) {
    model_->resize(ColCount(), value);
}

void TStringGrid::SetFixedCols(int value) {
    fixedCols_ = std::max(value, 0);
    model_->changedAll();
}

void TStringGrid::SetFixedRows(int value) {
    fixedRows_ = std::max(value, 0);
    model_->changedAll();
}

void TStringGrid::SetFixedColor(TColor value) {
    fixedColor_ = value;
    viewport()->update();
}

void TStringGrid::SetColor(TColor value) {
    color_ = value;
    viewport()->update();
}

void TStringGrid::SetDefaultRowHeight(int value) {
    defaultRowHeight_ = std::max(value, 1);
    verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
}

// Translates the options into Qt's settings. goAlwaysShowEditor works only together with
// goEditing: alone it leaves NoEditTriggers.
void TStringGrid::SetOptions(TGridOptions value) {
    options_ = value;
    EditTriggers triggers = NoEditTriggers;
    if (options_ & goEditing) {
        triggers = DoubleClicked | SelectedClicked | EditKeyPressed | AnyKeyPressed;
        if (options_ & goAlwaysShowEditor)
            triggers |= CurrentChanged;
    }
    setEditTriggers(triggers);
    setSelectionBehavior((options_ & goRowSelect) ? SelectRows : SelectItems);
    setSelectionMode((options_ & goRangeSelect) ? ContiguousSelection : SingleSelection);
    model_->changedAll();
}

QString TStringGrid::Cell(int col, int row) const {
    return model_->cell(col, row);
}

void TStringGrid::SetCell(int col, int row, const QString& text) {
    model_->setCell(col, row, text);
}

int TStringGrid::Col() const {
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

int TStringGrid::Row() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

bool TStringGrid::SetCurrentCell(int col, int row) {
    const QModelIndex index = model_->index(row, col);
    if (!index.isValid())
        return false;
    setCurrentIndex(index);
    // The selection model refuses silently and keeps the former cell, so only comparing afterwards
    // tells whether the move happened.
    return currentIndex() == index;
}

// Fixed cells are refused before the handler is asked, so OnSelectCell never sees one. Without a
// handler every other cell is allowed.
bool TStringGrid::SelectCell(int col, int row) {
    if (IsFixed(col, row))
        return false;
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, canSelect);
    return canSelect;
}

bool TStringGrid::CanEditShow(int col, int row) {
    if (!(options_ & goEditing) || IsFixed(col, row))
        return false;
    bool allow = true;
    if (OnShowEditor)
        OnShowEditor(this, col, row, allow);
    return allow;
}

QString TStringGrid::GetEditText(int col, int row) {
    QString value = Cell(col, row);
    if (OnGetEditText)
        OnGetEditText(this, col, row, value);
    return value;
}

void TStringGrid::SetEditText(int col, int row, const QString& text) {
    SetCell(col, row, text);
    if (OnSetEditText)
        OnSetEditText(this, col, row, text);
}

// The selection colours override the normal ones except on fixed cells. With DefaultDrawing off
// nothing is filled or written here, and OnDrawCell has to paint the whole cell.
void TStringGrid::PaintCell(QPainter* canvas, const QRect& rect, int col, int row, int state) {
    if (DefaultDrawing) {
        QColor brush = colorFromTColor((state & gsFixed) ? fixedColor_ : color_);
        // The fixed cells lie on the button face: the default text colour there is the buttons'.
        QColor text = (state & gsFixed) && Font.Color == clWindowText && fixedColor_ == clBtnFace
                          ? colorFromTColor(clBtnText)
                          : Font.qcolor();
        if ((state & gsSelected) && !(state & gsFixed)) {
            brush = colorFromTColor(clHighlight);
            text = colorFromTColor(clHighlightText);
        }
        canvas->fillRect(rect, brush);
        canvas->setFont(Font.toQFont());
        canvas->setPen(text);
        const QFontMetrics fm(canvas->font());
        canvas->setClipRect(rect);
        // drawText takes the baseline, not the top edge: with the cell's top at 24 and an ascent
        // of 11 the text is placed at 24 + 2 + 11 = 37.
        canvas->drawText(QPoint(rect.left() + 2, rect.top() + 2 + fm.ascent()), Cell(col, row));
        canvas->setClipping(false);
    }
    if (OnDrawCell)
        OnDrawCell(this, col, row, canvas, rect, state);
}

void TStringGrid::ShowEditor() {
    // The one-argument edit needs the class name because the override below hides it. It comes
    // back through that override, so OnShowEditor is asked twice; asking first spares Qt's warning
    // about a failed edit.
    if (currentIndex().isValid() && CanEditShow(Col(), Row()))
        QTableView::edit(currentIndex());
}

bool TStringGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // The view passes its edit requests through here, which puts mouse, keyboard and code under
    // the same check. NoEditTriggers is no request to open the editor and goes on without asking
    // the handler.
    if (index.isValid() && trigger != NoEditTriggers && !CanEditShow(index.column(), index.row()))
        return false;
    return QTableView::edit(index, trigger, event);
}

void TStringGrid::exitIfFocusLeft() {
    // A handler that opens a message box moves the focus again; the flag keeps that from starting
    // a second OnExit inside the first. The handler must not delete the grid, since the flag is
    // written after it returns.
    if (inExit_)
        return;
    inExit_ = true;
    if (OnExit)
        OnExit(this);
    inExit_ = false;
}

} // namespace orv
