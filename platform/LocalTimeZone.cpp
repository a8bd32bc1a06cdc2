/*
 * Fixes the process's time zone once; a TZ already set, even empty, wins.
 */
#include "platform/LocalTimeZone.h"

#include <QtGlobal>

#include <cstdlib>
#include <ctime>

namespace orv {

void keepLocalTimeZoneLoaded() {
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

} // namespace orv
