#pragma once

#include "platform/VersionBlock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QFile;

namespace orv {

// Beat detector and classifier for one ECG channel at 200 samples per second. The host feeds one sample per
// BDAC call; about 120 samples after a QRS complex the call delivers the beat's class (1 normal,
// 5 ventricular premature, 13 unknown), its template (0-7, 8 none, 9 noisy) and a few measurements.
// A beat is delivered only once its detection is 120 samples old, so the last beats of a recording come
// out only when the host, after the last sample, goes on feeding the last value (five seconds cover a
// search-back detection) and keeps the beats whose position lies inside the recording; the evaluation
// tool and the long-term ECG analysis both end a recording that way.
//
// Everything is integer arithmetic on 16-bit state with 32-bit intermediates, exactly as the long-term ECG
// analysis has always computed it, so that stored analyses and a re-analysis agree beat for beat. All
// internal operations are virtual and called through the object, so a host may override any step.
//
// Indices the algorithm can form outside its tables are read defensively (see the .cpp for the value each
// such read yields); for every index inside the tables the results are those of the plain algorithm.
class TEKGAnalyse : public QObject, public VersionBlockA {
public:
    // Closures: the handler's object is captured by the function; Sender is the analysis that fires.
    using TTemplCombEvent =
        std::function<void(QObject* Sender, int nDestTempl, int nSrcTempl, int nDestClass, int SrcClass)>;
    using TTemplClassSetEvent = std::function<void(QObject* Sender, int nTempl, int nClass)>;

    static constexpr int kEcgRingLength = 1000;
    static constexpr int kBeatLength = 100;
    static constexpr int kWindowLength = 200;
    static constexpr int kTemplates = 8;
    static constexpr int kDomWindow = 180;
    static constexpr int kNoiseRingLength = 300;
    static constexpr int kDerivRingLength = 95;

    explicit TEKGAnalyse(QObject* AOwner = nullptr);
    ~TEKGAnalyse() override;
    TEKGAnalyse(const TEKGAnalyse&) = delete;
    TEKGAnalyse& operator=(const TEKGAnalyse&) = delete;

    TTemplCombEvent OnTemplComb;
    TTemplCombEvent OnTemplShift;
    TTemplClassSetEvent OnTemplClassSet;

    // Read by the host after a run; a reset keeps them.
    qint32 nReplacedTempl = 0;
    qint32 nCombinedTempl = 0;

    std::unique_ptr<QFile> fsDebugFile;

    // Virtual operations, declared in the component's slot order.
    virtual void TemplComb(int nDestTempl, int nSrcTempl, int nDestClass, int SrcClass);
    virtual void TemplShift(int nDestTempl, int nSrcTempl, int nDestClass, int SrcClass);
    virtual void TemplClassSet(int nTempl, int nClass);
    virtual short BDAC(short nSample, short& nBeatType, short& nBeatTempl, short& nNoiseLevel,
                       short& nHFNoise, short& nQrsFront, short& nQrsBack, short& nBeatBegin, short& nBeatEnd,
                       short& nIsoLevel);
    virtual void ResBDAC();
    // The detector's current number of templates.
    virtual short GetTypesCount();

protected:
    virtual short IsoCheck(const short* data, short count);
    virtual void AnalyzeBeat(const short* beat, short& onset, short& offset, short& isoLevel,
                             short& beatBegin, short& beatEnd, short& amp);
    virtual void DownSampleBeat(short* beat, const short* window);

public:
    virtual void ResetBDAC();

protected:
    virtual short BeatDetectAndClassify(short sample, short& beatType, short& beatTempl, short& noise,
                                        short& hf, short& qrsFront, short& qrsBack, short& beatBegin,
                                        short& beatEnd, short& isoLevel);
    virtual short HFNoiseCheck(const short* beat);
    virtual short TempClass(short rhythmClass, short morphType, short beatWidth, short domWidth,
                            short domType, short hfNoise, short noiseLevel, short blShift, double domIndex);
    virtual short DomMonitor(short morphType, short rhythmClass, short beatWidth, short rr, short reset);
    virtual short GetDomRhythm();
    virtual short GetRunCount();
    virtual short Classify(short* newBeat, short rr, short noiseLevel, short& beatMatch, short& fidAdj,
                           short init, short& hfNoise, short& onset, short& offset, short& beatBegin,
                           short& beatEnd, short& beatWidth, short& isoLevel);
    virtual short GetNewDominantType();
    virtual void AdjustDomData(short oldType, short newType);
    virtual void CombineDomData(short oldType, short newType);
    virtual double CompareBeats(const short* beat1, const short* beat2, short& shiftAdj);
    virtual double CompareBeats2(const short* beat1, const short* beat2, short& shiftAdj);
    virtual void UpdateBeat(short* aveBeat, const short* newBeat, short shift);
    virtual void BeatCopy(short srcBeat, short destBeat);
    virtual short MinimumBeatVariation(short type);
    virtual void ResetMatch();
    virtual short GetBeatTypeCount(short type);
    virtual short GetBeatWidth(short type);
    virtual short GetBeatCenter(short type);
    virtual short GetBeatClass(short type);
    virtual void SetBeatClass(short type, short beatClass);
    virtual short NewBeatType(const short* newBeat);
    virtual void BestMorphMatch(const short* newBeat, short& matchType, double& matchIndex, double& mi2,
                                short& shiftAdj);
    virtual void UpdateBeatType(short matchType, const short* newBeat, double mi2, short shiftAdj);
    virtual short GetDominantType();
    virtual void ClearLastNewType();
    virtual short GetBeatBegin(short type);
    virtual short GetBeatEnd(short type);
    virtual short GetBeatAmp(short type);
    virtual double DomCompare2(const short* newBeat, short domType);
    virtual double DomCompare(short newType, short domType);
    virtual short WideBeatVariation(short type);
    virtual short GetNoiseEstimate();
    virtual short NoiseCheck(short datum, short delay, short rr, short beatBegin, short beatEnd);
    virtual void ResetPostClassify();
    virtual void PostClassify(const short* recentTypes, short domType, const short* recentRRs, short width,
                              double mi2, short rhythmClass);
    virtual short CheckPostClass(short type);
    virtual short CheckPCRhythm(short type);
    virtual short Peak(short datum, short init);
    virtual short mean(const short* array, short datnum);
    virtual short thresh(short qmean, short nmean);
    virtual short BLSCheck(const short* dBuf, short dbPtr, short& maxder);
    virtual short QRSDet(short datum, short init);
    virtual short lpfilt(short datum, short init);
    virtual short hpfilt(short datum, short init);
    virtual short deriv1(short x0, short init);
    virtual short deriv2(short x0, short init);
    virtual short mvwint(short datum, short init);
    virtual short QRSFilter(short datum, short init);
    virtual short RRMatch(short rr0, short rr1);
    virtual short RRShort(short rr0, short rr1);
    virtual short RRShort2(const short* rrIntervals, const short* rrTypes);
    virtual short RRMatch2(short rr0, short rr1);
    virtual void ResetRhythmChk();
    virtual short RhythmChk(short rr);
    virtual short IsBigeminy();

public:
    // Debug file "Test<yyyymmddhhnnss>.DAT" in the current folder; the component writes nothing into it.
    void InitFileStream();
    void CloseFileStream();

protected:
    // Input (BeatDetectAndClassify).
    short nEcgRing[kEcgRingLength] = {};
    short nEcgRingPos = 0;
    short nClassBeat[kBeatLength] = {};
    short nDetQueue[10] = {};
    short nDetQueueCount = 0;
    short nSamplesSinceBeat = 0;
    short bFirstBeat = 1;

    // Beat history (Classify).
    short nRecentRR[8] = {};
    short nRecentTypes[8] = {-1, -1, -1, -1, -1, -1, -1, -1}; // -1: no beat since the reset
    short nMorphType = 0;
    short nRunCount = 0;
    short nPrevIsoLevel = 0;
    short nPrevRhythm = 13;

    // Templates.
    short nTemplSamples[kTemplates][kBeatLength] = {};
    short nTemplBeats[kTemplates] = {};
    short nTemplWidth[kTemplates] = {};
    short nTemplCenter[kTemplates] = {};
    short nTemplBegin[kTemplates] = {};
    short nTemplEnd[kTemplates] = {};
    short nTemplAmp[kTemplates] = {};
    short nTemplClass[kTemplates] = {};
    short nTemplIdle[kTemplates] = {};
    double fTemplVariation[kTemplates][8] = {};
    short nTypesCount = 0;

    // Dominant-beat monitor.
    short nDomHistType[kDomWindow] = {};
    short nDomHistNormal[kDomWindow] = {};
    short nDomHistRhythm[kDomWindow] = {};
    short nDomNormCount[kTemplates] = {};
    short nDomBeatCount[kTemplates] = {};
    short nDomIrregular = 0;
    short nDomHistPos = 0;
    short nNewDomType = 0;

    // Post-classification.
    short nPostClass[kTemplates][8] = {};
    short nPostRhythm[kTemplates][8] = {};
    short nPostInitCount = 0;
    short nPrevPostRhythm = 0;
    double fPrevDomIndex = 0.0;

    // Noise check.
    short nNoiseRing[kNoiseRingLength] = {};
    short nNoiseRingPos = 0;
    short nNoiseEstimate = 0;

    // Rhythm check.
    short nRhythmRR[8] = {};
    short nRhythmType[8] = {};
    short nRhythmBeats = 0;
    short bRhythmReady = 0;
    short bBigeminy = 0;

    // QRS detector.
    double fThreshCoef = 0.475;
    double fThreshScale = 0.0;
    short nDetThresh = 0;
    short nQrsPeaks[8] = {};
    short nNoisePeaks[8] = {};
    short nRRBuf[8] = {};
    short nRelearnPeaks[8] = {};
    short nQrsMean = 0;
    short nNoiseMean = 0;
    short nRRMean = 0;
    short nLearnSeconds = 0;
    short nRelearnCount = 0;
    short nSecondCount = 0;
    short nSecondMax = 0;
    short nSinceQrs = 0;
    short nSbPeak = 0;
    short nSbLoc = 0;
    short nSbCount = 300;
    short nPreBlank = 0;
    short nPreBlankPeak = 0;
    short nDerivRing[kDerivRingLength] = {};
    short nDerivRingPos = 0;
    short nMaxDeriv = 0;
    short nPeakMax = 0;
    short nPeakAge = 0;
    short nPeakPrev = 0;
    qint32 nLpY1 = 0;
    qint32 nLpY2 = 0;
    short nLpRing[12] = {};
    short nLpPos = 0;
    qint32 nHpSum = 0;
    short nHpRing[26] = {};
    short nHpPos = 0;
    short nD1Ring[3] = {};
    short nD1Pos = 0;
    short nD2Ring[3] = {};
    short nD2Pos = 0;
    qint32 nMwSum = 0;
    short nMwRing[17] = {};
    short nMwPos = 0;

private:
    // Every field except the coefficient, the public counters, the events and the debug file to its reset
    // value (step 1 of ResetBDAC).
    void clearState();
    // IsoCheck on beat[from .. from+count-1]; a window that does not fit into the beat is not flat.
    short isoWindow(const short* beat, int from, short count);
};

} // namespace orv
