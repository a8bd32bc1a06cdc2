#pragma once

#include "fb/RowStore.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "platform/DataSet.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

struct StoredValueType;

// What a dataset has just done; the after-handlers of an editable list are told each of these.
enum class DataSetAction { Open, Post, Refresh, Scroll, Insert, Delete, Edit, Cancel };

// A live query shown in a grid: the rows of a select statement as a table model with the dataset
// cursor, in the manner of the data module's query components. Parameter values are kept by name in
// the model and bound at every open, so they survive a change of the statement text; a value never
// becomes part of the text.
//
// Rows are fetched on demand: opening reads the first screenful, moving towards the end (or the view
// asking through fetchMore) reads further, so the first rows of a large list show at once. Field
// names are the statement's column names (upper case) unless persistent fields are declared; then
// exactly those fields exist, taken from the statement's columns of the same name, plus the
// calculated fields. A row read is kept as the bytes the engine delivered and its values (calculated
// fields too) are made when asked, so that reading through a long list to find a row stays cheap; a
// row inserted or changed here keeps its values.
//
// With modify statements the list is editable: insert, edit, post, cancel and delete work on an edit
// buffer and run the statements with the buffer's values bound to the parameters of the same name
// (":OLD_<field>" takes the value the row had when it was read).
class FbQueryModel : public QAbstractTableModel, public DataSet {
public:
    using CalcFunction = std::function<QVariant(const FbQueryModel& model, const QVariantList& row)>;

    // Over a statement its owner keeps (the model never frees it).
    explicit FbQueryModel(fb::Statement& query, QObject* parent = nullptr);
    // With a statement of its own on this database and transaction.
    FbQueryModel(fb::Attachment* database, fb::Transaction* transaction, const QString& sql = {},
                 QObject* parent = nullptr);
    ~FbQueryModel() override;

    fb::Statement& query() { return *query_; }
    QString sql() const { return query_->sql(); }
    // Replaces the statement text; a list that is open keeps its rows until it is opened again.
    void setSql(const QString& sql) { query_->setSql(sql); }

    // Parameter values by name (case-insensitive, without the colon).
    void setParamValue(const QString& name, const QVariant& value);
    QVariant paramValue(const QString& name) const;
    void clearParams() { params_.clear(); }

    void setPersistentFields(const QStringList& fields);
    void addCalculatedField(const QString& name, CalcFunction function);
    // Display text of a date or time field, e.g. "dd.mm.yyyy" (German form whatever the locale).
    void setDisplayFormat(const QString& field, const QString& format);

    // Modify statements; empty texts leave the list read-only for that action.
    void setModifySql(const QString& insertSql, const QString& updateSql, const QString& deleteSql,
                      const QString& refreshSql);
    // How a refusal names a row as staff know it: the kind ("Der Textbaustein") and the field that
    // holds its name.
    void setRowCaption(const QString& kind, const QString& nameField) {
        rowKind_ = kind;
        rowNameField_ = nameField;
    }
    // Runs before a post writes the buffer (may change buffer values through setFieldValue).
    std::function<void(FbQueryModel&)> beforePost;
    // Runs after each open, post, refresh, scroll, insert, delete, edit and cancel.
    std::function<void(DataSetAction)> afterAction;

    void open();
    void close();
    // Rows read so far and whether the statement has delivered its last row.
    int fetchedCount() const { return int(rows_.size()); }
    bool allFetched() const { return allFetched_; }
    void fetchAll();

    // Value of a field in a row read so far; of the current record (the edit buffer while editing).
    QVariant value(int row, const QString& field) const;
    QVariant fieldValue(const QString& field) const;
    // Changes the edit buffer; only while editing or inserting.
    void setFieldValue(const QString& field, const QVariant& value);
    // Moves to the first row whose field equals the value (reading further as needed).
    bool locate(const QString& field, const QVariant& value);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;

    // DataSet
    QAbstractItemModel* model() const override { return const_cast<FbQueryModel*>(this); }
    QStringList fieldNames() const override { return fields_; }
    bool active() const override { return active_; }
    void setActive(bool value) override;
    TDataSetState state() const override;
    bool canModify() const override;
    int recNo() const override { return recNo_; }
    void setRecNo(int row) override;
    bool bof() const override { return bof_; }
    bool eof() const override { return eof_; }
    void first() override;
    void prior() override;
    void next() override;
    void last() override;
    void insert() override;
    void remove() override;
    void edit() override;
    void post() override;
    void cancel() override;
    void refresh() override;

    // Rows read by open() before it returns, and per further fetch.
    static constexpr int kFirstBatch = 64;
    static constexpr int kBatch = 1024;

private:
    struct Calculated {
        QString name;
        CalcFunction function;
    };

    // A row read (image) or one this list made or changed (values).
    struct Row {
        fb::RowStore::Row image = nullptr;
        QVariantList values;
    };

    void fetchRows(int count);
    // All values of a row, calculated fields included.
    const QVariantList& rowValues(int row) const;
    QVariant cell(int row, int column) const;
    void forgetRows();
    void computeCalculated(QVariantList& row) const;
    int fieldColumn(const QString& field) const;
    // A modify, lock or refresh statement prepared in the dataset's transaction: kept by the attachment
    // for the next post, as staff post row after row with the same statements.
    fb::StatementCache::Lease modifyStatement(const QString& sql);
    void bindFrom(fb::Statement& statement, const QVariantList& values, const QVariantList& oldValues);
    void runModify(const QString& sql, const QVariantList& values, const QVariantList& oldValues,
                   QVariantList* returned);
    // Writes the fields of the current row changed in the buffer, only while the row still holds
    // what was read here in the fields changed here; raises the refusal otherwise.
    void updateChanged(const QVariantList& values, const QVariantList& oldValues);
    // Locks the row `oldValues` was read from, in the dataset's transaction, and returns what the fields
    // `names` hold there now (a field the refresh does not select is left out); nothing when it is gone.
    // `types`: how each column stores its value, for comparing it.
    std::optional<QHash<QString, QVariant>> lockRow(const QVariantList& oldValues, const QStringList& names,
                                                    QHash<QString, StoredValueType>* types = nullptr);
    [[noreturn]] void refuseChangedElsewhere(const QVariantList& oldValues) const;
    void reopenAt(const QVariant& key);
    void tell(DataSetAction action);
    void requireActive() const;

    std::unique_ptr<fb::Statement> ownQuery_;
    fb::Statement* query_;
    QHash<QString, QVariant> params_;
    QStringList persistent_;
    std::vector<Calculated> calculated_;
    QHash<QString, QString> displayFormats_;
    QString insertSql_, updateSql_, deleteSql_, refreshSql_;
    QString rowKind_ = QStringLiteral("Der Eintrag");
    QString rowNameField_;

    QStringList fields_;
    std::vector<int> sourceColumn_; // statement column per field, -1 for calculated or missing
    fb::RowStore store_;
    std::vector<Row> rows_;
    std::vector<Row> fresh_; // rows of a fetch before they are announced
    // The values of the row image last asked for.
    mutable fb::RowStore::Row cachedImage_ = nullptr;
    mutable QVariantList cached_;
    bool active_ = false;
    bool allFetched_ = true;
    TDataSetState state_ = dsInactive;
    int recNo_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    QVariantList buffer_;
    bool insertedRow_ = false; // the row at recNo_ is the blank row of an insert
};

// Closes each list and reads it again in its own transaction. A transaction started only for that read is
// committed after it, as a writer's commit ends it after a write: the lists keep the rows read, and a
// read-committed transaction started now sees only what is committed. A list that cannot be read stays
// closed; why goes to the debug output under `vorgang`, for the operation that reads them again has its
// own box to show, or none.
void readListsAgain(const std::vector<FbQueryModel*>& lists, const QString& vorgang);

// The data source a grid is bound to: which dataset it shows. The data module switches a source to
// another dataset for a while (the selection window of an XDT request shows the request's rows in the
// examination list's place).
class DataSource {
public:
    explicit DataSource(DataSet* dataSet = nullptr) : dataSet_(dataSet) {}
    DataSet* dataSet() const { return dataSet_; }
    void setDataSet(DataSet* dataSet) { dataSet_ = dataSet; }

private:
    DataSet* dataSet_;
};

} // namespace orv
