#pragma once

#include "Evaluation.h"
#include "Wfdb.h"

#include "db/extdb.h"
#include "ecg/EKGAnal.h"
#include "ecg/SignalFilter.h"
#include "holter/edcLZEKG.h"

#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

// The Holter path measured on annotated WFDB records: each record becomes a recorder file, is imported
// into a Holter examination and analysed by its own beat detection; the beats are scored as ekg-eval
// scores the detector alone, and compared with the detector alone beat by beat.
namespace holtereval {

class EvaluationDatabase;

// The progress reports of a record: how many came, how many lay outside 0-100 and the first of those.
struct ProgressCount {
    long long reports = 0;
    long long outside = 0;
    std::string firstOutside; // "text: percent"
    void add(const QString& text, int percent);
};

struct Options {
    int reference =
        -1; // signal number of the reference channel; -1: the first signal other than the analysis one
    // The main beat list from the annotation file in place of detection and gap check.
    bool referenceBeats = false;
    // --db: each analysed record is also saved there, loaded into a second record and compared.
    EvaluationDatabase* database = nullptr;
};

// Reference rhythm episodes of one kind ("(VT", "(B", "(T") long enough to call for an event, and how
// many of them overlap an event of the kind that stands for them.
struct EpisodeScore {
    std::string rhythm;
    int kind = 0;
    int minBeats = 0;
    int episodes = 0;
    int found = 0;
    std::vector<std::string> missed; // "start-end (beats)" in record samples
};

struct RecordResult {
    ekgeval::RecordScore holter; // every beat of NNN.txt
    ekgeval::RecordScore alone;  // the detector alone, as ekg-eval runs it
    long long analysisBeats = 0; // byQuelle 1 or 3
    long long referenceOnly = 0; // byQuelle 2
    long long differences = 0;   // analysis beats and detector-alone beats that differ in sample or class
    long long lastSamples = 0;   // detector-alone beats reported in the last L samples
    std::vector<std::string> differenceLines;
    // Events of the all-events list by kind: couplets, runs, bigeminy, trigeminy, quadrigeminy.
    int couplets = 0, runs = 0, bigeminy = 0, trigeminy = 0, quadrigeminy = 0;
    std::vector<EpisodeScore> episodes; // "(VT" >= 3 beats -> kind 17, "(B" >= 6 -> 20, "(T" >= 9 -> 21
    double analysisSeconds = 0;         // the whole analysis (detector beats only)
    bool analysisOk = true;             // its result
    bool hrv = false;                   // the HRV analysis succeeded (NNN.hrv.txt written)
    ProgressCount progress;             // the record's reports, the database's included
    // The database round trip (--db): whether it ran, and per differing part one line (empty: equal).
    bool roundTrip = false;
    std::vector<std::string> roundTripDifferences;
    double saveSeconds = 0, loadSeconds = 0;
};

// The whole analysis as an import starts it: StartAnalyse with lsStartAnalyse 4 (beats and gap check,
// special complexes and events, HRV, the three statistics, strips, findings text). Returns its result;
// seconds receives its wall time.
bool runWholeAnalysis(orv::TLangzeitEKG& u, double& seconds);

// The events of the all-events list into `path` (as buildAndWriteEvents writes them) and the episode
// scores, without building them.
void writeEvents(orv::TLangzeitEKG& u, double inRate, const std::string& path, RecordResult& result,
                 const std::vector<ekgeval::WfdbAnnotation>& annotations);

// `base`.stats.csv and `base`.findings.txt from the statistics and findings text the record holds.
void writeStatisticsFiles(orv::TLangzeitEKG& u, const std::string& base);

// The main beat list from a record's beat annotations: one beat per annotation at its sample at 200 Hz,
// class N for N L R e j, S for A a J S, V for V E, U for F Q, P for paced (/ f); nRR chained.
void beatsFromAnnotations(orv::TLangzeitEKG& u, const std::vector<ekgeval::WfdbAnnotation>& annotations,
                          double inRate);

// The events after the beat step: gap check (detector beats only), prematurity and the event passes.
// Writes one event of the all-events list a line into `path`: kind, name, start and end sample in the
// record's time base, beats, heart rate, duration in ms, auto and print flags.
void buildAndWriteEvents(orv::TLangzeitEKG& u, bool gapCheck, double inRate, const std::string& path,
                         RecordResult& result, const std::vector<ekgeval::WfdbAnnotation>& annotations);

// `base`.nn.txt, the NN intervals the record's HRV bridge hands over in hrv-tool's input form (the first
// position, then one interval a line, seconds with three decimals), and, when the record's last HRV
// analysis succeeded, `base`.hrv.txt, the calculator's whole-record values as hrv-tool prints them.
// Returns whether that analysis succeeded.
bool writeHRVFiles(orv::TLangzeitEKG& u, const std::string& base);

// For beats set from outside: the HRV step as the analysis runs it (window from the setting when the
// record's is out of range, interval 300 s), then writeHRVFiles.
bool runAndWriteHRV(orv::TLangzeitEKG& u, const std::string& base);

// After the events: the interval statistics (setting nLZEKGStatistikIntervallLaenge) with the edited copy
// and the trend, then `base`.stats.csv (the statistics export, one line a line) and `base`.findings.txt
// (the findings text), both UTF-8.
void writeStatisticsAndFindings(orv::TLangzeitEKG& u, const std::string& base);

// Last: `base`.blob, the analysis blob as a host with all four save flags stores it (version 8, with the
// unedited statistics, the event statistics and the check list), for readers outside this program.
void writeAnalysisBlob(orv::TLangzeitEKG& u, const std::string& base);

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
// defaults. The beat step is u->ResetHauptKomplexListe() and u->BDAC(). The record reports its progress
// to the component, which counts the reports into `progress`.
struct ImportedRecord {
    orv::TExtDB edb;
    std::array<orv::TEKGAnalyse, 5> detectors;
    orv::TSignalFilter rausch, basis;
    std::unique_ptr<orv::TLangzeitEKG> u;
    ProgressCount progress;
};
std::unique_ptr<ImportedRecord> importRecorderFile(const RecorderFile& rf);

// What a record loaded from the database lacks against the one saved: per part (beats, events, the
// interval, edited and trend statistics, HRV, the findings text stored in the evaluation record) that
// differs, one line naming the part and its first differing item. Empty when everything came back equal.
std::vector<std::string> compareAnalysis(orv::TLangzeitEKG& saved, orv::TLangzeitEKG& loaded);

// The embedded database of --db: created by the program's own first start (schema and every update) in
// a folder of its own and moved to `path`, which must not exist yet; one patient is stored in it. Throws
// std::runtime_error when it cannot be made.
class EvaluationDatabase {
public:
    explicit EvaluationDatabase(const std::string& path);
    ~EvaluationDatabase();
    EvaluationDatabase(const EvaluationDatabase&) = delete;
    EvaluationDatabase& operator=(const EvaluationDatabase&) = delete;

    // Saves `u` under the patient (long-term ECG save of the complete component), loads it in full into a
    // second record and compares the two (compareAnalysis); a failed save or load is one line. The
    // component's progress reports are counted into result.progress.
    void roundTrip(orv::TLangzeitEKG& u, RecordResult& result);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Analyses one record of `folder` and writes `outFolder`/record.txt. Throws std::runtime_error.
RecordResult evaluateRecord(const std::string& folder, const std::string& record,
                            const std::string& outFolder, const Options& options);

// Writes the WFDB record "holter24" (or "holterH") of `hours` hours into `outFolder` from the records 100 to
// 124 of `mitdb`. Returns the record name.
std::string build24h(const std::string& mitdb, const std::string& outFolder, int hours);

} // namespace holtereval
