/*
 * Holds records in two lists: rows_ owns them in stored order, and view_ points to those currently
 * shown. The table model, the cursor recNo_ and navigation work on view_. edit() and startInsert()
 * begin a change, setFieldValue() fills it, post() keeps it and cancel() undoes it. Moving to
 * another record, sorting or inserting first posts a pending change through checkBrowseMode().
 * Changes to the lists are wrapped in the model's begin and end calls, and notify() reports state
 * and cursor changes.
 */
#include "platform/MemoryDataSet.h"

#include "platform/Error.h"

#include <algorithm>
#include <limits>

namespace orv {

QVariant MemoryDataSet::Record::value(const QString& field) const {
    const int c = dataSet_.findField(field);
    return c >= 0 ? values_.value(c) : QVariant();
}

MemoryDataSet::MemoryDataSet(QObject* parent) : QAbstractTableModel(parent) {}

MemoryDataSet::~MemoryDataSet() = default;

void MemoryDataSet::clearFields() {
    if (active())
        throw Error(QStringLiteral("Die Felder einer geöffneten Tabelle können nicht geändert werden."));
    beginResetModel();
    fields_.clear();
    endResetModel();
}

void MemoryDataSet::addField(const QString& name, FieldKind kind, int size, bool readOnly) {
    if (active())
        throw Error(QStringLiteral("Die Felder einer geöffneten Tabelle können nicht geändert werden."));
    // findField() ignores case and returns the first match, so a second field differing only in
    // case could not be reached by name.
    if (findField(name) >= 0)
        throw Error(QStringLiteral("Feld %1 ist bereits vorhanden.").arg(name));
    beginResetModel();
    fields_.push_back({name, kind, size, readOnly});
    endResetModel();
}

int MemoryDataSet::findField(const QString& name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int MemoryDataSet::column(const QString& field) const {
    const int c = findField(field);
    if (c < 0)
        throw Error(QStringLiteral("Feld '%1' nicht gefunden").arg(field));
    return c;
}

QStringList MemoryDataSet::fieldNames() const {
    QStringList names;
    for (const Field& f : fields_)
        names << f.name;
    return names;
}

void MemoryDataSet::requireActive() const {
    if (!active())
        throw Error(QStringLiteral("Die Operation ist bei einer geschlossenen Tabelle nicht möglich."));
}

// Setting the present state again does nothing and keeps the records. A real change starts with
// empty lists both ways; an edit pending at closing is dropped without running the post handlers.
void MemoryDataSet::setActive(bool value) {
    if (value == active())
        return;
    beginResetModel();
    rows_.clear();
    view_.clear();
    saved_.clear();
    recNo_ = -1;
    bof_ = eof_ = true;
    state_ = value ? dsBrowse : dsInactive;
    endResetModel();
    notify(StateChanged);
    notify(RecordChanged);
}

void MemoryDataSet::emptyTable() {
    requireActive();
    beginResetModel();
    rows_.clear();
    view_.clear();
    saved_.clear();
    recNo_ = -1;
    bof_ = eof_ = true;
    // Must be read before state_ is reset; it decides whether listeners hear of a state change.
    const bool wasEditing = editing();
    state_ = dsBrowse;
    endResetModel();
    if (wasEditing)
        notify(StateChanged);
    notify(RecordChanged);
}

// The Record is a temporary referring to the row's values, so a handler must not keep it after
// returning.
bool MemoryDataSet::accepts(const Row& row) const {
    return !filtered_ || !onFilterRecord || onFilterRecord(Record(*this, row.values));
}

// Falls back to the first shown record when keep is null or filtered out, and to -1 when nothing
// is shown. The keep pointer is only compared here, never dereferenced.
void MemoryDataSet::rebuildView(Row* keep) {
    beginResetModel();
    view_.clear();
    view_.reserve(rows_.size());
    for (const auto& row : rows_)
        if (accepts(*row))
            view_.push_back(row.get());
    const auto it = keep ? std::find(view_.begin(), view_.end(), keep) : view_.end();
    if (it != view_.end())
        recNo_ = int(it - view_.begin());
    else
        recNo_ = view_.empty() ? -1 : 0;
    bof_ = recNo_ <= 0;
    eof_ = view_.empty();
    endResetModel();
    notify(RecordChanged);
}

void MemoryDataSet::setFiltered(bool on) {
    if (on == filtered_)
        return;
    // Posts while the old filter setting still applies. If beforePost throws, the setting stays as
    // it was.
    if (active())
        checkBrowseMode();
    filtered_ = on;
    if (active())
        rebuildView(current());
}

// Brings a value into the form its field holds, so that stored values can be compared directly.
// Null and invalid values both become an invalid QVariant.
QVariant MemoryDataSet::stored(const Field& f, const QVariant& value) const {
    if (!value.isValid() || value.isNull())
        return {};
    if (f.kind == FieldKind::Boolean)
        return value.toBool();
    if (f.kind == FieldKind::Integer || f.kind == FieldKind::LargeInt) {
        bool ok = false;
        const qlonglong n = value.typeId() == QMetaType::QString ? value.toString().trimmed().toLongLong(&ok)
                                                                 : value.toLongLong(&ok);
        const bool small = f.kind == FieldKind::Integer;
        // The text "3000000000" fits a LargeInt field but raises for an Integer one, whose upper
        // limit is 2147483647.
        if (!ok ||
            (small && (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())))
            throw Error(QStringLiteral("'%1' ist kein gültiger ganzzahliger Wert").arg(value.toString()));
        return small ? QVariant(qint32(n)) : QVariant(qint64(n));
    }
    const QString text = value.toString();
    // Size 0 means no limit; with size 3, "Berlin" is stored as "Ber".
    return f.size > 0 && text.size() > f.size ? text.left(f.size) : text;
}

QVariant MemoryDataSet::fieldValue(const QString& field) const {
    const int c = column(field);
    const Row* row = current();
    if (row == nullptr)
        throw Error(QStringLiteral("Kein aktueller Datensatz"));
    return row->values.value(c);
}

// While editing there is always a current record, so current() needs no null check. The readOnly
// flag is not looked at, which lets the program fill such fields.
void MemoryDataSet::setFieldValue(const QString& field, const QVariant& value) {
    const int c = column(field);
    if (!editing())
        throw Error(QStringLiteral("Die Tabelle ist nicht im Bearbeitungsmodus."));
    current()->values[c] = stored(fields_[c], value);
    const QModelIndex i = index(recNo_, c);
    emit dataChanged(i, i);
}

// A row out of range gives an invalid value, but an unknown field name raises even then.
QVariant MemoryDataSet::value(int row, const QString& field) const {
    const int c = column(field);
    if (row < 0 || row >= recordCount())
        return {};
    return view_[row]->values.value(c);
}

bool MemoryDataSet::locate(const QString& field, const QVariant& value) {
    requireActive();
    const int c = column(field);
    // Converting the wanted value the same way lets the text "5" find the number 5 in an integer
    // field; a value the field refuses raises instead of returning false.
    const QVariant wanted = stored(fields_[c], value);
    for (int i = 0; i < recordCount(); ++i) {
        const QVariant& v = view_[i]->values[c];
        // An empty value matches only an empty one.
        if (v.isNull() == wanted.isNull() && (v.isNull() || v == wanted)) {
            checkBrowseMode();
            moveTo(i);
            return true;
        }
    }
    return false;
}

void MemoryDataSet::sortOnField(const QString& field, bool caseInsensitive, bool descending) {
    requireActive();
    const int c = column(field);
    // Comes before keep is taken, since posting can make another record current.
    checkBrowseMode();
    const bool isBool = fields_[c].kind == FieldKind::Boolean;
    const bool isInt = fields_[c].kind == FieldKind::Integer || fields_[c].kind == FieldKind::LargeInt;
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    auto compare = [&](const Row* a, const Row* b) {
        const QVariant& x = a->values[c];
        const QVariant& y = b->values[c];
        // Gives -1 when only x is empty, 1 when only y is, and 0 when both are.
        if (x.isNull() || y.isNull())
            return int(!x.isNull()) - int(!y.isNull());
        if (isBool)
            return int(x.toBool()) - int(y.toBool());
        // Comparing instead of subtracting avoids overflow with large 64-bit values.
        if (isInt)
            return int(x.toLongLong() > y.toLongLong()) - int(x.toLongLong() < y.toLongLong());
        return x.toString().compare(y.toString(), cs);
    };
    Row* keep = current();
    // Sorting moves the owning pointers, not the rows, so keep and the pointers in view_ remain
    // valid. Turning the test round for descending order, rather than reversing the result, leaves
    // equal records in their previous order.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const auto& a, const auto& b) {
        const int r = compare(a.get(), b.get());
        return descending ? r > 0 : r < 0;
    });
    rebuildView(keep);
}

// Leaves bof_ and eof_ to the caller; the navigation methods set them first, so listeners already
// see the new flags.
void MemoryDataSet::moveTo(int row) {
    const bool changed = row != recNo_;
    recNo_ = row;
    if (changed)
        notify(RecordChanged);
}

// An exception from beforePost passes through here and stops the caller before it moves or sorts.
void MemoryDataSet::checkBrowseMode() {
    if (editing())
        post();
}

void MemoryDataSet::setRecNo(int row) {
    requireActive();
    // A row out of range or already current is ignored, and a pending edit then stays open.
    if (row < 0 || row >= recordCount() || row == recNo_)
        return;
    checkBrowseMode();
    bof_ = eof_ = false;
    moveTo(row);
}

void MemoryDataSet::first() {
    requireActive();
    checkBrowseMode();
    bof_ = true;
    eof_ = view_.empty();
    moveTo(view_.empty() ? -1 : 0);
}

void MemoryDataSet::last() {
    requireActive();
    checkBrowseMode();
    eof_ = true;
    bof_ = view_.empty();
    // On an empty list this gives -1, the value for no current record.
    moveTo(recordCount() - 1);
}

// eof_ is set only by a call on the last record, not on reaching it. With three records, two calls
// from the first reach the third and one more sets eof_, so a loop until eof() visits all three.
void MemoryDataSet::next() {
    requireActive();
    checkBrowseMode();
    bof_ = false;
    if (recNo_ + 1 < recordCount())
        moveTo(recNo_ + 1);
    else
        eof_ = true;
}

void MemoryDataSet::prior() {
    requireActive();
    checkBrowseMode();
    eof_ = false;
    if (recNo_ > 0)
        moveTo(recNo_ - 1);
    else
        bof_ = true;
}

void MemoryDataSet::startInsert(std::size_t position) {
    requireActive();
    checkBrowseMode();
    if (beforeInsert)
        beforeInsert(*this);
    auto row = std::make_unique<Row>();
    // One empty value per field, so that values can be indexed by column straight away.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        row->values.append(QVariant());
    Row* inserted = row.get();
    // The new record is shown where it was inserted until it is posted, whatever the filter says.
    const int shownAt = position >= rows_.size() ? recordCount() : std::max(recNo_, 0);
    // The two positions can differ under a filter: with five records stored and three shown,
    // append() puts the new one at index 5 of rows_ and index 3 of view_.
    beginInsertRows({}, shownAt, shownAt);
    // The position was worked out before beforeInsert ran, so it is limited to the present size.
    rows_.insert(rows_.begin() + std::ptrdiff_t(std::min(position, rows_.size())), std::move(row));
    view_.insert(view_.begin() + shownAt, inserted);
    endInsertRows();
    saved_.clear();
    state_ = dsInsert;
    bof_ = eof_ = false;
    recNo_ = shownAt;
    notify(StateChanged);
    notify(RecordChanged);
    // Runs with the new record current and in insert state, so the handler can fill in defaults
    // with setFieldValue().
    if (afterInsert)
        afterInsert(*this);
}

void MemoryDataSet::append() {
    startInsert(rows_.size());
}

void MemoryDataSet::insert() {
    requireActive();
    // Posting can change the current record, so it has to happen before the position is looked up.
    checkBrowseMode();
    const Row* at = current();
    // Without a current record the new one goes to the end, as with append().
    std::size_t position = rows_.size();
    for (std::size_t i = 0; at && i < rows_.size(); ++i)
        if (rows_[i].get() == at)
            position = i;
    startInsert(position);
}

void MemoryDataSet::edit() {
    requireActive();
    if (editing())
        return;
    if (current() == nullptr) {
        append(); // editing an empty list starts a new record, as data-aware controls expect
        return;
    }
    // This copy is what cancel() puts back.
    saved_ = current()->values;
    state_ = dsEdit;
    notify(StateChanged);
}

void MemoryDataSet::post() {
    requireActive();
    if (!editing())
        return;
    // Runs while the record is still being edited, so the handler can change its values, and a
    // throw leaves state and values alone.
    if (beforePost)
        beforePost(*this);
    Row* posted = current();
    state_ = dsBrowse;
    saved_.clear();
    // A record the filter no longer accepts disappears from the view, and the first shown record
    // becomes current.
    if (filtered_ && !accepts(*posted))
        rebuildView(posted);
    notify(StateChanged);
    if (afterPost)
        afterPost(*this);
}

void MemoryDataSet::cancel() {
    requireActive();
    if (state_ == dsInsert) {
        Row* row = current();
        beginRemoveRows({}, recNo_, recNo_);
        view_.erase(view_.begin() + recNo_);
        rows_.erase(
            std::find_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; }));
        endRemoveRows();
        // After cancelling a record appended at index 3, three remain and the cursor goes to 2; if
        // none remain it becomes -1.
        recNo_ = std::min(recNo_, recordCount() - 1);
        bof_ = recNo_ <= 0;
        eof_ = view_.empty();
        state_ = dsBrowse;
        notify(StateChanged);
        notify(RecordChanged);
    } else if (state_ == dsEdit) {
        current()->values = saved_;
        saved_.clear();
        state_ = dsBrowse;
        emit dataChanged(index(recNo_, 0), index(recNo_, columnCount() - 1));
        notify(StateChanged);
    }
}

void MemoryDataSet::remove() {
    requireActive();
    if (state_ == dsInsert) {
        cancel();
        return;
    }
    // Restores the old values first and leaves edit state, so the removal starts from browse
    // state.
    if (state_ == dsEdit)
        cancel();
    Row* row = current();
    if (row == nullptr)
        return;
    beginRemoveRows({}, recNo_, recNo_);
    view_.erase(view_.begin() + recNo_);
    // Frees the record; row must not be used after this.
    rows_.erase(std::find_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; }));
    endRemoveRows();
    recNo_ = std::min(recNo_, recordCount() - 1);
    bof_ = recNo_ <= 0;
    eof_ = view_.empty();
    notify(RecordChanged);
}

int MemoryDataSet::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invalid root index has rows.
    return parent.isValid() ? 0 : recordCount();
}

int MemoryDataSet::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : fieldCount();
}

QVariant MemoryDataSet::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= recordCount() || index.column() >= fieldCount())
        return {};
    const QVariant& v = view_[index.row()]->values[index.column()];
    // Editors get the stored value itself, the display role its text form.
    if (role == Qt::EditRole)
        return v;
    if (role != Qt::DisplayRole)
        return {};
    if (fields_[index.column()].kind == FieldKind::Boolean)
        return v.toBool() ? QStringLiteral("X") : QString();
    return v.toString();
}

QVariant MemoryDataSet::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < fieldCount())
        return fields_[section].name;
    return {};
}

} // namespace orv

namespace orv {

Qt::ItemFlags MemoryDataSet::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && active() && index.column() < fieldCount() && !fields_[index.column()].readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

bool MemoryDataSet::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || index.row() >= recordCount())
        return false;
    try {
        // Moving to another row posts the edit pending there. On the same row this and edit() do
        // nothing, so several cells can be changed within one edit.
        setRecNo(index.row());
        edit();
        setFieldValue(fields_[index.column()].name, value);
    } catch (const Error&) {
        // Covers a refused value as well as a failed post of the previous record, if it raised an
        // Error; other exceptions pass through.
        return false;
    }
    return true;
}

} // namespace orv
