/*
 * Presents the rows of one SQL query as a Qt table model with a current record and writes edits
 * back through separate insert, update, delete and refresh statements. open runs the query and
 * loads a first batch; views and cursor moves draw further rows through fetchRows. A fetched row
 * stays an image in store_ until a post or refresh replaces it with plain values. Input lives in
 * buffer_ between insert or edit and post or cancel. With a refresh statement, updates and deletes
 * first lock the stored row and compare it. The model itself does not commit.
 */
#include "db/FbQueryModel.h"
#include "db/StoredValue.h"

#include "fb/FbError.h"
#include "fb/StatementCache.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>

namespace orv {

namespace {

// A statement and its dataset that do not fit together: a fault of the program. The column names go to
// the debug output; staff are told that nothing was stored.
Error queryModelInternerFehler(const QString& technisch) {
    debugOutput(QStringLiteral("Datenmenge: ") + technisch);
    return Error(QStringLiteral("Die Änderung kann wegen eines Programmfehlers nicht gespeichert werden; es "
                                "wurde nichts gespeichert."));
}

} // namespace

// Takes the statement from the attachment's cache for the transaction of the query. Callers keep
// the lease in a local variable for as long as they use the statement reference taken from it.
fb::StatementCache::Lease FbQueryModel::modifyStatement(const QString& sql) {
    fb::Attachment* db = query_->database();
    fb::Transaction* tr = query_->transaction();
    if (db == nullptr || tr == nullptr)
        throw fb::FbError(QStringLiteral("Die Datenbank der SQL-Anweisung ist nicht verbunden."));
    return db->statementCache().take(*tr, sql);
}

// The statement is borrowed and has to outlive the model, whose destructor still closes it.
FbQueryModel::FbQueryModel(fb::Statement& query, QObject* parent)
    : QAbstractTableModel(parent), query_(&query) {}

// query_ is initialised from ownQuery_, and members are initialised in the order of their
// declaration, so ownQuery_ must be declared before query_.
FbQueryModel::FbQueryModel(fb::Attachment* database, fb::Transaction* transaction, const QString& sql,
                           QObject* parent)
    : QAbstractTableModel(parent), ownQuery_(std::make_unique<fb::Statement>(database, transaction)),
      query_(ownQuery_.get()) {
    query_->setSql(sql);
}

FbQueryModel::~FbQueryModel() {
    try {
        query_->close();
    } catch (const std::exception&) {
        // A cursor that cannot be closed any more is gone with its connection.
    }
}

// Names are kept in upper case here and in the field lists, so lookups convert first. A value set
// on an open list takes effect at the next open, which binds the parameters.
void FbQueryModel::setParamValue(const QString& name, const QVariant& value) {
    params_.insert(name.toUpper(), value);
}

QVariant FbQueryModel::paramValue(const QString& name) const {
    return params_.value(name.toUpper());
}

void FbQueryModel::setPersistentFields(const QStringList& fields) {
    persistent_.clear();
    for (const QString& f : fields)
        persistent_ << f.toUpper();
}

// Belongs before open: computeCalculated finds its first column from the sizes of fields_ and
// calculated_, and fields_ is rebuilt only by open.
void FbQueryModel::addCalculatedField(const QString& name, CalcFunction function) {
    calculated_.push_back({name.toUpper(), std::move(function)});
}

void FbQueryModel::setDisplayFormat(const QString& field, const QString& format) {
    displayFormats_.insert(field.toUpper(), format);
}

// An empty text switches its operation off: insert, edit and remove then raise an error. Without a
// refresh text, refresh reads the whole list again, and updates and deletes go ahead without the
// locked comparison.
void FbQueryModel::setModifySql(const QString& insertSql, const QString& updateSql, const QString& deleteSql,
                                const QString& refreshSql) {
    insertSql_ = insertSql;
    updateSql_ = updateSql;
    deleteSql_ = deleteSql;
    refreshSql_ = refreshSql;
}

// ---- Opening and reading -----------------------------------------------------------------------------

void FbQueryModel::open() {
    if (active_)
        return;
    // The reset spans everything up to the first batch, because columns and rows do not fit
    // together in between.
    beginResetModel();
    forgetRows();
    try {
        query_->close();
        query_->prepare();
        for (auto it = params_.cbegin(); it != params_.cend(); ++it) {
            // A value whose parameter does not occur in the statement is passed over instead of
            // raising an error.
            if (query_->hasParam(it.key()))
                query_->param(it.key()).setValue(it.value());
        }
        query_->execute();

        QStringList names = persistent_;
        if (names.isEmpty())
            names = query_->fieldNames();
        fields_.clear();
        sourceColumn_.clear();
        for (const QString& n : names) {
            fields_ << n;
            sourceColumn_.push_back(query_->fieldIndex(n));
        }
        // Calculated fields follow the read ones and get -1 as their source. Two read fields and
        // one calculated field give sourceColumn_ {0, 1, -1}, and cell takes the third from the
        // complete row.
        for (const Calculated& c : calculated_) {
            fields_ << c.name;
            sourceColumn_.push_back(-1);
        }
        store_.start(*query_, sourceColumn_);
        allFetched_ = false;
        fetchRows(kFirstBatch);
    } catch (...) {
        // The reset has to be ended on this path too, or attached views would stay in it. active_
        // is still false, so open can be tried again after the error.
        forgetRows();
        allFetched_ = true;
        endResetModel();
        try {
            query_->close();
        } catch (const std::exception&) {
        }
        throw;
    }
    // Set only after the first batch, since fetchRows takes active_ as the sign that new rows must
    // be announced.
    active_ = true;
    state_ = dsBrowse;
    // An empty list has no current record: recNo_ is -1 and bof_ and eof_ are both true.
    recNo_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    insertedRow_ = false;
    endResetModel();
    notify(StateChanged);
    notify(RecordChanged);
    tell(DataSetAction::Open);
}

void FbQueryModel::close() {
    if (!active_)
        return;
    beginResetModel();
    forgetRows();
    // An edit in progress is dropped here without beforePost and without a Cancel action.
    buffer_.clear();
    active_ = false;
    allFetched_ = true;
    state_ = dsInactive;
    recNo_ = -1;
    bof_ = eof_ = true;
    insertedRow_ = false;
    try {
        query_->close();
    } catch (const std::exception&) {
        // The cursor may have ended with its transaction already.
    }
    endResetModel();
    notify(StateChanged);
    notify(RecordChanged);
}

void FbQueryModel::setActive(bool value) {
    if (value)
        open();
    else
        close();
}

void FbQueryModel::forgetRows() {
    // The memory of both stays for the next open.
    rows_.clear();
    store_.clear();
    // The cache is recognised by the image's address alone. A row read later could lie at the same
    // address and would be answered with the old values if the pointer stayed.
    cachedImage_ = nullptr;
    cached_.clear();
}

// The result refers either to the row's own values or to the single cached row, which a call for
// another stored row overwrites. Callers that need the values longer copy them, as edit, post and
// remove do.
const QVariantList& FbQueryModel::rowValues(int row) const {
    const Row& r = rows_[size_t(row)];
    if (r.image == nullptr)
        return r.values;
    if (cachedImage_ != r.image) {
        // Built in a local list and moved into the cache last: a calculated function receives the
        // model, and asking it for another row would change cached_ in the middle of the work.
        QVariantList values = store_.values(r.image);
        computeCalculated(values);
        cached_ = std::move(values);
        cachedImage_ = r.image;
    }
    return cached_;
}

QVariant FbQueryModel::cell(int row, int column) const {
    const Row& r = rows_[size_t(row)];
    // A read column straight from the row's bytes; a calculated one needs the whole row.
    if (r.image != nullptr && sourceColumn_[size_t(column)] >= 0)
        return store_.value(r.image, column);
    return rowValues(row).value(column);
}

void FbQueryModel::computeCalculated(QVariantList& row) const {
    // The calculated columns are the last ones: with 7 fields, 2 of them calculated, they start at
    // column 5. They run in the order they were added, so a function can use the results of those
    // before it.
    const int firstCalc = int(fields_.size() - calculated_.size());
    for (size_t i = 0; i < calculated_.size(); ++i)
        row[firstCalc + int(i)] = calculated_[i].function(*this, row);
}

void FbQueryModel::fetchRows(int count) {
    if (allFetched_)
        return;
    // The rows are gathered apart first because beginInsertRows needs the exact range and the last
    // batch may be short: 40 rows held and 3 gathered announce 40 to 42.
    fresh_.clear();
    // A cursor closed under the list (its transaction ended) delivers nothing more.
    while (int(fresh_.size()) < count) {
        if (!query_->open() || !query_->next()) {
            allFetched_ = true;
            break;
        }
        fresh_.push_back({store_.keep(*query_), {}});
    }
    if (allFetched_) {
        // Nothing more will be read, so the cursor is closed at once. An error in closing is
        // dropped because the rows are already held.
        try {
            query_->close();
        } catch (const std::exception&) {
        }
    }
    if (fresh_.empty())
        return;
    // Inside open() the model is being reset; elsewhere the rows are announced.
    const bool announce = active_;
    const int first = int(rows_.size());
    if (announce)
        beginInsertRows({}, first, first + int(fresh_.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(fresh_.begin()), std::make_move_iterator(fresh_.end()));
    fresh_.clear();
    if (announce)
        endInsertRows();
}

void FbQueryModel::fetchAll() {
    while (active_ && !allFetched_)
        fetchRows(kBatch);
}

int FbQueryModel::fieldColumn(const QString& field) const {
    return int(fields_.indexOf(field.toUpper()));
}

// Answers from the loaded rows only and fetches none; an unknown field or a row outside them gives
// an empty variant.
QVariant FbQueryModel::value(int row, const QString& field) const {
    const int col = fieldColumn(field);
    if (col < 0 || row < 0 || row >= int(rows_.size()))
        return {};
    return cell(row, col);
}

QVariant FbQueryModel::fieldValue(const QString& field) const {
    // During an edit the buffer answers, so beforePost sees the input that is not stored yet.
    if (editing()) {
        const int col = fieldColumn(field);
        return col < 0 ? QVariant() : buffer_.value(col);
    }
    return value(recNo_, field);
}

void FbQueryModel::setFieldValue(const QString& field, const QVariant& value) {
    if (!editing())
        throw Error(QStringLiteral("Die Datenmenge ist nicht im Bearbeitungsmodus."));
    const int col = fieldColumn(field);
    if (col < 0)
        throw queryModelInternerFehler(QStringLiteral("Feld nicht gefunden: ") + field);
    buffer_[col] = value;
    computeCalculated(buffer_);
    const QModelIndex i = index(recNo_, col);
    emit dataChanged(i, i);
}

// Searches from the first row and fetches batches on the way, so a value that does not occur loads
// the whole list. On a miss the current record stays where it was.
bool FbQueryModel::locate(const QString& field, const QVariant& value) {
    const int col = fieldColumn(field);
    if (!active_ || col < 0)
        return false;
    for (int row = 0;; ++row) {
        while (row >= int(rows_.size()) && !allFetched_)
            fetchRows(kBatch);
        if (row >= int(rows_.size()))
            return false;
        if (cell(row, col) == value) {
            setRecNo(row);
            return true;
        }
    }
}

// ---- Model --------------------------------------------------------------------------------------------

int FbQueryModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int FbQueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(fields_.size());
}

QVariant FbQueryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= int(fields_.size()))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // The row being edited shows the buffer; rows_ keeps the old values until post succeeds.
    const bool current = editing() && index.row() == recNo_;
    const QVariant v = current ? buffer_.value(index.column()) : cell(index.row(), index.column());
    if (role == Qt::DisplayRole) {
        const auto fmt = displayFormats_.constFind(fields_[index.column()]);
        // Formats apply only to display and only to date and time values; nulls, other types and
        // the edit role get the value unchanged.
        if (fmt != displayFormats_.cend() && !v.isNull()) {
            if (v.metaType().id() == QMetaType::QDateTime)
                return wallClockFromVariant(v).toString(*fmt);
            if (v.metaType().id() == QMetaType::QDate)
                return v.toDate().toString(*fmt);
            if (v.metaType().id() == QMetaType::QTime)
                return v.toTime().toString(*fmt);
        }
    }
    return v;
}

bool FbQueryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The model does not begin an edit by itself: the row has to be current and edit or insert
    // called before a view can write into it.
    if (role != Qt::EditRole || !index.isValid() || index.row() != recNo_ || !editing())
        return false;
    setFieldValue(fields_.value(index.column()), value);
    return true;
}

Qt::ItemFlags FbQueryModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && canModify())
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant FbQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return fields_.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool FbQueryModel::canFetchMore(const QModelIndex& parent) const {
    // Views ask this when they are scrolled to the end and then call fetchMore, so a long list is
    // loaded in pieces.
    return !parent.isValid() && active_ && !allFetched_;
}

void FbQueryModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid())
        return;
    fetchRows(kBatch);
}

// ---- Cursor -------------------------------------------------------------------------------------------

TDataSetState FbQueryModel::state() const {
    return active_ ? state_ : dsInactive;
}

bool FbQueryModel::canModify() const {
    return active_ && (!insertSql_.isEmpty() || !updateSql_.isEmpty() || !deleteSql_.isEmpty());
}

void FbQueryModel::requireActive() const {
    if (!active_)
        throw Error(QStringLiteral("Die Datenmenge ist nicht geöffnet."));
}

void FbQueryModel::tell(DataSetAction action) {
    if (afterAction)
        afterAction(action);
}

// Ignored during an edit, unlike first, prior, next and last, which post it. A row not loaded yet
// is fetched; one that does not exist, or is current already, changes nothing and reports no
// scroll.
void FbQueryModel::setRecNo(int row) {
    if (!active_ || editing())
        return;
    while (row >= int(rows_.size()) && !allFetched_)
        fetchRows(kBatch);
    if (row < 0 || row >= int(rows_.size()) || row == recNo_)
        return;
    recNo_ = row;
    bof_ = eof_ = false;
    notify(RecordChanged);
    tell(DataSetAction::Scroll);
}

void FbQueryModel::first() {
    requireActive();
    // When post raises, the move does not take place and the edit stays open. The same holds for
    // the other moves.
    if (editing())
        post();
    recNo_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    notify(RecordChanged);
    tell(DataSetAction::Scroll);
}

void FbQueryModel::prior() {
    requireActive();
    if (editing())
        post();
    // At the first record the position stays and only bof_ is set, which ends a loop that walks
    // backwards.
    if (recNo_ <= 0) {
        bof_ = true;
    } else {
        --recNo_;
        bof_ = eof_ = false;
    }
    notify(RecordChanged);
    tell(DataSetAction::Scroll);
}

void FbQueryModel::next() {
    requireActive();
    if (editing())
        post();
    // At the last loaded row another batch is tried before the end is believed. With 50 rows
    // loaded and recNo_ 49, new rows let the record go to 50; without any, it stays at 49 and eof_
    // is set.
    if (recNo_ >= int(rows_.size()) - 1)
        fetchRows(kBatch);
    if (recNo_ >= int(rows_.size()) - 1) {
        eof_ = true;
    } else {
        ++recNo_;
        bof_ = eof_ = false;
    }
    notify(RecordChanged);
    tell(DataSetAction::Scroll);
}

void FbQueryModel::last() {
    requireActive();
    if (editing())
        post();
    // The last record is known only when the query has been read to its end, so this can take long
    // on a large list.
    fetchAll();
    recNo_ = int(rows_.size()) - 1;
    eof_ = true;
    bof_ = rows_.empty();
    notify(RecordChanged);
    tell(DataSetAction::Scroll);
}

// ---- Editing ------------------------------------------------------------------------------------------

void FbQueryModel::insert() {
    requireActive();
    // Checked before the post below, so that a refused insert does not store a pending edit.
    if (insertSql_.isEmpty())
        throw Error(QStringLiteral("In diese Datenmenge kann nicht eingefügt werden."));
    if (editing())
        post();
    // The new row goes in front of the current one, or to position 0 when there is no record.
    const int row = recNo_ < 0 ? 0 : recNo_;
    QVariantList blank;
    for (int i = 0; i < int(fields_.size()); ++i)
        blank << QVariant();
    computeCalculated(blank);
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, Row{nullptr, blank});
    endInsertRows();
    // The blank row only holds the place in rows_; input goes to buffer_. insertedRow_ tells
    // cancel to take that place out again.
    buffer_ = blank;
    recNo_ = row;
    insertedRow_ = true;
    state_ = dsInsert;
    bof_ = eof_ = false;
    notify(StateChanged);
    notify(RecordChanged);
    tell(DataSetAction::Insert);
}

void FbQueryModel::edit() {
    requireActive();
    if (editing())
        return;
    if (updateSql_.isEmpty())
        throw Error(QStringLiteral("Diese Datenmenge kann nicht bearbeitet werden."));
    // Editing an empty list turns into an insert, which raises its own error when no insert
    // statement is set.
    if (recNo_ < 0) {
        insert();
        return;
    }
    // A copy: the row itself keeps the values as read, and post needs them for the OLD_ parameters
    // and for the comparison.
    buffer_ = rowValues(recNo_);
    state_ = dsEdit;
    notify(StateChanged);
    tell(DataSetAction::Edit);
}

// A parameter OLD_X receives field X of the old values, a parameter X the new one. With "where ID
// = :OLD_ID" the row is found even when the edit changed ID. A parameter without a field raises an
// error before anything is executed.
void FbQueryModel::bindFrom(fb::Statement& statement, const QVariantList& values,
                            const QVariantList& oldValues) {
    for (const QString& name : statement.paramNames()) {
        const bool old = name.startsWith(QLatin1String("OLD_"));
        const int col = fieldColumn(old ? name.mid(4) : name);
        if (col < 0)
            throw queryModelInternerFehler(QStringLiteral("Kein Feld für den Parameter ") + name);
        statement.param(name).setValue(old ? oldValues.value(col) : values.value(col));
    }
}

// When the statement returns a row, its columns overwrite those in returned, so values set by the
// server, such as a key, reach the list. Returned columns the list does not have are skipped.
void FbQueryModel::runModify(const QString& sql, const QVariantList& values, const QVariantList& oldValues,
                             QVariantList* returned) {
    auto leased = modifyStatement(sql);
    fb::Statement& st = *leased;
    bindFrom(st, values, oldValues);
    st.execute();
    if (returned && st.next()) {
        for (const QString& name : st.fieldNames()) {
            const int col = fieldColumn(name);
            if (col >= 0)
                (*returned)[col] = st.field(name).asVariant();
        }
    }
    st.close();
}

namespace {

// "update T set A = :A, B = :B where W" taken apart: the table, each column with its parameter, and
// the condition.
struct UpdateShapeQueryModel {
    QString table;
    // Column first, parameter second: "NAME = :N" is kept as {NAME, N}.
    QList<QPair<QString, QString>> assignments;
    QString where;
};

// Accepts plain "column = :parameter" pairs only. Something like "A = upper(:A)" gives false, and
// updateChanged then runs the statement as it stands. On false, shape may be partly filled and
// must not be used.
bool parseUpdateShape(const QString& sql, UpdateShapeQueryModel& shape) {
    // The set part is matched greedily and so ends at the last "where". If the condition contains
    // a nested "where", text of the condition ends up in the set part and the assignment pattern
    // rejects it.
    static const QRegularExpression whole(QStringLiteral(R"(^\s*update\s+(\S+)\s+set\s+(.*)\swhere\s(.*)$)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression assignment(QStringLiteral(R"(^\s*(\w+)\s*=\s*:(\w+)\s*$)"));
    const QRegularExpressionMatch m = whole.match(sql);
    if (!m.hasMatch())
        return false;
    shape.table = m.captured(1);
    shape.where = m.captured(3);
    for (const QString& part : m.captured(2).split(QLatin1Char(','))) {
        const QRegularExpressionMatch a = assignment.match(part);
        if (!a.hasMatch())
            return false;
        shape.assignments.append({a.captured(1), a.captured(2)});
    }
    return !shape.assignments.isEmpty();
}

// The row's name as staff know it, quoted, with a leading space; empty without a name field.
QString shownRowNameQueryModel(const QVariantList& values, int nameCol) {
    if (nameCol < 0)
        return QString();
    const QString name = values.value(nameCol).toString().trimmed();
    return QStringLiteral(" \u201E%1\u201C").arg(name.isEmpty() ? QStringLiteral("(leer)") : name);
}

} // namespace

// Does not return, and callers rely on it: updateChanged uses the locked row straight after the
// test for a missing one. The input really is still there, as post clears the buffer only after
// the update has succeeded.
void FbQueryModel::refuseChangedElsewhere(const QVariantList& oldValues) const {
    const int nameCol = rowNameField_.isEmpty() ? -1 : fieldColumn(rowNameField_);
    throw Error(
        QStringLiteral("%1%2 wurde inzwischen an anderer Stelle geändert oder gelöscht.\n\n"
                       "Ihre Änderung wurde nicht gespeichert; sie steht noch im Fenster. Schließen Sie "
                       "das Fenster ohne Speichern und öffnen Sie es erneut, um den dort gespeicherten "
                       "Stand zu sehen.")
            .arg(rowKind_, shownRowNameQueryModel(oldValues, nameCol)));
}

// Stores an edit in three steps: find the fields that differ, lock and compare the stored row,
// then run an update built for just those fields.
void FbQueryModel::updateChanged(const QVariantList& values, const QVariantList& oldValues) {
    UpdateShapeQueryModel shape;
    if (!parseUpdateShape(updateSql_, shape)) {
        // A statement of another form is run as given; a row it did not find is still refused.
        auto leased = modifyStatement(updateSql_);
        fb::Statement& st = *leased;
        bindFrom(st, values, oldValues);
        st.execute();
        if (st.rowsAffected() == 0)
            refuseChangedElsewhere(oldValues);
        return;
    }
    // Another workstation may have changed other fields of the row meanwhile: only the fields
    // changed here are written, and only while the row still holds there what was read here.
    QList<QPair<QString, QString>> changed;
    for (const auto& [column, param] : shape.assignments) {
        const int col = fieldColumn(param);
        if (col < 0)
            throw queryModelInternerFehler(QStringLiteral("Kein Feld für den Parameter ") + param);
        if (!sameStoredValue(values.value(col), oldValues.value(col)))
            changed.append({column, param});
    }
    // An edit that changed no stored field sends nothing; post completes as usual.
    if (changed.isEmpty())
        return;
    // Without a refresh statement the row cannot be locked and compared, and only the condition of
    // the update decides whether it is still found.
    if (!refreshSql_.isEmpty()) {
        QStringList names;
        for (const auto& [column, param] : changed)
            names << param;
        QHash<QString, StoredValueType> types;
        const std::optional<QHash<QString, QVariant>> stored = lockRow(oldValues, names, &types);
        if (!stored)
            refuseChangedElsewhere(oldValues);
        for (const auto& [column, param] : changed) {
            const auto it = stored->constFind(param);
            // A field the refresh statement does not read cannot be compared and is left out of
            // the check.
            if (it == stored->constEnd())
                continue;
            const int col = fieldColumn(param);
            const StoredValueType type = types.value(param);
            // Refused only when the stored value is neither the old nor the new one. With old 5
            // and new 7, a stored 5 is untouched and a stored 7 is already what is wanted, but a
            // stored 6 is another user's change.
            if (!sameStoredValue(*it, oldValues.value(col), type) &&
                !sameStoredValue(*it, values.value(col), type))
                refuseChangedElsewhere(oldValues);
        }
    }
    // If A and C of the fields A, B and C changed, the text becomes "update T set A = :A, C = :C
    // where ...", and B keeps whatever the database holds. Each combination of fields is a
    // statement text of its own in the cache.
    QStringList sets;
    for (const auto& [column, param] : changed)
        sets << column + QStringLiteral(" = :") + param;
    auto leased = modifyStatement(QStringLiteral("update ") + shape.table + QStringLiteral(" set ") +
                                  sets.join(QStringLiteral(", ")) + QStringLiteral(" where ") + shape.where);
    fb::Statement& st = *leased;
    bindFrom(st, values, oldValues);
    st.execute();
    if (st.rowsAffected() == 0)
        refuseChangedElsewhere(oldValues);
}

// Reads the stored row once more with a lock, so no other transaction can change it until this one
// ends. No value means the row is gone. The refresh text has to accept the clause at its end,
// which Firebird allows only for a plain select from a single table.
std::optional<QHash<QString, QVariant>> FbQueryModel::lockRow(const QVariantList& oldValues,
                                                              const QStringList& names,
                                                              QHash<QString, StoredValueType>* types) {
    auto leased = modifyStatement(refreshSql_ + QStringLiteral("\nwith lock"));
    // The binding is handed over as a function so that it can be applied to a statement prepared
    // anew. Old values serve for both kinds of parameter, because the row is still stored under
    // its old key.
    if (!leased.fetchFirst([&](fb::Statement& st) { bindFrom(st, oldValues, oldValues); })) {
        leased->close();
        return std::nullopt;
    }
    // Taken only now: the read may have been prepared anew.
    fb::Statement& lock = *leased;
    QHash<QString, QVariant> stored;
    for (const QString& name : names) {
        const int i = lock.fieldIndex(name);
        if (i < 0)
            continue;
        stored.insert(name, lock.field(i).asVariant());
        if (types)
            types->insert(name,
                          StoredValueType::ofSqlType(lock.field(i).sqlType(), lock.field(i).sqlScale()));
    }
    // The values have been copied out by now. The lock belongs to the transaction and outlasts the
    // closed statement.
    lock.close();
    return stored;
}

void FbQueryModel::post() {
    requireActive();
    if (!editing())
        return;
    // Runs before the buffer is copied, so fields the hook sets with setFieldValue are stored as
    // well. An exception from it stops the post and leaves the edit open.
    if (beforePost)
        beforePost(*this);
    QVariantList values = buffer_;
    const QVariantList old = rowValues(recNo_);
    // Buffer, row and state change only after the statement has succeeded; when it raises, the
    // user can correct the input and post again, or cancel.
    if (state_ == dsInsert)
        runModify(insertSql_, values, old, &values);
    else
        updateChanged(values, old);
    // The insert may have returned other values than were entered, so the calculated fields are
    // worked out once more.
    computeCalculated(values);
    // The null image makes the row answer from its own values, as the bytes in store_ are out of
    // date.
    rows_[size_t(recNo_)] = Row{nullptr, values};
    buffer_.clear();
    insertedRow_ = false;
    state_ = dsBrowse;
    emit dataChanged(index(recNo_, 0), index(recNo_, int(fields_.size()) - 1));
    notify(StateChanged);
    notify(RecordChanged);
    tell(DataSetAction::Post);
}

void FbQueryModel::cancel() {
    requireActive();
    if (!editing())
        return;
    if (insertedRow_) {
        beginRemoveRows({}, recNo_, recNo_);
        rows_.erase(rows_.begin() + recNo_);
        endRemoveRows();
        // Taking out the last row moves the record up: without row 4 of rows 0 to 4, recNo_
        // becomes 3. Without the only row it becomes -1.
        if (recNo_ >= int(rows_.size()))
            recNo_ = int(rows_.size()) - 1;
    } else {
        emit dataChanged(index(recNo_, 0), index(recNo_, int(fields_.size()) - 1));
    }
    buffer_.clear();
    insertedRow_ = false;
    state_ = dsBrowse;
    bof_ = eof_ = rows_.empty();
    notify(StateChanged);
    notify(RecordChanged);
    tell(DataSetAction::Cancel);
}

void FbQueryModel::remove() {
    requireActive();
    if (deleteSql_.isEmpty())
        throw Error(QStringLiteral("Aus dieser Datenmenge kann nicht gelöscht werden."));
    // The new row was never stored, so cancelling is enough; listeners are told Cancel, not
    // Delete.
    if (state_ == dsInsert) {
        cancel();
        return;
    }
    // Drops the input, so that the comparison and the delete below use the row as it was read.
    if (state_ == dsEdit)
        cancel();
    if (recNo_ < 0)
        return;
    const QVariantList old = rowValues(recNo_);
    // Another workstation may have changed the row since it was read here: staff decided on what they
    // saw, so a row that no longer holds it is kept, and they are told.
    bool gone = false;
    if (!refreshSql_.isEmpty()) {
        // Calculated fields have no stored counterpart and are left out of the comparison.
        QStringList names;
        for (int col = 0; col < int(fields_.size()); ++col)
            if (sourceColumn_[size_t(col)] >= 0)
                names << fields_[col];
        QHash<QString, StoredValueType> types;
        const std::optional<QHash<QString, QVariant>> stored = lockRow(old, names, &types);
        gone = !stored;
        bool changed = false;
        // Unlike an update, a delete compares all read fields that the refresh statement delivers.
        // The loop ends at the first difference and does not run at all when the row is gone.
        for (int col = 0; stored && !changed && col < int(fields_.size()); ++col) {
            const auto it = stored->constFind(fields_[col]);
            changed =
                it != stored->constEnd() && !sameStoredValue(*it, old.value(col), types.value(fields_[col]));
        }
        if (changed) {
            const int nameCol = rowNameField_.isEmpty() ? -1 : fieldColumn(rowNameField_);
            throw Error(QStringLiteral("%1%2 wurde inzwischen an anderer Stelle geändert.\n\n"
                                       "Es wurde nichts gelöscht. Schließen Sie das Fenster und öffnen Sie "
                                       "es erneut, um den dort gespeicherten Stand zu sehen; danach können "
                                       "Sie erneut löschen.")
                            .arg(rowKind_, shownRowNameQueryModel(old, nameCol)));
        }
    }
    // Skipped when the lock already found no row. A delete that affects no row counts as gone as
    // well, which matters when there is no refresh statement.
    if (!gone) {
        auto leased = modifyStatement(deleteSql_);
        fb::Statement& st = *leased;
        bindFrom(st, old, old);
        st.execute();
        gone = st.rowsAffected() == 0;
        st.close();
    }
    if (gone) {
        // Another workstation deleted the row already: nothing is left to do here, and the list shows
        // what is stored now.
        const int at = recNo_;
        close();
        open();
        // The list may have become shorter: position 10 with 8 rows loaded goes to 7. An empty
        // list gives -1, which setRecNo ignores.
        setRecNo(std::min(at, int(rows_.size()) - 1));
        tell(DataSetAction::Delete);
        return;
    }
    beginRemoveRows({}, recNo_, recNo_);
    rows_.erase(rows_.begin() + recNo_);
    endRemoveRows();
    if (recNo_ >= int(rows_.size()))
        recNo_ = int(rows_.size()) - 1;
    bof_ = eof_ = rows_.empty();
    notify(RecordChanged);
    tell(DataSetAction::Delete);
}

// Finds the record again by the first field, which therefore has to identify it. With no key, or
// one that no longer occurs, the list stays on its first record.
void FbQueryModel::reopenAt(const QVariant& key) {
    close();
    open();
    if (key.isValid() && !fields_.isEmpty())
        locate(fields_.first(), key);
}

void FbQueryModel::refresh() {
    requireActive();
    if (editing())
        throw Error(QStringLiteral("Eine Datenmenge im Bearbeitungsmodus kann nicht aktualisiert werden."));
    if (refreshSql_.isEmpty() || recNo_ < 0) {
        // A list without a refresh statement is read again and keeps its current record.
        reopenAt(recNo_ >= 0 ? cell(recNo_, 0) : QVariant());
        tell(DataSetAction::Refresh);
        return;
    }
    QVariantList row = rowValues(recNo_);
    auto leased = modifyStatement(refreshSql_);
    fb::Statement& st = *leased;
    bindFrom(st, row, row);
    st.execute();
    if (!st.next()) {
        st.close();
        throw Error(QStringLiteral("Der Datensatz wurde nicht gefunden; er wurde inzwischen gelöscht."));
    }
    // Fields the refresh statement does not deliver keep the value they had.
    for (int col = 0; col < int(fields_.size()); ++col) {
        const int i = st.fieldIndex(fields_[col]);
        if (i >= 0)
            row[col] = st.field(i).asVariant();
    }
    st.close();
    computeCalculated(row);
    rows_[size_t(recNo_)] = Row{nullptr, row};
    emit dataChanged(index(recNo_, 0), index(recNo_, int(fields_.size()) - 1));
    notify(RecordChanged);
    tell(DataSetAction::Refresh);
}

// Each list is handled by itself, so one that fails does not keep the others from being read;
// errors go only to the debug output, headed by vorgang. Transactions that were idle before are
// committed at the end, those already active are left to their owner.
void readListsAgain(const std::vector<FbQueryModel*>& lists, const QString& vorgang) {
    std::vector<fb::Transaction*> started;
    for (FbQueryModel* list : lists) {
        try {
            list->close();
            // Has to be asked between close and open: once open has run, it no longer shows
            // whether the transaction was active before. Lists may share a transaction, so each is
            // noted only once.
            fb::Transaction* t = list->query().transaction();
            if (t != nullptr && !t->active() && std::find(started.begin(), started.end(), t) == started.end())
                started.push_back(t);
            list->open();
        } catch (const std::exception& e) {
            debugOutput(QStringLiteral("%1: %2").arg(vorgang, messageOf(e)));
        } catch (...) {
            debugOutput(QStringLiteral("%1: unbekannter Fehler").arg(vorgang));
        }
    }
    // Commits wait until the last list has been opened, since a shared transaction may still be
    // needed by a later one.
    for (fb::Transaction* t : started) {
        try {
            if (t->active())
                t->commit();
        } catch (const std::exception& e) {
            debugOutput(QStringLiteral("%1: %2").arg(vorgang, messageOf(e)));
            // A failed commit can leave the transaction active; the rollback keeps it from staying
            // open.
            try {
                if (t->active())
                    t->rollback();
            } catch (...) {
                // A transaction that can neither commit nor roll back ended with its connection.
            }
        }
    }
}

} // namespace orv
