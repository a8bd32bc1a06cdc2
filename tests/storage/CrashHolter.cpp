// A program the Holter kill tests start and kill. It prints a line at every step and, with --step,
// waits for a line on stdin after each, so a test can kill it at exactly that point.
//
//   storage_crash_holter [--step] create <database> <user> <password> <raw folder> <recorder file>
//     creates a long-term ECG for PAT1 from the recorder file (two channels, 2 bytes, 360 Hz, samples
//     held in the database): "progress <percent>" at each progress report, "committed" once the save's
//     transaction has ended, "key <key>" (or "key -") after the call. "create-raw" does the same with the
//     samples copied into a raw-data file of the raw folder.
//   storage_crash_holter [--step] transfer <database> <user> <password> <raw folder> <destination>
//                        <destination raw folder> <key>
//     transfers that stored Holter into the destination (mode 0): "progress <percent>" at each progress
//     report, "creators" when the copy writes the creators into the destination (after its raw-data
//     file step, before its commit), "key <key>" (or "key -") after the call.
#include "db/DatabaseLogin.h"
#include "db/eddmPatient.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "holter/LZEKGImportDaten.h"
#include "records/edcPatient.h"
#include "storage/extdbKomplett.h"

#include <QCoreApplication>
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

// Prints "committed" at the first pump after the save's transaction ended (the save pumps right after
// its commit).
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

// The Holter as the transfer copies it, announcing the creators' write-back in the destination.
class CrashLZEKG : public TLangzeitEKG {
public:
    explicit CrashLZEKG(TdmPat* dm) : TLangzeitEKG(QString(), dm, nullptr, false) {}
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override {
        line(QStringLiteral("creators"));
        return TLangzeitEKG::ChangeCreateUserDate(db, tr);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QStringLiteral("--step")) {
        gStep = true;
        args.removeFirst();
    }
    const bool createRaw = args.size() == 6 && args.first() == QStringLiteral("create-raw");
    const bool create = createRaw || (args.size() == 6 && args.first() == QStringLiteral("create"));
    const bool transfer = args.size() == 8 && args.first() == QStringLiteral("transfer");
    if (!create && !transfer) {
        std::fputs("usage: storage_crash_holter [--step] create|create-raw <database> <user> <password> <raw "
                   "folder> "
                   "<recorder file>\n"
                   "       storage_crash_holter [--step] transfer <database> <user> <password> <raw folder> "
                   "<destination> <destination raw folder> <key>\n",
                   stderr);
        return 2;
    }
    TExtDBKomplett ext;
    ext.SetibpProtocol(Local);
    ext.SetasDBFile(args.at(1));
    ext.asUserName = args.at(2);
    ext.asPassWord = args.at(3);
    applyLogin(ext.GetdmPat()->ibdbZelkova, {args.at(2), args.at(3), QString()});
    ext.SetasRawFilePath(args.at(4));
    ext.awTyp = awEKG;
    ext.asSoftwareName = QStringLiteral("Zelkova Crash");
    ext.SetbAktiv(true);
    if (!ext.bAktiv) {
        std::fputs("no connection\n", stderr);
        return 3;
    }
    ext.OnDBProgress = [](QObject*, const QString&, const QString&, const QString&, int percent) {
        line(QStringLiteral("progress %1").arg(percent));
    };

    if (transfer) {
        ext.bMiniMerge = true;
        ext.ibpDestProtocol = Local;
        ext.asDestDBFile = args.at(5);
        ext.asDestRawFilePath = args.at(6);
        CrashLZEKG u(ext.GetdmPat());
        if (ext.LadeLangzeitEKG(args.at(7), &u) != &u || u.bNeu) {
            std::fputs("no Holter to transfer\n", stderr);
            return 4;
        }
        std::unique_ptr<TPatient> pat(ext.LadePatient(QStringLiteral("PAT1")));
        const QString key = pat ? ext.SpeichereDestUntersuchung(&u, pat.get(), 0) : QString();
        line(QStringLiteral("key ") + (key.isEmpty() ? QStringLiteral("-") : key));
        return key.isEmpty() ? 1 : 0;
    }

    std::unique_ptr<TPatient> pat(ext.LadePatient(QStringLiteral("PAT1")));
    if (!pat) {
        std::fputs("no patient PAT1\n", stderr);
        return 4;
    }
    TLZEKGImportDaten d;
    d.asFileName = args.at(5);
    d.asGeraet = QStringLiteral("Rekorder");
    d.nKanaele = 2;
    d.nBytesProPunkt = 2;
    d.nAbtastRate = 360;
    d.dMVPerDigit = 0.005;
    d.nAnalyseKanal = 1;
    d.nReferenzKanal = 2;
    d.bRohdatenFile = createRaw;
    bool started = false;
    watchTransaction(&ext, &started);
    std::unique_ptr<TLangzeitEKG> u(ext.ErzeugeLangzeitEKG(pat.get(), d));
    const QString key = u ? keyText(u->esPK.get()) : QString();
    const bool stored = !key.isEmpty() && key != QStringLiteral("NEWSUR");
    line(QStringLiteral("key ") + (stored ? key : QStringLiteral("-")));
    return stored ? 0 : 1;
}
