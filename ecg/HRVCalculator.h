/*
 * Keeps the interval arrays, results and working buffers of one ECG analysis in a single object,
 * so its stages pass data through members more than through arguments. The spectral stage reads
 * nnaNN_, fills fft_ through InterpolateNN, runs RemoveDC, Windowing and realft over it in place,
 * and leaves its values in the hrGesamt record of hrlErgebnisse_ and in a new psSpektrum_. Because
 * the stages share these members, two analyses must not run on one object at once. The pointer
 * getters hand out objects that the unique_ptr members go on owning.
 */
#pragma once

#include "ecg/HRVErrors.h"
#include "ecg/HRVList.h"
#include "ecg/HRVNNArray.h"
#include "ecg/HRVNNArrayList.h"
#include "ecg/HRVPoincare.h"
#include "ecg/HRVPoincareList.h"
#include "ecg/HRVPowerSpektrum.h"
#include "platform/VersionBlock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace orv {

class THRVCalculator;

// Progress of an analysis: sender, three texts, per cent.
using THRVProgressEvent =
    std::function<void(THRVCalculator* sender, const QString&, const QString&, const QString&, int)>;

// Heart-rate variability of a long-term ECG: time-domain values per segment and for the whole
// recording, the interval histogram and its indices, Poincaré data, band powers and the power
// spectrum, and the HRV stream that stores all of it.
class THRVCalculator : public QObject, public VersionBlockA {
public:
    explicit THRVCalculator(QObject* owner = nullptr);
    ~THRVCalculator() override;

    // Virtual operations after the version block's, in this order.
    virtual void HRVProgress(const QString& s1, const QString& s2, const QString& s3, int percent);
    virtual void SetpciAkt(_TPCIntervall value);

    bool AssignNNArray(const int* const* arrays, int count, double begin, double end);
    void AssignRRArray(const int* const* arrays, int count, int unitSeconds, int unitCount, double begin,
                       double end);
    void BuildNNArrayList(const int* endIdx, int unitSeconds, int unitCount);
    bool AssignRRArrayAltn(const int* const* arrays, int count, int unitSeconds, int unitCount, double begin,
                           double end);

    bool CalcHRV(int segmentMs, int windowKind);
    bool CalcPCAltn();
    void ReadDebugInfo();
    double Runde(double x, int n) const { return hrvRunde(x, n); }
    bool Read(QIODevice* stream);
    bool Write(QIODevice* stream);

    // Spectral operations on a 1-based single-precision buffer (entry 0 is not part of the signal).
    float InterpolateNN(int k, int start, int& next) const;
    static float Mw(const float* buffer, int n);
    static void RemoveDC(float* buffer, int n);
    // Both sums are reset here and returned for normalising the spectrum. Windows 1 to 3 divide by
    // n - 1, so n must be at least 2. fileNumber has no effect on the signal: it picks the debug
    // bit and names the dump.
    void Windowing(float* buffer, int n, int windowKind, float& weightSum, float& squaredSum, int fileNumber);
    // n counts real samples and must be a power of two, at least 2, because half of it goes to
    // four as the number of complex points.
    static void realft(float* buffer, int n, int direction);
    static void four(float* buffer, int nn, int direction);

    _TPCIntervall pciAkt() const { return pciAkt_; }
    int nSegmentDauer() const { return nSegmentDauer_; }
    int nFensterTyp() const { return nFensterTyp_; }
    THRVResultList* hrlErgebnisse() const { return hrlErgebnisse_.get(); }
    TNNArray* nnaNN() const { return nnaNN_.get(); }
    TNNArray* nnaRR() const { return nnaRR_.get(); }
    TNNArray* nnaRRAltn() const { return nnaRRAltn_.get(); }
    TNNArrayList* prlIntervalle() const { return prlIntervalle_.get(); }
    TPoincareDaten* pcdGesamt() const { return pcdGesamt_.get(); }
    TPoincareDaten* pcdAltn() const { return pcdAltn_.get(); }
    TPoincareList* pclIntervalle() const { return pclIntervalle_.get(); }
    // The pointer is good only until the next whole-recording spectrum, which replaces the object.
    TPowerSpektrum* psSpektrum() const { return psSpektrum_.get(); }

    int nVersion = kHRVVersion;
    bool bSilent = false;
    THRVProgressEvent OnHRVProgress;
    bool bDebug = false;
    // Bit mask that counts only while bDebug is set. The whole-recording spectrum uses 0x040 for
    // resampled values, 0x800 for window weights, 0x200 for windowed values and 0x400 for the
    // transform.
    quint16 wHRVDbgInfo = 0;
    QString asDbgInfoDir;

private:
    struct Pair {
        qint32 nn;
        qint32 pos;
    };
    struct HistoValues {
        int mode = 0;
        int modeCount = 0;
        int histoMax = 0;
        int histoMin = 999999;
        int spannweite = 0;
        int histoBreite = 0;
        double amo = 0.0;
        double stressIndex = 0.0, stressIndexBreite = 0.0, amoProMo = 0.0, amoProSpannweite = 0.0;
        double amoProBreite = 0.0, kehrwertMoSpannweite = 0.0, kehrwertMoBreite = 0.0;
    };
    struct SpectralValues {
        double tp = 0, ulf = 0, vlf = 0, lf = 0, hf = 0, vhf = 0;
        std::vector<double> lines; // P_k for k = 1 .. K - 1 (entry k - 1), whole recording only
    };

    void segmentPass(int& taken);
    void analyseSegment(qint64 v, const std::vector<Pair>& pairs);
    void wholeRecordingTimeDomain();
    void poincareStep();
    // Needs at least one entry in nnaNN_ and an existing hrlErgebnisse_, since neither is checked
    // before use.
    void wholeRecordingSpectrum();
    HistoValues histogramValues(const std::vector<int>& histo, int n, int minNN, int maxNN, int noMode) const;
    // Runs on the output of realft. lines holds the upper band limits as line numbers, in rising
    // order, and w is the sum of the window weights.
    void bandPowers(const float* buffer, int lines[5], float w, bool withULF, SpectralValues& out) const;
    int histogramStep() const;
    bool dumpWanted(quint16 bit) const { return bDebug && (wHRVDbgInfo & bit) != 0; }
    void dumpBuffer(quint16 bit, const QString& name, const float* buffer, int n) const;
    void dumpLines(const QString& name, const QStringList& lines) const;
    QString dumpPath(const QString& pattern, int number) const;
    void progress(int percent);
    void applySilent();

    int nSegmentDauer_ = 0;
    // Window selector for Windowing: 0 leaves the signal as it is, 1 is Hann, 2 Hamming, 3
    // triangular; other values weight everything with zero.
    int nFensterTyp_ = 0;
    int nAbtastRate_ = 0;
    _TPCIntervall pciAkt_ = 0;
    std::unique_ptr<THRVResultList> hrlErgebnisse_;
    std::unique_ptr<TNNArray> nnaNN_;
    std::unique_ptr<TNNArray> nnaRR_;
    std::unique_ptr<TNNArray> nnaRRAltn_;
    std::unique_ptr<TNNArrayList> prlIntervalle_;
    std::unique_ptr<TPoincareDaten> pcdGesamt_;
    std::unique_ptr<TPoincareDaten> pcdAltn_;
    std::unique_ptr<TPoincareList> pclIntervalle_;
    std::unique_ptr<TPowerSpektrum> psSpektrum_;

    // Scratch of one CalcHRV run.
    std::vector<int> histo_;
    // Holds one float more than the transform length, as entry 0 is unused. Each step overwrites
    // the result of the one before.
    std::vector<float> fft_;
};

} // namespace orv
