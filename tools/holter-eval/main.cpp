// holter-eval: the Holter path on annotated WFDB records, scored as ekg-eval scores the detector alone.
//   holter-eval <record-folder> <output-folder> [record ...] [--reference N] [--reference-beats]
//               [--db <file>]
//   holter-eval --build-24h <mitdb> <folder> [--hours H]
// Per record: a recorder file of all signals (each prepared as ekg-eval prepares one), imported in copy
// mode into a Holter examination of an unconnected database component, analysed as an import starts it
// (every step: beats and gap check, events, HRV, statistics, strips, findings text; its time is printed);
// <output>/NNN.txt holds one beat a line, "sample class". The detector alone runs on the
// analysis signal beside it.
// <output>/NNN.events.txt holds one event of the all-events list a line (kind, name, start and end sample,
// beats, heart rate, duration in ms, auto and print flags, tab-separated); NNN.stats.csv the hourly
// statistics export (standard layout unless the configuration asks for the extended one) and
// NNN.findings.txt the findings text; before them the HRV through the record's bridge: NNN.nn.txt the NN
// intervals in hrv-tool's input form and, when the analysis succeeds, NNN.hrv.txt its whole-record values
// as hrv-tool prints them; last NNN.blob, the analysis blob as a host that keeps everything stores it
// (version 8). With --reference-beats the
// beats come from the annotation file in place of detection and gap check. Per record the reference
// rhythm episodes "(VT" (3 beats and more), "(B" (6) and "(T" (9) are matched against the salvo,
// bigeminy and trigeminy events. Settings come from an empty private configuration (the defaults).
// The record reports its progress as to a host; every report must lie within 0-100 (the count of those
// outside is printed, and any makes the exit status 1).
// --db <file>: a new embedded database is made there (the program's first start) with one patient; each
// analysed record is saved under it as a long-term ECG, loaded in full into a second record and compared
// with the first: beats, events, the three statistics, HRV and findings text. A difference (the part and
// its first differing item is printed) makes the exit status 1.
// Exit code 0 when every record was analysed and passed the checks above, and for --help (-h) with the usage
// on standard output; 1 otherwise and for input or output it cannot use; 2 for a bad command line.

#include "CommandLine.h"
#include "HolterEval.h"
#include "tools/common/ResultOutput.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "usage: holter-eval <record-folder> <output-folder> [record ...] [--reference N] "
                           "[--reference-beats] [--db <file>]\n"
                           "       holter-eval --build-24h <mitdb> <folder> [--hours H]\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    orv::tools::takeClosedPipeAsWriteFailure();
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (ekgeval::asksForHelp(args)) {
        std::cout << kUsage;
        return orv::tools::resultsWritten("holter-eval") ? 0 : 1;
    }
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
        return orv::tools::resultsWritten("holter-eval") ? 0 : 1;
    }

    holtereval::Options options;
    // The flag without a value is taken out before the shared parse.
    const auto flag = std::find(args.begin(), args.end(), std::string("--reference-beats"));
    if (flag != args.end()) {
        options.referenceBeats = true;
        args.erase(flag);
    }
    // --db <file>, taken out before the shared parse as well.
    std::string dbFile;
    if (const auto db = std::find(args.begin(), args.end(), std::string("--db")); db != args.end()) {
        if (db + 1 == args.end())
            return usage();
        dbFile = *(db + 1);
        args.erase(db, db + 2);
    }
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
    std::vector<std::pair<std::string, holtereval::RecordResult>> episodes;
    std::unique_ptr<holtereval::EvaluationDatabase> database;
    long long progressReports = 0, progressOutside = 0;
    int roundTrips = 0, roundTripsEqual = 0;
    try {
        if (!dbFile.empty()) {
            database = std::make_unique<holtereval::EvaluationDatabase>(dbFile);
            options.database = database.get();
        }
        for (const std::string& r : records) {
            const holtereval::RecordResult res = holtereval::evaluateRecord(folder, r, outFolder, options);
            holter.push_back(res.holter);
            alone.push_back(res.alone);
            if (!options.referenceBeats) {
                std::cout << r << ": analysis-detector beats " << res.analysisBeats << ", reference-only "
                          << res.referenceOnly << ", different from the detector alone " << res.differences
                          << ", detector alone in the last samples " << res.lastSamples << "\n";
                for (const std::string& line : res.differenceLines)
                    std::cout << "  " << line << "\n";
                std::cout << r << ": whole analysis " << res.analysisSeconds << " s"
                          << (res.analysisOk ? "" : " (a step failed)") << "\n";
            }
            std::cout << r << ": events couplets " << res.couplets << ", runs " << res.runs << ", bigeminy "
                      << res.bigeminy << ", trigeminy " << res.trigeminy << ", quadrigeminy "
                      << res.quadrigeminy;
            for (const holtereval::EpisodeScore& e : res.episodes)
                if (e.episodes > 0)
                    std::cout << "; " << e.rhythm << " >= " << e.minBeats << " beats found " << e.found << "/"
                              << e.episodes;
            std::cout << "\n";
            if (!res.hrv)
                std::cout << r << ": the HRV analysis failed (no " << r << ".hrv.txt)\n";
            for (const holtereval::EpisodeScore& e : res.episodes)
                for (const std::string& m : e.missed)
                    std::cout << "  missed " << e.rhythm << " " << m << "\n";
            std::cout << r << ": progress reports " << res.progress.reports << ", outside 0-100 "
                      << res.progress.outside;
            if (res.progress.outside > 0)
                std::cout << " (first " << res.progress.firstOutside << ")";
            std::cout << "\n";
            progressReports += res.progress.reports;
            progressOutside += res.progress.outside;
            if (res.roundTrip) {
                ++roundTrips;
                if (res.roundTripDifferences.empty()) {
                    ++roundTripsEqual;
                    std::cout << r
                              << ": database round trip equal (beats, events, statistics, HRV, findings; "
                              << "save " << res.saveSeconds << " s, load " << res.loadSeconds << " s)\n";
                } else {
                    std::cout << r << ": database round trip DIFFERENT\n";
                    for (const std::string& d : res.roundTripDifferences)
                        std::cout << "  " << d << "\n";
                }
            }
            episodes.push_back({r, res});
            std::cout.flush();
        }
    } catch (const std::exception& e) {
        std::cerr << "holter-eval: " << e.what() << "\n";
        return 1;
    }
    if (!options.referenceBeats)
        std::cout << "\nDetector alone (EC57: 150 ms window, from 5 min, signal MLII or the first)\n"
                  << ekgeval::formatTable(alone);
    std::cout << "\nHolter path (every beat of NNN.txt" << (options.referenceBeats ? ", reference beats" : "")
              << ")\n"
              << ekgeval::formatTable(holter);
    // Reference episodes over all records.
    std::cout << "\nEvents by record (" << (options.referenceBeats ? "reference beats" : "detector beats")
              << ")\n"
              << "record  couplets  runs  bigem.  trigem.  quadrigem.  (VT found  (B found  (T found\n";
    int tot[3][2] = {};
    for (const auto& [r, res] : episodes) {
        char line[160];
        std::snprintf(line, sizeof line, "%-6s  %8d  %4d  %6d  %7d  %10d", r.c_str(), res.couplets, res.runs,
                      res.bigeminy, res.trigeminy, res.quadrigeminy);
        std::cout << line;
        for (size_t k = 0; k < res.episodes.size() && k < 3; ++k) {
            std::snprintf(line, sizeof line, "  %5d/%-3d", res.episodes[k].found, res.episodes[k].episodes);
            std::cout << line;
            tot[k][0] += res.episodes[k].found;
            tot[k][1] += res.episodes[k].episodes;
        }
        std::cout << "\n";
    }
    for (int k = 0; k < 3; ++k)
        if (tot[k][1] > 0)
            std::cout << (k == 0   ? "(VT"
                          : k == 1 ? "(B"
                                   : "(T")
                      << " episodes found: " << tot[k][0] << " of " << tot[k][1] << " ("
                      << ekgeval::percent(tot[k][0], tot[k][1]) << " %)\n";
    std::cout << "\nProgress reports " << progressReports << ", outside 0-100 " << progressOutside << "\n";
    if (database)
        std::cout << "Database round trip (" << dbFile << "): " << roundTripsEqual << " of " << roundTrips
                  << " records equal\n";
    if (!orv::tools::resultsWritten("holter-eval"))
        return 1;
    return progressOutside == 0 && roundTripsEqual == roundTrips ? 0 : 1;
}
