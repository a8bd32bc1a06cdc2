// ekg-eval: runs the beat detector over WFDB records and scores it against their reference annotations.
//   ekg-eval <record-folder> <output-folder> [record ...] [--signal N]
// The signal is MLII where the record has one, else the first, unless --signal names one.
// Records default to the folder's RECORDS list. Per record it writes <output>/NNN.txt with one line per
// detected beat, "sample class", the sample in the record's own time base.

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

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int chosenSignal = -1;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--signal" && i + 1 < args.size())
            chosenSignal = std::stoi(args[++i]);
        else
            positional.push_back(args[i]);
    }
    if (positional.size() < 2) {
        std::cerr << "usage: ekg-eval <record-folder> <output-folder> [record ...] [--signal N]\n";
        return 2;
    }
    const std::string folder = positional[0];
    const std::string outFolder = positional[1];
    std::vector<std::string> records(positional.begin() + 2, positional.end());
    if (records.empty()) {
        std::ifstream list(folder + "/RECORDS");
        std::string name;
        while (list >> name)
            records.push_back(name);
    }
    if (records.empty()) {
        std::cerr << "ekg-eval: no records in " << folder << "\n";
        return 2;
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
            int signal = chosenSignal;
            if (signal < 0) {
                signal = 0;
                for (int s = 0; s < header.signalCount; ++s)
                    if (header.channels[size_t(s)].description == "MLII") {
                        signal = s;
                        break;
                    }
            }
            const std::vector<int> adc = ekgeval::readSignal(folder, header, signal);
            const std::vector<short> samples =
                ekgeval::prepareSignal(adc, header.channels[size_t(signal)], rate);
            const std::vector<ekgeval::Detection> detections =
                ekgeval::toRecordTime(ekgeval::runDetector(samples), rate);

            std::ofstream out(outFolder + "/" + record + ".txt");
            for (const ekgeval::Detection& d : detections)
                out << d.sample << ' ' << d.beatClass << '\n';
            if (!out)
                throw std::runtime_error("cannot write " + outFolder + "/" + record + ".txt");

            const auto annotations = ekgeval::readAnnotations(folder + "/" + record + ".atr");
            scores.push_back(ekgeval::scoreRecord(record, annotations, detections, header.frequency));
        }
    } catch (const std::exception& e) {
        std::cerr << "ekg-eval: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Beat detector against the reference annotations (EC57: 150 ms window, from 5 min, signal "
              << (chosenSignal < 0 ? std::string("MLII or the first") : std::to_string(chosenSignal)) << ")\n"
              << ekgeval::formatTable(scores);
    return 0;
}
