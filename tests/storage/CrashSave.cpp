// A program the kill tests start and kill: it saves one stress ECG with megabyte blobs through the
// complete component and prints a line at every step:
//   "progress <percent>"  at each progress report of the save,
//   "committed"           as soon as the save's transaction has ended while it is still running,
//   "key <key>"           after the call returned (empty key: "key -").
// With --step it waits for a line on stdin after each line it prints, so a test can kill it at exactly
// that point. The blobs are those of crashSaveBlobs (tests/storage/CrashSaveBlobs.h).
// With --update <key> it loads that stress ECG instead, writes the findings, trend and measurement of
// fillCrashUpdate for the seed into it and updates it, with the same lines ("result 1" or "result 0"
// after the call in place of the key).
// With --rta it creates a training evaluation of the patient PAT1 over March 2021 (kind "TRBFKL") with
// the period form instead: "pump" at every event pump while the store transaction is open, then
// "key <key>" (the creation pumps no more after its commit).
//
//   storage_crash_save [--step] [--update <key> | --rta] <database> <user> <password> <seed>
#include "db/eddmPatient.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "storage/extdbKomplett.h"
#include "tests/storage/CrashProgram.h"
#include "tests/storage/CrashSaveBlobs.h"
#include "training/edcLastprofil.h"
#include "training/edcRTAuswertung.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <cstdio>
#include <memory>

using namespace orv;
using namespace orv::test;

namespace {

// Watches the save's transaction from the event queue: re-posted at every pump while the transaction is
// active, it prints "committed" at the first pump after the transaction ended (the save pumps right
// after its commit).
// With pumps, every pump inside the transaction prints "pump" as well.
void watchTransaction(TExtDBKomplett* ext, bool* started, bool store = false, bool pumps = false) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ext, started, store, pumps] {
            fb::Transaction& tr = store ? ext->GetdmPat()->ibtaStore : ext->GetdmPat()->ibtaDefault;
            const bool active = tr.active();
            if (active)
                *started = true;
            if (*started && !active) {
                crash::line(QStringLiteral("committed"));
                return;
            }
            if (active && pumps)
                crash::line(QStringLiteral("pump"));
            watchTransaction(ext, started, store, pumps);
        },
        Qt::QueuedConnection);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = crash::start(app);
    QString updateKey;
    bool rta = false;
    if (!args.isEmpty() && args.first() == QStringLiteral("--rta")) {
        rta = true;
        args.removeFirst();
    }
    if (args.size() > 1 && args.first() == QStringLiteral("--update")) {
        updateKey = args.at(1);
        args.remove(0, 2);
    }
    if (args.size() != 4)
        return crash::usage("usage: storage_crash_save [--step] [--update <key> | --rta] <database> <user> "
                            "<password> <seed>");
    TExtDBKomplett ext;
    crash::configure(ext, args.at(0), args.at(1), args.at(2));
    if (!crash::connect(ext))
        return 3;
    bool started = false;
    if (rta) {
        watchTransaction(&ext, &started, true, true);
        std::unique_ptr<TRTAuswertung> a(ext.ErzeugeRehaAuswertung(
            QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), toTDateTime(QDate(2021, 3, 1)),
            toTDateTime(QDate(2021, 3, 31)), QStringLiteral("'TRBFKL'"), false, false));
        const QString key = a ? keyText(a->esPK.get()) : QString();
        crash::line(QStringLiteral("key ") + (key.isEmpty() ? QStringLiteral("-") : key));
        return key.isEmpty() ? 1 : 0;
    }
    auto report = [](QObject*, const QString&, const QString&, const QString&, int percent) {
        crash::line(QStringLiteral("progress %1").arg(percent));
    };
    if (!updateKey.isEmpty()) {
        // The load reports no lines: the kill points are those of the update.
        std::unique_ptr<TBelastungsEKG> u(ext.LadeBelastungsEKG(updateKey, nullptr));
        if (!u || u->bNeu) {
            std::fputs("no stress ECG to update\n", stderr);
            return 4;
        }
        fillCrashUpdate(*u, args.at(3).toUInt());
        ext.OnDBProgress = report;
        watchTransaction(&ext, &started);
        const bool ok = ext.UpdateBelastungsEKG(u.get());
        crash::line(QStringLiteral("result %1").arg(ok ? 1 : 0));
        return ok ? 0 : 1;
    }
    std::unique_ptr<TPatient> pat(ext.LadePatient(QStringLiteral("PAT1")));
    if (!pat) {
        std::fputs("no patient PAT1\n", stderr);
        return 4;
    }
    TBelastungsEKG u(QString(), ext.GetdmPat());
    fillCrashSaveBlobs(u, args.at(3).toUInt());
    TLastProfil lp;
    ext.OnDBProgress = report;
    watchTransaction(&ext, &started);
    const QString key = ext.SpeichereUntersuchung(&u, pat.get(), &lp);
    crash::line(QStringLiteral("key ") + (key.isEmpty() ? QStringLiteral("-") : key));
    return key.isEmpty() ? 1 : 0;
}
