/*
 * Reads edit-field text through de::parseFloat and turns every failure into 0.
 */
#include "platform/EDTools.h"

#include "platform/GermanFormat.h"

#include <cmath>
#include <limits>

namespace orv {

qint32 TEDTools::StrToIntEx(const QString& text) const {
    bool ok = false;
    const double value = std::trunc(de::parseFloat(text, &ok));
    // The range is tested while the value is still a double, as casting one outside int32 is
    // undefined.
    if (!ok || value < double(std::numeric_limits<qint32>::min()) ||
        value > double(std::numeric_limits<qint32>::max()))
        return 0;
    return qint32(value);
}

double TEDTools::StrToFloatEx(const QString& text) const {
    bool ok = false;
    const double value = de::parseFloat(text, &ok);
    return ok ? value : 0.0;
}

} // namespace orv
