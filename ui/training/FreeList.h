#pragma once

#include "platform/MemoryDataSet.h"

#include <QStringList>

#include <functional>
#include <vector>

class QIODevice;

namespace orv {

// One free list of the load-profile frame on an in-memory dataset of 32-bit integer fields, the first
// being the row's number (stage number or time-point number). The free bicycle stages carry (number,
// rise time, load, duration), the blood-pressure time points (number, minute). A grid and a navigator
// on the frame show and edit the dataset; the list numbers and sorts it.
//
// A row inserted through the dataset (navigator, insert key, cursor moved past the last row) lands
// directly behind the row that was current, every row numbered by its place, and becomes current
// with its other fields at the default; past the last row it ends the list.
class TFreeList {
public:
    using Row = std::vector<qint32>;

    // Field names in stream order; the default the other fields of an inserted row take.
    TFreeList(const QStringList& fieldNames, qint32 insertDefault);

    MemoryDataSet& DataSet() { return ds_; }
    int FieldCount() const { return int(names_.size()); }
    const QString& FieldName(int field) const { return names_[field]; }
    int RowCount() const { return ds_.recordCount(); }
    Row At(int row) const;
    // The current row, -1 in an empty list.
    int Current() const { return ds_.recNo(); }
    void SetCurrent(int row);
    void Clear();
    // A row with the given values behind the last one, made current (no numbering).
    void Append(const Row& row);
    // The navigator's actions.
    void Insert() { ds_.insert(); }
    void AppendNew() { ds_.append(); }
    void DeleteCurrent() { ds_.remove(); }

    // Runs after each sort and each renumbered row (the frame processes pending window events there).
    std::function<void()> OnStep;
    // Runs after a row was inserted and numbered (the frame puts the grid's cursor on its second column).
    std::function<void()> OnInserted;

    // Stable sort by the given field, ascending.
    void SortBy(int field);
    // Numbers the rows 1..n in list order.
    void Renumber();
    // The first row with that number made current (nothing when none carries it).
    void LocateNumber(qint32 number);

    // Stage list: moves the current row up or down by one (nothing at either end).
    void MoveUp();
    void MoveDown();

    // Stage list: drops the rows whose values (the fields 1..valueFields, all other fields when 0) are
    // all 0, numbers 1..n and keeps the current stage current.
    void CleanStages(int valueFields = 0);
    // Time points: drops negative times and repeated times, sorts by time and numbers 1..n.
    void CleanTimePoints();

    // The stream layouts: int32 count, then the rows' fields as int32, little-endian, from the
    // stream's start. The loader reads no more rows than the stream holds and nothing for a negative
    // count; the writer cuts the stream after what it wrote.
    void Load(QIODevice& stream);
    void Save(QIODevice& stream);

private:
    void afterInsert();
    qint32 value(int row, int field) const;
    void setValue(int row, int field, qint32 v);
    void removeRow(int row);
    void post();
    void step() const;

    QStringList names_;
    qint32 insertDefault_;
    MemoryDataSet ds_;
    bool loading_ = false;
};

// The load-profile frame's rounding, half up: floor(value * 10^decimals + 0.5) / 10^decimals.
double Runden(int decimals, double value);

} // namespace orv
