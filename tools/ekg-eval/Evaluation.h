#pragma once

#include "Wfdb.h"

#include <string>
#include <vector>

namespace ekgeval {

// Recorder digit the detector's thresholds are made for: 4.8828125 µV.
constexpr double kDigitMicrovolt = 4.8828125;
constexpr int kAnalysisRate = 200;

struct Detection {
    long long sample = 0; // in the time base of the signal it was found in
    int beatClass = 0;    // 1, 5 or 13
    int templ = 0;        // 0-9
};

// Removes the baseline, scales ADC units to recorder digits and resamples to the analysis rate.
std::vector<short> prepareSignal(const std::vector<int>& adc, const WfdbSignal& signal, int inRate);

// Samples fed after the last one (the last value repeated) so that every beat of the recording is delivered:
// five seconds, the analysis' raw-signal ring, covers a search-back detection at rates down to about 20/min.
constexpr long long kFlushSamples = 1000;

// One fresh analysis (reset with ResBDAC first) from sample `start` to the end of the signal and on through
// the end-of-recording flush; positions at the analysis rate, counted from the signal's first sample, only
// those inside the signal.
std::vector<Detection> runDetector(const std::vector<short>& samples, long long start = 0);

// Moves positions from the analysis rate back to the record's rate (nearest sample).
std::vector<Detection> toRecordTime(const std::vector<Detection>& detections, int inRate);

// The whole chain for one record's signal: prepare, analyse from `startSample` (record samples) with the
// flush, back to record time; beats inside the record only.
std::vector<Detection> analyseRecord(const std::vector<int>& adc, const WfdbSignal& signal, int inRate,
                                     long long startSample = 0);

struct RecordScore {
    std::string record;
    bool paced = false;
    long long refBeats = 0, tp = 0, fn = 0, fp = 0;
    // Ventricular beats (V, E) against class 5; class-13 detections are counted apart.
    long long vRef = 0, vTp = 0, vFn = 0, vFp = 0, nonVScored = 0;
    long long vAsUnknown = 0;   // V/E reference beats detected with class 13 (left out of Se)
    long long unknownBeats = 0; // matched detections of class 13
    long long falseDetections13 = 0;
};

// ANSI/AAMI EC57 beat-by-beat comparison: 150 ms match window, scoring from 5 minutes after the analysis
// started (record sample `startSample`), ventricular-flutter episodes left out.
RecordScore scoreRecord(const std::string& record, const std::vector<WfdbAnnotation>& annotations,
                        const std::vector<Detection>& detections, double frequency,
                        long long startSample = 0);

double percent(long long num, long long den);
std::string formatTable(const std::vector<RecordScore>& scores);

} // namespace ekgeval
