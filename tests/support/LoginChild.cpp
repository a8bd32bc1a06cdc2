/*
 * Runs one test case of the calling program again as a separate process, if wanted under an
 * unprivileged login. A test makes a ChildHome, hands its folder to the login found by findNobody
 * through giveTo, and passes environment() to runChildAs, which returns output and exit state.
 * Files the test adds after giveTo keep the test's own login as owner, so the child may be refused
 * access to them.
 */
#include "tests/support/LoginChild.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {

bool findNobody(ChildLogin* login) {
    const passwd* pw = ::getpwnam("nobody");
    // A uid of 0 would leave the child with root's rights; `login` stays untouched on failure.
    if (pw == nullptr || pw->pw_uid == 0)
        return false;
    login->uid = pw->pw_uid;
    const group* gr = ::getgrnam("nogroup");
    login->gid = gr != nullptr ? gr->gr_gid : pw->pw_gid;
    return true;
}

bool giveTo(const QString& folder, const ChildLogin& login, QString* failed) {
    namespace fs = std::filesystem;
    const fs::path root(QFile::encodeName(folder).constData());
    // lchown changes a symbolic link itself, so a link in the folder never alters the owner of a
    // file outside it.
    if (::lchown(root.c_str(), login.uid, login.gid) != 0) {
        *failed = folder;
        return false;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (::lchown(entry.path().c_str(), login.uid, login.gid) != 0) {
            *failed = QFile::decodeName(entry.path().c_str());
            return false;
        }
    }
    return true;
}

ChildHome::ChildHome(const QString& prefix)
    : dir_((QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
           QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX")) {
    // mkpath leaves the modes to the umask; "run" is then narrowed to 0700, as a runtime folder
    // must be private.
    for (const QString& sub :
         {QStringLiteral("config"), QStringLiteral("data"), QStringLiteral("tmp"), QStringLiteral("run")})
        QDir(dir_.path()).mkpath(sub);
    ::chmod(QFile::encodeName(dir_.path() + QStringLiteral("/run")).constData(), 0700);
}

QProcessEnvironment ChildHome::environment() const {
    QProcessEnvironment env;
    for (const char* keep : {"PATH", "LC_ALL", "LANG", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(keep))
            env.insert(QLatin1String(keep), qEnvironmentVariable(keep));
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), path());
    env.insert(QStringLiteral("ORV_CONFIG_DIR"), config());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("TMPDIR"), path() + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path() + QStringLiteral("/run"));
    // useOwnFolders in the child returns at once when this names an existing folder, so the child
    // registers no removal and dir_ stays the one to delete it.
    env.insert(QStringLiteral("ORV_TEST_FOLDERS"), path());
    return env;
}

ChildRun runChildAs(const QString& test, const QProcessEnvironment& env, const ChildLogin* login,
                    int timeoutMs) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList childArgs = {QCoreApplication::applicationFilePath(),
                                   QStringLiteral("--gtest_filter=") + test};
    if (login != nullptr) {
        // setpriv replaces itself with the test program, so p.kill() below reaches the test;
        // --clear-groups drops root's supplementary groups.
        p.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=%1").arg(login->uid),
                            QStringLiteral("--regid=%1").arg(login->gid), QStringLiteral("--clear-groups"),
                            QStringLiteral("--")} +
                    childArgs);
    } else {
        p.start(childArgs.first(), childArgs.mid(1));
    }
    ChildRun r;
    // On a failed start exitCode stays -1, so ok() is false.
    if (!p.waitForStarted(30000)) {
        r.output = p.errorString();
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        // A killed child ends as CrashExit: a timeout shows as crashed, with the output written so
        // far.
        p.kill();
        p.waitForFinished(10000);
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    return r;
}

} // namespace orv::test
