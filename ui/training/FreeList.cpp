#include "ui/training/FreeList.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace orv {

void TFreeList::step() const {
    if (OnStep)
        OnStep();
}

void TFreeList::changed() const {
    if (OnChanged)
        OnChanged();
}

void TFreeList::SetValue(int row, int field, qint32 value) {
    if (row < 0 || row >= RowCount() || field < 0 || field >= fields_)
        return;
    rows_[static_cast<size_t>(row)][static_cast<size_t>(field)] = value;
    changed();
}

void TFreeList::SetCurrent(int row) {
    current_ = rows_.empty() ? -1 : std::clamp(row, 0, RowCount() - 1);
    changed();
}

void TFreeList::Clear() {
    rows_.clear();
    current_ = -1;
    changed();
}

void TFreeList::Append(Row row) {
    row.resize(static_cast<size_t>(fields_), 0);
    rows_.push_back(std::move(row));
    current_ = RowCount() - 1;
    changed();
}

void TFreeList::DeleteCurrent() {
    if (current_ < 0)
        return;
    rows_.erase(rows_.begin() + current_);
    current_ = rows_.empty() ? -1 : std::min(current_, RowCount() - 1);
    changed();
}

void TFreeList::SortBy(int field) {
    // The current row stays current wherever the sort moves it.
    const Row* currentRow = current_ >= 0 ? &rows_[static_cast<size_t>(current_)] : nullptr;
    std::vector<size_t> order(rows_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rows_[a][field] < rows_[b][field]; });
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    int newCurrent = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        if (currentRow == &rows_[order[i]])
            newCurrent = static_cast<int>(i);
        sorted.push_back(std::move(rows_[order[i]]));
    }
    rows_ = std::move(sorted);
    current_ = newCurrent;
    changed();
    step();
}

void TFreeList::Renumber() {
    for (int i = 0; i < RowCount(); ++i) {
        rows_[static_cast<size_t>(i)][0] = i + 1;
        changed();
        step();
    }
}

void TFreeList::LocateNumber(qint32 number) {
    for (int i = 0; i < RowCount(); ++i)
        if (rows_[static_cast<size_t>(i)][0] == number) {
            SetCurrent(i);
            return;
        }
}

void TFreeList::Insert(bool atEnd, qint32 defaultValue) {
    // The new row takes the number of the row it is placed before, so a stable sort by number puts it
    // directly behind the row that was current.
    const int position = atEnd || rows_.empty() ? 0 : current_ + 1;
    Row row(static_cast<size_t>(fields_), defaultValue);
    row[0] = std::max(position, 1);
    if (atEnd) {
        // Past the last row: the new row ends the list.
        row[0] = rows_.empty() ? 1 : rows_.back()[0] + 1;
        rows_.push_back(std::move(row));
        current_ = RowCount() - 1;
        changed();
        Renumber();
        return;
    }
    rows_.insert(rows_.begin() + std::min(position, RowCount()), std::move(row));
    current_ = std::min(position, RowCount() - 1);
    changed();
    SortBy(0);
    if (position > 0) {
        Renumber();
        SortBy(0);
        LocateNumber(position + 1);
    }
}

void TFreeList::MoveUp() {
    if (current_ <= 0)
        return;
    const qint32 noted = --rows_[static_cast<size_t>(current_)][0];
    ++rows_[static_cast<size_t>(current_ - 1)][0];
    SortBy(0);
    LocateNumber(noted);
}

void TFreeList::MoveDown() {
    if (current_ < 0 || current_ >= RowCount() - 1)
        return;
    const qint32 noted = ++rows_[static_cast<size_t>(current_)][0];
    --rows_[static_cast<size_t>(current_ + 1)][0];
    SortBy(0);
    LocateNumber(noted);
}

void TFreeList::CleanStages() {
    const qint32 noted = current_ >= 0 ? rows_[static_cast<size_t>(current_)][0] : 0;
    std::erase_if(rows_, [](const Row& r) {
        return std::all_of(r.begin() + 1, r.end(), [](qint32 v) { return v == 0; });
    });
    current_ = rows_.empty() ? -1 : 0;
    changed();
    Renumber();
    SortBy(0);
    LocateNumber(noted);
}

void TFreeList::CleanTimePoints() {
    std::erase_if(rows_, [](const Row& r) { return r[1] < 0; });
    current_ = rows_.empty() ? -1 : 0;
    changed();
    SortBy(1);
    Renumber();
    qint32 noted = rows_.empty() ? 0 : rows_.front()[0];
    for (size_t i = 0; i + 1 < rows_.size();) {
        if (rows_[i + 1][1] == rows_[i][1]) {
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            continue;
        }
        ++i;
        noted = rows_[i][0];
    }
    current_ = rows_.empty() ? -1 : 0;
    changed();
    Renumber();
    LocateNumber(noted);
}

namespace {

bool readInt32(QIODevice& s, qint32* value) {
    char bytes[4];
    if (s.read(bytes, 4) != 4)
        return false;
    *value = qFromLittleEndian<qint32>(bytes);
    return true;
}

void writeInt32(QIODevice& s, qint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    s.write(bytes, 4);
}

} // namespace

void TFreeList::Load(QIODevice& stream) {
    stream.seek(0);
    qint32 count = 0;
    if (!readInt32(stream, &count))
        count = 0;
    rows_.clear();
    current_ = -1;
    // Rows are reserved only as the stream delivers them: a damaged count allocates nothing.
    for (qint32 n = 0; n < count; ++n) {
        Row row(static_cast<size_t>(fields_));
        bool complete = true;
        for (qint32& v : row)
            complete = complete && readInt32(stream, &v);
        if (!complete)
            break;
        rows_.push_back(std::move(row));
    }
    current_ = rows_.empty() ? -1 : 0;
    changed();
}

void TFreeList::Save(QIODevice& stream) const {
    stream.seek(0);
    writeInt32(stream, RowCount());
    for (const Row& r : rows_)
        for (qint32 v : r)
            writeInt32(stream, v);
    // Nothing of an older, longer list stays behind the rows.
    const qint64 end = stream.pos();
    if (auto* buffer = qobject_cast<QBuffer*>(&stream))
        buffer->buffer().truncate(static_cast<int>(end));
    else if (auto* file = qobject_cast<QFileDevice*>(&stream))
        file->resize(end);
}

double Runden(int decimals, double value) {
    const double scale = std::pow(10.0, decimals);
    return std::floor(value * scale + 0.5) / scale;
}

} // namespace orv
