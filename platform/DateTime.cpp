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
    return QDateTime(dateFromTDateTime(value), timeFromTDateTime(value));
}

TDateTime nowTDateTime() {
    return toTDateTime(QDateTime::currentDateTime());
}

} // namespace orv
