/*
 * Builds a test ECG as a sum of Gaussian bumps around known beat positions, then adds white noise
 * and rounds to 16-bit samples. The one-argument overload hands an empty pattern to the
 * two-argument one, which places beats from the pattern or, when that is empty, from pvcEvery.
 * Each beat drawn is also recorded with its position and class.
 */
#include "SyntheticEcg.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ekgeval {

namespace {

constexpr double kDigitsPerMillivolt = 1000.0 / 4.8828125;

void addGauss(std::vector<double>& x, double centre, double sigma, double amplitudeMv) {
    // Cut at five sigma, where exp(-12.5) leaves under 0.001 digit even of the 1.2 mV R wave; the
    // clamping lets a bump hang over either end of x.
    const long long from = std::max(0LL, (long long)std::floor(centre - 5 * sigma));
    const long long to = std::min((long long)x.size() - 1, (long long)std::ceil(centre + 5 * sigma));
    for (long long i = from; i <= to; ++i) {
        const double d = (double(i) - centre) / sigma;
        x[size_t(i)] += amplitudeMv * kDigitsPerMillivolt * std::exp(-0.5 * d * d);
    }
}

void addSinusBeat(std::vector<double>& x, double r) {
    addGauss(x, r - 32, 5.0, 0.12);  // P
    addGauss(x, r - 4, 1.6, -0.10);  // Q
    addGauss(x, r, 2.0, 1.20);       // R
    addGauss(x, r + 4, 1.8, -0.25);  // S
    addGauss(x, r + 56, 10.0, 0.30); // T
}

void addVentricularBeat(std::vector<double>& x, double r) {
    addGauss(x, r - 5, 5.0, 0.6);
    addGauss(x, r + 3, 6.0, 1.1);
    addGauss(x, r + 16, 7.0, -0.5);
    addGauss(x, r + 60, 14.0, -0.45); // discordant T
}

} // namespace

SyntheticEcg makeSyntheticEcg(const SyntheticEcgOptions& options) {
    return makeSyntheticEcg(options, std::string());
}

SyntheticEcg makeSyntheticEcg(const SyntheticEcgOptions& options, const std::string& pattern) {
    SyntheticEcg out;
    std::vector<double> x(size_t(options.length), 0.0);
    std::mt19937 rng(options.seed);
    std::normal_distribution<double> noise(0.0, options.noiseMicrovolt / 4.8828125);
    if (!pattern.empty()) {
        long long last = options.rr / 2;
        bool lastV = false;
        for (size_t n = 0;; ++n) {
            const bool v = pattern[n % pattern.size()] == 'V';
            // With rr 160, N V N falls at 80, 176 and 400: steps of 96 and 224, together two sinus
            // intervals.
            const long long at = n == 0 ? last
                                        : last + (v       ? options.rr * 3 / 5
                                                  : lastV ? options.rr * 7 / 5
                                                          : options.rr);
            // Stopping one interval before the end leaves room for the whole T wave at the default
            // rr.
            if (at >= options.length - options.rr)
                break;
            if (v)
                addVentricularBeat(x, double(at));
            else
                addSinusBeat(x, double(at));
            out.beats.push_back({at, v});
            last = at;
            lastV = v;
        }
    }
    long long r = options.rr / 2;
    int n = 0;
    while (pattern.empty() && r < options.length - options.rr) {
        ++n;
        const bool pvc = options.pvcEvery > 0 && n % options.pvcEvery == 0;
        if (pvc) {
            // Early by 40 % of the interval, then the compensatory pause restores the sinus rhythm.
            const long long early = r - (options.rr * 2) / 5;
            addVentricularBeat(x, double(early));
            out.beats.push_back({early, true});
            // r steps on from the unshifted position: with rr 160 and pvcEvery 3 the third beat
            // moves from 400 to 336, the fourth stays at 560.
            r += options.rr;
            continue;
        }
        addSinusBeat(x, double(r));
        out.beats.push_back({r, false});
        r += options.rr;
    }
    out.samples.resize(x.size());
    // One noise value per sample, drawn in order, so the noise for a seed does not depend on the
    // beats.
    for (size_t i = 0; i < x.size(); ++i)
        out.samples[i] = short(std::clamp(std::lround(x[i] + noise(rng)), -32768L, 32767L));
    return out;
}

} // namespace ekgeval
