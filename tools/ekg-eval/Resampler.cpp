#include "Resampler.h"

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
}

std::vector<double> Resampler::process(const std::vector<double>& input) const {
    const long long n = (long long)input.size();
    const long long outCount = (n * up_ + down_ - 1) / down_;
    std::vector<double> out(size_t(outCount), 0.0);
    for (long long k = 0; k < outCount; ++k) {
        const long long t = k * down_; // output position on the up-sampled grid
        // Input m sits at grid position m * up; use those within the kernel's reach.
        long long mFirst = (t - halfTaps_ + up_ - 1) / up_;
        if (t - halfTaps_ < 0)
            mFirst = -((halfTaps_ - t) / up_);
        long long mLast = (t + halfTaps_) / up_;
        if (mFirst < 0)
            mFirst = 0;
        if (mLast > n - 1)
            mLast = n - 1;
        double acc = 0.0;
        for (long long m = mFirst; m <= mLast; ++m)
            acc += input[size_t(m)] * kernel_[size_t(t - m * up_ + halfTaps_)];
        out[size_t(k)] = acc;
    }
    return out;
}

} // namespace ekgeval
