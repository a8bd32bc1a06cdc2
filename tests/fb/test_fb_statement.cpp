/*
 * Runs statements with named parameters against a real embedded database and checks what comes
 * back: values, nulls, texts, blobs, row counts, kept rows and errors. The name translation alone
 * is tested without a database. The tests on FbStatementTest share one table, one connection and
 * one transaction made anew by SetUp; most write with one Statement and read with another on the
 * same transaction, which is why the rows are visible without a commit. A row is fetched with
 * next() before its fields are read, except after an insert with a returning clause. The tests of
 * engine messages and of savepoints open a connection of their own.
 */
#include "fb/Blob.h"
#include "fb/FbError.h"
#include "fb/RowStore.h"
#include "fb/Statement.h"
#include "platform/DateTime.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <functional>

using namespace orv::fb;
using orv::test::FbEmbeddedTest;

namespace test_fb_statement {
namespace {

// One SQL text before and after its named parameters became question marks.
struct TranslateCase {
    const char* sql;
    const char* expected;
    // The names by position, in upper case: a name used twice is listed twice, and a plain ? takes
    // up a position as well.
    QStringList names;
};

// The second case shows the rule for repeats: :A, :b and :a become three question marks and the
// names A, B, A, so both spellings of a mean one parameter bound at positions 0 and 2. The others
// hold colons inside string literals, doubled quotes, quoted identifiers and both kinds of
// comment, where the text must stay untouched, and names with $ and a leading underscore.
const TranslateCase kTranslateCases[] = {
    {"select * from t where a = :vcSurrogat_", "select * from t where a = ?", {"VCSURROGAT_"}},
    {"update t set a=:A, b=:b where a=:a", "update t set a=?, b=? where a=?", {"A", "B", "A"}},
    {"select ':x' from t where c = :y", "select ':x' from t where c = ?", {"Y"}},
    {"select 'it''s :x' from t", "select 'it''s :x' from t", {}},
    {"select \"A:B\" from t where x = :p", "select \"A:B\" from t where x = ?", {"P"}},
    {"select 1 -- :notAParam\nfrom t where a = :p", "select 1 -- :notAParam\nfrom t where a = ?", {"P"}},
    {"select /* :c */ 1 from t where a = ? and b = :b",
     "select /* :c */ 1 from t where a = ? and b = ?",
     {"", "B"}},
    {"insert into t values (:a1$, :_x)", "insert into t values (?, ?)", {"A1$", "_X"}},
};

} // namespace

TEST(FbNamedParams, TranslatesNamesOutsideLiteralsAndComments) {
    for (const TranslateCase& c : kTranslateCases) {
        QStringList names;
        EXPECT_EQ(translateNamedParams(QString::fromUtf8(c.sql), &names), QString::fromUtf8(c.expected))
            << c.sql;
        // Order and repeats count here, since the list is what ties a name to its question marks.
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

// Gives its tests a table with a column of each type under test, and a connection with one
// transaction on it.
class FbStatementTest : public FbEmbeddedTest {
protected:
    void SetUp() override {
        FbEmbeddedTest::SetUp();
        // The table is made through the test database before tr_ exists, so the tests' transaction
        // finds it complete. Only the key is declared not null; the other columns can be left out
        // of an insert.
        testDb().execute({"create table tbTyp_ (vcSurrogat_ varchar(30) not null primary key, "
                          "nKlein_ smallint, nInt_ integer, nBig_ bigint, nNum18_ numeric(18), "
                          "nNum_ numeric(15,2), fFloat_ float, dpDouble_ double precision, "
                          "dtDatum_ date, tZeit_ time, dtStempel_ timestamp, vcText_ varchar(200), "
                          "cFix_ char(4), blText_ blob sub_type text, blDaten_ blob, bFlag_ boolean)"});
        db_ = testDb().attach();
        tr_ = std::make_unique<Transaction>(db_.get());
    }
    void TearDown() override {
        // The transaction was built on the raw pointer of db_, so it goes first, and both go
        // before the base class takes the database down.
        tr_.reset();
        db_.reset();
        FbEmbeddedTest::TearDown();
    }

    // Owns the connection tr_ works on; declared before tr_, so that even without TearDown the
    // transaction would be destroyed first.
    std::unique_ptr<Attachment> db_;
    std::unique_ptr<Transaction> tr_;
};

// Writes one row through the setter that suits each column and reads it back both as Variant and
// through typed getters. The values sit at the edges where a wrong conversion would show.
TEST_F(FbStatementTest, TypeMapRoundTripsEveryColumnType) {
    // The text ends in a line break and a semicolon, as in a script; it has to run all the same.
    Statement ins(*tr_,
                  "insert into tbTyp_ values (:vcSurrogat_, :nKlein_, :nInt_, :nBig_, :nNum18_, :nNum_, "
                  ":fFloat_, :dpDouble_, :dtDatum_, :tZeit_, :dtStempel_, :vcText_, :cFix_, :blText_, "
                  ":blDaten_, :bFlag_)\n;");
    const QDateTime stamp = orv::wallClock(QDate(2020, 5, 8), QTime(13, 14, 15, 678));
    ins.param("vcSurrogat_").setString("K1");
    ins.param("nKlein_").setInteger(-12);
    ins.param("nInt_").setInteger(2147483647);
    // This is 2^53 + 1, which a double cannot hold: a detour through floating point would give
    // back 9007199254740992.
    ins.param("nBig_").setInt64(9007199254740993LL);
    ins.param("nNum18_").setInt64(-123456789012345678LL);
    // The column keeps two decimals, so 12.345 is expected back as 12.35; cutting off instead of
    // rounding would give 12.34.
    ins.param("nNum_").setDouble(12.345);
    ins.param("fFloat_").setDouble(1.5);
    ins.param("dpDouble_").setDouble(3.141592653589793);
    // Day zero of a TDateTime is 1899-12-30, so the day before it must read as -1.0 further down,
    // not as an error or as null.
    ins.param("dtDatum_").setDate(QDate(1899, 12, 29));
    ins.param("tZeit_").setTime(QTime(23, 59, 59, 999));
    ins.param("dtStempel_").setDateTime(stamp);
    ins.param("vcText_").setString(QString());
    ins.param("cFix_").setString("ab");
    ins.param("blText_").setString(QStringLiteral("Blöb €"));
    // The length is given because the first byte is zero: taken as a C string, the blob would be
    // empty.
    ins.param("blDaten_").setBlob(QByteArray("\x00\x01\xff", 3));
    ins.param("bFlag_").setBoolean(true);
    ins.execute();
    EXPECT_EQ(ins.rowsAffected(), 1);

    Statement sel(*tr_, "select * from tbTyp_");
    sel.execute();
    ASSERT_TRUE(sel.next());
    // The server answers upper-case names; records ask in their own spelling.
    EXPECT_EQ(sel.field("vcsurrogat_").asString(), "K1");
    EXPECT_EQ(sel.field("nKlein_").asVariant(), QVariant(-12));
    EXPECT_EQ(sel.field("nInt_").asVariant(), QVariant(2147483647));
    EXPECT_EQ(sel.field("nBig_").asVariant(), QVariant(qlonglong(9007199254740993LL)));
    EXPECT_EQ(sel.field("nNum18_").asVariant(), QVariant(qlonglong(-123456789012345678LL)));
    EXPECT_EQ(sel.field("nNum_").asVariant(), QVariant(12.35));
    // A single-precision column still gives a Variant of type double, so callers meet one
    // floating-point type.
    EXPECT_EQ(sel.field("fFloat_").asVariant().metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(sel.field("fFloat_").asDouble(), 1.5);
    EXPECT_EQ(sel.field("dpDouble_").asVariant(), QVariant(3.141592653589793));
    EXPECT_EQ(sel.field("dtDatum_").asVariant(), QVariant(QDate(1899, 12, 29)));
    EXPECT_DOUBLE_EQ(sel.field("dtDatum_").asTDateTime(), -1.0);
    EXPECT_EQ(sel.field("tZeit_").asTime(), QTime(23, 59, 59, 999));
    EXPECT_EQ(sel.field("dtStempel_").asDateTime(), stamp);
    EXPECT_DOUBLE_EQ(sel.field("dtStempel_").asTDateTime(), orv::toTDateTime(stamp));
    // A null QString was bound; the test accepts either null or an empty text for it.
    EXPECT_TRUE(sel.field("vcText_").isNull() || sel.field("vcText_").asString().isEmpty());
    // A char(4) column is padded with blanks by the server, and the blanks are handed on, not
    // trimmed.
    EXPECT_EQ(sel.field("cFix_").asString(), "ab  ");
    EXPECT_EQ(sel.field("blText_").asVariant(), QVariant(QStringLiteral("Blöb €")));
    EXPECT_EQ(sel.field("blDaten_").asVariant(), QVariant(QByteArray("\x00\x01\xff", 3)));
    EXPECT_EQ(sel.field("bFlag_").asVariant(), QVariant(true));
    // By position the field reports the server's upper-case name, although lookups by name ignore
    // case.
    EXPECT_EQ(sel.field(0).name(), "VCSURROGAT_");
    EXPECT_FALSE(sel.next());
}

// Rows kept as bytes give, long after the statement moved on, the values the fields gave while current:
// every type, nulls, a blob larger than the store's blocks, columns picked in another order and one
// position without a column; and again after the store was cleared and filled in another order.
TEST_F(FbStatementTest, RowStoreGivesTheValuesTheFieldsGave) {
    constexpr int kRows = 3000;
    const int kGross = 2999; // the row with the large blob: last in key order
    Statement ins(*tr_,
                  "insert into tbTyp_ values (:vcSurrogat_, :nKlein_, :nInt_, :nBig_, :nNum18_, :nNum_, "
                  ":fFloat_, :dpDouble_, :dtDatum_, :tZeit_, :dtStempel_, :vcText_, :cFix_, :blText_, "
                  ":blDaten_, :bFlag_)");
    // The factors keep the values inside their columns: the last row's nInt_ is 2999 * 700001 =
    // 2099302999, just below the 32-bit limit of 2147483647, and the longest vcText_ has 19 * 8 =
    // 152 of 200 characters. From row 2978 on, the time of day passes midnight and starts over.
    for (int i = 0; i < kRows; ++i) {
        // Rows 3, 10, 17 and so on carry nulls in their columns apart from the key.
        const bool nulls = i % 7 == 3;
        auto set = [&](const char* name, const QVariant& v) {
            ins.param(name).setValue(nulls ? QVariant() : v);
        };
        // Padding to five digits makes the order of the texts that of the numbers: K00002 sorts
        // before K00010, which without the zeros would be the other way round.
        ins.param("vcSurrogat_").setString(QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')));
        set("nKlein_", -i);
        set("nInt_", i * 700001);
        set("nBig_", qlonglong(i) * 9007199254LL);
        set("nNum18_", -qlonglong(i) * 123456789LL);
        set("nNum_", i / 4.0);
        set("fFloat_", i + 0.5);
        set("dpDouble_", i / 3.0);
        set("dtDatum_", QDate(1899, 12, 30).addDays(i * 11));
        set("tZeit_", QTime(0, 0).addMSecs(i * 29017));
        set("dtStempel_", orv::wallClock(QDate(2020, 1, 1).addDays(i), QTime(0, 0).addSecs(i * 37)));
        set("vcText_", QStringLiteral("Müller €").repeated(i % 20));
        set("cFix_", QString::number(i % 100));
        set("blText_", QStringLiteral("Befund „%1“").arg(i));
        set("bFlag_", i % 2 == 0);
        // Row 2999 is also a null row (2999 = 428 * 7 + 3), so its blob is bound directly; through
        // set() it would become null and no large blob would be stored.
        if (i == kGross)
            ins.param("blDaten_").setBlob(QByteArray(300 * 1024, char(i)));
        else
            set("blDaten_", QByteArray(i % 50, char(i)));
        ins.execute();
    }
    // Ascending, the large blob is the last row kept; descending, it is the first one after the
    // store was cleared.
    const char* const orders[] = {"select * from tbTyp_ order by vcSurrogat_",
                                  "select * from tbTyp_ order by vcSurrogat_ desc"};
    // One store serves both passes, so the second one fills a store that has been used and
    // cleared.
    RowStore store;
    for (const char* sql : orders) {
        Statement sel(*tr_, sql);
        sel.execute();
        std::vector<int> columns;
        // Positions run against the column order: position 0 is column 15, bFlag_, and position 15
        // is column 0, the key.
        for (int c = sel.fieldCount() - 1; c >= 0; --c)
            columns.push_back(c);
        // A position without a column; it must give an invalid Variant.
        columns.push_back(-1);
        store.start(sel, columns);
        std::vector<RowStore::Row> rows;
        std::vector<QVariantList> expected;
        while (sel.next()) {
            // The row is kept and its expected values are read while the same record is current;
            // after the next fetch the fields belong to another row.
            rows.push_back(store.keep(sel));
            QVariantList values;
            for (int c : columns)
                values << (c >= 0 ? sel.field(c).asVariant() : QVariant());
            expected.push_back(values);
        }
        // Closed before the comparison, so that the values can only come from the store.
        sel.close();
        ASSERT_EQ(int(rows.size()), kRows) << sql;
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(store.values(rows[r]), expected[r]) << sql << " row " << r;
            // The single-value access has to agree with the whole-row one; steps of five over the
            // 17 positions touch 0, 5, 10 and 15, that is the boolean, timestamp, numeric and key
            // columns.
            for (int p = 0; p < store.positions(); p += 5)
                ASSERT_EQ(store.value(rows[r], p), expected[r][p]) << sql << " row " << r;
        }
        // The rows handed out by keep() are not used after this; the next pass collects its own.
        store.clear();
    }
}

TEST_F(FbStatementTest, DoubleIntoDateColumnsIsATDateTime) {
    const double value = orv::toTDateTime(QDate(2021, 9, 14), QTime(8, 15, 30));
    Statement ins(*tr_,
                  "insert into tbTyp_ (vcSurrogat_, dtStempel_, dtDatum_, tZeit_) values ('T', :v, :v, :v)");
    // One name stands for three columns of different types: the timestamp takes the whole number,
    // the date its day part and the time its fraction.
    ins.param("v").setValue(value);
    ins.execute();
    Statement sel(*tr_, "select dtStempel_, dtDatum_, tZeit_ from tbTyp_");
    sel.execute();
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.field(0).asDateTime(), orv::wallClock(QDate(2021, 9, 14), QTime(8, 15, 30)));
    EXPECT_EQ(sel.field(1).asDate(), QDate(2021, 9, 14));
    EXPECT_EQ(sel.field(2).asTime(), QTime(8, 15, 30));
    EXPECT_DOUBLE_EQ(sel.field(0).asDouble(), value);
}

namespace {

// Times a German clock shows around the changes of 2024, in the order they were recorded: the half hour
// the clocks skip in spring, the last minute before it, the hour they repeat in autumn (twice: once in
// summer time, once in winter time) and a plain summer time.
struct WallClockCase {
    // Key in the order of recording; it also tells W4 and W5 apart, whose times are identical.
    const char* key;
    QDate date;
    QTime time;
    // Date in the first ten characters, time from the twelfth on; the test cuts the literal there
    // for the date and time columns.
    const char* sqlLiteral;
};
const WallClockCase kWallClockCases[] = {
    {"W1", QDate(2024, 3, 31), QTime(1, 59), "2024-03-31 01:59:00"},
    {"W2", QDate(2024, 3, 31), QTime(2, 30), "2024-03-31 02:30:00"},
    {"W3", QDate(2024, 6, 1), QTime(12, 0, 0, 250), "2024-06-01 12:00:00.2500"},
    {"W4", QDate(2024, 10, 27), QTime(2, 30), "2024-10-27 02:30:00"},
    {"W5", QDate(2024, 10, 27), QTime(2, 30), "2024-10-27 02:30:00"},
};

} // namespace

// Whatever the local zone does to the clock, a date-time goes into a TIMESTAMP and comes out as written:
// set as TDateTime, as a wall-clock QDateTime or as a local QDateTime the zone skips, or written by SQL
// (another program); read as QDateTime, TDateTime, Variant, text, date and time.
TEST_F(FbStatementTest, TimestampsKeepWallClockTimesTheLocalZoneSkipsOrRepeats) {
    // Set before any date-time is made and kept until the test ends, so that writing and reading
    // both happen in the zone with the clock changes.
    const orv::test::ScopedTimeZone zone(orv::test::kGermanTimeZone);
    const char* const setters[] = {"tdatetime", "wallclock", "local", "sql"};
    for (const char* setter : setters) {
        // Each way of writing starts with an empty table, as the keys W1 to W5 are used again.
        Statement del(*tr_, "delete from tbTyp_");
        del.execute();
        for (const WallClockCase& c : kWallClockCases) {
            const QString literal = QString::fromLatin1(c.sqlLiteral);
            // For the sql way the values are literals in the text and nothing is bound: W1 gives
            // timestamp '2024-03-31 01:59:00', date '2024-03-31', time '01:59:00'. The other ways
            // leave :s, :d and :t in place for the setters below.
            const QString sql =
                QStringLiteral("insert into tbTyp_ (vcSurrogat_, dtStempel_, dtDatum_, tZeit_) "
                               "values ('%1', %2)")
                    .arg(QLatin1String(c.key), QLatin1String(setter) == QLatin1String("sql")
                                                   ? QStringLiteral("timestamp '%1', date '%2', time '%3'")
                                                         .arg(literal, literal.left(10), literal.mid(11))
                                                   : QStringLiteral(":s, :d, :t"));
            Statement ins(*tr_, sql);
            if (QLatin1String(setter) == QLatin1String("tdatetime")) {
                const double t = orv::toTDateTime(c.date, c.time);
                ins.param("s").setTDateTime(t);
                ins.param("d").setTDateTime(t);
                ins.param("t").setTDateTime(t);
            } else if (QLatin1String(setter) != QLatin1String("sql")) {
                // For W2 the local way asks for 02:30 on the day the clocks go from 02:00 straight
                // to 03:00; the column must still receive 02:30.
                const QDateTime value = QLatin1String(setter) == QLatin1String("local")
                                            ? QDateTime(c.date, c.time)
                                            : orv::wallClock(c.date, c.time);
                ins.param("s").setDateTime(value);
                ins.param("d").setValue(c.date);
                ins.param("t").setValue(c.time);
            }
            ins.execute();
        }
        // The stamps are in rising order with W4 equal to W5, so the key as second sort column is
        // needed to make the order of the rows certain.
        Statement sel(*tr_, "select vcSurrogat_, dtStempel_, dtDatum_, tZeit_ from tbTyp_ "
                            "order by dtStempel_, vcSurrogat_");
        sel.execute();
        for (const WallClockCase& c : kWallClockCases) {
            SCOPED_TRACE(std::string(setter) + " " + c.sqlLiteral);
            ASSERT_TRUE(sel.next());
            EXPECT_EQ(sel.field(0).asString(), QLatin1String(c.key));
            const Field stamp = sel.field(1);
            ASSERT_FALSE(stamp.isNull());
            const QDateTime read = stamp.asDateTime();
            EXPECT_TRUE(read.isValid());
            EXPECT_EQ(read.date(), c.date);
            EXPECT_EQ(read.time(), c.time);
            // Both sides are wall-clock values; date and time are checked separately above, so a
            // shift by an hour shows up plainly.
            EXPECT_EQ(read, orv::wallClock(c.date, c.time));
            EXPECT_EQ(stamp.asVariant(), QVariant(orv::wallClock(c.date, c.time)));
            EXPECT_DOUBLE_EQ(stamp.asTDateTime(), orv::toTDateTime(c.date, c.time));
            EXPECT_EQ(stamp.asDate(), c.date);
            EXPECT_EQ(stamp.asTime(), c.time);
            EXPECT_EQ(stamp.asString(),
                      QStringLiteral("%1 %2").arg(c.date.toString(QStringLiteral("dd.MM.yyyy")),
                                                  c.time.toString(QStringLiteral("HH:mm:ss"))));
            // A date column read as date-time gives midnight of that day.
            EXPECT_EQ(sel.field(2).asDateTime(), orv::wallClock(c.date));
            EXPECT_EQ(sel.field(3).asTime(), c.time);
        }
        EXPECT_FALSE(sel.next());
    }
}

TEST_F(FbStatementTest, NullsBindAndReadAsInvalidVariants) {
    Statement ins(*tr_,
                  "insert into tbTyp_ (vcSurrogat_, nInt_, dtStempel_, blDaten_) values (:k, :n, :d, :b)");
    ins.param("k").setValue("N1");
    ins.param("n").setValue(QVariant());
    // A Variant that knows its type but holds no value; unlike the one above it counts as valid,
    // yet must be bound as null too.
    ins.param("d").setValue(QVariant(QMetaType(QMetaType::QDateTime)));
    ins.execute(); // :b never bound: null
    Statement sel(*tr_, "select nInt_, dtStempel_, blDaten_ from tbTyp_ where vcSurrogat_ = 'N1'");
    sel.execute();
    ASSERT_TRUE(sel.next());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sel.field(i).isNull());
        EXPECT_FALSE(sel.field(i).asVariant().isValid());
    }
    // Asking a null blob for its size gives zero and does not raise.
    EXPECT_EQ(sel.field("blDaten_").blobSize(), 0);
}

TEST_F(FbStatementTest, Win1252TextsWithUmlautsAndEuroRoundTrip) {
    // The euro sign, dashes, German quotation marks, per mille sign and bullet exist in WIN1252
    // but not in Latin-1, so a conversion through Latin-1 would lose them.
    const QString texts[] = {QStringLiteral("Müller-Lüdenscheidt"), QStringLiteral("Größe: 3 € — „Zitat“"),
                             QStringLiteral("ÄÖÜäöüß ‰ •")};
    Statement ins(*tr_, "insert into tbTyp_ (vcSurrogat_, vcText_, blText_) values (:k, :t, :t)");
    int n = 0;
    for (const QString& t : texts) {
        ins.param("k").setString(QString::number(++n));
        ins.param("t").setString(t);
        ins.execute();
    }
    Statement sel(*tr_, "select vcText_, blText_, octet_length(vcText_) from tbTyp_ where vcSurrogat_ = :k");
    n = 0;
    for (const QString& t : texts) {
        // The statement is bound and executed again while its last cursor was not read to the end;
        // execute() has to start over with the new key.
        sel.param("k").setString(QString::number(++n));
        sel.execute();
        ASSERT_TRUE(sel.next());
        EXPECT_EQ(sel.field(0).asString(), t);
        EXPECT_EQ(sel.field(1).asString(), t);
        EXPECT_EQ(sel.field(2).asInteger(), t.size()); // one byte per character: stored as WIN1252
    }
    // A search by the umlaut text finds the row: the server compares WIN1252 texts.
    Statement find(*tr_, "select count(*) from tbTyp_ where vcText_ = :t");
    find.param("t").setString(texts[0]);
    find.execute();
    ASSERT_TRUE(find.next());
    EXPECT_EQ(find.field(0).asInteger(), 1);
}

TEST_F(FbStatementTest, TextOutsideWin1252IsRefusedNotAltered) {
    Statement ins(*tr_, "insert into tbTyp_ (vcSurrogat_, vcText_) values ('X', :t)");
    // Raised when the value is bound, before anything reaches the server: Ł and ź have no place in
    // WIN1252, and a replacement character would change a name unnoticed.
    EXPECT_THROW(ins.param("t").setString(QStringLiteral("Łódź")), FbError);
}

TEST_F(FbStatementTest, PreparedOnceExecutesManyAndCountsRows) {
    Statement ins(*tr_, "insert into tbTyp_ (vcSurrogat_, nInt_) values (:k, :n)");
    for (int i = 0; i < 50; ++i) {
        ins.param("k").setString(QString::number(i));
        // Fifty rows over the values 0 to 4, ten of each; the counts below follow from this.
        ins.param("n").setInteger(i % 5);
        ins.execute();
    }
    Statement upd(*tr_, "update tbTyp_ set nInt_ = nInt_ + 10 where nInt_ = :n");
    upd.param("n").setInteger(3);
    upd.execute();
    // The ten rows with 3 become 13, which keeps them clear of the delete below; that one takes
    // the ten zeros and ten ones, 20 rows.
    EXPECT_EQ(upd.rowsAffected(), 10);
    Statement del(*tr_, "delete from tbTyp_ where nInt_ < :n");
    del.param("n").setInteger(2);
    del.execute();
    EXPECT_EQ(del.rowsAffected(), 20);
}

TEST_F(FbStatementTest, ReturningDeliversItsRowAtOnce) {
    // The trigger numbers the rows from the generator, so the returned nId_ is a value the client
    // never sent: 1, 2 and 3 for the three inserts.
    testDb().execute(
        {"create generator genTyp_", "create table tbRet_ (nId_ integer, vcName_ varchar(20))",
         "create trigger trbiRet_ for tbRet_ before insert as begin new.nId_ = gen_id(genTyp_, 1); end"});
    Statement ins(*tr_, "insert into tbRet_ (vcName_) values (:n) returning nId_, vcName_");
    for (int i = 1; i <= 3; ++i) {
        ins.param("n").setString(QStringLiteral("Zeile %1").arg(i));
        ins.execute();
        // Read straight after execute(), without next(): the returned row is already current.
        EXPECT_EQ(ins.field("NID_").asInteger(), i);
        EXPECT_EQ(ins.field("vcName_").asString(), QStringLiteral("Zeile %1").arg(i));
        EXPECT_TRUE(ins.next()); // the one row, for loops written for selects
        EXPECT_FALSE(ins.next());
    }
}

TEST_F(FbStatementTest, UnknownNamesRaiseWithTheName) {
    Statement sel(*tr_, "select vcSurrogat_ from tbTyp_ where nInt_ = :n");
    try {
        sel.param("m");
        FAIL();
    } catch (const FbError& e) {
        EXPECT_TRUE(e.message().contains("m"));
    }
    sel.param("n").setInteger(1);
    sel.execute();
    // The two lookups differ on purpose: fieldIndex() answers -1 for an unknown name, for callers
    // that want to ask, while field() raises.
    EXPECT_EQ(sel.fieldIndex("nope"), -1);
    EXPECT_THROW(sel.field("nope"), FbError);
}

TEST_F(FbStatementTest, ServerErrorCarriesCodesSqlCodeAndState) {
    Statement sel(*tr_, "select nosuchcolumn from tbTyp_");
    try {
        // The column is unknown already when the server prepares the text, so nothing needs to be
        // executed.
        sel.prepare();
        FAIL();
    } catch (const FbError& e) {
        EXPECT_EQ(e.sqlCode(), -206);
        EXPECT_EQ(e.sqlState(), "42S22");
        EXPECT_TRUE(e.hasCode(335544569)); // dsql_error
        // The engine's text is kept for logs; the message staff see does not carry it.
        EXPECT_TRUE(e.engineText().contains("NOSUCHCOLUMN"));
        EXPECT_FALSE(e.message().contains("NOSUCHCOLUMN"));
        EXPECT_FALSE(e.isLockConflict());
    }
    // A failed prepare must not leave the statement marked as prepared.
    EXPECT_FALSE(sel.prepared());
}

TEST_F(FbStatementTest, PlanNamesTheIndexUsed) {
    Statement sel(*tr_, "select * from tbTyp_ where vcSurrogat_ = :k");
    // The plan is available after preparing alone; :k is never bound. The index is the one that
    // comes with the primary key.
    sel.prepare();
    EXPECT_TRUE(sel.plan().contains("INDEX")) << sel.plan().toStdString();
}

TEST_F(FbStatementTest, CommitClosesOpenCursorsWithoutError) {
    Statement ins(*tr_, "insert into tbTyp_ (vcSurrogat_) values (:k)");
    ins.param("k").setString("A");
    ins.execute();
    Statement sel(*tr_, "select * from tbTyp_");
    sel.execute();
    ASSERT_TRUE(sel.next());
    // The cursor still has its end ahead when the commit comes; it is closed along with the
    // transaction, and sel itself stays usable.
    tr_->commit();
    EXPECT_FALSE(sel.open());
    sel.execute(); // starts the transaction again and reopens
    EXPECT_TRUE(sel.next());
}

namespace {

// A fixture under its own name, without the shared table, connection and transaction: the test
// shuts its database down at the end.
class FbEngineErrorText : public FbEmbeddedTest {};

// The message of the FbError `attempt` raises (empty when it raises none).
QString engineFailureOf(const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const FbError& e) {
        return e.message();
    }
    return {};
}

} // namespace

// What another workstation's delete or a maintenance shutdown does to a save reads as a German sentence
// above the engine's own text, provoked for real on an embedded database.
TEST_F(FbEngineErrorText, ErrorsOfDeletesMeanwhileAndOfAShutdownReadInGerman) {
    testDb().execute({"create table tbEltern_ (n integer not null primary key)",
                      "create table tbKind_ (n integer, eltern integer references tbEltern_ (n))",
                      "insert into tbEltern_ values (1)", "insert into tbKind_ values (1, 1)"});
    // A connection of the test's own, so that it can be closed before the shutdown.
    auto db = testDb().attach();
    Transaction tr(db.get());
    ISC_QUAD staleBlob{};
    {
        // A blob the other transaction made and dropped: its id names nothing any more.
        Transaction other(db.get());
        other.start();
        BlobWriter writer(*db, other);
        writer.write("abc", 3);
        // Closing the writer gives the blob's id, which outlives the rollback as a mere number.
        staleBlob = writer.close();
        other.rollback();
    }
    // The attempts are stored as functions and run one after another in the same transaction, so a
    // failed one must leave it usable for the next.
    const struct {
        const char* what;
        std::function<void()> attempt;
        const char* sentence;
    } cases[] = {
        {"save refers to a deleted record",
         [&] { Statement(tr, "insert into tbKind_ values (2, 99)").execute(); },
         "Ein Datensatz, auf den sich diese Daten beziehen (zum Beispiel der Patient oder die Untersuchung), "
         "wurde inzwischen gelöscht; es wurde nichts gespeichert."},
        {"delete of a record still referred to", [&] { Statement(tr, "delete from tbEltern_").execute(); },
         "Der Datensatz wird noch von anderen Daten verwendet"},
        {"blob gone", [&] { BlobReader(*db, tr, staleBlob).readAll(); },
         "Ein Datenteil (Blob), auf den sich diese Daten beziehen, ist nicht mehr in der Datenbank"},
    };
    for (const auto& c : cases) {
        const QString text = engineFailureOf(c.attempt);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.sentence))) << c.what << ": " << text.toStdString();
        // The engine's English goes to the debug output only.
        EXPECT_FALSE(text.contains(QStringLiteral("Meldung der Datenbank"))) << c.what;
        // The search heeds case, so the capitalised Blob of the German sentence passes while the
        // engine's lower-case word would not.
        for (const char* english : {"deadlock", "conflict", "violation", "blob", "concurrent"})
            EXPECT_FALSE(text.contains(QLatin1String(english))) << c.what << ": " << text.toStdString();
    }
    // Transaction and connection end here, before gfix changes the state of the database from
    // another process.
    tr.rollback();
    db->disconnect();

    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    // Without gfix on the search path the test fails; it does not skip.
    ASSERT_FALSE(gfix.isEmpty());
    QProcess shut;
    // Error output is joined to the normal output, so the message of a failed exit code below
    // shows both.
    shut.setProcessChannelMode(QProcess::MergedChannels);
    shut.start(gfix, {"-shut", "full", "-force", "0", "-user", testDb().user(), "-password",
                      testDb().password(), testDb().databaseName()});
    ASSERT_TRUE(shut.waitForFinished(30000));
    ASSERT_EQ(shut.exitCode(), 0) << shut.readAll().toStdString();
    // Attaching itself is the attempt: a full shutdown admits no connection, and the error has to
    // come from there.
    const QString shutDown = engineFailureOf([&] { testDb().attach(); });
    EXPECT_TRUE(shutDown.startsWith(QStringLiteral("Die Datenbank ist zur Wartung heruntergefahren")))
        << shutDown.toStdString();
}

} // namespace test_fb_statement

namespace test_fb_statement {

// An operation's savepoint in a caller's transaction: going back to it undoes what was written after it
// and keeps what came before; no other text is sent this way.
TEST_F(FbStatementTest, SavepointCommandUndoesWhatCameAfterItOnly) {
    // A second connection with its own transaction; the fixture's transaction writes nothing here.
    auto db = testDb().attach();
    Transaction tr(db.get());
    Statement(tr, "insert into tbTyp_ (vcSurrogat_) values ('vorher')").execute();
    executeSavepointCommand(*db, tr, QStringLiteral("savepoint ORV_TEST_1"));
    Statement(tr, "insert into tbTyp_ (vcSurrogat_) values ('danach')").execute();
    executeSavepointCommand(*db, tr, QStringLiteral("rollback to savepoint ORV_TEST_1"));
    // Going back to a savepoint does not remove it, so it can still be released by name
    // afterwards.
    executeSavepointCommand(*db, tr, QStringLiteral("release savepoint ORV_TEST_1 only"));
    // An ordinary statement is refused with an error and not run; otherwise the row found below
    // would be gone.
    EXPECT_THROW(executeSavepointCommand(*db, tr, QStringLiteral("delete from tbTyp_")), FbError);
    Statement rows(tr, "select vcSurrogat_ from tbTyp_ order by vcSurrogat_");
    rows.execute();
    QStringList found;
    while (rows.next())
        found << rows.field(0).asString();
    rows.close();
    // The row written before the savepoint is left, the one after it is undone, and the
    // transaction goes on to commit.
    EXPECT_EQ(found, QStringList({QStringLiteral("vorher")}));
    tr.commit();
}

} // namespace test_fb_statement
