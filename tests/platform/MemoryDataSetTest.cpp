// The in-memory dataset: field sizes and kinds, the cursor, editing with its handlers, the filter and
// the stable sort that keeps the current record.
#include "platform/MemoryDataSet.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using Kind = MemoryDataSet::FieldKind;

// Gives each test an open, empty dataset with a text field of five characters and a Boolean field.
// The fields are added before open() because addField throws on an open dataset.
class MemoryDataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.addField(QStringLiteral("Name"), Kind::Text, 5);
        ds.addField(QStringLiteral("Aktiv"), Kind::Boolean);
        ds.open();
    }
    // Runs one record through the whole append, set and post sequence, which also fires any
    // handlers set by then. Leaving out aktiv stores an invalid QVariant, which means empty and is
    // kept apart from false.
    void add(const QString& name, const QVariant& aktiv = {}) {
        ds.append();
        ds.setFieldValue(QStringLiteral("Name"), name);
        ds.setFieldValue(QStringLiteral("Aktiv"), aktiv);
        ds.post();
    }
    // Lists the names in the order and selection the dataset currently shows, so sorting,
    // filtering and unposted edits all appear here. The lower-case "name" works because value()
    // finds fields without regard to case.
    QStringList names() const {
        QStringList out;
        for (int i = 0; i < ds.recordCount(); ++i)
            out << ds.value(i, QStringLiteral("name")).toString();
        return out;
    }
    MemoryDataSet ds;
};

TEST_F(MemoryDataSetTest, TextsAreCutToTheirFieldAndBooleansShowAsX) {
    add(QStringLiteral("abcdefgh"), true);
    add(QStringLiteral("xy"));
    EXPECT_EQ(names(), QStringList({"abcde", "xy"}));
    EXPECT_EQ(ds.data(ds.index(0, 1)).toString(), "X");
    EXPECT_EQ(ds.data(ds.index(1, 1)).toString(), "");
    EXPECT_FALSE(ds.data(ds.index(1, 1), Qt::EditRole).isValid()); // empty, not false
    // findField ignores case, whereas fieldIndex wants the exact spelling and gives -1 otherwise.
    EXPECT_EQ(ds.findField(QStringLiteral("AKTIV")), 1);
    EXPECT_EQ(ds.fieldIndex(QStringLiteral("AKTIV")), -1);
    EXPECT_ANY_THROW(ds.addField(QStringLiteral("Mehr"), Kind::Text, 3)); // only while closed
}

TEST_F(MemoryDataSetTest, CancelDropsAnInsertAndRestoresAnEdit) {
    add(QStringLiteral("a"));
    ds.append();
    ds.setFieldValue(QStringLiteral("Name"), QStringLiteral("neu"));
    ds.cancel();
    EXPECT_EQ(names(), QStringList({"a"}));
    // Cancelling the insert has put the cursor back on "a", so this edits that record.
    ds.edit();
    ds.setFieldValue(QStringLiteral("Name"), QStringLiteral("b"));
    // An edit shows up in value() before it is posted, so cancel() has to put the old value back
    // and not just leave the editing state.
    EXPECT_EQ(names(), QStringList({"b"}));
    ds.cancel();
    EXPECT_EQ(names(), QStringList({"a"}));
    EXPECT_EQ(ds.state(), dsBrowse);
    // Back in dsBrowse, a field can't be set without edit() or append() first.
    EXPECT_ANY_THROW(ds.setFieldValue(QStringLiteral("Name"), QStringLiteral("c")));
}

TEST_F(MemoryDataSetTest, FailingBeforePostKeepsTheRecordInEditingAndMovingPostsAPendingEdit) {
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    int afterPosts = 0;
    // The handlers are set after both records were added, so those posts are neither checked nor
    // counted.
    ds.beforePost = [](MemoryDataSet& d) {
        if (d.fieldValue(QStringLiteral("Name")).toString().isEmpty())
            throw Error(QStringLiteral("leer"));
    };
    ds.afterPost = [&](MemoryDataSet&) { ++afterPosts; };
    ds.first();
    ds.edit();
    ds.setFieldValue(QStringLiteral("Name"), QString());
    // The exception from beforePost leaves post() before the record is accepted, so afterPost
    // doesn't run and the user's input can still be corrected.
    EXPECT_THROW(ds.post(), Error);
    EXPECT_EQ(ds.state(), dsEdit);
    ds.setFieldValue(QStringLiteral("Name"), QStringLiteral("c"));
    ds.next(); // posts
    EXPECT_EQ(ds.state(), dsBrowse);
    // Counts the post made by next() alone; the refused one added nothing.
    EXPECT_EQ(afterPosts, 1);
    EXPECT_EQ(names(), QStringList({"c", "b"}));
    EXPECT_EQ(ds.recNo(), 1);
}

TEST_F(MemoryDataSetTest, CursorFollowsTheDataSetRules) {
    EXPECT_TRUE(ds.isEmpty());
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    ds.first();
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    // Moving past either end leaves the cursor where it is: prior() stays on 0 here, and next()
    // below stays on 1.
    ds.prior();
    EXPECT_EQ(ds.recNo(), 0);
    ds.last();
    EXPECT_TRUE(ds.eof());
    ds.next();
    EXPECT_EQ(ds.recNo(), 1);
    // Removing the last record moves the cursor to the one before it, from 1 to 0.
    ds.remove();
    EXPECT_EQ(names(), QStringList({"a"}));
    EXPECT_EQ(ds.recNo(), 0);
}

TEST_F(MemoryDataSetTest, FilterShowsAcceptedRecordsAndSortIsStableAndKeepsTheCurrentRecord) {
    // Setting the handler hides nothing yet; it takes effect with setFiltered(true), so the first
    // two sorts still show four records. The empty Aktiv of "a" converts to false and is filtered
    // out like "A".
    ds.onFilterRecord = [](const MemoryDataSet::Record& r) {
        return r.value(QStringLiteral("aktiv")).toBool();
    };
    add(QStringLiteral("b1"), true);
    add(QStringLiteral("A"), false);
    add(QStringLiteral("B2"), true);
    add(QStringLiteral("a"));
    ASSERT_TRUE(ds.locate(QStringLiteral("Name"), QStringLiteral("B2")));
    // The second argument makes the comparison ignore case, the third reverses the order. "A" and
    // "a" are then equal and stay in the order they were added.
    ds.sortOnField(QStringLiteral("Name"), true, false);
    EXPECT_EQ(names(), QStringList({"A", "a", "b1", "B2"}));
    EXPECT_EQ(ds.fieldValue(QStringLiteral("Name")).toString(), "B2");
    ds.sortOnField(QStringLiteral("Name"), true, true);
    EXPECT_EQ(names(), QStringList({"B2", "b1", "A", "a"})); // equal names keep their order
    ds.setFiltered(true);
    EXPECT_EQ(names(), QStringList({"B2", "b1"}));
    EXPECT_EQ(ds.fieldValue(QStringLiteral("Name")).toString(), "B2");
    // "A" still exists but is hidden, and locate() searches the visible records.
    EXPECT_FALSE(ds.locate(QStringLiteral("Name"), QStringLiteral("A")));
    // Sorts the hidden records too, as the list shows once the filter is off. B2 stays before b1
    // because both are true and the previous sort left them that way.
    ds.sortOnField(QStringLiteral("Aktiv"), false, false);
    ds.setFiltered(false);
    EXPECT_EQ(names(), QStringList({"a", "A", "B2", "b1"})); // empty, false, true
    // close() discards the records but keeps the fields, so the dataset can be opened again at
    // once.
    ds.close();
    ds.open();
    EXPECT_EQ(ds.recordCount(), 0);
}

// 32-bit integer fields: numbers and whole-number texts, refused otherwise; sorted by value; grids
// edit records through the model.
TEST(MemoryDataSetIntegerTest, TakesWholeNumbersSortsByValueAndEditsThroughTheModel) {
    MemoryDataSet ds;
    ds.addField(QStringLiteral("Nr"), Kind::Integer);
    ds.addField(QStringLiteral("Zeit"), Kind::Integer);
    int inserted = 0;
    ds.afterInsert = [&](MemoryDataSet&) { ++inserted; };
    ds.open();
    // The lowest 32-bit value is written as a subtraction because 2147483648 doesn't fit an int,
    // and the minus sign would be applied to a wider type. The text " 9 " shows that blanks around
    // a number are accepted.
    for (const QVariant& v : {QVariant(10), QVariant(QStringLiteral(" 9 ")), QVariant(-2147483647 - 1)}) {
        ds.append();
        ds.setFieldValue(QStringLiteral("Nr"), v);
        ds.post();
    }
    EXPECT_EQ(inserted, 3);
    ds.first();
    ds.edit();
    // Not a number, one above the 32-bit maximum, and a fraction with a decimal comma.
    for (const QVariant& bad : {QVariant(QStringLiteral("abc")), QVariant(QStringLiteral("2147483648")),
                                QVariant(QStringLiteral("1,5"))})
        EXPECT_THROW(ds.setFieldValue(QStringLiteral("Nr"), bad), Error) << bad.toString().toStdString();
    EXPECT_EQ(ds.fieldValue(QStringLiteral("Nr")), QVariant(10));
    // The refused values left the record in editing with its old 10, so it can be posted
    // unchanged.
    ds.post();
    // By value: -2^31, 9, 10 (as texts "10" would come before "9").
    ds.sortOnField(QStringLiteral("Nr"), false, false);
    EXPECT_EQ(ds.value(0, QStringLiteral("Nr")).toInt(), -2147483647 - 1);
    EXPECT_EQ(ds.value(1, QStringLiteral("Nr")).toInt(), 9);
    EXPECT_EQ(ds.value(2, QStringLiteral("Nr")).toInt(), 10);
    EXPECT_EQ(ds.data(ds.index(2, 0)).toString(), QStringLiteral("10"));

    EXPECT_TRUE(ds.flags(ds.index(1, 1)) & Qt::ItemIsEditable);
    // The cursor is on the record with 10, in row 2 after the sort. setData moves it to row 1 and
    // starts an edit there without posting it.
    EXPECT_TRUE(ds.setData(ds.index(1, 1), QStringLiteral("5")));
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(ds.state(), dsEdit); // posted when the cursor leaves the record
    // The model interface reports a bad value by returning false, where setFieldValue throws.
    EXPECT_FALSE(ds.setData(ds.index(1, 1), QStringLiteral("x")));
    ds.next();
    EXPECT_EQ(ds.state(), dsBrowse);
    EXPECT_EQ(ds.value(1, QStringLiteral("Zeit")).toInt(), 5);
    ds.close();
    EXPECT_FALSE(ds.flags(ds.index(0, 0)) & Qt::ItemIsEditable);
}

// The range each integer kind takes: a value outside is refused and leaves the field as it was.
TEST(MemoryDataSetIntegerTest, EachIntegerKindTakesItsRangeOnly) {
    // Values on and just beyond the limits: 2147483648 is one too many for Integer but fits
    // LargeInt. "3e9" would be a whole number in range, yet the exponent form is refused.
    const struct {
        Kind kind;
        const char* value;
        bool taken;
    } cases[] = {
        {Kind::Integer, "2147483647", true},
        {Kind::Integer, "2147483648", false},
        {Kind::LargeInt, "2147483648", true},
        {Kind::LargeInt, "-9223372036854775808", true},
        {Kind::LargeInt, "9223372036854775808", false},
        {Kind::LargeInt, "3e9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        MemoryDataSet ds;
        ds.addField(QStringLiteral("Nr"), c.kind);
        ds.open();
        ds.append();
        // A known value to start from, so a refused one can be seen to leave the field alone.
        ds.setFieldValue(QStringLiteral("Nr"), 7);
        if (c.taken) {
            ds.setFieldValue(QStringLiteral("Nr"), QString::fromLatin1(c.value));
            EXPECT_EQ(ds.fieldValue(QStringLiteral("Nr")).toLongLong(), QByteArray(c.value).toLongLong());
            EXPECT_EQ(ds.data(ds.index(0, 0)).toString(), QString::fromLatin1(c.value));
        } else {
            EXPECT_THROW(ds.setFieldValue(QStringLiteral("Nr"), QString::fromLatin1(c.value)), Error);
            EXPECT_EQ(ds.fieldValue(QStringLiteral("Nr")).toLongLong(), 7);
        }
    }
}

// 64-bit values sort by value; a read-only field is filled by the program but refuses edits through the
// model, whatever the value.
TEST(MemoryDataSetIntegerTest, LargeIntsSortByValueAndReadOnlyFieldsRefuseModelEdits) {
    MemoryDataSet ds;
    ds.addField(QStringLiteral("Nummer"), Kind::LargeInt);
    // The last argument makes the field read-only. Its size of 20 leaves room for the 17
    // characters of the time range, which would otherwise be cut.
    ds.addField(QStringLiteral("Uhrzeit"), Kind::Text, 20, true);
    ds.open();
    for (const qint64 n : {qint64(3000000000), qint64(5), qint64(-3000000000)}) {
        ds.append();
        ds.setFieldValue(QStringLiteral("Nummer"), n);
        ds.setFieldValue(QStringLiteral("Uhrzeit"), QStringLiteral("10:15:00-10:45:00"));
        ds.post();
    }
    // Cut to 32 bits, 3000000000 would turn into -1294967296 and come first, so this order shows
    // that all 64 bits are compared.
    ds.sortOnField(QStringLiteral("Nummer"), false, false);
    EXPECT_EQ(ds.value(0, QStringLiteral("Nummer")).toLongLong(), -3000000000LL);
    EXPECT_EQ(ds.value(2, QStringLiteral("Nummer")).toLongLong(), 3000000000LL);

    EXPECT_FALSE(ds.flags(ds.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(ds.setData(ds.index(0, 1), QStringLiteral("11:00:00-11:30:00")));
    // The refused setData must not have started an edit either.
    EXPECT_EQ(ds.state(), dsBrowse);
    EXPECT_EQ(ds.value(0, QStringLiteral("Uhrzeit")).toString(), QStringLiteral("10:15:00-10:45:00"));
    // Row 0 holds -3000000000. After the post the new value is still found in row 0 although it is
    // now the largest, so posting doesn't sort again.
    EXPECT_TRUE(ds.setData(ds.index(0, 0), QStringLiteral("4000000000")));
    ds.post();
    EXPECT_EQ(ds.value(0, QStringLiteral("Nummer")).toLongLong(), 4000000000LL);
}

} // namespace
} // namespace orv
