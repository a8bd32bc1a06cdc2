#pragma once

#include <vector>

namespace ekgeval {

// Rational-rate resampler with a Kaiser-windowed sinc low-pass (zero phase): output sample n lies exactly at
// input position n * inRate / outRate. The cut-off is 45 % of the lower of the two rates, so nothing above
// the output's Nyquist frequency folds back into the band the detector uses.
class Resampler {
public:
    Resampler(int inRate, int outRate, int halfWidthInInputSamples = 32, double kaiserBeta = 8.0);
    std::vector<double> process(const std::vector<double>& input) const;
    int up() const { return up_; }
    int down() const { return down_; }

private:
    int up_ = 1;
    int down_ = 1;
    int halfTaps_ = 0;           // kernel half length on the up-sampled grid
    std::vector<double> kernel_; // index j + halfTaps_ for grid offset j
};

} // namespace ekgeval
