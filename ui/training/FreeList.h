#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

class QIODevice;

namespace orv {

// One free list of the load-profile frame: rows of 32-bit integers whose first field is the row's
// number (stage number or time-point number). The free bicycle stages carry (number, rise time, load,
// duration), the blood-pressure time points (number, minute). The list keeps its current row; the
// grid on the frame shows it.
class TFreeList {
public:
    using Row = std::vector<qint32>;

    explicit TFreeList(int fieldCount) : fields_(fieldCount) {}

    int FieldCount() const { return fields_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const Row& At(int row) const { return rows_[static_cast<size_t>(row)]; }
    void SetValue(int row, int field, qint32 value);
    // The current row, -1 in an empty list.
    int Current() const { return current_; }
    void SetCurrent(int row);
    void Clear();
    void Append(Row row);
    // Deletes the current row; renumbers nothing.
    void DeleteCurrent();

    // Runs after each sort and each renumbered row (the frame processes pending window events there).
    std::function<void()> OnStep;
    // Runs after every change of rows or of the current row.
    std::function<void()> OnChanged;

    // Stable sort by the given field, ascending.
    void SortBy(int field);
    // Numbers the rows 1..n in list order.
    void Renumber();
    // The first row with that number made current (nothing when none carries it).
    void LocateNumber(qint32 number);

    // A new row behind the current one (at the start of an empty list), every row numbered by
    // position, the new row current; atEnd puts it behind the last row. The new row's other fields
    // take the default.
    void Insert(bool atEnd, qint32 defaultValue);

    // Stage list: moves the current row up or down by one (nothing at either end).
    void MoveUp();
    void MoveDown();

    // Stage list: drops the rows whose other fields are all 0, numbers 1..n and keeps the current
    // stage current.
    void CleanStages();
    // Time points: drops negative times and repeated times, sorts by time and numbers 1..n.
    void CleanTimePoints();

    // The stream layouts: int32 count, then the rows' fields as int32, little-endian, from the
    // stream's start. The loader reads no more rows than the stream holds and nothing for a negative
    // count; the writer cuts the stream after what it wrote.
    void Load(QIODevice& stream);
    void Save(QIODevice& stream) const;

private:
    void step() const;
    void changed() const;

    int fields_;
    std::vector<Row> rows_;
    int current_ = -1;
};

// The load-profile frame's rounding, half up: floor(value * 10^decimals + 0.5) / 10^decimals.
double Runden(int decimals, double value);

} // namespace orv
