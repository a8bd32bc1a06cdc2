/*
 * Checks sameStoredValue with one table of value pairs, each row giving the column type and the
 * expected answer. The types are made from Firebird type codes and a scale, or left
 * default-constructed for a column that is not known. The loop compares every pair in both orders,
 * because the answer must not depend on which side was read and which is stored. The values are
 * built in memory, so no database is needed.
 */
#include <gtest/gtest.h>

#include "db/StoredValue.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <ibase.h>

using namespace orv;

namespace storedvaluetest {
namespace {

const StoredValueType kUnknown;
const StoredValueType kFloat = StoredValueType::ofSqlType(SQL_FLOAT, 0);
const StoredValueType kDouble = StoredValueType::ofSqlType(SQL_DOUBLE, 0);
// The scale is the power of ten applied to the stored integer: with -2, 12.34 is held as 1234.
const StoredValueType kNumeric2 = StoredValueType::ofSqlType(SQL_INT64, -2);
const StoredValueType kInteger = StoredValueType::ofSqlType(SQL_LONG, 0);
// In Firebird type codes the lowest bit says that the column may be null; the type itself is still
// SQL_SHORT.
const StoredValueType kSmallint = StoredValueType::ofSqlType(SQL_SHORT + 1, 0); // nullable

// The table's QDate and ISO text literals repeat this date, so it has to be changed together with
// them.
QDateTime at(int h, int m, int s, int ms) {
    return wallClock(QDate(2024, 3, 31), QTime(h, m, s, ms));
}

} // namespace

// "The same stored value" for records, datasets and the load-profile set alike: what a workstation read
// or holds against what the row holds now. A number compares as its column stores it, so a change below
// single precision in a DOUBLE PRECISION column is a change; booleans, dates, times, empty values and
// blobs follow one rule whichever side carries them in which type.
TEST(StoredValue, OneRuleForEveryKindOfColumn) {
    // The float rows rest on rounding: 1.1f widened to double is about 1.10000002, unequal to 1.1
    // as a double but the same once both are floats. 1.0 and 1.0000000001 differ by 1e-10, far
    // below the float step of about 1.2e-7 near 1, so only a comparison in double precision tells
    // them apart. In the numeric(2) rows 12.344 and 12.34 both become 1234, while 12.35 becomes
    // 1235.
    const struct {
        const char* name;
        QVariant a;
        QVariant b;
        StoredValueType type;
        bool same;
    } cases[] = {
        {"float column keeps single precision", 1.1, static_cast<double>(1.1f), kFloat, true},
        {"float column, a real change", 1.1, 1.2, kFloat, false},
        {"double column, a change below single precision", 1.0, 1.0000000001, kDouble, false},
        {"double column, the same value", 0.1 + 0.2, 0.1 + 0.2, kDouble, true},
        {"unknown column, a change below single precision", 1.0, 1.0000000001, kUnknown, false},
        {"unknown column, a float given keeps single precision", QVariant(1.1f), 1.1, kUnknown, true},
        {"numeric(2) keeps two places", 12.344, 12.34, kNumeric2, true},
        {"numeric(2), a change in the second place", 12.34, 12.35, kNumeric2, false},
        {"integer column, a number typed as text", 2, QStringLiteral("2"), kInteger, true},
        {"integer column, a real change", 2, 3, kInteger, false},
        {"boolean against its smallint", true, 1, kSmallint, true},
        {"boolean false against 0", false, 0, kUnknown, true},
        {"boolean against another number", true, 0, kSmallint, false},
        {"boolean against boolean", true, false, kUnknown, false},
        {"date against midnight timestamp", QDate(2024, 3, 31), at(0, 0, 0, 0), kUnknown, true},
        {"date against another day", QDate(2024, 3, 31), QDate(2024, 4, 1), kUnknown, false},
        {"time to the millisecond", QTime(10, 0, 0, 5), QTime(10, 0, 0, 6), kUnknown, false},
        {"time the same", QTime(10, 0, 0, 5), QTime(10, 0, 0, 5), kUnknown, true},
        {"timestamp differing in milliseconds", at(10, 0, 0, 1), at(10, 0, 0, 2), kUnknown, false},
        {"timestamp against its TDateTime number", at(10, 30, 0, 0), toTDateTime(at(10, 30, 0, 0)), kDouble,
         true},
        {"timestamp against ISO text", at(10, 30, 0, 0), QStringLiteral("2024-03-31T10:30:00.000"), kUnknown,
         true},
        {"null against null", QVariant(), QVariant(), kUnknown, true},
        {"null against empty text", QVariant(), QString(""), kUnknown, true},
        {"null against a text", QVariant(), QStringLiteral("x"), kUnknown, false},
        {"null against zero", QVariant(), 0, kInteger, false},
        {"empty text against a blank", QString(""), QStringLiteral(" "), kUnknown, false},
        {"text differing in case", QStringLiteral("Öl"), QStringLiteral("öl"), kUnknown, false},
        {"blob bytes the same", QByteArray("\x01\x02", 2), QByteArray("\x01\x02", 2), kUnknown, true},
        {"blob bytes differ", QByteArray("\x01\x02", 2), QByteArray("\x01\x03", 2), kUnknown, false},
        {"empty blob against null", QByteArray(), QVariant(), kUnknown, true},
    };
    for (const auto& c : cases) {
        // The expectations do not stop the loop, so the case name is what tells which rows failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameStoredValue(c.a, c.b, c.type), c.same);
        EXPECT_EQ(sameStoredValue(c.b, c.a, c.type), c.same) << "not symmetric";
    }
}

} // namespace storedvaluetest
