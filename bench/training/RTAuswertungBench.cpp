// Building the content of a training evaluation over 5,000 stored sessions of one patient, against the
// limit: the same session query with the same bound values, every row fetched and every column read
// through the Firebird client layer, nothing converted or written. On an embedded database with the
// current schema (the schema tests' cached template).
//
//   bench_training_rtauswertung [benchmark options]
#include "db/edcBlobDaten.h"
#include "db/eddmPatient.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/RTAInhalt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace orv;

constexpr int kSitzungen = 5000;
const QString kPassword = QStringLiteral("pw");
const QDate kErsterTag(2010, 1, 1);

void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

struct Fixture {
    QTemporaryDir dir;
    QTemporaryDir config;
    std::unique_ptr<fb::Attachment> db;
    std::unique_ptr<TdmPat> dm;

    Fixture() {
        Registry::setConfigFolder(config.path());
        fb::ensurePrivateLockFolder();
        const QString name = dir.filePath(QStringLiteral("bench.cdb"));
        test::copyTemplateDatabase(test::updatedDatabaseTemplate(kPassword), name);
        db = test::attachAs(name, QStringLiteral("EKG"), kPassword);
        dm = std::make_unique<TdmPat>();
        fb::Transaction tr(db.get());
        fb::Statement patient(tr,
                              QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) "
                                             "values ('PAT1', 'Bench', 'W')"));
        patient.execute();
        // One session a day, both rows as the session record writes them (key data, edited results),
        // with values in every column the content reads.
        fb::Statement k(
            tr,
            QStringLiteral("insert into TBUTRKDAT_ (VCSURROGAT_, VCPATEREIGNISSUR_, VCPATSUR_, VCEREIGNIS_, "
                           "DTTRAININGSBEGINN_, DTTRAININGSENDE_, VCTRAININGSART_, FTRAININGSDAUER_, "
                           "FAKTGEWICHT_, NRAMPE_, VCERGOMETERTYP_, FLBA1STEIGUNG_, VCGERAETETYP_) values "
                           "(:S, :P, 'PAT1', 'URTRAINKDAT', :B, :E, :A, 20, 75.5, 20, 'Ergometer', 2.5, "
                           "'Stepper')"));
        fb::Statement e(
            tr,
            QStringLiteral("insert into TBUTREDAT_ (VCSURROGAT_, VCPATEREIGNISSUR_, VCPATSUR_, VCEREIGNIS_, "
                           "NBORG_, NMAXLAST_, NLASTDURCHSCHNITT_, FENERGIEVERBRAUCH_, DA2ENDE_, DTENDE_, "
                           "VCBEFUNDETDURCH_, NFREI15_, DFREI15_) values (:S, :P, 'PAT1', 'URTRAINEDEDAT', "
                           "12, 110, 85, 250.5, 0.125, 0.140625, 'Dr. Bench', 15, 1.5)"));
        for (int i = 0; i < kSitzungen; ++i) {
            const QString p = QStringLiteral("PE%1").arg(i);
            const QDateTime beginn = wallClock(kErsterTag.addDays(i), QTime(10, 0));
            k.param(QStringLiteral("S")).setString(QStringLiteral("K%1").arg(i));
            k.param(QStringLiteral("P")).setString(p);
            k.param(QStringLiteral("B")).setDateTime(beginn);
            k.param(QStringLiteral("E")).setDateTime(beginn.addSecs(1800));
            k.param(QStringLiteral("A"))
                .setString(i % 2 ? QStringLiteral("TRBFKL") : QStringLiteral("TRBFRE2"));
            k.execute();
            e.param(QStringLiteral("S")).setString(QStringLiteral("E%1").arg(i));
            e.param(QStringLiteral("P")).setString(p);
            e.execute();
        }
        tr.commit();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const QDate kLetzterTag = kErsterTag.addDays(kSitzungen);
const QStringList kArten{QStringLiteral("TRBFKL"), QStringLiteral("TRBFRE2")};

// The content of all 5,000 sessions, built by the evaluation; milliseconds.
double inhaltBauen() {
    Fixture& f = fixture();
    TRTAuswertung a(QStringLiteral("Bench"), QStringLiteral("PAT1"), f.dm.get());
    a.RTAPar->EsName(QStringLiteral("ABeginn"))->vWert = wallClock(kErsterTag, QTime(0, 0));
    a.RTAPar->EsName(QStringLiteral("AEnde"))->vWert = wallClock(kLetzterTag, QTime(23, 59, 59));
    a.RTAPar->EsName(QStringLiteral("RTArten"))->vWert = QStringLiteral("'TRBFKL', 'TRBFRE2'");
    QElapsedTimer timer;
    timer.start();
    if (!a.DatenZusammenstellen(f.db.get(), nullptr))
        fail(QStringLiteral("content build failed"));
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (a.RTADat->Inhalt->stAkt->size() != 68 + qint64(kSitzungen) * 952)
        fail(QStringLiteral("content holds %1 bytes").arg(a.RTADat->Inhalt->stAkt->size()));
    return ms;
}

// The bare query: same statement, same bound values, every column of every row read; milliseconds.
double nurAbfrage() {
    Fixture& f = fixture();
    QElapsedTimer timer;
    timer.start();
    fb::Transaction tr(f.db.get());
    tr.start();
    fb::Statement st(f.db.get(), &tr);
    st.setSql(RTASitzungsAbfrage(static_cast<int>(kArten.size())));
    st.prepare();
    RTASitzungsAbfrageBinden(st, QStringLiteral("PAT1"), kErsterTag, kLetzterTag.addDays(1), kArten);
    st.execute();
    int rows = 0;
    qint64 sink = 0;
    while (st.next()) {
        ++rows;
        for (int i = 0; i < st.fieldCount(); ++i)
            sink += st.field(i).asVariant().isValid();
    }
    st.close();
    tr.commit();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    benchmark::DoNotOptimize(sink);
    if (rows != kSitzungen)
        fail(QStringLiteral("query gave %1 rows").arg(rows));
    return ms;
}

void BM_NurAbfrage(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(nurAbfrage() / 1000.0);
    state.SetItemsProcessed(state.iterations() * kSitzungen);
}

void BM_DatenZusammenstellen(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(inhaltBauen() / 1000.0);
    state.SetItemsProcessed(state.iterations() * kSitzungen);
}

// Both back to back in each sample, so they meet the same load of the machine: the ratio of the build
// to the bare query (target at most 1.5).
void BM_Verhaeltnis(benchmark::State& state) {
    std::vector<double> ratios;
    for (auto _ : state) {
        const double query = nurAbfrage();
        const double build = inhaltBauen();
        ratios.push_back(build / query);
        state.SetIterationTime((query + build) / 1000.0);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
}

double minimum(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_NurAbfrage)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DatenZusammenstellen)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Verhaeltnis)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
