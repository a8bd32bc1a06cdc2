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
//
//   storage_crash_save [--step] [--update <key>] <database> <user> <password> <seed>
#include "db/DatabaseLogin.h"
#include "db/eddmPatient.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "storage/extdbKomplett.h"
#include "tests/storage/CrashSaveBlobs.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaObject>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace orv;

namespace {

bool gStep = false;

void line(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (gStep) {
        std::string answer;
        std::getline(std::cin, answer);
    }
}

// Watches the save's transaction from the event queue: re-posted at every pump while the transaction is
// active, it prints "committed" at the first pump after the transaction ended (the save pumps right
// after its commit).
void watchTransaction(TExtDBKomplett* ext, bool* started) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ext, started] {
            const bool active = ext->GetdmPat()->ibtaDefault.active();
            if (active)
                *started = true;
            if (*started && !active) {
                line(QStringLiteral("committed"));
                return;
            }
            watchTransaction(ext, started);
        },
        Qt::QueuedConnection);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QStringLiteral("--step")) {
        gStep = true;
        args.removeFirst();
    }
    QString updateKey;
    if (args.size() > 1 && args.first() == QStringLiteral("--update")) {
        updateKey = args.at(1);
        args.remove(0, 2);
    }
    if (args.size() != 4) {
        std::fputs(
            "usage: storage_crash_save [--step] [--update <key>] <database> <user> <password> <seed>\n",
            stderr);
        return 2;
    }
    RegisterPatTrKDat();
    TExtDBKomplett ext;
    const QString database = args.at(0);
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    if (colon > 1) {
        ext.SetibpProtocol(TCP);
        ext.SetasServerName(database.left(colon));
        ext.SetasDBFile(database.mid(colon + 1));
    } else {
        ext.SetibpProtocol(Local);
        ext.SetasDBFile(database);
    }
    ext.asUserName = args.at(1);
    ext.asPassWord = args.at(2);
    // A plain connect keeps the login the data module's connection carries.
    applyLogin(ext.GetdmPat()->ibdbZelkova, {args.at(1), args.at(2), QString()});
    ext.asSoftwareName = QStringLiteral("Zelkova Crash");
    ext.nMajorVersion = 4;
    ext.nBuild = 19;
    ext.SetbAktiv(true);
    if (!ext.bAktiv) {
        std::fputs("no connection\n", stderr);
        return 3;
    }
    bool started = false;
    auto report = [](QObject*, const QString&, const QString&, const QString&, int percent) {
        line(QStringLiteral("progress %1").arg(percent));
    };
    if (!updateKey.isEmpty()) {
        // The load reports no lines: the kill points are those of the update.
        std::unique_ptr<TBelastungsEKG> u(ext.LadeBelastungsEKG(updateKey, nullptr));
        if (!u || u->bNeu) {
            std::fputs("no stress ECG to update\n", stderr);
            return 4;
        }
        test::fillCrashUpdate(*u, args.at(3).toUInt());
        ext.OnDBProgress = report;
        watchTransaction(&ext, &started);
        const bool ok = ext.UpdateBelastungsEKG(u.get());
        line(QStringLiteral("result %1").arg(ok ? 1 : 0));
        return ok ? 0 : 1;
    }
    std::unique_ptr<TPatient> pat(ext.LadePatient(QStringLiteral("PAT1")));
    if (!pat) {
        std::fputs("no patient PAT1\n", stderr);
        return 4;
    }
    TBelastungsEKG u(QString(), ext.GetdmPat());
    test::fillCrashSaveBlobs(u, args.at(3).toUInt());
    TLastProfil lp;
    ext.OnDBProgress = report;
    watchTransaction(&ext, &started);
    const QString key = ext.SpeichereUntersuchung(&u, pat.get(), &lp);
    line(QStringLiteral("key ") + (key.isEmpty() ? QStringLiteral("-") : key));
    return key.isEmpty() ? 1 : 0;
}
