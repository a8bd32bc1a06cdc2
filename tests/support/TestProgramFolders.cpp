#include "tests/support/TestProgramFolders.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {

namespace {

// The folders this process made; removed at exit (a child that inherited them leaves them alone).
std::string& ownRoot() {
    static std::string root;
    return root;
}

void removeOwnRoot() {
    if (!ownRoot().empty())
        QDir(QString::fromLocal8Bit(ownRoot().c_str())).removeRecursively();
}

[[noreturn]] void cannot(const std::string& what) {
    std::fprintf(stderr, "The test program cannot make its own folders: %s: %s\n", what.c_str(),
                 std::strerror(errno));
    std::exit(1);
}

void makeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0)
        cannot(path);
    // mkdir's mode passes the umask.
    if (::chmod(path.c_str(), mode) != 0)
        cannot(path);
}

void put(const char* name, const std::string& value) {
    if (::setenv(name, value.c_str(), 1) != 0)
        cannot(name);
}

} // namespace

void useOwnFolders(const char* program) {
    const QByteArray given = qgetenv("ORV_TEST_FOLDERS");
    if (!given.isEmpty() && QFileInfo(QString::fromLocal8Bit(given)).isDir())
        return;

    std::string base = qEnvironmentVariable("TMPDIR").toStdString();
    if (base.empty())
        base = "/tmp";
    std::string name = program ? QFileInfo(QString::fromLocal8Bit(program)).fileName().toStdString() : "";
    if (name.empty())
        name = "test";
    std::string root = base + "/orv-" + name + "-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr)
        cannot(root);
    ownRoot() = root;
    std::atexit(removeOwnRoot);
    // Others may pass through to a folder a test made for them (the Firebird server's login, the
    // unprivileged login of a program test), but see nothing; the runtime folder is private, as its
    // users require.
    if (::chmod(root.c_str(), 0711) != 0)
        cannot(root);
    makeFolder(root + "/config", 0700);
    makeFolder(root + "/data", 0700);
    makeFolder(root + "/tmp", 0711);
    makeFolder(root + "/run", 0700);
    put("ORV_CONFIG_DIR", root + "/config");
    put("XDG_DATA_HOME", root + "/data");
    put("TMPDIR", root + "/tmp");
    put("XDG_RUNTIME_DIR", root + "/run");
    put("ORV_TEST_FOLDERS", root);
}

} // namespace orv::test
