/*
 * Stands in for a real DataSet with rows held in memory: FakeDataSet keeps the cursor, the BOF/EOF
 * flags and the state itself, and takes its record count from the FakeTableModel it owns. Moves
 * change the cursor and flags first and notify last, so a listener that reads them back finds the
 * finished move. Rows changed through table() bypass the cursor; first(), last() or
 * setActive(true) then bring it back in line with the row count.
 */
#pragma once

#include "controls/DataSet.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>

namespace orv::test {

// In-memory record list for tests of grids, navigators and the windows that use them: a table model
// with named fields, the dataset cursor rules (BOF/EOF), an editing state that tests can set, and a
// log of the actions called on it.
class FakeTableModel : public QAbstractTableModel {
public:
    FakeTableModel(QStringList fields, QList<QVariantList> rows)
        : fields_(std::move(fields)), rows_(std::move(rows)) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(fields_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        // QList::value returns a default for an index out of range, so a record shorter than the
        // field list yields an invalid QVariant.
        return rows_.value(index.row()).value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return fields_.value(section);
        return {};
    }

    const QStringList& fields() const { return fields_; }
    // New fields and rows at once, as a list that is (re)opened.
    void resetTo(QStringList fields, QList<QVariantList> rows) {
        beginResetModel();
        fields_ = std::move(fields);
        rows_ = std::move(rows);
        endResetModel();
    }
    void removeRecord(int row) {
        // The range includes both ends, so row, row is one record; the row must exist, as removeAt
        // does not check it.
        beginRemoveRows({}, row, row);
        rows_.removeAt(row);
        endRemoveRows();
    }
    void appendRecord(const QVariantList& values) {
        // Needs the size from before the append: with 3 records the new one is announced as row 3.
        beginInsertRows({}, int(rows_.size()), int(rows_.size()));
        rows_.append(values);
        endInsertRows();
    }

private:
    QStringList fields_;
    QList<QVariantList> rows_;
};

class FakeDataSet : public DataSet {
public:
    FakeDataSet(const QStringList& fields, const QList<QVariantList>& rows) : model_(fields, rows) {
        setActive(true);
    }

    QAbstractItemModel* model() const override { return const_cast<FakeTableModel*>(&model_); }
    QStringList fieldNames() const override { return model_.fields(); }
    bool active() const override { return state_ != dsInactive; }
    TDataSetState state() const override { return state_; }
    bool canModify() const override { return canModify_; }
    int recNo() const override { return recNo_; }
    void setRecNo(int row) override {
        // Ignored moves send no notification and keep the flags: after first(), setRecNo(0) leaves
        // BOF set.
        if (row < 0 || row >= count() || row == recNo_)
            return;
        recNo_ = row;
        bof_ = eof_ = false;
        notify(RecordChanged);
    }
    bool bof() const override { return bof_; }
    bool eof() const override { return eof_; }

    void first() override {
        log("first");
        recNo_ = count() ? 0 : -1;
        bof_ = true;
        eof_ = count() == 0;
        notify(RecordChanged);
    }
    void prior() override {
        log("prior");
        // BOF comes only from trying to move before the first record: from row 1, one call reaches
        // row 0 with BOF clear, a second sets it.
        if (recNo_ <= 0) {
            bof_ = true;
        } else {
            --recNo_;
            bof_ = false;
            eof_ = false;
        }
        notify(RecordChanged);
    }
    void next() override {
        log("next");
        // With 3 records, next() from row 1 reaches row 2 with EOF clear, and another call sets
        // EOF and stays there. When empty, -1 >= -1 holds too.
        if (recNo_ >= count() - 1) {
            eof_ = true;
        } else {
            ++recNo_;
            bof_ = false;
            eof_ = false;
        }
        notify(RecordChanged);
    }
    void last() override {
        log("last");
        recNo_ = count() - 1;
        eof_ = true;
        bof_ = count() == 0;
        notify(RecordChanged);
    }
    void insert() override {
        log("insert");
        // Only the state changes; no row is added and the cursor stays where it was.
        setState(dsInsert);
    }
    void remove() override {
        log("remove");
        if (recNo_ < 0)
            return;
        model_.removeRecord(recNo_);
        // The following record slides into the removed one's place, so the cursor steps back only
        // after removing the last: row 2 of 3 becomes 1, and a sole record gives -1.
        if (recNo_ >= count())
            recNo_ = count() - 1;
        bof_ = eof_ = count() == 0;
        notify(RecordChanged);
    }
    void edit() override {
        log("edit");
        setState(dsEdit);
    }
    void post() override {
        log("post");
        setState(dsBrowse);
    }
    void cancel() override {
        log("cancel");
        setState(dsBrowse);
    }
    void refresh() override { log("refresh"); }

    // Opening puts the cursor on the first record with BOF set; closing makes the dataset inactive.
    void setActive(bool value) override {
        if (value) {
            state_ = dsBrowse;
            recNo_ = count() ? 0 : -1;
            bof_ = true;
            eof_ = count() == 0;
        } else {
            // The cursor, flags and rows keep their values while closed.
            state_ = dsInactive;
        }
        notify(StateChanged);
        notify(RecordChanged);
    }
    void setState(TDataSetState value) {
        state_ = value;
        notify(StateChanged);
    }
    void setCanModify(bool value) {
        canModify_ = value;
        notify(StateChanged);
    }
    int count() const { return model_.rowCount(); }
    FakeTableModel& table() { return model_; }

    // Grows in call order and is not emptied here; setRecNo, setActive, setState and setCanModify
    // add no entry.
    QStringList calls;

private:
    void log(const char* action) { calls << QLatin1String(action); }

    FakeTableModel model_;
    TDataSetState state_ = dsInactive;
    bool canModify_ = true;
    int recNo_ = -1;
    bool bof_ = true;
    bool eof_ = true;
};

} // namespace orv::test
