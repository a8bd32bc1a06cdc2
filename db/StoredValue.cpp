/*
 * Decides whether two variants stand for one stored column value. ofSqlType turns the engine's
 * description of a column into a StoredValueType, and sameStoredValue uses that to pick the
 * precision of a numeric comparison. The comparison tries emptiness, date and time, number, bytes
 * and text in this order, and one side of a kind is enough to try both sides as that kind.
 */
#include "db/StoredValue.h"

#include "platform/DateTime.h"

#include <ibase.h>

#include <QDateTime>

#include <cmath>

namespace orv {

namespace {

// The number 0 and false do not count as empty, so a column going from NULL to 0 is seen as a
// change.
bool emptyStoredValue(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString().isEmpty();
    case QMetaType::QByteArray:
        return v.toByteArray().isEmpty();
    default:
        return false;
    }
}

bool dateStoredValue(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::QDateTime || t == QMetaType::QDate || t == QMetaType::QTime;
}

bool numberStoredValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A date or time as wall-clock date and time; a number is a TDateTime (days since 30.12.1899).
QDateTime wallClockStoredValue(const QVariant& v) {
    // A boolean counts as a number elsewhere but must not be read as a count of days, so it goes
    // on to wallClockFromVariant.
    if (numberStoredValue(v) && v.typeId() != QMetaType::Bool) {
        bool ok = false;
        const double days = v.toDouble(&ok);
        return ok ? fromTDateTime(days) : QDateTime();
    }
    return wallClockFromVariant(v);
}

bool sameNumberStoredValue(double x, double y, StoredValueType type, bool singleGiven) {
    switch (type.kind) {
    case StoredValueType::Kind::Integer:
        // The engine rounds what it stores in an integer column.
        return std::llround(x) == std::llround(y);
    case StoredValueType::Kind::Single:
        return static_cast<float>(x) == static_cast<float>(y);
    case StoredValueType::Kind::Double:
        return x == y;
    case StoredValueType::Kind::Scaled: {
        // With scale 2 the factor is 100: 1.234 and 1.23 both round to 123 and are the same, 1.24
        // gives 124 and differs.
        const double factor = std::pow(10.0, type.scale);
        return std::llround(x * factor) == std::llround(y * factor);
    }
    case StoredValueType::Kind::Unknown:
        break;
    }
    // A float widened to double keeps its rounding error: 0.1f is not equal to the double 0.1, so
    // one float operand brings both down to single precision.
    return singleGiven ? static_cast<float>(x) == static_cast<float>(y) : x == y;
}

} // namespace

StoredValueType StoredValueType::ofSqlType(short sqlType, short sqlScale) {
    StoredValueType t;
    // The lowest bit of sqltype only tells that the column may be NULL, so SQL_LONG arrives as 496
    // or 497.
    switch (sqlType & ~1) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        t.kind = sqlScale < 0 ? Kind::Scaled : Kind::Integer;
        // The engine gives decimal places as a negative exponent: -2 for a NUMERIC(9,2) becomes
        // scale 2.
        t.scale = -sqlScale;
        break;
    case SQL_FLOAT:
        t.kind = Kind::Single;
        break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        t.kind = Kind::Double;
        break;
    default:
        break;
    }
    return t;
}

bool sameStoredValue(const QVariant& a, const QVariant& b, StoredValueType type) {
    const bool emptyA = emptyStoredValue(a);
    const bool emptyB = emptyStoredValue(b);
    if (emptyA || emptyB)
        return emptyA == emptyB;
    if (dateStoredValue(a) || dateStoredValue(b)) {
        const QDateTime x = wallClockStoredValue(a);
        const QDateTime y = wallClockStoredValue(b);
        if (x.isValid() && y.isValid())
            return x.date() == y.date() && x.time() == y.time();
        return false;
    }
    // Two texts skip this branch, so "5" and "5.0" differ, while the number 5 equals the text
    // "5.0". A text that does not parse falls through to the comparisons below.
    if (numberStoredValue(a) || numberStoredValue(b)) {
        bool okA = false;
        bool okB = false;
        const double x = a.typeId() == QMetaType::Bool ? (a.toBool() ? 1.0 : 0.0) : a.toDouble(&okA);
        const double y = b.typeId() == QMetaType::Bool ? (b.toBool() ? 1.0 : 0.0) : b.toDouble(&okB);
        okA = okA || a.typeId() == QMetaType::Bool;
        okB = okB || b.typeId() == QMetaType::Bool;
        if (okA && okB)
            return sameNumberStoredValue(x, y, type,
                                         a.typeId() == QMetaType::Float || b.typeId() == QMetaType::Float);
    }
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    return a.toString() == b.toString();
}

} // namespace orv
