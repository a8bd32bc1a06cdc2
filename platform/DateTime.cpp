#include "platform/DateTime.h"

#include <cmath>

namespace orv {

namespace {

constexpr qint64 kMsPerDay = 86400000;

// Splits a TDateTime into whole days from the epoch and milliseconds of the day.
void split(TDateTime value, qint64* days, qint64* ms) {
    if (!std::isfinite(value)) {
        *days = 0;
        *ms = 0;
        return;
    }
    double whole = std::trunc(value);
    qint64 msOfDay = std::llround(std::fabs(value - whole) * double(kMsPerDay));
    qint64 d = qint64(whole);
    if (msOfDay >= kMsPerDay) {
        msOfDay -= kMsPerDay;
        d += value < 0 ? -1 : 1;
    }
    *days = d;
    *ms = msOfDay;
}

} // namespace

QDateTime wallClock(const QDate& date, const QTime& time) {
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QDateTime wallClock(const QDateTime& dateTime) {
    if (dateTime.timeSpec() == Qt::UTC)
        return dateTime;
    return wallClock(dateTime.date(), dateTime.time());
}

QDateTime wallClockFromVariant(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return wallClock(value.toDateTime());
    case QMetaType::QDate:
        return wallClock(value.toDate());
    case QMetaType::QTime:
        return wallClock(tDateTimeEpoch(), value.toTime());
    case QMetaType::QString:
        return wallClock(QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs));
    default:
        return {};
    }
}

QDateTime wallClockFromString(const QString& text, const QString& format) {
    // Read with a zone of its own: read as a local time, a time the local zone skips would be lost.
    return QDateTime::fromString(text + QStringLiteral(" Z"), format + QStringLiteral(" t"));
}

QDateTime nowWallClock() {
    // One reading of the clock, so that date and time belong together at midnight.
    return wallClock(QDateTime::currentDateTime());
}

TDateTime toTDateTime(const QDate& date, const QTime& time) {
    const double days = double(tDateTimeEpoch().daysTo(date));
    const double fraction = time.isValid() ? double(time.msecsSinceStartOfDay()) / double(kMsPerDay) : 0.0;
    return days < 0 ? days - fraction : days + fraction;
}

TDateTime toTDateTime(const QDateTime& dateTime) {
    return toTDateTime(dateTime.date(), dateTime.time());
}

QDate dateFromTDateTime(TDateTime value) {
    qint64 days = 0, ms = 0;
    split(value, &days, &ms);
    return tDateTimeEpoch().addDays(days);
}

QTime timeFromTDateTime(TDateTime value) {
    qint64 days = 0, ms = 0;
    split(value, &days, &ms);
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime fromTDateTime(TDateTime value) {
    return wallClock(dateFromTDateTime(value), timeFromTDateTime(value));
}

TDateTime nowTDateTime() {
    return toTDateTime(nowWallClock());
}

} // namespace orv
