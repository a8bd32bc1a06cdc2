/*
 * Brings up the program's environment for a benchmark executable, runs the registered benchmarks
 * and takes everything down again. The component lives on this function's stack, and the caller's
 * pointer is the benchmarks' way to it.
 */
#include "ListsBenchStart.h"

#include "fb/Attachment.h"
#include "fb/ZtIBDatabaseStartUnit.h"
#include "platform/LocalTimeZone.h"
#include "platform/Registry.h"
#include "storage/extdbKomplett.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace orv {

int runListsBenchmarks(int& argc, char** argv, TExtDBKomplett*& edb,
                       const std::function<void(fb::Attachment&)>& prepare,
                       const std::function<void(TExtDBKomplett&)>& configure) {
    // As the program does at its start.
    keepLocalTimeZoneLoaded();
    // Must be set before QApplication is constructed, which picks the platform plugin; a value
    // given by the user wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The marker file is tested, not the database that the message names.
    if (!QFile::exists(QStringLiteral("/tmp/orv-lists-bench/lists.ready"))) {
        std::fprintf(stderr, "%s is missing: run bench_db_lists once first\n",
                     qPrintable(kListsBenchDatabase));
        return 1;
    }
    // Declared before the component, so the folder is deleted only after the component is
    // destroyed.
    QTemporaryDir config;
    Registry::setConfigFolder(config.path());
    fb::ensurePrivateLockFolder();
    if (prepare) {
        fb::Attachment db;
        db.setDatabaseName(kListsBenchDatabase);
        db.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=masterkey"),
                      QStringLiteral("lc_ctype=WIN1252")});
        db.connect();
        prepare(db);
        db.disconnect();
    }
    TExtDBKomplett component;
    component.SetibpProtocol(Local);
    component.SetasDBFile(kListsBenchDatabase);
    component.asUserName = QStringLiteral("SYSDBA");
    component.asPassWord = QStringLiteral("masterkey");
    if (configure)
        configure(component);
    component.SetbAktiv(true);
    // Reading the state back is how a failed connection is noticed here.
    if (!component.GetbAktiv()) {
        std::fprintf(stderr, "cannot connect %s\n", qPrintable(kListsBenchDatabase));
        return 1;
    }
    edb = &component;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The component ends with this function, so the pointer must not outlive it.
    edb = nullptr;
    return 0;
}

} // namespace orv
