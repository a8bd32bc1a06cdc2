#include "ecg/SignalFilterInteger.h"

#include <cmath>

namespace orv::signalfilter {

LowPassStep lowPassStep(qint32& y1, qint32& y2, qint16 (&ring)[kIntLowPassRing], qint16& index, qint16 x,
                        qint16 reset) {
    if (reset != 0) {
        for (qint16& v : ring)
            v = 0;
        y1 = 0;
        y2 = 0;
        index = 0;
        return {0, 0, 0};
    }
    int d = index - 5;
    if (d < 0)
        d += kIntLowPassRing;
    // ring[index] still holds x(n-10), ring[d] x(n-5). The sum stays within 25 times the input range.
    const qint32 y = 2 * y1 - y2 + x - 2 * qint32(ring[d]) + ring[index];
    y2 = y1;
    y1 = y;
    const auto out = static_cast<qint16>(y / 25);
    ring[index] = x;
    index = static_cast<qint16>(index + 1 == kIntLowPassRing ? 0 : index + 1);
    return {out, y, static_cast<qint16>(d)};
}

HighPassStep highPassStep(qint16 (&ring)[kIntHighPassRing], qint16& index, qint32& sum, qint16 x,
                          qint16 reset) {
    if (reset != 0) {
        for (qint16& v : ring)
            v = 0;
        index = 0;
        sum = 0;
        return {0, 0};
    }
    sum += x - qint32(ring[index]);
    int d = index - 12;
    if (d < 0)
        d += kIntHighPassRing;
    const auto out = static_cast<qint16>(ring[d] - sum / 25);
    ring[index] = x;
    index = static_cast<qint16>(index + 1 == kIntHighPassRing ? 0 : index + 1);
    return {out, static_cast<qint16>(d)};
}

qint16 truncToInt16(double value) {
    if (std::abs(value) < 2147483648.0) // also false for not-a-number
        return static_cast<qint16>(static_cast<qint32>(value));
    if (!std::isfinite(value))
        return 0;
    // fmod of an integral value is exact and keeps the sign, so the low 16 bits survive any magnitude.
    const double wrapped = std::fmod(std::trunc(value), 65536.0);
    return static_cast<qint16>(static_cast<qint32>(wrapped));
}

} // namespace orv::signalfilter
