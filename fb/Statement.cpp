/*
 * Prepares, binds, executes and fetches SQL through the engine's DSQL calls, with Param and Field
 * as light views for writing parameters and reading columns. prepare() sizes the descriptors in_
 * and out_, which point into memory held by inputs_, outData_ and outInd_. Param stores values
 * there, execute() and next() hand the descriptors to the server, and Field reads the current row.
 * This memory lives as long as the handle, so new text, another attachment or a detach ends it
 * through releaseHandle(). execute() and param() prepare on demand, while reading a column value
 * needs a current row.
 */
#include "fb/Statement.h"

#include "fb/Blob.h"
#include "fb/FbError.h"
#include "platform/DateTime.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv::fb {

namespace {

// ISC dates count days from 17.11.1858; Qt's Julian day of that date:
constexpr qint64 kJulianOfIscDayZero = 2400001;

bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The buffer owns the memory and the returned pointer only looks into it; passing the same buffer
// again frees the earlier descriptor. sqln tells the engine how many entries fit, and it answers
// in sqld how many there are. Room for one entry is kept even when count is 0.
XSQLDA* allocateSqlda(std::unique_ptr<char[]>& buffer, int count) {
    const int n = std::max(count, 1);
    const size_t size = XSQLDA_LENGTH(n);
    buffer = std::make_unique<char[]>(size);
    std::memset(buffer.get(), 0, size);
    auto* da = reinterpret_cast<XSQLDA*>(buffer.get());
    da->version = SQLDA_VERSION1;
    da->sqln = static_cast<ISC_SHORT>(n);
    return da;
}

// Bytes needed for one value. sqllen of a VARYING counts the text alone, so the two-byte length in
// front comes on top: 20 bytes of text take 22. The minimum of 1 gives even an empty value an
// address for sqldata. The lowest bit of sqltype is the null flag and is masked off.
int storageSize(const XSQLVAR& v) {
    switch (v.sqltype & ~1) {
    case SQL_VARYING:
        return v.sqllen + 2;
    default:
        return std::max<int>(v.sqllen, 1);
    }
}

QString varName(const XSQLVAR& v) {
    return QString::fromLatin1(v.aliasname, v.aliasname_length).trimmed();
}

// A TIMESTAMP as the wall-clock value it holds (see orv::wallClock): read as a local time, a time the
// local zone skips would come back invalid.
QDateTime timestampValue(const ISC_TIMESTAMP& ts) {
    // The engine counts time in tenths of a millisecond: 432000000 / 10 is 43200000 ms, which is
    // 12:00. Anything finer than a millisecond is dropped.
    return orv::wallClock(QDate::fromJulianDay(ts.timestamp_date + kJulianOfIscDayZero),
                          QTime::fromMSecsSinceStartOfDay(static_cast<int>(ts.timestamp_time / 10)));
}

double pow10(int n) {
    double r = 1.0;
    for (int i = 0; i < n; ++i) {
        r *= 10.0;
    }
    return r;
}

} // namespace

// Copies the text except for named parameters, so literals, quoted identifiers and comments keep
// their colons and question marks. names gets one entry per marker, in upper case and empty for a
// plain "?": "A = :x OR B = ? OR C = :X" becomes "A = ? OR B = ? OR C = ?" with X, an empty name
// and X. A repeated name is listed again, because each marker is a parameter of its own to the
// server.
QString translateNamedParams(const QString& sql, QStringList* names) {
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Literal or quoted identifier; a doubled quote stays inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += sql.mid(i, std::min(j + 1, n) - i);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            j = j < 0 ? n : j;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && isIdentChar(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isIdentChar(sql[j])) {
                ++j;
            }
            if (names) {
                names->append(sql.mid(i + 1, j - i - 1).toUpper());
            }
            out += QLatin1Char('?');
            i = j;
        } else if (c == QLatin1Char('?')) {
            if (names) {
                names->append(QString());
            }
            out += c;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Runs a savepoint command in one step, without a statement handle. Only the three forms below
// pass, in upper or lower case but with single blanks between the words; anything else is refused
// before the server is asked.
void executeSavepointCommand(Attachment& db, Transaction& tr, const QString& sql) {
    const QString text = sql.trimmed();
    const bool savepoint = text.startsWith(QLatin1String("savepoint "), Qt::CaseInsensitive) ||
                           text.startsWith(QLatin1String("release savepoint "), Qt::CaseInsensitive) ||
                           text.startsWith(QLatin1String("rollback to savepoint "), Qt::CaseInsensitive);
    if (!savepoint) {
        throw FbError(QStringLiteral("Keine Sicherungspunkt-Anweisung: ") + text);
    }
    if (!db.connected()) {
        throw FbError(QStringLiteral("Die Datenbank der SQL-Anweisung ist nicht verbunden."));
    }
    tr.startIfInactive();
    const QByteArray bytes = encodeText(text, db.textEncoding());
    ISC_STATUS_ARRAY status;
    Attachment::BoundedCall call(&db, status);
    if (call.run([&] {
            return isc_dsql_execute_immediate(status, db.handle(), tr.handle(),
                                              static_cast<unsigned short>(bytes.size()), bytes.constData(),
                                              static_cast<unsigned short>(db.sqlDialect()), nullptr);
        })) {
        throw FbError::fromStatus(status);
    }
}

// ---------------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Attachment* database, Transaction* transaction) {
    // The setters register the statement with both objects, which is how it learns that they
    // detach, end or are destroyed.
    setDatabase(database);
    setTransaction(transaction);
}

Statement::Statement(Transaction& transaction, const QString& sql) {
    setTransaction(&transaction);
    setSql(sql);
}

Statement::~Statement() {
    // The handle goes first, while the attachment and transaction are still registered, and
    // silently, because a destructor must not throw.
    releaseHandle(true);
    if (db_) {
        db_->removeUser(this);
    }
    if (tr_) {
        tr_->removeUser(this);
    }
}

Attachment* Statement::effectiveDatabase() const {
    if (db_) {
        return db_;
    }
    return tr_ ? tr_->defaultDatabase() : nullptr;
}

// The old handle is released before db_ changes, because releaseHandle() compares handleDb_ with
// db_ to decide whether to unregister.
void Statement::setDatabase(Attachment* database) {
    if (database == db_) {
        return;
    }
    releaseHandle(true);
    if (db_) {
        db_->removeUser(this);
    }
    db_ = database;
    if (db_) {
        db_->addUser(this);
    }
}

void Statement::setTransaction(Transaction* transaction) {
    if (transaction == tr_) {
        return;
    }
    closeCursor(true);
    if (tr_) {
        tr_->removeUser(this);
    }
    tr_ = transaction;
    if (tr_) {
        tr_->addUser(this);
    }
    // The handle belongs to the attachment, so a prepared statement survives a change of transaction
    // on the same attachment; on another attachment it must be prepared anew.
    if (handle_ && handleDb_ != effectiveDatabase()) {
        releaseHandle(true);
    }
}

// Even the same text drops the handle and with it the bound values; the next use prepares afresh.
void Statement::setSql(const QString& sql) {
    releaseHandle(true);
    sql_ = sql;
}

// The flag decides which text is sent and how the markers are named, so a handle prepared under
// the other setting is no use any more. Without the check, ":NAME" goes to the server untouched.
void Statement::setParamCheck(bool check) {
    if (check != paramCheck_) {
        releaseHandle(true);
        paramCheck_ = check;
    }
}

Transaction& Statement::requireTransaction() const {
    if (!tr_) {
        throw FbError(QStringLiteral("Der SQL-Anweisung ist keine Transaktion zugeordnet."));
    }
    return *tr_;
}

// Asks the engine for one info item about the prepared statement and returns the raw reply.
// Callers check that the first byte is the code of their item before they read on. The API wants a
// pointer it may write through, hence the copy of the handle in this const method.
QByteArray Statement::sqlInfo(char item, int bufferSize) const {
    QByteArray buffer(bufferSize, '\0');
    ISC_STATUS_ARRAY status;
    isc_stmt_handle h = handle_;
    Attachment::BoundedCall call(handleDb_, status);
    if (call.run([&] {
            return isc_dsql_sql_info(status, &h, 1, &item, static_cast<short>(buffer.size()), buffer.data());
        })) {
        throw FbError::fromStatus(status);
    }
    return buffer;
}

// Allocates the handle, sends the text, sizes both descriptors and finds out the statement type.
// Does nothing when already prepared. A failure after the handle exists releases it again, so the
// statement is either fully prepared or not at all.
void Statement::prepare() {
    if (prepared()) {
        return;
    }
    Attachment* db = effectiveDatabase();
    if (!db || !db->connected()) {
        throw FbError(QStringLiteral("Die Datenbank der SQL-Anweisung ist nicht verbunden."));
    }
    Transaction& tr = requireTransaction();
    tr.startIfInactive();

    QStringList names;
    QString text = paramCheck_ ? translateNamedParams(sql_, &names) : sql_;
    // The generated statements end with a line ";", which the server's SQL does not take.
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == QLatin1Char(';'))) {
        text.chop(1);
    }
    const QByteArray bytes = encodeText(text, db->textEncoding());
    const auto dialect = static_cast<unsigned short>(db->sqlDialect());

    ISC_STATUS_ARRAY status;
    isc_stmt_handle h = 0;
    Attachment::BoundedCall call(db, status);
    if (call.run([&] { return isc_dsql_allocate_statement(status, db->handle(), &h); })) {
        throw FbError::fromStatus(status);
    }
    // Stored before the try block, so that releaseHandle() in the catch has a handle to drop.
    handle_ = h;
    handleDb_ = db;
    db->addUser(this); // also when the attachment came from the transaction: it must tell us it detaches
    try {
        // Starts with room for one column. A query with 5 columns comes back with sqld 5 against
        // sqln 1, and only then is the descriptor rebuilt with 5 entries and described again. The
        // input side below works the same way.
        out_ = allocateSqlda(outBuffer_, 1);
        if (call.run([&] {
                return isc_dsql_prepare(status, tr.handle(), &handle_,
                                        static_cast<unsigned short>(bytes.size()), bytes.constData(), dialect,
                                        out_);
            })) {
            throw FbError::fromStatus(status);
        }
        if (out_->sqld > out_->sqln) {
            out_ = allocateSqlda(outBuffer_, out_->sqld);
            if (call.run([&] { return isc_dsql_describe(status, &handle_, dialect, out_); })) {
                throw FbError::fromStatus(status);
            }
        }
        allocateOutput();

        in_ = allocateSqlda(inBuffer_, 1);
        if (call.run([&] { return isc_dsql_describe_bind(status, &handle_, dialect, in_); })) {
            throw FbError::fromStatus(status);
        }
        if (in_->sqld > in_->sqln) {
            in_ = allocateSqlda(inBuffer_, in_->sqld);
            if (call.run([&] { return isc_dsql_describe_bind(status, &handle_, dialect, in_); })) {
                throw FbError::fromStatus(status);
            }
        }
        in_->sqln = in_->sqld;
        // Sized once and then left alone until the handle is released: each XSQLVAR points at the
        // data and the null indicator in its slot, so growing the vector would leave those
        // pointers dangling.
        inputs_.assign(static_cast<size_t>(in_->sqld), InputSlot{});
        for (int i = 0; i < in_->sqld; ++i) {
            XSQLVAR& v = in_->sqlvar[i];
            InputSlot& slot = inputs_[static_cast<size_t>(i)];
            // What the server expects is remembered here, because binding overwrites type, scale
            // and length in the XSQLVAR with those of the value.
            slot.describedType = static_cast<short>(v.sqltype & ~1);
            slot.describedSubType = v.sqlsubtype;
            slot.describedScale = v.sqlscale;
            slot.describedLen = v.sqllen;
            slot.data.assign(static_cast<size_t>(storageSize(v)), 0);
            // The lowest bit says that the value may be null; without it the indicator would not
            // count.
            v.sqltype = static_cast<ISC_SHORT>(slot.describedType | 1);
            v.sqldata = slot.data.data();
            v.sqlind = &slot.ind;
            slot.ind = -1; // unbound parameters are null
        }
        if (paramCheck_) {
            if (names.size() != in_->sqld) {
                // The server counted markers differently (a "?" inside a construct the translation does
                // not know): fall back to positions only.
                names = QStringList();
                for (int i = 0; i < in_->sqld; ++i) {
                    names.append(QString());
                }
            }
            paramNames_ = names;
        } else {
            paramNames_.clear();
            for (int i = 0; i < in_->sqld; ++i) {
                paramNames_.append(QString());
            }
        }

        // The reply is the item code, a two-byte length and the value, low byte first: after the
        // code, 4 0 and then 1 0 0 0 read as length 4 and type 1.
        const QByteArray info = sqlInfo(isc_info_sql_stmt_type, 16);
        type_ = StatementType::Unknown;
        if (info[0] == isc_info_sql_stmt_type) {
            const int len = static_cast<int>(isc_vax_integer(info.constData() + 1, 2));
            type_ =
                static_cast<StatementType>(isc_vax_integer(info.constData() + 3, static_cast<short>(len)));
        }
    } catch (...) {
        releaseHandle(true);
        throw;
    }
}

void Statement::prepareIfNeeded() {
    if (!prepared()) {
        prepare();
    }
}

// Gives each described column its memory and null indicator. The outer vectors get their final
// size before addresses are taken from them. When columns share a name, the first one keeps it:
// with two columns called ID, field("ID") finds the first and the other is reached by index.
void Statement::allocateOutput() {
    fieldByName_.clear();
    const int n = out_->sqld;
    out_->sqln = static_cast<ISC_SHORT>(std::max(n, 1));
    outData_.assign(static_cast<size_t>(n), {});
    outInd_.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = out_->sqlvar[i];
        outData_[static_cast<size_t>(i)].assign(static_cast<size_t>(storageSize(v)), 0);
        v.sqldata = outData_[static_cast<size_t>(i)].data();
        v.sqlind = &outInd_[static_cast<size_t>(i)];
        v.sqltype = static_cast<ISC_SHORT>(v.sqltype | 1);
        const QString key = varName(v).toUpper();
        if (!fieldByName_.contains(key)) {
            fieldByName_.insert(key, i);
        }
    }
}

// Ends the result but keeps the handle, so the statement can run again without a new prepare. Once
// closed, next() gives false and reading a column value throws. The silent form swallows the
// engine's error, for places that only clean up.
void Statement::closeCursor(bool silent) {
    if (cursorOpen_ && handle_) {
        ISC_STATUS_ARRAY status;
        Attachment::BoundedCall call(handleDb_, status);
        if (call.run([&] { return isc_dsql_free_statement(status, &handle_, DSQL_close); }) && !silent) {
            cursorOpen_ = false;
            throw FbError::fromStatus(status);
        }
    }
    cursorOpen_ = false;
    eof_ = true;
    rowValid_ = false;
    pendingRow_ = false;
}

// Drops the handle and what hangs on it: descriptors, bound values, field and parameter positions.
// Param and Field objects made earlier must not be used any more. Text, attachment and transaction
// stay, so that the statement can be prepared again.
void Statement::releaseHandle(bool silent) {
    if (!handle_) {
        return;
    }
    closeCursor(true);
    ISC_STATUS_ARRAY status;
    const bool alive = handleDb_ && handleDb_->connected();
    ISC_STATUS failed = 0;
    if (alive) {
        Attachment::BoundedCall call(handleDb_, status);
        failed = call.run([&] { return isc_dsql_free_statement(status, &handle_, DSQL_drop); });
    }
    handle_ = 0;
    // The registration with db_ stays, since setDatabase() and the destructor look after that one.
    if (handleDb_ && handleDb_ != db_) {
        handleDb_->removeUser(this);
    }
    handleDb_ = nullptr;
    in_ = nullptr;
    out_ = nullptr;
    inBuffer_.reset();
    outBuffer_.reset();
    inputs_.clear();
    outData_.clear();
    outInd_.clear();
    fieldByName_.clear();
    paramNames_.clear();
    paramPositions_.clear();
    type_ = StatementType::Unknown;
    if (failed && !silent) {
        throw FbError::fromStatus(status);
    }
}

void Statement::unprepare() {
    releaseHandle(false);
}

void Statement::close() {
    closeCursor(false);
}

void Statement::clearParams() {
    for (int i = 0; i < static_cast<int>(inputs_.size()); ++i)
        bindNull(i);
}

// An earlier cursor is closed before the new run, which also resets the row flags, so that after a
// statement without a result next() returns false.
void Statement::execute() {
    prepareIfNeeded();
    Transaction& tr = requireTransaction();
    tr.startIfInactive();
    closeCursor(true);
    // Statements kept prepared on this attachment may stand on what the DDL changes.
    if (type_ == StatementType::Ddl)
        handleDb_->forgetKeptStatements();
    const auto dialect = static_cast<unsigned short>(handleDb_->sqlDialect());
    ISC_STATUS_ARRAY status;
    XSQLDA* in = in_->sqld > 0 ? in_ : nullptr;
    const bool hasCursor = type_ == StatementType::Select || type_ == StatementType::SelectForUpdate;
    Attachment::BoundedCall call(handleDb_, status);
    // A select opens a cursor that next() fetches from. A statement that returns columns without
    // being a select, such as EXECUTE PROCEDURE, delivers its one row with the execution itself.
    // The last branch is for statements with no output columns.
    if (hasCursor) {
        if (call.run([&] { return isc_dsql_execute(status, tr.handle(), &handle_, dialect, in); })) {
            throw FbError::fromStatus(status);
        }
        cursorOpen_ = true;
        eof_ = false;
    } else if (out_->sqld > 0) {
        if (call.run([&] { return isc_dsql_execute2(status, tr.handle(), &handle_, dialect, in, out_); })) {
            throw FbError::fromStatus(status);
        }
        // The row is already in outData_: its columns can be read at once, and pendingRow_ makes
        // the first next() return true for it without a fetch. The second next() then reports the
        // end.
        rowValid_ = true;
        pendingRow_ = true;
        eof_ = false;
    } else {
        if (call.run([&] { return isc_dsql_execute(status, tr.handle(), &handle_, dialect, in); })) {
            throw FbError::fromStatus(status);
        }
    }
}

// A fetch overwrites the buffers, so values of the previous row have to be taken before the call.
// Returns false at the end, which the engine signals with 100, and on a statement without a
// result; other codes throw.
bool Statement::next() {
    if (pendingRow_) {
        pendingRow_ = false;
        return true;
    }
    if (!cursorOpen_ || eof_) {
        rowValid_ = false;
        eof_ = true;
        return false;
    }
    ISC_STATUS_ARRAY status;
    Attachment::BoundedCall call(handleDb_, status);
    const ISC_STATUS rc = call.run([&] {
        return isc_dsql_fetch(status, &handle_, static_cast<unsigned short>(handleDb_->sqlDialect()), out_);
    });
    if (rc == 100) {
        eof_ = true;
        rowValid_ = false;
        return false;
    }
    if (rc != 0) {
        rowValid_ = false;
        throw FbError::fromStatus(status);
    }
    rowValid_ = true;
    return true;
}

// Looks only at what prepare() found: before that the list is empty and the answer is false. The
// case of the name does not matter.
bool Statement::hasParam(const QString& name) const {
    return paramNames_.contains(name.toUpper());
}

QStringList Statement::paramNames() const {
    QStringList result;
    for (const QString& n : paramNames_) {
        if (!n.isEmpty() && !result.contains(n)) {
            result.append(n);
        }
    }
    return result;
}

// One Param covers all markers of the name: for "A = :X OR B = :X" it holds positions 0 and 1, and
// setting it binds both. The positions belong to the current handle, so a Param must not be kept
// beyond its release.
Param Statement::param(const QString& name) {
    prepareIfNeeded();
    auto it = paramPositions_.constFind(name);
    if (it == paramPositions_.constEnd()) {
        const QString key = name.toUpper();
        std::vector<int> positions;
        for (int i = 0; i < paramNames_.size(); ++i) {
            if (paramNames_[i] == key) {
                positions.push_back(i);
            }
        }
        if (positions.empty()) {
            throw FbError(QStringLiteral("Parameter \"%1\" nicht gefunden").arg(name));
        }
        // Remembered under the caller's spelling: records ask for the same names row after row.
        it = paramPositions_.insert(name, std::move(positions));
    }
    return Param(this, it.value());
}

Param Statement::param(int position) {
    prepareIfNeeded();
    return Param(this, {checkedPosition(position)});
}

int Statement::checkedPosition(int position) const {
    if (!in_ || position < 0 || position >= in_->sqld) {
        throw FbError(QStringLiteral("Parameter %1 nicht gefunden").arg(position));
    }
    return position;
}

short Statement::describedType(int position) const {
    return inputs_[static_cast<size_t>(position)].describedType;
}

int Statement::fieldIndex(const QString& name) const {
    return fieldByName_.value(name.toUpper(), -1);
}

// Works without a current row: names and types are known from prepare on, and only reading a value
// asks for a row.
Field Statement::field(int index) const {
    if (!out_ || index < 0 || index >= out_->sqld) {
        throw FbError(QStringLiteral("Feld %1 nicht gefunden").arg(index));
    }
    return Field(this, index);
}

Field Statement::field(const QString& name) const {
    const int index = fieldIndex(name);
    if (index < 0) {
        throw FbError(QStringLiteral("Feld \"%1\" nicht gefunden").arg(name));
    }
    return Field(this, index);
}

QStringList Statement::fieldNames() const {
    QStringList names;
    for (int i = 0; i < fieldCount(); ++i) {
        names.append(varName(out_->sqlvar[i]));
    }
    return names;
}

// Asks the engine for its row counters. After a three-byte head the reply holds groups of item
// code, two-byte length and value. A select answers with its select counter, other statements with
// inserts, updates and deletes added up: 2 inserted and 3 updated give 5.
qint64 Statement::rowsAffected() const {
    if (!prepared()) {
        return 0;
    }
    const QByteArray info = sqlInfo(isc_info_sql_records, 64);
    qint64 select = 0;
    qint64 changed = 0;
    if (info[0] != isc_info_sql_records) {
        return 0;
    }
    const char* p = info.constData() + 3;
    const char* end = info.constData() + info.size();
    while (p < end && *p != isc_info_end) {
        const char item = *p++;
        const int len = static_cast<int>(isc_vax_integer(p, 2));
        p += 2;
        const qint64 value =
            isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(p), static_cast<short>(len));
        p += len;
        switch (item) {
        case isc_info_req_select_count:
            select = value;
            break;
        case isc_info_req_insert_count:
        case isc_info_req_update_count:
        case isc_info_req_delete_count:
            changed += value;
            break;
        default:
            break;
        }
    }
    const bool isSelect = type_ == StatementType::Select || type_ == StatementType::SelectForUpdate;
    return isSelect ? select : changed;
}

QString Statement::plan() const {
    if (!prepared()) {
        return {};
    }
    const QByteArray info = sqlInfo(isc_info_sql_get_plan, 16384);
    if (info[0] != isc_info_sql_get_plan) {
        return {};
    }
    const int len = static_cast<int>(isc_vax_integer(info.constData() + 1, 2));
    return QString::fromLatin1(info.constData() + 3, len).trimmed();
}

void Statement::beforeDetach(Attachment& attachment) {
    if (handleDb_ == &attachment) {
        releaseHandle(true);
    }
}

// The handle is released before db_ is cleared; the other way round, releaseHandle() would take
// the attachment for a foreign one and unregister from it.
void Statement::attachmentDestroyed(Attachment& attachment) {
    if (handleDb_ == &attachment) {
        releaseHandle(true);
    }
    if (db_ == &attachment) {
        db_ = nullptr;
    }
}

// The handle stays prepared for the next transaction. rowValid_ is left alone, so plain columns of
// the last row can still be read from the buffers until next() is called, which now returns false.
void Statement::transactionEnding(Transaction&) {
    // The server closes the cursor with the transaction; closing it again would be an error.
    if (cursorOpen_ && handle_) {
        ISC_STATUS_ARRAY status;
        Attachment::BoundedCall call(handleDb_, status);
        call.run([&] { return isc_dsql_free_statement(status, &handle_, DSQL_close); });
    }
    cursorOpen_ = false;
    eof_ = true;
    pendingRow_ = false;
}

void Statement::transactionDestroyed(Transaction& transaction) {
    if (tr_ == &transaction) {
        closeCursor(true);
        tr_ = nullptr;
        if (handle_ && !db_) {
            releaseHandle(true); // the handle's attachment came from this transaction
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Binding

void Statement::bindNull(int position) {
    // Goes back to the described type, since an earlier value may have left its own type and
    // length in the XSQLVAR. The indicator of -1 is what makes the parameter null.
    InputSlot& slot = inputs_[static_cast<size_t>(position)];
    XSQLVAR& v = in_->sqlvar[position];
    v.sqltype = static_cast<ISC_SHORT>(slot.describedType | 1);
    v.sqlsubtype = slot.describedSubType;
    v.sqlscale = slot.describedScale;
    v.sqllen = slot.describedLen;
    XSQLVAR probe = v;
    slot.data.assign(static_cast<size_t>(storageSize(probe)), 0);
    v.sqldata = slot.data.data();
    slot.ind = -1;
}

// Binds a value in its own type and leaves the conversion to the column's type to the server: a
// 32-bit integer may go to a BIGINT. The bytes are copied into the slot, so the caller's variable
// need not live until execute().
void Statement::bindRaw(int position, short sqlType, short subType, short scale, const void* data,
                        int length) {
    InputSlot& slot = inputs_[static_cast<size_t>(position)];
    XSQLVAR& v = in_->sqlvar[position];
    slot.data.assign(static_cast<const char*>(data), static_cast<const char*>(data) + length);
    // An empty text still needs an address to point at; sqllen stays 0.
    if (slot.data.empty()) {
        slot.data.push_back(0);
    }
    v.sqltype = static_cast<ISC_SHORT>(sqlType | 1);
    v.sqlsubtype = subType;
    v.sqlscale = scale;
    v.sqllen = static_cast<ISC_SHORT>(length);
    v.sqldata = slot.data.data();
    slot.ind = 0;
}

// Sends the text as SQL_TEXT with its exact length, so it needs neither padding nor a length
// prefix. The limit counts encoded bytes, not characters.
void Statement::bindText(int position, const QByteArray& bytes) {
    if (bytes.size() > 32765) {
        throw FbError(QStringLiteral("Text zu lang für einen Parameter (%1 Bytes)").arg(bytes.size()));
    }
    const InputSlot& slot = inputs_[static_cast<size_t>(position)];
    const bool textParam = slot.describedType == SQL_TEXT || slot.describedType == SQL_VARYING;
    // A text parameter keeps its character set; for other types the server parses the text.
    const short subType = textParam ? slot.describedSubType : 0;
    bindRaw(position, SQL_TEXT, subType, 0, bytes.constData(), static_cast<int>(bytes.size()));
}

void Statement::bindBlobId(int position, const ISC_QUAD& id) {
    const InputSlot& slot = inputs_[static_cast<size_t>(position)];
    bindRaw(position, SQL_BLOB, slot.describedSubType, 0, &id, sizeof id);
}

// ---------------------------------------------------------------------------------------------------
// Param

void Param::setNull() {
    for (int p : positions_) {
        st_->bindNull(p);
    }
}

void Param::setString(const QString& value) {
    setTextOrBlob(encodeText(value, st_->handleDb_->textEncoding()));
}

// The smallest length among the text markers, since the value has to fit all of them: 30 and 10
// give 10. The unit is bytes, and -1 means that no marker is text.
int Param::textCapacity() const {
    int capacity = -1;
    for (int p : positions_) {
        const Statement::InputSlot& slot = st_->inputs_[static_cast<size_t>(p)];
        if (slot.describedType == SQL_TEXT || slot.describedType == SQL_VARYING)
            capacity = capacity < 0 ? slot.describedLen : std::min<int>(capacity, slot.describedLen);
    }
    return capacity;
}

void Param::setTextOrBlob(const QByteArray& bytes) {
    // A name may stand for a text column in one place and a blob in another.
    std::vector<int> blobs;
    for (int p : positions_) {
        if (st_->describedType(p) == SQL_BLOB) {
            blobs.push_back(p);
        } else {
            st_->bindText(p, bytes);
        }
    }
    if (!blobs.empty()) {
        // A Param for just these positions, so that one blob is written and its id bound to each
        // of them.
        Param(st_, std::move(blobs)).setBlob(bytes);
    }
}

void Param::setInteger(qint32 value) {
    for (int p : positions_) {
        st_->bindRaw(p, SQL_LONG, 0, 0, &value, sizeof value);
    }
}

void Param::setInt64(qint64 value) {
    for (int p : positions_) {
        st_->bindRaw(p, SQL_INT64, 0, 0, &value, sizeof value);
    }
}

void Param::setDouble(double value) {
    for (int p : positions_) {
        switch (st_->describedType(p)) {
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
            // A floating-point value for a date or time is a TDateTime, as the original components took it.
            Param(st_, {p}).setTDateTime(value);
            break;
        default:
            st_->bindRaw(p, SQL_DOUBLE, 0, 0, &value, sizeof value);
        }
    }
}

void Param::setBoolean(bool value) {
    for (int p : positions_) {
        if (st_->describedType(p) == SQL_BOOLEAN) {
            const char b = value ? 1 : 0;
            st_->bindRaw(p, SQL_BOOLEAN, 0, 0, &b, 1);
        } else {
            const qint32 i = value ? 1 : 0;
            st_->bindRaw(p, SQL_LONG, 0, 0, &i, sizeof i);
        }
    }
}

// An invalid date binds null. Otherwise the Julian day is shifted to the engine's day count:
// 01.01.2000 is 2451545, and less 2400001 that gives 51544.
void Param::setDate(const QDate& value) {
    if (!value.isValid()) {
        setNull();
        return;
    }
    const ISC_DATE d = static_cast<ISC_DATE>(value.toJulianDay() - kJulianOfIscDayZero);
    for (int p : positions_) {
        st_->bindRaw(p, SQL_TYPE_DATE, 0, 0, &d, sizeof d);
    }
}

// Milliseconds times 10 give the engine's unit: 12:00 is 43200000 ms and so 432000000. An invalid
// time binds null, whereas midnight is a valid time and binds 0.
void Param::setTime(const QTime& value) {
    if (!value.isValid()) {
        setNull();
        return;
    }
    const ISC_TIME t = static_cast<ISC_TIME>(value.msecsSinceStartOfDay()) * 10;
    for (int p : positions_) {
        st_->bindRaw(p, SQL_TYPE_TIME, 0, 0, &t, sizeof t);
    }
}

void Param::setDateTime(const QDateTime& value) {
    // The date and time as the value shows them: a TIMESTAMP has no zone. A local time the zone skips
    // is an invalid QDateTime that still has both.
    const QDateTime wall = orv::wallClock(value);
    if (!wall.isValid()) {
        setNull();
        return;
    }
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(wall.date().toJulianDay() - kJulianOfIscDayZero);
    ts.timestamp_time = static_cast<ISC_TIME>(wall.time().msecsSinceStartOfDay()) * 10;
    for (int p : positions_) {
        st_->bindRaw(p, SQL_TIMESTAMP, 0, 0, &ts, sizeof ts);
    }
}

void Param::setTDateTime(double value) {
    setDateTime(orv::fromTDateTime(value));
}

// Writes the content to the server at once and binds only the id it gets. A new blob belongs to
// the transaction that created it, so the statement has to be executed in this same transaction.
void Param::setBlob(const QByteArray& value) {
    Transaction& tr = st_->requireTransaction();
    tr.startIfInactive();
    BlobWriter writer(*st_->handleDb_, tr);
    writer.write(value.constData(), value.size());
    const ISC_QUAD id = writer.close();
    for (int p : positions_) {
        st_->bindBlobId(p, id);
    }
}

void Param::setBlobFromDevice(QIODevice& in) {
    Transaction& tr = st_->requireTransaction();
    tr.startIfInactive();
    BlobWriter writer(*st_->handleDb_, tr);
    writer.writeFrom(in);
    const ISC_QUAD id = writer.close();
    for (int p : positions_) {
        st_->bindBlobId(p, id);
    }
}

void Param::setBlobFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FbError(
            QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2").arg(path, file.errorString()));
    }
    setBlobFromDevice(file);
}

// Picks the setter by the type inside the variant. In Qt 6 a variant holding a null QString is not
// itself null, so it goes to setString() as text; an invalid QDate reaches setDate(), which binds
// null.
void Param::setValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        setNull();
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        setBoolean(value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        setInteger(value.toInt());
        break;
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
        setInt64(value.toLongLong());
        break;
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong u = value.toULongLong();
        // The engine's 64-bit integer is signed: above 9223372036854775807 the cast would turn the
        // number negative.
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            throw FbError(QStringLiteral("Zahl zu groß für einen Parameter: %1").arg(u));
        }
        setInt64(static_cast<qint64>(u));
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        setDouble(value.toDouble());
        break;
    case QMetaType::QDate:
        setDate(value.toDate());
        break;
    case QMetaType::QTime:
        setTime(value.toTime());
        break;
    case QMetaType::QDateTime:
        setDateTime(value.toDateTime());
        break;
    case QMetaType::QByteArray:
        setTextOrBlob(value.toByteArray());
        break;
    case QMetaType::QString:
        setString(value.toString());
        break;
    default:
        if (value.canConvert<QString>()) {
            setString(value.toString());
        } else {
            throw FbError(QStringLiteral("Wert des Typs %1 kann nicht gebunden werden")
                              .arg(QString::fromLatin1(value.typeName())));
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Field

const XSQLVAR& Field::var() const {
    // Value access goes through here, so that old buffer contents are not read after the last row.
    // name() and the type methods use sqlvar directly and work without a row.
    if (!st_->rowValid_) {
        throw FbError(QStringLiteral("Keine aktuelle Zeile"));
    }
    return st_->out_->sqlvar[index_];
}

QString Field::name() const {
    return varName(st_->out_->sqlvar[index_]);
}
short Field::sqlType() const {
    return static_cast<short>(st_->out_->sqlvar[index_].sqltype & ~1);
}
short Field::sqlSubType() const {
    return st_->out_->sqlvar[index_].sqlsubtype;
}
short Field::sqlScale() const {
    return st_->out_->sqlvar[index_].sqlscale;
}
bool Field::isBlob() const {
    return sqlType() == SQL_BLOB;
}

bool Field::isNull() const {
    const XSQLVAR& v = var();
    return (v.sqltype & 1) && v.sqlind && *v.sqlind < 0;
}

// A CHAR comes in its full declared length with trailing blanks, a VARCHAR in the length its first
// two bytes state, and a blob is read from the server, which takes a transaction. Null gives an
// empty array. Other types give the text of asString(), which does not call back here for them.
QByteArray Field::rawBytes() const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return {};
    }
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
        return QByteArray(v.sqldata, v.sqllen);
    case SQL_VARYING: {
        const auto len = static_cast<unsigned short>(isc_vax_integer(v.sqldata, 2));
        return QByteArray(v.sqldata + 2, len);
    }
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, v.sqldata, sizeof id);
        BlobReader reader(*st_->handleDb_, st_->requireTransaction(), id);
        return reader.readAll();
    }
    default:
        return asString().toLatin1();
    }
}

// Null gives an invalid QVariant. Blobs are fetched here, because the buffer holds just their id;
// subtype 1 is text and gets decoded, other subtypes stay bytes.
QVariant Field::asVariant() const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return {};
    }
    if ((v.sqltype & ~1) == SQL_BLOB) {
        const QByteArray bytes = rawBytes();
        if (v.sqlsubtype == 1) {
            return QVariant(decodeText(bytes, st_->handleDb_->textEncoding()));
        }
        return QVariant(bytes);
    }
    return valueOfColumnData(v.sqltype, v.sqlsubtype, v.sqlscale, v.sqllen, v.sqldata,
                             st_->handleDb_->textEncoding());
}

// Needs only the bytes and their description, no statement or current row, so it works on a copied
// row as well. Types not listed give an invalid QVariant, blobs among them.
QVariant valueOfColumnData(short sqlType, short sqlSubType, short sqlScale, short sqlLen, const char* data,
                           TextEncoding encoding) {
    // The engine states decimals as a negative scale: 12345 with scale -2 is 12345 / 100 = 123.45.
    // Scaled numbers come out as double, unscaled ones as integers.
    const int scale = -sqlScale;
    switch (sqlType & ~1) {
    case SQL_SHORT: {
        short s;
        // Copied rather than cast, since data need not be aligned for the type.
        std::memcpy(&s, data, sizeof s);
        return scale > 0 ? QVariant(s / pow10(scale)) : QVariant(static_cast<int>(s));
    }
    case SQL_LONG: {
        ISC_LONG l;
        std::memcpy(&l, data, sizeof l);
        return scale > 0 ? QVariant(l / pow10(scale)) : QVariant(static_cast<int>(l));
    }
    case SQL_INT64: {
        ISC_INT64 l;
        std::memcpy(&l, data, sizeof l);
        return scale > 0 ? QVariant(static_cast<double>(l) / pow10(scale))
                         : QVariant(static_cast<qlonglong>(l));
    }
    case SQL_FLOAT: {
        float f;
        std::memcpy(&f, data, sizeof f);
        return QVariant(static_cast<double>(f));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double d;
        std::memcpy(&d, data, sizeof d);
        return QVariant(d);
    }
    case SQL_TEXT:
    case SQL_VARYING: {
        const char* text = data;
        int length = sqlLen;
        if ((sqlType & ~1) == SQL_VARYING) {
            length = static_cast<unsigned short>(isc_vax_integer(data, 2));
            text = data + 2;
        }
        // The bytes stay where they are; only the decoded text is allocated.
        const QByteArray bytes = QByteArray::fromRawData(text, length);
        if ((sqlSubType & 0xff) == 1) { // OCTETS
            return QVariant(QByteArray(text, length));
        }
        return QVariant(decodeText(bytes, encoding));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, data, sizeof d);
        return QVariant(QDate::fromJulianDay(d + kJulianOfIscDayZero));
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, data, sizeof t);
        return QVariant(QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / 10)));
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, data, sizeof ts);
        return QVariant(timestampValue(ts));
    }
    case SQL_BOOLEAN:
        return QVariant(*data != 0);
    default:
        return {};
    }
}

// Null gives an empty string. Dates are written day first, times without their milliseconds. A
// blob is decoded as text whatever its subtype, where asVariant() decodes only subtype 1.
QString Field::asString() const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return {};
    }
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB:
        return decodeText(rawBytes(), st_->handleDb_->textEncoding());
    case SQL_TYPE_DATE:
        return asDate().toString(QStringLiteral("dd.MM.yyyy"));
    case SQL_TYPE_TIME:
        return asTime().toString(QStringLiteral("HH:mm:ss"));
    case SQL_TIMESTAMP:
        return asDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QString::number(asDouble(), 'g', 15);
    default:
        return asVariant().toString();
    }
}

qint32 Field::asInteger() const {
    const qint64 v = asInt64();
    return static_cast<qint32>(v);
}

// Null gives 0, so ask isNull() where the difference counts. Floating-point and scaled numbers are
// rounded, halves away from zero: 2.5 gives 3 and -2.5 gives -3. Text must be a whole number once
// the blanks around it are trimmed; "12.5" throws.
qint64 Field::asInt64() const {
    if (isNull()) {
        return 0;
    }
    const QVariant value = asVariant();
    switch (value.metaType().id()) {
    case QMetaType::Double:
        return std::llround(value.toDouble());
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (!ok) {
            throw FbError(QStringLiteral("\"%1\" ist keine ganze Zahl").arg(value.toString()));
        }
        return n;
    }
    default:
        return value.toLongLong();
    }
}

// Text is read with a decimal point, so "1,5" throws. Dates and times go through asTDateTime(),
// which converts those types itself and so does not call back here.
double Field::asDouble() const {
    if (isNull()) {
        return 0.0;
    }
    const QVariant value = asVariant();
    if (value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (!ok) {
            throw FbError(QStringLiteral("\"%1\" ist keine Zahl").arg(value.toString()));
        }
        return d;
    }
    if (value.metaType().id() == QMetaType::QDateTime || value.metaType().id() == QMetaType::QDate ||
        value.metaType().id() == QMetaType::QTime) {
        return asTDateTime();
    }
    return value.toDouble();
}

bool Field::asBoolean() const {
    if (isNull()) {
        return false;
    }
    return asVariant().toBool();
}

// A DATE is read straight from the buffer and a TIMESTAMP loses its time. Other types depend on
// what QVariant can convert; where it cannot, the date is invalid.
QDate Field::asDate() const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return {};
    }
    ISC_DATE d;
    switch (v.sqltype & ~1) {
    case SQL_TYPE_DATE:
        std::memcpy(&d, v.sqldata, sizeof d);
        return QDate::fromJulianDay(d + kJulianOfIscDayZero);
    case SQL_TIMESTAMP:
        return asDateTime().date();
    default:
        return asVariant().toDate();
    }
}

QTime Field::asTime() const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return {};
    }
    ISC_TIME t;
    switch (v.sqltype & ~1) {
    case SQL_TYPE_TIME:
        std::memcpy(&t, v.sqldata, sizeof t);
        return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / 10));
    case SQL_TIMESTAMP:
        return asDateTime().time();
    default:
        return asVariant().toTime();
    }
}

QDateTime Field::asDateTime() const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return {};
    }
    switch (v.sqltype & ~1) {
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, v.sqldata, sizeof ts);
        return timestampValue(ts);
    }
    case SQL_TYPE_DATE:
        return orv::wallClock(asDate());
    default:
        return orv::wallClockFromVariant(asVariant());
    }
}

double Field::asTDateTime() const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return 0.0;
    }
    switch (v.sqltype & ~1) {
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
        return orv::toTDateTime(asDateTime());
    case SQL_TYPE_TIME:
        return orv::toTDateTime(orv::tDateTimeEpoch(), asTime());
    default:
        return asDouble();
    }
}

// Text and blobs come as stored, without decoding. Other types give the asString() text in the
// attachment's encoding, where rawBytes() would give Latin-1.
QByteArray Field::asByteArray() const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return {};
    }
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB:
        return rawBytes();
    default:
        return encodeText(asString(), st_->handleDb_->textEncoding());
    }
}

qint64 Field::blobSize() const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return 0;
    }
    if ((v.sqltype & ~1) != SQL_BLOB) {
        return rawBytes().size();
    }
    ISC_QUAD id;
    std::memcpy(&id, v.sqldata, sizeof id);
    BlobReader reader(*st_->handleDb_, st_->requireTransaction(), id);
    return reader.size();
}

void Field::readBlob(QIODevice& out) const {
    const XSQLVAR& v = var();
    if (isNull()) {
        return;
    }
    if ((v.sqltype & ~1) != SQL_BLOB) {
        const QByteArray bytes = rawBytes();
        if (out.write(bytes) != bytes.size()) {
            throw FbError(QStringLiteral("Blob konnte nicht geschrieben werden: %1").arg(out.errorString()));
        }
        return;
    }
    ISC_QUAD id;
    std::memcpy(&id, v.sqldata, sizeof id);
    BlobReader reader(*st_->handleDb_, st_->requireTransaction(), id);
    reader.readAll(out);
}

QByteArray Field::blobId() const {
    const XSQLVAR& v = var();
    if (isNull() || (v.sqltype & ~1) != SQL_BLOB) {
        return QByteArray();
    }
    return QByteArray(v.sqldata, sizeof(ISC_QUAD));
}

// The file is truncated on opening and readBlob() writes nothing for null, so a null column leaves
// an empty file.
void Field::readBlobToFile(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FbError(
            QStringLiteral("Datei \"%1\" kann nicht geschrieben werden: %2").arg(path, file.errorString()));
    }
    readBlob(file);
    // QFile buffers its writes, so a full disk may show only here; left to the destructor, the
    // error would go unnoticed.
    if (!file.flush()) {
        throw FbError(
            QStringLiteral("Datei \"%1\" kann nicht geschrieben werden: %2").arg(path, file.errorString()));
    }
}

} // namespace orv::fb
