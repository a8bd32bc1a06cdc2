// The patient selection window on a practice's whole database: the 100,000 patients that bench_db_lists
// builds under /tmp/orv-lists-bench (run it once first). Times the window from construction to its first
// row current (emergency key, the twelve sort reads, the rebuild's writes, the list), the rebuild after
// Enter in the name search, and a rebuild that keeps a patient at the end of the list, with the rows
// that one reads and the memory they take.
//
//   bench_ui_patient_patver [benchmark options]
#include "ListsBenchStart.h"

#include "controls/extdbgrid.h"
#include "db/eddmPatient.h"
#include "storage/extdbKomplett.h"
#include "ui/patient/edfmpatverw.h"
#include "ui/patient/edfrPatVerwaltung.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

using namespace orv;

TExtDBKomplett* edb = nullptr;

// Resident memory in kilobytes.
long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

std::unique_ptr<TfmPatVer> fenster() {
    auto fm = std::make_unique<TfmPatVer>(edb);
    fm->frPatVerw->SetawTyp(awEKG);
    fm->frPatVerw->dmPat = edb->GetdmPat();
    return fm;
}

void BM_OeffnenBisErsteZeile(benchmark::State& state) {
    for (auto _ : state) {
        auto fm = fenster();
        fm->show();
        if (edb->GetdmPat()->mdPatList.recNo() != 0)
            state.SkipWithError("no first row");
        state.PauseTiming();
        fm.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OeffnenBisErsteZeile)->Unit(benchmark::kMillisecond);

void BM_NamensSucheEnter(benchmark::State& state) {
    auto fm = fenster();
    fm->show();
    fm->frPatVerw->edSuchName->setText(QStringLiteral("Schmidtberg"));
    // The first search prepares its statement; the loop measures the rebuilds after it.
    QTest::keyClick(fm->frPatVerw->edSuchName, Qt::Key_Return);
    for (auto _ : state) {
        QTest::keyClick(fm->frPatVerw->edSuchName, Qt::Key_Return);
        if (edb->GetdmPat()->mdPatList.rowCount() == 0)
            state.SkipWithError("nothing found");
    }
}
BENCHMARK(BM_NamensSucheEnter)->Unit(benchmark::kMillisecond);

void BM_LetztenPatientenBehalten(benchmark::State& state) {
    auto fm = fenster();
    fm->show();
    FbQueryModel& liste = edb->GetdmPat()->mdPatList;
    liste.last();
    const QString letzter = fm->frPatVerw->AktuellerPatient();
    long zeilen = 0;
    long kb = 0;
    for (auto _ : state) {
        const long vorher = rssKb();
        fm->frPatVerw->cbxSortierungChange(nullptr);
        kb = rssKb() - vorher;
        zeilen = liste.fetchedCount();
        if (fm->frPatVerw->AktuellerPatient() != letzter)
            state.SkipWithError("the patient was not kept");
    }
    state.counters["rows"] = double(zeilen);
    state.counters["rss_kb"] = double(kb);
}
BENCHMARK(BM_LetztenPatientenBehalten)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runListsBenchmarks(argc, argv, edb);
}
