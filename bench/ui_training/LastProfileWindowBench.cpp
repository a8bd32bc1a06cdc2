// The load-profile window as a therapist meets it: twenty frames built, bound, filled and shown, and a
// take-over of the twenty profiles into an embedded database.
#include "ui/training/edflastprofil.h"
#include "ui/training/TrainingWindows.h"

#include "controls/QtEditControls.h"
#include "fb/Attachment.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace orv {
namespace {

void BM_BuildFillShow(benchmark::State& state) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    installQtEditControlAccess();
    installTrainingWindows();
    // The host program has its own windows up when a therapist opens this one: the style, the fonts and
    // the window system are in use already, so a first window of the same kinds of controls is shown
    // before timing.
    {
        QDialog host;
        auto* layout = new QVBoxLayout(&host);
        auto* tabs = new QTabWidget;
        tabs->addTab(new QSpinBox, QStringLiteral("Seite"));
        layout->addWidget(tabs);
        layout->addWidget(new QLabel(QStringLiteral("Patient")));
        layout->addWidget(new QLineEdit);
        layout->addWidget(new QTableView);
        host.show();
        QApplication::processEvents();
    }
    for (auto _ : state) {
        TLastProfile set(nullptr);
        set.EditFelderZuweisen();
        for (int i = 0; i < TLastProfile::nProfile; ++i)
            set.Profil(i)->EditFelderFuellen();
        auto* window = dynamic_cast<TfmLastProfile*>(set.GetfmLastProfile());
        window->show();
        QApplication::processEvents();
        window->hide();
    }
}
BENCHMARK(BM_BuildFillShow)->Unit(benchmark::kMillisecond)->Iterations(3);

// The window's construction alone (twenty frames with their controls).
void BM_Build(benchmark::State& state) {
    for (auto _ : state) {
        TfmLastProfile window;
        benchmark::DoNotOptimize(window.Frame(0));
    }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

// Building, binding and filling without showing.
void BM_BuildFill(benchmark::State& state) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    installQtEditControlAccess();
    installTrainingWindows();
    for (auto _ : state) {
        TLastProfile set(nullptr);
        set.EditFelderZuweisen();
        for (int i = 0; i < TLastProfile::nProfile; ++i)
            set.Profil(i)->EditFelderFuellen();
    }
}
BENCHMARK(BM_BuildFill)->Unit(benchmark::kMillisecond);

void BM_TakeOver(benchmark::State& state) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    installQtEditControlAccess();
    installTrainingWindows();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("bench.cdb"));
    QFile::copy(test::updatedDatabaseTemplate(QStringLiteral("x")), name);
    QFile(name).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto db = test::attachAs(name, QStringLiteral("EKG"), QString());
    fb::Transaction tr(db.get());
    tr.start();
    TLastProfile set(nullptr);
    set.ReadFromDB(db.get(), &tr);
    set.EditFelderZuweisen();
    for (int i = 0; i < TLastProfile::nProfile; ++i)
        set.Profil(i)->EditFelderFuellen();
    auto* window = dynamic_cast<TfmLastProfile*>(set.GetfmLastProfile());
    window->SetDatenbank(db.get(), {}, &tr);
    for (auto _ : state)
        window->bbtnUebernehmenClick();
    tr.commit();
}
BENCHMARK(BM_TakeOver)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orv

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
