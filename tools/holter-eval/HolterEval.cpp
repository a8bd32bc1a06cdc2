/*
 * Turns recorded ECG files with reference annotations into long-term ECG records, runs the
 * analysis on them and scores the result against the annotations. The path is writeRecorderFile
 * (signals resampled to 200 Hz and interleaved), importRecorderFile (file into a TLangzeitEKG),
 * then evaluateRecord, which either takes the beats from the annotations or runs the whole
 * analysis. After that come the output files for beats, events, HRV, statistics and the analysis
 * blob, and the optional round trip through an EvaluationDatabase. The TLangzeitEKG object is the
 * shared state: each step reads what earlier steps left in it, so their order matters. build24h
 * stands apart and strings short records together into one long record in the same file format.
 */
#include "HolterEval.h"

#include "HRVWerte.h"
#include "Resampler.h"

#include "db/DBEnums.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "ecg/EKGAnal.h"
#include "ecg/SignalFilter.h"
#include "holter/edcLZEKG.h"
#include "holter/edcLZEKGPar.h"
#include "records/edcPatient.h"
#include "storage/extdbKomplett.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

namespace holtereval {

namespace {

using ekgeval::kAnalysisRate;

// Samples of one signal of a format-212 file, read forward in blocks and kept in a window, so that a
// whole-day record is never held whole. The resampler asks for ascending inputs block by block and
// reaches back only by its kernel length.
class SignalReader {
public:
    // The file interleaves the samples of count signals; signal is the zero-based one to keep.
    // Binary mode matters because the bytes are packed numbers, not text.
    SignalReader(const std::string& path, int count, int signal, long long frames)
        : in_(path, std::ios::binary), signals_(count), signal_(signal), frames_(frames) {
        if (!in_)
            throw std::runtime_error("cannot open " + path);
    }
    // Decodes further blocks until sample m lies in the window. A sample that has already been
    // dropped cannot be fetched again, so a request before base_ throws instead of returning a
    // wrong value.
    int at(long long m) {
        while (m >= base_ + (long long)window_.size())
            more();
        if (m < base_)
            throw std::runtime_error("signal read backwards");
        return window_[size_t(m - base_)];
    }
    long long frames() const { return frames_; }

private:
    void more() {
        // Keep the last 16384 samples, decode the next block of frames.
        constexpr size_t kKeep = 16384;
        // Dropping from the front must move base_ by the same number, because window_[0] is by
        // definition sample base_. With 20000 samples held, 3616 go and base_ grows by 3616. The
        // caller may therefore reach back at least 16384 samples from the start of the newest
        // block.
        if (window_.size() > kKeep) {
            const size_t drop = window_.size() - kKeep;
            window_.erase(window_.begin(), window_.begin() + long(drop));
            base_ += (long long)drop;
        }
        // 3 * 8192 bytes are whole groups of three, so no group is split between two reads. One
        // block gives 16384 values over all signals, which is 8192 per signal when there are two.
        std::vector<char> buffer(3 * 8192);
        in_.read(buffer.data(), std::streamsize(buffer.size()));
        const std::streamsize got = in_.gcount();
        // A short last block still arrives with a positive count and is decoded. The next call
        // gets nothing, and throwing here ends the loop in at(), which would otherwise wait for a
        // sample that never comes.
        if (got <= 0)
            throw std::runtime_error("signal file ends early");
        // The bound p + 2 < got leaves out one or two stray bytes at the end of the file, which do
        // not make a full group.
        for (std::streamsize p = 0; p + 2 < got; p += 3) {
            const unsigned b0 = (unsigned char)buffer[size_t(p)], b1 = (unsigned char)buffer[size_t(p + 1)],
                           b2 = (unsigned char)buffer[size_t(p + 2)];
            // Three bytes hold two 12-bit values, with the middle byte giving the high four bits
            // of each. Bytes 0x34 0x21 0x05 give 0x134 = 308 and 0x205 = 517.
            int v[2] = {int(b0 | ((b1 & 0x0Fu) << 8)), int(b2 | ((b1 & 0xF0u) << 4))};
            for (int k = 0; k < 2; ++k, ++index_) {
                // Bit 11 is the sign of a 12-bit value: 0xFFF is 4095 and becomes 4095 - 4096 =
                // -1.
                if (v[k] & 0x800)
                    v[k] -= 0x1000;
                // The index counts values across all signals and blocks. It has to outlive a block
                // because groups of two values do not line up with frames when the number of
                // signals is odd.
                if (index_ % signals_ == signal_)
                    window_.push_back(v[k]);
            }
        }
    }
    std::ifstream in_;
    int signals_;
    int signal_;
    long long frames_;
    // Values decoded so far, over all signals of the file; its remainder by signals_ tells which
    // signal the next value belongs to.
    long long index_ = 0;
    // Sample number of window_[0] within the chosen signal.
    long long base_ = 0;
    std::vector<int> window_;
};

// One signal prepared as ekg-eval prepares it (baseline removed, recorder digits, 200 Hz) into a file
// of int16 samples; returns the number of samples.
long long prepareToFile(const std::string& folder, const ekgeval::WfdbHeader& h, int signal,
                        const std::string& out) {
    const ekgeval::WfdbSignal& sig = h.channels[size_t(signal)];
    if (sig.format != 212)
        throw std::runtime_error(h.recordName + ": only format 212 is supported");
    ekgeval::requireRegularFile(folder + "/" + sig.fileName);
    SignalReader reader(folder + "/" + sig.fileName, h.signalCount, signal, h.sampleCount);
    // The gain is in units per millivolt, so 1000 / gain is microvolts per unit: a gain of 200
    // makes one unit 5 microvolts. Dividing by the digit size turns that into recorder digits.
    const double scale = (1000.0 / sig.gain) / ekgeval::kDigitMicrovolt;
    const ekgeval::Resampler resampler(int(h.frequency), kAnalysisRate);
    std::ofstream f(out, std::ios::binary);
    std::vector<short> block;
    long long count = 0;
    // The resampler pulls inputs through the first function and hands over results through the
    // second. Memory use is therefore bounded by the reader's window and one block of 65536
    // samples, whatever the length of the record.
    resampler.run(
        h.sampleCount, [&](long long m) { return (reader.at(m) - sig.baseline) * scale; },
        [&](long long, double v) {
            // Limited before narrowing, since a value beyond 16 bits would otherwise wrap round to
            // the opposite sign.
            block.push_back(short(std::clamp(std::lround(v), -32768L, 32767L)));
            if (block.size() == 65536) {
                f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 2));
                block.clear();
            }
            ++count;
        });
    // Writes the rest that did not fill a block; with an empty block this writes zero bytes.
    f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 2));
    // Closed before the test, so that an error while the last buffered bytes are flushed also
    // shows in the stream state.
    f.close();
    if (!f)
        throw std::runtime_error("cannot write " + out);
    return count;
}

// Chooses the signal by its description "MLII" and falls back to the first signal when none
// carries it. The result is a zero-based index.
int analysisSignal(const ekgeval::WfdbHeader& h) {
    for (int s = 0; s < h.signalCount; ++s)
        if (h.channels[size_t(s)].description == "MLII")
            return s;
    return 0;
}

struct Beat {
    long long sample;
    int code;
};

} // namespace

// Works in two passes: each signal is first resampled to a file of its own, then the files are
// read side by side and interleaved. Neither pass holds a whole signal in memory. The returned
// struct names the file, its channel count, the zero-based analysis and reference signals and the
// samples per channel.
RecorderFile writeRecorderFile(const std::string& folder, const std::string& record, const std::string& work,
                               const Options& options) {
    const ekgeval::WfdbHeader h = ekgeval::readHeader(folder, record);
    if (h.signalCount < 1 || h.sampleCount <= 0)
        throw std::runtime_error(record + ": no signal or no length");
    const int a = analysisSignal(h);
    int r = options.reference;
    if (r >= h.signalCount)
        throw std::runtime_error(record + ": no signal " + std::to_string(r));
    // A negative option means automatic: the reference is a signal other than the analysis signal
    // where there is one. Analysis 0 gives reference 1, analysis 1 or 2 gives 0, and a record with
    // a single signal uses it for both.
    if (r < 0)
        r = h.signalCount > 1 ? (a == 0 ? 1 : 0) : a;
    const int n = h.signalCount;
    std::filesystem::create_directories(work);
    // The signals share one length and one pair of rates, so the count from the last one stands
    // for each of them.
    long long samples = 0;
    for (int s = 0; s < n; ++s)
        samples = prepareToFile(folder, h, s, work + "/" + std::to_string(s) + ".s16");
    const std::string recorder = work + "/recorder.dat";
    {
        std::vector<std::ifstream> in;
        for (int s = 0; s < n; ++s)
            in.emplace_back(work + "/" + std::to_string(s) + ".s16", std::ios::binary);
        std::ofstream out(recorder, std::ios::binary);
        constexpr long long kBlock = 65536;
        std::vector<short> col(kBlock);
        std::vector<unsigned char> frame(size_t(kBlock) * size_t(n) * 2);
        for (long long done = 0; done < samples; done += kBlock) {
            // The last block is shorter: 100000 samples are taken as 65536 and then 34464. Reads
            // and writes below use k and not the buffer size, or old buffer content would be
            // written at the end.
            const long long k = std::min(kBlock, samples - done);
            for (int s = 0; s < n; ++s) {
                in[size_t(s)].read(reinterpret_cast<char*>(col.data()), std::streamsize(k * 2));
                for (long long i = 0; i < k; ++i) {
                    // 2048 is the zero line; the stored value is read back as value - 2048 in 16 bits.
                    const int v = std::clamp(int(col[size_t(i)]), -2048, 32767) + 2048;
                    // Low byte first, frame by frame. A sample of -100 becomes 1948 = 0x079C and
                    // is stored as 9C 07. The largest value, 32767 + 2048 = 34815, still fits 16
                    // unsigned bits. With three channels, sample 10 of signal 1 starts at byte (10
                    // * 3 + 1) * 2 = 62.
                    frame[size_t((i * n + s) * 2)] = (unsigned char)(v & 0xff);
                    frame[size_t((i * n + s) * 2 + 1)] = (unsigned char)(v >> 8);
                }
            }
            out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(k * n * 2));
        }
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + recorder);
    }
    return {recorder, n, a, r, samples};
}

// Wires the component first, then creates the record, sets its header, loads the file and sets the
// analysis parameters last. The caller gets one object that holds the component, detectors,
// filters, record and progress count together. The recorder file is used up by the import.
std::unique_ptr<ImportedRecord> importRecorderFile(const RecorderFile& rf) {
    // Two bytes per sample and channel: 24 hours of three signals at 200 Hz are 17280000 * 3 * 2 =
    // 103680000 bytes.
    const qint64 fileSize = qint64(rf.samples) * rf.channels * 2;
    // An unconnected database component with five detectors and two filters, a record in copy mode.
    auto ir = std::make_unique<ImportedRecord>();
    orv::TExtDB& edb = ir->edb;
    auto& detectors = ir->detectors;
    // The component receives plain pointers to members of the ImportedRecord, and so does the
    // progress callback below. That object must outlive every use of the record; passing on its
    // unique_ptr is fine, because the object itself stays in place.
    edb.ekgaEKGAnalyse = &detectors[0];
    edb.ekgaEKGAnalyseReferenz = &detectors[1];
    edb.ekgaPlaus1 = &detectors[2];
    edb.ekgaPlaus2 = &detectors[3];
    edb.ekgaPlaus3 = &detectors[4];
    edb.sfLZEKGK = &ir->rausch;
    edb.sfLZEKGTP = &ir->basis;
    ir->u = std::make_unique<orv::TLangzeitEKG>(QStringLiteral("HOLTEREVAL"), edb.GetdmPat(), nullptr, false);
    orv::TLangzeitEKG& u = *ir->u;
    // The record reports to the component, as one a host works on does; the component counts.
    u.edbUntersuchung = &edb;
    edb.OnDBProgress = [progress = &ir->progress](QObject*, const QString& s1, const QString&, const QString&,
                                                  int percent) { progress->add(s1, percent); };
    const int a = rf.analysis, r = rf.reference, n = rf.channels;
    const std::string& recorder = rf.path;
    const std::string record = recorder;
    orv::TLZEKGAnalyseParameterSatz p;
    orv::TLZEKGStreifenAuswahl st;
    orv::LZEKGAnalyseParameterAusRegistryLesen(p);
    orv::LZEKGStreifenAuswahlAusRegistryLesen(st);
    const orv::TDateTime beginn = 36526.0 + 8.0 / 24; // 01.01.2000 08:00
    u.SetzeHeaderSonderDatenAufnPar(QStringLiteral("holter-eval"), 0, fileSize, beginn, 0, n, 2,
                                    kAnalysisRate, 0.0048828125, nullptr, 0, nullptr, 0, false, 0, 0);
    // The record counts signals from 1 while RecorderFile counts from 0, so analysis 0 and
    // reference 1 go in as 1 and 2. The same shift appears again in SetzeAnalyseParameter below.
    u.SetzeAuswerteParameter(a + 1, r + 1, p.dVVorzeitProzent);
    if (u.LoadFromFile(QString::fromStdString(recorder), 0, false) < 0)
        throw std::runtime_error(record + ": the recorder file could not be imported");
    // Null with a count of zero hands over empty lists: the recorder file holds signal samples and
    // nothing else.
    u.SetzePatEventData(nullptr, 0, nullptr);
    u.SetzeTCMedZeitData(nullptr, 0);
    u.SetzePacerData(nullptr, 0);
    // The detection limits come from the parameter set and the strip limits from the strip
    // selection, both read above. A refusal ends the import, so a caller never gets a record
    // without its parameters.
    if (!u.SetzeAnalyseParameter(
            int(fileSize), p.nTachykardieSchlaege, p.nBradykardieSchlaege, p.nTachykardieHF, p.nBradykardieHF,
            p.nVTachHF, p.nSTachHF, p.dPause1Dauer, p.dPause2Dauer, p.dPause3Dauer, p.bKeineSAusw, n, a + 1,
            r + 1, p.dVVorzeitProzent, p.dSVorzeitProzent, st.ereignisArten, st.nStrMax, st.nStrMaxST,
            st.nStrMaxProInt, st.nStrMaxGlBezProInt, st.nStrMaxGlBez, st.nStrMinAbstGlBez, 2, 0, 0))
        throw std::runtime_error(record + ": analysis parameters refused");
    return ir;
}

// With options.referenceBeats the annotated beats replace the detection, so that events, HRV and
// statistics are judged without detection errors. Otherwise the whole analysis runs, and its beats
// are also compared with those of a detector fed directly with the same prepared signal.
RecordResult evaluateRecord(const std::string& folder, const std::string& record,
                            const std::string& outFolder, const Options& options) {
    const ekgeval::WfdbHeader h = ekgeval::readHeader(folder, record);
    const int inRate = int(h.frequency);
    const std::string work = outFolder + "/." + record + ".work";
    // Removes the work folder on every way out, exceptions included. The error_code form keeps a
    // failed removal from throwing out of the destructor. The imported record is declared later
    // and so is destroyed first, while the folder still exists.
    struct Cleanup {
        std::string path;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } cleanup{work};
    const RecorderFile rf = writeRecorderFile(folder, record, work, options);
    const int a = rf.analysis;
    const long long samples = rf.samples;
    std::unique_ptr<ImportedRecord> imported = importRecorderFile(rf);
    std::filesystem::remove(rf.path); // the import deletes the recorder file
    orv::TLangzeitEKG& u = *imported->u;
    const auto annotations = ekgeval::readAnnotations(folder + "/" + record + ".atr",
                                                      ekgeval::annotationCapacity(h, h.sampleCount));
    RecordResult res;
    // Nothing has been analysed in this branch, so the events, HRV and statistics are built here
    // step by step from the annotated beats before each is written.
    if (options.referenceBeats) {
        beatsFromAnnotations(u, annotations, inRate);
        std::vector<ekgeval::Detection> beats;
        std::ofstream out(outFolder + "/" + record + ".txt");
        for (int i = 0; i < u.ekgklHauptKomplexe->Count(); ++i) {
            const orv::TEKGKomplex* k = u.ekgklHauptKomplexe->GetEKGKomplexe(i);
            // Beat positions count samples at the analysis rate, the annotations count at the
            // record's own rate. In a 360 Hz record, position 1000 at 200 Hz is sample 1800.
            const long long sample = std::llround(double(k->nPos) * inRate / kAnalysisRate);
            out << sample << ' ' << k->cKlasse << '\n';
            beats.push_back({sample, k->byTyp, k->nTemplate});
        }
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + outFolder + "/" + record + ".txt");
        res.holter = ekgeval::scoreRecord(record, annotations, beats, h.frequency);
        buildAndWriteEvents(u, false, inRate, outFolder + "/" + record + ".events.txt", res, annotations);
        res.hrv = runAndWriteHRV(u, outFolder + "/" + record);
        writeStatisticsAndFindings(u, outFolder + "/" + record);
        writeAnalysisBlob(u, outFolder + "/" + record);
        // Copied before the round trip, which goes on counting in res.progress; a later copy would
        // overwrite the reports from saving and loading.
        res.progress = imported->progress;
        if (options.database != nullptr)
            options.database->roundTrip(u, res);
        return res;
    }
    // The return value is only noted in the result. What stops the evaluation is a record without
    // any analysed data, tested next.
    res.analysisOk = runWholeAnalysis(u, res.analysisSeconds);
    if (u.AnalyseHeaderV4.nAnalysiert == 0)
        throw std::runtime_error(record + ": beat detection failed");
    // Length of the stretch at the end that is kept out of the comparison with the lone detector.
    // It is the larger of the two lengths and at least 1: lengths of 40 and 25 give 40, lengths of
    // 0 and 0 give 1.
    const int L = std::max(std::max(u.nRauschBufferLen, 1), std::max(u.nTPPhasenVerschiebung, 0));

    std::vector<ekgeval::Detection> holter;
    std::set<std::pair<long long, int>> analysisBeats;
    {
        std::ofstream out(outFolder + "/" + record + ".txt");
        for (int i = 0; i < u.ekgklHauptKomplexe->Count(); ++i) {
            const orv::TEKGKomplex* k = u.ekgklHauptKomplexe->GetEKGKomplexe(i);
            // Beats with source 0 are neither written nor scored.
            if (k->byQuelle == 0)
                continue;
            const long long sample = std::llround(double(k->nPos) * inRate / kAnalysisRate);
            out << sample << ' ' << k->cKlasse << '\n';
            holter.push_back({sample, k->byTyp, k->nTemplate});
            // Beats with source 2 are scored with the others but stay out of analysisBeats: the
            // lone detector below sees the analysis signal alone and could not confirm them.
            if (k->byQuelle == 2)
                ++res.referenceOnly;
            else {
                ++res.analysisBeats;
                // Kept as the position at the analysis rate, not as the converted sample, so that
                // the comparison is exact and free of rounding.
                analysisBeats.insert({k->nPos, k->byTyp});
            }
        }
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + outFolder + "/" + record + ".txt");
    }
    // Rounding to the record's rate can put a beat at or behind the last sample; such a beat lies
    // outside the record and is left out of the scoring.
    std::erase_if(holter, [&](const ekgeval::Detection& d) { return d.sample >= h.sampleCount; });

    // The detector alone on the same prepared analysis signal, read block by block, with ekg-eval's flush.
    std::vector<ekgeval::Detection> alone;
    std::set<std::pair<long long, int>> aloneBeats;
    {
        std::ifstream in(work + "/" + std::to_string(a) + ".s16", std::ios::binary);
        // A fresh detector, reset before its first sample, so that nothing from the analysis above
        // reaches this run.
        orv::TEKGAnalyse d;
        d.ResBDAC();
        std::vector<short> block(65536);
        short last = 0;
        short type = 0, templ = 0, noise = 0, hf = 0, front = 0, back = 0, begin = 0, end = 0, iso = 0;
        // The loop runs on past the end and repeats the last sample, because the detector reports
        // a beat some samples after it happened. Without this the last beats would never be
        // reported.
        for (long long i = 0; i < samples + ekgeval::kFlushSamples; ++i) {
            // Refills the block each time i reaches a multiple of 65536, which keeps i % 65536 the
            // right index for the sample below.
            if (i < samples && i % 65536 == 0)
                in.read(reinterpret_cast<char*>(block.data()),
                        std::streamsize(std::min<long long>(65536, samples - i) * 2));
            if (i < samples)
                last = block[size_t(i % 65536)];
            const short delay = d.BDAC(last, type, templ, noise, hf, front, back, begin, end, iso);
            // A result other than 0 reports a beat that many samples back: a delay of 60 at i =
            // 5000 places it at 4940. Positions at or behind the end come from the repeated
            // samples and are dropped.
            if (delay != 0 && i - delay < samples) {
                alone.push_back({i - delay, type, templ});
                // The time of the report decides here, not the beat's position. Beats reported
                // within the last L samples or during the flush are counted apart and not
                // compared.
                if (i >= samples - L)
                    ++res.lastSamples;
                else
                    aloneBeats.insert({i - delay, type});
            }
        }
    }
    // Position and type must both match. A beat found at 4940 with type 1 here and type 5 there
    // counts twice, once in each of the two loops. The count has no limit, while the loops share a
    // limit of 20 text lines.
    for (const auto& b : analysisBeats)
        if (!aloneBeats.count(b)) {
            ++res.differences;
            if (res.differenceLines.size() < 20)
                res.differenceLines.push_back("holter " + std::to_string(b.first) + " " +
                                              std::to_string(b.second));
        }
    for (const auto& b : aloneBeats)
        if (!analysisBeats.count(b)) {
            ++res.differences;
            if (res.differenceLines.size() < 20)
                res.differenceLines.push_back("alone " + std::to_string(b.first) + " " +
                                              std::to_string(b.second));
        }
    // Converted after the comparison, which needs positions at the analysis rate; the scoring
    // needs them at the record's rate.
    alone = ekgeval::toRecordTime(alone, inRate);
    std::erase_if(alone, [&](const ekgeval::Detection& d) { return d.sample >= h.sampleCount; });

    res.holter = ekgeval::scoreRecord(record, annotations, holter, h.frequency);
    writeEvents(u, inRate, outFolder + "/" + record + ".events.txt", res, annotations);
    res.hrv = writeHRVFiles(u, outFolder + "/" + record);
    writeStatisticsFiles(u, outFolder + "/" + record);
    writeAnalysisBlob(u, outFolder + "/" + record);
    res.alone = ekgeval::scoreRecord(record, annotations, alone, h.frequency);
    res.progress = imported->progress;
    if (options.database != nullptr)
        options.database->roundTrip(u, res);
    return res;
}

// Counts each report and, apart from that, those outside 0 to 100. Only the first of these keeps
// its text: after reports of 50, -1 and 120, reports is 3, outside is 2 and firstOutside ends in
// ": -1".
void ProgressCount::add(const QString& text, int percent) {
    ++reports;
    if (percent >= 0 && percent <= 100)
        return;
    if (outside++ == 0)
        firstOutside = text.toStdString() + ": " + std::to_string(percent);
}

// ---------------------------------------------------------------------------------------------------
// The database round trip

namespace {

// The beat in its stored form. Comparing these bytes covers every field that is encoded, without a
// list of fields to keep up to date here.
QByteArray beatBytes(const orv::TEKGKomplex& k) {
    QByteArray b(k.streamBytes(), '\0');
    k.encode(b.data());
    return b;
}

// Same idea as beatBytes, but an event writes itself to a stream, so a buffer over the byte array
// collects it.
QByteArray eventBytes(const orv::TEKGEreignis& e) {
    QByteArray b;
    QBuffer buffer(&b);
    buffer.open(QIODevice::WriteOnly);
    e.Write(&buffer);
    return b;
}

std::string beatText(const orv::TEKGKomplex& k) {
    return "position " + std::to_string(k.nPos) + " class " + std::string(1, k.cKlasse) + " type " +
           std::to_string(int(k.byTyp)) + " source " + std::to_string(int(k.byQuelle));
}

std::string eventText(const orv::TEKGEreignis& e) {
    return "kind " + std::to_string(int(e.eaTyp)) + " \"" + e.GetasBeschreibung().toStdString() + "\" " +
           std::to_string(e.nStart) + "-" + std::to_string(e.nEnde) + " beats " + std::to_string(e.nAnzahl);
}

// The first line where two texts differ, as "line N: 'a' / 'b'"; empty when they are equal.
std::string firstDifferentLine(const std::string& a, const std::string& b) {
    if (a == b)
        return {};
    const QStringList la = QString::fromStdString(a).split(u'\n'),
                      lb = QString::fromStdString(b).split(u'\n');
    for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const QString x = i < la.size() ? la[i] : QStringLiteral("(none)");
        const QString y = i < lb.size() ? lb[i] : QStringLiteral("(none)");
        if (x != y)
            return "line " + std::to_string(i + 1) + ": '" + x.toStdString() + "' / '" + y.toStdString() +
                   "'";
    }
    // Reached when the texts differ as bytes but no pair of decoded lines does, so unequal texts
    // never return the empty string that stands for equal.
    return "line ends differ";
}

// The findings text stored in the evaluation record (Windows-1252), empty when it holds none.
std::string storedFindings(orv::TLangzeitEKG& u) {
    QIODevice* st =
        u.lzekgParAusw != nullptr ? u.lzekgParAusw->EsName(QStringLiteral("Befund"))->stAkt : nullptr;
    if (st == nullptr)
        return {};
    // Read from the start and put back to the start, so that the next reader of this stream is not
    // left at its end.
    st->seek(0);
    const QByteArray bytes = st->readAll();
    st->seek(0);
    // Each byte becomes one character in the same way for both records, so equal bytes give equal
    // texts in the comparison.
    return QString::fromLatin1(bytes).toStdString();
}

// A fixed text stands for a missing HRV result: two records without one count as equal, and a
// result lost on one side shows up as a difference.
std::string hrvText(const orv::TLangzeitEKG& u) {
    if (u.bHRVFehler || !u.hrvcHRV)
        return "(no HRV)";
    return hrvtool::gesamtWerte(*u.hrvcHRV);
}

} // namespace

// The first argument is the saved record, the second the loaded one. Each list adds at most a line
// for differing counts and a line for its first differing entry, since one lost entry shifts those
// behind it and would flood the report. An empty result means that no difference was found.
std::vector<std::string> compareAnalysis(orv::TLangzeitEKG& a, orv::TLangzeitEKG& b) {
    std::vector<std::string> out;
    {
        const orv::TEKGKomplexList &x = *a.ekgklHauptKomplexe, &y = *b.ekgklHauptKomplexe;
        if (x.Count() != y.Count())
            out.push_back("beats: " + std::to_string(x.Count()) + " saved, " + std::to_string(y.Count()) +
                          " loaded");
        for (int i = 0; i < std::min(x.Count(), y.Count()); ++i) {
            const orv::TEKGKomplex &p = *x.GetEKGKomplexe(i), &q = *y.GetEKGKomplexe(i);
            if (beatBytes(p) != beatBytes(q)) {
                out.push_back("beats: beat " + std::to_string(i) + " differs (" + beatText(p) + " / " +
                              beatText(q) + ")");
                break;
            }
        }
    }
    {
        // A missing event list counts as an empty one. With a count of 0 on either side the loop
        // does not run, so neither pointer is used when it is null.
        const orv::TEKGEreignisList* x = a.EreignisListe(orv::ekgeAlle);
        const orv::TEKGEreignisList* y = b.EreignisListe(orv::ekgeAlle);
        const int nx = x ? x->Count() : 0, ny = y ? y->Count() : 0;
        if (nx != ny)
            out.push_back("events: " + std::to_string(nx) + " saved, " + std::to_string(ny) + " loaded");
        for (int i = 0; i < std::min(nx, ny); ++i) {
            const orv::TEKGEreignis &p = *x->GetEKGEreignisse(i), &q = *y->GetEKGEreignisse(i);
            if (eventBytes(p) != eventBytes(q)) {
                out.push_back("events: event " + std::to_string(i) + " differs (" + eventText(p) + " / " +
                              eventText(q) + ")");
                break;
            }
        }
    }
    // The records are compared byte for byte: the block has no padding (doubles first, then 32-bit words).
    static_assert(sizeof(orv::_TLZEKGStatistik) == 416);
    // Pointers to members let one loop handle the three statistics; a further one needs just
    // another row with its vector, count and interval.
    struct Statistik {
        const char* name;
        const std::vector<orv::_TLZEKGStatistik> orv::TLangzeitEKG::*p;
        qint32 orv::TLangzeitEKG::*n;
        qint32 orv::TLangzeitEKG::*intervall;
    };
    for (const Statistik& s :
         {Statistik{"interval statistics", &orv::TLangzeitEKG::pStatistik, &orv::TLangzeitEKG::nStatistik,
                    &orv::TLangzeitEKG::nStatistikIntervall},
          Statistik{"edited statistics", &orv::TLangzeitEKG::pStatistikEdit,
                    &orv::TLangzeitEKG::nStatistikEdit, &orv::TLangzeitEKG::nStatistikEditIntervall},
          Statistik{"trend statistics", &orv::TLangzeitEKG::pStatistikTrend,
                    &orv::TLangzeitEKG::nStatistikTrend, &orv::TLangzeitEKG::nStatistikTrendIntervall}}) {
        const int nx = a.*s.n, ny = b.*s.n;
        // With different counts or interval lengths the records no longer describe the same
        // stretches of time, so comparing them one by one would say nothing.
        if (nx != ny || a.*s.intervall != b.*s.intervall) {
            out.push_back(std::string(s.name) + ": " + std::to_string(nx) + " records of " +
                          std::to_string(a.*s.intervall) + " s saved, " + std::to_string(ny) + " of " +
                          std::to_string(b.*s.intervall) + " s loaded");
            continue;
        }
        const auto &x = a.*s.p, &y = b.*s.p;
        for (int i = 0; i < nx; ++i) {
            // The count is a field separate from the vector, so the index is checked against both
            // vectors before they are read.
            if (size_t(i) >= x.size() || size_t(i) >= y.size()) {
                out.push_back(std::string(s.name) + ": record " + std::to_string(i) + " missing");
                break;
            }
            // Doubles are compared by their bits: 0.0 and -0.0 count as different, while two NaN
            // values with the same bits count as equal.
            if (std::memcmp(&x[size_t(i)], &y[size_t(i)], sizeof(orv::_TLZEKGStatistik)) != 0) {
                out.push_back(std::string(s.name) + ": record " + std::to_string(i) + " differs (beats " +
                              std::to_string(x[size_t(i)].nSchlaege) + " / " +
                              std::to_string(y[size_t(i)].nSchlaege) + ")");
                break;
            }
        }
    }
    if (const std::string d = firstDifferentLine(hrvText(a), hrvText(b)); !d.empty())
        out.push_back("HRV: " + d);
    if (const std::string d = firstDifferentLine(storedFindings(a), storedFindings(b)); !d.empty())
        out.push_back("findings: " + d);
    return out;
}

// The patient is created on the data module of ext. It is declared after ext and is therefore
// destroyed before it.
struct EvaluationDatabase::Impl {
    std::unique_ptr<orv::TExtDBKomplett> ext;
    std::unique_ptr<orv::TPatient> patient;
    ProgressCount* progress = nullptr; // the record's count during a round trip
};

// Works with two connections: the first creates the database in a temporary folder and is closed,
// the second opens the moved file and stays open for the round trips. A failure at any step
// throws, so a finished object is connected and has its patient stored.
EvaluationDatabase::EvaluationDatabase(const std::string& path) : d_(std::make_unique<Impl>()) {
    const QString target = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    // Tested before anything is created, so an existing database is left untouched.
    if (QFileInfo::exists(target))
        throw std::runtime_error(path + " exists already; --db creates a new database");
    // The program's own first start makes its default database (schema, every update, forced writes on)
    // in a data folder of its own beside the target; the finished file is then moved there.
    QTemporaryDir data(QFileInfo(target).absolutePath() + QStringLiteral("/.holter-eval-db-XXXXXX"));
    if (!data.isValid())
        throw std::runtime_error("cannot make a folder beside " + path);
    // What the program's start installs: the patient's training data and the load profiles the first
    // start fills in.
    orv::RegisterPatTrKDat();
    orv::RegisterLastProfilForUpdate();
    orv::RegisterLastProfileSet();
    // The data folder is a setting of the class and not of one object, so the previous value is
    // kept and put back as soon as the database exists.
    const QString previous = orv::TExtDB::setDefaultDataFolderForTesting(data.path());
    QString made;
    {
        orv::TExtDBKomplett first;
        first.bShowConnectProgress = true; // the full connect: the update runs
        first.SetbAktiv(true);
        // The outcome is taken before the connection is switched off again, since the same flag
        // reports both.
        const bool ok = first.bAktiv;
        first.SetbAktiv(false);
        // Must be asked while the temporary folder is still set; after the next line the default
        // path would be a different one.
        made = orv::TExtDB::defaultDBFile();
        // Put back before the test below, so that a failed creation also leaves the previous
        // folder in force.
        orv::TExtDB::setDefaultDataFolderForTesting(previous);
        if (!ok)
            throw std::runtime_error("the database could not be created (" + made.toStdString() + ")");
    }
    // Runs after the first component has disconnected and gone out of scope. QFile::rename does
    // not overwrite, so a target that has appeared in the meantime makes it fail. The temporary
    // folder with whatever is left in it goes at the end of the constructor.
    if (!QFile::rename(made, target))
        throw std::runtime_error("cannot move the new database to " + path);

    auto& ext = d_->ext;
    ext = std::make_unique<orv::TExtDBKomplett>();
    ext->SetibpProtocol(orv::Local);
    ext->SetasDBFile(target);
    ext->awTyp = orv::awEKG;
    // Everything the analysis blob can carry is saved.
    ext->bLZEKGStatOrgSave = ext->bLZEKGEStatOrgSave = ext->bLZEKGCKSave = ext->bLZEKGKanInvSave = true;
    // The callback is installed once but counts into whichever record is in a round trip. Outside
    // of one the pointer is null and reports are ignored, such as those of the connect below.
    ext->OnDBProgress = [this](QObject*, const QString& s1, const QString&, const QString&, int percent) {
        if (d_->progress != nullptr)
            d_->progress->add(s1, percent);
    };
    ext->SetbAktiv(true);
    if (!ext->bAktiv)
        throw std::runtime_error("no connection to " + path);
    auto& p = d_->patient;
    // One made-up patient is stored once, and the long-term ECGs of all round trips are saved
    // under it. An empty key from the insert means that it was not stored.
    p = std::make_unique<orv::TPatient>(orv::awEKG, ext->GetdmPat(), false);
    p->EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Auswertung");
    p->EsName(QStringLiteral("Vorname"))->vWert = QStringLiteral("Holter");
    p->EsName(QStringLiteral("Geschlecht"))->vWert = QStringLiteral("W");
    if (p->InsertIntoDBSur(&ext->GetdmPat()->ibdbZelkova, orv::TDataSetList{}, nullptr).isEmpty())
        throw std::runtime_error("the patient could not be stored in " + path);
}

// Disconnects while patient and component both still exist; Impl destroys them afterwards.
EvaluationDatabase::~EvaluationDatabase() {
    if (d_->ext)
        d_->ext->SetbAktiv(false);
}

// Saves the record, loads it into a second, empty one and compares the two. A failed save or load
// is reported as a difference and does not throw, so the other results of the record are kept.
void EvaluationDatabase::roundTrip(orv::TLangzeitEKG& u, RecordResult& res) {
    res.roundTrip = true;
    d_->progress = &res.progress;
    // Clears the pointer on every way out, because it refers to the caller's result, which may be
    // gone by the next progress report.
    struct Reset {
        ProgressCount*& p;
        ~Reset() { p = nullptr; }
    } reset{d_->progress};
    orv::TExtDBKomplett& ext = *d_->ext;
    auto t0 = std::chrono::steady_clock::now();
    const QString key = ext.SpeichereLangzeitEKG(&u, d_->patient.get());
    res.saveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (key.isEmpty()) {
        res.roundTripDifferences.push_back("save: the long-term ECG was not saved");
        return;
    }
    // Handed to the load to be filled. The returned pointer serves only as the sign of success;
    // the comparison reads this object.
    orv::TLangzeitEKG back(QString(), ext.GetdmPat(), d_->patient.get(), false);
    t0 = std::chrono::steady_clock::now();
    orv::TLangzeitEKG* loaded = ext.LadeLangzeitEKG(key, &back);
    res.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (loaded == nullptr) {
        res.roundTripDifferences.push_back("load: the long-term ECG " + key.toStdString() +
                                           " was not loaded");
        return;
    }
    res.roundTripDifferences = compareAnalysis(u, back);
}

// ---------------------------------------------------------------------------------------------------
// Events

void beatsFromAnnotations(orv::TLangzeitEKG& u, const std::vector<ekgeval::WfdbAnnotation>& annotations,
                          double inRate) {
    // The annotated beats replace the list that is there, so no detected beat is left among them.
    u.ResetHauptKomplexListe();
    orv::TEKGKomplex* vorher = nullptr;
    for (const ekgeval::WfdbAnnotation& a : annotations) {
        // Paced beats and fusions of paced and normal beats are let in besides the scored ones.
        // Rhythm labels, noise marks and the like are passed over.
        if (!ekgeval::isScoredBeat(a.code) && a.code != ekgeval::kAnnPace && a.code != ekgeval::kAnnPfus)
            continue;
        char klasse = 0;
        // Folds the annotation letters into five classes. A letter without a class is skipped and
        // leaves no gap, because the distance below is taken between beats that were really added.
        switch (ekgeval::annotationMnemonic(a.code)) {
        case 'N':
        case 'L':
        case 'R':
        case 'e':
        case 'j':
            klasse = 'N';
            break;
        case 'A':
        case 'a':
        case 'J':
        case 'S':
            klasse = 'S';
            break;
        case 'V':
        case 'E':
            klasse = 'V';
            break;
        case 'F':
        case 'Q':
            klasse = 'U';
            break;
        case '/':
        case 'f':
            klasse = 'P';
            break;
        default:
            continue;
        }
        auto* k = new orv::TEKGKomplex();
        // The inverse of the conversion in evaluateRecord: time 1800 in a 360 Hz record becomes
        // position 1000 at 200 Hz.
        k->nPos = int(std::llround(double(a.time) * kAnalysisRate / inRate));
        k->cKlasse = klasse;
        // The numeric type has to agree with the class letter, since the scoring receives this
        // number and not the letter: 'V' gives 5, and 'U' ends in the last branch with 13.
        k->byTyp = quint8(klasse == 'N'   ? 1
                          : klasse == 'S' ? 2
                          : klasse == 'V' ? 5
                          : klasse == 'P' ? 12
                                          : 13);
        // Neither the 0 that evaluateRecord passes over nor the 2 that it counts as coming from
        // the reference signal alone.
        k->byQuelle = 1;
        // The distance belongs to the earlier beat of a pair, so it is set once the next one is
        // known: positions 1000 and 1180 give the first beat 180. The last beat keeps the value it
        // was created with.
        if (vorher != nullptr)
            vorher->nRR = k->nPos - vorher->nPos;
        u.ekgklHauptKomplexe->Add(k);
        vorher = k;
    }
}

// Writes the beat distances in any case, and the HRV values only when the record has them. False
// means that no .hrv.txt was written; a failed write throws.
bool writeHRVFiles(orv::TLangzeitEKG& u, const std::string& base) {
    {
        int count = 0;
        auto nn = u.GetRPosNNDistArray(count);
        std::ofstream out(base + ".nn.txt");
        char line[32];
        // Milliseconds as seconds with three decimals, done in whole numbers so that nothing is
        // rounded: 845 gives 0.845 and 1005 gives 1.005.
        auto sekunden = [&](int ms) {
            std::snprintf(line, sizeof line, "%d.%03d\n", ms / 1000, ms % 1000);
            out << line;
        };
        sekunden(count > 0 ? nn->rpos[0] : 0);
        for (int i = 0; i < count; ++i)
            sekunden(nn->dist[size_t(i)]);
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + base + ".nn.txt");
    }
    if (u.bHRVFehler || !u.hrvcHRV)
        return false;
    std::ofstream out(base + ".hrv.txt");
    out << hrvtool::gesamtWerte(*u.hrvcHRV);
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + base + ".hrv.txt");
    return true;
}

// For records that have not been through the whole analysis: sets version, window and interval,
// computes the HRV and writes it. The interval is 300 seconds, that is five minutes.
bool runAndWriteHRV(orv::TLangzeitEKG& u, const std::string& base) {
    u.nHRVVersion = 1;
    // A window number outside 0 to 3 is replaced by the default before it is passed on to the
    // computation.
    if (u.nHRVFenster < 0 || u.nHRVFenster > 3)
        u.nHRVFenster = u.LZEKGFensterHRV;
    u.nHRVIntervallSek = 300;
    u.HRVAnalyse(u.nHRVFenster, u.nHRVIntervallSek);
    return writeHRVFiles(u, base);
}

// For beats that did not come from the whole analysis, whose statistics therefore have to be built
// first. After a whole analysis evaluateRecord calls writeStatisticsFiles directly.
void writeStatisticsAndFindings(orv::TLangzeitEKG& u, const std::string& base) {
    // As the analysis builds them: interval statistics with their edited copy, then the trend.
    u.StatistikNeu(u.nLZEKGStatistikIntervallLaenge, false, 30, 10);
    u.StatistikEditNeu();
    u.StatistikTrendNeu(u.nLZEKGStatistikTrendIntervallLaenge, false, 100, 70);
    writeStatisticsFiles(u, base);
}

void writeStatisticsFiles(orv::TLangzeitEKG& u, const std::string& base) {
    QStringList lines;
    u.GetStatistikASCII(&lines);
    {
        std::ofstream out(base + ".stats.csv");
        for (const QString& line : lines)
            out << line.toStdString() << '\n';
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + base + ".stats.csv");
    }
    std::ofstream out(base + ".findings.txt");
    out << u.GetasBefundText().toStdString() << '\n';
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + base + ".findings.txt");
}

void writeAnalysisBlob(orv::TLangzeitEKG& u, const std::string& base) {
    // Stored as by a host that keeps everything: version 8 with the unedited statistics, the event
    // statistics and the check list.
    u.bLZEKGStatOrgSave = u.bLZEKGEStatOrgSave = u.bLZEKGCKSave = u.bLZEKGKanInvSave = true;
    u.StatistikOrgSaveNeu();
    u.EStatistikOrgSaveNeu();
    u.CKLNeu();
    // Packs the lists of the record into its blob, so the statistics and the check list must have
    // been built before this call.
    if (!u.AnalyseDatenVonListeInBlob())
        throw std::runtime_error("cannot write the analysis blob of " + base);
    // The stream belongs to the record and is used again by a later save, so it is put back to its
    // start after reading.
    QIODevice* s = u.bdAnalyse->Inhalt->stAkt;
    s->seek(0);
    const QByteArray bytes = s->readAll();
    s->seek(0);
    std::ofstream out(base + ".blob", std::ios::binary);
    out.write(bytes.constData(), bytes.size());
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + base + ".blob");
}

// Empties the lists of special beats and events and builds them anew from the current main beats,
// so a repeated call does not carry over old entries. The optional gap check comes first because
// the event passes work on the beats it leaves behind.
void buildAndWriteEvents(orv::TLangzeitEKG& u, bool gapCheck, double inRate, const std::string& path,
                         RecordResult& res, const std::vector<ekgeval::WfdbAnnotation>& annotations) {
    if (gapCheck) {
        int luecken = 0;
        u.LueckenPruefen(1, 1, luecken, false);
    }
    u.ResetSonderKomplexListen();
    u.ResetEreignisListen();
    if (!u.SonderKomplexEreignisListenErzeugen(false))
        throw std::runtime_error(path + ": the event passes failed");
    writeEvents(u, inRate, path, res, annotations);
}

// Runs the analysis to its end in this call. The seconds are set on failure too, so the caller can
// report them either way.
bool runWholeAnalysis(orv::TLangzeitEKG& u, double& seconds) {
    u.lsStartAnalyse = 4;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = u.StartAnalyse();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ok;
}

// Does two things in one pass over the event list: writes one tab-separated line per event and
// counts the ventricular kinds. The spans collected on the way are then matched with the rhythm
// episodes of the annotations.
void writeEvents(orv::TLangzeitEKG& u, double inRate, const std::string& path, RecordResult& res,
                 const std::vector<ekgeval::WfdbAnnotation>& annotations) {
    const orv::TEKGKomplexList& beats = *u.ekgklHauptKomplexe;
    // An event end is stored in one of three ways: 0 or more is an index into the beat list, -1
    // means none, and anything lower is a negated position. So -5000 is position 5000, or sample
    // 9000 in a 360 Hz record. An index without a beat gives -1.
    auto sample = [&](int v, int fallback) -> long long {
        long long p;
        if (v >= 0) {
            const orv::TEKGKomplex* k = beats.GetEKGKomplexe(v);
            if (k == nullptr)
                return -1;
            p = k->nPos;
        } else if (v == -1)
            return fallback;
        else
            p = -(long long)v;
        return std::llround(double(p) * inRate / kAnalysisRate);
    };
    struct Span {
        int kind;
        long long from, to;
    };
    std::vector<Span> spans;
    std::ofstream out(path);
    const orv::TEKGEreignisList* alle = u.EreignisListe(orv::ekgeAlle);
    for (int i = 0; alle != nullptr && i < alle->Count(); ++i) {
        const orv::TEKGEreignis* e = alle->GetEKGEreignisse(i);
        const long long von = sample(e->nStart, -1);
        // An event without an end of its own ends where it starts, so it still has a place for the
        // matching below.
        const long long bis = sample(e->nEnde, von);
        const int rate = u.GetnAbtastRate();
        // The duration is in samples: 500 at 200 per second are 2500 ms. Widened before the
        // multiplication, which could overflow 32 bits. A negative duration or an unknown rate is
        // written as -1.
        const long long ms = e->nDauer >= 0 && rate > 0 ? (long long)e->nDauer * 1000 / rate : -1;
        out << int(e->eaTyp) << '\t' << e->GetasBeschreibung().toStdString() << '\t' << von << '\t' << bis
            << '\t' << e->nAnzahl << '\t' << e->nHF << '\t' << ms << '\t' << int(e->bAuto) << '\t'
            << int(e->bDrucken) << '\n';
        spans.push_back({int(e->eaTyp), von, bis});
        switch (e->eaTyp) {
        case orv::ekgeVPaar:
            ++res.couplets;
            break;
        case orv::ekgeVRun:
            ++res.runs;
            break;
        case orv::ekgeBigeminus:
            ++res.bigeminy;
            break;
        case orv::ekgeTrigeminus:
            ++res.trigeminy;
            break;
        case orv::ekgeQuadrigeminus:
            ++res.quadrigeminy;
            break;
        default:
            break;
        }
    }
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);

    // Reference rhythm episodes: from a rhythm label to the next one (or the end).
    res.episodes.clear();
    // Each row ties a rhythm label to the event kind that should cover it and to the fewest
    // reference beats an episode must have to be counted.
    for (const auto& [rhythm, kind, minBeats] :
         {std::tuple{"(VT", int(orv::ekgeVRun), 3}, std::tuple{"(B", int(orv::ekgeBigeminus), 6},
          std::tuple{"(T", int(orv::ekgeTrigeminus), 9}}) {
        EpisodeScore sc;
        sc.rhythm = rhythm;
        sc.kind = kind;
        sc.minBeats = minBeats;
        res.episodes.push_back(sc);
    }
    std::vector<long long> beatTimes;
    for (const ekgeval::WfdbAnnotation& a : annotations)
        if (ekgeval::isScoredBeat(a.code))
            beatTimes.push_back(a.time);
    // The binary searches below need ascending times.
    std::sort(beatTimes.begin(), beatTimes.end());
    std::vector<std::pair<long long, std::string>> labels;
    // Code 28 marks a rhythm change. Going through c_str() cuts the text at its first zero byte,
    // since a padding byte would make the comparison with "(VT" fail.
    for (const ekgeval::WfdbAnnotation& a : annotations)
        if (a.code == 28 && !a.aux.empty() && a.aux[0] == '(')
            labels.push_back({a.time, std::string(a.aux.c_str())});
    for (size_t j = 0; j < labels.size(); ++j) {
        const long long t0 = labels[j].first;
        // The last label holds to the end of the record, expressed as the largest possible time.
        const long long t1 =
            j + 1 < labels.size() ? labels[j + 1].first : std::numeric_limits<long long>::max();
        // A label that matches no row, such as "(N", opens no episode but still ends the one
        // before it.
        for (EpisodeScore& sc : res.episodes) {
            if (labels[j].second != sc.rhythm)
                continue;
            // The beats from this label up to, but not including, the next one. With beats at 100,
            // 400, 700 and 1000 and labels at 300 and 1000, the two beats at 400 and 700 belong to
            // the first label.
            const auto b0 = std::lower_bound(beatTimes.begin(), beatTimes.end(), t0);
            const auto b1 = std::lower_bound(beatTimes.begin(), beatTimes.end(), t1);
            const int n = int(b1 - b0);
            if (n < sc.minBeats || n <= 0)
                continue;
            // The test above guarantees at least one beat, so both ends can be read.
            const long long first = *b0, last = *(b1 - 1);
            ++sc.episodes;
            // Any overlap between the event and the stretch from first to last beat counts as
            // found. An episode of 1000-3000 is found by an event of 2900-4000, because 2900 <=
            // 3000 and 4000 >= 1000. Events without a known start are left out.
            const bool hit = std::any_of(spans.begin(), spans.end(), [&](const Span& sp) {
                return sp.kind == sc.kind && sp.from >= 0 && sp.from <= last && sp.to >= first;
            });
            if (hit)
                ++sc.found;
            else
                sc.missed.push_back(std::to_string(first) + "-" + std::to_string(last) + " (" +
                                    std::to_string(n) + " beats)");
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// The long record

namespace {

// Writes annotations as 16-bit words, with the code in the upper six bits and the time since the
// previous annotation in the lower ten. add is called in order of time, and finish once at the
// end.
class AnnotationWriter {
public:
    explicit AnnotationWriter(const std::string& path) : out_(path, std::ios::binary) {}
    void add(long long time, int code, const std::string& aux) {
        long long delta = time - last_;
        if (delta < 0)
            delta = 0;
        // Ten bits hold at most 1023. A longer step goes ahead as a skip word with code 59 and a
        // 32-bit number, high half first: 70000 becomes the words 60416, 1 and 4464. The
        // annotation itself then carries a step of 0.
        if (delta > 1023) {
            word(59u << 10);
            word(unsigned((delta >> 16) & 0xffff));
            word(unsigned(delta & 0xffff));
            delta = 0;
        }
        word((unsigned(code) << 10) | unsigned(delta));
        if (!aux.empty()) {
            const size_t len = std::min<size_t>(aux.size(), 255);
            // A text follows its annotation as code 63 with the length in the lower bits. An odd
            // length gets a zero byte so that the next word starts on an even place: "(AFIB" takes
            // 5 bytes and one of padding.
            word((63u << 10) | unsigned(len));
            out_.write(aux.data(), std::streamsize(len));
            if (len % 2)
                out_.put('\0');
        }
        last_ = time;
    }
    // A zero word marks the end for readers. Write errors of the whole file are noticed here, so
    // the file counts as written only after this call.
    void finish() {
        word(0);
        out_.close();
        if (!out_)
            throw std::runtime_error("cannot write the annotation file");
    }

private:
    // Low byte first, byte by byte, so the file does not depend on the byte order of the machine.
    void word(unsigned w) {
        out_.put(char(w & 0xff));
        out_.put(char((w >> 8) & 0xff));
    }
    std::ofstream out_;
    long long last_ = 0;
};

} // namespace

// Prepares each source record once at 200 Hz, then appends the records in turn, starting over
// after the last, until the wanted hours are full. Signals and annotations are shifted together.
// The third signal is the difference of the first two. Returns the record name, which
// evaluateRecord can take with outFolder.
std::string build24h(const std::string& mitdb, const std::string& outFolder, int hours) {
    const std::string name = "holter" + std::to_string(hours);
    // Samples per signal: 24 hours at 200 Hz are 17280000. Widened first so that many hours do not
    // overflow.
    const long long total = (long long)hours * 3600 * kAnalysisRate;
    std::vector<std::string> records;
    // The numbering of the source records has gaps, so a number without a header file is passed
    // over.
    for (int rec = 100; rec <= 124; ++rec)
        if (std::filesystem::exists(mitdb + "/" + std::to_string(rec) + ".hea"))
            records.push_back(std::to_string(rec));
    if (records.empty())
        throw std::runtime_error("no records 100 to 124 in " + mitdb);
    std::filesystem::create_directories(outFolder);
    const std::string work = outFolder + "/." + name + ".work";
    std::filesystem::create_directories(work);

    // Each record's three signals at 200 Hz, prepared once.
    struct Part {
        std::string record;
        long long samples;
    };
    std::vector<Part> parts;
    for (const std::string& rec : records) {
        const ekgeval::WfdbHeader h = ekgeval::readHeader(mitdb, rec);
        const int a = analysisSignal(h);
        // The same choice as the automatic reference in writeRecorderFile.
        const int o = h.signalCount > 1 ? (a == 0 ? 1 : 0) : a;
        const long long n1 = prepareToFile(mitdb, h, a, work + "/" + rec + ".1");
        prepareToFile(mitdb, h, o, work + "/" + rec + ".2");
        parts.push_back({rec, n1});
    }

    std::ofstream dat(outFolder + "/" + name + ".dat", std::ios::binary);
    AnnotationWriter atr(outFolder + "/" + name + ".atr");
    long long written = 0;
    std::vector<unsigned char> pending;
    int pendingCount = 0;
    std::array<int, 2> pair{};
    auto put = [&](int v) {
        // Limits the value to 12 bits and keeps it until a second one is there, since three bytes
        // always hold two values. This is the inverse of SignalReader: 308 and 517 are written as
        // 0x34 0x21 0x05. With three signals a pair can reach across two frames, so the half pair
        // is carried over between calls.
        pair[size_t(pendingCount++)] = std::clamp(v, -2048, 2047) & 0xfff;
        if (pendingCount == 2) {
            dat.put(char(pair[0] & 0xff));
            dat.put(char(((pair[0] >> 8) & 0x0f) | ((pair[1] >> 4) & 0xf0)));
            dat.put(char(pair[1] & 0xff));
            pendingCount = 0;
        }
    };
    for (size_t p = 0; written < total; p = (p + 1) % parts.size()) {
        const Part& part = parts[p];
        // The last part is cut to what is still missing, so the record ends exactly at total.
        const long long take = std::min(part.samples, total - written);
        std::ifstream s1(work + "/" + part.record + ".1", std::ios::binary),
            s2(work + "/" + part.record + ".2", std::ios::binary);
        std::vector<short> b1(65536), b2(65536);
        for (long long i = 0; i < take; i += 65536) {
            const long long k = std::min<long long>(65536, take - i);
            s1.read(reinterpret_cast<char*>(b1.data()), std::streamsize(k * 2));
            s2.read(reinterpret_cast<char*>(b2.data()), std::streamsize(k * 2));
            for (long long j = 0; j < k; ++j) {
                put(b1[size_t(j)]);
                put(b2[size_t(j)]);
                // Taken from the unlimited values and limited afterwards in put: 1500 and -900
                // differ by 2400, which is stored as 2047.
                put(b1[size_t(j)] - b2[size_t(j)]);
            }
        }
        // Annotations at 200 Hz, shifted to this part's place; beats and rhythm labels.
        const ekgeval::WfdbHeader h = ekgeval::readHeader(mitdb, part.record);
        const auto ann = ekgeval::readAnnotations(mitdb + "/" + part.record + ".atr",
                                                  ekgeval::annotationCapacity(h, h.sampleCount));
        for (const ekgeval::WfdbAnnotation& an : ann) {
            const long long t = std::llround(double(an.time) * kAnalysisRate / h.frequency);
            // The annotations ascend in time, so the first one behind a shortened part ends the
            // loop.
            if (t >= take)
                break;
            atr.add(written + t, an.code, an.aux);
        }
        // Moved on only after the annotations, which need the start of this part as their offset.
        written += take;
    }
    // Completes a half pair with a zero when the number of values is odd. For 24 hours 3 *
    // 17280000 is even and nothing is added.
    if (pendingCount == 1)
        put(0);
    atr.finish();
    dat.close();
    if (!dat)
        throw std::runtime_error("cannot write " + name + ".dat");
    std::ofstream hea(outFolder + "/" + name + ".hea");
    hea << name << " 3 " << kAnalysisRate << ' ' << total << '\n';
    const char* desc[] = {"MLII", "other", "difference"};
    // The gain of 204.8 units per millivolt is 1 / 0.0048828125, the step that importRecorderFile
    // gives the record, so digits keep their size when the long record is read back.
    for (int s = 0; s < 3; ++s)
        hea << name << ".dat 212 204.8 12 0 0 0 0 " << desc[s] << '\n';
    hea.close();
    if (!hea)
        throw std::runtime_error("cannot write " + name + ".hea");
    // The record is complete by now, so a work folder that cannot be removed is ignored.
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return name;
}

} // namespace holtereval
