#pragma once

#include <QtGlobal>

// Integer low-pass and high-pass of 16-bit samples: the low-pass smooths each input with the eight inputs
// before it in triangular weights (1 2 3 4 5 4 3 2 1, divided by 25), the high-pass subtracts the mean of
// the last 25 inputs from the input 12 samples back. Rings and a running sum keep each step at a constant
// number of integer operations.
namespace orv::signalfilter {

constexpr int kIntLowPassRing = 10;
constexpr int kIntHighPassRing = 25;

// State of the single-channel filters kept inside the component.
struct IntFilterState {
    qint32 lpY1 = 0;
    qint32 lpY2 = 0;
    qint16 lpRing[kIntLowPassRing] = {};
    qint16 lpIndex = 0;
    qint16 hpRing[kIntHighPassRing] = {};
    qint16 hpIndex = 0;
    qint32 hpSum = 0;
};

// State of one channel of the per-channel filters.
struct IntFilterChannel {
    qint32 lpValue = 0; // newest unscaled low-pass value
    qint32 lpY1 = 0;
    qint32 lpY2 = 0;
    qint32 hpResult = 0; // last high-pass result
    qint16 lpResult = 0; // last low-pass result before the gain
    qint16 lpDelayedIndex = 0;
    qint16 lpRing[kIntLowPassRing] = {};
    qint16 lpIndex = 0;
    qint16 hpRing[kIntHighPassRing] = {};
    qint16 hpIndex = 0;
    qint16 hpDelayedIndex = 0;
    qint32 hpSum = 0;
};

struct LowPassStep {
    qint16 out;     // y / 25, taken as 16 bits
    qint32 y;       // unscaled value
    qint16 delayed; // ring position of the input five steps back
};

// One low-pass step on the given state; a nonzero reset clears it and yields 0 without storing x.
LowPassStep lowPassStep(qint32& y1, qint32& y2, qint16 (&ring)[kIntLowPassRing], qint16& index, qint16 x,
                        qint16 reset);

struct HighPassStep {
    qint16 out;
    qint16 delayed; // ring position of the input 12 steps back
};

HighPassStep highPassStep(qint16 (&ring)[kIntHighPassRing], qint16& index, qint32& sum, qint16 x,
                          qint16 reset);

// value truncated toward zero and taken as 16 bits (low 16 bits, two's complement); 0 for a value that is
// not a number.
qint16 truncToInt16(double value);

} // namespace orv::signalfilter
