#include "Wfdb.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace ekgeval {

namespace {

std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "200", "200(1024)", "200/mV", "200(0)/mV": gain, optional baseline, optional units.
void parseGain(const std::string& field, WfdbSignal& sig, bool& hasBaseline) {
    std::string g = field.substr(0, field.find('/'));
    const auto open = g.find('(');
    hasBaseline = false;
    if (open != std::string::npos) {
        const auto close = g.find(')', open);
        sig.baseline = std::stoi(g.substr(open + 1, close - open - 1));
        hasBaseline = true;
        g = g.substr(0, open);
    }
    sig.gain = std::stod(g);
    if (sig.gain == 0.0)
        sig.gain = 200.0; // WFDB default for an unspecified gain
}

} // namespace

WfdbHeader readHeader(const std::string& folder, const std::string& record) {
    const std::string path = folder + "/" + record + ".hea";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    WfdbHeader h;
    std::string line;
    bool recordLine = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        if (recordLine) {
            std::string nameField, freqField;
            fields >> nameField >> h.signalCount >> freqField >> h.sampleCount;
            if (!fields && h.signalCount == 0)
                throw std::runtime_error(path + ": malformed record line");
            h.recordName = nameField.substr(0, nameField.find('/'));
            if (!freqField.empty())
                h.frequency = std::stod(freqField.substr(0, freqField.find_first_of("/(")));
            recordLine = false;
            continue;
        }
        if (int(h.channels.size()) >= h.signalCount)
            break;
        WfdbSignal sig;
        std::string formatField, gainField;
        int adcRes = 0, initValue = 0, checksum = 0, blockSize = 0;
        fields >> sig.fileName >> formatField;
        sig.format = std::stoi(formatField.substr(0, formatField.find_first_of("x:+")));
        bool hasBaseline = false;
        if (fields >> gainField)
            parseGain(gainField, sig, hasBaseline);
        if (!(fields >> adcRes >> sig.adcZero))
            sig.adcZero = 0;
        fields >> initValue >> checksum >> blockSize;
        std::getline(fields >> std::ws, sig.description);
        if (!hasBaseline)
            sig.baseline = sig.adcZero;
        h.channels.push_back(sig);
    }
    if (int(h.channels.size()) != h.signalCount)
        throw std::runtime_error(path + ": fewer signal lines than channels");
    return h;
}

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
        if (s < signal)
            ++position;
        ++inFile;
    }
    const std::vector<unsigned char> bytes = readAll(folder + "/" + sig.fileName);
    const long long pairs = (long long)bytes.size() / 3;
    std::vector<int> all;
    all.reserve(size_t(pairs * 2));
    for (long long p = 0; p < pairs; ++p) {
        const unsigned b0 = bytes[size_t(3 * p)], b1 = bytes[size_t(3 * p + 1)],
                       b2 = bytes[size_t(3 * p + 2)];
        int v0 = int(b0 | ((b1 & 0x0Fu) << 8));
        int v1 = int(b2 | ((b1 & 0xF0u) << 4));
        if (v0 & 0x800)
            v0 -= 0x1000;
        if (v1 & 0x800)
            v1 -= 0x1000;
        all.push_back(v0);
        all.push_back(v1);
    }
    long long frames = (long long)all.size() / inFile;
    if (header.sampleCount > 0 && header.sampleCount < frames)
        frames = header.sampleCount;
    std::vector<int> out(static_cast<size_t>(frames));
    for (long long f = 0; f < frames; ++f)
        out[size_t(f)] = all[size_t(f * inFile + position)];
    return out;
}

std::vector<WfdbAnnotation> readAnnotations(const std::string& path) {
    const std::vector<unsigned char> bytes = readAll(path);
    std::vector<WfdbAnnotation> out;
    long long time = 0;
    int channel = 0, num = 0;
    size_t i = 0;
    auto word = [&bytes](size_t at) { return unsigned(bytes[at]) | (unsigned(bytes[at + 1]) << 8); };
    while (i + 1 < bytes.size()) {
        const unsigned w = word(i);
        i += 2;
        const int a = int(w >> 10);
        const int value = int(w & 0x3FF);
        if (a == 0 && value == 0)
            break; // end of file
        switch (a) {
        case 59: { // SKIP: a 32-bit interval follows, high 16 bits first
            if (i + 3 >= bytes.size())
                throw std::runtime_error(path + ": truncated SKIP");
            const unsigned hi = word(i), lo = word(i + 2);
            i += 4;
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
            channel = value;
            if (!out.empty())
                out.back().channel = channel;
            break;
        case 63: { // AUX: value bytes of text, padded to an even length
            const size_t len = size_t(value);
            if (i + len > bytes.size())
                throw std::runtime_error(path + ": truncated AUX");
            if (!out.empty())
                out.back().aux.assign(reinterpret_cast<const char*>(&bytes[i]), len);
            i += len + (len & 1);
            break;
        }
        default: {
            time += value;
            WfdbAnnotation ann;
            ann.time = time;
            ann.code = a;
            ann.channel = channel;
            ann.num = num;
            out.push_back(ann);
            break;
        }
        }
    }
    return out;
}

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

char annotationMnemonic(int code) {
    static const char table[] = " NLRaVFJASEj/Q~ | sT*D=\"pB^t+u?![]en@xf()r";
    if (code >= 0 && code < int(sizeof table) - 1)
        return table[code];
    return '?';
}

} // namespace ekgeval
