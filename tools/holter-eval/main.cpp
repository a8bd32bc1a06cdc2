// holter-eval: the Holter path on annotated WFDB records, scored as ekg-eval scores the detector alone.
//   holter-eval <record-folder> <output-folder> [record ...] [--reference N]
//   holter-eval --build-24h <mitdb> <folder> [--hours H]
// Per record: a recorder file of all signals (each prepared as ekg-eval prepares one), imported in copy
// mode into a Holter examination of an unconnected database component, analysed by the record's beat
// detection; <output>/NNN.txt holds one beat a line, "sample class". The detector alone runs on the
// analysis signal beside it. Settings come from an empty private configuration (the defaults).

#include "CommandLine.h"
#include "HolterEval.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: holter-eval <record-folder> <output-folder> [record ...] [--reference N]\n"
                 "       holter-eval --build-24h <mitdb> <folder> [--hours H]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    // The record reads and writes its settings: an empty private configuration gives the defaults and
    // leaves the user's alone.
    QTemporaryDir config;
    orv::Registry::setConfigFolder(config.path());

    if (!args.empty() && args[0] == "--build-24h") {
        long long hours = 24;
        if (args.size() == 5 && args[3] == "--hours") {
            if (!ekgeval::parseCount(args[4], hours, 9) || hours < 1 || hours > 96)
                return usage();
        } else if (args.size() != 3)
            return usage();
        try {
            std::cout << holtereval::build24h(args[1], args[2], int(hours)) << "\n";
        } catch (const std::exception& e) {
            std::cerr << "holter-eval: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }

    holtereval::Options options;
    long long reference = options.reference;
    ekgeval::RecordCommandLine commandLine;
    if (const int rc = ekgeval::parseRecordCommandLine("holter-eval", args, {{"--reference", &reference, 9}},
                                                       usage, commandLine))
        return rc;
    options.reference = int(reference);
    const std::string& folder = commandLine.folder;
    const std::string& outFolder = commandLine.outFolder;
    const std::vector<std::string>& records = commandLine.records;
    std::vector<ekgeval::RecordScore> holter, alone;
    try {
        for (const std::string& r : records) {
            const holtereval::RecordResult res = holtereval::evaluateRecord(folder, r, outFolder, options);
            holter.push_back(res.holter);
            alone.push_back(res.alone);
            std::cout << r << ": analysis-detector beats " << res.analysisBeats << ", reference-only "
                      << res.referenceOnly << ", different from the detector alone " << res.differences
                      << ", detector alone in the last samples " << res.lastSamples << "\n";
            for (const std::string& line : res.differenceLines)
                std::cout << "  " << line << "\n";
            std::cout.flush();
        }
    } catch (const std::exception& e) {
        std::cerr << "holter-eval: " << e.what() << "\n";
        return 1;
    }
    std::cout << "\nDetector alone (EC57: 150 ms window, from 5 min, signal MLII or the first)\n"
              << ekgeval::formatTable(alone) << "\nHolter path (every beat of NNN.txt)\n"
              << ekgeval::formatTable(holter);
    return 0;
}
