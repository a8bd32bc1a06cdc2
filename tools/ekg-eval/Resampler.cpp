#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace ekgeval {

namespace {

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum)
            break;
    }
    return sum;
}

} // namespace

Resampler::Resampler(int inRate, int outRate, int halfWidthInInputSamples, double kaiserBeta) {
    if (inRate <= 0 || outRate <= 0)
        throw std::invalid_argument("sampling rates must be positive");
    const int g = std::gcd(inRate, outRate);
    up_ = outRate / g;
    down_ = inRate / g;
    halfTaps_ = halfWidthInInputSamples * up_;
    const double upRate = double(inRate) * up_;
    const double cutoff = 0.45 * std::min(inRate, outRate); // Hz
    const double fc = cutoff / upRate;                      // cycles per up-sampled grid step
    const double i0Beta = besselI0(kaiserBeta);
    const double pi = std::acos(-1.0);
    kernel_.assign(size_t(2 * halfTaps_ + 1), 0.0);
    for (int j = -halfTaps_; j <= halfTaps_; ++j) {
        const double x = 2.0 * fc * j;
        const double sinc = j == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double r = double(j) / halfTaps_;
        const double window = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        // Gain `up` restores the level lost by the zero stuffing of the up-sampled grid.
        kernel_[size_t(j + halfTaps_)] = 2.0 * fc * sinc * window * up_;
    }
    // Polyphase form: an output whose last reachable input m0 lies at grid offset j0 = t + halfTaps - m0 * up
    // (0 <= j0 < up) uses the taps j0, j0 + up, j0 + 2 up, ... of the kernel. Each phase keeps them reversed
    // in one contiguous row, padded in front with zeros to one common length, so an output is a plain dot
    // product over consecutive inputs, summed in the same order (ascending input) with the same products as
    // the direct form; a leading 0 * x adds nothing, so the results are identical.
    taps_ = 2 * halfTaps_ / up_ + 1;
    phases_.assign(size_t(up_) * size_t(taps_), 0.0);
    for (int j0 = 0; j0 < up_; ++j0) {
        double* row = &phases_[size_t(j0) * size_t(taps_)];
        const int used = (2 * halfTaps_ - j0) / up_ + 1;
        for (int q = 0; q < used; ++q)
            row[taps_ - 1 - q] = kernel_[size_t(j0 + q * up_)];
    }
}

std::vector<double> Resampler::process(const std::vector<double>& input) const {
    std::vector<double> out(static_cast<size_t>(outputCount((long long)input.size())));
    run((long long)input.size(), [&input](long long m) { return input[size_t(m)]; },
        [&out](long long k, double v) { out[size_t(k)] = v; });
    return out;
}

} // namespace ekgeval
