#pragma once

#include "platform/DataSet.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace orv {

// An editable record list held in memory: named fields (texts with a size, booleans, 32-bit and 64-bit
// integers), a current record, insert/append/edit/post/cancel/delete with handlers around insert and
// post, a record filter and a stable sort on one field. Grids, navigators and data-aware edits show it
// through the DataSet interface and its table model.
//
// Texts longer than their field's size are cut when they are set. A boolean field shows "X" for true
// and nothing for false or empty. An integer field takes numbers and texts of a whole number in its
// range (32 or 64 bits; blanks around it ignored); anything else raises and leaves the field as it was.
// A read-only field is filled by the program only: grids and data-aware controls cannot change it
// through the model. Field look-ups by name ignore case (fieldIndex of DataSet stays exact).
// Closing the dataset drops its records; field definitions can change only while it is closed.
class MemoryDataSet : public QAbstractTableModel, public DataSet {
public:
    enum class FieldKind { Text, Boolean, Integer, LargeInt };
    struct Field {
        QString name;
        FieldKind kind = FieldKind::Text;
        int size = 0; // characters of a text field
        bool readOnly = false;
    };

    // One record as the filter handler sees it.
    class Record {
    public:
        Record(const MemoryDataSet& dataSet, const QVariantList& values)
            : dataSet_(dataSet), values_(values) {}
        // The value of a field (without regard to case); an invalid value for an unknown field.
        QVariant value(const QString& field) const;

    private:
        const MemoryDataSet& dataSet_;
        const QVariantList& values_;
    };

    explicit MemoryDataSet(QObject* parent = nullptr);
    ~MemoryDataSet() override;

    // Field definitions (raise while open).
    void clearFields();
    void addField(const QString& name, FieldKind kind, int size = 0, bool readOnly = false);
    int fieldCount() const { return int(fields_.size()); }
    const Field& field(int column) const { return fields_.at(column); }
    // Column of a field compared without regard to case; -1 when there is none.
    int findField(const QString& name) const;

    void open() { setActive(true); }
    void close() { setActive(false); }
    // Removes every record (the dataset stays open).
    void emptyTable();
    // Appends a blank record at the end and edits it (dsInsert).
    void append() override;

    // The current record's value; raise without a current record or for an unknown field.
    QVariant fieldValue(const QString& field) const;
    // Sets a value of the current record while editing or inserting (raise otherwise); texts are cut
    // to the field's size, booleans stored as bool, an invalid value makes the field empty.
    void setFieldValue(const QString& field, const QVariant& value);
    // Value of a shown record (model row).
    QVariant value(int row, const QString& field) const;
    // Records shown (all, or those the filter accepts).
    int recordCount() const { return int(view_.size()); }
    // Moves to the first shown record whose field equals the value exactly; false (cursor unchanged)
    // when there is none.
    bool locate(const QString& field, const QVariant& value);

    // The filter: while switched on only records the handler accepts are shown. Without handler every
    // record is accepted.
    std::function<bool(const Record&)> onFilterRecord;
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    // Sorts all records on one field, keeping the order of equal records; the current record stays
    // current. Texts compare with or without regard to case; empty values come first; booleans false
    // before true; integers by value. A pending edit is posted first.
    void sortOnField(const QString& field, bool caseInsensitive, bool descending);

    // Handlers around insert and post. An exception from beforePost fails the post: the record stays
    // in editing and the exception reaches whoever posted.
    std::function<void(MemoryDataSet&)> beforeInsert;
    std::function<void(MemoryDataSet&)> afterInsert;
    std::function<void(MemoryDataSet&)> beforePost;
    std::function<void(MemoryDataSet&)> afterPost;

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Grids edit a shown record through the model: the record becomes current and is edited (posted
    // when the cursor leaves it or the list is sorted); a value the field refuses and any value for a
    // read-only field give false.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // DataSet
    QAbstractItemModel* model() const override { return const_cast<MemoryDataSet*>(this); }
    QStringList fieldNames() const override;
    bool active() const override { return state_ != dsInactive; }
    void setActive(bool value) override;
    TDataSetState state() const override { return state_; }
    bool canModify() const override { return active(); }
    int recNo() const override { return recNo_; }
    void setRecNo(int row) override;
    bool bof() const override { return bof_; }
    bool eof() const override { return eof_; }
    void first() override;
    void prior() override;
    void next() override;
    void last() override;
    // Inserts a blank record before the current one and edits it.
    void insert() override;
    void remove() override;
    void edit() override;
    void post() override;
    void cancel() override;
    void refresh() override {}

private:
    struct Row {
        QVariantList values;
    };

    void requireActive() const;
    int column(const QString& field) const; // raises for an unknown field
    Row* current() const { return recNo_ >= 0 ? view_[recNo_] : nullptr; }
    bool accepts(const Row& row) const;
    // Rebuilds the shown records from all records, keeping `keep` current when it is shown.
    void rebuildView(Row* keep);
    void startInsert(std::size_t position);
    void checkBrowseMode();
    void moveTo(int row);
    QVariant stored(const Field& f, const QVariant& value) const;

    std::vector<Field> fields_;
    std::vector<std::unique_ptr<Row>> rows_;
    std::vector<Row*> view_;
    bool filtered_ = false;
    TDataSetState state_ = dsInactive;
    int recNo_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    QVariantList saved_; // values of the record being edited, for cancel
};

} // namespace orv
