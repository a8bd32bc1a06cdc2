/*
 * Connects to a database and, when the first attempt fails because no server answers, can start
 * the server program installed on this machine and try once more. doConnect drives that sequence;
 * the program's path comes from the registry, and it is launched detached, so it keeps running
 * after this process ends.
 */
#include "fb/ZtIBDatabaseStartUnit.h"

#include "fb/FbError.h"
#include "platform/Registry.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace orv::fb {

TIBDatabaseStart::TIBDatabaseStart() : orv::VersionBlockB("TIBDatabaseStart") {}

bool TIBDatabaseStart::startLocalServer() {
    return StartLocalIB();
}

void TIBDatabaseStart::doConnect() {
    try {
        connectOnce();
    } catch (const FbError& first) {
        // The tests run left to right, so a server is started only for this error code with the
        // flag set; otherwise the first error is rethrown unchanged.
        if (first.errorCode() != gds::unavailable || !bStartLocalIB || !startLocalServer()) {
            throw;
        }
        if (OnStartedIB) {
            OnStartedIB(this);
        }
        connectOnce(); // its error passes on; there is no third attempt
    }
}

bool GetIBServer(QString& path) {
    orv::Registry reg(orv::RegRoot::LocalMachine);
    if (!reg.openKeyReadOnly(QStringLiteral("SOFTWARE\\Borland\\InterBase\\CurrentVersion"))) {
        return false;
    }
    if (!reg.valueExists(QStringLiteral("ServerDirectory"))) {
        return false;
    }
    const QString dir = reg.readString(QStringLiteral("ServerDirectory"));
    // No separator is inserted, so the stored directory has to end with one.
    path = dir + QStringLiteral("ibguard.exe");
    if (QFileInfo::exists(path)) {
        return true;
    }
    path = dir + QStringLiteral("ibserver.exe");
    return QFileInfo::exists(path);
}

bool StartLocalIB() {
    QString path;
    if (!GetIBServer(path)) {
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    qint64 pid = 0;
    if (!QProcess::startDetached(path, {}, folder, &pid)) {
        throw orv::Error(QStringLiteral("Das Programm \"%1\" kann nicht gestartet werden.").arg(path));
    }
    // Linux has no "idle for input"; the server is given the same grace period to open its port.
    QThread::msleep(500);
    return true;
}

} // namespace orv::fb
