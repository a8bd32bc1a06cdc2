// What the examination pattern costs on top of moving the signal: insert and full read of a resting ECG
// with a 16 MB signal (a 20-minute 12-lead recording) against one insert and read of the same bytes as
// a bare blob record, on an embedded database with the current schema (the schema tests' cached copy
// under /tmp, built when missing); and the deletes of a resting ECG and of a patient read here.
//
//   bench_records_ruheekg [benchmark options]
#include "db/edcBlobDaten.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/SchemaScripts.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/Registry.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "tests/db/SchemaTestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace orv;

constexpr qint64 kSignalBytes = 16 * 1024 * 1024;
const QString kPassword = QStringLiteral("pw");

void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

QString templateDatabase() {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(schema::kNewDatabasePageSize));
    hash.addData(schema::baseSchemaScript().toUtf8());
    for (const QString& name : schema::updateScriptNames())
        hash.addData(schema::updateScript(name).toUtf8());
    const QString cacheDir = QDir::tempPath() + QStringLiteral("/orv-schema-cache-%1").arg(::getuid());
    QDir().mkpath(cacheDir);
    const QString path = cacheDir + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex()) + ".fdb";
    if (!QFile::exists(path)) {
        QTemporaryDir work(cacheDir + QStringLiteral("/build-XXXXXX"));
        const QString built = work.path() + QStringLiteral("/built.fdb");
        const QStringList failures = test::buildUpdatedDatabase(built, kPassword);
        if (!failures.isEmpty())
            fail(failures.join(QLatin1Char('\n')));
        QFile::rename(built, path);
    }
    return path;
}

struct Fixture {
    QTemporaryDir dir;
    QTemporaryDir config;
    std::unique_ptr<fb::Attachment> db;
    std::unique_ptr<TdmPat> dm;
    QByteArray signal;

    Fixture() {
        Registry::setConfigFolder(config.path());
        fb::ensurePrivateLockFolder();
        const QString name = dir.filePath(QStringLiteral("bench.cdb"));
        if (!QFile::copy(templateDatabase(), name))
            fail(QStringLiteral("cannot copy the database"));
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
        db = test::attachAs(name, QStringLiteral("EKG"), kPassword);
        dm = std::make_unique<TdmPat>();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) "
                                            "values ('PAT1', 'Bench', 'W')"));
        st.execute();
        tr.commit();
        signal.resize(kSignalBytes);
        quint32 x = 2463534242u;
        for (qint64 i = 0; i < kSignalBytes; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            signal[i] = static_cast<char>(x);
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void fill(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// One save and full load of a resting ECG carrying the signal; the time of both, in milliseconds. The
// examination is deleted afterwards, outside the time.
double ruheEkgRoundTrip(const QByteArray& signal) {
    Fixture& f = fixture();
    TRuheEKG u(QStringLiteral("PAT1"), f.dm.get());
    for (TDBObject* t : u.Teile()) {
        t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("BENCH");
        t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("1");
    }
    fill(u.blobSignal->Inhalt, signal);
    QElapsedTimer timer;
    timer.start();
    const QString key = u.InsertIntoDBSur(f.db.get(), TDataSetList{}, nullptr);
    TRuheEKG back(QString(), f.dm.get());
    back.esPK->vWert = key;
    if (key.isEmpty() || !back.ReadFromDB(f.db.get(), nullptr) ||
        back.blobSignal->Inhalt->stAkt->size() != signal.size())
        fail(QStringLiteral("resting ECG insert or read failed"));
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    u.DeleteFromDB(f.db.get(), TDataSetList{}, nullptr);
    return ms;
}

// The same bytes as one bare blob record: insert and read.
double blobRoundTrip(const QByteArray& signal) {
    Fixture& f = fixture();
    TBlobDaten b(QStringLiteral("UE"), QStringLiteral("PE"), QStringLiteral("PAT1"));
    b.SWName->vWert = QStringLiteral("BENCH");
    b.SWVersion->vWert = QStringLiteral("1");
    fill(b.Inhalt, signal);
    QElapsedTimer timer;
    timer.start();
    const QString key = b.InsertIntoDBSur(f.db.get(), TDataSetList{}, nullptr);
    TBlobDaten back;
    back.esPK->vWert = key;
    if (key.isEmpty() || !back.ReadFromDB(f.db.get(), nullptr) || back.Inhalt->stAkt->size() != signal.size())
        fail(QStringLiteral("blob insert or read failed"));
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    b.DeleteFromDB(f.db.get(), TDataSetList{}, nullptr);
    fb::Transaction tr(f.db.get());
    fb::Statement st(tr, QStringLiteral("delete from TBUEREIGNIS_ where VCSURROGAT_ = 'UE'"));
    st.execute();
    tr.commit();
    return ms;
}

void BM_BlobDatenInsertAndRead(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(blobRoundTrip(fixture().signal) / 1000.0);
    state.SetBytesProcessed(state.iterations() * kSignalBytes * 2);
}

void BM_RuheEKGInsertAndRead(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(ruheEkgRoundTrip(fixture().signal) / 1000.0);
    state.SetBytesProcessed(state.iterations() * kSignalBytes * 2);
}

// Both round trips back to back in each sample, so they meet the same load of the machine: what the
// pattern adds is the median of the paired differences. Argument 0: the 16 MB signal; 1: an empty one,
// which leaves the pattern's own cost (rows, key batch, key procedure, progress reports).
void BM_PatternOverhead(benchmark::State& state) {
    const QByteArray signal = state.range(0) == 0 ? fixture().signal : QByteArray();
    double blob = 0, ekg = 0;
    for (auto _ : state) {
        blob = blobRoundTrip(signal);
        ekg = ruheEkgRoundTrip(signal);
        state.SetIterationTime((blob + ekg) / 1000.0);
    }
    state.counters["blob_ms"] = blob;
    state.counters["ekg_ms"] = ekg;
    state.counters["added_ms"] = ekg - blob;
    state.counters["added_pct"] = (ekg - blob) / blob * 100.0;
}

// The delete of a resting ECG read here (a 64 KB signal): the delete alone is timed, with its check
// that the row and every part still hold what was read.
void BM_RuheEKGLoeschen(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray signal(64 * 1024, 'x');
    for (auto _ : state) {
        TRuheEKG u(QStringLiteral("PAT1"), f.dm.get());
        fill(u.blobSignal->Inhalt, signal);
        const QString key = u.InsertIntoDBSur(f.db.get(), TDataSetList{}, nullptr);
        TRuheEKG back(QString(), f.dm.get());
        back.esPK->vWert = key;
        if (key.isEmpty() || !back.ReadFromDB(f.db.get(), nullptr))
            fail(QStringLiteral("resting ECG insert or read failed"));
        QElapsedTimer timer;
        timer.start();
        if (!back.DeleteFromDB(f.db.get(), TDataSetList{}, nullptr))
            fail(QStringLiteral("resting ECG delete failed"));
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RuheEKGLoeschen)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The delete of a patient read here with one resting ECG: the delete alone is timed, with its check of
// his row, his companion rows and the list of his examinations.
void BM_PatientLoeschen(benchmark::State& state) {
    Fixture& f = fixture();
    TExtDB ext;
    int n = 0;
    for (auto _ : state) {
        const QString key = QStringLiteral("PB%1").arg(++n);
        {
            fb::Transaction tr(f.db.get());
            fb::Statement st(tr,
                             QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) "
                                            "values ('%1', 'Bench', 'W')")
                                 .arg(key));
            st.execute();
            tr.commit();
        }
        TRuheEKG u(key, f.dm.get());
        if (u.InsertIntoDBSur(f.db.get(), TDataSetList{}, nullptr).isEmpty())
            fail(QStringLiteral("resting ECG insert failed"));
        TPatient p(awEKG, f.dm.get(), false);
        p.SetedbAkt(&ext);
        p.esPK->vWert = key;
        if (!p.ReadFromDB(f.db.get(), nullptr) || p.bNeu)
            fail(QStringLiteral("patient read failed"));
        QElapsedTimer timer;
        timer.start();
        if (!p.DeleteFromDB(f.db.get(), TDataSetList{}, nullptr))
            fail(QStringLiteral("patient delete failed"));
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_PatientLoeschen)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// One save and load per sample and many samples: on a busy machine the minimum tells the cost, the
// median how it varies.
double minimum(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
BENCHMARK(BM_BlobDatenInsertAndRead)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RuheEKGInsertAndRead)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PatternOverhead)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
