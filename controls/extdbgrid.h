#pragma once

#include "controls/DataSet.h"
#include "controls/KitTypes.h"
#include "platform/VersionBlock.h"

#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QTableView>

#include <memory>
#include <vector>

namespace orv {

class TExtDBGrid;
class GridColumnModel;

struct TColumnTitle {
    QString Caption;
    TFont Font;
    TColor Color = clBtnFace;
    TAlignment Alignment = taLeftJustify;
};

// One grid column: the field it shows and its title.
class TColumn {
public:
    QString FieldName;
    TColumnTitle Title;
    TAlignment Alignment = taLeftJustify;
    TFont Font;
    TColor Color = clWindow;
    bool Visible = true;
    int Width = 64;
    int Index = 0;
    bool Showing() const { return Visible; }
};

enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = int;

enum TDBGridOption {
    dgEditing = 1 << 0,
    dgAlwaysShowEditor = 1 << 1,
    dgTitles = 1 << 2,
    dgIndicator = 1 << 3,
    dgColumnResize = 1 << 4,
    dgColLines = 1 << 5,
    dgRowLines = 1 << 6,
    dgTabs = 1 << 7,
    dgRowSelect = 1 << 8,
    dgAlwaysShowSelection = 1 << 9,
    dgConfirmDelete = 1 << 10,
    dgCancelOnExit = 1 << 11,
    dgMultiSelect = 1 << 12,
};
using TDBGridOptions = int;

using TColumnSortEvent = std::function<void(TExtDBGrid* Sender, TColumn* Column, bool bSortDesc)>;
using TDrawColumnCellEvent = std::function<void(TExtDBGrid* Sender, QPainter* Canvas, const QRect& Rect,
                                                int DataCol, TColumn* Column, TGridDrawState State)>;
using TDBGridClickEvent = std::function<void(TColumn* Column)>;

// Data grid with click-to-sort titles, a sort arrow in the sorted column's title and an event for
// painting title cells. The grid never reorders data: it keeps the sort field and direction and tells
// its owner through OnColumnSort, whose handler re-sorts or re-queries the dataset.
//
// Row 0 of the painter is the title row (the horizontal header) and column 0 the indicator column
// (the vertical header), whatever Options says.
class TExtDBGrid : public QTableView, public VersionBlockB {
    Q_OBJECT
public:
    explicit TExtDBGrid(QWidget* parent = nullptr);
    ~TExtDBGrid() override;

    DataSet* DataSource() const { return dataSet_; }
    void SetDataSource(DataSet* dataSet);

    // Columns: built from the dataset's fields until the owner adds its own.
    int ColumnCount() const { return int(columns_.size()); }
    TColumn* Column(int index) const { return columns_.at(size_t(index)).get(); }
    TColumn* ColumnByFieldName(const QString& fieldName) const;
    TColumn* AddColumn(const QString& fieldName, const QString& titleCaption = QString());
    void ClearColumns();
    bool ColumnsDefault() const { return defaultColumns_; }

    TDBGridOptions Options() const { return options_; }
    void SetOptions(TDBGridOptions value);
    const TFont& TitleFont() const { return titleFont_; }
    void SetTitleFont(const TFont& font);
    TColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(TColor value);
    bool DefaultDrawing = true;

    QString strSortFieldName() const { return strSortFieldName_; }
    void SetstrSortFieldName(const QString& value);
    bool bSortDesc() const { return bSortDesc_; }
    void SetbSortDesc(bool value);
    bool bSortOnTitleClick = false;
    bool bDrawSortArrow = false;
    TColumn* SortColumn() const { return sortColumn_; }

    TColumnSortEvent OnColumnSort;
    TDrawColumnCellEvent OnDrawTitleCell;
    TDrawColumnCellEvent OnDrawColumnCell;
    TDBGridClickEvent OnTitleClick;

    // The platform grid calls this when the left button is released over a column title.
    virtual void TitleClick(TColumn* Column);
    void ColumnSort(TColumn* Column, bool bDesc);
    virtual void DrawTitleCell(QPainter* canvas, const QRect& Rect, int DataCol, TColumn* Column,
                               TGridDrawState State);
    virtual void DrawSortArrow(QPainter* canvas, const QRect& Rect, TColumn* Column, bool bDesc);

    // The arrow's triangle for a title rectangle (right edge exclusive) and title font height.
    static QPolygon SortArrowPoints(const QRect& Rect, int titleFontHeight, bool bDesc);

    // Row indicator images 0..4: current, editing, inserting, selected, selected current.
    const QImage& IndicatorImage(int index) const { return indicators_[size_t(index)]; }
    // The image the indicator cell of a model row shows, -1 for none.
    int IndicatorIndex(int row) const;
    // Rows the user has selected (multi-select).
    QList<int> SelectedRows() const;

    // Paints one title cell (called by the title row).
    void PaintTitle(QPainter* canvas, const QRect& cell, int DataCol);
    // Paints one indicator cell (called by the indicator column).
    void PaintIndicator(QPainter* canvas, const QRect& cell, int row);
    // Paints one data cell (called by the cell delegate).
    void PaintDataCell(QPainter* canvas, const QRect& cell, int row, int DataCol, TGridDrawState State);

    // Whether the current cell takes an editor (editing allowed and the dataset takes values).
    bool CanEditCurrent() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void dataSetEvent(DataSet::Event event);
    void rebuildDefaultColumns();
    void columnsChanged();
    TColumn* findSortColumn() const;
    void syncCurrentRow();
    void applyOptions();
    int frameOffset() const;
    void writeText(QPainter* canvas, const QRect& rect, int dx, int dy, const QString& text,
                   TAlignment alignment);

    DataSet* dataSet_ = nullptr;
    int watchId_ = 0;
    std::unique_ptr<GridColumnModel> columnModel_;
    std::vector<std::unique_ptr<TColumn>> columns_;
    bool defaultColumns_ = true;
    TDBGridOptions options_ = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                              dgTabs | dgConfirmDelete | dgCancelOnExit;
    TFont titleFont_;
    TColor fixedColor_ = clBtnFace;
    QString strSortFieldName_;
    bool bSortDesc_ = false;
    TColumn* sortColumn_ = nullptr;
    std::vector<QImage> indicators_;
    bool syncing_ = false;
};

} // namespace orv
