#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace orv {

// TDateTime: days since 30.12.1899 as a double, the fraction being the time of day. Before the epoch the
// whole part counts days back and the fraction is still the time of day (-1.25 is 29.12.1899 06:00).
// Conversions work to the millisecond, rounded; a time that rounds to 24:00 is midnight of the next day.
// Date-times are local wall-clock time, as TDateTime has no time zone.
using TDateTime = double;

inline QDate tDateTimeEpoch() {
    return QDate(1899, 12, 30);
}

TDateTime toTDateTime(const QDate& date, const QTime& time = QTime(0, 0));
TDateTime toTDateTime(const QDateTime& dateTime);
QDate dateFromTDateTime(TDateTime value);
QTime timeFromTDateTime(TDateTime value);
QDateTime fromTDateTime(TDateTime value);
// The current local time as TDateTime.
TDateTime nowTDateTime();

} // namespace orv
