/*
 * Sets up a crash-test program in the order start, configure, connect. The step flag set in start
 * is shared state that makes each later printed line a pause.
 */
#include "tests/storage/CrashProgram.h"

#include "db/DatabaseLogin.h"
#include "db/eddmPatient.h"
#include "training/edcpattrkdat.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace orv::test::crash {

namespace {
bool gStep = false;
} // namespace

QStringList start(const QCoreApplication& app) {
    RegisterPatTrKDat();
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QStringLiteral("--step")) {
        gStep = true;
        args.removeFirst();
    }
    return args;
}

void line(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (gStep) {
        std::string answer;
        // The answer's content is ignored; at end of input this returns at once, so the program
        // runs on without pausing.
        std::getline(std::cin, answer);
    }
}

int usage(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    return 2;
}

void configure(TExtDBKomplett& ext, const QString& database, const QString& user, const QString& password) {
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    // A colon at index 1 is a drive letter, so "C:\a.fdb" stays local, while "srv/3050:C:\a.fdb"
    // splits at index 8 into "srv/3050" and "C:\a.fdb".
    if (colon > 1) {
        ext.SetibpProtocol(TCP);
        ext.SetasServerName(database.left(colon));
        ext.SetasDBFile(database.mid(colon + 1));
    } else {
        ext.SetibpProtocol(Local);
        ext.SetasDBFile(database);
    }
    ext.asUserName = user;
    ext.asPassWord = password;
    // A plain connect keeps the login the data module's connection carries.
    applyLogin(ext.GetdmPat()->ibdbZelkova, {user, password, QString()});
    ext.asSoftwareName = QStringLiteral("Zelkova Crash");
    ext.nMajorVersion = 4;
    ext.nBuild = 19;
}

bool connect(TExtDBKomplett& ext) {
    ext.SetbAktiv(true);
    // Success is read back from the component's state after the switch.
    if (!ext.bAktiv)
        std::fputs("no connection\n", stderr);
    return ext.bAktiv;
}

} // namespace orv::test::crash
