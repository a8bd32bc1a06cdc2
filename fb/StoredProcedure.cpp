/*
 * Builds an "execute procedure" text with one positional mark per input and maps input names to
 * those positions. prepare() reads the input names from the system tables and prepares the text;
 * param() and execProc() call it first, so callers need not. A new name or attachment discards the
 * input names, while a new transaction keeps them. ProcedureBinding switches attachment and
 * transaction for a scope and restores both in its destructor.
 */
#include "fb/StoredProcedure.h"

#include "fb/FbError.h"

namespace orv::fb {

namespace {

// Procedure names come from the program, never from input; quoting still keeps an odd name intact.
QString quotedName(const QString& name, int dialect) {
    // Below dialect 3 double quotes delimit strings, not identifiers, so the name goes in bare and
    // a blank or semicolon in it is refused.
    if (dialect < 3) {
        for (QChar c : name) {
            if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'))) {
                throw FbError(QStringLiteral("Ungültiger Prozedurname \"%1\"").arg(name));
            }
        }
        return name;
    }
    QString q = name;
    // An embedded quote is doubled: A"B becomes "A""B".
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

StoredProcedure::StoredProcedure(Attachment* database, Transaction* transaction, const QString& name)
    : database_(database), name_(name.trimmed().toUpper()), statement_(database, transaction) {}

void StoredProcedure::setDatabase(Attachment* database) {
    if (database != database_) {
        database_ = database;
        inputs_.clear();
        statement_.setDatabase(database);
    }
}

void StoredProcedure::setTransaction(Transaction* transaction) {
    statement_.setTransaction(transaction);
}

void StoredProcedure::setStoredProcName(const QString& name) {
    const QString upper = name.trimmed().toUpper();
    // Compared after trimming and upper-casing, so " calc " for CALC keeps the prepared statement.
    if (upper != name_) {
        name_ = upper;
        unprepare();
    }
}

void StoredProcedure::unprepare() {
    inputs_.clear();
    statement_.setSql(QString());
}

void StoredProcedure::prepare() {
    if (statement_.prepared()) {
        return;
    }
    if (!database_ || !statement_.transaction()) {
        throw FbError(QStringLiteral("Der Prozedur \"%1\" ist keine Datenbank oder Transaktion zugeordnet.")
                          .arg(name_));
    }
    // Type 0 selects inputs only, and the package condition keeps out parameters of a packaged
    // procedure with the same name. The order by matters: param() relies on list position matching
    // mark position.
    Statement meta(database_, statement_.transaction());
    meta.setSql(QStringLiteral("select trim(rdb$parameter_name) from rdb$procedure_parameters "
                               "where rdb$procedure_name = :name and rdb$parameter_type = 0 "
                               "and rdb$package_name is null order by rdb$parameter_number"));
    meta.param(QStringLiteral("name")).setString(name_);
    meta.execute();
    QStringList inputs;
    while (meta.next()) {
        inputs.append(meta.field(0).asString().toUpper());
    }
    meta.close();

    QString sql = QStringLiteral("execute procedure ") + quotedName(name_, database_->sqlDialect());
    // Two inputs give "(?, ?)"; a procedure without inputs gets no parentheses.
    if (!inputs.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < inputs.size(); ++i) {
            marks.append(QStringLiteral("?"));
        }
        sql += QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    statement_.setSql(sql);
    statement_.prepare();
    // Assigned last, so an exception above leaves the list as it was.
    inputs_ = inputs;
}

Param StoredProcedure::param(const QString& name) {
    prepare();
    const qsizetype index = inputs_.indexOf(name.trimmed().toUpper());
    if (index < 0) {
        throw FbError(QStringLiteral("Parameter \"%1\" der Prozedur \"%2\" nicht gefunden").arg(name, name_));
    }
    return statement_.param(static_cast<int>(index));
}

void StoredProcedure::execProc() {
    prepare();
    statement_.execute();
}

// The initialisers save the old binding before the body replaces it. The procedure is held by
// reference and must outlive this object.
ProcedureBinding::ProcedureBinding(StoredProcedure& procedure, Attachment* database, Transaction* transaction)
    : procedure_(procedure), previousDatabase_(procedure.database()),
      previousTransaction_(procedure.transaction()) {
    procedure_.setDatabase(database);
    procedure_.setTransaction(transaction);
}

ProcedureBinding::~ProcedureBinding() {
    // If the attachments differ, this empties the input names again.
    procedure_.setDatabase(previousDatabase_);
    procedure_.setTransaction(previousTransaction_);
}

} // namespace orv::fb
