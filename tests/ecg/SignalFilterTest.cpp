/*
 * Checks the ECG filter class and its coefficient tables against numbers worked out independently
 * in the tests. Template helpers measure a table's frequency response, so the table tests need no
 * filter object. The filter tests build one or more TSignalFilter objects, feed them frames that
 * are overwritten in place, and compare the results with a table, a reference calculation or a
 * second filter with a different past. The fixture isolates the settings, because the constructor
 * reads BLC_Mode; a test that wants another mode has to write it before building the filter. Many
 * comparisons are exact, so the order and precision of the arithmetic count as part of the
 * behaviour.
 */
#include "ecg/SignalFilter.h"

#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace orv;
namespace sf = orv::signalfilter;

namespace {

constexpr double kPi = 3.141592653589793;
// Must name the key the filter's constructor reads: the tests write BLC_Mode here and expect a
// newly built filter to pick it up.
const char* const kKey = "\\SOFTWARE\\Orvelle\\Signalfilter";

// ---------------------------------------------------------------------------------------------------------
// Measuring a coefficient table: magnitude of its frequency response in dB.

template <class T> double responseDb(const T* c, int n, double f, double fs) {
    // Sums c[k] * e^(-jwk) directly. At f = 0 this is the plain sum of the taps, so a table
    // summing to 1 gives 0 dB. Passing fs = 1 turns f into a fraction of the sampling rate.
    std::complex<double> h = 0.0;
    const double w = 2.0 * kPi * f / fs;
    for (int k = 0; k < n; ++k)
        h += static_cast<double>(c[k]) * std::polar(1.0, -w * k);
    return 20.0 * std::log10(std::abs(h));
}

// Frequency in [lo, hi] where the response passes level (one crossing in the interval).
template <class T> double crossing(const T* c, int n, double fs, double lo, double hi, double level) {
    // The sign at the lower end decides which half is kept later, so the search works for falling
    // and rising responses alike.
    const double sLo = responseDb(c, n, lo, fs) - level;
    // Bisection needs opposite signs at the two ends. The check only records a failure; the loop
    // still runs and then returns a meaningless frequency.
    EXPECT_LT(sLo * (responseDb(c, n, hi, fs) - level), 0.0) << "no crossing of " << level << " dB";
    // Sixty halvings shrink the interval by 2^60, past the resolution of a double, so no tolerance
    // is needed.
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        // The same sign as at the lower end means the crossing lies above mid.
        if ((responseDb(c, n, mid, fs) - level) * sLo > 0)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

// The level found by a scan together with the frequency at which it was found.
struct Extreme {
    double db;
    double f;
};

template <class T>
Extreme extreme(const T* c, int n, double fs, double lo, double hi, bool maximum, double step = 0.005) {
    // Starts from a value that ordinary responses beat at once, so the first grid point normally
    // replaces it.
    Extreme e{maximum ? -1e9 : 1e9, lo};
    // Scans a grid, so a peak is located only to within one step. The 1e-12 keeps the end point in
    // the scan when repeated addition of step lands slightly above hi.
    for (double f = lo; f <= hi + 1e-12; f += step) {
        const double d = responseDb(c, n, f, fs);
        if (maximum ? d > e.db : d < e.db)
            e = {d, f};
    }
    return e;
}

// Largest deviation from 0 dB in [lo, hi].
template <class T> double deviation(const T* c, int n, double fs, double lo, double hi) {
    // Both extremes are needed because the response may lie on either side of 0 dB: with +0.1 and
    // -0.3 dB the result is 0.3. The step is coarser than the default to keep the wide scans
    // short.
    return std::max(std::abs(extreme(c, n, fs, lo, hi, true, 0.02).db),
                    std::abs(extreme(c, n, fs, lo, hi, false, 0.02).db));
}

// A value given to `decimals` places: the measurement rounds to it.
void expectRoundsTo(double measured, double given, int decimals, const char* what) {
    // Half a unit of the last given place: for -17.2 with one decimal it is 0.05, so -17.25 to
    // -17.15 passes. The added 1e-9 absorbs rounding at the edges.
    const double half = 0.5 * std::pow(10.0, -decimals);
    EXPECT_NEAR(measured, given, half + 1e-9) << what;
}

template <class T> double sum(const T* c, int n) {
    // Accumulates in double for float tables too. The result equals the table's gain for a
    // constant input.
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += c[k];
    return s;
}

// ---------------------------------------------------------------------------------------------------------

class SignalFilterTest : public ::testing::Test {
protected:
    // The constructor reads and writes BLC_Mode: every test gets its own settings.
    orv::test::ScopedConfigFolder folder;

    // Has to run before the filter is constructed. A failing ASSERT leaves only this function,
    // which must return void for that reason; the calling test goes on.
    static void writeBlcMode(qint32 mode) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kKey, true));
        reg.writeInteger("BLC_Mode", mode);
    }

    static std::vector<float> frame(std::initializer_list<float> values, int channels = 12) {
        std::vector<float> f(values);
        f.resize(channels, 0.0f);
        return f;
    }
};

// ----------------------------------------------------------------------------------------------- settings

TEST_F(SignalFilterTest, DefaultsAreANotchAt50HzFor12ChannelsAt600Hz) {
    TSignalFilter f;
    EXPECT_EQ(f.ftypFiltertyp(), FT_NOTCH);
    EXPECT_EQ(f.fGrenzfrequenz(), 50.0f);
    EXPECT_EQ(f.fEpsilon(), 0.45f);
    EXPECT_EQ(f.fAbtastrate(), 600.0f);
    EXPECT_EQ(f.nNumKanaele(), 12);
    EXPECT_TRUE(f.bAktiv);
    // With a gain of 0 DigiFilter writes zeros through its biquad branch, so tests that look at
    // its output set a gain first.
    EXPECT_EQ(f.Verstaerkung(), 0.0f);
    EXPECT_EQ(f.faTyp(), faLegacy);
    EXPECT_EQ(f.nPhase, 0);
}

// One setter call and its expected fate. The value is a float for the channel count too; the test
// converts it to qint32 before the call.
struct RangeCase {
    const char* setting;
    float value;
    bool accepted;
};

// Derives from the settings fixture, so each parameter set also runs in its own configuration
// folder.
class SignalFilterRangeTest : public SignalFilterTest, public ::testing::WithParamInterface<RangeCase> {};

// Binds the named setting to a setter and a getter, so one body serves all five settings. A name
// matching none of the first four falls through to Verstaerkung.
TEST_P(SignalFilterRangeTest, SettingIsTakenOnlyInsideItsRange) {
    const RangeCase& c = GetParam();
    TSignalFilter f;
    const std::string s = c.setting;
    std::function<void(float)> set;
    std::function<float()> get;
    if (s == "fEpsilon") {
        set = [&](float v) { f.SetfEpsilon(v); };
        get = [&] { return f.fEpsilon(); };
    } else if (s == "fGrenzfrequenz") {
        set = [&](float v) { f.SetfGrenzfrequenz(v); };
        get = [&] { return f.fGrenzfrequenz(); };
    } else if (s == "fAbtastrate") {
        set = [&](float v) { f.SetfAbtastrate(v); };
        get = [&] { return f.fAbtastrate(); };
    } else if (s == "nNumKanaele") {
        set = [&](float v) { f.SetnNumKanaele(static_cast<qint32>(v)); };
        get = [&] { return static_cast<float>(f.nNumKanaele()); };
    } else {
        set = [&](float v) { f.SetVerstaerkung(v); };
        get = [&] { return f.Verstaerkung(); };
    }
    // Taken from the untouched filter, so a refused value has to leave the default in place.
    const float before = get();
    const auto coefficients = f.biquadCoefficients();
    set(c.value);
    if (c.accepted) {
        EXPECT_EQ(get(), c.value);
    } else {
        // Also catches a stored not-a-number, since that compares unequal to everything, including
        // itself.
        EXPECT_EQ(get(), before);
        // A refused value must not reach the coefficients either. Exact equality shows that they
        // still stem from the old settings.
        const auto after = f.biquadCoefficients();
        EXPECT_EQ(after.b0, coefficients.b0);
        EXPECT_EQ(after.a1, coefficients.a1);
    }
}

// Comparisons with not-a-number are false, so a check of the form "below minimum or above maximum"
// would let it through. That is why it has its own cases.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The values sit on both sides of each edge: fEpsilon excludes 0 and 10, fGrenzfrequenz includes 0
// but not 200, fAbtastrate excludes 0 but includes 2000, and the channel count runs from 1 to 15.
// The accepted cut-off of 0 relies on the default notch type; a low-pass would read back 0.1.
INSTANTIATE_TEST_SUITE_P(
    Limits, SignalFilterRangeTest,
    ::testing::Values(RangeCase{"fEpsilon", 0.0f, false}, RangeCase{"fEpsilon", 1e-6f, true},
                      RangeCase{"fEpsilon", 9.999f, true}, RangeCase{"fEpsilon", 10.0f, false},
                      RangeCase{"fEpsilon", -0.45f, false}, RangeCase{"fEpsilon", kNaN, false},
                      RangeCase{"fGrenzfrequenz", -0.001f, false}, RangeCase{"fGrenzfrequenz", 0.0f, true},
                      RangeCase{"fGrenzfrequenz", 199.99f, true}, RangeCase{"fGrenzfrequenz", 200.0f, false},
                      RangeCase{"fGrenzfrequenz", kNaN, false}, RangeCase{"fGrenzfrequenz", kInf, false},
                      RangeCase{"fAbtastrate", 0.0f, false}, RangeCase{"fAbtastrate", 0.001f, true},
                      RangeCase{"fAbtastrate", 2000.0f, true}, RangeCase{"fAbtastrate", 2000.001f, false},
                      RangeCase{"fAbtastrate", kNaN, false}, RangeCase{"nNumKanaele", 0, false},
                      RangeCase{"nNumKanaele", 1, true}, RangeCase{"nNumKanaele", 15, true},
                      RangeCase{"nNumKanaele", 16, false}, RangeCase{"nNumKanaele", -1, false},
                      RangeCase{"Verstaerkung", -3.5f, true}, RangeCase{"Verstaerkung", 1e30f, true},
                      RangeCase{"Verstaerkung", kNaN, false}));

// SetfaTyp writes nPhase and, for the long-term kinds, the filter type, but leaves the
// coefficients as the last Init computed them.
TEST_F(SignalFilterTest, FilterKindSetsPhaseAndLongTermTypesWithoutRecomputing) {
    struct {
        TFilterArt kind;
        qint32 phase;
    } const cases[] = {{faLegacy, 0},         {fa600Bessel, 125}, {fa600Bessel35, 125}, {fa600Bessel50, 125},
                       {fa600Bessel100TP, 0}, {faLZEKGTP, 0},     {faLZEKGHP, 0}};
    for (const auto& c : cases) {
        TSignalFilter f;
        // A start value other than 0 proves that the kinds with phase 0 really write it, rather
        // than leaving the default.
        f.nPhase = 7;
        f.SetfaTyp(c.kind);
        EXPECT_EQ(f.nPhase, c.phase) << int(c.kind);
    }

    TSignalFilter f;
    const auto notch = f.biquadCoefficients();
    f.SetfaTyp(faLZEKGHP);
    EXPECT_EQ(f.ftypFiltertyp(), FT_HPLZEKG);
    // The type reaches the coefficients only with the next Init.
    EXPECT_EQ(f.biquadCoefficients().b1, notch.b1);
    // The high-pass long-term type uses the low-pass formula, so b1 turns from the notch's
    // negative value to a different one.
    f.Init();
    EXPECT_NE(f.biquadCoefficients().b1, notch.b1);

    f.SetfaTyp(fa600Bessel50);
    EXPECT_EQ(f.ftypFiltertyp(), FT_HPLZEKG) << "kinds 0-4 leave the type alone";
    // nPhase is a plain field: changing it by hand does not change the kind.
    f.nPhase = 3;
    EXPECT_EQ(f.faTyp(), fa600Bessel50);
}

// The coupling in the other direction. Each neutral type is set after a long-term one, so the kind
// being kept differs from the default and a reset to faLegacy would show.
TEST_F(SignalFilterTest, LongTermTypesSelectTheirKindButLowPassAndNotchLeaveIt) {
    TSignalFilter f;
    f.SetftypFiltertyp(FT_TPLZEKG);
    EXPECT_EQ(f.faTyp(), faLZEKGTP);
    f.SetftypFiltertyp(FT_TIEFPASS);
    EXPECT_EQ(f.faTyp(), faLZEKGTP);
    f.SetftypFiltertyp(FT_HPLZEKG);
    EXPECT_EQ(f.faTyp(), faLZEKGHP);
    f.SetftypFiltertyp(FT_NOTCH);
    EXPECT_EQ(f.faTyp(), faLZEKGHP);
}

// ----------------------------------------------------------------------------------------- coefficients

void expectCoefficients(const TSignalFilter::BiquadCoefficients& q, double b0, double b1, double b2,
                        double a1, double a2, double tolerance) {
    // a1 and a2 are the factors with which past outputs are added, so their signs are opposite to
    // those in a denominator written 1 + a1 z^-1 + a2 z^-2.
    EXPECT_NEAR(q.b0, b0, tolerance);
    EXPECT_NEAR(q.b1, b1, tolerance);
    EXPECT_NEAR(q.b2, b2, tolerance);
    EXPECT_NEAR(q.a1, a1, tolerance);
    EXPECT_NEAR(q.a2, a2, tolerance);
}

TEST_F(SignalFilterTest, NotchCoefficientsAt50HzOf600Hz) {
    TSignalFilter f;
    // tan(pi * 50 / 600) = tan 15 degrees = 0.2679492.
    EXPECT_NEAR(f.notchTangent(), 0.2679492, 5e-8);
    // The ratio b1 / b0 = -1.398434 / 0.807386 = -1.73205 is -2 cos 30 degrees. That puts the
    // zeros on the unit circle at 360 * 50 / 600 = 30 degrees, which is 50 Hz.
    expectCoefficients(f.biquadCoefficients(), 0.807386, -1.398434, 0.807386, 1.376529, -0.6366763, 5e-7);
    // This reference has one digit more than the others, so it can be held to a tighter tolerance.
    EXPECT_NEAR(f.biquadCoefficients().a2, -0.6366763, 5e-8);
    EXPECT_EQ(f.biquadCoefficients().b0, f.biquadCoefficients().b2);
}

TEST_F(SignalFilterTest, LowPassCoefficientsAt40HzOf200Hz) {
    TSignalFilter f;
    f.SetfAbtastrate(200.0f);
    f.SetftypFiltertyp(FT_TIEFPASS);
    f.SetfGrenzfrequenz(40.0f);
    // The figures give unit gain at 0 Hz: b0 + b1 + b2 = 0.7281689, and 1 - a1 - a2 = 1 -
    // 0.5896072 + 0.3177762 = 0.7281690.
    expectCoefficients(f.biquadCoefficients(), 0.1820422, 0.3640845, 0.1820422, 0.5896072, -0.3177762, 5e-8);
}

TEST_F(SignalFilterTest, LongTermTypesGetExactlyTheLowPassCoefficients) {
    TSignalFilter low, tp, hp;
    for (TSignalFilter* f : {&low, &tp, &hp}) {
        f->SetfAbtastrate(200.0f);
        f->SetfGrenzfrequenz(17.0f);
    }
    // SetftypFiltertyp recomputes the coefficients itself, unlike SetfaTyp, so no Init call is
    // needed before comparing.
    low.SetftypFiltertyp(FT_TIEFPASS);
    tp.SetftypFiltertyp(FT_TPLZEKG);
    hp.SetftypFiltertyp(FT_HPLZEKG);
    for (const TSignalFilter* f : {&tp, &hp}) {
        EXPECT_EQ(f->biquadCoefficients().b0, low.biquadCoefficients().b0);
        EXPECT_EQ(f->biquadCoefficients().b1, low.biquadCoefficients().b1);
        EXPECT_EQ(f->biquadCoefficients().a1, low.biquadCoefficients().a1);
        EXPECT_EQ(f->biquadCoefficients().a2, low.biquadCoefficients().a2);
    }
}

TEST_F(SignalFilterTest, LowPassWithCutOffZeroBecomesOneTenthHertz) {
    TSignalFilter f, reference;
    // The type has to come first: while the filter is still a notch, a cut-off of 0 is stored as
    // 0.
    f.SetftypFiltertyp(FT_TIEFPASS);
    f.SetfGrenzfrequenz(0.0f);
    // The setting itself is replaced, not just the value used in the calculation, so the getter
    // returns something other than what was passed in.
    EXPECT_EQ(f.fGrenzfrequenz(), 0.1f);
    reference.SetftypFiltertyp(FT_TIEFPASS);
    reference.SetfGrenzfrequenz(0.1f);
    EXPECT_EQ(f.biquadCoefficients().b0, reference.biquadCoefficients().b0);
    EXPECT_EQ(f.biquadCoefficients().a1, reference.biquadCoefficients().a1);
    EXPECT_EQ(f.biquadCoefficients().a2, reference.biquadCoefficients().a2);
}

TEST_F(SignalFilterTest, NotchWithCutOffZeroKeepsZero) {
    TSignalFilter f;
    f.SetfGrenzfrequenz(0.0f);
    EXPECT_EQ(f.fGrenzfrequenz(), 0.0f);
    EXPECT_EQ(f.notchTangent(), 0.0f);
    // Numerator and denominator both become 1 - 2 z^-1 + z^-2 and cancel, so the section passes
    // its input unchanged. The tolerance of 0 demands these values exactly.
    expectCoefficients(f.biquadCoefficients(), 1, -2, 1, 2, -1, 0);
}

// Gain of the biquad section at frequency f.
double biquadGain(const TSignalFilter::BiquadCoefficients& q, double f, double fs) {
    // One sample of delay at frequency f; its square is the delay of two samples.
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / fs);
    const std::complex<double> num = double(q.b0) + double(q.b1) * z1 + double(q.b2) * z1 * z1;
    // The feedback terms are subtracted here because the recursion adds them: y = b0 x + b1 x1 +
    // b2 x2 + a1 y1 + a2 y2.
    const std::complex<double> den = 1.0 - double(q.a1) * z1 - double(q.a2) * z1 * z1;
    return std::abs(num / den);
}

TEST_F(SignalFilterTest, NotchBlocksItsCentreAndPassesHalfTheSamplingRate) {
    TSignalFilter f;
    const auto q = f.biquadCoefficients();
    // The epsilon of 0.45 sets the gain at 0 Hz: 1 / (1 + 0.2025) = 0.8316. The notch therefore
    // lowers a constant input too.
    EXPECT_NEAR(biquadGain(q, 0.0, 600), 1.0 / (1.0 + 0.45 * 0.45), 1e-4);
    EXPECT_NEAR(biquadGain(q, 0.0, 600), 0.8316, 5e-5);
    EXPECT_NEAR(biquadGain(q, 300.0, 600), 1.0, 1e-5);
    EXPECT_NEAR(biquadGain(q, 50.0, 600), 0.0, 1e-5);

    // The same measured on the running filter: a constant input settles at 0.8316 of itself.
    f.SetVerstaerkung(1.0f);
    std::vector<float> x(12);
    // The poles have a radius of sqrt(0.6367), about 0.8, so after 2000 frames nothing is left of
    // the transient.
    for (int n = 0; n < 2000; ++n) {
        // DigiFilter overwrites the frame, so the input must be refilled before each call;
        // otherwise the filter would be fed its own output.
        x.assign(12, 1000.0f);
        f.DigiFilter(x.data());
    }
    EXPECT_NEAR(x[0], 831.6, 0.05);
}

TEST_F(SignalFilterTest, LowPassHasUnitGainAtZeroAndMinus3DecibelsAtItsCutOff) {
    TSignalFilter f;
    f.SetfAbtastrate(200.0f);
    f.SetftypFiltertyp(FT_TIEFPASS);
    f.SetfGrenzfrequenz(20.0f);
    EXPECT_NEAR(biquadGain(f.biquadCoefficients(), 0.0, 200), 1.0, 1e-5);
    // A gain of sqrt(0.5) is the -3 dB point.
    EXPECT_NEAR(biquadGain(f.biquadCoefficients(), 20.0, 200), std::sqrt(0.5), 1e-3);
}

TEST_F(SignalFilterTest, LegacyFirTableFollowsTheCutOffBand) {
    TSignalFilter f;
    // Until a cut-off falls into one of the two bands, the table is all zeros.
    const std::array<float, 10> zero{};
    EXPECT_EQ(f.legacyFirCoefficients(), zero);
    f.SetfGrenzfrequenz(30.0f);
    EXPECT_EQ(f.legacyFirCoefficients(), sf::kLegacyFir30);
    // These cut-offs lie outside both bands and keep the table chosen last. The table thus depends
    // on earlier settings, not on the present cut-off alone.
    for (float fc : {24.0f, 26.0f, 29.0f, 31.0f, 50.0f}) {
        f.SetfGrenzfrequenz(fc);
        EXPECT_EQ(f.legacyFirCoefficients(), sf::kLegacyFir30) << fc;
    }
    // Coming from the 30 Hz table, this shows that a cut-off inside the other band does replace
    // it.
    f.SetfGrenzfrequenz(25.0f);
    EXPECT_EQ(f.legacyFirCoefficients(), sf::kLegacyFir25);
    // 29.5 is accepted while 29 was not, so the band around 30 has a width and is not a test for
    // equality.
    f.SetfGrenzfrequenz(29.5f);
    EXPECT_EQ(f.legacyFirCoefficients(), sf::kLegacyFir30);
}

// The value read is used as an index into the five baseline tables. The cases cover a missing
// value, valid modes, and values just outside the index range.
TEST_F(SignalFilterTest, BlcModeFromTheSettingsChoosesTheBaselineTable) {
    {
        TSignalFilter f; // missing: 1, and written back
        EXPECT_EQ(f.BLC_Mode(), 1);
        EXPECT_EQ(f.besselCoefficients(), sf::kBessel600LowPass[1]);
        Registry reg;
        // Opening read-only does not create the key, so success shows that the constructor wrote
        // it.
        ASSERT_TRUE(reg.openKeyReadOnly(kKey));
        EXPECT_EQ(reg.valueType("BLC_Mode"), RegType::Integer);
        EXPECT_EQ(reg.readInteger("BLC_Mode"), 1);
    }
    for (qint32 mode : {0, 2, 4}) {
        writeBlcMode(mode);
        TSignalFilter f;
        EXPECT_EQ(f.BLC_Mode(), mode);
        EXPECT_EQ(f.besselCoefficients(), sf::kBessel600LowPass[mode]);
    }
    // A mode outside 0 to 4 is reported as read but selects no table: the coefficients stay zero,
    // and nothing is read beyond the tables.
    for (qint32 mode : {-1, 5}) {
        writeBlcMode(mode);
        TSignalFilter f;
        EXPECT_EQ(f.BLC_Mode(), mode);
        EXPECT_EQ(sum(f.besselCoefficients(), sf::kBesselTaps), 0.0) << mode;
        f.SetnNumKanaele(2);
        // A zero sum alone could hide taps that cancel. With a constant input the output after n
        // frames is the sum of the first n taps, so zeros throughout more than 250 frames leave no
        // non-zero tap.
        for (int n = 0; n < 300; ++n) {
            float x[2] = {100.0f, -5.0f};
            f.DigiFilterBessel(x);
            ASSERT_EQ(x[0], 0.0f);
            ASSERT_EQ(x[1], 0.0f);
        }
    }
}

// Separates two fallbacks: a value of the wrong type counts as 0, whereas a value that is absent
// gives the default 1.
TEST_F(SignalFilterTest, BlcModeIsZeroWhenTheValueIsNotAnIntegerAndTheDefaultWithoutASettingsFolder) {
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kKey, true));
        // The text "2" is not converted to a number, though it looks like a valid mode.
        reg.writeString("BLC_Mode", "2");
    }
    EXPECT_EQ(TSignalFilter().BLC_Mode(), 0);

    // A configuration folder below a plain file cannot hold the settings: the run goes on with the
    // defaults kept in memory, so the filter takes the default mode.
    QFile blocker(folder.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Registry::setConfigFolder(folder.path() + "/blocker/config");
    EXPECT_EQ(TSignalFilter().BLC_Mode(), 1);
}

TEST_F(SignalFilterTest, BlcModeIsReadOnlyByTheConstructor) {
    TSignalFilter f;
    // Written after construction, so neither the mode nor the table may follow it, even through
    // Init.
    writeBlcMode(3);
    f.Init();
    EXPECT_EQ(f.BLC_Mode(), 1);
    EXPECT_EQ(f.besselCoefficients(), sf::kBessel600LowPass[1]);
}

// ------------------------------------------------------------------------------------------------ tables

TEST(SignalFilterTables, LegacyFirTablesAreLowPassesWithTheirMinus3DecibelPoints) {
    struct {
        const std::array<float, 10>& c;
        double minus3;
    } const cases[] = {{sf::kLegacyFir30, 0.0564}, {sf::kLegacyFir25, 0.0462}};
    for (const auto& t : cases) {
        // The tables are symmetric about tap 4, which pairs taps 0 to 8; tap 9 has no partner and
        // enters only through the sum and the response.
        for (int k = 0; k <= 4; ++k)
            EXPECT_EQ(t.c[4 - k], t.c[4 + k]);
        EXPECT_NEAR(sum(t.c.data(), 10), 1.0, 1e-7);
        // With a sampling rate of 1 the result is a fraction of it: 0.0564 means 33.8 Hz at 600
        // Hz.
        expectRoundsTo(crossing(t.c.data(), 10, 1.0, 0.001, 0.2, -3.0), t.minus3, 4, "-3 dB / fs");
    }
}

TEST(SignalFilterTables, Bessel100TPIsASymmetricLowPassAt600Hz) {
    const double* c = sf::kBessel600LowPass100.data();
    // Eleven taps around tap 5, so every tap has a partner and the delay is exactly five samples.
    for (int k = 0; k <= 5; ++k)
        EXPECT_EQ(c[5 - k], c[5 + k]);
    EXPECT_NEAR(sum(c, 11), 1.0, 1e-15);
    expectRoundsTo(crossing(c, 11, 600, 1, 150, -3.0), 69.3, 1, "-3 dB");
    expectRoundsTo(crossing(c, 11, 600, 1, 250, -20.0), 146, 0, "-20 dB");
    // The highest value in the band is tested, so the rest of the scanned range is below -36 dB as
    // well.
    EXPECT_LT(extreme(c, 11, 600, 200, 300, true).db, -36.0);
}

// Reference figures for one baseline table: selected taps first, then its response at 600 Hz.
// "before" holds for both neighbours of the centre tap, and floorDb is an attenuation, hence
// positive.
struct LowPassFigures {
    double c0, before, centre, c249;
    double minus3, minus20, floorDb;
};

// The row index is the BLC mode. From mode 0 to 4 the pass band gets narrower and the stop band
// deeper: -20 dB moves from 8.5 down to 3.7 Hz while the floor goes from 21.8 to 33.2 dB.
const LowPassFigures kLowPass[5] = {
    {0.000116399489, 0.01581900932, 0.02141452233, 8.654371163e-05, 1.81, 8.5, 21.8},
    {0.0001387952487, 0.01317940371, 0.01712802895, 0.0001032080589, 1.70, 5.1, 24.8},
    {0.0001470590118, 0.01240045005, 0.01586860188, 0.0001093916282, 1.67, 4.5, 25.8},
    {0.0001606548079, 0.01093171108, 0.01348393419, 0.0001195425901, 1.62, 4.0, 28.1},
    {0.0001697016692, 0.008884195768, 0.01010448402, 0.0001261729112, 1.56, 3.7, 33.2},
};

TEST(SignalFilterTables, BaselineLowPassTablesHaveTheirStructureAndTellingValues) {
    for (int mode = 0; mode < 5; ++mode) {
        SCOPED_TRACE(mode);
        const double* c = sf::kBessel600LowPass[mode];
        const LowPassFigures& s = kLowPass[mode];
        // Literal taps are compared exactly. Start, centre and end together expose a table that is
        // shifted or belongs to another mode.
        EXPECT_EQ(c[0], s.c0);
        EXPECT_EQ(c[123], s.before);
        EXPECT_EQ(c[124], s.centre);
        EXPECT_EQ(c[125], s.before);
        EXPECT_EQ(c[249], s.c249);
        // Symmetry about tap 124 covers taps 0 to 248. Tap 249 is the odd one out in a table of
        // even length, so it is checked separately.
        for (int k = 0; k <= 124; ++k)
            ASSERT_EQ(c[124 - k], c[124 + k]) << k;
        EXPECT_LT(std::abs(c[249]), std::abs(c[0]));
        EXPECT_NEAR(sum(c, 250), 1.0, 1e-12);
        // Positive taps that sum to 1 make the output a weighted mean, so it cannot leave the
        // range of the inputs in the window, apart from the gain applied later.
        for (int k = 0; k < 250; ++k)
            ASSERT_GT(c[k], 0.0) << k;
        // Strictly rising up to the centre and strictly falling after it: two swapped taps would
        // break this even where the sum stays right.
        for (int k = 0; k < 124; ++k)
            ASSERT_LT(c[k], c[k + 1]) << k;
        for (int k = 124; k < 249; ++k)
            ASSERT_GT(c[k], c[k + 1]) << k;
    }
}

TEST(SignalFilterTables, BaselineLowPassTablesHaveTheirMeasuredResponse) {
    for (int mode = 0; mode < 5; ++mode) {
        SCOPED_TRACE(mode);
        const double* c = sf::kBessel600LowPass[mode];
        const LowPassFigures& s = kLowPass[mode];
        EXPECT_NEAR(responseDb(c, 250, 0.0, 600), 0.0, 1e-9);
        // The interval has to contain exactly one crossing; it is wide enough for the -3 dB points
        // of all five modes, 1.56 to 1.81 Hz.
        expectRoundsTo(crossing(c, 250, 600, 0.2, 3.0, -3.0), s.minus3, 2, "-3 dB");
        expectRoundsTo(crossing(c, 250, 600, 1.0, 9.5, -20.0), s.minus20, 1, "-20 dB");
        const Extreme stop = extreme(c, 250, 600, 10, 300, true, 0.01);
        // Together with the next check this brackets the floor: 21.8 requires a maximum between
        // -21.85 and -21.75 dB, so a table that is unexpectedly better fails as well.
        EXPECT_LE(stop.db, -(s.floorDb - 0.05)) << "at least " << s.floorDb << " dB down from 10 Hz up";
        EXPECT_GT(stop.db, -(s.floorDb + 0.05)) << "floor as measured";
    }
}

TEST(SignalFilterTables, Bessel50IsABandStopAt50Hz) {
    const double* c = sf::kBessel600Notch50;
    EXPECT_EQ(c[0], 2.679788994e-05);
    EXPECT_EQ(c[123], -0.01762863714);
    // A centre tap near 1 with small neighbours passes the signal almost unchanged and subtracts
    // only the band around 50 Hz.
    EXPECT_EQ(c[124], 0.97964487);
    EXPECT_EQ(c[125], -0.01762863714);
    EXPECT_EQ(c[249], 3.610612008e-05);
    for (int k = 0; k <= 124; ++k)
        ASSERT_EQ(c[124 - k], c[124 + k]) << k;
    EXPECT_NEAR(sum(c, 250), 1.0, 1e-12);

    // Asks for the minimum, since the stop band is a dip in a response that is otherwise close to
    // 0 dB.
    const Extreme deepest = extreme(c, 250, 600, 40, 60, false, 0.01);
    expectRoundsTo(deepest.db, -17.2, 1, "depth");
    expectRoundsTo(deepest.f, 50.0, 1, "deepest at");
    // The response passes each level twice, once on either side of the dip. Splitting the search
    // at 50 Hz gives every interval a single crossing.
    expectRoundsTo(crossing(c, 250, 600, 40, 50, -10), 48.4, 1, "-10 dB below");
    expectRoundsTo(crossing(c, 250, 600, 50, 60, -10), 51.7, 1, "-10 dB above");
    expectRoundsTo(crossing(c, 250, 600, 40, 50, -3), 46.5, 1, "-3 dB below");
    expectRoundsTo(crossing(c, 250, 600, 50, 60, -3), 53.6, 1, "-3 dB above");
    // Outside the dip the response may ripple by about 0.2 dB below it and 0.3 dB above it.
    EXPECT_LE(deviation(c, 250, 600, 0, 39.99), 0.215);
    EXPECT_LE(deviation(c, 250, 600, 60, 300), 0.305);
}

TEST(SignalFilterTables, Bessel35IsABandStopAt35Hz) {
    const double* c = sf::kBessel600Notch35;
    EXPECT_EQ(c[0], -1.706218136e-05);
    EXPECT_EQ(c[124], -0.006225768436);
    // The centre lies at tap 125 here, one later than in the 50 Hz and baseline tables, so it is
    // tap 0 and not tap 249 that has no partner.
    EXPECT_EQ(c[125], 0.9944300608);
    EXPECT_EQ(c[126], -0.006225768436);
    EXPECT_EQ(c[249], -6.74924162e-06);
    for (int k = 0; k <= 124; ++k)
        ASSERT_EQ(c[125 - k], c[125 + k]) << k;
    EXPECT_NEAR(sum(c, 250), 1.000017062, 5e-10);
    // c[0] is negative, so the sum is 1.000017062 rather than 1. Adding the missing partner of tap
    // 0, equal to c[0], would bring it to exactly 1.
    EXPECT_NEAR(sum(c, 250), 1.0 - c[0], 1e-12);

    const Extreme deepest = extreme(c, 250, 600, 30, 40, false, 0.01);
    expectRoundsTo(deepest.db, -23.5, 1, "depth");
    expectRoundsTo(deepest.f, 34.9, 1, "deepest at");
    // 34.9 Hz, the deepest point, divides the searches here in place of 35.
    expectRoundsTo(crossing(c, 250, 600, 31, 34.9, -10), 33.2, 1, "-10 dB below");
    expectRoundsTo(crossing(c, 250, 600, 34.9, 38, -10), 36.7, 1, "-10 dB above");
    expectRoundsTo(crossing(c, 250, 600, 29, 34.9, -3), 31.8, 1, "-3 dB below");
    expectRoundsTo(crossing(c, 250, 600, 34.9, 40, -3), 38.2, 1, "-3 dB above");
    expectRoundsTo(extreme(c, 250, 600, 0, 29.99, true).db, 0.84, 2, "peak below 30 Hz");
    // Unlike the 50 Hz table, this one rises noticeably beside its dip, so the peaks are pinned by
    // height and, here, by position.
    const Extreme near45 = extreme(c, 250, 600, 40, 50, true);
    expectRoundsTo(near45.db, 0.92, 2, "peak near 45 Hz");
    expectRoundsTo(near45.f, 45, 0, "peak near 45 Hz at");
    EXPECT_LE(deviation(c, 250, 600, 70, 300), 0.175);
}

// ---------------------------------------------------------------------------------------- 600 Hz filters

struct FirCase {
    // A kind with the table and the output factor expected of it. The factor is separate because
    // it is applied by the filter and is not contained in the table.
    TFilterArt kind;
    const double* c;
    int taps;
    double factor;
};

TEST_F(SignalFilterTest, Each600HzFilterAnswersAnImpulseWithItsScaledTable) {
    // Comes before the filters are built, so that fa600Bessel runs with table 3 and not with the
    // default.
    writeBlcMode(3);
    const FirCase cases[] = {
        {fa600Bessel, sf::kBessel600LowPass[3], 250, 198.0 / 191.0},
        {fa600Bessel35, sf::kBessel600Notch35, 250, 1.0},
        {fa600Bessel50, sf::kBessel600Notch50, 250, 1.0662677636499627},
        {fa600Bessel100TP, sf::kBessel600LowPass100.data(), 11, 198.0 / 191.0},
    };
    for (const FirCase& fc : cases) {
        SCOPED_TRACE(int(fc.kind));
        TSignalFilter f;
        f.SetfaTyp(fc.kind);
        f.SetnNumKanaele(5);
        // Channel 4 receives the impulse one frame later than the others, and channel 2 nothing.
        for (int n = 0; n < fc.taps + 3; ++n) {
            float x[5] = {n == 0 ? 1.0f : 0.0f, n == 0 ? -2.0f : 0.0f, 0.0f, 0.0f, n == 1 ? 1.0f : 0.0f};
            f.NewDigiFilter(x);
            const double c = n < fc.taps ? fc.c[n] : 0.0;
            // Channel 4 must give the same answer one frame later, which fails if channels share
            // their history.
            const double late = n >= 1 && n - 1 < fc.taps ? fc.c[n - 1] : 0.0;
            // Exact comparison is possible because only one product in the sum is non-zero,
            // leaving a single rounding to float.
            ASSERT_EQ(x[0], static_cast<float>(fc.factor * c)) << n;
            ASSERT_EQ(x[1], static_cast<float>(fc.factor * -2.0 * c)) << n;
            ASSERT_EQ(x[2], 0.0f);
            ASSERT_EQ(x[4], static_cast<float>(fc.factor * late)) << n;
        }
    }
}

// Adding in another order, or in float, changes the last bits. With random input and exact
// comparison this fixes the order: newest sample first, oldest last.
TEST_F(SignalFilterTest, Bessel600FiltersSumTheirTapsInDoubleFromTheNewest) {
    TSignalFilter f;
    f.SetnNumKanaele(1);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-3000.0f, 3000.0f);
    std::vector<double> h(250, 0.0);
    // 600 frames exceed the 250-sample history more than twice, so the partly filled, full and
    // repeatedly replaced states are all covered.
    for (int n = 0; n < 600; ++n) {
        const float in = u(rng);
        // The newest sample goes to the front and the oldest drops out, so h[j] is the input j
        // frames back and pairs with tap j.
        h.insert(h.begin(), in);
        h.pop_back();
        double s = 0.0;
        for (int j = 0; j < 250; ++j)
            s = sf::kBessel600Notch50[j] * h[j] + s;
        float x = in;
        f.DigiFilterBessel50(&x);
        ASSERT_EQ(x, static_cast<float>(1.0662677636499627 * s)) << n;
    }
}

TEST_F(SignalFilterTest, Bessel50FilterMeasuredOnASineRemoves50Hz) {
    TSignalFilter f;
    f.SetnNumKanaele(2);
    double peak50 = 0.0, peak10 = 0.0;
    for (int n = 0; n < 1200; ++n) {
        float x[2] = {static_cast<float>(1000.0 * std::sin(2 * kPi * 50.0 * n / 600.0)),
                      static_cast<float>(1000.0 * std::sin(2 * kPi * 10.0 * n / 600.0))};
        f.DigiFilterBessel50(x);
        // The history is full after 250 frames. Measuring from 600 on leaves out the start-up
        // transient.
        if (n >= 600) {
            peak50 = std::max(peak50, double(std::abs(x[0])));
            peak10 = std::max(peak10, double(std::abs(x[1])));
        }
    }
    // The filter's own factor is divided out, so the result can be compared with the table's -17.2
    // dB. About 147 of the 1000 remain at the output.
    EXPECT_NEAR(20 * std::log10(peak50 / 1000.0 / 1.0662677636499627), -17.2, 0.06);
    EXPECT_NEAR(peak10 / 1000.0 / 1.0662677636499627, 1.0, 0.025);
}

// ------------------------------------------------------------------------------------------- legacy path

TEST_F(SignalFilterTest, LegacyFirBranchIsTakenOnlyInsideItsBandsAndIgnoresTheGain) {
    // 25 and 30 lie inside the two bands, the other four next to them.
    for (float fc : {25.0f, 30.0f, 24.0f, 26.0f, 29.0f, 31.0f}) {
        SCOPED_TRACE(fc);
        TSignalFilter f;
        f.SetfAbtastrate(200.0f);
        f.SetftypFiltertyp(FT_TIEFPASS);
        f.SetfGrenzfrequenz(fc);
        f.SetnNumKanaele(1);
        // A gain other than 1 tells the branches apart: the FIR output must lack it and the biquad
        // output must contain it.
        f.SetVerstaerkung(3.0f);
        const bool fir = fc == 25.0f || fc == 30.0f;
        const auto& table = fc == 25.0f ? sf::kLegacyFir25 : sf::kLegacyFir30;
        for (int n = 0; n < 12; ++n) {
            float x = n == 0 ? 1.0f : 0.0f;
            f.DigiFilter(&x);
            if (fir) {
                // Ten taps, so the impulse is gone from the eleventh frame on.
                const float c = n < 10 ? table[n] : 0.0f;
                ASSERT_EQ(x, static_cast<float>(198.0 / 191.0 * c)) << n;
            } else if (n == 0) {
                // From zero state the first biquad output is just b0 * x0 * gain, here with x0 =
                // 1.
                EXPECT_EQ(x, static_cast<float>(f.biquadCoefficients().b0 * 3.0));
            }
        }
    }
}

// The biquad step as its arithmetic is defined: products rounded to float, their sum in double.
struct ReferenceBiquad {
    TSignalFilter::BiquadCoefficients q;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // Computes one sample for one channel and advances the state. The gain affects only the
    // returned value, not what is fed back.
    float step(float x0, float gain) {
        // The product of two floats is exact in double, so every term is rounded once, on
        // conversion to float.
        const float p[5] = {float(double(q.b0) * x0), float(double(q.b1) * x1), float(double(q.b2) * x2),
                            float(double(q.a1) * y1), float(double(q.a2) * y2)};
        // Converting the first term makes the whole sum run in double, from left to right, with
        // one rounding at the end.
        const float y = float(double(p[0]) + p[1] + p[2] + p[3] + p[4]);
        // The older value has to be moved before the newer one is overwritten; the same goes for
        // y2 and y1.
        x2 = x1;
        x1 = x0;
        y2 = y1;
        // Stored before the gain is applied, so a gain of 0 or a later change of gain leaves the
        // recursion undisturbed.
        y1 = y;
        return float(y * double(gain));
    }
};

TEST_F(SignalFilterTest, BiquadRoundsEachProductToFloatAndSumsInDouble) {
    TSignalFilter f;
    f.SetfAbtastrate(200.0f);
    f.SetftypFiltertyp(FT_TIEFPASS);
    // 35 Hz is outside the FIR bands; with 25 or 30 a low-pass would take the table branch and the
    // biquad would not run.
    f.SetfGrenzfrequenz(35.0f);
    f.SetnNumKanaele(3);
    f.SetVerstaerkung(1.3f);
    // The coefficients are copied, so this must follow the settings that determine them.
    ReferenceBiquad ref[3] = {{f.biquadCoefficients()}, {f.biquadCoefficients()}, {f.biquadCoefficients()}};
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-4000.0f, 4000.0f);
    for (int n = 0; n < 5000; ++n) {
        // Three magnitudes, up to 4000, up to 4 and around one million, so that rounding acts at
        // different places in the sum.
        float x[3] = {u(rng), u(rng) * 1e-3f, 1e6f + u(rng)};
        float expected[3];
        // The expected values are computed first, because DigiFilter replaces x.
        for (int i = 0; i < 3; ++i)
            expected[i] = ref[i].step(x[i], 1.3f);
        f.DigiFilter(x);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(x[i], expected[i]) << n << " channel " << i;
    }
}

// Runs two filters on the same input, one with gain 0. If the muted one had stopped updating its
// state, its output would differ once the gain is raised.
TEST_F(SignalFilterTest, DefaultGainZeroWritesZeroWhileTheStateFollowsTheInput) {
    TSignalFilter f, reference;
    reference.SetVerstaerkung(1.0f);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    for (int n = 0; n < 50; ++n) {
        std::vector<float> x(12, u(rng));
        std::vector<float> r = x;
        f.DigiFilter(x.data());
        reference.DigiFilter(r.data());
        for (float v : x)
            ASSERT_EQ(v, 0.0f);
    }
    // Changing the gain clears nothing, so both filters must agree from the very next frame.
    f.SetVerstaerkung(1.0f);
    std::vector<float> x(12, 7.0f), r(12, 7.0f);
    f.DigiFilter(x.data());
    reference.DigiFilter(r.data());
    EXPECT_EQ(x, r);
}

// The second filter receives the same frames except for a 0 in channel 1. Channels 0 and 2 have to
// stay identical in both, whatever happens to channel 1.
TEST_F(SignalFilterTest, OverflowResetsOnlyItsOwnChannel) {
    TSignalFilter f, clean;
    for (TSignalFilter* p : {&f, &clean}) {
        p->SetnNumKanaele(3);
        // Large enough for 1e10 to overflow, as 1e40 exceeds the float limit of about 3.4e38, but
        // small enough for inputs up to 100 to stay finite at about 1e32.
        p->SetVerstaerkung(1e30f);
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    auto run = [&](float bad) {
        float x[3] = {u(rng), u(rng), u(rng)};
        float y[3] = {x[0], x[1], x[2]};
        x[1] = bad;
        y[1] = 0.0f;
        f.DigiFilter(x);
        clean.DigiFilter(y);
        EXPECT_EQ(x[0], y[0]);
        EXPECT_EQ(x[2], y[2]);
        return x[1];
    };
    // Ordinary values at this high gain must not be counted as overflows.
    for (int n = 0; n < 20; ++n)
        run(10.0f);
    EXPECT_EQ(f.overflowCount(), 0u);

    // 1e10 overflows only through the gain; infinity and not-a-number arrive as input.
    for (float bad : {1e10f, kInf, kNaN}) {
        SCOPED_TRACE(bad);
        const std::uint64_t before = f.overflowCount();
        EXPECT_EQ(run(bad), 0.0f);
        // One bad sample counts once. The reset also has to remove it from the state, or the
        // following frames would add to the count.
        EXPECT_EQ(f.overflowCount(), before + 1);
        // The channel continues from zero state, like one that only ever saw zeros and then these values.
        TSignalFilter fresh;
        fresh.SetnNumKanaele(3);
        fresh.SetVerstaerkung(1e30f);
        for (int n = 0; n < 10; ++n) {
            const float v = u(rng);
            // Computed by a filter with zero state. An infinity or not-a-number left in the
            // recursion of f would make the comparison below fail.
            const float expected = [&] {
                float z[3] = {0.0f, v, 0.0f};
                fresh.DigiFilter(z);
                return z[1];
            }();
            ASSERT_EQ(run(v), expected) << n;
        }
    }
}

TEST_F(SignalFilterTest, CutOffAboveHalfTheSamplingRateIsAcceptedAndItsOverflowContained) {
    TSignalFilter f;
    f.SetfAbtastrate(200.0f);
    f.SetftypFiltertyp(FT_TIEFPASS);
    // Half the sampling rate is 100 Hz. The cut-off range is fixed and does not depend on the
    // sampling rate, so 150 is accepted.
    f.SetfGrenzfrequenz(150.0f);
    EXPECT_EQ(f.fGrenzfrequenz(), 150.0f);
    f.SetnNumKanaele(1);
    f.SetVerstaerkung(1.0f);
    for (int n = 0; n < 2000; ++n) {
        float x = 1.0f;
        f.DigiFilter(&x);
        // The recursion grows until it overflows, and the channel then restarts from zero, so no
        // infinity reaches the caller.
        ASSERT_TRUE(std::isfinite(x)) << n;
    }
    EXPECT_GT(f.overflowCount(), 0u) << "the unstable section overflows and restarts from zero";
}

TEST_F(SignalFilterTest, InactiveFiltersLeaveFramesAndHistoriesAlone) {
    TSignalFilter f, reference;
    for (TSignalFilter* p : {&f, &reference}) {
        p->SetnNumKanaele(2);
        p->SetVerstaerkung(1.0f);
    }
    // Gives each of the five filters its own copy of the input, since they work in place, and
    // returns all ten results.
    auto all = [](TSignalFilter& p, float* x) {
        float a[2] = {x[0], x[1]}, b[2] = {x[0], x[1]}, c[2] = {x[0], x[1]}, d[2] = {x[0], x[1]};
        float e[2] = {x[0], x[1]};
        p.DigiFilter(a);
        p.DigiFilterBessel(b);
        p.DigiFilterBessel35(c);
        p.DigiFilterBessel50(d);
        p.DigiFilterBessel100TP(e);
        return std::vector<float>{a[0], a[1], b[0], b[1], c[0], c[1], d[0], d[1], e[0], e[1]};
    };
    float x[2] = {5.0f, -3.0f};
    // Both filters get the same past first. With empty histories, a filter that wrongly cleared
    // itself while inactive would go unnoticed.
    all(f, x);
    all(reference, x);
    f.bAktiv = false;
    float y[2] = {1000.0f, 2000.0f};
    EXPECT_EQ(all(f, y), (std::vector<float>{1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000}));
    f.SetfaTyp(fa600Bessel);
    f.NewDigiFilter(y);
    EXPECT_EQ(y[0], 1000.0f);
    f.bAktiv = true;
    float z[2] = {4.0f, 8.0f};
    // Equal only if the large values in y were not stored while f was inactive. It also shows that
    // SetfaTyp leaves the histories alone.
    EXPECT_EQ(all(f, z), all(reference, z));
}

// Compares the dispatch through the kind with a direct call on a second filter. For the long-term
// kinds, and for 9, which has no case in the switch, the frame must come back unchanged.
TEST_F(SignalFilterTest, NewDigiFilterRunsTheKindsFilterAndNothingForLongTermKinds) {
    for (TFilterArt kind : {faLegacy, fa600Bessel, fa600Bessel35, fa600Bessel50, fa600Bessel100TP, faLZEKGTP,
                            faLZEKGHP, static_cast<TFilterArt>(9)}) {
        SCOPED_TRACE(int(kind));
        TSignalFilter f, direct;
        for (TSignalFilter* p : {&f, &direct}) {
            p->SetnNumKanaele(2);
            // Only the legacy filter is affected by this; without it, its biquad would return
            // zeros.
            p->SetVerstaerkung(2.0f);
        }
        f.SetfaTyp(kind);
        for (int n = 0; n < 5; ++n) {
            float x[2] = {float(n + 1), float(-n)};
            float y[2] = {x[0], x[1]};
            f.NewDigiFilter(x);
            switch (kind) {
            case faLegacy:
                direct.DigiFilter(y);
                break;
            case fa600Bessel:
                direct.DigiFilterBessel(y);
                break;
            case fa600Bessel35:
                direct.DigiFilterBessel35(y);
                break;
            case fa600Bessel50:
                direct.DigiFilterBessel50(y);
                break;
            case fa600Bessel100TP:
                direct.DigiFilterBessel100TP(y);
                break;
            default:
                break;
            }
            ASSERT_EQ(x[0], y[0]);
            ASSERT_EQ(x[1], y[1]);
        }
    }
}

TEST_F(SignalFilterTest, LongTermKindLeavesDigiFilterOnTheLastInitsCoefficients) {
    TSignalFilter f, notch;
    for (TSignalFilter* p : {&f, &notch})
        p->SetVerstaerkung(1.0f);
    // Sets the type to FT_HPLZEKG but does not run Init. DigiFilter goes by the stored
    // coefficients, so it still behaves as the notch.
    f.SetfaTyp(faLZEKGHP);
    std::vector<float> x(12, 3.0f), y(12, 3.0f);
    f.DigiFilter(x.data());
    notch.DigiFilter(y.data());
    EXPECT_EQ(x, y);
}

// -------------------------------------------------------------------------------------------- clearing

// Output of every 600 Hz filter for one frame whose first two channels are a and b.
std::vector<float> runAll(TSignalFilter& f, float a, float b) {
    std::vector<float> out;
    // Calls through member pointers so that the four filters share one loop; each starts from a
    // fresh frame and updates only its own history.
    for (auto op : {&TSignalFilter::DigiFilterBessel, &TSignalFilter::DigiFilterBessel35,
                    &TSignalFilter::DigiFilterBessel50, &TSignalFilter::DigiFilterBessel100TP}) {
        // Sized for the largest permitted channel count, so the filters stay inside the array
        // however many channels are set.
        float x[TSignalFilter::kMaxChannels] = {a, b};
        (f.*op)(x);
        out.insert(out.end(), {x[0], x[1]});
    }
    return out;
}

TEST_F(SignalFilterTest, InitClearsFirHistoriesButTheBiquadKeepsRunning) {
    TSignalFilter f, uninterrupted, fresh;
    for (TSignalFilter* p : {&f, &uninterrupted, &fresh}) {
        p->SetnNumKanaele(2);
        p->SetVerstaerkung(1.0f);
    }
    // The third filter stays unfed and shows what cleared histories produce.
    for (TSignalFilter* p : {&f, &uninterrupted}) {
        for (int n = 0; n < 30; ++n) {
            runAll(*p, float(n), float(2 * n));
            float x[2] = {float(n), 1.0f};
            p->DigiFilter(x);
        }
    }
    f.SetfEpsilon(0.45f); // the value it has: Init runs all the same
    EXPECT_EQ(runAll(f, 9.0f, -9.0f), runAll(fresh, 9.0f, -9.0f));
    float x[2] = {5.0f, 5.0f}, y[2] = {5.0f, 5.0f};
    // Here the comparison is with the filter that was not reinitialised: the biquad state must
    // have survived Init.
    f.DigiFilter(x);
    uninterrupted.DigiFilter(y);
    EXPECT_EQ(x[0], y[0]);
    EXPECT_EQ(x[1], y[1]);

    // The legacy FIR history too.
    TSignalFilter fir;
    fir.SetftypFiltertyp(FT_TIEFPASS);
    fir.SetfGrenzfrequenz(30.0f);
    fir.SetnNumKanaele(1);
    float v = 100.0f;
    fir.DigiFilter(&v);
    fir.Init();
    // The gain is still 0, but the FIR branch ignores it, so a zero output does show that the
    // stored 100 is gone.
    v = 0.0f;
    fir.DigiFilter(&v);
    EXPECT_EQ(v, 0.0f);
}

TEST_F(SignalFilterTest, ChannelCountClearsEveryFilterEvenWithTheSameValue) {
    TSignalFilter f, fresh;
    for (TSignalFilter* p : {&f, &fresh}) {
        p->SetnNumKanaele(3);
        p->SetVerstaerkung(1.0f);
    }
    // Puts a non-zero past into every kind of state: biquad, the four 600 Hz filters and both
    // per-channel integer filters.
    auto feed = [](TSignalFilter& p) {
        float x[3] = {50.0f, 60.0f, 70.0f};
        p.DigiFilter(x);
        runAll(p, 1.0f, 2.0f);
        p.LPFiltNeuArray(0, 500, 0);
        p.HPFiltNeuArray(1, 500, 0);
    };
    for (int n = 0; n < 5; ++n)
        feed(f);

    f.SetnNumKanaele(16); // refused: nothing cleared
    f.SetnNumKanaele(0);
    EXPECT_EQ(f.nNumKanaele(), 3);
    // Non-zero state shows that the two refused counts cleared nothing.
    EXPECT_NE(f.intFilterChannel(0).lpY1, 0);

    f.SetnNumKanaele(3);
    float x[3] = {1.0f, 1.0f, 1.0f}, y[3] = {1.0f, 1.0f, 1.0f};
    f.DigiFilter(x);
    fresh.DigiFilter(y);
    EXPECT_EQ(std::vector<float>(x, x + 3), std::vector<float>(y, y + 3));
    EXPECT_EQ(runAll(f, 3.0f, 4.0f), runAll(fresh, 3.0f, 4.0f));
    // From cleared state the first low-pass weight gives 25 / 25 = 1, and the high-pass below
    // gives 0 - 25 / 25 = -1. Leftover samples of 500 would change both.
    EXPECT_EQ(f.LPFiltNeuArray(0, 25, 0), 1);
    EXPECT_EQ(f.HPFiltNeuArray(1, 25, 0), -1);

    feed(f);
    f.SetnNumKanaele(3); // and again
    EXPECT_EQ(f.intFilterChannel(0).lpY1, 0);
    EXPECT_EQ(f.intFilterChannel(1).hpSum, 0);
}

// ----------------------------------------------------------------------------------------- integer filters

std::vector<int> runInt(const std::function<qint16(qint16)>& step, const std::vector<int>& in) {
    // Collects the outputs as int so that they compare directly with the expected lists; the
    // inputs are narrowed to 16 bits as the filter sees them.
    std::vector<int> out;
    for (int x : in)
        out.push_back(step(static_cast<qint16>(x)));
    return out;
}

// A single non-zero sample followed by zeros. The length must be at least 1, as the first element
// is written without a check.
std::vector<int> impulse(int value, int length) {
    std::vector<int> v(length, 0);
    v[0] = value;
    return v;
}

TEST_F(SignalFilterTest, IntegerLowPassAnswersWithTriangularWeights) {
    TSignalFilter f;
    auto lp = [&](qint16 x) { return f.LPFiltNeu(x, 0); };
    // The weights 1 to 5 and back to 1 sum to 25, which is also the divisor, so an impulse of 25
    // returns the weights themselves.
    EXPECT_EQ(runInt(lp, impulse(25, 12)), (std::vector<int>{1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 0, 0}));
    f.LPFiltNeu(0, 1);
    // A step adds the weights up: 1, 3, 6, 10, 15 and so on to 25, times 100 / 25 = 4.
    EXPECT_EQ(runInt(lp, std::vector<int>(11, 100)),
              (std::vector<int>{4, 12, 24, 40, 60, 76, 88, 96, 100, 100, 100}));
    f.LPFiltNeu(0, 1);
    // The division truncates toward zero: -7 * 3 / 25 = -0.84 gives 0 and -7 * 6 / 25 = -1.68
    // gives -1.
    EXPECT_EQ(runInt(lp, std::vector<int>(10, -7)), (std::vector<int>{0, 0, -1, -2, -4, -5, -6, -6, -7, -7}));
}

TEST_F(SignalFilterTest, IntegerHighPassSubtractsTheMeanOfTheLast25Inputs) {
    TSignalFilter f;
    auto hp = [&](qint16 x) { return f.HPFiltNeu(x, 0); };
    // The output is the input 12 steps back minus the mean of the window. An impulse of 25 gives
    // -1 while it is in the window, and 25 - 1 = 24 at its centre.
    std::vector<int> expected(12, -1);
    expected.push_back(24);
    expected.insert(expected.end(), 12, -1);
    expected.insert(expected.end(), 3, 0);
    EXPECT_EQ(runInt(hp, impulse(25, 28)), expected);

    f.HPFiltNeu(0, 1);
    expected.clear();
    // For a step of 100 the mean grows by 4 per frame. From the 13th frame the delayed input of
    // 100 is present: 100 - 13 * 4 = 48, falling to 0 once all 25 places are filled.
    for (int k = 1; k <= 12; ++k)
        expected.push_back(-4 * k);
    for (int k = 12; k >= 1; --k)
        expected.push_back(4 * k);
    expected.insert(expected.end(), 4, 0);
    EXPECT_EQ(runInt(hp, std::vector<int>(28, 100)), expected);
}

TEST_F(SignalFilterTest, IntegerHighPassWrapsTo16Bits) {
    TSignalFilter f;
    // The input 12 steps back is the largest value, all others in the window the smallest.
    std::vector<int> in(12, -32768);
    in.push_back(32767);
    in.insert(in.end(), 12, -32768);
    const std::vector<int> out = runInt([&](qint16 x) { return f.HPFiltNeu(x, 0); }, in);
    // The sum is -753665; divided by 25 and truncated it is -30146, so the result is 32767 + 30146
    // = 62913. That does not fit 16 bits and becomes -2623.
    const qint32 sum = 24 * -32768 + 32767;
    EXPECT_EQ(32767 - sum / 25, 62913);
    EXPECT_EQ(out.back(), 62913 - 65536);
}

TEST_F(SignalFilterTest, IntegerLowPassPerChannelAppliesTheGainTruncated) {
    TSignalFilter f;
    f.SetnNumKanaele(2);
    // Output 100 needs an unscaled value of 2500: a constant 100 reaches it after nine steps.
    auto settle = [&](int channel, qint16 x) {
        qint16 out = 0;
        for (int n = 0; n < 9; ++n)
            out = f.LPFiltNeuArray(channel, x, 0);
        return out;
    };
    EXPECT_EQ(settle(0, 100), 0) << "default gain 0";
    // lpResult holds the value before the gain, which is why it is 100 although the output was 0.
    EXPECT_EQ(f.intFilterChannel(0).lpResult, 100);
    f.SetVerstaerkung(1.3f);
    // 1.3f is slightly less than 1.3, so the product is just under 130 and truncates to 129. The
    // negative side truncates toward zero too.
    EXPECT_EQ(f.LPFiltNeuArray(0, 100, 0), 129);
    EXPECT_EQ(settle(1, -100), -129);
    const qint16 hp = f.HPFiltNeuArray(1, -100, 0);
    EXPECT_EQ(hp, 4) << "no gain on the high-pass: 0 - (-100 / 25)";
    EXPECT_EQ(f.intFilterChannel(1).hpResult, hp);

    f.SetVerstaerkung(1000.0f);
    EXPECT_EQ(f.LPFiltNeuArray(0, 100, 0), static_cast<qint16>(100000)) << "wraps to 16 bits";
    // Beyond 32 bits too: 100 * (2^33 + 2^10) keeps the low 16 bits of 102400.
    f.SetVerstaerkung(8589935616.0f);
    EXPECT_EQ(f.LPFiltNeuArray(0, 100, 0), static_cast<qint16>(102400 - 65536));
    f.SetVerstaerkung(kInf);
    // An infinite product has no integer value; the result is defined as 0 rather than left to the
    // conversion.
    EXPECT_EQ(f.LPFiltNeuArray(0, 100, 0), 0);
}

TEST_F(SignalFilterTest, IntegerResetReturnsZeroAndIgnoresItsInput) {
    TSignalFilter f;
    f.SetnNumKanaele(3);
    f.SetVerstaerkung(1.0f);
    f.LPFiltNeu(1000, 0);
    EXPECT_EQ(f.LPFiltNeu(1000, 1), 0);
    // Had the reset stored its 1000, the result would be (25 + 2 * 1000) / 25 = 81.
    EXPECT_EQ(f.LPFiltNeu(25, 0), 1) << "the reset's input was not stored";
    f.HPFiltNeu(1000, 0);
    EXPECT_EQ(f.HPFiltNeu(1000, 1), 0);
    EXPECT_EQ(f.HPFiltNeu(25, 0), -1);

    qint16 frame[3] = {100, 200, 300};
    f.LPFiltNeuKomplett(frame, 0);
    // Every channel runs on its own state: 100 / 25 = 4 here and 300 / 25 = 12 for the third.
    EXPECT_EQ(frame[0], 4);
    EXPECT_EQ(frame[2], 12);
    qint16 again[3] = {100, 200, 300};
    f.LPFiltNeuKomplett(again, 1);
    // With the reset flag the whole frame is overwritten with zeros, not left as it was.
    EXPECT_EQ(std::vector<qint16>(again, again + 3), (std::vector<qint16>{0, 0, 0}));
    qint16 hp[3] = {25, 25, 25};
    f.HPFiltNeuKomplett(hp, 0);
    EXPECT_EQ(std::vector<qint16>(hp, hp + 3), (std::vector<qint16>{-1, -1, -1}));
}

TEST_F(SignalFilterTest, IntegerInitFormsClearOnlyTheirOwnFilter) {
    TSignalFilter f;
    f.SetnNumKanaele(2);
    f.SetVerstaerkung(1.0f);
    for (int n = 0; n < 5; ++n) {
        f.LPFiltNeuArray(0, 100, 0);
        f.HPFiltNeuArray(0, 100, 0);
        f.LPFiltNeu(100, 0);
    }
    // Remembered so that clearing the low-pass can be shown to leave the high-pass sum as it is.
    const qint32 hpSum = f.intFilterChannel(0).hpSum;
    f.LPFiltNeuInit();
    EXPECT_EQ(f.intFilterChannel(0).lpY1, 0);
    EXPECT_EQ(f.intFilterChannel(0).hpSum, hpSum);
    // The first six weights sum to 19, so the sixth step gives 19 * 100 / 25 = 76; a cleared state
    // would give 4.
    EXPECT_EQ(f.LPFiltNeu(100, 0), 76) << "the single-channel state is separate: its sixth step";

    // Refills the low-pass just cleared, so that the last check can tell whether HPFiltNeuInit
    // touched it.
    f.LPFiltNeuArray(0, 100, 0);
    f.HPFiltNeuInit();
    EXPECT_EQ(f.intFilterChannel(0).hpSum, 0);
    EXPECT_NE(f.intFilterChannel(0).lpY1, 0);
}

TEST_F(SignalFilterTest, SingleChannelIntegerFiltersDoNotTouchTheChannelRecords) {
    TSignalFilter f;
    f.LPFiltNeu(25, 0);
    f.HPFiltNeu(25, 0);
    for (int ch = 0; ch < f.nNumKanaele(); ++ch) {
        EXPECT_EQ(f.intFilterChannel(ch).lpY1, 0);
        EXPECT_EQ(f.intFilterChannel(ch).hpSum, 0);
    }
}

TEST_F(SignalFilterTest, ChannelOutsideTheConfiguredOnesIsRefused) {
    TSignalFilter f;
    f.SetnNumKanaele(2);
    f.SetVerstaerkung(1.0f);
    // 2 is the first index past the two configured channels; the limit is the configured count,
    // not the largest possible one.
    for (int channel : {-1, 2, 15, 1000}) {
        EXPECT_EQ(f.LPFiltNeuArray(channel, 25, 0), 0);
        EXPECT_EQ(f.HPFiltNeuArray(channel, 25, 0), 0);
    }
    // Looks at all the rows, not just the configured ones, since a refused call must not leave a
    // trace in a spare row either.
    for (int ch = 0; ch < TSignalFilter::kHistoryRows; ++ch) {
        EXPECT_EQ(f.intFilterChannel(ch).lpY1, 0);
        EXPECT_EQ(f.intFilterChannel(ch).hpSum, 0);
    }
    // The highest valid channel still works and starts from empty state: 25 / 25 = 1.
    EXPECT_EQ(f.LPFiltNeuArray(1, 25, 0), 1);
}

// --------------------------------------------------------------------------------------------- version

TEST_F(SignalFilterTest, VersionBlockReportsItsConstantsAndIgnoresAssignments) {
    TSignalFilter f;
    f.SetasVersion("9.99.999");
    f.SetasVersionDate("1999-01-01");
    f.SetasVersionName("X");
    EXPECT_EQ(f.asVersion(), "2.00.000");
    EXPECT_EQ(f.asVersionDate(), "2020-04-09");
    EXPECT_EQ(f.asVersionName(), "SignalFilter");
    // Three columns of 30, 15 and 15 characters. The date appears as day.month.year here, while
    // asVersionDate returns it year first.
    const QString line = QString("SignalFilter").leftJustified(30) + QString("2.00.000").rightJustified(15) +
                         QString("09.04.2020").rightJustified(15);
    EXPECT_EQ(f.asVersionString(), line);

    // A null list has to be tolerated. With a real list, EVI appends one line per call; the second
    // argument sets the prefix: none for 1, two dashes for 3.
    f.EVI(nullptr, 1);
    QStringList list;
    f.EVI(&list, 1);
    f.EVI(&list, 3);
    EXPECT_EQ(list, (QStringList{line, "--" + line}));
}

} // namespace
