/*
 * Keeps a numbered list of integer rows in an in-memory dataset and stores it as a binary stream.
 * Field 0 carries the order: moving and inserting write new numbers, sort on them and find the row
 * again by its number, because writing a value moves the dataset's cursor. Pending edits are
 * posted before such work, so that it sees the values last typed.
 */
#include "ui/training/FreeList.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace orv {

TFreeList::TFreeList(const QStringList& fieldNames, qint32 insertDefault)
    : names_(fieldNames), insertDefault_(insertDefault) {
    for (const QString& name : names_)
        ds_.addField(name, MemoryDataSet::FieldKind::Integer);
    // The hook holds this object's address, so the list must stay where it was built.
    ds_.afterInsert = [this](MemoryDataSet&) { afterInsert(); };
    ds_.open();
}

void TFreeList::step() const {
    if (OnStep)
        OnStep();
}

qint32 TFreeList::value(int row, int field) const {
    return ds_.value(row, names_[field]).toInt();
}

TFreeList::Row TFreeList::At(int row) const {
    Row r;
    for (int f = 0; f < FieldCount(); ++f)
        r.push_back(value(row, f));
    return r;
}

void TFreeList::post() {
    if (ds_.editing())
        ds_.post();
}

void TFreeList::setValue(int row, int field, qint32 v) {
    ds_.setRecNo(row);
    ds_.edit();
    ds_.setFieldValue(names_[field], v);
    ds_.post();
}

void TFreeList::removeRow(int row) {
    ds_.setRecNo(row);
    ds_.remove();
}

void TFreeList::SetCurrent(int row) {
    post();
    if (row >= 0 && row < RowCount())
        ds_.setRecNo(row);
}

void TFreeList::Clear() {
    ds_.emptyTable();
}

void TFreeList::Append(const Row& row) {
    // Keeps afterInsert from numbering and sorting a row whose values are given. Missing values
    // become 0, surplus ones are ignored.
    loading_ = true;
    ds_.append();
    for (int f = 0; f < FieldCount(); ++f)
        ds_.setFieldValue(names_[f], f < int(row.size()) ? row[size_t(f)] : 0);
    ds_.post();
    loading_ = false;
}

void TFreeList::afterInsert() {
    if (loading_)
        return;
    // The new row shows where it was inserted: before the row that was current, or at the end.
    const int n = RowCount();
    const int at = Current();
    // With rows A, B, C and the cursor on B, an insert gives A, new, B, C, so at is 1 and n is 4.
    // The loop numbers them 1, 3, 2, 4; sorting yields A, B, new, C, and number 3 finds the new
    // row. In an empty list at is 0 and n is 1, so the row simply gets number 1.
    const bool before = at + 1 < n;
    ds_.setFieldValue(names_[0], 1);
    for (int f = 1; f < FieldCount(); ++f)
        ds_.setFieldValue(names_[f], insertDefault_);
    // Posted before the loop, which moves the cursor and edits rows itself.
    ds_.post();
    // Every row numbered by its place, the new one behind the row it was placed before.
    for (int i = 0; i < n; ++i) {
        qint32 number = i + 1;
        if (before && i == at)
            number = at + 2;
        else if (before && i == at + 1)
            number = at + 1;
        setValue(i, 0, number);
        step();
    }
    const qint32 inserted = before ? at + 2 : at + 1;
    SortBy(0);
    LocateNumber(inserted);
    if (OnInserted)
        OnInserted();
}

void TFreeList::SortBy(int field) {
    post();
    ds_.sortOnField(names_[field], false, false);
    step();
}

void TFreeList::Renumber() {
    for (int i = 0; i < RowCount(); ++i) {
        setValue(i, 0, i + 1);
        step();
    }
}

void TFreeList::LocateNumber(qint32 number) {
    post();
    ds_.locate(names_[0], number);
}

void TFreeList::MoveUp() {
    post();
    const int at = Current();
    if (at <= 0)
        return;
    // Numbers are swapped, not rows: moving stage 3 up makes it 2 and its neighbour 3, which needs
    // consecutive numbers.
    const qint32 noted = value(at, 0) - 1;
    setValue(at, 0, noted);
    setValue(at - 1, 0, value(at - 1, 0) + 1);
    SortBy(0);
    LocateNumber(noted);
}

void TFreeList::MoveDown() {
    post();
    const int at = Current();
    if (at < 0 || at >= RowCount() - 1)
        return;
    const qint32 noted = value(at, 0) + 1;
    setValue(at, 0, noted);
    setValue(at + 1, 0, value(at + 1, 0) - 1);
    SortBy(0);
    LocateNumber(noted);
}

void TFreeList::CleanStages(int valueFields) {
    post();
    // Field 0 is the number and does not count. With four fields, a valueFields of 0 checks fields
    // 1 to 3, and 2 checks fields 1 and 2.
    const int last = valueFields > 0 ? std::min(valueFields, FieldCount() - 1) : FieldCount() - 1;
    const qint32 noted = Current() >= 0 ? value(Current(), 0) : 0;
    for (int i = 0; i < RowCount();) {
        bool allZero = true;
        for (int f = 1; f <= last; ++f)
            allZero = allZero && value(i, f) == 0;
        // The index stays after a removal, as the next row has moved into its place.
        if (allZero)
            removeRow(i);
        else
            ++i;
    }
    Renumber();
    SortBy(0);
    LocateNumber(noted);
}

void TFreeList::CleanTimePoints() {
    post();
    for (int i = 0; i < RowCount();) {
        if (value(i, 1) < 0)
            removeRow(i);
        else
            ++i;
    }
    // Equal times must be neighbours for the comparison below: minutes 5, -1, 3, 5 become 3, 5, 5
    // here and end as 3, 5.
    SortBy(1);
    Renumber();
    qint32 noted = RowCount() > 0 ? value(0, 0) : 0;
    for (int i = 0; i + 1 < RowCount();) {
        if (value(i + 1, 1) == value(i, 1)) {
            removeRow(i + 1);
            continue;
        }
        ++i;
        noted = value(i, 0);
    }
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
    post();
    ds_.emptyTable();
    // Rows are added only as the stream delivers them: a damaged count allocates nothing.
    for (qint32 n = 0; n < count; ++n) {
        Row row(static_cast<size_t>(FieldCount()));
        bool complete = true;
        for (qint32& v : row)
            complete = complete && readInt32(stream, &v);
        // A row cut off in the middle is dropped whole; those before it stay.
        if (!complete)
            break;
        Append(row);
    }
    ds_.first();
}

void TFreeList::Save(QIODevice& stream) {
    post();
    stream.seek(0);
    writeInt32(stream, RowCount());
    for (int r = 0; r < RowCount(); ++r)
        for (int f = 0; f < FieldCount(); ++f)
            writeInt32(stream, value(r, f));
    // Nothing of an older, longer list stays behind the rows.
    const qint64 end = stream.pos();
    if (auto* buffer = qobject_cast<QBuffer*>(&stream))
        buffer->buffer().truncate(int(end));
    else if (auto* file = qobject_cast<QFileDevice*>(&stream))
        file->resize(end);
}

double Runden(int decimals, double value) {
    const double scale = std::pow(10.0, decimals);
    // Halves go up for negative values too: 2.25 with one decimal gives 2.3, and -2.5 with none
    // gives -2.
    return std::floor(value * scale + 0.5) / scale;
}

} // namespace orv
