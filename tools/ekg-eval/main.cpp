// ekg-eval: runs the beat detector over WFDB records and scores it against their reference annotations.
//   ekg-eval <record-folder> <output-folder> [record ...] [--signal N] [--start SAMPLE]
// The signal is MLII where the record has one, else the first, unless --signal names one. --start begins
// the analysis at that sample of the record (scoring then begins 5 minutes later). Records default to the
// folder's RECORDS list. Per record it writes <output>/NNN.txt with one line per detected beat,
// "sample class", the sample in the record's own time base. Exit code 0 with the table printed, and for
// --help (-h) with the usage on standard output; 1 after a message for input or output it cannot use; 2 for
// a bad command line.

#include "CommandLine.h"
#include "Evaluation.h"
#include "tools/common/ResultOutput.h"
#include "Wfdb.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: ekg-eval <record-folder> <output-folder> [record ...] [--signal N] [--start SAMPLE]\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    orv::tools::takeClosedPipeAsWriteFailure();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (ekgeval::asksForHelp(args)) {
        std::cout << kUsage;
        return orv::tools::resultsWritten("ekg-eval") ? 0 : 1;
    }
    long long chosenSignal = -1;
    long long startSample = 0;
    ekgeval::RecordCommandLine commandLine;
    if (const int rc = ekgeval::parseRecordCommandLine(
            "ekg-eval", args, {{"--signal", &chosenSignal}, {"--start", &startSample}}, usage, commandLine))
        return rc;
    const std::string& folder = commandLine.folder;
    const std::string& outFolder = commandLine.outFolder;
    const std::vector<std::string>& records = commandLine.records;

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
            out.close();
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
    return orv::tools::resultsWritten("ekg-eval") ? 0 : 1;
}
