/*
 * Filters multichannel ECG frames in place, one sample per channel and call, keeping the past
 * samples that each filter needs. Most setters store a value and then run Init, which recomputes
 * the coefficients and clears the FIR histories. NewDigiFilter passes a frame to the filter that
 * faTyp_ selects: the legacy path with its short FIR or biquad, or one of four table-driven FIR
 * filters that share firStep but have a delay line each. The 16-bit integer filters run beside
 * these with their own state and are called directly.
 */
#include "ecg/SignalFilter.h"

#include "platform/Registry.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace orv {

namespace sf = signalfilter;

namespace {

constexpr double kPi = 3.141592653589793;
const char* const kRegistryKey = "\\SOFTWARE\\Orvelle\\Signalfilter";
const char* const kBlcModeValue = "BLC_Mode";
constexpr qint32 kDefaultBlcMode = 1;

// Second-order low-pass prototype 1 / (1 + A s + B s^2).
constexpr float kLowPassA = 1.3614f;
constexpr float kLowPassB = 1.3827f;

// bessel_ points here until Init picks a table, and for good when BLC_Mode_ is out of range; a
// finite sample then leaves DigiFilterBessel as 0.
constexpr double kZeroTable[sf::kBesselTaps] = {};

constexpr int kRows = TSignalFilter::kHistoryRows;

// The intervals are open: 25 and 30 lie inside, 24, 26, 29 and 31 do not. The bounds must agree
// with those in Init, which loads the table that DigiFilter uses when this is true.
bool inLegacyFirBand(float fc) {
    return (fc > 29 && fc < 31) || (fc > 24 && fc < 26);
}

// Delay line of an N-tap FIR for all channel rows. Each sample is stored twice, N rows apart, so the N
// newest samples of every channel always lie in consecutive rows: rows pos .. pos + N - 1, newest first.
// Samples of one instant share a row, so the multiply-add loop runs over several channels at once while
// every channel still sums its taps in order from the newest.
template <int N> struct DelayLine {
    alignas(64) double rows[2 * N][kRows];
    int pos;

    void clear() {
        for (auto& row : rows)
            std::fill(std::begin(row), std::end(row), 0.0);
        pos = 0;
    }
};

// Channels summed side by side; each lane is an independent chain of additions.
constexpr int kLanes = 4;

// pos moves back one row and wraps, so the newest sample overwrites the oldest. With N = 4 and pos
// 0, the sample goes to rows 3 and 7 and the window covers rows 3 to 6; rows 4 to 6 are the copies
// of rows 0 to 2, the three samples before it.
template <int N>
void firStep(DelayLine<N>& line, const double* c, double factor, float* frame, int channels) {
    line.pos = line.pos == 0 ? N - 1 : line.pos - 1;
    double* newest = line.rows[line.pos];
    double* twin = line.rows[line.pos + N];
    for (int ch = 0; ch < channels; ++ch)
        newest[ch] = twin[ch] = static_cast<double>(frame[ch]);

    const double(*window)[kRows] = line.rows + line.pos;
    for (int first = 0; first < channels; first += kLanes) {
        double s[kLanes] = {};
        for (int j = 0; j < N; ++j) {
            const double cj = c[j];
            const double* h = window[j] + first;
            for (int lane = 0; lane < kLanes; ++lane)
                s[lane] = cj * h[lane] + s[lane];
        }
        // Lanes beyond the channel count are summed but not written, since the frame may end
        // there: with 5 channels the second group sums columns 4 to 7 and stores only channel 4.
        const int last = std::min(channels, first + kLanes);
        for (int ch = first; ch < last; ++ch)
            frame[ch] = static_cast<float>(factor * s[ch - first]);
    }
}

static_assert(kRows % kLanes == 0, "lanes must not run past the channel rows");

} // namespace

struct TSignalFilter::Histories {
    std::array<std::array<float, sf::kLegacyTaps>, kRows> legacy;
    DelayLine<sf::kBesselTaps> bessel;
    DelayLine<sf::kBesselTaps> bessel50;
    DelayLine<sf::kBesselTaps> bessel35;
    DelayLine<sf::kBessel100TPTaps> bessel100TP;
};

TSignalFilter::TSignalFilter(QObject* owner)
    : QObject(owner), VersionBlockA("TSignalFilter"), bessel_(kZeroTable),
      histories_(std::make_unique<Histories>()) {
    readBlcMode();
    // The defaults are the members' initial values; biquad and integer state start zeroed.
    TSignalFilter::Init();
}

// Defined here because unique_ptr needs the complete Histories type to delete it.
TSignalFilter::~TSignalFilter() = default;

void TSignalFilter::readBlcMode() {
    // Like the registry access it stands for: any failure is dropped; a key that cannot be opened or a
    // value that is not an integer gives mode 0, a default that cannot be written stays 1.
    BLC_Mode_ = 0;
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kRegistryKey, true))
            return;
        if (reg.valueExists(kBlcModeValue)) {
            BLC_Mode_ = reg.readInteger(kBlcModeValue);
        } else {
            BLC_Mode_ = kDefaultBlcMode;
            reg.writeInteger(kBlcModeValue, kDefaultBlcMode);
        }
        reg.closeKey();
    } catch (const std::exception&) {
    }
}

void TSignalFilter::Init() {
    Histories& h = *histories_;
    const float fc = fGrenzfrequenz_;
    if (fc > 29 && fc < 31)
        legacyFir_ = sf::kLegacyFir30;
    else if (fc > 24 && fc < 26)
        legacyFir_ = sf::kLegacyFir25;
    for (auto& row : h.legacy)
        row.fill(0.0f);
    h.bessel100TP.clear();
    h.bessel50.clear();
    h.bessel35.clear();
    // The unsigned comparison covers negative modes as well: -1 becomes 4294967295 and is
    // rejected, so bessel_ stays on the zero table.
    if (static_cast<quint32>(BLC_Mode_) < static_cast<quint32>(sf::kBesselLowPassModes))
        bessel_ = sf::kBessel600LowPass[BLC_Mode_];
    h.bessel.clear();
    if (ftypFiltertyp_ == FT_NOTCH)
        computeNotch();
    else
        computeLowPass();
}

// With the default 50 Hz at 600 Hz, T is tan(15°) = 0.268 and d about 1.327, giving b0 = 0.807 and
// b1 = -1.398. Their ratio b1 / b0 = -1.732 is -2 cos(30°), which puts the zero of the filter on
// 50 Hz. t and d are rounded to float before use, so keeping them in double would change the
// coefficients slightly.
void TSignalFilter::computeNotch() {
    const double fc = fGrenzfrequenz_;
    const double fs = fAbtastrate_;
    const double eps = fEpsilon_;
    const float t = static_cast<float>(std::tan(kPi * fc / fs));
    notchTangent_ = t;
    const double T = t;
    const double eT = eps * T;
    const double T2 = T * T;
    const double d = static_cast<float>((eT + 1.0) * (eT + 1.0) + T2);
    biquad_.b0 = static_cast<float>((T2 + 1.0) / d);
    biquad_.b1 = static_cast<float>(-2.0 * (1.0 - T2) / d);
    biquad_.b2 = biquad_.b0;
    biquad_.a1 = static_cast<float>(2.0 * (1.0 - eT * eT - T2) / d);
    biquad_.a2 = static_cast<float>(-((1.0 - eT) * (1.0 - eT) + T2) / d);
}

// Bilinear transform of the prototype: s becomes c (1 - 1/z) / (1 + 1/z), with c = 1 / tan(pi fc /
// fs). For 150 Hz at 600 Hz c is 1 and d is 3.7441, so b0 = 0.267, b1 = 0.534, a1 = 0.204 and a2 =
// -0.273. A constant input settles at its own value before the gain, as b0 + b1 + b2 equals 1 - a1
// - a2.
void TSignalFilter::computeLowPass() {
    // A cut-off of 0 would make tan(w) zero and c infinite. The nested Init finds 0.1 and does not
    // recurse again; the code below then repeats the same calculation.
    if (fGrenzfrequenz_ == 0.0f)
        SetfGrenzfrequenz(0.1f); // stores it and runs Init once more, completely
    const double fc = fGrenzfrequenz_;
    const double fs = fAbtastrate_;
    const double w = static_cast<float>(kPi * fc / fs);
    const double c = static_cast<float>(1.0 / std::tan(w));
    const double a = kLowPassA;
    const double b = kLowPassB;
    const double bc2 = b * (c * c);
    const double d = static_cast<float>(a * c + 1.0 + bc2);
    biquad_.b0 = static_cast<float>(1.0 / d);
    biquad_.b2 = biquad_.b0;
    biquad_.b1 = static_cast<float>(2.0 / d);
    biquad_.a1 = static_cast<float>(-2.0 * (1.0 - bc2) / d);
    biquad_.a2 = static_cast<float>(-(1.0 - a * c + bc2) / d);
}

void TSignalFilter::NewDigiFilter(float* frame) {
    switch (faTyp_) {
    case faLegacy:
        DigiFilter(frame);
        break;
    case fa600Bessel:
        DigiFilterBessel(frame);
        break;
    case fa600Bessel35:
        DigiFilterBessel35(frame);
        break;
    case fa600Bessel50:
        DigiFilterBessel50(frame);
        break;
    case fa600Bessel100TP:
        DigiFilterBessel100TP(frame);
        break;
    default:
        break; // the long-term ECG kinds leave the frame unchanged
    }
}

void TSignalFilter::DigiFilter(float* frame) {
    // An inactive filter takes no samples in, so after bAktiv is set again the history still holds
    // those from before the pause.
    if (!bAktiv || frame == nullptr)
        return;
    const int channels = nNumKanaele_;
    if (ftypFiltertyp_ == FT_TIEFPASS && inLegacyFirBand(fGrenzfrequenz_)) {
        for (int j = 0; j < channels; ++j) {
            auto& hist = histories_->legacy[j];
            std::copy_backward(hist.begin(), hist.end() - 1, hist.end());
            hist[0] = frame[j];
            float s = 0.0f;
            for (int k = 0; k < sf::kLegacyTaps; ++k)
                s = static_cast<float>(static_cast<double>(legacyFir_[k]) * hist[k] + s);
            // The factor is fixed here; Verstaerkung_ acts only on the biquad and the per-channel
            // integer low-pass.
            frame[j] = static_cast<float>(sf::kLegacyOutputFactor * s);
        }
        return;
    }

    const BiquadCoefficients q = biquad_;
    // Verstaerkung_ starts at 0, so the biquad puts out zeros until SetVerstaerkung sets a gain.
    const double gain = Verstaerkung_;
    for (int i = 0; i < channels; ++i) {
        x2_[i] = x1_[i];
        x1_[i] = x0_[i];
        x0_[i] = frame[i];
        y2_[i] = y1_[i];
        y1_[i] = y0_[i];
        const float p0 = static_cast<float>(static_cast<double>(q.b0) * x0_[i]);
        const float p1 = static_cast<float>(static_cast<double>(q.b1) * x1_[i]);
        const float p2 = static_cast<float>(static_cast<double>(q.b2) * x2_[i]);
        const float p3 = static_cast<float>(static_cast<double>(q.a1) * y1_[i]);
        const float p4 = static_cast<float>(static_cast<double>(q.a2) * y2_[i]);
        const float y = static_cast<float>(static_cast<double>(p0) + p1 + p2 + p3 + p4);
        const float out = static_cast<float>(y * gain);
        if (!std::isfinite(y) || !std::isfinite(out)) {
            // Overflow or a value that is not a number: this channel starts again from zero state.
            x2_[i] = x1_[i] = x0_[i] = y2_[i] = y1_[i] = y0_[i] = 0.0f;
            frame[i] = 0.0f;
            ++overflowCount_;
            continue;
        }
        // Stored before the gain: the feedback runs on y, so a new Verstaerkung_ takes effect at
        // once without disturbing the state.
        y0_[i] = y;
        frame[i] = out;
    }
}

void TSignalFilter::DigiFilterBessel(float* frame) {
    if (!bAktiv || frame == nullptr)
        return;
    firStep(histories_->bessel, bessel_, sf::kLegacyOutputFactor, frame, nNumKanaele_);
}

void TSignalFilter::DigiFilterBessel35(float* frame) {
    if (!bAktiv || frame == nullptr)
        return;
    firStep(histories_->bessel35, sf::kBessel600Notch35, 1.0, frame, nNumKanaele_);
}

void TSignalFilter::DigiFilterBessel50(float* frame) {
    if (!bAktiv || frame == nullptr)
        return;
    firStep(histories_->bessel50, sf::kBessel600Notch50, sf::kNotch50OutputFactor, frame, nNumKanaele_);
}

void TSignalFilter::DigiFilterBessel100TP(float* frame) {
    if (!bAktiv || frame == nullptr)
        return;
    firStep(histories_->bessel100TP, sf::kBessel600LowPass100.data(), sf::kLegacyOutputFactor, frame,
            nNumKanaele_);
}

void TSignalFilter::SetfEpsilon(float value) {
    // Written as a negated range so that a value that is not a number, for which both comparisons
    // are false, is refused as well. SetfGrenzfrequenz and SetfAbtastrate use the same form.
    if (!(value > 0.0f && value < 10.0f))
        return;
    fEpsilon_ = value;
    Init();
}

void TSignalFilter::SetftypFiltertyp(TFILTERTYP value) {
    ftypFiltertyp_ = value;
    if (value == FT_TPLZEKG)
        faTyp_ = faLZEKGTP;
    else if (value == FT_HPLZEKG)
        faTyp_ = faLZEKGHP;
    Init();
}

void TSignalFilter::SetfGrenzfrequenz(float value) {
    if (!(value >= 0.0f && value < 200.0f))
        return;
    fGrenzfrequenz_ = value;
    Init();
}

void TSignalFilter::SetfAbtastrate(float value) {
    if (!(value > 0.0f && value <= 2000.0f))
        return;
    fAbtastrate_ = value;
    Init();
}

void TSignalFilter::SetnNumKanaele(qint32 value) {
    if (value < 1 || value > kMaxChannels)
        return;
    nNumKanaele_ = value;
    // Init leaves the biquad and integer state alone, so both are cleared here, for all 16 rows
    // and not just the active channels.
    clearBiquadState();
    clearIntFilterChannels();
    Init();
}

void TSignalFilter::SetVerstaerkung(float value) {
    // A gain that is not a number would reset every biquad channel on every frame.
    if (std::isnan(value))
        return;
    Verstaerkung_ = value;
}

void TSignalFilter::SetfaTyp(TFilterArt value) {
    faTyp_ = value;
    switch (value) {
    case fa600Bessel:
    case fa600Bessel35:
    case fa600Bessel50:
        // Half of 250 taps is 125 samples, about 208 ms at 600 Hz.
        nPhase = sf::kBesselTaps / 2;
        break;
    case faLZEKGTP:
        nPhase = 0;
        // Set directly and not through SetftypFiltertyp, so Init does not run and the coefficients
        // and histories stay as they are.
        ftypFiltertyp_ = FT_TPLZEKG;
        break;
    case faLZEKGHP:
        nPhase = 0;
        ftypFiltertyp_ = FT_HPLZEKG;
        break;
    default:
        nPhase = 0;
        break;
    }
}

void TSignalFilter::clearBiquadState() {
    for (auto* a : {&x2_, &x1_, &x0_, &y2_, &y1_, &y0_})
        a->fill(0.0f);
}

void TSignalFilter::clearIntFilterChannels() {
    intChannels_.fill(sf::IntFilterChannel{});
}

// Single-channel form with its own state in intSingle_, apart from the per-channel records, and
// without the gain.
qint16 TSignalFilter::LPFiltNeu(qint16 x, qint16 reset) {
    sf::IntFilterState& s = intSingle_;
    return sf::lowPassStep(s.lpY1, s.lpY2, s.lpRing, s.lpIndex, x, reset).out;
}

qint16 TSignalFilter::HPFiltNeu(qint16 x, qint16 reset) {
    sf::IntFilterState& s = intSingle_;
    return sf::highPassStep(s.hpRing, s.hpIndex, s.hpSum, x, reset).out;
}

qint16 TSignalFilter::LPFiltNeuArray(int channel, qint16 x, qint16 reset) {
    if (channel < 0 || channel >= nNumKanaele_)
        return 0;
    sf::IntFilterChannel& r = intChannels_[channel];
    const sf::LowPassStep step = sf::lowPassStep(r.lpY1, r.lpY2, r.lpRing, r.lpIndex, x, reset);
    r.lpValue = step.y;
    r.lpResult = step.out;
    r.lpDelayedIndex = step.delayed;
    if (reset != 0)
        return 0;
    // In double, so a gain stored slightly below 1.3 turns 100 into 129, not 130.
    return sf::truncToInt16(static_cast<double>(step.out) * static_cast<double>(Verstaerkung_));
}

qint16 TSignalFilter::HPFiltNeuArray(int channel, qint16 x, qint16 reset) {
    if (channel < 0 || channel >= nNumKanaele_)
        return 0;
    sf::IntFilterChannel& r = intChannels_[channel];
    const sf::HighPassStep step = sf::highPassStep(r.hpRing, r.hpIndex, r.hpSum, x, reset);
    r.hpResult = step.out;
    r.hpDelayedIndex = step.delayed;
    return step.out;
}

void TSignalFilter::LPFiltNeuKomplett(qint16* frame, qint16 reset) {
    if (frame == nullptr)
        return;
    // A nonzero reset makes each call return 0, so the samples of all active channels are
    // overwritten with 0.
    for (int i = 0; i < nNumKanaele_; ++i)
        frame[i] = LPFiltNeuArray(i, frame[i], reset);
}

void TSignalFilter::HPFiltNeuKomplett(qint16* frame, qint16 reset) {
    if (frame == nullptr)
        return;
    for (int i = 0; i < nNumKanaele_; ++i)
        frame[i] = HPFiltNeuArray(i, frame[i], reset);
}

void TSignalFilter::LPFiltNeuInit() {
    // Resets only the active channels; intSingle_ keeps its state.
    for (int i = 0; i < nNumKanaele_; ++i)
        LPFiltNeuArray(i, 0, 1);
}

void TSignalFilter::HPFiltNeuInit() {
    for (int i = 0; i < nNumKanaele_; ++i)
        HPFiltNeuArray(i, 0, 1);
}

} // namespace orv
