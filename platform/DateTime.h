#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>

namespace orv {

// TDateTime: days since 30.12.1899 as a double, the fraction being the time of day. Before the epoch the
// whole part counts days back and the fraction is still the time of day (-1.25 is 29.12.1899 06:00).
// Conversions work to the millisecond, rounded; a time that rounds to 24:00 is midnight of the next day.
// Date-times are wall-clock values, as TDateTime has no time zone: the date and time a clock showed.
using TDateTime = double;

inline QDate tDateTimeEpoch() {
    return QDate(1899, 12, 30);
}

// Wall-clock date-times as QDateTime. They are held in UTC, a zone without daylight-saving rules, so
// that no local rule can move or drop them: as local times, the half hour the clocks skip in spring
// would be invalid (and stored as NULL), and the hour they repeat in autumn would mean two instants.
// Every QDateTime a record, a list or a file keeps, compares or stores is built through these helpers:
// comparing a UTC value with a local one would convert between them and shift by the zone's offset.
QDateTime wallClock(const QDate& date, const QTime& time = QTime(0, 0));
// The same date and time as a wall-clock value, whatever zone `dateTime` is in; a local time the zone
// skips (which QDateTime holds as invalid) keeps its date and time. Invalid without date or time.
QDateTime wallClock(const QDateTime& dateTime);
// A QDateTime, QDate (midnight) or QTime (on day 0) held in a Variant as a wall-clock value; a text in
// ISO form is read as its date and time. Invalid for anything else.
QDateTime wallClockFromVariant(const QVariant& value);
// A text in a QDateTime format (without a zone) as a wall-clock value; invalid when it does not match.
QDateTime wallClockFromString(const QString& text, const QString& format);
// The local date and time now, as a wall-clock value.
QDateTime nowWallClock();

TDateTime toTDateTime(const QDate& date, const QTime& time = QTime(0, 0));
TDateTime toTDateTime(const QDateTime& dateTime);
QDate dateFromTDateTime(TDateTime value);
QTime timeFromTDateTime(TDateTime value);
// A wall-clock value (see wallClock).
QDateTime fromTDateTime(TDateTime value);
// The current local time as TDateTime.
TDateTime nowTDateTime();

} // namespace orv
