#pragma once

#include <QVariant>

namespace orv {

// How a column keeps a number, as far as it decides which two values are one stored value: a FLOAT
// column keeps single precision, DOUBLE PRECISION double, a scaled NUMERIC or DECIMAL its decimal places,
// an integer column whole numbers. Unknown: as the values themselves say (a float is single precision,
// everything else exact).
struct StoredValueType {
    enum class Kind { Unknown, Integer, Single, Double, Scaled };
    Kind kind = Kind::Unknown;
    int scale = 0; // decimal places of Scaled

    // From the type the engine describes a column with (XSQLVAR's sqltype and sqlscale).
    static StoredValueType ofSqlType(short sqlType, short sqlScale);
};

// Whether two values of a column are the same stored value: what a workstation read or holds against
// what a row holds now. One rule for records, datasets and the load-profile set:
// - an empty value (null, an empty text or byte string) is only the same as another empty value;
// - dates, times and timestamps compare as wall-clock date and time to the millisecond, whichever of
//   QDateTime, QDate, QTime, ISO text or a TDateTime number carries them;
// - numbers (a boolean is 0 or 1, a text typed as a number counts as that number) compare as the column
//   stores them (`type`), so a change is never hidden by a coarser precision than the column's;
// - byte strings byte for byte, everything else as text.
bool sameStoredValue(const QVariant& a, const QVariant& b, StoredValueType type = {});

} // namespace orv
