// ekg-eval: runs the beat detector over WFDB records and scores it against their reference annotations.
//   ekg-eval <record-folder> <output-folder> [record ...] [--signal N] [--start SAMPLE]
// The signal is MLII where the record has one, else the first, unless --signal names one. --start begins
// the analysis at that sample of the record (scoring then begins 5 minutes later). Records default to the
// folder's RECORDS list. Per record it writes <output>/NNN.txt with one line per detected beat,
// "sample class", the sample in the record's own time base. Bad input ends with a message and exit 1.

#include "Evaluation.h"
#include "Wfdb.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int usage() {
    std::cerr
        << "usage: ekg-eval <record-folder> <output-folder> [record ...] [--signal N] [--start SAMPLE]\n";
    return 2;
}

bool parseCount(const std::string& text, long long& value) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return true;
}

// A record is named by its bare name, as in RECORDS: the input and output files are built from it, so a
// name with a folder part or ".." could reach files outside both folders.
bool isBareRecordName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    long long chosenSignal = -1;
    long long startSample = 0;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--signal" || args[i] == "--start") {
            long long value = 0;
            if (i + 1 >= args.size() || !parseCount(args[i + 1], value)) {
                std::cerr << "ekg-eval: " << args[i] << " needs a number of 0 or more\n";
                return usage();
            }
            (args[i] == "--signal" ? chosenSignal : startSample) = value;
            ++i;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2)
        return usage();
    const std::string folder = positional[0];
    const std::string outFolder = positional[1];
    std::vector<std::string> records(positional.begin() + 2, positional.end());
    if (records.empty()) {
        std::ifstream list(folder + "/RECORDS");
        std::string name;
        while (records.size() < 100000 && list >> name)
            records.push_back(name);
    }
    if (records.empty()) {
        std::cerr << "ekg-eval: no records in " << folder << "\n";
        return 2;
    }
    for (const std::string& record : records) {
        if (!isBareRecordName(record)) {
            std::cerr << "ekg-eval: record name \"" << record
                      << "\" is not a bare name (no folder, no \"..\", no control characters)\n";
            return 2;
        }
    }
    std::error_code ec;
    fs::create_directories(outFolder, ec);
    if (ec) {
        std::cerr << "ekg-eval: cannot create " << outFolder << ": " << ec.message() << "\n";
        return 2;
    }

    std::vector<ekgeval::RecordScore> scores;
    try {
        for (const std::string& record : records) {
            const ekgeval::WfdbHeader header = ekgeval::readHeader(folder, record);
            const int rate = int(header.frequency);
            // The detector is made for a limb-lead-like channel: take MLII where the record has it (in 114 it
            // is the second signal), else the first signal.
            int signal = 0;
            if (chosenSignal >= 0) {
                if (chosenSignal >= header.signalCount)
                    throw std::runtime_error(record + ": no signal " + std::to_string(chosenSignal));
                signal = int(chosenSignal);
            } else {
                for (int s = 0; s < header.signalCount; ++s)
                    if (header.channels[size_t(s)].description == "MLII") {
                        signal = s;
                        break;
                    }
            }
            const std::vector<int> adc = ekgeval::readSignal(folder, header, signal);
            if (startSample >= (long long)adc.size())
                throw std::runtime_error(record + ": --start " + std::to_string(startSample) +
                                         " lies beyond the record's " + std::to_string(adc.size()) +
                                         " samples");
            const std::vector<ekgeval::Detection> detections =
                ekgeval::analyseRecord(adc, header.channels[size_t(signal)], rate, startSample);

            std::ofstream out(outFolder + "/" + record + ".txt");
            for (const ekgeval::Detection& d : detections)
                out << d.sample << ' ' << d.beatClass << '\n';
            if (!out)
                throw std::runtime_error("cannot write " + outFolder + "/" + record + ".txt");

            const auto annotations = ekgeval::readAnnotations(
                folder + "/" + record + ".atr", ekgeval::annotationCapacity(header, (long long)adc.size()));
            scores.push_back(
                ekgeval::scoreRecord(record, annotations, detections, header.frequency, startSample));
        }
    } catch (const std::exception& e) {
        std::cerr << "ekg-eval: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Beat detector against the reference annotations (EC57: 150 ms window, from 5 min";
    if (startSample > 0)
        std::cout << " after the start at sample " << startSample;
    std::cout << ", signal "
              << (chosenSignal < 0 ? std::string("MLII or the first") : std::to_string(chosenSignal)) << ")\n"
              << ekgeval::formatTable(scores);
    return 0;
}
