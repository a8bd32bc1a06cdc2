/*
 * Checks how an SQL script is split into statements and how ScriptRunner executes them. The parser
 * tests need no database; they look at statement texts, terminator changes and zero-based line
 * numbers. The other tests run scripts inside a transaction the caller owns, and the commit mode
 * decides whether schema changes are committed on the way. Results are read back with count(),
 * which opens a transaction of its own and thus depends on what was committed before.
 */
#include "fb/FbError.h"
#include "fb/ScriptRunner.h"
#include "fb/Statement.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

using namespace orv::fb;
using orv::test::FbEmbeddedTest;

namespace test_fb_script {
namespace {

const char* kProcedureScript = R"(/* Schlüssel-Prozedur */
-- eine Kommentarzeile; mit Semikolon
create table tbLog_ (nId_ integer, vcText_ varchar(40));

SET TERM ^ ;
CREATE PROCEDURE SPADD_ (NA_ INTEGER, NB_ INTEGER) RETURNS (NSUM_ INTEGER)
AS
DECLARE VARIABLE tmp INTEGER;
BEGIN
  tmp = :NA_ + :NB_; -- the ":" references stay as they are
  NSUM_ = :tmp;
  SUSPEND;
END^
SET TERM ; ^

insert into tbLog_ values (1, 'a;b ''quoted'' -- not a comment');
insert into tbLog_ values (2, 'zwei');
)";

// Returns the first column of the first row as a number, so it serves for any query with a single
// result, such as the sum from spadd_.
int count(Attachment& db, const QString& sql) {
    Transaction tr(&db);
    Statement st(tr, sql);
    st.execute();
    EXPECT_TRUE(st.next());
    return st.field(0).asInteger();
}

} // namespace

TEST(FbScriptParse, SplitsStatementsWithTheirLines) {
    QList<ScriptStatement> statements;
    ScriptError error;
    ASSERT_TRUE(parseScript(QString::fromUtf8(kProcedureScript), ";", &statements, &error));
    // Table, SET TERM, procedure, SET TERM and two inserts: the terminator changes count as
    // statements of their own, the comments do not.
    ASSERT_EQ(statements.size(), 6);
    EXPECT_EQ(statements[0].lineIndex, 2);
    EXPECT_EQ(statements[1].kind, ScriptStatement::Kind::SetTerm);
    EXPECT_EQ(statements[1].argument, "^");
    EXPECT_EQ(statements[2].lineIndex, 5);
    EXPECT_TRUE(statements[2].sql.startsWith("CREATE PROCEDURE"));
    // The terminator in force, here ^, is cut off, while the semicolons inside the body stay.
    EXPECT_TRUE(statements[2].sql.endsWith("END"));
    EXPECT_TRUE(statements[2].sql.contains(":NA_ + :NB_; -- the"));
    EXPECT_EQ(statements[3].kind, ScriptStatement::Kind::SetTerm);
    // Within a literal the semicolon, the doubled quotes and the two dashes are plain text and
    // neither split nor shorten the statement.
    EXPECT_EQ(statements[4].sql, "insert into tbLog_ values (1, 'a;b ''quoted'' -- not a comment')");
    EXPECT_EQ(statements[5].lineIndex, 16);
}

TEST(FbScriptParse, RejectsUnterminatedCommentsAndLiterals) {
    const struct {
        const char* script;
        int line;
    } cases[] = {
        {"select 1 from rdb$database;\n/* open", 1},
        {"select 1 from rdb$database;\n\ninsert into t values ('open);", 2},
        {"set term ;", 0},
    };
    for (const auto& c : cases) {
        ScriptError error;
        // With a null list the script is just checked; the error still gets its line and message.
        EXPECT_FALSE(parseScript(c.script, ";", nullptr, &error)) << c.script;
        EXPECT_EQ(error.lineIndex, c.line) << c.script;
        EXPECT_FALSE(error.message.isEmpty());
    }
}

TEST_F(FbEmbeddedTest, ScriptCreatesProcedureAndUsesItsOwnObjects) {
    auto db = testDb().attach();
    Transaction tr(db.get());
    ScriptRunner script(db.get(), &tr);
    script.setScript(QString::fromUtf8(kProcedureScript));
    // The inserts need the table from the same script, and Firebird makes a new table usable after
    // the commit of its creation.
    script.setCommitMode(ScriptRunner::CommitMode::PerSchemaStatement);
    ASSERT_TRUE(script.validate());
    ASSERT_TRUE(script.execute()) << script.lastError().message.toStdString();
    tr.commit();
    EXPECT_EQ(count(*db, "select count(*) from tbLog_"), 2);
    EXPECT_EQ(count(*db, "select nsum_ from spadd_(2, 3)"), 5);
}

TEST_F(FbEmbeddedTest, ScriptErrorReportsStatementLineAndServerErrorAndStops) {
    testDb().execute({"create table tbLog_ (nId_ integer)"});
    auto db = testDb().attach();
    Transaction tr(db.get());
    ScriptRunner script(db.get(), &tr);
    script.setScript("insert into tbLog_ values (1);\n"
                     "-- the next one fails\n"
                     "alter table tbNichtDa_ add nX_ integer;\n"
                     "insert into tbLog_ values (2);\n");
    script.setCommitMode(ScriptRunner::CommitMode::PerSchemaStatement);
    EXPECT_FALSE(script.execute());
    // Counts what succeeded before the failure; the last insert is never reached.
    EXPECT_EQ(script.executedCount(), 1);
    const ScriptError& e = script.lastError();
    EXPECT_EQ(e.statement, "alter table tbNichtDa_ add nX_ integer");
    EXPECT_EQ(e.lineIndex, 2);
    ASSERT_TRUE(e.serverError.has_value());
    // Firebird folds unquoted names to upper case, so its message spells the table differently
    // from the script.
    EXPECT_TRUE(e.message.contains("TBNICHTDA_"));
    // What ran before is left in the caller's transaction, for the caller to commit.
    EXPECT_TRUE(tr.active());
    tr.commit();
    EXPECT_EQ(count(*db, "select count(*) from tbLog_"), 1);
}

TEST_F(FbEmbeddedTest, PerScriptModeLeavesEverythingToTheCallersTransaction) {
    testDb().execute({"create table tbLog_ (nId_ integer)"});
    auto db = testDb().attach();
    {
        Transaction tr(db.get());
        ScriptRunner script(db.get(), &tr);
        // No commit mode is set here, so the default applies and both inserts stay open until the
        // caller decides. The rollback then leaves no row.
        script.setScript("insert into tbLog_ values (1); insert into tbLog_ values (2);");
        ASSERT_TRUE(script.execute());
        tr.rollback();
    }
    EXPECT_EQ(count(*db, "select count(*) from tbLog_"), 0);
}

} // namespace test_fb_script
