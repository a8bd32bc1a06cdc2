#pragma once

#include "fb/Attachment.h"
#include "fb/FbError.h"
#include "fb/Transaction.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv::fb {

// One statement of a script: its text without the terminator and the 0-based index of the script line
// it starts on.
struct ScriptStatement {
    enum class Kind { Sql, SetTerm, Commit, Rollback, SetAutoDdl, Ignored };
    Kind kind = Kind::Sql;
    QString sql;
    int lineIndex = 0;
    QString argument; // the new terminator of SET TERM, "ON"/"OFF" of SET AUTODDL
};

// What stopped a script: the statement, its line and the error (with the server's codes when the
// server raised it).
struct ScriptError {
    QString statement;
    int lineIndex = 0; // 0-based line of the script where the statement starts
    QString message;
    std::optional<FbError> serverError;
};

// Splits a script into statements. Understands SET TERM (procedure and trigger bodies with their own
// terminator), "--" and "/* */" comments, string literals and quoted identifiers; ":VAR" references
// in PSQL bodies stay as they are. Besides SQL it knows the script commands COMMIT [WORK], ROLLBACK
// [WORK], SET AUTODDL ON|OFF, and ignores SET SQL DIALECT and SET NAMES (the attachment fixes both).
// A last statement without terminator is accepted. Returns false with *error set on an unterminated
// comment or literal or an empty SET TERM.
bool parseScript(const QString& script, const QString& terminator, QList<ScriptStatement>* statements,
                 ScriptError* error);

// The script component: runs a script of statements on an attachment in the caller's transaction.
// Validation is syntactic only, because statements may use objects that earlier statements of the same
// script create. On an error the run stops at that statement and reports it; what ran before stays as
// the commit mode left it, and the caller decides what follows.
class ScriptRunner {
public:
    enum class CommitMode {
        // Every statement in the caller's transaction; the caller commits.
        PerScript,
        // Schema statements (DDL) each in a transaction of their own, committed at once and rolled back
        // when they fail; data statements in the caller's transaction (the "auto DDL" of isql).
        PerSchemaStatement,
        // Every statement in a transaction of its own, committed at once.
        PerStatement,
    };

    ScriptRunner(Attachment* database = nullptr, Transaction* transaction = nullptr);

    void setDatabase(Attachment* database) { db_ = database; }
    Attachment* database() const { return db_; }
    void setTransaction(Transaction* transaction) { tr_ = transaction; }
    Transaction* transaction() const { return tr_; }
    void setScript(const QString& script) { script_ = script; }
    const QString& script() const { return script_; }
    void setTerminator(const QString& terminator) { terminator_ = terminator; }
    void setCommitMode(CommitMode mode) { mode_ = mode; }
    CommitMode commitMode() const { return mode_; }

    bool validate();
    // Validates and runs; false when parsing or a statement failed (see lastError()).
    bool execute();
    const ScriptError& lastError() const { return error_; }
    // Statements run successfully by the last execute().
    int executedCount() const { return executed_; }

private:
    void runStatement(const ScriptStatement& statement, CommitMode mode);

    Attachment* db_;
    Transaction* tr_;
    QString script_;
    QString terminator_ = QStringLiteral(";");
    CommitMode mode_ = CommitMode::PerScript;
    ScriptError error_;
    int executed_ = 0;
};

} // namespace orv::fb
