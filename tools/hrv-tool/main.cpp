// Whole-recording HRV values of an RR interval file, as the long-term ECG computes them.
//   hrv-tool RR-FILE [--segment MS] [--window KIND] [--segments]
// RR-FILE: first line the time of the first beat in seconds, then one RR interval in seconds a line; at
// most 48 hours of intervals. A file whose intervals all last 100 s or more holds milliseconds, not seconds,
// and is refused as such. Exit code 0 with the values printed, and for --help (-h) with the usage on
// standard output; 1 for a file it cannot open (also a folder), input no recording holds, an analysis that
// failed or results it cannot write; 2 for a bad command line, with its reason.
// Positions (the time of each interval's closing beat) and intervals are rounded to whole
// milliseconds, halves upward; every interval counts as NN and as RR. Prints "key=value" lines;
// with --segments also one line per segment result ("segment key=value ...").
#include "ecg/HRVCalculator.h"
#include "HRVWerte.h"
#include "platform/StringTable.h"
#include "tools/common/ResultOutput.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The longest recording taken, as ekg-eval takes two days; at most ten beats a second (600/min, beyond
// any heart) in it. A file (or a stream that never ends) beyond that is refused once it gets there, so
// memory stays bounded. A number is a short text; a longer run of characters is none.
constexpr double kMaxRecordingMs = 48.0 * 3600.0 * 1000.0;
constexpr std::size_t kMaxIntervals = 48 * 3600 * 10;
constexpr std::size_t kMaxToken = 64;
constexpr long long kMaxBytes = (long long)(kMaxIntervals + 1) * 32;

// A whole token as a finite number ("nan", "inf", trailing text and a text longer than any number are not
// numbers here).
bool parseNumber(const std::string& text, double& value) {
    if (text.size() > kMaxToken)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

bool parseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < low || v > high)
        return false;
    value = int(v);
    return true;
}

const char* const kUsage =
    "usage: hrv-tool RR-FILE [--segment MS] [--window 0|1|2|3] [--segments]\n"
    "RR-FILE is text, one number a line (or separated by blanks): first the time of the first beat in\n"
    "seconds, then each RR interval in seconds (0.8, not 800 ms), at most 48 hours of intervals.\n";

// An export in milliseconds (800 for 0.8 s) read as seconds would be one beat every 13 minutes. No heart
// beats less often than once in 100 s over a whole recording, so intervals that all last that long are
// told as what they most likely are.
constexpr double kMillisecondsLooking = 100.0;
const char* const kMillisecondsHint =
    "; the intervals look like milliseconds, the RR file holds seconds (0.8, not 800)";

// A bad command line: what is wrong, then the usage, on standard error.
int usage(const std::string& reason) {
    std::fprintf(stderr, "hrv-tool: %s\n", reason.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

bool isOption(const char* arg) {
    return std::strcmp(arg, "--segment") == 0 || std::strcmp(arg, "--window") == 0 ||
           std::strcmp(arg, "--segments") == 0;
}

// The next blank-separated word, cut after kMaxToken + 1 characters (it is then no number).
bool nextToken(std::istream& in, std::string& token, long long& bytes) {
    token.clear();
    int c = in.get();
    while (c != EOF && std::isspace(c) && bytes <= kMaxBytes) {
        ++bytes;
        c = in.get();
    }
    while (c != EOF && !std::isspace(c)) {
        ++bytes;
        token.push_back(char(c));
        if (token.size() > kMaxToken)
            break;
        c = in.get();
    }
    return !token.empty();
}

// Refuses what no recording holds, with a message naming the line: a first time that is negative, not a
// number or beyond the millisecond positions (int32), an interval that is not a number, rounds to 0 ms or
// less, or is longer than a day, a position past the int32 millisecond range, and intervals beyond two days
// or beyond ten a second.
bool readRR(const char* path, std::vector<int>& pos, std::vector<int>& nn) {
    // A folder opens as a stream that fails at its first read, which would read as an empty file.
    struct stat st {};
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "hrv-tool: %s is a folder, not an RR file\n", path);
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "hrv-tool: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    constexpr double kMaxMs = 2147483647.0;
    constexpr double kDayMs = 86400000.0;
    double shortest = 0.0; // seconds, of the intervals read so far
    auto bad = [path, &shortest](long long line, const char* what, const std::string& text) {
        std::fprintf(stderr, "hrv-tool: %s, value %lld: %s \"%s\"%s\n", path, line, what, text.c_str(),
                     shortest >= kMillisecondsLooking ? kMillisecondsHint : "");
        return false;
    };
    std::string token;
    long long line = 1;
    long long bytes = 0;
    if (!nextToken(in, token, bytes))
        return bad(line, "no time of the first beat", "");
    double first = 0.0;
    if (!parseNumber(token, first))
        return bad(line, "the time of the first beat is not a number", token);
    const double firstMs = std::floor(1000.0 * first + 0.5);
    if (!(firstMs >= 0.0 && firstMs <= kMaxMs))
        return bad(line, "the time of the first beat is negative or beyond the millisecond range", token);
    double sum = 0.0;
    while (nextToken(in, token, bytes)) {
        ++line;
        if (nn.size() >= kMaxIntervals)
            return bad(line, "more intervals than 48 hours hold at ten beats a second", token);
        double rr = 0.0;
        if (!parseNumber(token, rr))
            return bad(line, "the interval is not a number", token);
        const double rrMs = std::floor(1000.0 * rr + 0.5);
        if (!(rrMs >= 1.0 && rrMs <= kDayMs))
            return bad(line, "the interval is not between 1 ms and one day", token);
        shortest = nn.empty() ? rr : std::min(shortest, rr);
        sum += rr;
        if (!(1000.0 * sum <= kMaxRecordingMs))
            return bad(line, "the intervals last longer than 48 hours", token);
        const double posMs = std::floor(1000.0 * (first + sum) + 0.5);
        if (!(posMs <= kMaxMs))
            return bad(line, "the beat lies beyond the millisecond range of positions", token);
        pos.push_back(int(posMs));
        nn.push_back(int(rrMs));
    }
    if (bytes > kMaxBytes)
        return bad(line, "more blank space than any RR file holds", "");
    if (!in.eof()) {
        std::fprintf(stderr, "hrv-tool: cannot read %s\n", path);
        return false;
    }
    if (shortest >= kMillisecondsLooking) {
        std::fprintf(stderr, "hrv-tool: %s: every interval lasts %g s or more%s\n", path,
                     kMillisecondsLooking, kMillisecondsHint);
        return false;
    }
    return true;
}

// End index of every 300 s unit: the last interval whose beat lies in the unit, -1 before the first.
std::vector<int> unitEnds(const std::vector<int>& pos) {
    constexpr int kUnitMs = 300000;
    const int units = pos.empty() ? 0 : pos.back() / kUnitMs + 1;
    std::vector<int> ends(size_t(units), -1);
    int last = -1;
    size_t i = 0;
    for (int u = 0; u < units; ++u) {
        while (i < pos.size() && pos[i] < (qint64(u) + 1) * kUnitMs)
            last = int(i++);
        ends[size_t(u)] = last;
    }
    return ends;
}

} // namespace

int main(int argc, char** argv) {
    orv::tools::takeClosedPipeAsWriteFailure();
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return orv::tools::resultsWritten("hrv-tool") ? 0 : 1;
        }
    // The file comes first; an option in its place is a bad command line, not a file that cannot be opened.
    if (argc < 2)
        return usage("no RR file given");
    if (argv[1][0] == '-' && argv[1][1] != '\0')
        return usage(isOption(argv[1]) ? std::string("the RR file comes before ") + argv[1]
                                       : std::string("unknown option ") + argv[1]);
    int segment = 300000;
    int window = 1;
    bool segments = false;
    for (int i = 2; i < argc; ++i) {
        const bool valued = std::strcmp(argv[i], "--segment") == 0 || std::strcmp(argv[i], "--window") == 0;
        if (valued && i + 1 >= argc)
            return usage(std::string(argv[i]) + " needs a value");
        if (std::strcmp(argv[i], "--segment") == 0) {
            if (!parseInt(argv[++i], 1, 86400000, segment))
                return usage(std::string("--segment takes 1 to 86400000 ms, not ") + argv[i]);
        } else if (std::strcmp(argv[i], "--window") == 0) {
            if (!parseInt(argv[++i], 0, 3, window))
                return usage(std::string("--window takes 0 to 3, not ") + argv[i]);
        } else if (std::strcmp(argv[i], "--segments") == 0)
            segments = true;
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return usage(std::string("unknown option ") + argv[i]);
        else
            return usage(std::string("one RR file only, not also ") + argv[i]);
    }
    std::vector<int> pos;
    std::vector<int> nn;
    if (!readRR(argv[1], pos, nn))
        return 1;
    orv::THRVCalculator calc;
    calc.bSilent = true;
    const int* rows[2] = {pos.data(), nn.data()};
    calc.AssignNNArray(rows, int(nn.size()), 0.0, 0.0);
    std::vector<int> ends = unitEnds(pos);
    const int* rr[3] = {pos.data(), nn.data(), ends.data()};
    calc.AssignRRArray(rr, int(nn.size()), 300, int(ends.size()), 0.0, 0.0);
    if (!calc.CalcHRV(segment, window)) {
        std::fprintf(stderr, "hrv-tool: the analysis failed (%d intervals)\n", int(nn.size()));
        return 1;
    }
    std::fputs(hrvtool::gesamtWerte(calc).c_str(), stdout);
    if (segments) {
        for (int k = 0; k < calc.hrlErgebnisse()->Count(); ++k) {
            const orv::THRVResult& s = *calc.hrlErgebnisse()->GetHRVResults(k);
            std::printf(
                "segment nBeginn=%d nAnzahlNN=%d nMeanNN=%d nSummeNN=%d fVarianz=%.9g fSDNN=%.9g nNN50=%d "
                "nNN20=%d fSD1Quadrat=%.9g fSD2Quadrat=%.9g nModus=%d nModusAnzahl=%d fAMo=%.9g "
                "nHistoMax=%d nHistoMin=%d fTP=%.9g fVLF=%.9g fLF=%.9g fHF=%.9g fVHF=%.9g\n",
                s.nBeginn, s.nAnzahlNN, s.nMeanNN, s.nSummeNN, double(s.fVarianz), double(s.fSDNN), s.nNN50,
                s.nNN20, double(s.fSD1Quadrat), double(s.fSD2Quadrat), s.nModus, s.nModusAnzahl,
                double(s.fAMo), s.nHistoMax, s.nHistoMin, double(s.fTP), double(s.fVLF), double(s.fLF),
                double(s.fHF), double(s.fVHF));
        }
    }
    return orv::tools::resultsWritten("hrv-tool") ? 0 : 1;
}
