/*
 * Finds the beats of an ECG recording with the analysis and scores them against reference
 * annotations. The ADC values are scaled and resampled, fed to the detector one by one, and the
 * beat positions converted back; scoring then pairs them with the annotated beats, and the counts
 * of all records end in one text table. Positions change their unit on the way: runDetector counts
 * samples at kAnalysisRate, scoreRecord samples of the record, so toRecordTime has to come between
 * them.
 */
#include "Evaluation.h"

#include "ecg/EKGAnal.h"
#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ekgeval {

std::vector<short> prepareSignal(const std::vector<int>& adc, const WfdbSignal& signal, int inRate) {
    // The gain is in ADC units per millivolt and must not be 0: a gain of 200 makes one unit 5
    // microvolts.
    const double microvoltPerUnit = 1000.0 / signal.gain;
    const double scale = microvoltPerUnit / kDigitMicrovolt;
    const Resampler resampler(inRate, kAnalysisRate);
    std::vector<short> out(static_cast<size_t>(resampler.outputCount((long long)adc.size())));
    resampler.run((long long)adc.size(),
                  [&](long long m) { return (adc[size_t(m)] - signal.baseline) * scale; },
                  [&out](long long k, double v) {
                      // Clamped before the cast, so that an overrange value stays at the limit:
                      // 40000 becomes 32767, where the bare cast would wrap it to -25536.
                      out[size_t(k)] = short(std::clamp(std::lround(v), -32768L, 32767L));
                  });
    return out;
}

std::vector<Detection> runDetector(const std::vector<short>& samples, long long start) {
    orv::TEKGAnalyse analysis;
    analysis.ResBDAC();
    std::vector<Detection> out;
    // The loop below repeats the last sample, which an empty signal does not have.
    if (samples.empty())
        return out;
    const long long n = (long long)samples.size();
    start = std::clamp(start, 0LL, n);
    short type = 0, templ = 0, noise = 0, hf = 0, front = 0, back = 0, begin = 0, end = 0, iso = 0;
    // After the last sample the analysis is fed the last value for kFlushSamples more samples: a beat is
    // delivered only once its detection is 120 samples old, and the detector reports a QRS 75 samples
    // after it (a search-back one up to one and a half mean intervals later), so without this the last
    // beats of every recording would be lost. Beats found in the flush lie inside the recording; a
    // position past its end is not a beat of it.
    for (long long i = start; i < n + kFlushSamples; ++i) {
        const short sample = samples[size_t(std::min(i, n - 1))];
        // A delay other than 0 reports a beat that many samples before the one just fed: at i =
        // 1000 a delay of 130 puts it at 870. In the flush, with n = 1000, i = 1050 and a delay of
        // 40 give 1010, which is dropped.
        const short delay = analysis.BDAC(sample, type, templ, noise, hf, front, back, begin, end, iso);
        if (delay != 0 && i - delay < n)
            out.push_back({i - delay, type, templ});
    }
    return out;
}

std::vector<Detection> toRecordTime(const std::vector<Detection>& detections, int inRate) {
    std::vector<Detection> out = detections;
    for (Detection& d : out)
        d.sample = std::llround(double(d.sample) * inRate / kAnalysisRate);
    return out;
}

std::vector<Detection> analyseRecord(const std::vector<int>& adc, const WfdbSignal& signal, int inRate,
                                     long long startSample) {
    const std::vector<short> samples = prepareSignal(adc, signal, inRate);
    const long long start = std::llround(double(startSample) * kAnalysisRate / inRate);
    std::vector<Detection> detections = toRecordTime(runDetector(samples, start), inRate);
    const long long length = (long long)adc.size();
    // runDetector checked against the resampled length; rounding back to the record's rate can
    // still land a beat on or past the last ADC value.
    std::erase_if(detections, [length](const Detection& d) { return d.sample >= length; });
    return detections;
}

namespace {

bool isVentricular(int code) {
    return code == kAnnPvc || code == kAnnVesc;
}

struct Ref {
    long long time;
    int code;
};

} // namespace

// Each scored reference beat ends in matched or missed and each scored detection in matched or
// extra, so tp + fn is refBeats and vTp + vFn + vAsUnknown is vRef. The annotations must come in
// ascending time, as the pairing walks them in order; only the detections are sorted here.
RecordScore scoreRecord(const std::string& record, const std::vector<WfdbAnnotation>& annotations,
                        const std::vector<Detection>& detections, double frequency, long long startSample) {
    RecordScore s;
    s.record = record;
    // Decided by the record's name alone; formatTable keeps these records out of the gross sums.
    s.paced = record == "102" || record == "104" || record == "107" || record == "217";
    // Scoring begins 300 s after the start sample, and a pair may lie up to 150 ms apart: at 360
    // Hz that is 108000 and 54 samples.
    const long long start = startSample + std::llround(300.0 * frequency);
    const long long window = std::llround(0.150 * frequency);

    // Ventricular-flutter episodes: from "[" to "]".
    std::vector<std::pair<long long, long long>> flutter;
    // -1 means that no episode is open, so an end without a beginning is ignored.
    long long vfStart = -1;
    for (const WfdbAnnotation& a : annotations) {
        if (a.code == kAnnVfOn)
            vfStart = a.time;
        else if (a.code == kAnnVfOff && vfStart >= 0) {
            flutter.push_back({vfStart, a.time});
            vfStart = -1;
        }
    }
    // An episode still open after the last annotation runs to the end of the record.
    if (vfStart >= 0)
        flutter.push_back({vfStart, std::numeric_limits<long long>::max()});
    // Applied to references and detections alike; were only the references left out, detections
    // inside an episode would count as false.
    auto scored = [&](long long t) {
        if (t < start)
            return false;
        for (const auto& [from, to] : flutter)
            if (t >= from && t <= to)
                return false;
        return true;
    };

    std::vector<Ref> refs;
    for (const WfdbAnnotation& a : annotations)
        if (isScoredBeat(a.code) && scored(a.time))
            refs.push_back({a.time, a.code});
    std::vector<Detection> dets;
    for (const Detection& d : detections)
        if (scored(d.sample))
            dets.push_back(d);
    std::sort(dets.begin(), dets.end(),
              [](const Detection& a, const Detection& b) { return a.sample < b.sample; });

    auto matched = [&](const Ref& r, const Detection& d) {
        ++s.tp;
        if (d.beatClass == 13)
            ++s.unknownBeats;
        // A ventricular beat that came back as class 13 is a found QRS, but neither a hit nor a
        // miss in the V columns; it is counted apart in vAsUnknown.
        if (isVentricular(r.code)) {
            if (d.beatClass == 5)
                ++s.vTp;
            else if (d.beatClass == 13)
                ++s.vAsUnknown;
            else
                ++s.vFn;
        } else if (r.code != kAnnFusion && r.code != kAnnUnknown && d.beatClass != 13) {
            // The base of the V false-positive rate. Fusion and unknown references and class 13
            // detections enter neither this base nor vFp.
            ++s.nonVScored;
            if (d.beatClass == 5)
                ++s.vFp;
        }
    };
    auto missed = [&](const Ref& r) {
        ++s.fn;
        if (isVentricular(r.code))
            ++s.vFn;
    };
    // An extra detection lowers only the QRS figures: even one of class 5 leaves vFp alone.
    auto extra = [&](const Detection& d) {
        ++s.fp;
        if (d.beatClass == 13)
            ++s.falseDetections13;
    };

    // Both lists are walked once, and each step settles the earlier entry or a pair. With T = 1000
    // and a window of 54, a detection at 940 is extra, and one at 1060 makes the reference missed.
    size_t i = 0, j = 0;
    while (i < refs.size() && j < dets.size()) {
        const long long T = refs[i].time, t = dets[j].sample;
        if (t < T - window) {
            extra(dets[j++]);
            continue;
        }
        if (t > T + window) {
            missed(refs[i++]);
            continue;
        }
        // Within the window: pair them unless a neighbour on either side is the better partner.
        if (j + 1 < dets.size() && std::llabs(dets[j + 1].sample - T) < std::llabs(t - T)) {
            // For T = 1000 and detections at 960 and 1005, the first is extra and the second gets
            // the pair.
            extra(dets[j++]);
            continue;
        }
        // The same from the other side: a detection at 1040 passes over a reference at 1000 for
        // one at 1050. An equal distance keeps the present pair.
        if (i + 1 < refs.size() && std::llabs(refs[i + 1].time - t) < std::llabs(t - T)) {
            missed(refs[i++]);
            continue;
        }
        matched(refs[i++], dets[j++]);
    }
    // At most one of the two lists has entries left here.
    for (; i < refs.size(); ++i)
        missed(refs[i]);
    for (; j < dets.size(); ++j)
        extra(dets[j]);

    s.refBeats = (long long)refs.size();
    for (const Ref& r : refs)
        if (isVentricular(r.code))
            ++s.vRef;
    return s;
}

// An empty base counts as 100, so a record without ventricular beats shows a V Se of 100.00.
double percent(long long num, long long den) {
    return den == 0 ? 100.0 : 100.0 * double(num) / double(den);
}

std::string formatTable(const std::vector<RecordScore>& scores) {
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "%-6s %6s %6s %5s %5s %7s %7s | %5s %5s %5s %5s %4s %7s %7s %6s | %4s\n",
                  "Record", "Beats", "TP", "FN", "FP", "QRS Se", "QRS +P", "Vref", "Vtp", "Vfn", "Vfp", "VU",
                  "V Se", "V +P", "V FPR", "U");
    out += line;
    auto row = [&](const RecordScore& s) {
        std::snprintf(line, sizeof line,
                      "%-6s %6lld %6lld %5lld %5lld %7.2f %7.2f | %5lld %5lld %5lld %5lld %4lld %7.2f %7.2f "
                      "%6.2f | %4lld\n",
                      s.record.c_str(), s.refBeats, s.tp, s.fn, s.fp, percent(s.tp, s.tp + s.fn),
                      percent(s.tp, s.tp + s.fp), s.vRef, s.vTp, s.vFn, s.vFp, s.vAsUnknown,
                      percent(s.vTp, s.vTp + s.vFn), percent(s.vTp, s.vTp + s.vFp),
                      percent(s.vFp, s.nonVScored), s.unknownBeats);
        out += line;
    };
    RecordScore gross, grossPaced;
    gross.record = "Gross";
    grossPaced.record = "Paced";
    // Sums counts, not percentages, so long records weigh more: 90 of 100 and 10 of 10 give 90.91,
    // not 95.
    auto add = [](RecordScore& g, const RecordScore& s) {
        g.refBeats += s.refBeats;
        g.tp += s.tp;
        g.fn += s.fn;
        g.fp += s.fp;
        g.vRef += s.vRef;
        g.vTp += s.vTp;
        g.vFn += s.vFn;
        g.vFp += s.vFp;
        g.nonVScored += s.nonVScored;
        g.vAsUnknown += s.vAsUnknown;
        g.unknownBeats += s.unknownBeats;
        g.falseDetections13 += s.falseDetections13;
    };
    for (const RecordScore& s : scores)
        if (!s.paced) {
            row(s);
            add(gross, s);
        }
    bool anyPaced = false;
    for (const RecordScore& s : scores)
        if (s.paced) {
            if (!anyPaced)
                out += "-- paced records (not in the gross figures)\n";
            anyPaced = true;
            row(s);
            add(grossPaced, s);
        }
    out += "--\n";
    row(gross);
    if (anyPaced)
        row(grossPaced);
    std::snprintf(
        line, sizeof line,
        "Gross V Se counting class-13 V beats as missed: %.2f %% (%lld of %lld V/E beats came back as 13)\n",
        percent(gross.vTp, gross.vTp + gross.vFn + gross.vAsUnknown), gross.vAsUnknown,
        gross.vTp + gross.vFn + gross.vAsUnknown);
    out += line;
    return out;
}

} // namespace ekgeval
