// A program the transfer kill tests start and kill: it saves one stress ECG with megabyte blobs into the
// source (quietly), loads it back and transfers it into the destination in mode 0, printing a line at
// every step of the transfer:
//   "saved <key>"         once the examination to transfer is stored in the source,
//   "debug <text>"        at each debug text of the transfer (connect, destination patient, insert,
//                         marking),
//   "progress <percent>"  at each progress report (the copy's insert, the read-back),
//   "key <key>"           after the call returned (empty key: "key -").
// With --step it waits for a line on stdin after each line it prints, so a test can kill it at exactly
// that point. The blobs are those of crashSaveBlobs (tests/storage/CrashSaveBlobs.h).
//
//   storage_crash_transfer [--step] <source> <destination> <user> <password> <seed>
#include "platform/DebugOutput.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "storage/extdbKomplett.h"
#include "tests/storage/CrashProgram.h"
#include "tests/storage/CrashSaveBlobs.h"
#include "training/edcLastprofil.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

using namespace orv;
using namespace orv::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = crash::start(app);
    if (args.size() != 5)
        return crash::usage(
            "usage: storage_crash_transfer [--step] <source> <destination> <user> <password> <seed>");
    TExtDBKomplett ext;
    crash::configure(ext, args.at(0), args.at(2), args.at(3));
    ext.bMiniMerge = true;
    ext.ibpDestProtocol = Local;
    ext.asDestDBFile = args.at(1);
    if (!crash::connect(ext))
        return 3;
    std::unique_ptr<TPatient> pat(ext.LadePatient(QStringLiteral("PAT1")));
    if (!pat) {
        std::fputs("no patient PAT1\n", stderr);
        return 4;
    }
    QString key;
    {
        TBelastungsEKG u(QString(), ext.GetdmPat());
        fillCrashSaveBlobs(u, args.at(4).toUInt());
        TLastProfil lp;
        key = ext.SpeichereUntersuchung(&u, pat.get(), &lp);
    }
    if (key.isEmpty()) {
        std::fputs("not saved\n", stderr);
        return 5;
    }
    std::unique_ptr<TBelastungsEKG> u(ext.LadeBelastungsEKG(key, nullptr));
    if (!u) {
        std::fputs("not loaded\n", stderr);
        return 6;
    }
    crash::line(QStringLiteral("saved ") + key);

    setDebugSink([](const QString& text) { crash::line(QStringLiteral("debug ") + text); });
    ext.OnDBProgress = [](QObject*, const QString&, const QString&, const QString&, int percent) {
        crash::line(QStringLiteral("progress %1").arg(percent));
    };
    const QString destKey = ext.SpeichereDestUntersuchung(u.get(), pat.get(), 0);
    ext.OnDBProgress = nullptr;
    setDebugSink({});
    crash::line(QStringLiteral("key ") + (destKey.isEmpty() ? QStringLiteral("-") : destKey));
    return destKey.isEmpty() ? 1 : 0;
}
