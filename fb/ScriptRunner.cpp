/*
 * Splits an SQL script into statements and runs them one after another until one fails.
 * parseScript walks the text once, cuts it at the terminator then in force and lets classify tell
 * script commands from SQL. execute() parses the whole script before it runs the first statement,
 * so a syntax error near the end means that nothing runs. It then handles the script commands
 * itself and passes SQL to runStatement, which picks the transaction by commit mode. Both phases
 * report through error_, which validate() and execute() reset first.
 */
#include "fb/ScriptRunner.h"

#include "fb/Statement.h"

#include <QRegularExpression>

namespace orv::fb {

namespace {

// Runs of white space shrink to one blank, so that "commit" and "work" on two lines still compare
// equal to "COMMIT WORK".
QString simplifiedUpper(const QString& s) {
    return s.simplified().toUpper();
}

// The kind is decided on the normalised text, while sql keeps the statement as written. What
// matches no script command stays Kind::Sql, the default.
ScriptStatement classify(const QString& text, int lineIndex) {
    ScriptStatement st;
    st.sql = text;
    st.lineIndex = lineIndex;
    const QString u = simplifiedUpper(text);
    // Takes exactly one word: with ";" in force, "SET TERM ^ ;" arrives here as "SET TERM ^" and
    // gives "^".
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = setTerm.match(text.trimmed());
    if (m.hasMatch()) {
        st.kind = ScriptStatement::Kind::SetTerm;
        st.argument = m.captured(1);
    } else if (u == QLatin1String("COMMIT") || u == QLatin1String("COMMIT WORK")) {
        st.kind = ScriptStatement::Kind::Commit;
    } else if (u == QLatin1String("ROLLBACK") || u == QLatin1String("ROLLBACK WORK")) {
        st.kind = ScriptStatement::Kind::Rollback;
    } else if (u == QLatin1String("SET AUTODDL ON") || u == QLatin1String("SET AUTODDL OFF") ||
               u == QLatin1String("SET AUTO ON") || u == QLatin1String("SET AUTO OFF")) {
        st.kind = ScriptStatement::Kind::SetAutoDdl;
        // Section 2 is the third word: "SET AUTODDL OFF" gives "OFF".
        st.argument = u.section(QLatin1Char(' '), 2);
    } else if (u.startsWith(QLatin1String("SET SQL DIALECT ")) || u.startsWith(QLatin1String("SET NAMES "))) {
        st.kind = ScriptStatement::Kind::Ignored;
    }
    return st;
}

} // namespace

bool parseScript(const QString& script, const QString& initialTerminator, QList<ScriptStatement>* statements,
                 ScriptError* error) {
    QString term = initialTerminator;
    const qsizetype n = script.size();
    qsizetype i = 0;
    int line = 0;
    // Returns false, so that a caller can report and leave in one step. serverError is cleared
    // because the server had no part in a syntax error.
    auto fail = [&](const QString& message, qsizetype from, int atLine) {
        if (error) {
            error->statement = script.mid(from, 200).trimmed();
            error->lineIndex = atLine;
            error->message = message;
            error->serverError.reset();
        }
        return false;
    };

    while (i < n) {
        // Between statements: blanks and comments.
        const QChar c = script[i];
        if (c == QLatin1Char('\n')) {
            ++line;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
            // Stops at the line break without taking it, so that the branch above counts the line.
            while (i < n && script[i] != QLatin1Char('\n')) {
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && script[i + 1] == QLatin1Char('*')) {
            const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) {
                return fail(QStringLiteral("Kommentar ohne Ende"), i, line);
            }
            // The jump passes the line breaks inside the comment, so they are counted here;
            // otherwise the line index of later statements would be too small.
            line += static_cast<int>(script.mid(i, end + 2 - i).count(QLatin1Char('\n')));
            i = end + 2;
            continue;
        }

        // A statement: up to the terminator outside literals and comments.
        const qsizetype start = i;
        const int startLine = line;
        QString text;
        bool terminated = false;
        while (i < n) {
            const QChar d = script[i];
            // Literals and comments are consumed whole further down, so a terminator inside them
            // never gets to this test.
            if (script.mid(i, term.size()).compare(term, Qt::CaseInsensitive) == 0) {
                i += term.size();
                terminated = true;
                break;
            }
            if (d == QLatin1Char('\'') || d == QLatin1Char('"')) {
                // A doubled quote belongs to the literal: in 'it''s' the scan steps over the inner
                // pair and ends at the last quote.
                qsizetype j = i + 1;
                for (;;) {
                    if (j >= n) {
                        return fail(QStringLiteral("Zeichenkette ohne Ende"), start, startLine);
                    }
                    if (script[j] == d) {
                        if (j + 1 < n && script[j + 1] == d) {
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    ++j;
                }
                const QString part = script.mid(i, j + 1 - i);
                line += static_cast<int>(part.count(QLatin1Char('\n')));
                text += part;
                i = j + 1;
                continue;
            }
            if (d == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
                qsizetype j = script.indexOf(QLatin1Char('\n'), i);
                j = j < 0 ? n : j;
                // Comments inside a statement stay in its text, unlike those between statements.
                text += script.mid(i, j - i);
                i = j;
                continue;
            }
            if (d == QLatin1Char('/') && i + 1 < n && script[i + 1] == QLatin1Char('*')) {
                const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
                if (end < 0) {
                    return fail(QStringLiteral("Kommentar ohne Ende"), start, startLine);
                }
                const QString part = script.mid(i, end + 2 - i);
                line += static_cast<int>(part.count(QLatin1Char('\n')));
                text += part;
                i = end + 2;
                continue;
            }
            if (d == QLatin1Char('\n')) {
                ++line;
            }
            text += d;
            ++i;
        }
        Q_UNUSED(terminated);
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            continue; // a lone terminator
        }
        ScriptStatement st = classify(trimmed, startLine);
        if (st.kind == ScriptStatement::Kind::SetTerm) {
            if (st.argument.isEmpty()) {
                return fail(QStringLiteral("SET TERM ohne Abschlusszeichen"), start, startLine);
            }
            // Applies from the next statement on; the SET TERM itself still ended with the old
            // terminator.
            term = st.argument;
        } else if (simplifiedUpper(trimmed).startsWith(QLatin1String("SET TERM"))) {
            // Reached by a bare SET TERM or one with several words, which the pattern in classify
            // does not take.
            return fail(QStringLiteral("SET TERM ohne Abschlusszeichen"), start, startLine);
        }
        // validate() passes no list, as it wants only the verdict.
        if (statements) {
            statements->append(st);
        }
    }
    return true;
}

ScriptRunner::ScriptRunner(Attachment* database, Transaction* transaction)
    : db_(database), tr_(transaction) {}

bool ScriptRunner::validate() {
    error_ = ScriptError();
    return parseScript(script_, terminator_, nullptr, &error_);
}

// A failure leaves as an FbError, which execute() turns into error_. Parameter checking is off
// because a ":VAR" in a procedure body would otherwise become a "?" marker.
void ScriptRunner::runStatement(const ScriptStatement& statement, CommitMode mode) {
    if (mode == CommitMode::PerScript) {
        Statement st(db_, tr_);
        st.setParamCheck(false);
        st.setSql(statement.sql);
        st.execute();
        return;
    }
    // Declared before st and so destroyed after it: the statement lets go of the transaction while
    // that still exists.
    Transaction own(db_, tr_->params());
    own.start();
    Statement st(db_, &own);
    st.setParamCheck(false);
    st.setSql(statement.sql);
    st.prepare();
    // The type is known only after prepare, which already needed a transaction. The handle
    // survives the move to tr_, since the attachment stays the same.
    if (mode == CommitMode::PerSchemaStatement && st.type() != StatementType::Ddl) {
        // Data statements stay in the caller's transaction.
        st.setTransaction(tr_);
        own.rollback();
        st.execute();
        return;
    }
    st.execute();
    st.unprepare();
    own.commit(); // on failure the destructor rolls back
}

bool ScriptRunner::execute() {
    error_ = ScriptError();
    executed_ = 0;
    QList<ScriptStatement> statements;
    if (!parseScript(script_, terminator_, &statements, &error_)) {
        return false;
    }
    if (!db_ || !tr_) {
        error_.message = QStringLiteral("Dem Skript ist keine Datenbank oder Transaktion zugeordnet.");
        return false;
    }
    // A local copy, so that SET AUTODDL changes the mode for this run only.
    CommitMode mode = mode_;
    for (const ScriptStatement& s : statements) {
        try {
            switch (s.kind) {
            case ScriptStatement::Kind::SetTerm:
            case ScriptStatement::Kind::Ignored:
                break;
            case ScriptStatement::Kind::SetAutoDdl:
                // PerStatement commits each statement at once anyway, so SET AUTODDL has no effect
                // there.
                if (mode != CommitMode::PerStatement) {
                    mode = s.argument == QLatin1String("ON") ? CommitMode::PerSchemaStatement
                                                             : CommitMode::PerScript;
                }
                break;
            case ScriptStatement::Kind::Commit:
                if (tr_->active()) {
                    // Retaining keeps the transaction active for the statements that follow.
                    tr_->commitRetaining();
                }
                break;
            case ScriptStatement::Kind::Rollback:
                if (tr_->active()) {
                    tr_->rollbackRetaining();
                }
                break;
            case ScriptStatement::Kind::Sql:
                tr_->startIfInactive();
                runStatement(s, mode);
                break;
            }
            // Script commands such as COMMIT and SET TERM count too, not just SQL.
            ++executed_;
        } catch (const FbError& e) {
            error_.statement = s.sql;
            error_.lineIndex = s.lineIndex;
            // The report names the statement and its line: the engine's own text belongs with them.
            error_.message = e.engineText().isEmpty() ? e.message() : e.engineText();
            error_.serverError = e;
            return false;
        }
    }
    return true;
}

} // namespace orv::fb
