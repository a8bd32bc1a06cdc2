#pragma once

#include <algorithm>
#include <vector>

namespace ekgeval {

// Rational-rate resampler with a Kaiser-windowed sinc low-pass (zero phase): output sample n lies exactly at
// input position n * inRate / outRate. The cut-off is 45 % of the lower of the two rates, so nothing above
// the output's Nyquist frequency folds back into the band the detector uses.
class Resampler {
public:
    Resampler(int inRate, int outRate, int halfWidthInInputSamples = 32, double kaiserBeta = 8.0);
    std::vector<double> process(const std::vector<double>& input) const;

    long long outputCount(long long inputCount) const { return (inputCount * up_ + down_ - 1) / down_; }

    // The same filter over n inputs read through in(m) -> double, handing output k to out(k, value), in
    // order. The inputs are read block by block into a small buffer, so no copy of the whole signal is made.
    template <typename In, typename Out> void run(long long n, In in, Out out) const;
    // The low-pass on the up-sampled grid: index j + halfTaps() for grid offset j.
    const std::vector<double>& kernel() const { return kernel_; }
    int halfTaps() const { return halfTaps_; }
    int up() const { return up_; }
    int down() const { return down_; }

private:
    int up_ = 1;
    int down_ = 1;
    int halfTaps_ = 0;           // kernel half length on the up-sampled grid
    std::vector<double> kernel_; // index j + halfTaps_ for grid offset j
    // A polyphase row for output k and the first input it reads (negative near the start).
    const double* row(long long k, long long& mFirst) const {
        const long long reach = k * down_ + halfTaps_; // grid position of the kernel's far end
        const long long m0 = reach / up_;              // the last input within reach
        mFirst = m0 - taps_ + 1;
        return &phases_[size_t(reach - m0 * up_) * size_t(taps_)];
    }

    int taps_ = 0;               // taps per phase row
    std::vector<double> phases_; // up_ rows of taps_: the kernel split by phase (constructor)
};

template <typename In, typename Out> void Resampler::run(long long n, In in, Out out) const {
    const long long outCount = outputCount(n);
    constexpr long long kBlock = 4096; // outputs per block
    std::vector<double> buffer;
    const long long taps = taps_;
    for (long long k0 = 0; k0 < outCount; k0 += kBlock) {
        const long long k1 = std::min(outCount, k0 + kBlock);
        long long first = 0, last = 0;
        row(k0, first);
        row(k1 - 1, last);
        last += taps - 1;
        // Inputs outside the signal are zero; a zero term leaves the sum unchanged, so padding gives the
        // direct form's results at the edges too.
        buffer.resize(size_t(last - first + 1));
        for (long long m = first; m <= last; ++m)
            buffer[size_t(m - first)] = m >= 0 && m < n ? in(m) : 0.0;
        const double* x = buffer.data() - first;
        long long k = k0;
        // Four outputs at a time: four independent sums, each in the direct form's order (ascending input),
        // so the adds of one output do not wait for each other.
        for (; k + 3 < k1; k += 4) {
            long long m[4];
            const double* h[4];
            for (int i = 0; i < 4; ++i)
                h[i] = row(k + i, m[i]);
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            const double *x0 = x + m[0], *x1 = x + m[1], *x2 = x + m[2], *x3 = x + m[3];
            for (long long q = 0; q < taps; ++q) {
                a0 += x0[q] * h[0][q];
                a1 += x1[q] * h[1][q];
                a2 += x2[q] * h[2][q];
                a3 += x3[q] * h[3][q];
            }
            out(k, a0);
            out(k + 1, a1);
            out(k + 2, a2);
            out(k + 3, a3);
        }
        for (; k < k1; ++k) {
            long long mFirst = 0;
            const double* h = row(k, mFirst);
            double acc = 0.0;
            for (long long q = 0; q < taps; ++q)
                acc += x[mFirst + q] * h[q];
            out(k, acc);
        }
    }
}

} // namespace ekgeval
