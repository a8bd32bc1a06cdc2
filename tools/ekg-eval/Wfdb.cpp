/*
 * Reads WFDB records from disk: the text header, one signal of a format 212 file and the beat
 * annotations. The header comes first, because its checked frequency, signal count and length set
 * how much of the signal file is decoded and, through annotationCapacity, how many annotations are
 * accepted. Lines, counts and bytes are bounded while reading, so a wrong or endless file ends in
 * an error instead of exhausting memory. Malformed input is reported as std::runtime_error naming
 * the file or record.
 */
#include "Wfdb.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace ekgeval {

namespace {

// A header is a few short text lines; anything far longer is not one (a device, a binary file).
constexpr std::size_t kMaxHeaderLine = 64 * 1024;
// Blank and comment lines count towards this limit too.
constexpr int kMaxHeaderLines = 10000;
constexpr int kMaxSignals = 256;
constexpr double kMaxFrequency = 100000.0;
// The longest record the tool takes: two days at the record's rate.
constexpr double kMaxRecordSeconds = 48.0 * 3600.0;

// getline that refuses a line longer than kMaxHeaderLine instead of growing without end.
bool readLine(std::istream& in, std::string& line, const std::string& path) {
    line.clear();
    char c;
    bool any = false;
    while (in.get(c)) {
        any = true;
        if (c == '\n')
            return true;
        // Tested before the append, so a line of exactly kMaxHeaderLine bytes still passes.
        if (line.size() >= kMaxHeaderLine)
            throw std::runtime_error(path + ": line longer than " + std::to_string(kMaxHeaderLine) +
                                     " bytes, not a WFDB header");
        line.push_back(c);
    }
    // True for a last line without a newline; false only when nothing was left to read.
    return any;
}

// Takes the leading number and ignores what follows it, so "16abc" gives 16. Text without a
// leading number, or a value outside int, throws; going through long long lets the range be
// checked before the narrowing cast.
int parseInt(const std::string& text, const std::string& what, const std::string& path) {
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw std::runtime_error(path + ": " + what + " \"" + text + "\" is not a number");
    return int(v);
}

// Like parseInt, ignores trailing text. std::stod also accepts "inf" and "nan", hence the isfinite
// test; the sign is left to the callers to check.
double parseDouble(const std::string& text, const std::string& what, const std::string& path) {
    std::size_t used = 0;
    double v = 0.0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || !std::isfinite(v))
        throw std::runtime_error(path + ": " + what + " \"" + text + "\" is not a number");
    return v;
}

// "200", "200(1024)", "200/mV", "200(0)/mV": gain, optional baseline, optional units.
void parseGain(const std::string& field, WfdbSignal& sig, bool& hasBaseline, const std::string& path) {
    // The units go first, so a parenthesis in them is not taken for a baseline. "200(1024)/mV"
    // becomes "200(1024)", then baseline 1024 and gain 200. Without a closing parenthesis the rest
    // of the text is parsed as the baseline.
    std::string g = field.substr(0, field.find('/'));
    const auto open = g.find('(');
    hasBaseline = false;
    if (open != std::string::npos) {
        const auto close = g.find(')', open);
        sig.baseline = parseInt(g.substr(open + 1, close - open - 1), "baseline", path);
        hasBaseline = true;
        g = g.substr(0, open);
    }
    sig.gain = parseDouble(g, "gain", path);
    if (sig.gain < 0.0)
        throw std::runtime_error(path + ": negative gain " + g);
    if (sig.gain == 0.0)
        sig.gain = 200.0; // WFDB default for an unspecified gain
}

} // namespace

// Called before a file is opened, since opening or reading a pipe or device could block or never
// end. Symbolic links are followed, so a link to a regular file is accepted.
void requireRegularFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested ahead of ec, because a library may set ec for a missing file as well, and that case
    // has its own message.
    if (status.type() == std::filesystem::file_type::not_found)
        throw std::runtime_error("cannot open " + path);
    if (ec || status.type() != std::filesystem::file_type::regular)
        throw std::runtime_error(path + " is not a regular file");
}

WfdbHeader readHeader(const std::string& folder, const std::string& record) {
    const std::string path = folder + "/" + record + ".hea";
    requireRegularFile(path);
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    WfdbHeader h;
    std::string line;
    bool recordLine = true;
    int lines = 0;
    while (readLine(in, line, path)) {
        if (++lines > kMaxHeaderLines)
            throw std::runtime_error(path + ": more than " + std::to_string(kMaxHeaderLines) + " lines");
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        if (recordLine) {
            std::string nameField, countField, freqField, lengthField;
            fields >> nameField >> countField >> freqField >> lengthField;
            if (countField.empty())
                throw std::runtime_error(path + ": malformed record line");
            h.signalCount = parseInt(countField, "number of signals", path);
            if (h.signalCount < 1 || h.signalCount > kMaxSignals)
                throw std::runtime_error(path + ": " + std::to_string(h.signalCount) + " signals (1 to " +
                                         std::to_string(kMaxSignals) + " are read)");
            h.recordName = nameField.substr(0, nameField.find('/'));
            if (!freqField.empty())
                h.frequency = parseDouble(freqField.substr(0, freqField.find_first_of("/(")),
                                          "sampling frequency", path);
            // Also covers the default kept when the field is absent. The lower bound makes the
            // later divisions by the frequency well defined.
            if (!(h.frequency >= 1.0 && h.frequency <= kMaxFrequency))
                throw std::runtime_error(path + ": sampling frequency " + freqField + " out of range");
            if (!lengthField.empty()) {
                const double length = parseDouble(lengthField, "number of samples", path);
                // 650000 samples at 360 Hz are about 1806 s, far below the limit of 172800 s. A
                // length of 0 passes and means undeclared; readSignal then reads to the end of the
                // file within its own limits.
                if (length < 0.0 || length != std::floor(length) || length / h.frequency > kMaxRecordSeconds)
                    throw std::runtime_error(path + ": number of samples " + lengthField +
                                             " out of range (at most 48 hours are read)");
                h.sampleCount = (long long)length;
                if (double(h.sampleCount) * h.signalCount > double(kMaxSampleValues))
                    throw std::runtime_error(path + ": number of samples " + lengthField + " of " +
                                             std::to_string(h.signalCount) + " signals is more than " +
                                             std::to_string(kMaxSampleValues) + " sample values");
            }
            recordLine = false;
            continue;
        }
        // Lines after the declared number of signals are ignored.
        if (int(h.channels.size()) >= h.signalCount)
            break;
        WfdbSignal sig;
        std::string formatField, gainField;
        int adcRes = 0, initValue = 0, checksum = 0, blockSize = 0;
        fields >> sig.fileName >> formatField;
        if (formatField.empty())
            throw std::runtime_error(path + ": signal line without a format");
        sig.format = parseInt(formatField.substr(0, formatField.find_first_of("x:+")), "format", path);
        bool hasBaseline = false;
        if (fields >> gainField)
            parseGain(gainField, sig, hasBaseline, path);
        // The fields from here on are optional. Once one is missing the stream stays failed, so
        // the reads below it do nothing and the description stays empty.
        if (!(fields >> adcRes >> sig.adcZero))
            sig.adcZero = 0;
        fields >> initValue >> checksum >> blockSize;
        std::getline(fields >> std::ws, sig.description);
        // Must follow the ADC zero field, which stands in when the gain field names no baseline.
        if (!hasBaseline)
            sig.baseline = sig.adcZero;
        h.channels.push_back(sig);
    }
    if (recordLine)
        throw std::runtime_error(path + ": no record line");
    if (int(h.channels.size()) != h.signalCount)
        throw std::runtime_error(path + ": fewer signal lines than channels");
    return h;
}

// Returns the raw ADC values of one signal, without gain or baseline applied. The result can be
// shorter than header.sampleCount when the file ends early.
std::vector<int> readSignal(const std::string& folder, const WfdbHeader& header, int signal) {
    if (signal < 0 || signal >= header.signalCount)
        throw std::runtime_error(header.recordName + ": no signal " + std::to_string(signal));
    const WfdbSignal& sig = header.channels[size_t(signal)];
    if (sig.format != 212)
        throw std::runtime_error(header.recordName + ": only format 212 is supported");
    // Signals sharing the file are interleaved frame by frame; every pair of samples takes three bytes.
    int inFile = 0, position = 0;
    for (int s = 0; s < header.signalCount; ++s) {
        if (header.channels[size_t(s)].fileName != sig.fileName)
            continue;
        // With two signals in one file, inFile is 2 and the second has position 1, so it owns file
        // samples 1, 3, 5 and so on.
        if (s < signal)
            ++position;
        ++inFile;
    }
    const std::string path = folder + "/" + sig.fileName;
    requireRegularFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // Read at most the frames the header declares; without a declared length the file to its end.
    long long frames = header.sampleCount;
    if (frames <= 0)
        frames = std::min((long long)(kMaxRecordSeconds * header.frequency),
                          kMaxSampleValues / header.signalCount);
    std::vector<int> out;
    // Reserve only what the file can hold, so a header declaring far more than its file costs nothing.
    std::error_code ec;
    // A 1950000-byte file holds 1300000 samples, or 650000 for each of two signals. If the size is
    // unknown, out simply grows as needed.
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec)
        out.reserve(size_t(std::min<long long>(frames, (long long)(size / 3 * 2) / inFile + 1)));
    const long long wanted = frames * inFile; // samples of the file to decode
    long long index = 0;
    // The size must stay a multiple of three: the decoding loop starts afresh with each block, so
    // a three-byte group must not straddle two reads.
    std::vector<char> buffer(3 * 16384);
    while (index < wanted) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        const std::streamsize got = in.gcount();
        for (std::streamsize p = 0; p + 2 < got && index < wanted; p += 3) {
            const unsigned b0 = (unsigned char)buffer[size_t(p)], b1 = (unsigned char)buffer[size_t(p + 1)],
                           b2 = (unsigned char)buffer[size_t(p + 2)];
            // The middle byte carries the top four bits of both samples, its low half for the
            // first: bytes E3 33 F3 give 0x3E3 = 995 and 0x3F3 = 1011.
            int v[2] = {int(b0 | ((b1 & 0x0Fu) << 8)), int(b2 | ((b1 & 0xF0u) << 4))};
            for (int k = 0; k < 2 && index < wanted; ++k, ++index) {
                // Sign extension from 12 bits: 0xFFF becomes -1 and 0x800 becomes -2048.
                if (v[k] & 0x800)
                    v[k] -= 0x1000;
                if (index % inFile == position)
                    out.push_back(v[k]);
            }
        }
        // A short read means the end of the file.
        if (got < std::streamsize(buffer.size()))
            break;
    }
    // A partial last frame does not count.
    const long long complete = index / inFile;
    // If two signals share the file and it ends after 5 samples, the first has 3 values and the
    // second 2; both are cut to 2, so signals of one file keep equal length.
    if ((long long)out.size() > complete)
        out.resize(size_t(complete));
    return out;
}

// Upper bound on beats for readAnnotations: 650000 samples at 360 Hz give 18055 + 1000 = 19055.
long long annotationCapacity(const WfdbHeader& header, long long samples) {
    // Ten beats a second (600/min) is beyond any heart; the constant leaves room for short records.
    return (long long)(10.0 * double(samples) / header.frequency) + 1000;
}

// Decodes 16-bit little-endian words, the code in the top 6 bits and a value in the low 10. For an
// annotation the value is the time since the previous one, so times are running sums; codes 59 to
// 63 instead move the time or fill in fields of the annotation before them. The end of the file
// without a closing zero word is accepted.
std::vector<WfdbAnnotation> readAnnotations(const std::string& path, long long maxBeats) {
    requireRegularFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // Bounds for a file that is not what it claims (a device, random bytes): annotations of any kind, and
    // bytes read, in proportion to the beats the record can hold.
    const long long maxAnnotations = 4 * maxBeats;
    // One annotation with a SKIP, NUM, SUB, CHN and the longest AUX takes 1040 bytes, so 1100
    // leaves a margin.
    const long long maxBytes = 64 + maxAnnotations * 1100;
    std::vector<WfdbAnnotation> out;
    long long time = 0, beats = 0, bytesRead = 0;
    int channel = 0, num = 0;
    auto refuse = [&](const std::string& why) {
        throw std::runtime_error(path + ": " + why + " (the record holds at most " +
                                 std::to_string(maxBeats) + " beats)");
    };
    auto word = [&](unsigned& w) {
        unsigned char b[2];
        if (!in.read(reinterpret_cast<char*>(b), 2))
            return false;
        bytesRead += 2;
        w = unsigned(b[0]) | (unsigned(b[1]) << 8);
        return true;
    };
    unsigned w = 0;
    while (word(w)) {
        // Catches long runs of modifier words, which add no annotation and so never reach the
        // other two limits.
        if (bytesRead > maxBytes)
            refuse("longer than any annotation file of the record");
        const int a = int(w >> 10);
        const int value = int(w & 0x3FF);
        if (a == 0 && value == 0)
            break; // end of file
        switch (a) {
        case 59: { // SKIP: a 32-bit interval follows, high 16 bits first
            unsigned hi = 0, lo = 0;
            if (!word(hi) || !word(lo))
                throw std::runtime_error(path + ": truncated SKIP");
            // The signed cast allows steps back in time: FFFF FFF6 is -10. The next annotation
            // still adds its own 10-bit interval on top.
            time += (long long)(std::int32_t)((hi << 16) | lo);
            break;
        }
        case 60: // NUM: applies to the annotation just read and is inherited by the following ones
            num = value;
            if (!out.empty())
                out.back().num = num;
            break;
        case 61: // SUB
            if (!out.empty())
                out.back().subtype = value;
            break;
        case 62: // CHN
            // Kept for the following annotations like num, whereas subtype and aux belong to one
            // annotation only.
            channel = value;
            if (!out.empty())
                out.back().channel = channel;
            break;
        case 63: { // AUX: value bytes of text, padded to an even length
            const size_t len = size_t(value);
            // The padding byte must be read too, or every later word would be misaligned: length 5
            // reads 6 bytes, then drops the last.
            std::string text(len + (len & 1), '\0');
            if (!in.read(text.data(), std::streamsize(text.size())))
                throw std::runtime_error(path + ": truncated AUX");
            bytesRead += (long long)text.size();
            text.resize(len);
            if (!out.empty())
                out.back().aux = std::move(text);
            break;
        }
        default: {
            time += value;
            WfdbAnnotation ann;
            ann.time = time;
            ann.code = a;
            ann.channel = channel;
            ann.num = num;
            if (isScoredBeat(a) && ++beats > maxBeats)
                refuse("more beats than the signal can hold");
            if ((long long)out.size() >= maxAnnotations)
                refuse("more annotations than the signal can hold");
            out.push_back(ann);
            break;
        }
        }
    }
    return out;
}

// Separates heartbeats from other marks; readAnnotations counts only these against maxBeats. Codes
// not listed are not beats.
bool isScoredBeat(int code) {
    switch (code) {
    case kAnnNormal:
    case kAnnLbbb:
    case kAnnRbbb:
    case kAnnAesc:
    case kAnnNesc:
    case kAnnApc:
    case kAnnAberr:
    case kAnnNpc:
    case kAnnSvpb:
    case kAnnPvc:
    case kAnnVesc:
    case kAnnFusion:
    case kAnnPace:
    case kAnnPfus:
    case kAnnUnknown:
        return true;
    default:
        return false;
    }
}

// The code is the index into the table, so 5 gives V. The terminating null is excluded from the
// range, and codes outside it give a question mark.
char annotationMnemonic(int code) {
    static const char table[] = " NLRaVFJASEj/Q~ | sT*D=\"pB^t+u?![]en@xf()r";
    if (code >= 0 && code < int(sizeof table) - 1)
        return table[code];
    return '?';
}

} // namespace ekgeval
