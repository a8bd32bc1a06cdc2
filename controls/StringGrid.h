#pragma once

#include "controls/KitTypes.h"

#include <QTableView>

#include <functional>
#include <vector>

class QStyledItemDelegate;

namespace orv {

class StringGridModel;

enum TGridOption {
    goEditing = 1 << 0,          // cells outside the fixed rows and columns can be edited
    goAlwaysShowEditor = 1 << 1, // the editor opens as soon as a cell becomes current
    goRowSelect = 1 << 2,
    goRangeSelect = 1 << 3,
};
using TGridOptions = int;

enum TStringGridDrawState { gsSelected = 1, gsFocused = 2, gsFixed = 4 };

// A grid of texts addressed (column, row) as the framework's string grids are. The first FixedRows
// rows (the header row 0 by default) and the first FixedCols columns are drawn in FixedColor and can
// be neither selected nor edited. Every cell has the same row height unless set per row.
//
// OnSelectCell can refuse a cell: a refused cell never becomes current, by mouse, keyboard or code.
// With goEditing the editor opens on the current cell (at once with goAlwaysShowEditor);
// OnShowEditor can refuse it per cell, OnGetEditText adjusts the text the editor is about to show,
// and every typed text reaches the cell and OnSetEditText. OnDrawCell paints a cell itself (after
// the grid's own drawing while DefaultDrawing is on). OnExit runs when the focus leaves the grid and
// its editor.
class TStringGrid : public QTableView {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    int ColCount() const;
    void SetColCount(int value);
    int RowCount() const;
    void SetRowCount(int value);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int value);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int value);
    TColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(TColor value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TFont Font;

    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int value);
    int RowHeight(int row) const { return rowHeight(row); }
    void SetRowHeight(int row, int value) { setRowHeight(row, value); }
    int ColWidth(int col) const { return columnWidth(col); }
    void SetColWidth(int col, int value) { setColumnWidth(col, value); }

    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions value);
    bool DefaultDrawing = true;

    // Cells[col][row]; an empty text outside the grid.
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);

    // The current cell; -1 when there is none.
    int Col() const;
    int Row() const;
    // Makes a cell current unless it is fixed or refused; false when it stayed where it was.
    bool SetCurrentCell(int col, int row);
    bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }

    // Whether the cell may be selected: never a fixed cell, otherwise as OnSelectCell says.
    bool SelectCell(int col, int row);
    // Whether the editor may open on the cell: goEditing, not fixed, and as OnShowEditor says.
    bool CanEditShow(int col, int row);

    std::function<void(TStringGrid* Sender, int ACol, int ARow, bool& CanSelect)> OnSelectCell;
    std::function<void(TStringGrid* Sender, int ACol, int ARow, bool& AllowEdit)> OnShowEditor;
    std::function<void(TStringGrid* Sender, int ACol, int ARow, QString& Value)> OnGetEditText;
    std::function<void(TStringGrid* Sender, int ACol, int ARow, const QString& Value)> OnSetEditText;
    std::function<void(TStringGrid* Sender, int ACol, int ARow, QPainter* Canvas, const QRect& Rect,
                       int State)>
        OnDrawCell;
    std::function<void(TStringGrid* Sender)> OnExit;

    // Whether the editor is open; ShowEditor opens it on the current cell where CanEditShow allows.
    bool EditorMode() const { return state() == EditingState; }
    void ShowEditor();

    // The text the editor shows for a cell (the cell's text through OnGetEditText).
    QString GetEditText(int col, int row);
    // A text typed into the editor: stored in the cell, then OnSetEditText.
    void SetEditText(int col, int row, const QString& text);

    // Paints one cell (called by the cell painter).
    void PaintCell(QPainter* canvas, const QRect& rect, int col, int row, int state);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    void exitIfFocusLeft();

    StringGridModel* model_ = nullptr;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    TColor fixedColor_ = clBtnFace;
    TColor color_ = clWindow;
    int defaultRowHeight_ = 24;
    TGridOptions options_ = 0;
    bool inExit_ = false;
    QMetaObject::Connection focusWatch_;
};

} // namespace orv
