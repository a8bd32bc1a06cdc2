#pragma once

#include <QByteArray>

namespace orv::test {

// The local time zone of the process for the lifetime of the object, by its name in the zone database
// ("Europe/Berlin"), whatever zone the machine has: set through TZ, the zone the C library and Qt's
// local time follow; the previous TZ (or its absence) comes back afterwards. Raises std::runtime_error
// when the zone is not installed or Qt's local time does not follow it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadPrevious_ = false;
    QByteArray previous_;
};

// The zone of the clinics this system serves: its clocks skip 02:00-03:00 on 31 March 2024 and repeat
// 02:00-03:00 on 27 October 2024.
inline constexpr const char* kGermanTimeZone = "Europe/Berlin";

} // namespace orv::test
