#include "tests/support/ScopedTimeZone.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

namespace orv::test {

namespace {

void applyTimeZone(const char* zone) {
    if (zone)
        ::setenv("TZ", zone, 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// The offset from UTC of local time at a given instant, as the C library and as Qt see it.
long cOffsetAt(time_t instant) {
    struct tm local {};
    ::localtime_r(&instant, &local);
    return local.tm_gmtoff;
}

} // namespace

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(zone)))
        throw std::runtime_error(std::string("time zone not installed (package tzdata): ") + zone);
    hadPrevious_ = qEnvironmentVariableIsSet("TZ");
    previous_ = qgetenv("TZ");
    applyTimeZone(zone);
    // A winter and a summer instant: Qt must see the offsets the C library sees, in both seasons.
    for (const time_t instant : {time_t(1704110400), time_t(1717243200)}) { // 1.1. and 1.6.2024 12:00 UTC
        const QDateTime qtLocal = QDateTime::fromSecsSinceEpoch(instant).toLocalTime();
        if (qtLocal.offsetFromUtc() != cOffsetAt(instant)) {
            applyTimeZone(hadPrevious_ ? previous_.constData() : nullptr);
            throw std::runtime_error(std::string("Qt's local time does not follow TZ=") + zone);
        }
    }
}

ScopedTimeZone::~ScopedTimeZone() {
    applyTimeZone(hadPrevious_ ? previous_.constData() : nullptr);
}

} // namespace orv::test
