#include "fb/FbError.h"
#include "fb/StatementCache.h"
#include "platform/DebugOutput.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orv::fb;
using orv::DebugOutputCapture;
using orv::test::FbEmbeddedTest;

namespace test_fb_statementcache {
namespace {

class FbStatementCacheTest : public FbEmbeddedTest {
protected:
    void SetUp() override {
        FbEmbeddedTest::SetUp();
        testDb().execute({"create table tbK_ (vcSurrogat_ varchar(30) not null primary key, nWert_ integer, "
                          "nAnders_ integer)",
                          "insert into tbK_ values ('A', 1, 10)", "insert into tbK_ values ('B', 2, 20)"});
    }

    // The values the statement delivers, all rows, first column.
    static std::vector<int> rows(Statement& st) {
        std::vector<int> values;
        st.execute();
        while (st.next())
            values.push_back(st.field(0).asInteger());
        st.close();
        return values;
    }

    // The table tbK_ as the kept statements see it before the DDL, and the DDL that changes it.
    static constexpr const char* kKeyed = "select * from tbK_ where vcSurrogat_ = :K";
    static void addColumn(Attachment* db) {
        Transaction tr(db);
        Statement(tr, "alter table tbK_ add nNeu_ integer").execute();
        tr.commit();
    }
    // After the DDL nothing is kept, and the statement taken anew sees the added column.
    static void expectNothingKeptAndTheNewColumnSeen(Attachment* db) {
        StatementCache& cache = db->statementCache();
        EXPECT_EQ(cache.size(), 0u);
        Transaction tr(db);
        auto st = cache.take(tr, QString::fromLatin1(kKeyed));
        EXPECT_EQ(st->fieldCount(), 4);
        tr.commit();
    }
};

struct TextCase {
    const char* sql;
    const char* key; // bound to :K where the text has it
    std::vector<int> expected;
};

// Texts that differ in one character, in a column, in a clause, in the parameter they bind: each must
// answer as itself however often the others ran before.
const TextCase kTexts[] = {
    {"select 1 from rdb$database", nullptr, {1}},
    {"select 2 from rdb$database", nullptr, {2}},
    {"select nWert_ from tbK_ where vcSurrogat_ = :K", "A", {1}},
    {"select nAnders_ from tbK_ where vcSurrogat_ = :K", "A", {10}},
    {"select nWert_ from tbK_ where vcSurrogat_ = :K with lock", "B", {2}},
    {"select nWert_ from tbK_ where vcSurrogat_ <> :K", "B", {1}},
    {"select nWert_ from tbK_ where vcSurrogat_ = :K or :K is null", "B", {2}},
};

} // namespace

TEST_F(FbStatementCacheTest, AChangedTextNeverGetsAnotherTextsStatement) {
    auto db = testDb().attach();
    StatementCache& cache = db->statementCache();
    Transaction tr(db.get());
    for (int round = 0; round < 3; ++round) {
        for (const TextCase& c : kTexts) {
            auto st = cache.take(tr, QString::fromLatin1(c.sql));
            // A locking read carries its table's format check beside the columns asked for.
            const QString sql = QString::fromLatin1(c.sql);
            const qsizetype from = sql.indexOf(QStringLiteral(" from "));
            if (sql.endsWith(QStringLiteral("with lock")))
                EXPECT_TRUE(st->sql().startsWith(sql.left(from) + QStringLiteral(", ")) &&
                            st->sql().endsWith(sql.mid(from)))
                    << st->sql().toStdString();
            else
                EXPECT_EQ(st->sql(), sql);
            if (c.key)
                st->param(QStringLiteral("K")).setString(QString::fromLatin1(c.key));
            EXPECT_EQ(rows(*st), c.expected) << c.sql << " round " << round;
        }
    }
    EXPECT_EQ(cache.counts().prepared, std::size(kTexts));
    EXPECT_EQ(cache.counts().reused, 2 * std::size(kTexts));
    tr.commit();
}

// A statement taken again comes with no parameter of its last use (an unbound parameter is null), in
// the transaction it is taken for, and two uses of one text at once do not share a cursor.
TEST_F(FbStatementCacheTest, ATakenStatementKeepsNothingOfItsLastUse) {
    auto db = testDb().attach();
    StatementCache& cache = db->statementCache();
    const QString sql = QStringLiteral("select nWert_ from tbK_ where vcSurrogat_ = :K or :K is null "
                                       "order by vcSurrogat_");
    {
        Transaction first(db.get());
        auto st = cache.take(first, sql);
        st->param(QStringLiteral("K")).setString(QStringLiteral("A"));
        EXPECT_EQ(rows(*st), std::vector<int>({1}));
        first.commit();
    }
    Transaction second(db.get());
    {
        auto st = cache.take(second, sql);
        EXPECT_EQ(st->transaction(), &second);
        EXPECT_EQ(rows(*st), std::vector<int>({1, 2}));
    }
    {
        auto outer = cache.take(second, sql);
        outer->param(QStringLiteral("K")).setString(QStringLiteral("B"));
        outer->execute();
        auto inner = cache.take(second, sql);
        inner->param(QStringLiteral("K")).setString(QStringLiteral("A"));
        EXPECT_EQ(rows(*inner), std::vector<int>({1}));
        ASSERT_TRUE(outer->next());
        EXPECT_EQ(outer->field(0).asInteger(), 2);
        EXPECT_FALSE(outer->next());
    }
    EXPECT_EQ(cache.size(), 2u);
    second.commit();
}

// The server ends the attachment (the administrator cut it, the network broke): what was prepared on it
// is never handed out again, neither while the attachment is lost nor after it connected anew, and a
// statement whose use failed is not kept either.
TEST_F(FbStatementCacheTest, AStatementOfALostConnectionIsNeverTakenAfterTheReconnect) {
    auto db = testDb().attach();
    auto admin = testDb().attach();
    StatementCache& cache = db->statementCache();
    const QString used = QStringLiteral("select nWert_ from tbK_ where vcSurrogat_ = :K");
    const QString kept = QStringLiteral("select nAnders_ from tbK_ where vcSurrogat_ = :K");
    qint64 id = 0;
    {
        Transaction tr(db.get());
        for (const QString& sql : {used, kept}) {
            auto st = cache.take(tr, sql);
            st->param(QStringLiteral("K")).setString(QStringLiteral("A"));
            rows(*st);
        }
        auto st = cache.take(tr, QStringLiteral("select current_connection from rdb$database"));
        st->execute();
        ASSERT_TRUE(st->next());
        id = st->field(0).asInt64();
        st->close();
        tr.commit();
    }
    ASSERT_EQ(cache.size(), 3u);
    {
        Transaction tr(admin.get());
        Statement cut(tr, "delete from mon$attachments where mon$attachment_id = :ID");
        cut.param(QStringLiteral("ID")).setValue(id);
        cut.execute();
        tr.commit();
    }
    EXPECT_THROW(
        {
            Transaction tr(db.get());
            auto st = cache.take(tr, used);
            st->param(QStringLiteral("K")).setString(QStringLiteral("A"));
            rows(*st);
        },
        FbError);
    ASSERT_TRUE(db->lost());
    const StatementCache::Counts beforeLoss = cache.counts();
    // Lost: nothing kept is handed out; a new prepare fails on the dead connection.
    {
        Transaction tr(db.get());
        EXPECT_THROW(cache.take(tr, kept), FbError);
    }
    EXPECT_EQ(cache.counts().reused, beforeLoss.reused);
    EXPECT_EQ(cache.size(), 0u);

    try {
        db->disconnect();
    } catch (const FbError&) {
        // Detaching a connection the server ended fails; it is closed on this side either way.
    }
    db->connect();
    Transaction tr(db.get());
    for (const QString& sql : {used, kept}) {
        auto st = cache.take(tr, sql);
        st->param(QStringLiteral("K")).setString(QStringLiteral("B"));
        EXPECT_EQ(rows(*st).size(), 1u) << sql.toStdString();
    }
    EXPECT_EQ(cache.counts().reused, beforeLoss.reused);
    EXPECT_EQ(cache.counts().prepared, beforeLoss.prepared + 2);
    tr.commit();
}

// DDL on the attachment changes what the kept statements stand on: they are let go of before it runs,
// so that the engine neither refuses the change for a table in use nor answers with the old columns.
TEST_F(FbStatementCacheTest, DdlOnTheAttachmentLetsGoOfWhatIsKept) {
    auto db = testDb().attach();
    StatementCache& cache = db->statementCache();
    {
        Transaction tr(db.get());
        auto st = cache.take(tr, QString::fromLatin1(kKeyed));
        EXPECT_EQ(st->fieldCount(), 3);
        tr.commit();
    }
    ASSERT_EQ(cache.size(), 1u);
    addColumn(db.get());
    expectNothingKeptAndTheNewColumnSeen(db.get());
}

// DDL run while a statement is out (a check that alters nothing, nested in a use that does) leaves that
// statement standing on the old tables as much as those kept: it is not kept when it comes back.
TEST_F(FbStatementCacheTest, AStatementOutWhileTheAttachmentRunsDdlIsNotKeptOnItsReturn) {
    auto db = testDb().attach();
    StatementCache& cache = db->statementCache();
    {
        Transaction tr(db.get());
        auto st = cache.take(tr, QString::fromLatin1(kKeyed));
        st->param(QStringLiteral("K")).setString(QStringLiteral("A"));
        st->execute();
        ASSERT_TRUE(st->next());
        st->close();
        EXPECT_EQ(st->fieldCount(), 3);
        addColumn(db.get());
        tr.commit();
    }
    expectNothingKeptAndTheNewColumnSeen(db.get());
}

// Statements kept at one workstation stand on its tables (the engine's existence lock) while another
// workstation updates the structure of the database as the program's update steps do (those after the
// exclusive ones run while others work): each change must go through there, and the statements kept
// here still run afterwards.
struct SchemaChange {
    const char* what;
    std::vector<const char*> statements; // at the other workstation, one transaction each
};

TEST_F(FbStatementCacheTest, KeptStatementsDoNotHoldUpAStructureUpdateAtAnotherWorkstation) {
    testDb().execute({"create domain doK_ as varchar(1) check (value in ('M', 'W'))",
                      "create table tbM_ (vcSurrogat_ varchar(30) not null primary key, vcArt_ doK_)",
                      "insert into tbM_ values ('A', 'M')", "create generator genK_"});
    const SchemaChange kChanges[] = {
        {"a column added", {"alter table tbK_ add nNeu_ integer"}},
        {"a column widened", {"alter table tbK_ alter column nAnders_ type bigint"}},
        {"a column renamed", {"alter table tbK_ alter column nAnders_ to nAnders2_"}},
        {"a foreign key to a kept table",
         {"alter table tbM_ add vcK_ varchar(30)",
          "alter table tbM_ add constraint fkMK_ foreign key (vcK_) references tbK_ (vcSurrogat_)"}},
        {"a foreign key from a kept table",
         {"alter table tbK_ add vcM_ varchar(30)",
          "alter table tbK_ add constraint fkKM_ foreign key (vcM_) references tbM_ (vcSurrogat_)"}},
        {"a constraint dropped", {"alter table tbM_ drop constraint fkMK_"}},
        {"an index", {"create index ixK_ on tbK_ (nWert_)"}},
        {"a domain's check replaced",
         {"alter domain doK_ drop constraint", "alter domain doK_ add check (value in ('M', 'W', 'D'))"}},
        {"a trigger created",
         {"create trigger trK_ for tbK_ before insert as begin new.nWert_ = gen_id(genK_, 1); end"}},
        {"rights granted and revoked",
         {"grant select on tbK_ to public", "revoke select on tbK_ from public"}},
    };
    const char* const kKept[] = {
        "select * from tbK_ where vcSurrogat_ = :K",
        "select * from tbK_ where vcSurrogat_ = :K with lock",
        "update tbK_ set nWert_ = nWert_ where vcSurrogat_ = :K",
        "select * from tbM_ where vcSurrogat_ = :K",
    };
    auto here = testDb().attach();
    StatementCache& cache = here->statementCache();
    auto keepAll = [&] {
        Transaction tr(here.get());
        for (const char* sql : kKept) {
            auto st = cache.take(tr, QString::fromLatin1(sql));
            st->param(QStringLiteral("K")).setString(QStringLiteral("A"));
            st->execute();
            st->close();
        }
        tr.commit();
    };
    keepAll();
    ASSERT_EQ(cache.size(), std::size(kKept));
    auto other = testDb().attach();
    for (const SchemaChange& change : kChanges) {
        for (const char* sql : change.statements) {
            Transaction tr(other.get());
            try {
                Statement st(tr, sql);
                st.execute();
                tr.commit();
            } catch (const FbError& e) {
                ADD_FAILURE() << change.what << ": " << sql << ": " << e.what();
                tr.rollback();
            }
        }
        EXPECT_NO_THROW(keepAll()) << change.what;
    }
}

// Another workstation drops a column and adds it again under its name while this one keeps its insert and
// update of that column prepared. The engine runs a statement as compiled: kept from before, it writes
// into the dropped column and reports success. Taken from the cache, the values go into the column the
// table has now.
TEST_F(FbStatementCacheTest, AKeptWriteAfterAColumnWasDroppedAndAddedAgainElsewhereWritesTheNewColumn) {
    const SchemaChange kChanges[] = {
        {"dropped and added in two commits",
         {"alter table tbK_ drop nWert_", "alter table tbK_ add nWert_ integer"}},
        {"dropped and added in one statement", {"alter table tbK_ drop nWert_, add nWert_ integer"}},
        {"dropped and added with another type",
         {"alter table tbK_ drop nWert_", "alter table tbK_ add nWert_ bigint"}},
    };
    for (const SchemaChange& change : kChanges) {
        SCOPED_TRACE(change.what);
        testDb().execute({"delete from tbK_", "insert into tbK_ values ('A', 1, 10)"});
        auto here = testDb().attach();
        StatementCache& cache = here->statementCache();
        auto write = [&](const char* key, int insert, int update) {
            Transaction tr(here.get());
            auto ins =
                cache.take(tr, QStringLiteral("insert into tbK_ (vcSurrogat_, nWert_) values (:K, :W)"));
            ins->param(QStringLiteral("K")).setString(QString::fromLatin1(key));
            ins->param(QStringLiteral("W")).setInteger(insert);
            ins->execute();
            auto upd = cache.take(tr, QStringLiteral("update tbK_ set nWert_ = :W where vcSurrogat_ = 'A'"));
            upd->param(QStringLiteral("W")).setInteger(update);
            upd->execute();
            EXPECT_EQ(upd->rowsAffected(), 1);
            tr.commit();
        };
        write("B", 2, 3);
        auto other = testDb().attach();
        for (const char* sql : change.statements) {
            Transaction tr(other.get());
            Statement(tr, sql).execute();
            tr.commit();
        }
        try {
            write("C", 77, 55);
        } catch (const FbError& e) {
            ADD_FAILURE() << e.what();
        }
        Transaction tr(other.get());
        Statement st(tr, "select vcSurrogat_, coalesce(nWert_, -1) from tbK_ order by vcSurrogat_");
        QStringList rows;
        st.execute();
        while (st.next())
            rows << st.field(0).asString() + QLatin1Char('=') + st.field(1).asString();
        st.close();
        tr.commit();
        // B's value went with the dropped column; A's update and C's insert are in the added one.
        EXPECT_EQ(rows.join(QStringLiteral(", ")).toStdString(), "A=55, B=-1, C=77");
    }
}

// A locking read is taken here, and before it runs another workstation changes the table's columns and
// stores a value in the changed one. The read must see that value, and it must still be there after this
// transaction commits: a lock compiled for the old columns writes the row back in them, the value gone.
// A snapshot transaction that began before the change sees the old columns throughout; its read goes
// through as well.
TEST_F(FbStatementCacheTest, ALockingReadTakenBeforeTheColumnsChangedElsewhereKeepsTheValueStoredThere) {
    struct Case {
        const char* what;
        std::vector<const char*> ddl; // at the other workstation, one transaction each
        const char* there;            // then stored there; nullptr: nothing
        bool snapshot;
    };
    const Case kCases[] = {
        {"dropped and added in two commits",
         {"alter table tbK_ drop nWert_", "alter table tbK_ add nWert_ integer"},
         "7",
         false},
        {"dropped and added in one statement", {"alter table tbK_ drop nWert_, add nWert_ integer"}, "7", false},
        {"widened", {"alter table tbK_ alter column nWert_ type bigint"}, "7000000000", false},
        {"dropped and added, snapshot begun before",
         {"alter table tbK_ drop nWert_", "alter table tbK_ add nWert_ integer"},
         nullptr,
         true},
    };
    const QString lockSql =
        QStringLiteral("select nWert_, nAnders_ from tbK_ where vcSurrogat_ = :K with lock");
    const auto bindA = [](Statement& st) { st.param(QStringLiteral("K")).setString(QStringLiteral("A")); };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        testDb().execute({"recreate table tbK_ (vcSurrogat_ varchar(30) not null primary key, nWert_ integer, "
                          "nAnders_ integer)",
                          "insert into tbK_ values ('A', 1, 10)"});
        auto here = testDb().attach();
        auto other = testDb().attach();
        StatementCache& cache = here->statementCache();
        {
            Transaction tr(here.get());
            ASSERT_TRUE(cache.take(tr, lockSql).fetchFirst(bindA));
            tr.commit();
        }
        Transaction tr(here.get(), c.snapshot ? QStringList{QStringLiteral("concurrency"), QStringLiteral("nowait")}
                                              : Transaction::readCommittedParams());
        tr.start();
        auto st = cache.take(tr, lockSql);
        ASSERT_TRUE(st.reused());
        for (const char* sql : c.ddl) {
            Transaction ddl(other.get());
            Statement(ddl, sql).execute();
            ddl.commit();
        }
        if (c.there) {
            Transaction write(other.get());
            Statement(write, QStringLiteral("update tbK_ set nWert_ = %1").arg(QLatin1String(c.there))).execute();
            write.commit();
        }
        // Read as the snapshot sees it: the value from before the change.
        const std::string seen = c.there ? c.there : "1";
        try {
            ASSERT_TRUE(st.fetchFirst(bindA));
            EXPECT_EQ(st->field(QStringLiteral("NWERT_")).asString().toStdString(), seen);
            EXPECT_EQ(st->field(QStringLiteral("NANDERS_")).asInteger(), 10);
            st->close();
            // A locking read first prepared after the change reads the same.
            auto fresh = cache.take(tr, QStringLiteral("select nAnders_, nWert_ from tbK_ where vcSurrogat_ = :K "
                                                       "with lock"));
            ASSERT_TRUE(fresh.fetchFirst(bindA));
            EXPECT_EQ(fresh->field(QStringLiteral("NWERT_")).asString().toStdString(), seen);
            fresh->close();
        } catch (const FbError& e) {
            ADD_FAILURE() << e.what();
        }
        tr.commit();
        Transaction check(other.get());
        Statement stored(check, "select coalesce(cast(nWert_ as varchar(20)), 'leer') from tbK_");
        stored.execute();
        ASSERT_TRUE(stored.next());
        EXPECT_EQ(stored.field(0).asString().toStdString(), c.there ? c.there : "leer");
        stored.close();
        check.commit();
    }
}

// The format check looks the table up in the catalogue by the name the statement spells: a quoted name
// is stored as written (lower case, blanks, quotes, dots, umlauts), and a check that looked for another
// name would fail every fetch. (A view cannot be read with a lock at all: the engine refuses the prepare.)
TEST_F(FbStatementCacheTest, ALockingReadOfATableWithAQuotedNameReadsAndLocksItsRow) {
    struct Case {
        const char* what;
        std::vector<const char*> ddl;
        const char* sql;    // reads 1 for the key A
        const char* update; // writes that row
    };
    const Case kCases[] = {
        {"a quoted lower-case name with a blank",
         {"create table \"tbk klein\" (vcSurrogat_ varchar(30) not null primary key, nWert_ integer)",
          "insert into \"tbk klein\" values ('A', 1)"},
         "select * from \"tbk klein\" where vcSurrogat_ = :K with lock",
         "update \"tbk klein\" set nWert_ = 5 where vcSurrogat_ = 'A'"},
        {"a quoted name with a quote, a dot and an umlaut",
         {"create table \"Tab\"\"\u00C4.x'\" (vcSurrogat_ varchar(30) not null primary key, nWert_ integer)",
          "insert into \"Tab\"\"\u00C4.x'\" values ('A', 1)"},
         "select nWert_ from \"Tab\"\"\u00C4.x'\" t where t.vcSurrogat_ = :K with lock",
         "update \"Tab\"\"\u00C4.x'\" set nWert_ = 5 where vcSurrogat_ = 'A'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        QStringList ddl;
        for (const char* sql : c.ddl)
            ddl << QString::fromUtf8(sql);
        testDb().execute(ddl);
        auto here = testDb().attach();
        auto other = testDb().attach();
        for (int round = 0; round < 2; ++round) {
            Transaction tr(here.get());
            auto st = here->statementCache().take(tr, QString::fromUtf8(c.sql));
            try {
                ASSERT_TRUE(st.fetchFirst(
                    [](Statement& s) { s.param(QStringLiteral("K")).setString(QStringLiteral("A")); }));
                EXPECT_EQ(st->field(QStringLiteral("NWERT_")).asInteger(), 1);
            } catch (const FbError& e) {
                ADD_FAILURE() << e.what();
            }
            st->close();
            // Locked: another workstation that does not wait cannot write the row meanwhile.
            Transaction write(other.get());
            Statement upd(write, QString::fromUtf8(c.update));
            try {
                upd.execute();
                ADD_FAILURE() << "written beside the lock";
            } catch (const FbError& e) {
                EXPECT_TRUE(e.isLockConflict()) << e.what();
            }
            write.rollback();
            tr.commit();
        }
    }
}

// Another workstation changes the table's columns again before every try of a locking read (a structure
// update in many steps). The read gives up after a few tries: the caller is told in staff's words that
// nothing was done, the engine's words go to the debug output only, and the row is not left locked.
TEST_F(FbStatementCacheTest, ALockingReadWhoseTableKeepsChangingGivesUpInStaffsWordsWithNothingLocked) {
    auto here = testDb().attach();
    auto other = testDb().attach();
    Transaction tr(here.get());
    auto st = here->statementCache().take(
        tr, QStringLiteral("select nWert_ from tbK_ where vcSurrogat_ = :K with lock"));
    int changes = 0;
    DebugOutputCapture debug;
    try {
        st.fetchFirst([&](Statement& s) {
            s.param(QStringLiteral("K")).setString(QStringLiteral("A"));
            Transaction ddl(other.get());
            Statement(ddl, QStringLiteral("alter table tbK_ add nNeu%1_ integer").arg(++changes)).execute();
            ddl.commit();
        });
        ADD_FAILURE() << "read while the columns changed";
    } catch (const FbError& e) {
        const QString text = e.message();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Der Aufbau der Datenbank"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("zero"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_TRUE(debug.texts().join(QLatin1Char('\n')).contains(QStringLiteral("divide by zero")))
            << debug.texts().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(changes, 4);
    Transaction write(other.get());
    Statement(write, "update tbK_ set nWert_ = 5 where vcSurrogat_ = 'A'").execute();
    write.commit();
    tr.rollback();
}

TEST_F(FbStatementCacheTest, KeepsAtMostItsCapacityTheLongestUnusedGoingFirst) {
    auto db = testDb().attach();
    StatementCache cache(*db, 2);
    Transaction tr(db.get());
    for (int n : {1, 2, 3, 1})
        rows(*cache.take(tr, QStringLiteral("select %1 from rdb$database").arg(n)));
    EXPECT_EQ(cache.size(), 2u);
    // 1 was prepared again after 3 pushed it out; 3 is kept, 2 went.
    EXPECT_EQ(cache.counts().prepared, 4u);
    rows(*cache.take(tr, QStringLiteral("select 3 from rdb$database")));
    EXPECT_EQ(cache.counts().reused, 1u);
    tr.commit();
}

} // namespace test_fb_statementcache
