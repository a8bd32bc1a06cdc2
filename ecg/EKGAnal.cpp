/*
 * Finds heartbeats in a stream of ECG samples and gives each a class: 1 normal, 5 premature, 13
 * undecided. BDAC takes one sample per call; the sample enters a ring and runs through QRSDet,
 * whose detections wait in a queue until enough signal has followed them. Then a window around the
 * beat is cut out, halved in rate and passed to Classify, which weighs the RR rhythm, the match
 * against a table of beat templates and the likeness to the dominant template. All of this state
 * lives in the object, so samples must arrive in order, and ResetBDAC starts a new recording.
 */
#include "ecg/EKGAnal.h"

#include "platform/Error.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orv {

namespace {

static_assert(sizeof(short) == 2, "the analysis state is 16-bit");

// Store into 16 bits: C++20 defines the narrowing conversion as modulo 2^16, which is the wrap-around of the
// 16-bit registers the algorithm was written for.
inline short s16(int v) {
    return static_cast<short>(v);
}

// Index into a ring of n entries for any offset, also far outside the ring (true modulo).
inline int ringIndex(int i, int n) {
    // The % operator takes the sign of its left side: -3 in a ring of 10 gives -3, and adding 10
    // makes it 7.
    const int r = i % n;
    return r < 0 ? r + n : r;
}

// Floating-point results converted back to integers are truncated toward zero. A result outside the target
// range (a noise window of a few samples over a near full-scale swing, a beat of amplitude 1 scaled against a
// large one) saturates at the range's end instead of being undefined.
inline qint32 truncSat32(double v) {
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<qint32>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(v);
}

inline short truncSat16(double v) {
    // Goes through 32 bits so that the clamp sees the true size: 40000.7 becomes 40000 and then
    // 32767, where a direct store would wrap to a negative number.
    const qint32 t = truncSat32(v);
    return static_cast<short>(std::clamp<qint32>(t, -32768, 32767));
}

// Template beat counts stop at the largest 16-bit value: a dominant template of a 24-hour recording merges
// far more than 32767 beats, and a wrapped, negative count would take its dominance away.
inline short addCount(short count, int add) {
    // The sum is formed as int, so 32767 + 1 is 32768 before the clamp brings it back to 32767.
    return static_cast<short>(std::clamp(count + add, -32768, 32767));
}

inline bool validTemplate(int t) {
    // The codes 8, 9 and -1 travel in the same variables as real template indexes. This test keeps
    // them out of the tables.
    return t >= 0 && t < TEKGAnalyse::kTemplates;
}

// Place of the detection in the down-sampled beat: the window starts 80 samples before it, and 80
// / 2 = 40.
constexpr int kFidMark = 40;
constexpr int kMatchFirst = 25; // samples 25-54 are compared
constexpr int kMatchLength = 30;
// With shifts of up to 4 either way the comparisons read samples 21 to 58, well inside a beat of
// 100.
constexpr int kMaxShift = 4;
// A beat needs 80 samples before the detection and 120 after it. At age 120 the last of the 200
// window samples is the one that has just arrived, so a smaller value would read ring entries not
// yet written for this beat.
constexpr int kDetectionAge = 120;
constexpr int kNoTemplate = 8;
constexpr int kNoisyBeat = 9;
constexpr short kNoBeatType = -1; // type history entry of a beat not seen since the reset

// Amplitude over the match range: start at sample 25, a larger sample replaces the maximum, otherwise a
// smaller one replaces the minimum.
int matchAmplitude(const short* beat) {
    // Both extremes start from the same sample, so the result is never negative. A flat beat gives
    // 0, which the comparisons must keep out of their divisors.
    int maxV = beat[kMatchFirst], minV = beat[kMatchFirst];
    for (int i = kMatchFirst + 1; i < kMatchFirst + kMatchLength; ++i) {
        if (beat[i] > maxV)
            maxV = beat[i];
        else if (beat[i] < minV)
            minV = beat[i];
    }
    return maxV - minV;
}

} // namespace

TEKGAnalyse::TEKGAnalyse(QObject* AOwner) : QObject(AOwner), VersionBlockA("TEKGAnalyse") {}

TEKGAnalyse::~TEKGAnalyse() {
    CloseFileStream();
}

// ---------------------------------------------------------------------------------------------------------
// Events

void TEKGAnalyse::TemplComb(int nDestTempl, int nSrcTempl, int nDestClass, int SrcClass) {
    if (OnTemplComb)
        OnTemplComb(this, nDestTempl, nSrcTempl, nDestClass, SrcClass);
}

void TEKGAnalyse::TemplShift(int nDestTempl, int nSrcTempl, int nDestClass, int SrcClass) {
    // Raised while a gap in the template table is being closed, after the copy, so both class
    // arguments are already equal and nTypesCount still counts the slot that is about to go.
    if (OnTemplShift)
        OnTemplShift(this, nDestTempl, nSrcTempl, nDestClass, SrcClass);
}

void TEKGAnalyse::TemplClassSet(int nTempl, int nClass) {
    // Raised for every class that SetBeatClass stores, also when it equals the old one. ResetMatch
    // therefore raises it once for each table slot.
    if (OnTemplClassSet)
        OnTemplClassSet(this, nTempl, nClass);
}

// ---------------------------------------------------------------------------------------------------------
// Entry points

short TEKGAnalyse::BDAC(short nSample, short& nBeatType, short& nBeatTempl, short& nNoiseLevel,
                        short& nHFNoise, short& nQrsFront, short& nQrsBack, short& nBeatBegin,
                        short& nBeatEnd, short& nIsoLevel) {
    // Locals starting at 0, so the caller gets type 0 and template 0 while no beat is due. A noisy
    // beat also reports template 0, since Classify returns before it sets the match. The other
    // outputs go straight through and keep the caller's values when nothing is written to them.
    short beatType = 0;
    short beatTempl = 0;
    const short result = BeatDetectAndClassify(nSample, beatType, beatTempl, nNoiseLevel, nHFNoise, nQrsFront,
                                               nQrsBack, nBeatBegin, nBeatEnd, nIsoLevel);
    nBeatType = beatType;
    nBeatTempl = beatTempl;
    return result;
}

void TEKGAnalyse::ResBDAC() {
    ResetBDAC();
}

void TEKGAnalyse::clearState() {
    // The threshold factor outlives the reset, while fThreshScale goes back to 1.0.
    const double coef = fThreshCoef;

    std::memset(nEcgRing, 0, sizeof nEcgRing);
    nEcgRingPos = 0;
    std::memset(nClassBeat, 0, sizeof nClassBeat);
    std::memset(nDetQueue, 0, sizeof nDetQueue);
    nDetQueueCount = 0;
    nSamplesSinceBeat = 0;
    bFirstBeat = 1;

    std::memset(nRecentRR, 0, sizeof nRecentRR);
    // "No beat": a run counts only beats that were seen, so the first classified beat does not find a run of
    // eight beats of template 0 and is not made normal for the whole recording before any beat is known.
    std::fill(std::begin(nRecentTypes), std::end(nRecentTypes), kNoBeatType);
    nMorphType = 0;
    nRunCount = 0;
    nPrevIsoLevel = 0;
    nPrevRhythm = 0;

    std::memset(nTemplSamples, 0, sizeof nTemplSamples);
    std::memset(nTemplBeats, 0, sizeof nTemplBeats);
    std::memset(nTemplWidth, 0, sizeof nTemplWidth);
    std::memset(nTemplCenter, 0, sizeof nTemplCenter);
    std::memset(nTemplBegin, 0, sizeof nTemplBegin);
    std::memset(nTemplEnd, 0, sizeof nTemplEnd);
    std::memset(nTemplAmp, 0, sizeof nTemplAmp);
    // 13 leaves a template open to be classed later. A 0 would count as decided, and Classify
    // would return it as the beat's class.
    std::fill(std::begin(nTemplClass), std::end(nTemplClass), short(13));
    std::memset(nTemplIdle, 0, sizeof nTemplIdle);
    for (auto& row : fTemplVariation)
        std::fill(std::begin(row), std::end(row), 0.0);
    nTypesCount = 0;

    // DomMonitor takes the entry it overwrites out of the counts. With -1 it skips empty entries;
    // with 0 it would subtract beats from template 0 that were never counted.
    std::fill(std::begin(nDomHistType), std::end(nDomHistType), short(-1));
    std::memset(nDomHistNormal, 0, sizeof nDomHistNormal);
    std::memset(nDomHistRhythm, 0, sizeof nDomHistRhythm);
    std::memset(nDomNormCount, 0, sizeof nDomNormCount);
    std::memset(nDomBeatCount, 0, sizeof nDomBeatCount);
    nDomIrregular = 0;
    nDomHistPos = 0;
    nNewDomType = 0;

    std::memset(nPostClass, 0, sizeof nPostClass);
    std::memset(nPostRhythm, 0, sizeof nPostRhythm);
    nPostInitCount = 0;
    nPrevPostRhythm = 0;
    fPrevDomIndex = 0.0;

    std::memset(nNoiseRing, 0, sizeof nNoiseRing);
    nNoiseRingPos = 0;
    nNoiseEstimate = 0;

    std::memset(nRhythmRR, 0, sizeof nRhythmRR);
    std::memset(nRhythmType, 0, sizeof nRhythmType);
    nRhythmBeats = 0;
    bRhythmReady = 0;
    bBigeminy = 0;

    fThreshCoef = coef;
    fThreshScale = 1.0;
    nDetThresh = 0;
    std::memset(nQrsPeaks, 0, sizeof nQrsPeaks);
    std::memset(nNoisePeaks, 0, sizeof nNoisePeaks);
    std::memset(nRRBuf, 0, sizeof nRRBuf);
    std::memset(nRelearnPeaks, 0, sizeof nRelearnPeaks);
    nQrsMean = nNoiseMean = nRRMean = 0;
    nLearnSeconds = nRelearnCount = nSecondCount = nSecondMax = 0;
    nSinceQrs = nSbPeak = nSbLoc = 0;
    nSbCount = 300;
    nPreBlank = nPreBlankPeak = 0;
    std::memset(nDerivRing, 0, sizeof nDerivRing);
    nDerivRingPos = 0;
    nMaxDeriv = 0;
    nPeakMax = nPeakAge = nPeakPrev = 0;
    nLpY1 = nLpY2 = 0;
    std::memset(nLpRing, 0, sizeof nLpRing);
    nLpPos = 0;
    nHpSum = 0;
    std::memset(nHpRing, 0, sizeof nHpRing);
    nHpPos = 0;
    std::memset(nD1Ring, 0, sizeof nD1Ring);
    nD1Pos = 0;
    std::memset(nD2Ring, 0, sizeof nD2Ring);
    nD2Pos = 0;
    nMwSum = 0;
    std::memset(nMwRing, 0, sizeof nMwRing);
    nMwPos = 0;
}

void TEKGAnalyse::ResetBDAC() {
    clearState();
    // The init call does not stop after resetting: it also runs one sample of value 0 through the
    // filters and counts it in the first learning period.
    QRSDet(0, 1);
    nSamplesSinceBeat = 0;
    nEcgRingPos = 0;
    short templ = 0, fidAdj = 0, hf = 0, onset = 0, offset = 0, begin = 0, end = 0, width = 0, iso = 0;
    // With init set, Classify resets the rhythm, template, vote and dominance state and returns
    // before it touches the beat or the output arguments.
    Classify(nClassBeat, 0, 0, templ, fidAdj, 1, hf, onset, offset, begin, end, width, iso);
    bFirstBeat = 1;
    nDetQueueCount = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Beat measurement

short TEKGAnalyse::IsoCheck(const short* data, short count) {
    // An empty stretch counts as flat. Otherwise flat means a spread below 20: values from 3 to 22
    // pass with 19, and 3 to 23 fail.
    if (count <= 0)
        return 1;
    int maxV = data[0], minV = data[0];
    for (int i = 1; i < count; ++i) {
        if (data[i] > maxV)
            maxV = data[i];
        else if (data[i] < minV)
            minV = data[i];
    }
    return maxV - minV < 20 ? 1 : 0;
}

short TEKGAnalyse::isoWindow(const short* beat, int from, short count) {
    // A window that leaves the beat is never flat, so callers may search past the ends. For 8
    // samples the last possible start is 92, as 92 + 8 = 100.
    if (from < 0 || from + count > kBeatLength)
        return 0;
    return IsoCheck(beat + from, count);
}

// Measures one down-sampled beat in three steps. It looks for flat stretches on both sides of the
// mark at 40, walks outward from the steepest rise and fall until the slopes fade to find onset
// and offset, and then searches further out for the limits of the whole beat. Results are sample
// indexes from 0 to 100; the beat itself is not changed.
void TEKGAnalyse::AnalyzeBeat(const short* beat, short& onsetOut, short& offsetOut, short& isoLevel,
                              short& beatBegin, short& beatEnd, short& amp) {
    // The onset and offset walks can step past either end of the beat; there the beat reads as continued
    // flat by its first or last sample, so such a slope is 0.
    auto at = [beat](int i) -> int { return beat[std::clamp(i, 0, kBeatLength - 1)]; };
    auto slope = [&at](int i) -> int { return at(i) - at(i - 1); };

    int i;
    // 4 stands for "nothing flat found". The searches cannot yield it, because their smallest
    // result is 1 + 4 = 5. Both start with a window ending at sample 39, just before the mark, and
    // move back, so the flat stretch closest to the QRS wins; the shorter window is tried only if
    // the longer one fails.
    int isoStart = 4;
    for (i = 32; i >= 1; --i)
        if (isoWindow(beat, i, 8)) {
            isoStart = i + 7;
            break;
        }
    if (i < 1) {
        for (i = 35; i >= 1; --i)
            if (isoWindow(beat, i, 5)) {
                isoStart = i + 4;
                break;
            }
    }

    // First flat stretch at or after the mark; 100 remains when there is none.
    int isoEnd = kBeatLength;
    for (i = kFidMark; i < kBeatLength; ++i)
        if (isoWindow(beat, i, 5)) {
            isoEnd = i;
            break;
        }

    short maxSlope = s16(slope(25)), minSlope = 0;
    int maxPos = 25, minPos = 25;
    for (i = 25; i < 55; ++i) {
        const int s = slope(i);
        if (s > maxSlope) {
            maxSlope = s16(s);
            maxPos = i;
        } else if (s < minSlope) {
            minSlope = s16(s);
            minPos = i;
        }
    }
    // Both limits take the size of the weaker slope, so one steep flank cannot hide the other.
    // With a rise of 80 and a fall of -40 they become 40 and -40, and M = 10, N = -10. The shift
    // rounds down, so 41 and -41 give 10 and -11.
    if (maxSlope > -minSlope)
        maxSlope = s16(-minSlope);
    else
        minSlope = s16(-maxSlope);
    const int M = maxSlope >> 2;
    const int N = minSlope >> 2;

    int onset, offset;
    // The rise comes first here, so the onset is sought before the rise and the offset after the
    // fall. The other branch does the same with the signs swapped.
    if (maxPos < minPos) {
        i = maxPos;
        while (i > 0 && slope(i) > M)
            --i;
        onset = i - 1;
        // A short pause in the slope is not yet the onset. The four slopes before the stopping
        // point are looked at too, and if one of them is steep again the walk goes on from there.
        while (i > onset - 4 && slope(i) <= M)
            --i;
        if (i > onset - 4) {
            while (i > 0 && slope(i) > M)
                --i;
            onset = i - 1;
        }
        // Now the same distance is searched for a slope in the opposite direction, so that a small
        // downstroke ahead of the main rise still belongs to the QRS.
        i = onset + 1;
        while (i > onset - 4 && -slope(i) < M)
            --i;
        if (i > onset - 4) {
            while (i > 0 && -slope(i) > M)
                --i;
            onset = i - 1;
        }

        i = minPos;
        while (i < kBeatLength && slope(i) < N)
            ++i;
        offset = i;
        while (i < offset + 4 && slope(i) >= N)
            ++i;
        if (i < offset + 4) {
            while (i < kBeatLength && slope(i) < N)
                ++i;
            offset = i;
        }
        // N is negative, so -slope > N holds for slopes below its size. The loop ends early when a
        // rise of at least that size follows the fall, and the offset then moves behind that rise.
        i = offset;
        while (i < offset + 4 && -slope(i) > N)
            ++i;
        if (i < offset + 4) {
            while (i < kBeatLength && -slope(i) < N)
                ++i;
            offset = i;
            // After the returning rise, six more samples are searched for another fall. The branch
            // for beats that fall first has no such third step.
            while (i < offset + 6 && slope(i) > N)
                ++i;
            if (i < offset + 6) {
                while (i < kBeatLength && slope(i) < N)
                    ++i;
                offset = i;
            }
        }
    } else {
        // Mirror image: the onset is sought before the fall and the offset after the rise.
        i = minPos;
        while (i > 0 && slope(i) < N)
            --i;
        onset = i - 1;
        while (i > onset - 4 && slope(i) >= N)
            --i;
        if (i > onset - 4) {
            while (i > 0 && slope(i) < N)
                --i;
            onset = i - 1;
        }
        i = onset + 1;
        while (i > onset - 4 && -slope(i) > N)
            --i;
        if (i > onset - 4) {
            while (i > 0 && -slope(i) < N)
                --i;
            onset = i - 1;
        }

        i = maxPos;
        while (i < kBeatLength && slope(i) > M)
            ++i;
        offset = i;
        while (i < offset + 4 && slope(i) <= M)
            ++i;
        if (i < offset + 4) {
            while (i < kBeatLength && slope(i) > M)
                ++i;
            offset = i;
        }
        i = offset;
        while (i < offset + 4 && -slope(i) < M)
            ++i;
        if (i < offset + 4) {
            while (i < kBeatLength && -slope(i) > M)
                ++i;
            offset = i;
        }
    }

    // Without a flat stretch the level is read at the onset itself. Otherwise an onset less than 5
    // samples behind the flat stretch, or ahead of its end, moves to that end: flat until 34 and
    // onset 37 gives onset 34.
    if (isoStart == 4 && onset > isoStart)
        isoStart = onset;
    else if (onset - isoStart < 5)
        onset = isoStart;
    // The same rule for the offset, which also pulls back an offset lying beyond the start of the
    // flat stretch.
    if (isoEnd - offset < 5)
        offset = isoEnd;

    isoLevel = s16(at(isoStart));

    // An offset of 100 (no flat window after the QRS) reads sample 99.
    auto qrsRange = [&at](int from, int to) {
        int maxV = at(from), minV = at(from);
        for (int k = from; k < to; ++k) {
            const int v = at(k);
            if (v > maxV)
                maxV = v;
            else if (v < minV)
                minV = v;
        }
        return maxV - minV;
    };
    const int range = qrsRange(onset, offset);
    // An onset higher than the offset by more than 3/8 of the QRS height means the signal is still
    // on its way back up. With a height of 400 the limit is 100 + 50 = 150. The offset then moves
    // past the steepest rise of the next 10 samples, to where the slope has dropped to half of it.
    if (range / 4 + range / 8 < at(onset) - at(offset)) {
        short bestSlope = s16(slope(offset));
        int bestPos = offset;
        for (i = offset; i < offset + 10 && i < kBeatLength; ++i) {
            const int s = slope(i);
            if (s > bestSlope) {
                bestSlope = s16(s);
                bestPos = i;
            }
        }
        if (bestSlope > 0) {
            const int half = bestSlope >> 1;
            for (i = bestPos; i < kBeatLength && slope(i) > half; ++i) {
            }
            offset = i;
        }
    }

    // The beat's begin is the index just after 8 flat samples, so 8 is the smallest index the
    // search can test. 7 means none was found between 8 and 15, and the search then goes forward
    // towards the onset. A hit at 15 is followed forward as long as the signal stays flat.
    int begin = 7;
    for (i = 15; i >= 8; --i)
        if (isoWindow(beat, i - 8, 8)) {
            begin = i;
            break;
        }
    if (begin == 15) {
        i = 15;
        while (i < onset - 5 && isoWindow(beat, i - 8, 8))
            ++i;
        begin = i - 1;
    } else if (begin == 7) {
        i = 7;
        while (i < onset && !isoWindow(beat, i - 8, 8))
            ++i;
        if (i < onset) {
            while (i < onset && isoWindow(beat, i - 8, 8))
                ++i;
            if (i < onset)
                begin = i - 1;
        }
    }

    // The end is sought from sample 70 on, so it lies between 70 and 92, or is 100 when nothing
    // flat follows.
    int end = kBeatLength;
    for (i = 70; i < kBeatLength; ++i)
        if (isoWindow(beat, i, 8)) {
            end = i;
            break;
        }

    onsetOut = s16(onset);
    offsetOut = s16(offset);
    beatBegin = s16(begin);
    beatEnd = s16(end);
    // Measured last because the steps above may have moved the onset and the offset.
    amp = s16(qrsRange(onset, offset));
}

void TEKGAnalyse::DownSampleBeat(short* beat, const short* window) {
    // Each output sample is the mean of two inputs, rounded down: 3 and 4 give 3, while -3 and -4
    // give -4.
    for (int i = 0; i < kBeatLength; ++i)
        beat[i] = s16((window[2 * i] + window[2 * i + 1]) >> 1);
}

// ---------------------------------------------------------------------------------------------------------
// Per-sample detection and classification

short TEKGAnalyse::BeatDetectAndClassify(short sample, short& beatType, short& beatTempl, short& noise,
                                         short& hf, short& qrsFront, short& qrsBack, short& beatBegin,
                                         short& beatEnd, short& isoLevel) {
    // The sample is stored and the waiting detections are aged before the detector runs, so a
    // delay it returns is already right for this sample and must not be aged again.
    nEcgRing[nEcgRingPos] = sample;
    nEcgRingPos = s16(nEcgRingPos + 1 == kEcgRingLength ? 0 : nEcgRingPos + 1);
    nSamplesSinceBeat = s16(nSamplesSinceBeat + 1);
    for (int i = 0; i < nDetQueueCount; ++i)
        nDetQueue[i] = s16(nDetQueue[i] + 1);

    const short delay = QRSDet(sample, 0);
    if (delay != 0) {
        nDetQueue[nDetQueueCount] = delay;
        // The count stops at 9, which keeps the write index above from going past 9.
        if (nDetQueueCount < 9)
            ++nDetQueueCount;
    }

    if (nDetQueueCount == 0 || nDetQueue[0] < kDetectionAge) {
        // The noise ring needs every sample, also when no beat is due. Its result is not used
        // here; the caller gets -1 for the noise and 0 for "no beat".
        NoiseCheck(sample, 0, 0, 0, 0);
        noise = -1;
        return 0;
    }

    const short age = nDetQueue[0];
    // The counter runs from the place of the previous beat, not from the call that reported it. If
    // it was left at 120 and 200 samples have passed, it stands at 320, and a beat of age 120
    // gives an RR of 200.
    const short rr = s16(nSamplesSinceBeat - age);
    nSamplesSinceBeat = age;

    const short dom = GetDominantType();
    short domBegin, domEnd;
    if (dom == -1) {
        domBegin = 50;
        domEnd = 60;
    } else {
        // Template limits are indexes at half rate; here they become distances from the mark in
        // input samples. Begin 15 and end 70 give 2 * 25 = 50 and 2 * 30 = 60, the values used
        // above when no template dominates.
        domBegin = s16(2 * (kFidMark - GetBeatBegin(dom)));
        domEnd = s16(2 * (GetBeatEnd(dom) - kFidMark));
    }

    noise = NoiseCheck(sample, age, rr, domBegin, domEnd);
    // Negative values are codes for "not measured". The caller sees them, but the classification
    // works with 0.
    const short noiseLevel = noise < 0 ? short(0) : noise;

    // A search-back detection can be older than the ring reaches; the ring index is then taken modulo its
    // length like every younger one.
    short window[kWindowLength];
    const int start = ringIndex(nEcgRingPos - age - 80, kEcgRingLength);
    for (int i = 0; i < kWindowLength; ++i)
        window[i] = nEcgRing[(start + i) % kEcgRingLength];
    DownSampleBeat(nClassBeat, window);

    // The served entry is taken from the front. Later detections keep their order and go on
    // ageing.
    for (int i = 1; i < nDetQueueCount; ++i)
        nDetQueue[i - 1] = nDetQueue[i];
    --nDetQueueCount;

    short fidAdj = 0;
    // The first beat has no predecessor, hence no RR interval, and it is reported without being
    // classified or entered in the template table. The QRS front, back and level outputs are not
    // written for it.
    if (bFirstBeat) {
        bFirstBeat = 0;
        beatType = 13;
        beatTempl = 0;
        hf = -3;
        beatBegin = domBegin;
        beatEnd = domEnd;
    } else {
        hf = -3;
        short width = 0;
        beatType = Classify(nClassBeat, rr, noiseLevel, beatTempl, fidAdj, 0, hf, qrsFront, qrsBack,
                            beatBegin, beatEnd, width, isoLevel);
        beatBegin = s16(2 * (kFidMark - beatBegin));
        beatEnd = s16(2 * (beatEnd - kFidMark));
        // A begin too close to the mark is replaced by a fixed distance: index 36 gives 2 * 4 = 8,
        // which becomes 32.
        if (beatBegin <= 10)
            beatBegin = 32;
        if (beatEnd <= 32)
            beatEnd = 60;
        const short f = s16(2 * fidAdj);
        const short twiceWidth = s16(2 * width);
        // Together the two parts make up the full QRS width in input samples. Width 12 and an
        // adjustment of 2 give 14 and 10, in sum 2 * 12 = 24.
        qrsFront = s16(twiceWidth / 2 + f / 2);
        qrsBack = s16(twiceWidth / 2 - f / 2);
    }

    // The result says how many samples ago the beat was, moved from the detection to the centre of
    // the QRS. Age 120 and an adjustment of 2 give 116. The limit of 17 keeps a poor width
    // measurement from moving the beat far, and with an age of at least 120 the result cannot
    // become the 0 that means "no beat".
    const int f = std::clamp<int>(s16(2 * fidAdj), -17, 17);
    return s16(age - f);
}

short TEKGAnalyse::HFNoiseCheck(const short* beat) {
    // Compares the roughness beside the QRS with the QRS height. The extremes start at 0, so a
    // beat lying wholly on one side of zero is measured from zero.
    int qrsMax = 0, qrsMin = 0;
    for (int i = 33; i < 48; ++i) {
        if (beat[i] > qrsMax)
            qrsMax = beat[i];
        else if (beat[i] < qrsMin)
            qrsMin = beat[i];
    }

    short ring[5] = {};
    int pos = 0;
    short sum = 0, maxSum = 0;
    for (int i = 12; i < 68; ++i) {
        // The second difference is 0 on a straight line and large on jagged signal. Five of them
        // are summed in a sliding window that also runs through the QRS, to stay current, but is
        // judged only outside samples 35 to 51.
        const short v = s16(std::abs(beat[i] - 2 * beat[i - 1] + beat[i - 2]));
        sum = s16(sum + v - ring[pos]);
        ring[pos] = v;
        pos = pos == 4 ? 0 : pos + 1;
        if ((i < 35 || i > 51) && sum > maxSum)
            maxSum = sum;
    }

    const int range = qrsMax - qrsMin;
    // Below 4 the divisor range / 4 would be 0. A sum of 60 beside a height of 400 gives 600 / 100
    // = 6.
    if (range >= 4)
        return s16((maxSum * 10) / (range / 4));
    return 0;
}

short TEKGAnalyse::TempClass(short rhythmClass, short morphType, short beatWidth, short domWidth,
                             short domType, short hfNoise, short noiseLevel, short blShift, double domIndex) {
    // The rules are tried in order and the first hit decides, so moving one changes the outcome of
    // those after it. Widths are in down-sampled samples, and domIndex grows with the difference
    // from the dominant template.
    if (domType < 0)
        return 13;
    if (MinimumBeatVariation(domType) && rhythmClass == 5 && domIndex > 1.0 && GetDomRhythm() == 1)
        return 5;
    if (beatWidth < 9)
        return 1;
    if (morphType == kNoTemplate && rhythmClass != 5)
        return 1;
    // With a full table, a template holding one beat has just overwritten another. If the rhythm
    // is undecided too, this single beat is taken as normal.
    if (GetTypesCount() == kTemplates && GetBeatTypeCount(morphType) == 1 && rhythmClass == 13)
        return 1;
    if (domIndex < 1.2 && rhythmClass == 1)
        return 1;
    if (domIndex < 1.5 && CheckPCRhythm(morphType) == 1)
        return 1;
    if (domIndex < 2.0 && rhythmClass != 5 && WideBeatVariation(domType))
        return 1;
    if (domIndex > 2.5 && GetBeatTypeCount(morphType) >= 3 && CheckPCRhythm(morphType) == 5 &&
        GetDomRhythm() == 1)
        return 5;
    // Calls a beat premature for its width alone, so it asks for a quiet signal, a steady baseline
    // and a template seen more than once. Against a dominant width of 10 a width of 14 is enough;
    // against 14 it takes 20.
    if (beatWidth >= 11 && ((beatWidth - domWidth >= 4 && domWidth < 14) || beatWidth - domWidth >= 6) &&
        hfNoise < 45 && noiseLevel < 14 && blShift < 100 && morphType < kNoTemplate &&
        GetBeatTypeCount(morphType) > 1)
        return 5;
    if (rhythmClass == 5 && GetDomRhythm() == 1)
        return 5;
    if (rhythmClass == 1 && GetDomRhythm() == 1)
        return 1;
    if (beatWidth > domWidth && domIndex > 3.5 && beatWidth >= 10)
        return 5;
    if (beatWidth < 10)
        return 1;
    if (beatWidth < domWidth + 2)
        return 1;
    if (domIndex < 1.5)
        return 1;
    if (hfNoise > 75)
        return 1;
    // Reached only by beats at least 10 wide, at least 2 wider than the dominant template and
    // clearly different from it in shape.
    return 5;
}

short TEKGAnalyse::DomMonitor(short morphType, short rhythmClass, short beatWidth, short rr, short reset) {
    const int p = nDomHistPos;
    // Slot p is the one about to be written, so p - 1 is the previous beat and p - 2 the one
    // before it. It is read here, before the history changes.
    const short typeTwoBack = nDomHistType[ringIndex(p - 2, kDomWindow)];

    if (reset) {
        std::fill(std::begin(nDomHistType), std::end(nDomHistType), short(-1));
        std::memset(nDomHistNormal, 0, sizeof nDomHistNormal);
        std::memset(nDomNormCount, 0, sizeof nDomNormCount);
        std::memset(nDomBeatCount, 0, sizeof nDomBeatCount);
        nDomIrregular = 0;
        return 0;
    }

    // The history is a ring and the beat counters describe what it holds. The oldest entry is
    // therefore taken out of the counts before its slot is reused.
    const short leaving = nDomHistType[p];
    if (validTemplate(leaving)) {
        nDomBeatCount[leaving] = s16(nDomBeatCount[leaving] - 1);
        nDomNormCount[leaving] = s16(nDomNormCount[leaving] - nDomHistNormal[p]);
        if (nDomHistRhythm[p] == 13)
            nDomIrregular = s16(nDomIrregular - 1);
    }

    // A beat without a template still uses up a slot, which pushes older beats out, but it counts
    // for no template.
    if (!validTemplate(morphType)) {
        nDomHistNormal[p] = 0;
        nDomHistType[p] = -1;
    } else {
        nDomHistType[p] = morphType;
        nDomBeatCount[morphType] = s16(nDomBeatCount[morphType] + 1);
        nDomHistRhythm[p] = rhythmClass;
        if (rhythmClass == 13)
            nDomIrregular = s16(nDomIrregular + 1);

        int sameBefore = 0;
        for (int k = 1; k <= 6 && nDomHistType[ringIndex(p - k, kDomWindow)] == morphType; ++k)
            ++sameBefore;

        // A beat counts as normal if it is on time, narrow and follows one of its own template. It
        // also does if its stretch before the mark is longer than the RR interval and the beat two
        // back had the same template: begin 15 gives 25 * 200 / 100 = 50, so this needs an RR
        // below 50.
        const bool normal =
            (rhythmClass == 1 && beatWidth < 13 && sameBefore >= 1) ||
            ((kFidMark - GetBeatBegin(morphType)) * 200 / 100 > rr && typeTwoBack == morphType);
        if (normal) {
            nDomHistNormal[p] = 1;
            nDomNormCount[morphType] = s16(nDomNormCount[morphType] + 1);
        } else {
            nDomHistNormal[p] = 0;
        }
    }

    nDomHistPos = s16(p + 1 == kDomWindow ? 0 : p + 1);

    int a = 0, b = 0;
    for (int t = 1; t < kTemplates; ++t) {
        if (nDomNormCount[t] > nDomNormCount[a])
            a = t;
        if (nDomBeatCount[t] > nDomBeatCount[b])
            b = t;
    }
    // The template with the most normal beats is accepted unless another has at least twice its
    // beats, or too few of its own were normal: 10 beats with 5 normal give 10 / 5 = 2 and are
    // refused, 9 with 5 give 1 and pass. When refused, the class table decides, and that answer
    // may be -1.
    if (nDomBeatCount[a] != 0) {
        if (nDomNormCount[a] == 0 || nDomBeatCount[b] / nDomBeatCount[a] >= 2)
            a = GetDominantType();
        else if (nDomBeatCount[a] / nDomNormCount[a] >= 2)
            a = GetDominantType();
    }
    nNewDomType = s16(a);
    return nNewDomType;
}

short TEKGAnalyse::GetDomRhythm() {
    // More than 60 beats of undecided rhythm in the history make the rhythm irregular (0).
    // TempClass then no longer calls a beat premature for its timing alone.
    return nDomIrregular > 60 ? 0 : 1;
}

short TEKGAnalyse::GetRunCount() {
    // The newest beat counts itself, so the result runs from 1 to 8: the types 2, 2, 2, 0 give 3.
    short n = 1;
    while (n < 8 && nRecentTypes[n] == nRecentTypes[0])
        ++n;
    return n;
}

// Labels one beat and lets the templates learn from it. The order matters: the beat is measured
// and levelled before it is matched, the template is updated before DomMonitor reads its limits,
// and the votes on the previous beat are cast before they are counted. A class settled for the
// template outweighs the votes, and these outweigh the guess from TempClass.
short TEKGAnalyse::Classify(short* newBeat, short rr, short noiseLevel, short& beatMatch, short& fidAdj,
                            short init, short& hfNoise, short& onset, short& offset, short& beatBegin,
                            short& beatEnd, short& beatWidth, short& isoLevel) {
    if (init) {
        ResetRhythmChk();
        ResetMatch();
        ResetPostClassify();
        nRunCount = 0;
        DomMonitor(0, 0, 0, 0, 1);
        return 0;
    }

    short hf = HFNoiseCheck(newBeat);
    hfNoise = hf;
    const short rhythmClass = RhythmChk(rr);

    short iso = 0, amp = 0;
    AnalyzeBeat(newBeat, onset, offset, iso, beatBegin, beatEnd, amp);
    // How far the baseline has moved since the previous beat. The value must be taken before
    // nPrevIsoLevel is overwritten.
    short blShift = s16(std::abs(nPrevIsoLevel - iso));
    nPrevIsoLevel = iso;
    isoLevel = iso;
    // The beat is levelled in place, in the caller's buffer. Templates are built from such beats,
    // so they too lie around zero.
    for (int i = 0; i < kBeatLength; ++i)
        newBeat[i] = s16(newBeat[i] - iso);

    short morph = 0, shift = 0;
    double diff = 0.0, diff2 = 0.0;
    BestMorphMatch(newBeat, morph, diff, diff2, shift);
    nMorphType = morph;

    short level = noiseLevel;
    // A beat this close to a template cannot be badly disturbed, so the noise figures are dropped,
    // here and for TempClass below.
    if (diff < 0.7) {
        blShift = 0;
        level = 0;
        hf = 0;
    }

    // diff compares shapes after scaling, diff2 compares them at true size. A premature beat
    // resembling a very steady template gets its own template rather than blurring that one; a
    // good match updates its template. What is left becomes a new template if the signal is quiet,
    // 9 if it is too noisy, or 8 if the rhythm was regular twice in a row.
    if (diff < 1.2 && rhythmClass == 5 && MinimumBeatVariation(nMorphType) && diff2 > 0.9)
        nMorphType = NewBeatType(newBeat);
    else if (diff < 1.2 && diff2 <= 2.5)
        UpdateBeatType(nMorphType, newBeat, diff2, shift);
    else if (blShift < 100 && level < 18 && hf < 75)
        nMorphType = NewBeatType(newBeat);
    else if (hf >= 75)
        nMorphType = kNoisyBeat;
    else if (nPrevRhythm == 1 && rhythmClass == 1)
        nMorphType = kNoTemplate;
    else
        nMorphType = NewBeatType(newBeat);

    // Index 0 is the newest beat. Beats with the codes 8 and 9 are entered as well, so they
    // interrupt a run of one template.
    for (int i = 7; i > 0; --i) {
        nRecentRR[i] = nRecentRR[i - 1];
        nRecentTypes[i] = nRecentTypes[i - 1];
    }
    nRecentRR[0] = rr;
    nRecentTypes[0] = nMorphType;
    // Stored only now, since the choice above still needed the previous beat's value.
    nPrevRhythm = rhythmClass;

    short beatClass;
    if (nMorphType < kNoTemplate) {
        beatClass = GetBeatClass(nMorphType);
        beatWidth = GetBeatWidth(nMorphType);
        fidAdj = s16(GetBeatCenter(nMorphType) - kFidMark);
        // A template of up to 4 beats may still be too wide, so the beat's own narrower
        // measurement is used. Onset 34 and offset 50 give width 16 and an adjustment of 42 - 40 =
        // 2.
        if (offset - onset < beatWidth && GetBeatTypeCount(nMorphType) <= 4) {
            beatWidth = s16(offset - onset);
            fidAdj = s16((onset + offset) / 2 - kFidMark);
        }
    } else {
        beatWidth = s16(offset - onset);
        fidAdj = s16((onset + offset) / 2 - kFidMark);
        beatClass = 13;
    }

    // A noisy beat ends here and leaves no trace in the dominance history or the votes.
    if (nMorphType == kNoisyBeat)
        return 13;

    const short domType = DomMonitor(nMorphType, rhythmClass, beatWidth, rr, 0);
    const short domWidth = GetBeatWidth(domType);

    // With no dominant template yet there is nothing to compare with. 0 keeps post-classification from
    // voting the next beat's predecessor premature on a difference that was never measured.
    double domIndex;
    if (domType == -1)
        domIndex = 0.0;
    else if (nMorphType == domType)
        domIndex = diff;
    else if (nMorphType == kNoTemplate)
        domIndex = DomCompare2(newBeat, domType);
    else
        domIndex = DomCompare(nMorphType, domType);

    PostClassify(nRecentTypes, domType, nRecentRR, beatWidth, domIndex, rhythmClass);

    const short tempClass =
        TempClass(rhythmClass, nMorphType, beatWidth, domWidth, domType, hf, level, blShift, domIndex);

    // A template's class is settled once and then holds for its later beats. Three in a row will
    // do when the width fits the dominant template, six when there is none. In bigeminy the two
    // kinds of beat alternate and no run forms, so there the rhythm decides.
    if (beatClass == 13 && nMorphType < kNoTemplate) {
        nRunCount = GetRunCount();
        if (nRunCount >= 3 && domType != -1 && beatWidth < domWidth + 2)
            SetBeatClass(nMorphType, 1);
        else if (nRunCount >= 6 && domType == -1)
            SetBeatClass(nMorphType, 1);
        else if (IsBigeminy() == 1) {
            if (rhythmClass == 5 && beatWidth > 10)
                SetBeatClass(nMorphType, 5);
            else if (rhythmClass == 1)
                SetBeatClass(nMorphType, 1);
        }
    }

    beatMatch = nMorphType;
    beatClass = GetBeatClass(nMorphType);
    if (beatClass != 13)
        return beatClass;
    if (CheckPostClass(nMorphType) == 5)
        return 5;
    return tempClass;
}

short TEKGAnalyse::GetNewDominantType() {
    return nNewDomType;
}

void TEKGAnalyse::AdjustDomData(short oldType, short newType) {
    // Used when a template moves to another slot: history entries are renamed and the counts
    // replace those of the target. With newType 8 the slot is being given up, so its counts are
    // dropped and old entries no longer point at whatever fills it next.
    for (short& t : nDomHistType)
        if (t == oldType)
            t = newType;
    if (!validTemplate(oldType))
        return;
    if (newType != kNoTemplate && validTemplate(newType)) {
        nDomNormCount[newType] = nDomNormCount[oldType];
        nDomBeatCount[newType] = nDomBeatCount[oldType];
    }
    nDomNormCount[oldType] = 0;
    nDomBeatCount[oldType] = 0;
}

void TEKGAnalyse::CombineDomData(short oldType, short newType) {
    // Unlike AdjustDomData, this adds the counts, because both templates had beats and live on as
    // one.
    for (short& t : nDomHistType)
        if (t == oldType)
            t = newType;
    if (!validTemplate(oldType))
        return;
    if (newType != kNoTemplate && validTemplate(newType)) {
        nDomNormCount[newType] = s16(nDomNormCount[newType] + nDomNormCount[oldType]);
        nDomBeatCount[newType] = s16(nDomBeatCount[newType] + nDomBeatCount[oldType]);
    }
    nDomNormCount[oldType] = 0;
    nDomBeatCount[oldType] = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Templates and matching

double TEKGAnalyse::CompareBeats(const short* beat1, const short* beat2, short& shiftAdj) {
    // Measures the difference in shape alone. beat2 is scaled to the height of beat1, tried at
    // nine shifts and freed of its mean offset; the smallest sum of differences wins. With heights
    // 200 and 100 the scale is 2, and a sum of 300 gives 300 / (2 * 200) = 0.75.
    const int amp1 = matchAmplitude(beat1);
    const int amp2 = matchAmplitude(beat2);
    const double scale = amp2 != 0 ? double(amp1) / double(amp2) : double(amp1);

    double bestSum = 0.0;
    short bestShift = -kMaxShift;
    for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
        qint32 meanDiff = 0;
        // The running sum is cut to an integer at each addition. Summing in double and converting
        // once would give slightly different results.
        for (int i = kMatchFirst; i < kMatchFirst + kMatchLength; ++i)
            meanDiff = truncSat32(double(meanDiff) + (beat1[i] - scale * beat2[i + shift]));
        meanDiff /= kMatchLength;
        // Thirty saturated 32-bit terms do not fit into 32 bits.
        qint64 sum = 0;
        for (int i = kMatchFirst; i < kMatchFirst + kMatchLength; ++i)
            sum += std::llabs(qint64(truncSat32(double(beat1[i]) - meanDiff - scale * beat2[i + shift])));
        if (shift == -kMaxShift || double(sum) < bestSum) {
            bestSum = double(sum);
            bestShift = s16(shift);
        }
    }
    shiftAdj = bestShift;
    if (amp1 == 0)
        return bestSum;
    return bestSum / (2.0 * amp1);
}

double TEKGAnalyse::CompareBeats2(const short* beat1, const short* beat2, short& shiftAdj) {
    // Works without scaling, so a difference in size counts: a beat with the template's shape at
    // half its height scores near 0 in CompareBeats but clearly more here. The sum is divided by
    // both heights together, which makes the result the same size for strong and weak signals.
    const int amp1 = matchAmplitude(beat1);
    const int amp2 = matchAmplitude(beat2);

    qint32 bestSum = 0;
    short bestShift = -kMaxShift;
    for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
        qint32 meanDiff = 0;
        for (int i = kMatchFirst; i < kMatchFirst + kMatchLength; ++i)
            meanDiff += beat1[i] - beat2[i + shift];
        meanDiff /= kMatchLength;
        qint32 sum = 0;
        for (int i = kMatchFirst; i < kMatchFirst + kMatchLength; ++i)
            sum += std::abs(beat1[i] - meanDiff - beat2[i + shift]);
        if (shift == -kMaxShift || sum < bestSum) {
            bestSum = sum;
            bestShift = s16(shift);
        }
    }
    shiftAdj = bestShift;
    const int ampSum = amp1 + amp2;
    if (ampSum == 0)
        return double(bestSum);
    return double(bestSum) / double(ampSum);
}

void TEKGAnalyse::UpdateBeat(short* aveBeat, const short* newBeat, short shift) {
    for (int i = 0; i < kBeatLength; ++i) {
        // The new beat enters with a weight of 1/8, so a single odd beat changes little: old 100
        // and new 180 give 880 / 8 = 110. Samples that the shift moves out of range keep their old
        // value.
        const int j = i + shift;
        if (j >= 0 && j < kBeatLength)
            aveBeat[i] = s16((7 * aveBeat[i] + newBeat[j]) >> 3);
    }
}

void TEKGAnalyse::BeatCopy(short srcBeat, short destBeat) {
    if (!validTemplate(srcBeat) || !validTemplate(destBeat))
        return;
    std::memcpy(nTemplSamples[destBeat], nTemplSamples[srcBeat], sizeof nTemplSamples[0]);
    nTemplBeats[destBeat] = nTemplBeats[srcBeat];
    nTemplWidth[destBeat] = nTemplWidth[srcBeat];
    nTemplCenter[destBeat] = nTemplCenter[srcBeat];
    std::memcpy(nPostClass[destBeat], nPostClass[srcBeat], sizeof nPostClass[0]);
    std::memcpy(nPostRhythm[destBeat], nPostRhythm[srcBeat], sizeof nPostRhythm[0]);
    nTemplClass[destBeat] = nTemplClass[srcBeat];
    nTemplBegin[destBeat] = nTemplBegin[srcBeat];
    nTemplEnd[destBeat] = nTemplEnd[srcBeat];
    nTemplIdle[destBeat] = nTemplIdle[srcBeat];
    nTemplAmp[destBeat] = nTemplAmp[srcBeat];
    // Moves the dominance history and counts along with the template. The source slot otherwise
    // keeps its contents until something overwrites it.
    AdjustDomData(srcBeat, destBeat);
}

short TEKGAnalyse::MinimumBeatVariation(short type) {
    if (!validTemplate(type))
        return 0;
    // Steady means that none of the last eight differences exceeds 0.5. Entries still at 0 pass,
    // so a template with few beats can count as steady.
    for (double v : fTemplVariation[type])
        if (v > 0.5)
            return 0;
    return 1;
}

void TEKGAnalyse::ResetMatch() {
    nTypesCount = 0;
    for (short t = 0; t < kTemplates; ++t) {
        // The samples and measurements stay in memory; with nTypesCount at 0 the matching no
        // longer looks at them.
        nTemplBeats[t] = 0;
        SetBeatClass(t, 13);
        std::fill(std::begin(fTemplVariation[t]), std::end(fTemplVariation[t]), 0.0);
    }
}

short TEKGAnalyse::GetTypesCount() {
    return nTypesCount;
}

// The getters answer 0 for an index without a table entry (8 for an unmatched beat, -1 for no dominant
// template); GetBeatClass answers 13, the class of a beat without a template.
short TEKGAnalyse::GetBeatTypeCount(short type) {
    return validTemplate(type) ? nTemplBeats[type] : short(0);
}
short TEKGAnalyse::GetBeatWidth(short type) {
    return validTemplate(type) ? nTemplWidth[type] : short(0);
}
short TEKGAnalyse::GetBeatCenter(short type) {
    return validTemplate(type) ? nTemplCenter[type] : short(0);
}
short TEKGAnalyse::GetBeatClass(short type) {
    return validTemplate(type) ? nTemplClass[type] : short(13);
}

void TEKGAnalyse::SetBeatClass(short type, short beatClass) {
    if (!validTemplate(type))
        return;
    nTemplClass[type] = beatClass;
    TemplClassSet(type, beatClass);
}

short TEKGAnalyse::NewBeatType(const short* newBeat) {
    // The idle counters tell how many beats ago a template was last matched, which breaks ties
    // when one has to go.
    for (int t = 0; t < nTypesCount && t < kTemplates; ++t)
        nTemplIdle[t] = s16(nTemplIdle[t] + 1);

    short t;
    short onset = 0, offset = 0, iso = 0, begin = 0, end = 0, amp = 0;
    if (nTypesCount < kTemplates) {
        t = nTypesCount;
        std::memcpy(nTemplSamples[t], newBeat, sizeof nTemplSamples[0]);
        nTemplBeats[t] = 1;
        SetBeatClass(t, 13);
        AnalyzeBeat(nTemplSamples[t], onset, offset, iso, begin, end, amp);
        nTemplIdle[t] = 0;
        ++nTypesCount;
    } else {
        ++nReplacedTempl;
        // With a full table the template with the fewest beats is replaced, and among equals the
        // one idle longest: of two with 1 beat each, idle for 5 and 9 beats, the second goes.
        t = 0;
        for (short i = 1; i < kTemplates; ++i) {
            if (nTemplBeats[i] < nTemplBeats[t] ||
                (nTemplBeats[i] == nTemplBeats[t] && nTemplIdle[i] > nTemplIdle[t]))
                t = i;
        }
        // Must come before the slot is refilled, so that the old template's beats are not credited
        // to the new one.
        AdjustDomData(t, kNoTemplate);
        std::memcpy(nTemplSamples[t], newBeat, sizeof nTemplSamples[0]);
        nTemplBeats[t] = 1;
        nTemplClass[t] = 13;
        AnalyzeBeat(nTemplSamples[t], onset, offset, iso, begin, end, amp);
        nTemplIdle[t] = 0;
    }
    nTemplWidth[t] = s16(offset - onset);
    nTemplCenter[t] = s16((onset + offset) / 2);
    nTemplBegin[t] = begin;
    nTemplEnd[t] = end;
    nTemplAmp[t] = amp;
    return t;
}

void TEKGAnalyse::BestMorphMatch(const short* newBeat, short& matchType, double& matchIndex, double& mi2,
                                 short& shiftAdj) {
    // With an empty table, 1000.0 fails the likeness tests in Classify, which then goes by the
    // noise levels. mi2 is left as the caller set it.
    if (nTypesCount == 0) {
        matchType = 0;
        matchIndex = 1000.0;
        shiftAdj = 0;
        return;
    }

    short bestMatch = 0, nextBest = 0, shift = 0, bestShift = 0;
    double bestDiff = 0.0, nextDiff = 10000.0;
    const int count = std::min<int>(nTypesCount, kTemplates);
    for (short type = 0; type < count; ++type) {
        const double d = CompareBeats(nTemplSamples[type], newBeat, shift);
        // The first template becomes the best so far, and the second fills whichever place is
        // free. From the third on, a template must beat one of the two to be kept.
        if (type == 0) {
            bestMatch = 0;
            bestDiff = d;
            bestShift = shift;
        } else if (d < bestDiff) {
            nextBest = bestMatch;
            nextDiff = bestDiff;
            bestMatch = type;
            bestDiff = d;
            bestShift = shift;
        } else if (type == 1 || d < nextDiff) {
            nextBest = type;
            nextDiff = d;
        }
    }

    // Two templates fit the beat, so the comparison at true size decides between them. After a
    // possible swap, e holds the difference of the one that lost.
    if (bestDiff < 1.2 && nextDiff < 1.2 && nTypesCount > 1) {
        short shift1 = 0, shift2 = 0;
        const double e1 = CompareBeats2(nTemplSamples[bestMatch], newBeat, shift1);
        const double e2 = CompareBeats2(nTemplSamples[nextBest], newBeat, shift2);
        double e;
        if (e2 < e1) {
            std::swap(bestMatch, nextBest);
            std::swap(bestDiff, nextDiff);
            bestShift = shift2;
            e = e1;
        } else {
            e = e2;
        }

        short combShift = 0;
        const double c = CompareBeats(nTemplSamples[bestMatch], nTemplSamples[nextBest], combShift);
        // The two are merged if they also resemble each other and the loser either fits the beat
        // at true size or has varied too much to stand for a shape of its own.
        if (c < 0.8 && (e < 1.0 || MinimumBeatVariation(nextBest) == 0)) {
            auto combineClass = [this](short kept, short removed) {
                // Normal outweighs premature, and premature outweighs undecided.
                if (nTemplClass[kept] == 1 || nTemplClass[removed] == 1)
                    SetBeatClass(kept, 1);
                else if (nTemplClass[kept] == 5 || nTemplClass[removed] == 5)
                    SetBeatClass(kept, 5);
            };
            auto removeSlot = [this](short removed) {
                // Closes the gap by moving the later templates down one place: with five templates
                // and slot 2 removed, 3 goes to 2 and 4 to 3.
                for (short i = removed; i < nTypesCount - 1; ++i) {
                    BeatCopy(s16(i + 1), i);
                    TemplShift(i, i + 1, nTemplClass[i], nTemplClass[i + 1]);
                }
            };
            // The merged template stays in the lower of the two slots. Closing the gap moves only
            // slots above the removed one, so the kept index remains valid.
            if (bestMatch < nextBest) {
                for (int i = 0; i < kBeatLength; ++i) {
                    const int j = i + combShift;
                    if (j > 0 && j < kBeatLength)
                        nTemplSamples[bestMatch][i] =
                            s16(s16(nTemplSamples[bestMatch][i] + nTemplSamples[nextBest][j]) >> 1);
                }
                combineClass(bestMatch, nextBest);
                nTemplBeats[bestMatch] = addCount(nTemplBeats[bestMatch], nTemplBeats[nextBest]);
                ++nCombinedTempl;
                TemplComb(bestMatch, nextBest, nTemplClass[bestMatch], nTemplClass[nextBest]);
                // Has to run before the gap is closed. Afterwards the removed index belongs to the
                // next template, and its history would be merged by mistake.
                CombineDomData(nextBest, bestMatch);
                removeSlot(nextBest);
            } else {
                for (int i = 0; i < kBeatLength; ++i)
                    nTemplSamples[nextBest][i] =
                        s16(s16(nTemplSamples[nextBest][i] + nTemplSamples[bestMatch][i]) >> 1);
                combineClass(nextBest, bestMatch);
                nTemplBeats[nextBest] = addCount(nTemplBeats[nextBest], nTemplBeats[bestMatch]);
                TemplComb(nextBest, bestMatch, nTemplClass[nextBest], nTemplClass[bestMatch]);
                CombineDomData(bestMatch, nextBest);
                removeSlot(bestMatch);
                bestMatch = nextBest;
            }
            --nTypesCount;
            // The slot just freed still holds its old class. GetDominantType looks through every
            // slot, used or not, so a class 1 left behind could make an empty slot dominant.
            SetBeatClass(nTypesCount, 13);
        }
    }

    // Measured again because the merge may have changed the template or moved the match to another
    // slot.
    mi2 = CompareBeats2(nTemplSamples[bestMatch], newBeat, shift);
    matchType = bestMatch;
    matchIndex = bestDiff;
    shiftAdj = bestShift;
}

void TEKGAnalyse::UpdateBeatType(short matchType, const short* newBeat, double mi2, short shiftAdj) {
    if (!validTemplate(matchType))
        return;
    for (int t = 0; t < nTypesCount && t < kTemplates; ++t)
        nTemplIdle[t] = t == matchType ? short(0) : s16(nTemplIdle[t] + 1);

    short* templ = nTemplSamples[matchType];
    // The second beat has the same weight as the first; from the third on, the slow 7 to 1 average
    // applies. The count is therefore raised only after this test.
    if (nTemplBeats[matchType] == 1) {
        for (int i = 0; i < kBeatLength; ++i) {
            const int j = i + shiftAdj;
            if (j >= 0 && j < kBeatLength)
                templ[i] = s16((templ[i] + newBeat[j]) >> 1);
        }
    } else {
        UpdateBeat(templ, newBeat, shiftAdj);
    }

    short onset = 0, offset = 0, iso = 0, begin = 0, end = 0, amp = 0;
    AnalyzeBeat(templ, onset, offset, iso, begin, end, amp);
    nTemplWidth[matchType] = s16(offset - onset);
    nTemplCenter[matchType] = s16((onset + offset) / 2);
    nTemplBegin[matchType] = begin;
    nTemplEnd[matchType] = end;
    nTemplAmp[matchType] = amp;

    nTemplBeats[matchType] = addCount(nTemplBeats[matchType], 1);

    // Newest difference first. MinimumBeatVariation and WideBeatVariation judge from these eight
    // values how steady the template is.
    double* variation = fTemplVariation[matchType];
    for (int i = 7; i > 0; --i)
        variation[i] = variation[i - 1];
    variation[0] = mi2;
}

short TEKGAnalyse::GetDominantType() {
    // The normal template with the most beats dominates, and a tie goes to the lower slot. If none
    // is normal, more than 300 beats must have been seen before the most frequent template is
    // taken whatever its class; until then the answer is -1.
    short best = -1, maxCount = 0;
    for (short t = 0; t < kTemplates; ++t)
        if (nTemplClass[t] == 1 && nTemplBeats[t] > maxCount) {
            maxCount = nTemplBeats[t];
            best = t;
        }
    if (best == -1) {
        // Summed in 32 bits: with the saturated counts a 16-bit sum could wrap below the limit.
        const int inUse = std::min<int>(nTypesCount, kTemplates);
        int total = 0;
        for (int t = 0; t < inUse; ++t)
            total += nTemplBeats[t];
        if (total > 300) {
            for (short t = 0; t < inUse; ++t)
                if (nTemplBeats[t] > maxCount) {
                    maxCount = nTemplBeats[t];
                    best = t;
                }
        }
    }
    return best;
}

void TEKGAnalyse::ClearLastNewType() {
    if (nTypesCount > 0)
        --nTypesCount;
}

short TEKGAnalyse::GetBeatBegin(short type) {
    return validTemplate(type) ? nTemplBegin[type] : short(0);
}
short TEKGAnalyse::GetBeatEnd(short type) {
    return validTemplate(type) ? nTemplEnd[type] : short(0);
}
short TEKGAnalyse::GetBeatAmp(short type) {
    return validTemplate(type) ? nTemplAmp[type] : short(0);
}

// A comparison with an index that has no template (8, or -1 for no dominant template) finds no likeness:
// the same 1000.0 that the matching reports when no template exists.
double TEKGAnalyse::DomCompare2(const short* newBeat, short domType) {
    if (!validTemplate(domType))
        return 1000.0;
    short shift = 0;
    return CompareBeats2(nTemplSamples[domType], newBeat, shift);
}

double TEKGAnalyse::DomCompare(short newType, short domType) {
    if (!validTemplate(newType) || !validTemplate(domType))
        return 1000.0;
    short shift = 0;
    return CompareBeats2(nTemplSamples[domType], nTemplSamples[newType], shift);
}

short TEKGAnalyse::WideBeatVariation(short type) {
    if (!validTemplate(type))
        return 0;
    // Averages no more entries than the template has beats. Two beats with 0.4 and 0.8 give 0.6,
    // which is above 0.5 and counts as wide.
    const int n = std::clamp<int>(nTemplBeats[type], 0, 8);
    double ave = 0.0;
    if (n > 0) {
        for (int i = 0; i < n; ++i)
            ave += fTemplVariation[type][i];
        ave /= n;
    }
    return ave > 0.5 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Noise check

short TEKGAnalyse::GetNoiseEstimate() {
    return nNoiseEstimate;
}

short TEKGAnalyse::NoiseCheck(short datum, short delay, short rr, short beatBegin, short beatEnd) {
    nNoiseRing[nNoiseRingPos] = datum;
    nNoiseRingPos = s16(nNoiseRingPos + 1 == kNoiseRingLength ? 0 : nNoiseRingPos + 1);

    // Positions are ages, so the larger number is the earlier sample. The stretch measured lies
    // between the end of the previous beat and the begin of this one, cut to the 50 samples
    // nearest this beat. Age 120, RR 200, begin 50 and end 60 give 170 to 260, cut to 220.
    const short start = s16(delay + beatBegin);
    short stop = s16(delay + rr - beatEnd);
    if (stop > start + 50)
        stop = s16(start + 50);

    short estimate;
    if (delay != 0 && stop < kNoiseRingLength && stop > start) {
        // Age k sits k places before the newest entry.
        auto aged = [this](int age) {
            return nNoiseRing[ringIndex(nNoiseRingPos - 1 - age, kNoiseRingLength)];
        };
        int maxV = aged(stop - 1), minV = maxV;
        for (int age = stop - 2; age >= start; --age) {
            const int v = aged(age);
            if (v > maxV)
                maxV = v;
            else if (v < minV)
                minV = v;
        }
        // Ten times the spread per sample: a spread of 15 over 50 samples gives 150 / 50 = 3.
        estimate = truncSat16(10.0 * double(maxV - minV) / double(stop - start));
    } else {
        // The reasons add up to one negative code. A call without a beat, with every argument
        // after the sample 0, gets -2 for the missing beat and -8 for the empty stretch, together
        // -10.
        int e = 0;
        if (delay == 0)
            e -= 2;
        if (stop >= kNoiseRingLength)
            e -= 4;
        if (stop <= start)
            e -= 8;
        estimate = s16(e);
    }
    nNoiseEstimate = estimate;
    return estimate;
}

// ---------------------------------------------------------------------------------------------------------
// Post-classification

void TEKGAnalyse::ResetPostClassify() {
    std::memset(nPostClass, 0, sizeof nPostClass);
    std::memset(nPostRhythm, 0, sizeof nPostRhythm);
    nPostInitCount = 0;
}

void TEKGAnalyse::PostClassify(const short* recentTypes, short domType, const short* recentRRs,
                               short /*width*/, double mi2, short rhythmClass) {
    // Votes on the previous beat, not the newest one, because the pause after a beat is known only
    // when the next has come.
    const short current = recentTypes[0];
    // In a pattern A B A, where A is not the dominant template, A may stand in for it here if it
    // looks much like it and at least 7 of its 8 rhythm votes are normal.
    if (current == recentTypes[2] && current != domType && current != recentTypes[1]) {
        // An index without a template has no vote row: no normal-rhythm votes.
        int normalVotes = 0;
        if (validTemplate(current))
            for (short v : nPostRhythm[current])
                if (v == 1)
                    ++normalVotes;
        if (DomCompare(current, domType) < 2.0 && normalVotes > 6)
            domType = current;
    }

    // The first three calls cast no vote, as there are too few beats to compare with.
    if (nPostInitCount < 3) {
        ++nPostInitCount;
        fPrevDomIndex = 0.0;
        nPrevPostRhythm = 0;
        return;
    }

    const short prev = recentTypes[1];
    if (validTemplate(prev)) {
        // Reference interval: the latest one before the judged beat that joins two beats of the
        // same template. It stays 0 if there is none, and then no beat can pass as early.
        int r = 0;
        for (int i = 2; i <= 6; ++i)
            if (recentTypes[i] == recentTypes[i + 1]) {
                r = recentRRs[i];
                break;
            }
        // Counted before the votes move down, so it covers the eight earlier ones.
        int c5 = 0;
        for (short v : nPostClass[prev])
            if (v == 5)
                ++c5;
        short* votes = nPostClass[prev];
        short* rhythms = nPostRhythm[prev];
        for (int i = 7; i > 0; --i) {
            votes[i] = votes[i - 1];
            rhythms[i] = rhythms[i - 1];
        }

        const int rr0 = recentRRs[0];
        const int rr1 = recentRRs[1];
        const bool domAround = current == domType && recentTypes[2] == domType;
        short vote;
        // An early beat followed by a pause. With a reference of 200 the interval before it may be
        // at most 175 and the one after must be at least 228. The next rule accepts below 188 and
        // above 212, but only if earlier votes already speak for it. The last one goes by shape
        // alone.
        if (r - (r >> 3) >= rr1 && rr0 - (rr0 >> 3) >= r && domAround && prev != domType)
            vote = 5;
        else if (r - (r >> 4) > rr1 && r + (r >> 4) < rr0 && ((votes[1] == 5 && votes[2] == 5) || c5 >= 6) &&
                 domAround && prev != domType)
            vote = 5;
        else if (domAround && fPrevDomIndex > 2.5)
            vote = 5;
        else
            vote = 13;
        votes[0] = vote;

        if (r - (r >> 3) > rr1 && rr0 - (rr0 >> 3) > r)
            rhythms[0] = 5;
        else
            rhythms[0] = nPrevPostRhythm;
    }

    // Kept for the next call, when this beat will be the one judged.
    fPrevDomIndex = mi2;
    nPrevPostRhythm = rhythmClass;
}

short TEKGAnalyse::CheckPostClass(short type) {
    if (!validTemplate(type))
        return 13;
    int newest = 0, all = 0;
    for (int i = 0; i < 8; ++i)
        if (nPostClass[type][i] == 5) {
            ++all;
            if (i < 4)
                ++newest;
        }
    // Three of the four newest votes are enough, or six of all eight, so a recent change shows
    // early without one stray vote deciding.
    return (newest >= 3 || all >= 6) ? 5 : 13;
}

short TEKGAnalyse::CheckPCRhythm(short type) {
    if (!validTemplate(type))
        return 13;
    // The newest beat has no vote yet, so there is one vote less than beats, and at most eight.
    // With 5 beats n is 4, and at most one normal vote among them yields 5.
    const int n = nTemplBeats[type] < 9 ? nTemplBeats[type] - 1 : 8;
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (nPostRhythm[type][i] == 1)
            ++k;
    if (k >= 7)
        return 1;
    if ((k == 0 && n < 4) || (k <= 1 && n >= 4 && n < 7) || (k <= 2 && n >= 7))
        return 5;
    return 13;
}

// ---------------------------------------------------------------------------------------------------------
// QRS detector

short TEKGAnalyse::Peak(short datum, short init) {
    if (init) {
        nPeakMax = 0;
        nPeakAge = 0;
    }
    // Reports the height of a peak once, when the signal has dropped below half of it or more than
    // 19 samples have passed, and 0 otherwise. A peak of 100 is reported at the first sample below
    // 50.
    short pk = 0;
    if (nPeakAge > 0)
        nPeakAge = s16(nPeakAge + 1);
    if (datum > nPeakPrev && datum > nPeakMax) {
        nPeakMax = datum;
        if (nPeakMax > 2)
            nPeakAge = 1;
    } else if (datum < (nPeakMax >> 1) || nPeakAge > 19) {
        pk = nPeakMax;
        nPeakMax = 0;
        nPeakAge = 0;
    }
    nPeakPrev = datum;
    return pk;
}

short TEKGAnalyse::mean(const short* array, short datnum) {
    if (datnum <= 0)
        return 0;
    qint32 sum = 0;
    for (int i = 0; i < datnum; ++i)
        sum += array[i];
    return s16(sum / datnum);
}

short TEKGAnalyse::thresh(short qmean, short nmean) {
    const short d = s16(qmean - nmean);
    // Places the threshold a fraction of the way from the noise mean to the QRS mean. If the two
    // factors multiply to 0.25, means of 200 and 40 give 40 + 0.25 * 160 = 80.
    return s16(nmean + truncSat32(fThreshCoef * fThreshScale * d));
}

short TEKGAnalyse::BLSCheck(const short* dBuf, short dbPtr, short& maxder) {
    // Returns 0 if the slopes look like a beat: a rise and a fall less than 30 samples apart,
    // neither 8 or more times the other. A step in the baseline has one flank only: rise 80 and
    // fall 5 gives 1, since 5 is not above 80 / 8.
    int maxV = 0, minV = 0, maxT = 0, minT = 0;
    for (int t = 0; t < 44; ++t) {
        const int x = dBuf[ringIndex(dbPtr + t, kDerivRingLength)];
        if (x > maxV) {
            maxV = x;
            maxT = t;
        } else if (x < minV) {
            minV = x;
            minT = t;
        }
    }
    maxder = s16(maxV);
    const int negMin = s16(-minV);
    if (maxV > negMin / 8 && negMin > maxV / 8 && std::abs(maxT - minT) < 30)
        return 0;
    return 1;
}

// Takes one sample and returns 0, or how many samples ago a beat was. The filtered signal is
// searched for peaks, the largest of each group is kept, and its height is compared with a
// threshold between the running means of beat peaks and noise peaks. The first 8 periods of 200
// samples only teach that threshold.
short TEKGAnalyse::QRSDet(short datum, short init) {
    short delay = 0;

    if (init) {
        std::memset(nNoisePeaks, 0, sizeof nNoisePeaks);
        std::fill(std::begin(nRRBuf), std::end(nRRBuf), short(200));
        nSbPeak = nSinceQrs = nMaxDeriv = nLearnSeconds = nDerivRingPos = 0;
        nPreBlank = nSecondMax = nSecondCount = 0;
        nSbCount = 300;
        QRSFilter(0, 1);
        Peak(0, 1);
    }

    const short filtered = QRSFilter(datum, 0);
    short peak = Peak(filtered, 0);
    if (peak < 7)
        peak = 0;

    short newPeak = 0;
    // A peak is held back for 39 samples, and a larger one within that time replaces it and starts
    // the wait again. One beat with several humps thus gives one peak.
    if (peak > 0 && nPreBlank == 0) {
        nPreBlankPeak = peak;
        nPreBlank = 39;
    } else if (peak == 0 && nPreBlank > 0) {
        if (--nPreBlank == 0)
            newPeak = nPreBlankPeak;
    } else if (peak > 0) {
        if (peak > nPreBlankPeak) {
            nPreBlankPeak = peak;
            nPreBlank = 39;
        } else if (--nPreBlank == 0) {
            newPeak = nPreBlankPeak;
        }
    }

    // Taken from the raw sample, as BLSCheck judges the slopes of the unfiltered signal.
    nDerivRing[nDerivRingPos] = deriv1(datum, 0);
    nDerivRingPos = s16(nDerivRingPos + 1 == kDerivRingLength ? 0 : nDerivRingPos + 1);

    auto push = [](short* buf, short value) {
        for (int i = 7; i > 0; --i)
            buf[i] = buf[i - 1];
        buf[0] = value;
    };

    if (nLearnSeconds < 8) {
        nSinceQrs = s16(nSinceQrs + 1);
        if (newPeak > 0)
            nSinceQrs = 17;
        if (++nSecondCount == 200) {
            nSecondCount = 0;
            // The largest peak of each period goes into the table. A peak arriving with the last
            // sample of a period counts for the next one.
            nQrsPeaks[nLearnSeconds] = nSecondMax;
            nSecondMax = 0;
            if (++nLearnSeconds == 8) {
                nQrsMean = mean(nQrsPeaks, 8);
                nNoiseMean = 0;
                nRRMean = 200;
                nSbCount = 330;
                nDetThresh = thresh(nQrsMean, nNoiseMean);
            }
        }
        if (newPeak > nSecondMax)
            nSecondMax = newPeak;
    } else {
        nSinceQrs = s16(nSinceQrs + 1);
        // A peak that fails the slope test counts neither as a beat nor as noise, so a baseline
        // jump does not shift the threshold.
        if (newPeak > 0 && BLSCheck(nDerivRing, nDerivRingPos, nMaxDeriv) == 0) {
            if (newPeak > nDetThresh) {
                push(nQrsPeaks, newPeak);
                nQrsMean = mean(nQrsPeaks, 8);
                nDetThresh = thresh(nQrsMean, nNoiseMean);
                // The counter restarts at 17 with every beat, so 17 is taken off to get the
                // interval: a count of 217 is an RR of 200.
                push(nRRBuf, s16(nSinceQrs - 17));
                nRRMean = mean(nRRBuf, 8);
                // The wait before a search back is one and a half mean intervals, counted like
                // nSinceQrs: 200 + 100 + 17 = 317.
                nSbCount = s16(nRRMean + nRRMean / 2 + 17);
                nSinceQrs = 17;
                nSbPeak = 0;
                nMaxDeriv = 0;
                delay = 75;
                nRelearnCount = nSecondMax = nSecondCount = 0;
            } else {
                push(nNoisePeaks, newPeak);
                nNoiseMean = mean(nNoisePeaks, 8);
                nDetThresh = thresh(nQrsMean, nNoiseMean);
                // Remembers the largest peak that missed the threshold, if it came at least 72
                // samples after the last beat, as a candidate for the search back.
                if (newPeak > nSbPeak && nSinceQrs - 17 >= 72) {
                    nSbPeak = newPeak;
                    nSbLoc = s16(nSinceQrs - 17);
                }
            }
        }

        // Nothing was found for too long, so a remembered peak above half the threshold is now
        // taken as a beat.
        if (nSinceQrs > nSbCount && nSbPeak > nDetThresh / 2) {
            push(nQrsPeaks, nSbPeak);
            nQrsMean = mean(nQrsPeaks, 8);
            nDetThresh = thresh(nQrsMean, nNoiseMean);
            push(nRRBuf, nSbLoc);
            nRRMean = mean(nRRBuf, 8);
            nSbCount = s16(nRRMean + nRRMean / 2 + 17);
            // Sets the counter as if it had restarted at 17 on that peak. With a peak at count
            // 237, nSbLoc is 220; at count 318 this leaves 98, and the delay is 156: the 81
            // samples since the peak plus the usual 75.
            nSinceQrs = s16(nSinceQrs - nSbLoc);
            delay = s16(nSinceQrs + 58);
            nSbPeak = 0;
            nMaxDeriv = 0;
            nRelearnCount = nSecondMax = nSecondCount = 0;
        }
    }

    if (nLearnSeconds == 8) {
        // Eight periods without a beat mean that the threshold no longer fits the signal. It is
        // then learned afresh from the peaks of those periods. Every detection sets this count
        // back to zero.
        if (++nSecondCount == 200) {
            nSecondCount = 0;
            nRelearnPeaks[nRelearnCount] = nSecondMax;
            nSecondMax = 0;
            if (++nRelearnCount == 8) {
                std::memcpy(nQrsPeaks, nRelearnPeaks, sizeof nQrsPeaks);
                std::memset(nNoisePeaks, 0, sizeof nNoisePeaks);
                nQrsMean = mean(nRelearnPeaks, 8);
                nNoiseMean = 0;
                nRRMean = 200;
                nSbCount = 330;
                nDetThresh = thresh(nQrsMean, nNoiseMean);
                nRelearnCount = nSecondMax = nSecondCount = 0;
            }
        }
        if (newPeak > nSecondMax)
            nSecondMax = newPeak;
    }

    return delay;
}

short TEKGAnalyse::lpfilt(short datum, short init) {
    if (init) {
        std::memset(nLpRing, 0, sizeof nLpRing);
        nLpY1 = nLpY2 = 0;
        nLpPos = 0;
    }
    const int half = nLpPos - 6 < 0 ? nLpPos - 6 + 12 : nLpPos - 6;
    // Recursive low-pass with a gain of 36, taken off only on return: a steady 100 settles at 3600
    // and comes out as 100. The stored outputs must stay undivided, as a rounding error fed back
    // here would not die away. For the same reason ring and outputs are reset together.
    const qint32 y0 = 2 * nLpY1 - nLpY2 + datum - 2 * nLpRing[half] + nLpRing[nLpPos];
    nLpY2 = nLpY1;
    nLpY1 = y0;
    nLpRing[nLpPos] = datum;
    nLpPos = s16(nLpPos + 1 == 12 ? 0 : nLpPos + 1);
    return s16(y0 / 36);
}

short TEKGAnalyse::hpfilt(short datum, short init) {
    if (init) {
        std::memset(nHpRing, 0, sizeof nHpRing);
        nHpSum = 0;
        nHpPos = 0;
    }
    // The sum is updated by difference and must always match the ring. The output is the sample of
    // 13 steps ago minus the mean of the latest 26, so a constant level comes out as 0.
    nHpSum += datum - nHpRing[nHpPos];
    const int half = nHpPos - 13 < 0 ? nHpPos - 13 + 26 : nHpPos - 13;
    const short out = s16(nHpRing[half] - nHpSum / 26);
    nHpRing[nHpPos] = datum;
    nHpPos = s16(nHpPos + 1 == 26 ? 0 : nHpPos + 1);
    return out;
}

short TEKGAnalyse::deriv1(short x0, short init) {
    if (init) {
        std::memset(nD1Ring, 0, sizeof nD1Ring);
        nD1Pos = 0;
        return 0;
    }
    // Difference over three samples. An init call ends above without taking in a sample, unlike
    // the low-pass, high-pass and averaging filters.
    const short out = s16(x0 - nD1Ring[nD1Pos]);
    nD1Ring[nD1Pos] = x0;
    nD1Pos = s16(nD1Pos + 1 == 3 ? 0 : nD1Pos + 1);
    return out;
}

short TEKGAnalyse::deriv2(short x0, short init) {
    if (init) {
        std::memset(nD2Ring, 0, sizeof nD2Ring);
        nD2Pos = 0;
        return 0;
    }
    // Same formula as deriv1 with a history of its own, because both run on every sample: deriv1
    // on the raw signal, this one on the filtered one.
    const short out = s16(x0 - nD2Ring[nD2Pos]);
    nD2Ring[nD2Pos] = x0;
    nD2Pos = s16(nD2Pos + 1 == 3 ? 0 : nD2Pos + 1);
    return out;
}

short TEKGAnalyse::mvwint(short datum, short init) {
    if (init) {
        std::memset(nMwRing, 0, sizeof nMwRing);
        nMwSum = 0;
        nMwPos = 0;
    }
    // Running mean of the last 17 values, limited to 32000 so that it fits a short.
    nMwSum += datum - nMwRing[nMwPos];
    nMwRing[nMwPos] = datum;
    nMwPos = s16(nMwPos + 1 == 17 ? 0 : nMwPos + 1);
    const qint32 out = nMwSum / 17;
    return out > 32000 ? short(32000) : s16(out);
}

short TEKGAnalyse::QRSFilter(short datum, short init) {
    if (init) {
        hpfilt(0, 1);
        lpfilt(0, 1);
        mvwint(0, 1);
        deriv1(0, 1);
        deriv2(0, 1);
    }
    // The two filters keep the band in which a QRS is strong, the difference brings out its steep
    // flanks, and the absolute value makes falls count like rises. The average then joins these
    // flanks into one hump for Peak to find.
    short f = lpfilt(datum, 0);
    f = hpfilt(f, 0);
    f = deriv2(f, 0);
    f = s16(std::abs(int(f)));
    return mvwint(f, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Rhythm check

short TEKGAnalyse::RRMatch(short rr0, short rr1) {
    // Equal within about a quarter of their mean: 200 and 160 match, as 40 is below 360 / 8 = 45,
    // while 200 and 150 do not, as 50 is above 43.
    return std::abs(rr0 - rr1) < ((rr0 + rr1) >> 3) ? 1 : 0;
}

short TEKGAnalyse::RRShort(short rr0, short rr1) {
    // Short means less than about three quarters: below 150 after an interval of 200.
    return rr0 < rr1 - (rr1 >> 2) ? 1 : 0;
}

short TEKGAnalyse::RRShort2(const short* rrIntervals, const short* rrTypes) {
    // A finer test than RRShort, usable only on a steady rhythm. It needs four normal intervals
    // among the last six, and the normal ones must lie within 1/16 of their mean. With a mean of
    // 200 that allows 12, and the newest interval counts as short below 175.
    short sum = 0;
    int found = 0;
    for (int i = 1; i <= 6 && found < 4; ++i)
        if (rrTypes[i] == 1) {
            sum = s16(sum + rrIntervals[i]);
            ++found;
        }
    if (found < 4)
        return 0;
    const short m = s16(sum >> 2);
    for (int i = 1; i <= 6; ++i)
        if (rrTypes[i] == 1 && std::abs(m - rrIntervals[i]) > (m >> 4))
            return 0;
    return rrIntervals[0] < m - (m >> 3) ? 1 : 0;
}

short TEKGAnalyse::RRMatch2(short rr0, short rr1) {
    return std::abs(rr0 - rr1) < ((rr0 + rr1) >> 4) ? 1 : 0;
}

void TEKGAnalyse::ResetRhythmChk() {
    nRhythmBeats = 0;
    bRhythmReady = 0;
}

short TEKGAnalyse::RhythmChk(short rr) {
    // Holds for the current beat only and must be asked for before the next call.
    bBigeminy = 0;
    if (nRhythmBeats < 4) {
        if (++nRhythmBeats == 4)
            bRhythmReady = 1;
    }
    for (int i = 7; i > 0; --i) {
        nRhythmRR[i] = nRhythmRR[i - 1];
        nRhythmType[i] = nRhythmType[i - 1];
    }
    short* RR = nRhythmRR;
    short* T = nRhythmType;
    RR[0] = rr;

    // The first three beats only fill the history.
    if (!bRhythmReady) {
        T[0] = 0;
        return 13;
    }

    // The label of the previous interval selects the rules for the new one: 0 undecided, 1 normal,
    // 2 short, 3 the longer one after a short one, 4 a repeated short one. The return value is the
    // beat's class, so labels 1 and 3 return 1, and 2 and 4 return 5.
    switch (T[1]) {
    case 0: {
        if (RRMatch(RR[0], RR[1]) && RRMatch(RR[1], RR[2]) && RRMatch(RR[2], RR[3])) {
            T[0] = 1;
            return 1;
        }
        bool alternating = true;
        // Bigeminy: every interval matches the one two places on but not its neighbour, over eight
        // intervals. Places still at 0 match nothing, so the pattern cannot appear before the
        // history is full.
        for (int i = 0; i <= 5 && alternating; ++i)
            if (!RRMatch(RR[i], RR[i + 2]) || RRMatch(RR[i], RR[i + 1]))
                alternating = false;
        if (alternating) {
            bBigeminy = 1;
            if (RR[0] < RR[1]) {
                T[0] = 2;
                T[1] = 3;
                return 5;
            }
            T[0] = 3;
            T[1] = 2;
            return 1;
        }
        // Finds a short interval that repeats an earlier short and long pair within a steady
        // rhythm, for example 140, 200, 200, 260, 140, 200, newest first: 260 + 140 is twice 200,
        // and both short ones match.
        if (RRShort(RR[0], RR[1]) && RRMatch(RR[1], RR[2]) && RRMatch(s16(2 * RR[2]), s16(RR[3] + RR[4])) &&
            RRMatch(RR[4], RR[0]) && RRMatch(RR[5], RR[2])) {
            T[0] = 2;
            T[1] = 1;
            return 5;
        }
        T[0] = 0;
        return 13;
    }
    case 1: {
        if (RRShort2(RR, T)) {
            // An interval is called short only against a previous one below 300. After a longer
            // one the short interval may just be the normal rate, so it stays undecided.
            if (RR[1] < 300) {
                T[0] = 2;
                return 5;
            }
            T[0] = 0;
            return 13;
        }
        if (RRMatch(RR[0], RR[1])) {
            T[0] = 1;
            return 1;
        }
        if (RRShort(RR[0], RR[1])) {
            // The interval equals the normal one two places back, so the one in between was the
            // exception and this beat is on time.
            if (RRMatch(RR[0], RR[2]) && T[2] == 1) {
                T[0] = 1;
                return 1;
            }
            if (RR[1] < 300) {
                T[0] = 2;
                return 5;
            }
            T[0] = 0;
            return 13;
        }
        // A longer interval after a normal one is still a normal beat, but label 0 makes the next
        // beat prove the rhythm afresh.
        T[0] = 0;
        return 1;
    }
    case 2: {
        // Repeats the fine test as seen from the previous beat. If that interval was only slightly
        // short and this one matches it, the rate has changed rather than two premature beats
        // come, and both are labelled normal.
        if (RRShort2(&RR[1], &T[1])) {
            if (RRMatch(RR[0], RR[1])) {
                T[0] = 1;
                T[1] = 1;
                return 1;
            }
            if (RR[0] > RR[1]) {
                T[0] = 3;
                return 1;
            }
            T[0] = 0;
            return 13;
        }
        if (RRMatch(RR[0], RR[1])) {
            T[0] = 4;
            return 5;
        }
        if (RR[0] > RR[1]) {
            T[0] = 3;
            return 1;
        }
        T[0] = 0;
        return 13;
    }
    case 3: {
        int nn = 0, ss = 0;
        for (int i = 2; i < 8; ++i)
            if (T[i] == 1) {
                nn = RR[i];
                break;
            }
        if (nn != 0 && RRMatch(RR[0], s16(nn))) {
            T[0] = 1;
            return 1;
        }
        for (int i = 2; i < 8; ++i)
            if (T[i] == 2) {
                ss = RR[i];
                break;
            }
        // With no normal interval in the history, the mean of the long and the short one stands in
        // for it: 260 and 140 give 200. The new interval then goes to whichever of the normal and
        // short values it is nearer to, provided it matches.
        if (nn == 0 && ss != 0)
            nn = (RR[1] + ss) >> 1;
        if (ss != 0 && std::abs(nn - RR[0]) < std::abs(ss - RR[0]) && RRMatch(s16(nn), RR[0])) {
            T[0] = 1;
            return 1;
        }
        if (ss != 0 && std::abs(ss - RR[0]) < std::abs(nn - RR[0]) && RRMatch(s16(ss), RR[0])) {
            T[0] = 2;
            return 5;
        }
        T[0] = 0;
        return 13;
    }
    default: {
        // A run of short intervals goes on while they match. A clearly shorter one leaves the
        // rhythm undecided, and any other ends the run as a pause.
        if (RRMatch(RR[0], RR[1])) {
            T[0] = 4;
            return 5;
        }
        if (RRShort(RR[0], RR[1])) {
            T[0] = 0;
            return 13;
        }
        T[0] = 3;
        return 1;
    }
    }
}

short TEKGAnalyse::IsBigeminy() {
    return bBigeminy;
}

// ---------------------------------------------------------------------------------------------------------
// Debug file

void TEKGAnalyse::InitFileStream() {
    // An earlier debug file is closed first. The name has no path, so the file lands in the
    // current directory, and a second call within the same second truncates the file just written.
    CloseFileStream();
    const QString name = QStringLiteral("Test") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
                         QStringLiteral(".DAT");
    auto file = std::make_unique<QFile>(name);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Cannot create the debug file %1: %2").arg(name, file->errorString()));
    // Handed over only after the file has opened, so the member stays empty when the error above
    // is thrown.
    fsDebugFile = std::move(file);
}

void TEKGAnalyse::CloseFileStream() {
    // Destroying the QFile closes it. With no file open this does nothing, so the destructor can
    // call it in either case.
    fsDebugFile.reset();
}

} // namespace orv
