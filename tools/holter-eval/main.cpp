// holter-eval: the Holter path on annotated WFDB records, scored as ekg-eval scores the detector alone.
//   holter-eval <record-folder> <output-folder> [record ...] [--reference N]
//   holter-eval --build-24h <mitdb> <folder> [--hours H]
// Per record: a recorder file of all signals (each prepared as ekg-eval prepares one), imported in copy
// mode into a Holter examination of an unconnected database component, analysed by the record's beat
// detection; <output>/NNN.txt holds one beat a line, "sample class". The detector alone runs on the
// analysis signal beside it. Settings come from an empty private configuration (the defaults).

#include "HolterEval.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: holter-eval <record-folder> <output-folder> [record ...] [--reference N]\n"
                 "       holter-eval --build-24h <mitdb> <folder> [--hours H]\n";
    return 2;
}

bool parseCount(const std::string& text, long long& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return true;
}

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
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    // The record reads and writes its settings: an empty private configuration gives the defaults and
    // leaves the user's alone.
    QTemporaryDir config;
    orv::Registry::setConfigFolder(config.path());

    if (!args.empty() && args[0] == "--build-24h") {
        long long hours = 24;
        if (args.size() == 5 && args[3] == "--hours") {
            if (!parseCount(args[4], hours) || hours < 1 || hours > 96)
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
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--reference") {
            long long v = 0;
            if (i + 1 >= args.size() || !parseCount(args[i + 1], v))
                return usage();
            options.reference = int(v);
            ++i;
        } else
            positional.push_back(args[i]);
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
        std::cerr << "holter-eval: no records in " << folder << "\n";
        return 2;
    }
    for (const std::string& r : records)
        if (!isBareRecordName(r)) {
            std::cerr << "holter-eval: record name \"" << r << "\" is not a bare name\n";
            return 2;
        }
    std::error_code ec;
    std::filesystem::create_directories(outFolder, ec);
    if (ec) {
        std::cerr << "holter-eval: cannot create " << outFolder << ": " << ec.message() << "\n";
        return 2;
    }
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
