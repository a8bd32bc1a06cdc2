#pragma once

#include "fb/Attachment.h"
#include "fb/Transaction.h"

#include <ibase.h>

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <memory>
#include <vector>

namespace orv::fb {

class Statement;

// Translates the named-parameter form (":vcSurrogat_", case-insensitive; a name may occur more than
// once) into Firebird's positional "?" markers. String literals, quoted identifiers and comments are
// copied unchanged; a bare "?" stays an unnamed parameter. `names` receives one entry per marker in
// order (empty for a bare "?"), upper-cased.
QString translateNamedParams(const QString& sql, QStringList* names);

// A savepoint command ("savepoint NAME", "release savepoint NAME only", "rollback to savepoint NAME") in
// `tr`, sent with one call and nothing prepared: savepoint names are new for every operation, so a
// prepared statement would serve once. Raises FbError for any other text.
void executeSavepointCommand(Attachment& db, Transaction& tr, const QString& sql);

enum class StatementType {
    Unknown = 0,
    Select = isc_info_sql_stmt_select,
    Insert = isc_info_sql_stmt_insert,
    Update = isc_info_sql_stmt_update,
    Delete = isc_info_sql_stmt_delete,
    Ddl = isc_info_sql_stmt_ddl,
    ExecProcedure = isc_info_sql_stmt_exec_procedure,
    SelectForUpdate = isc_info_sql_stmt_select_for_upd,
    SetGenerator = isc_info_sql_stmt_set_generator,
    Savepoint = isc_info_sql_stmt_savepoint,
};

// A column of the current row. The value is read from the statement's row buffer, so a Field is
// valid until the next fetch, execute or close of its statement.
//
// Type map: SMALLINT and INTEGER give int; BIGINT and NUMERIC(18) (scale 0) qlonglong; scaled NUMERIC
// and DECIMAL, FLOAT and DOUBLE PRECISION double; CHAR and VARCHAR QString (through the attachment's
// character set; OCTETS columns QByteArray); DATE QDate, TIME QTime, TIMESTAMP QDateTime as a wall-clock
// value (orv::wallClock; asTDateTime() gives the TDateTime value); BOOLEAN bool; BLOB SUB_TYPE TEXT QString,
// other blobs QByteArray. A null column gives an invalid QVariant.
class Field {
public:
    Field(const Statement* statement, int index) : st_(statement), index_(index) {}

    int index() const { return index_; }
    QString name() const;
    short sqlType() const;
    short sqlSubType() const;
    short sqlScale() const;
    bool isNull() const;
    bool isBlob() const;

    QVariant asVariant() const;
    QString asString() const;
    qint32 asInteger() const;
    qint64 asInt64() const;
    double asDouble() const;
    bool asBoolean() const;
    QDate asDate() const;
    QTime asTime() const;
    QDateTime asDateTime() const;
    double asTDateTime() const;
    QByteArray asByteArray() const;

    // Blobs: the size is known before reading; reading streams segments into the device, so a large
    // blob can go straight to a file. A null blob has size 0 and writes nothing.
    qint64 blobSize() const;
    void readBlob(QIODevice& out) const;
    void readBlobToFile(const QString& path) const;
    // The id the row holds for a blob column (empty for NULL). It tells nothing about the value: the
    // engine hands the same id out again for another value (a row updated in turn gets 96:1, 96:2,
    // 96:1, ...); whether a value changed is told by the row's version or the blob's bytes.
    QByteArray blobId() const;

private:
    const XSQLVAR& var() const;
    QByteArray rawBytes() const; // text columns and blobs as stored

    const Statement* st_;
    int index_;
};

// The value of a column from the bytes the engine delivered for it (a row buffer or a copy of one), as
// Field::asVariant gives it; not for blobs, whose bytes are read from the database.
QVariant valueOfColumnData(short sqlType, short sqlSubType, short sqlScale, short sqlLen, const char* data,
                           TextEncoding encoding);

// One named (or positional) parameter. Setting a value applies to every place the name occurs. The
// value's own type travels to the server, which converts it to the parameter's type (an integer into a
// NUMERIC, a text into a DATE column, ...), the way the original components converted on assignment.
class Param {
public:
    Param(Statement* statement, std::vector<int> positions)
        : st_(statement), positions_(std::move(positions)) {}

    void setNull();
    void setValue(const QVariant& value); // invalid or null QVariant binds null
    void setString(const QString& value);
    void setInteger(qint32 value);
    void setInt64(qint64 value);
    // Into a DATE, TIME or TIMESTAMP parameter a double is taken as TDateTime.
    void setDouble(double value);
    void setBoolean(bool value);
    void setDate(const QDate& value);
    void setTime(const QTime& value);
    // The value's own date and time, whatever its zone; NULL without them.
    void setDateTime(const QDateTime& value);
    void setTDateTime(double value);
    // Blob parameters: the content is written into a new blob of the statement's transaction at once,
    // in segments; a device or file is streamed and never held in memory whole.
    void setBlob(const QByteArray& value);
    void setBlobFromDevice(QIODevice& in);
    void setBlobFromFile(const QString& path);
    // The most bytes a text bound here can take (the declared length of the column or cast it stands
    // for, in the connection's character set); -1 when it stands for no text of fixed length.
    int textCapacity() const;

private:
    void setTextOrBlob(const QByteArray& bytes);

    Statement* st_;
    std::vector<int> positions_;
};

// A prepared statement on an attachment, executed in a transaction: prepare once, execute many.
// Statements with a result set are read with next(); EXECUTE PROCEDURE and statements with RETURNING
// deliver their one row at once (next() reports it once, for loops written for both kinds).
// A statement given no attachment of its own uses its transaction's default database. An inactive
// transaction is started by prepare, execute and blob binding, as the original datasets did.
class Statement : public AttachmentUser, public TransactionUser {
public:
    explicit Statement(Attachment* database = nullptr, Transaction* transaction = nullptr);
    Statement(Transaction& transaction, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void setDatabase(Attachment* database);
    Attachment* database() const { return db_; }
    void setTransaction(Transaction* transaction);
    Transaction* transaction() const { return tr_; }

    // Changing the text unprepares the statement.
    void setSql(const QString& sql);
    const QString& sql() const { return sql_; }
    // With the check off the text goes to the server unchanged (PSQL bodies with ":VAR" references).
    void setParamCheck(bool check);
    bool paramCheck() const { return paramCheck_; }

    void prepare();
    bool prepared() const { return handle_ != 0; }
    void unprepare();
    StatementType type() const { return type_; }

    int paramCount() const { return static_cast<int>(paramNames_.size()); }
    bool hasParam(const QString& name) const;
    Param param(const QString& name);
    Param param(int position);
    // Upper-cased parameter names in order of first occurrence.
    QStringList paramNames() const;
    // Every parameter back to null, as after the prepare.
    void clearParams();

    void execute();
    bool next();
    bool eof() const { return eof_; }
    bool open() const { return cursorOpen_; }
    void close();

    int fieldCount() const { return out_ ? out_->sqld : 0; }
    int fieldIndex(const QString& name) const; // -1 when missing
    Field field(int index) const;
    Field field(const QString& name) const; // raises FbError when missing
    QStringList fieldNames() const;

    // Rows inserted, updated or deleted by the last execution (rows fetched for a select).
    qint64 rowsAffected() const;
    // The server's access plan of the prepared statement.
    QString plan() const;

    void beforeDetach(Attachment& attachment) override;
    void attachmentDestroyed(Attachment& attachment) override;
    void transactionEnding(Transaction& transaction) override;
    void transactionDestroyed(Transaction& transaction) override;

private:
    friend class Field;
    friend class Param;
    friend class RowStore;

    struct InputSlot {
        std::vector<char> data;
        short ind = -1;
        short describedType = 0;
        short describedSubType = 0;
        short describedScale = 0;
        short describedLen = 0;
    };

    Attachment* effectiveDatabase() const;
    Transaction& requireTransaction() const;
    void prepareIfNeeded();
    QByteArray sqlInfo(char item, int bufferSize) const;
    void allocateOutput();
    void releaseHandle(bool silent);
    void closeCursor(bool silent);

    // Binding helpers used by Param.
    void bindNull(int position);
    void bindRaw(int position, short sqlType, short subType, short scale, const void* data, int length);
    void bindText(int position, const QByteArray& bytes);
    void bindBlobId(int position, const ISC_QUAD& id);
    int checkedPosition(int position) const;
    short describedType(int position) const;

    Attachment* db_ = nullptr;
    Attachment* handleDb_ = nullptr; // the attachment the handle was allocated on
    Transaction* tr_ = nullptr;
    QString sql_;
    bool paramCheck_ = true;
    isc_stmt_handle handle_ = 0;
    StatementType type_ = StatementType::Unknown;
    QStringList paramNames_; // one per position, upper-cased, empty for "?"
    QHash<QString, std::vector<int>> paramPositions_;
    std::unique_ptr<char[]> inBuffer_;
    std::unique_ptr<char[]> outBuffer_;
    XSQLDA* in_ = nullptr;
    XSQLDA* out_ = nullptr;
    std::vector<InputSlot> inputs_;
    std::vector<std::vector<char>> outData_;
    std::vector<short> outInd_;
    QHash<QString, int> fieldByName_;
    bool cursorOpen_ = false;
    bool eof_ = true;
    bool rowValid_ = false;
    bool pendingRow_ = false;
};

} // namespace orv::fb
