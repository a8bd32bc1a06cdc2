/*
 * Computes HRV measures from NN intervals and their positions in ms, per segment and over the
 * whole recording, and stores or reloads them as a binary stream. The arrays are assigned first;
 * CalcHRV then checks them, sends each segment through analyseSegment into the result list, and
 * adds the whole-recording statistics, the Poincaré diagram and the spectrum. The steps share
 * histo_ and fft_ as work buffers, so they cannot run side by side. Errors travel as exceptions
 * inside and become a false return in CalcHRV, CalcPCAltn, Write and Read.
 */
#include "ecg/HRVCalculator.h"

#include "ecg/HRVStreamIO.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <new>

namespace orv {

namespace {

// CalcHRV refuses shorter recordings, which also keeps the divisors n - 1 and n - 2 of the
// whole-recording statistics above zero.
constexpr int kMinNNIntervals = 100;
// Longest interval that enters the histogram. Longer ones still count in the mean, the variance
// and the extremes.
constexpr int kHistoMaxMs = 5000;
constexpr int kMatrixSide = 3500;
constexpr int kClasses = 10;
constexpr int kWholeRecordingFile = 99999;
const char* const kDebugKey = "Software\\Orvelle\\Log\\HRVDebug";

// The allocation failure of a segment's difference storage has its own box and keeps earlier results.
struct SegmentAllocationFailure {};

} // namespace

THRVCalculator::THRVCalculator(QObject* owner) : QObject(owner), VersionBlockA("THRVCalculator") {
    hrlErgebnisse_ = std::make_unique<THRVResultList>(nVersion, bSilent, true);
    pcdGesamt_ = std::make_unique<TPoincareDaten>(0, nVersion, bSilent);
    pcdAltn_ = std::make_unique<TPoincareDaten>(0, nVersion, bSilent);
    psSpektrum_ = std::make_unique<TPowerSpektrum>(0, nVersion, bSilent);
    nnaNN_ = std::make_unique<TNNArray>(0, 0.0, 0.0, nVersion, bSilent);
    nnaRR_ = std::make_unique<TNNArray>(0, 0.0, 0.0, nVersion, bSilent);
    nnaRRAltn_ = std::make_unique<TNNArray>(0, 0.0, 0.0, nVersion, bSilent);
    prlIntervalle_ = std::make_unique<TNNArrayList>(nVersion, bSilent);
    prlIntervalle_->bFreeItems = true;
    pclIntervalle_ = std::make_unique<TPoincareList>(nVersion, bSilent);
    // The qualified call names this class's version, the one a constructor would reach anyway,
    // since overrides of derived classes are not active yet.
    THRVCalculator::SetpciAkt(12);
}

THRVCalculator::~THRVCalculator() {
    // The Poincaré list refers to the NN-array list and the whole-recording diagram: it goes first.
    pclIntervalle_.reset();
    hrlErgebnisse_.reset();
    pcdGesamt_.reset();
    pcdAltn_.reset();
    psSpektrum_.reset();
    nnaNN_.reset();
    prlIntervalle_.reset();
    nnaRR_.reset();
    nnaRRAltn_.reset();
}

void THRVCalculator::HRVProgress(const QString& s1, const QString& s2, const QString& s3, int percent) {
    if (OnHRVProgress)
        OnHRVProgress(this, s1, s2, s3, percent);
}

// CalcHRV shares out the scale: the segment pass reports up to 50, then 70, 80 and 100 follow the
// later steps.
void THRVCalculator::progress(int percent) {
    HRVProgress(LoadStr(kStrHRVAnalyse), QString(), QString(), percent);
}

// bSilent is a plain field the owner sets at any time; the containers follow it whenever the
// calculator works, so a silent calculator shows no box from any of its parts either.
void THRVCalculator::applySilent() {
    hrlErgebnisse_->bSilent = bSilent;
    pcdGesamt_->bSilent = bSilent;
    pcdAltn_->bSilent = bSilent;
    psSpektrum_->bSilent = bSilent;
    nnaNN_->bSilent = bSilent;
    nnaRR_->bSilent = bSilent;
    nnaRRAltn_->bSilent = bSilent;
    prlIntervalle_->bSilent = bSilent;
    pclIntervalle_->bSilent = bSilent;
}

// Keeps both interval lists on the same setting as pciAkt_. A call with the current value does not
// reach the lists, so code that writes pciAkt_ directly, as Read does, has to pass the value on
// itself.
void THRVCalculator::SetpciAkt(_TPCIntervall value) {
    if (value == pciAkt_)
        return;
    pciAkt_ = value;
    pclIntervalle_->SetpciAkt(value);
    prlIntervalle_->SetpciAkt(value);
}

bool THRVCalculator::AssignNNArray(const int* const* arrays, int count, double begin, double end) {
    return nnaNN_->AssignNNArray(arrays, count, begin, end);
}

// Fills the RR array before the interval list is attached to it. A non-null arrays must hold at
// least three pointers, because arrays[2] is handed on as the list's end indexes.
void THRVCalculator::AssignRRArray(const int* const* arrays, int count, int unitSeconds, int unitCount,
                                   double begin, double end) {
    nnaRR_->AssignNNArray(arrays, count, begin, end);
    BuildNNArrayList(arrays != nullptr ? arrays[2] : nullptr, unitSeconds, unitCount);
}

void THRVCalculator::BuildNNArrayList(const int* endIdx, int unitSeconds, int unitCount) {
    prlIntervalle_->AssignNNArray01EndeIdx(endIdx, unitSeconds, unitCount);
    prlIntervalle_->SetnnaMain(nnaRR_.get());
}

// The two unnamed arguments are ignored: no interval list is built for this array, which serves as
// the input of CalcPCAltn.
bool THRVCalculator::AssignRRArrayAltn(const int* const* arrays, int count, int, int, double begin,
                                       double end) {
    return nnaRRAltn_->AssignNNArray(arrays, count, begin, end);
}

// ---------------------------------------------------------------------------------------------
// Debug settings and dumps

void THRVCalculator::ReadDebugInfo() {
    // Read only: an analysis never changes the configuration. A missing key counts as a key without
    // values (the default folder applies); a store that cannot be read leaves the settings alone.
    try {
        Registry reg(RegRoot::LocalMachine);
        const bool open = reg.openKeyReadOnly(QString::fromLatin1(kDebugKey));
        // The test of open comes first, so a key that could not be opened is never asked for a
        // value.
        auto has = [&](const char* name) { return open && reg.valueExists(QString::fromLatin1(name)); };
        auto readOr = [&](auto read) {
            try {
                read();
            } catch (const std::exception&) {
                // a value of another type is left alone, like a missing one
            }
        };
        if (has("asDbgInfoDir")) {
            // A configured folder replaces whatever the owner has set, whereas the default below
            // is chosen only while the folder is still empty.
            readOr([&] { asDbgInfoDir = reg.readString(QStringLiteral("asDbgInfoDir")); });
        } else if (asDbgInfoDir.isEmpty()) {
            const QString programDir = QCoreApplication::applicationDirPath();
            if (QFileInfo(programDir).isWritable())
                asDbgInfoDir = programDir + QStringLiteral("/Log");
            else
                asDbgInfoDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                               QStringLiteral("/Log");
        }
        if (has("bDebug"))
            readOr([&] { bDebug = reg.readInteger(QStringLiteral("bDebug")) != 0; });
        if (has("wHRVDbgInfo"))
            readOr([&] { wHRVDbgInfo = quint16(reg.readInteger(QStringLiteral("wHRVDbgInfo")) & 0xFFFF); });
    } catch (const std::exception&) {
    }
}

// Pads the number to five digits, so segment 7 gives a name starting with 00007 and the dumps sort
// in segment order.
QString THRVCalculator::dumpPath(const QString& pattern, int number) const {
    return QString(pattern).arg(asDbgInfoDir).arg(number, 5, 10, QLatin1Char('0'));
}

void THRVCalculator::dumpLines(const QString& name, const QStringList& lines) const {
    if (asDbgInfoDir.isEmpty())
        return; // no folder configured: nothing lands in the file system's root
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return; // a dump that cannot be written is skipped
    QByteArray out;
    for (const QString& l : lines) {
        out += l.toLatin1();
        out += "\r\n";
    }
    f.write(out);
}

// Six significant digits, not six decimals: 812.34567 becomes 812.346.
static QString g6(double v) {
    return QString::number(v, 'g', 6);
}

void THRVCalculator::dumpBuffer(quint16 bit, const QString& name, const float* buffer, int n) const {
    if (!dumpWanted(bit))
        return;
    QStringList lines;
    for (int i = 0; i <= n - 2; ++i)
        lines << g6(buffer[i]);
    dumpLines(name, lines);
}

// ---------------------------------------------------------------------------------------------
// CalcHRV

int THRVCalculator::histogramStep() const {
    // nAbtastRate is never set: 200 samples per second, a 5 ms histogram step.
    const int rate = nAbtastRate_ < 1 ? 200 : std::min(nAbtastRate_, 1000);
    // The cap at 1000 keeps the step at 1 ms or more; a rate of 2000 would otherwise give 0, and
    // the callers divide by the step. The division drops the remainder, so a rate of 300 gives a
    // step of 3 ms.
    return 1000 / rate;
}

THRVCalculator::HistoValues THRVCalculator::histogramValues(const std::vector<int>& histo, int n, int minNN,
                                                            int maxNN, int noMode) const {
    // Only multiples of the step hold counts, because the callers round each interval down to its
    // bin. The scan starts at the first step, so bin 0, with intervals shorter than one step, can
    // be neither the mode nor part of the band.
    HistoValues h;
    const int s = histogramStep();
    h.mode = noMode;
    int best = 0;
    // The band runs from the first to the last bin holding at least 3 % of n. With n = 200 a bin
    // needs 6 entries; bins between the two ends may hold fewer.
    const double band = 0.03 * n;
    int bandMax = -1;
    int bandMin = -1;
    for (int bin = s; bin <= kHistoMaxMs; bin += s) {
        const int c = histo[size_t(bin)];
        // The strict comparison keeps the shorter interval when two bins are equally full. If no
        // bin has an entry, the mode stays at noMode.
        if (c > best) {
            best = c;
            h.mode = bin;
        }
        if (c >= band && c > 0) {
            if (bandMin < 0)
                bandMin = bin;
            bandMax = bin;
        }
    }
    h.modeCount = best;
    h.histoMax = bandMax >= 0 ? bandMax : 0;
    // Without any bin in the band the minimum is 999999 and the maximum 0, so the width is
    // negative and the tests on hb below skip the values derived from it.
    h.histoMin = bandMin >= 0 ? bandMin : 999999;
    h.spannweite = maxNN - minNN;
    h.histoBreite = h.histoMax - h.histoMin;
    // Share of the fullest bin in per cent. The factors of 1000 below turn ms into seconds: with n
    // = 200, 40 entries in the mode bin at 800 ms and a span of 400 ms, amo is 20 and the stress
    // index is 20 * 1000000 / (2 * 800 * 400) = 31.25.
    h.amo = n > 0 ? double(h.modeCount) * 100.0 / n : 0.0;
    const double mo = h.mode;
    const double sw = h.spannweite;
    const double hb = h.histoBreite;
    if (mo > 0 && sw > 0)
        h.stressIndex = h.amo * 1000.0 * 1000.0 / (2.0 * mo * sw);
    if (mo > 0 && hb > 0)
        h.stressIndexBreite = h.amo * 1000.0 * 1000.0 / (2.0 * mo * hb);
    if (mo > 0)
        h.amoProMo = h.amo * 1000.0 / mo;
    if (sw > 0)
        h.amoProSpannweite = h.amo * 1000.0 / sw;
    if (hb > 0)
        h.amoProBreite = h.amo * 1000.0 / hb;
    if (mo > 0 && sw > 0)
        h.kehrwertMoSpannweite = 1000000.0 / (mo * sw);
    if (mo > 0 && hb > 0)
        h.kehrwertMoBreite = 1000000.0 / (mo * hb);
    return h;
}

bool THRVCalculator::CalcHRV(int segmentMs, int windowKind) {
    applySilent();
    try {
        // The count and the pointer are tested first because the last check below reads the first
        // and the last position.
        if (nnaNN_->nCount < 1 || nnaNN_->RPos() == nullptr)
            throw EHRVCalcMissingNNArray(LoadStr(kStrHRVNNFehlt));
        if (nnaNN_->nCount < kMinNNIntervals)
            throw EHRVCalcNotEnoughNNIntervals(LoadStr(kStrHRVZuWenigNN));
        // Arguments and recordings the analysis cannot work on fail like any other analysis error.
        if (segmentMs < 1 || windowKind < 0 || windowKind > 3 ||
            nnaNN_->RPos()[nnaNN_->nCount - 1] - nnaNN_->RPos()[0] <= 0)
            throw EHRVError(LoadStr(kStrHRVAnalyseFehler));
        ReadDebugInfo();
        hrlErgebnisse_->ClearAll();
        nSegmentDauer_ = segmentMs;
        nFensterTyp_ = windowKind;
        if (nAbtastRate_ < 1)
            nAbtastRate_ = 200;
        // One slot per ms from 0 to 5000, so a bin's value in ms is also its index.
        histo_.assign(kHistoMaxMs + 1, 0);

        int taken = 0;
        segmentPass(taken);
        // Works on the finished segment results, so it follows the segment pass. The next step
        // then writes its own figures into the hrGesamt() entry.
        hrlErgebnisse_->CalcGlobalValues();
        wholeRecordingTimeDomain();
        progress(70);
        poincareStep();
        progress(80);
        wholeRecordingSpectrum();
        progress(100);
        histo_ = {};
        fft_ = {};
        return true;
    } catch (const SegmentAllocationFailure&) {
        histo_ = {};
        fft_ = {};
        // Shown whatever bSilent says: the analysis stopped half way.
        hrv::showBox(LoadStr(kStrHRVAnalyseFehler), hrv::BoxStyle::ErrorTaskModal);
        return false;
    } catch (const std::exception& e) {
        histo_ = {};
        fft_ = {};
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::PlainOkCancel);
        // Removes the segment results already added, so a failed analysis leaves no partial list.
        // Rejected arguments and too short recordings end here too, which means they also drop the
        // results of an earlier run.
        hrlErgebnisse_->FreeItems();
        return false;
    }
}

// Cuts the recording into segments of nSegmentDauer_ ms and analyses each. Positions must ascend,
// because idx only moves forward and each interval is looked at once.
void THRVCalculator::segmentPass(int& taken) {
    const int n = nnaNN_->nCount;
    const qint32* pos = nnaNN_->RPos();
    const qint32* nn = nnaNN_->NNDist();
    // 64 bits are needed for the products below: a day is 86400000 ms, and 50 times that no longer
    // fits into 32 bits.
    const qint64 L = nSegmentDauer_;
    const qint64 P = pos[n - 1];
    // Progress once an hour of segments; a segment longer than an hour reports at every segment.
    const int perHour = std::max<qint64>(3600000 / L, 1);
    std::vector<Pair> pairs;
    int idx = 0;
    // The first segment is always taken, later ones only if they fit completely. With L = 300000
    // and P = 700000, segments 0 and 1 are analysed and the rest from 600000 on is left out.
    for (qint64 v = 0; v == 0 || (v + 1) * L <= P; ++v) {
        // The first segment of a recording shorter than one segment ends at the recording's end, not
        // beyond it: the share stays within the pass's 50.
        if (P > 0 && taken % perHour == 0)
            progress(int(std::min((v + 1) * L, P) * 50 / P));
        const qint64 start = v * L;
        const qint64 end = start + L;
        pairs.clear();
        while (idx < n && pos[idx] < start)
            ++idx;
        // The end is exclusive, so an interval lying exactly on a boundary belongs to the
        // following segment.
        while (idx < n && pos[idx] < end) {
            pairs.push_back({nn[idx], pos[idx]});
            ++idx;
        }
        taken += int(pairs.size());
        // Successive differences need two intervals and are divided by n - 1; a segment with fewer
        // adds no entry, so an index in the result list need not equal the segment number.
        if (pairs.size() >= 2)
            analyseSegment(v, pairs);
    }
}

// Derives one segment's time-domain, histogram and spectral values and adds them to the list as
// one result. It needs at least two pairs and overwrites histo_ and fft_.
void THRVCalculator::analyseSegment(qint64 v, const std::vector<Pair>& pairs) {
    const int n = int(pairs.size());
    const int s = histogramStep();
    qint64 sum = 0;
    int maxNN = pairs[0].nn;
    int minNN = pairs[0].nn;
    for (const Pair& p : pairs) {
        sum += p.nn;
        maxNN = std::max(maxNN, int(p.nn));
        minNN = std::min(minNN, int(p.nn));
    }
    // The mean is rounded to whole ms before the deviations are taken, and the variance divides by n
    // (not n - 1): stored results and the programs reading them rely on these definitions.
    const int m = int(hrvRunde(double(sum) / n, 0));
    // Clears the counts of the segment before. With a step of 5, an interval of 812 ms is then
    // counted at index 810.
    std::fill(histo_.begin(), histo_.end(), 0);
    qint64 ss = 0;
    for (const Pair& p : pairs) {
        const qint64 d = qint64(p.nn) - m;
        ss += d * d;
        // Each interval counts in its histogram step's bin, so intervals off the 5 ms grid count too.
        if (p.nn >= 0 && p.nn <= kHistoMaxMs)
            ++histo_[size_t((p.nn / s) * s)];
    }
    // For 800, 810 and 821 ms the mean 810.33 was rounded to 810, so the squares add up to 100 + 0
    // + 121 = 221 and the variance is 73.67.
    const double var = double(ss) / n;
    const double sdnn = var > 0 ? std::sqrt(var) : 0.0;

    std::vector<int> diffs;
    try {
        diffs.resize(size_t(n - 1));
    } catch (const std::bad_alloc&) {
        // This type does not derive from std::exception, so it reaches its own handler in CalcHRV,
        // while a bad_alloc from elsewhere takes the general one that empties the list.
        throw SegmentAllocationFailure{};
    }
    int nn50 = 0;
    int nn20 = 0;
    qint64 sumD = 0;
    for (int i = 1; i < n; ++i) {
        const int d = pairs[size_t(i)].nn - pairs[size_t(i - 1)].nn;
        diffs[size_t(i - 1)] = d;
        sumD += d;
        // The comparison yields 0 or 1 and is strict: a jump of exactly 50 ms counts for nn20 but
        // not for nn50.
        nn50 += std::abs(d) > 50;
        nn20 += std::abs(d) > 20;
    }
    const double md = double(sumD) / (n - 1);
    double vd = 0.0;
    for (int d : diffs)
        vd += (md - d) * (md - d);
    vd /= (n - 1);
    // The squared half axes of the Poincaré ellipse follow from the two variances without building
    // the diagram: var = 2500 and vd = 800 give 400 and 4600.
    const double sd1q = 0.5 * vd;
    const double sd2q = 2.0 * var - sd1q;

    // The last argument is the mode reported when no bin has an entry: -1 for a segment, 0 for the
    // whole recording.
    const HistoValues h = histogramValues(histo_, n, minNN, maxNN, -1);

    // Spectrum of the segment: 4 Hz grid, 1024 points.
    if (dumpWanted(0x001)) {
        QStringList lines;
        for (int i = 0; i < n - 1; ++i)
            lines << QStringLiteral("%1;%2").arg(pairs[size_t(i)].pos).arg(pairs[size_t(i)].nn);
        dumpLines(dumpPath(QStringLiteral("%1/%2_NNRAW.DAT"), int(v)), lines);
    }
    struct Point {
        int value;
        qint64 t;
    };
    std::vector<Point> points;
    {
        qint64 t = std::max<qint64>(pairs[0].pos - 500, 0);
        int r0 = 0;
        const qint64 lastPos = pairs[size_t(n - 1)].pos;
        // Resamples the irregular intervals every 250 ms, since the transform needs evenly spaced
        // values. Grid times up to and including the first position lie between no two pairs and
        // add no point.
        for (; t < lastPos; t += 250) {
            for (int r = r0; r <= n - 3; ++r) {
                const Pair& a = pairs[size_t(r)];
                const Pair& b = pairs[size_t(r + 1)];
                if (a.pos < t && t <= b.pos) {
                    // Straight line between the neighbouring pairs: 800 ms at 10000 and 1000 ms at
                    // 11000 have the slope 0.2 and the offset -1200, so t = 10250 gives 850.
                    const float sl =
                        b.pos == a.pos ? 0.0f : float(double(b.nn - a.nn) / double(b.pos - a.pos));
                    const float c = float(double(a.nn) - double(a.pos) * double(sl));
                    points.push_back({int(double(t) * double(sl) + double(c)), t});
                    // Grid times only grow, so the next search can start at the interval just
                    // found instead of at the first.
                    r0 = r;
                    break;
                }
            }
        }
    }
    const int k = int(points.size());
    if (dumpWanted(0x002)) {
        QStringList lines;
        for (int i = 0; i < k - 1; ++i)
            lines << QStringLiteral("%1;%2").arg(points[size_t(i)].t).arg(points[size_t(i)].value);
        dumpLines(dumpPath(QStringLiteral("%1/%2_NNINTP.DAT"), int(v)), lines);
    }
    // 1024 points at 4 Hz cover 256 s. A longer segment contributes only its beginning to the
    // spectrum, a shorter one is filled up with zeros.
    constexpr int N = 1024;
    constexpr double fs = 4.0;
    constexpr double T = 0.25;
    // The transform counts from 1, hence the extra element; the samples go into slots 1 to N.
    fft_.assign(N + 1, 0.0f);
    for (int r = 1; r <= N; ++r)
        fft_[size_t(r)] = r < k ? float(points[size_t(r - 1)].value) : 0.0f;
    dumpBuffer(0x004, dumpPath(QStringLiteral("%1/%2_VALRAW.DAT"), int(v)), fft_.data(), N);
    // The mean is removed before the window is applied, as the window would otherwise spread it
    // into the lowest lines. Windowing also returns the sum w and the squared sum q of its
    // weights, used for scaling below.
    RemoveDC(fft_.data(), N);
    float w = 0.0f;
    float q = 0.0f;
    Windowing(fft_.data(), N, nFensterTyp_, w, q, int(v));
    dumpBuffer(0x008, dumpPath(QStringLiteral("%1/%2_VALWIN.DAT"), int(v)), fft_.data(), N);
    realft(fft_.data(), N, 1);
    dumpBuffer(0x010, dumpPath(QStringLiteral("%1/%2_VALFFT.DAT"), int(v)), fft_.data(), N);

    // Band limits as line numbers, cut to whole lines of 1/256 Hz: 0.04 Hz is 10.24 and gives 10,
    // and the five limits become 0, 10, 38, 102 and 256.
    int lines[5];
    const double f[5] = {0.003, 0.04, 0.15, 0.4, 1.0};
    for (int i = 0; i < 5; ++i)
        lines[i] = int(double(N) * f[i] * T);
    SpectralValues sv;
    bandPowers(fft_.data(), lines, w, false, sv);
    const int K = lines[4];

    auto r = std::make_unique<THRVResult>(hriIntervall);
    r->nDauer = qint32(nSegmentDauer_);
    // Begin and end are the nominal segment limits, not the positions of the first and last
    // interval.
    r->nBeginn = qint32(v * nSegmentDauer_);
    r->nEnde = qint32((v + 1) * nSegmentDauer_);
    r->nAnzahlNN = n;
    r->nMeanNN = m;
    r->nMeanNNSegmente = -1;
    r->nMaxNN = maxNN;
    r->nMinNN = minNN;
    r->nModus = h.mode;
    r->nSummeNN = qint32(sum);
    r->fVarianz = float(var);
    r->fSDNN = float(sdnn);
    // -1 marks measures that are not calculated for a single segment.
    r->fSDNNGesamt = r->fSDANN = r->fSDNNIndex = r->fRMSSD = r->fSDSD = -1.0f;
    r->fHRVIndex = -1.0f;
    r->fFrei1 = r->fFrei2 = r->fFrei3 = r->fFrei4 = r->fFrei5 = r->fFrei6 = r->fFrei7 = r->fFrei8 = -1.0f;
    r->nNN50 = nn50;
    r->nNN20 = nn20;
    r->fPNN50 = 0.0f; // a segment keeps only the counts
    r->fPNN20 = 0.0f;
    r->fSD1Quadrat = float(sd1q);
    r->fSD2Quadrat = float(sd2q);
    r->nModusAnzahl = h.modeCount;
    r->fAMo = float(h.amo);
    r->nHistoMax = h.histoMax;
    r->nHistoMin = h.histoMin;
    r->nSpannweite = h.spannweite;
    r->nHistoBreite = h.histoBreite;
    r->fStressIndex = float(h.stressIndex);
    r->fStressIndexBreite = float(h.stressIndexBreite);
    r->fAMoProMo = float(h.amoProMo);
    r->fAMoProSpannweite = float(h.amoProSpannweite);
    r->fAMoProBreite = float(h.amoProBreite);
    r->fKehrwertMoSpannweite = float(h.kehrwertMoSpannweite);
    r->fKehrwertMoBreite = float(h.kehrwertMoBreite);
    const double tp = sv.tp;
    auto pct = [tp](double x) { return tp > 0 ? float(x * 100.0 / tp) : 0.0f; };
    // What remains of the total is LF plus HF, the base of the normalised units. With a total of
    // 2000, VLF 800, VHF 200, LF 600 and HF 400 it is 1000, so LFnu is 60, HFnu 40 and the ratio
    // 1.5.
    const double lfhf = tp - sv.vlf - sv.ulf - sv.vhf;
    r->fTP = float(sv.tp);
    r->fULF = float(sv.ulf);
    r->fVLF = float(sv.vlf);
    r->fLF = float(sv.lf);
    r->fHF = float(sv.hf);
    r->fVHF = float(sv.vhf);
    r->fULFProzent = pct(sv.ulf);
    r->fVLFProzent = pct(sv.vlf);
    r->fLFProzent = pct(sv.lf);
    r->fHFProzent = pct(sv.hf);
    r->fVHFProzent = pct(sv.vhf);
    r->fLFnu = lfhf > 0 ? float(sv.lf * 100.0 / lfhf) : 0.0f;
    r->fHFnu = lfhf > 0 ? float(sv.hf * 100.0 / lfhf) : 0.0f;
    r->fLFHF = sv.hf != 0.0 ? float(sv.lf / sv.hf) : 0.0f;
    r->nFFTLaenge = N;
    r->fAbtastrate = float(fs);
    r->fAbtastIntervall = float(T);
    r->fFrequenzAufloesung = float(1.0 / (N * T));
    r->nLinieULF = lines[0];
    r->nLinieVLF = lines[1];
    r->nLinieLF = lines[2];
    r->nLinieHF = lines[3];
    r->nLinieMax = lines[4];
    // Line k sits at 2k + 1 and 2k + 2, so 2K + 1 elements include the unused slot 0 and end with
    // line K - 1, the last one counted in the bands.
    r->fSpektrum.assign(fft_.begin(), fft_.begin() + (2 * K + 1));
    r->nFensterTyp = nFensterTyp_;
    r->fFensterSumme = w;
    r->fFensterQuadratSumme = q;
    const double w2 = double(w) * double(w);
    // Equivalent noise bandwidth of the window, in lines and in Hz. With all weights 1, w and q
    // are both 1024, which gives 1 line or 0.0039 Hz.
    r->fENBWLinien = w2 != 0.0 ? float(N * double(q) / w2) : 0.0f;
    r->fENBWHz = w2 != 0.0 ? float(fs * double(q) / w2) : 0.0f;
    hrlErgebnisse_->Add(std::move(r));
}

// Line power 2 (Re² + Im²) / W²: normalised by the squared window sum, not by N times the squared-weight
// sum as a power-preserving periodogram would be, so a window other than the rectangular raises every
// band by the same factor. Stored results and the programs reading them rely on this scale.
void THRVCalculator::bandPowers(const float* buffer, int lines[5], float w, bool withULF,
                                SpectralValues& out) const {
    const double w2 = double(w) * double(w);
    const int K = lines[4];
    for (int k = 1; k < K; ++k) {
        const double re = buffer[2 * k + 1];
        const double im = buffer[2 * k + 2];
        // With this scale a sine of amplitude A lying on a line shows A² / 2 there, because its
        // magnitude is A * W / 2: 40 ms gives 800 ms². A sum of weights of 0 gives no power
        // instead of a division by zero.
        const double p = w2 != 0.0 ? 2.0 * (re * re + im * im) / w2 : 0.0;
        out.tp += p;
        if (withULF && k < lines[0])
            out.ulf += p;
        else if (k < lines[1])
            out.vlf += p;
        else if (k < lines[2])
            out.lf += p;
        else if (k < lines[3])
            out.hf += p;
        else
            out.vhf += p;
        if (withULF)
            out.lines.push_back(p);
    }
}

void THRVCalculator::wholeRecordingTimeDomain() {
    // Over the first n - 1 intervals (the last one is left out), with (n - 1) and (n - 2) as divisors;
    // the 3 % band and AMo still refer to n. Kept as stored results of other programs define them.
    const int n = nnaNN_->nCount;
    const qint32* x = nnaNN_->NNDist();
    const int s = histogramStep();
    std::fill(histo_.begin(), histo_.end(), 0);
    qint64 sum = 0;
    int maxNN = x[0];
    int minNN = x[0];
    for (int i = 0; i < n - 1; ++i) {
        sum += x[i];
        maxNN = std::max(maxNN, int(x[i]));
        minNN = std::min(minNN, int(x[i]));
        if (x[i] >= 0 && x[i] <= kHistoMaxMs)
            ++histo_[size_t((x[i] / s) * s)];
    }
    const double M = double(sum) / (n - 1);
    int nn50 = 0;
    int nn20 = 0;
    double sumD = 0.0;
    double sumD2 = 0.0;
    // Stops before the last interval as well, which leaves n - 2 differences: 1000 intervals give
    // 999 values and 998 differences.
    for (int i = 1; i <= n - 2; ++i) {
        const double d = double(x[i]) - x[i - 1];
        nn50 += std::abs(d) > 50;
        nn20 += std::abs(d) > 20;
        sumD += d;
        sumD2 += d * d;
    }
    const double mssd = sumD2 / (n - 2);
    const double rmssd = mssd > 0 ? std::sqrt(mssd) : 0.0;
    const double md = sumD / (n - 2);
    double v = 0.0;
    // The mean is used unrounded here, unlike in the segments, so a segment covering the same
    // intervals can show a slightly different variance.
    for (int i = 0; i < n - 1; ++i)
        v += (M - x[i]) * (M - x[i]);
    v /= (n - 1);
    const double sdnn = std::sqrt(v);
    double vd = 0.0;
    for (int i = 1; i <= n - 2; ++i) {
        const double d = double(x[i]) - x[i - 1];
        vd += (d - md) * (d - md);
    }
    vd /= (n - 2);
    // Spread of the differences around their own mean, while rmssd measures them from zero. The
    // two agree when the mean difference md is 0.
    const double sdsd = std::sqrt(vd);
    const HistoValues h = histogramValues(histo_, n, minNN, maxNN, 0);

    THRVResult* g = hrlErgebnisse_->hrGesamt();
    if (g == nullptr)
        return;
    g->nMeanNN = qint32(hrvRunde(M, 0));
    g->fVarianz = float(v);
    g->fSDNNGesamt = float(sdnn);
    g->fRMSSD = float(rmssd);
    g->fSDSD = float(sdsd);
    g->nNN50 = nn50;
    g->nNN20 = nn20;
    // pNN50 and pNN20 are kept as whole per cent (rounded to one decimal first, then cut).
    g->fPNN50 = float(std::trunc(hrvRunde(double(nn50) / (n - 1) * 100.0, 1)));
    // Rounding first lets 2.96 become 3.0 and be stored as 3, while 2.94 becomes 2.9 and is stored
    // as 2.
    g->fPNN20 = float(std::trunc(hrvRunde(double(nn20) / (n - 1) * 100.0, 1)));
    // 999 intervals with 111 in the fullest bin give an index of 9. With no entry in any bin the
    // field keeps its former value.
    if (h.modeCount > 0)
        g->fHRVIndex = float(double(n - 1) / h.modeCount);
    g->fSD1Quadrat = float(0.5 * sdsd * sdsd);
    g->fSD2Quadrat = float(2.0 * sdnn * sdnn - 0.5 * sdsd * sdsd);
    g->nMaxNN = maxNN;
    g->nMinNN = minNN;
    g->nModus = h.mode;
    g->nModusAnzahl = h.modeCount;
    g->nHistoMax = h.histoMax;
    g->nHistoMin = h.histoMin;
    g->nSpannweite = h.spannweite;
    g->nHistoBreite = h.histoBreite;
    g->fAMo = float(h.amo);
    g->fStressIndex = float(h.stressIndex);
    g->fStressIndexBreite = float(h.stressIndexBreite);
    g->fAMoProMo = float(h.amoProMo);
    g->fAMoProSpannweite = float(h.amoProSpannweite);
    g->fAMoProBreite = float(h.amoProBreite);
    g->fKehrwertMoSpannweite = float(h.kehrwertMoSpannweite);
    g->fKehrwertMoBreite = float(h.kehrwertMoBreite);
}

// Builds the diagram from the RR array, not from the NN array used by the other steps. A matrix
// that cannot be created fails the whole CalcHRV.
void THRVCalculator::poincareStep() {
    if (!pcdGesamt_->CreateArrays(kMatrixSide, kClasses))
        throw EHRVError(LoadStr(kStrHRVAnalyseFehler));
    const qint32* rr = nnaRR_->NNDist();
    // Each interval is paired with its successor: 800, 820, 790 give (800, 820) and (820, 790).
    // Fewer than two intervals add no pair.
    for (int i = 0; i + 1 < nnaRR_->nCount; ++i)
        pcdGesamt_->addPair(rr[i], rr[i + 1]);
    pcdGesamt_->Calc(false, nullptr, 0);
    prlIntervalle_->SetnnaMain(nnaRR_.get());
    // The lists receive plain pointers to objects this calculator owns, so those objects must
    // outlive their use by the lists.
    pclIntervalle_->SetprlAkt(prlIntervalle_.get());
    pclIntervalle_->pdGesamt = pcdGesamt_.get();
}

// Fills a separate diagram from the alternative RR array, independently of CalcHRV, whose results
// stay untouched. Failure to create the matrix returns false without a box; exceptions show one
// unless bSilent is set.
bool THRVCalculator::CalcPCAltn() {
    applySilent();
    try {
        if (!pcdAltn_->CreateArrays(kMatrixSide, kClasses))
            return false;
        const qint32* rr = nnaRRAltn_->NNDist();
        for (int i = 0; i + 1 < nnaRRAltn_->nCount; ++i)
            pcdAltn_->addPair(rr[i], rr[i + 1]);
        return pcdAltn_->Calc(true, nullptr, 0);
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// HRV stream

bool THRVCalculator::Write(QIODevice* stream) {
    applySilent();
    try {
        // The tag is always six bytes: version 7 is written as HRV007. Read compares it exactly,
        // so a stream of another version is refused.
        const QByteArray tag = QStringLiteral("HRV%1").arg(nVersion, 3, 10, QLatin1Char('0')).toLatin1();
        if (stream == nullptr)
            hrv::throwNoStream();
        hrv::StreamOut out(stream);
        out.bytes(tag.constData(), 6);
        out.i32(nSegmentDauer_);
        out.i32(nFensterTyp_);
        out.i32(pciAkt_);
        bool ok = hrlErgebnisse_->Write(stream);
        // The call stands before && ok so that each part is still written after an earlier one
        // failed. Read has to take the parts in this same order.
        ok = pcdGesamt_->Write(stream) && ok;
        ok = psSpektrum_->Write(stream) && ok;
        ok = nnaNN_->Write(stream) && ok;
        ok = nnaRR_->Write(stream) && ok;
        ok = prlIntervalle_->Write(stream) && ok;
        return ok;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::PlainOkCancel);
        return false;
    }
}

bool THRVCalculator::Read(QIODevice* stream) {
    applySilent();
    try {
        const QByteArray tag = QStringLiteral("HRV%1").arg(nVersion, 3, 10, QLatin1Char('0')).toLatin1();
        if (stream == nullptr)
            hrv::throwNoStream();
        hrv::StreamIn in(stream);
        char stored[6];
        in.bytes(stored, 6);
        if (QByteArray(stored, 6) != tag.left(6))
            hrv::throwVersion();
        // From here on members are replaced as they are read, so a later failure can leave new
        // values next to old ones.
        nSegmentDauer_ = in.i32();
        nFensterTyp_ = in.i32();
        // Only the low 16 bits count, taken as a signed number: 0x0001000C gives 12, while 0xFFFF
        // gives -1 and is rejected by the range check.
        const qint32 pci = qint16(in.i32() & 0xFFFF);
        if (pci < 0 || pci > kPCIntervallMax)
            hrv::throwBadContent();
        pciAkt_ = _TPCIntervall(pci);
        bool ok = hrlErgebnisse_->Read(stream);
        ok = pcdGesamt_->Read(stream) && ok;
        ok = psSpektrum_->Read(stream) && ok;
        ok = nnaNN_->Read(stream) && ok;
        ok = nnaRR_->Read(stream) && ok;
        prlIntervalle_->SetnnaMain(nnaRR_.get());
        ok = prlIntervalle_->Read(stream) && ok;
        // Passing through 0 gives the list a real change of value whenever the stored setting is
        // not 0, even if it already held that setting.
        prlIntervalle_->SetpciAkt(0);
        prlIntervalle_->SetpciAkt(pciAkt_);
        // The Poincaré list is not part of the stream; it is connected again to the interval list
        // and the diagram just read.
        pclIntervalle_->SetprlAkt(prlIntervalle_.get());
        pclIntervalle_->pdGesamt = pcdGesamt_.get();
        pclIntervalle_->SetpciAkt(pciAkt_);
        return ok;
    } catch (const std::exception& e) {
        if (!bSilent)
            hrv::showBox(hrv::errorText(e), hrv::BoxStyle::ErrorTaskModal);
        return false;
    }
}

} // namespace orv
