// The first start on an empty data folder: the program creates its default database (base schema, every
// update step of the full connect, the emergency patient) and switches forced writes on at the end. Timed
// with the data folder on disk and on a RAM file system (/dev/shm), and, for comparison, the same start
// with the database created with forced writes on from its first page (how it was created before: every
// page of the empty schema goes synchronously to the disk).
//
//   bench_db_firststart [--disk=<folder>] [benchmark options]
//
// The disk folder is the system's temporary folder unless given; it must not be a RAM file system.
// Each iteration is one first start in a fresh folder (CPU time is this process's, the database engine
// runs in it).
#include "db/DBMultifile.h"
#include "db/eddmUpdate.h"
#include "db/extdb.h"
#include "db/SchemaScripts.h"
#include "fb/Attachment.h"
#include "fb/DatabaseInfo.h"
#include "fb/ScriptRunner.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "training/edcLastprofil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace orv;

QString diskFolder = QDir::tempPath();
const QString kShmFolder = QStringLiteral("/dev/shm");

enum Where { kDisk = 0, kShm = 1 };

QString rootOf(int where) {
    return where == kShm ? kShmFolder : diskFolder;
}

[[noreturn]] void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// The default database created as before: forced writes on from the first page, the base schema built
// through them. The full connect then runs the update steps on it (forced writes still on).
void createWithForcedWrites(const TExtDB& db) {
    const QString file = TExtDB::defaultDBFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    fb::Attachment a;
    a.setDatabaseName(file);
    a.setParams({QStringLiteral("user_name=") + db.asUserName, QStringLiteral("password=") + db.asPassWord,
                 QStringLiteral("lc_ctype=WIN1252")});
    a.setSqlDialect(3);
    a.createDatabase(0, true);
    fb::Transaction tr(&a);
    fb::ScriptRunner runner(&a, &tr);
    runner.setScript(schema::baseSchemaScript());
    runner.setCommitMode(fb::ScriptRunner::CommitMode::PerSchemaStatement);
    if (!runner.execute())
        fail(QStringLiteral("base schema: ") + runner.lastError().message);
    if (tr.active())
        tr.commit();
    a.disconnect();
}

// One first start per iteration in a fresh data folder under the folder the argument names; the tool fails
// when a start shows a message, does not end connected or leaves forced writes off.
void firstStart(benchmark::State& state, bool forcedWritesFromTheStart) {
    const QString root = rootOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir data(root + QStringLiteral("/orv-firststart-XXXXXX"));
        QTemporaryDir config;
        if (!data.isValid() || !config.isValid())
            fail(QStringLiteral("no folder under ") + root);
        Registry::setConfigFolder(config.path());
        TExtDB::setDefaultDataFolderForTesting(data.path());
        RecordingMessageService boxes;
        TDBMultiFile container;
        auto db = std::make_unique<TExtDB>();
        db->bShowConnectProgress = true;
        db->bCheckAndCreateFiles = true;
        db->dbmfExtDB = &container;
        state.ResumeTiming();

        if (forcedWritesFromTheStart)
            createWithForcedWrites(*db);
        db->SetbAktiv(true);

        state.PauseTiming();
        for (const auto& box : boxes.boxes())
            fail(box.text);
        if (!db->bAktiv)
            fail(QStringLiteral("the first start did not connect"));
        db->SetbAktiv(false);
        db->dbmfExtDB = nullptr;
        {
            fb::Attachment check;
            check.setDatabaseName(TExtDB::defaultDBFile());
            check.setParams({QStringLiteral("user_name=") + db->asUserName,
                             QStringLiteral("password=") + db->asPassWord});
            check.connect();
            if (!fb::DatabaseInfo(check).forcedWrites())
                fail(QStringLiteral("forced writes are off after the first start"));
        }
        db.reset();
        state.ResumeTiming();
    }
    state.SetLabel(root.toStdString());
}

void BM_FirstStart(benchmark::State& state) {
    firstStart(state, false);
}
void BM_FirstStartForcedWritesFromTheStart(benchmark::State& state) {
    firstStart(state, true);
}

BENCHMARK(BM_FirstStart)->ArgName("shm")->Arg(kDisk)->Arg(kShm)->Unit(benchmark::kSecond)->Iterations(2)
    ->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FirstStartForcedWritesFromTheStart)->ArgName("shm")->Arg(kDisk)->Arg(kShm)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--disk=", 7) == 0) {
            diskFolder = QString::fromLocal8Bit(argv[i] + 7);
            for (int j = i; j < argc - 1; ++j)
                argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    if (QStorageInfo(diskFolder).fileSystemType() == "tmpfs")
        fail(diskFolder + QStringLiteral(" is a RAM file system; give a disk folder with --disk="));
    fb::ensurePrivateLockFolder();
    setLoadProfileFactory([] { return std::unique_ptr<TDBObject>(std::make_unique<TLastProfil>()); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
