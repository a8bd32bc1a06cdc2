#pragma once

#include "Evaluation.h"
#include "Wfdb.h"

#include "db/extdb.h"
#include "ecg/EKGAnal.h"
#include "ecg/SignalFilter.h"
#include "holter/edcLZEKG.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// The Holter path measured on annotated WFDB records: each record becomes a recorder file, is imported
// into a Holter examination and analysed by its own beat detection; the beats are scored as ekg-eval
// scores the detector alone, and compared with the detector alone beat by beat.
namespace holtereval {

struct Options {
    int reference =
        -1; // signal number of the reference channel; -1: the first signal other than the analysis one
};

struct RecordResult {
    ekgeval::RecordScore holter; // every beat of NNN.txt
    ekgeval::RecordScore alone;  // the detector alone, as ekg-eval runs it
    long long analysisBeats = 0; // byQuelle 1 or 3
    long long referenceOnly = 0; // byQuelle 2
    long long differences = 0;   // analysis beats and detector-alone beats that differ in sample or class
    long long lastSamples = 0;   // detector-alone beats reported in the last L samples
    std::vector<std::string> differenceLines;
};

// A record's recorder file in `work`: every signal prepared into work/<s>.s16 (int16 at 200 Hz) and
// interleaved into work/recorder.dat (2 bytes a sample, 2048 as zero line).
struct RecorderFile {
    std::string path;
    int channels = 0;
    int analysis = 0;  // signal number
    int reference = 0; // signal number
    long long samples = 0;
};
RecorderFile writeRecorderFile(const std::string& folder, const std::string& record, const std::string& work,
                               const Options& options);

// A recorder file imported in copy mode into a Holter examination of an unconnected database component
// holding five detectors and two filters, its parameters set in the import order with the settings'
// defaults. The beat step is u->ResetHauptKomplexListe() and u->BDAC().
struct ImportedRecord {
    orv::TExtDB edb;
    std::array<orv::TEKGAnalyse, 5> detectors;
    orv::TSignalFilter rausch, basis;
    std::unique_ptr<orv::TLangzeitEKG> u;
};
std::unique_ptr<ImportedRecord> importRecorderFile(const RecorderFile& rf);

// Analyses one record of `folder` and writes `outFolder`/record.txt. Throws std::runtime_error.
RecordResult evaluateRecord(const std::string& folder, const std::string& record,
                            const std::string& outFolder, const Options& options);

// Writes the WFDB record "holter24" (or "holterH") of `hours` hours into `outFolder` from the records 100 to
// 124 of `mitdb`. Returns the record name.
std::string build24h(const std::string& mitdb, const std::string& outFolder, int hours);

} // namespace holtereval
