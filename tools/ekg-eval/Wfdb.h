#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Minimal reader of WFDB records: the header, format-212 signal files and MIT-format annotation files.
namespace ekgeval {

struct WfdbSignal {
    std::string fileName;
    int format = 0;
    double gain = 200.0; // ADC units per physical unit (mV)
    int baseline = 0;    // ADC value of 0 mV
    int adcZero = 0;
    std::string description;
};

struct WfdbHeader {
    std::string recordName;
    int signalCount = 0;
    double frequency = 250.0;
    long long sampleCount = 0;
    std::vector<WfdbSignal> channels;
};

struct WfdbAnnotation {
    long long time = 0; // sample number
    int code = 0;       // MIT annotation code (1 = N, 5 = V, ...)
    int subtype = 0;
    int channel = 0;
    int num = 0;
    std::string aux;
};

// Annotation codes used by the scorer.
enum : int {
    kAnnNormal = 1,
    kAnnLbbb = 2,
    kAnnRbbb = 3,
    kAnnAberr = 4,
    kAnnPvc = 5,
    kAnnFusion = 6,
    kAnnNpc = 7,
    kAnnApc = 8,
    kAnnSvpb = 9,
    kAnnVesc = 10,
    kAnnNesc = 11,
    kAnnPace = 12,
    kAnnUnknown = 13,
    kAnnVfOn = 32,
    kAnnVfOff = 33,
    kAnnAesc = 34,
    kAnnPfus = 38,
};

// Throws std::runtime_error when the path is not a regular file (after links): a FIFO would block its
// reader for ever, and a device never ends.
void requireRegularFile(const std::string& path);

// Throws std::runtime_error naming the file and what is wrong. Every reader bounds what it reads and keeps
// by the record's declared size, so a device or a damaged file is refused instead of filling memory.
WfdbHeader readHeader(const std::string& folder, const std::string& record);
// The samples of one signal (raw ADC values), in sample order, at most the header's number of samples (the
// whole file when the header gives none and the file is a regular one). Only format 212 is supported.
std::vector<int> readSignal(const std::string& folder, const WfdbHeader& header, int signal);
// The most beat annotations a record of `samples` samples can hold.
long long annotationCapacity(const WfdbHeader& header, long long samples);
// Annotations in time order; SKIP, NUM, SUB, CHN and AUX entries are applied to the annotation they belong
// to. A file with more than maxBeats beat annotations (or four times as many annotations) is refused.
std::vector<WfdbAnnotation> readAnnotations(const std::string& path, long long maxBeats);

// The most sample values (samples times signals) a header may declare, for ekg-eval and holter-eval
// alike: two days of two signals at 360 samples a second, the rate of the reference recordings.
constexpr long long kMaxSampleValues = 48LL * 3600 * 360 * 2;

// The beat labels that ANSI/AAMI EC57 scores: N L R e j A a J S V E F / f Q.
bool isScoredBeat(int code);
char annotationMnemonic(int code);

} // namespace ekgeval
