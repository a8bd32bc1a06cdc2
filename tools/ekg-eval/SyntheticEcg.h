#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ekgeval {

// A synthetic ECG at 200 samples per second in recorder digits (about 205 per mV) with known R positions:
// narrow sinus beats with P and T waves, and optionally wide, early ventricular beats followed by a
// compensatory pause. Deterministic for a given seed.
struct SyntheticBeat {
    long long rSample; // position of the R peak (QRS centre)
    bool ventricular;
};

struct SyntheticEcg {
    std::vector<short> samples;
    std::vector<SyntheticBeat> beats;
};

struct SyntheticEcgOptions {
    long long length = 200 * 60;  // samples
    int rr = 160;                 // sinus interval, samples
    int pvcEvery = 0;             // every n-th beat ventricular (0: none)
    double noiseMicrovolt = 10.0; // white noise, standard deviation
    std::uint32_t seed = 1;
};

SyntheticEcg makeSyntheticEcg(const SyntheticEcgOptions& options);
// The same with the classes of the beats in turn from pattern ("N" sinus, "V" ventricular), repeated to
// the end in place of pvcEvery: a V comes 60 % of the interval after the beat before it (so V V at 60 %
// of the interval each), the N after a V after 140 %.
SyntheticEcg makeSyntheticEcg(const SyntheticEcgOptions& options, const std::string& pattern);

} // namespace ekgeval
