// A program the delete kill test starts and kills: it deletes an examination and then its patient
// (UntersuchungPatientLoeschen mode 2) through the complete component and prints every trace of the
// delete as a line, then "result <0|1>". With --step it waits for a line on stdin after each line, so a
// test can kill it at exactly that point.
//
//   storage_crash_delete [--step] <database> <user> <password> <examination key> <patient key>
#include "db/DatabaseLogin.h"
#include "db/eddmPatient.h"
#include "platform/DebugOutput.h"
#include "storage/extdbKomplett.h"
#include "training/edcpattrkdat.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QStringLiteral("--step")) {
        gStep = true;
        args.removeFirst();
    }
    if (args.size() != 5) {
        std::fputs("usage: storage_crash_delete [--step] <database> <user> <password> <exam> <patient>\n",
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
    applyLogin(ext.GetdmPat()->ibdbZelkova, {args.at(1), args.at(2), QString()});
    ext.SetbAktiv(true);
    if (!ext.bAktiv) {
        std::fputs("no connection\n", stderr);
        return 3;
    }
    setDebugSink([](const QString& text) {
        if (text.startsWith(QLatin1String("UPL")) || text.startsWith(QLatin1String("UA:")))
            line(text);
    });
    const bool ok = ext.UntersuchungPatientLoeschen(args.at(3), args.at(4), 2);
    setDebugSink({});
    line(QStringLiteral("result %1").arg(ok ? 1 : 0));
    return ok ? 0 : 1;
}
