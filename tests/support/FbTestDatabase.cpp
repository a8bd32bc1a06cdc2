#include "tests/support/FbTestDatabase.h"

#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <mutex>
#include <stdexcept>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {

// Made when the tests are built (tests/CMakeLists.txt): a hash of the sources the templates' content
// may depend on, with the compiler and its flags; the build tree's folder; its shared libraries, one a
// line.
const char* templateCodeKey();
const char* templateBuildTree();
const char* templateLibraries();

namespace {

void runEach(fb::Attachment& db, const QStringList& statements) {
    for (const QString& sql : statements) {
        fb::Transaction tr(&db);
        fb::Statement st(tr, sql);
        st.setParamCheck(false);
        st.execute();
        tr.commit();
    }
}

QString uniqueName() {
    return QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// A folder of this user's own, 0700; empty when `base` does not allow one.
QString privateFolder(const QString& base) {
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        return {};
    }
    const QString candidate = base + QStringLiteral("/orv-tests-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(candidate);
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0 || ::access(path.constData(), W_OK) != 0) {
        return {};
    }
    return candidate;
}

// Holds an exclusive lock on a file while it lives.
class FileLock {
public:
    explicit FileLock(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            throw std::runtime_error("cannot open the lock file " + path.toStdString());
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                throw std::runtime_error("cannot lock " + path.toStdString());
            }
        }
    }
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

QString testDatabaseRoot() {
    static std::once_flag once;
    static QString root;
    std::call_once(once, [] {
        root = privateFolder(QStringLiteral("/dev/shm"));
        if (root.isEmpty()) {
            root = privateFolder(QDir::tempPath());
        }
        if (root.isEmpty()) {
            root = QDir::tempPath();
        }
    });
    return root;
}

namespace {

QString shortHash(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().left(16));
}

// A folder of templates below testDatabaseRoot() ("<prefix>-" and a hash of `owner`), holding the file
// `ownerFile` with `owner`: the path of the program or of the build tree it belongs to.
QString scopeFolder(const QString& prefix, const QString& owner, const QString& ownerFile) {
    const QString folder =
        QStringLiteral("%1/%2-%3").arg(testDatabaseRoot(), prefix, shortHash(owner.toUtf8()));
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + ownerFile);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        file.write(owner.toUtf8());
    }
    return folder;
}

void addFileIdentity(QCryptographicHash& hash, const QString& path) {
    struct stat st {};
    hash.addData(path.toUtf8());
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        hash.addData(QByteArray::number(qulonglong(st.st_dev)) + ' ' +
                     QByteArray::number(qulonglong(st.st_ino)) + ' ' +
                     QByteArray::number(qlonglong(st.st_size)) + ' ' +
                     QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
                     QByteArray::number(qlonglong(st.st_mtim.tv_nsec)));
    }
}

// What every template of this process depends on beyond its own key: the code of this build (a hash of
// the sources made when it was built), the identity of the build tree's shared libraries (one rebuilt
// since this program was linked runs other code) and of the engine's client library this process runs
// with.
QByteArray buildIdentity() {
    static const QByteArray identity = [] {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(QByteArray(templateCodeKey()));
        QStringList libraries =
            QString::fromLocal8Bit(templateLibraries()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                const QString name = QString::fromLocal8Bit(info->dlpi_name ? info->dlpi_name : "");
                if (name.contains(QLatin1String("fbclient"))) {
                    static_cast<QStringList*>(data)->append(name);
                }
                return 0;
            },
            &libraries);
        for (const QString& library : libraries) {
            addFileIdentity(hash, library);
        }
        return hash.result();
    }();
    return identity;
}

struct TemplateScope {
    QString folder; // of this program, or of this build tree
    QString build;  // the subfolder of this build's templates
};

// The templates only this program uses: their build may be the program's own code, so the program file
// is part of the build.
TemplateScope programScope() {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    QCryptographicHash build(QCryptographicHash::Sha1);
    build.addData(buildIdentity());
    addFileIdentity(build, program);
    const QString folder = scopeFolder(QStringLiteral("templates"), program, QStringLiteral("program"));
    return {folder, folder + QLatin1Char('/') + QString::fromLatin1(build.result().toHex().left(16))};
}

// The templates every program of this build tree shares.
TemplateScope buildTreeScope() {
    const QString folder = scopeFolder(QStringLiteral("build-templates"),
                                       QString::fromLocal8Bit(templateBuildTree()), QStringLiteral("tree"));
    return {folder, folder + QLatin1Char('/') + QString::fromLatin1(buildIdentity().toHex().left(16))};
}

// Every process that may copy a template holds its file "<template>.users" shared from before it looks
// for the template until it ends; the clean-up removes a template only while it gets that lock
// exclusively without waiting, so never one a running program may still copy (the engine's flock, which
// ends with the process that held it). Returns the open descriptor, kept for the process's life.
int holdTemplateUse(const QString& templatePath) {
    const QByteArray path = QFile::encodeName(templatePath + QStringLiteral(".users"));
    for (;;) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            // The clean-up of a later build removed this build's empty folder meanwhile.
            if (errno == ENOENT && QDir().mkpath(QFileInfo(templatePath).absolutePath())) {
                continue;
            }
            throw std::runtime_error("cannot open " + path.toStdString());
        }
        int rc = 0;
        while ((rc = ::flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
        }
        struct stat held {
        }, named{};
        if (rc == 0 && ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return fd;
        }
        ::close(fd);
        if (rc != 0) {
            throw std::runtime_error("cannot lock " + path.toStdString());
        }
        // Removed by a clean-up between the open and the lock: take the file that is there now.
    }
}

// Removes the template with its lock files when no process holds it; false when one does.
bool removeUnusedTemplate(const QString& templatePath) {
    const QByteArray users = QFile::encodeName(templatePath + QStringLiteral(".users"));
    const int fd = ::open(users.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    for (const QString& suffix : {QString(), QStringLiteral(".building"), QStringLiteral(".lock")}) {
        QFile::remove(templatePath + suffix);
    }
    ::unlink(users.constData()); // last, while held: a process waiting for it then sees it was removed
    ::close(fd);
    return true;
}

// Removes the templates of earlier builds in this scope that no process holds, and their folders once
// empty; templates of the layout before the users' lock once they are an hour old (their programs held
// no lock, and a copy already open goes on reading); and the template folders of programs and build
// trees that are gone. Templates of this build stay, and so do those of any other program or build
// tree still there, however old: they may be copied at any moment.
void removeStaleTemplates(const TemplateScope& scope) {
    const QDir folder(scope.folder);
    for (const QFileInfo& build : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (build.absoluteFilePath() == scope.build) {
            continue;
        }
        const QDir dir(build.absoluteFilePath());
        for (const QFileInfo& other : dir.entryInfoList({QStringLiteral("*.fdb")}, QDir::Files)) {
            removeUnusedTemplate(other.absoluteFilePath());
        }
        // Leftovers of a build that was killed before its template was there.
        for (const QFileInfo& other : dir.entryInfoList({QStringLiteral("*.fdb.users")}, QDir::Files)) {
            removeUnusedTemplate(other.absoluteFilePath().chopped(6));
        }
        folder.rmdir(build.fileName()); // only when empty
    }
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    for (const QFileInfo& other : folder.entryInfoList({QStringLiteral("*.fdb")}, QDir::Files)) {
        if (other.lastModified() < old) {
            QFile::remove(other.absoluteFilePath());
            QFile::remove(other.absoluteFilePath() + QStringLiteral(".lock"));
        }
    }
    const QDir root(testDatabaseRoot());
    const struct {
        const char* pattern;
        const char* ownerFile;
    } kinds[] = {{"templates-*", "program"}, {"build-templates-*", "tree"}};
    for (const auto& kind : kinds) {
        for (const QFileInfo& other : root.entryInfoList({QLatin1String(kind.pattern)}, QDir::Dirs)) {
            QFile owner(other.absoluteFilePath() + QLatin1Char('/') + QLatin1String(kind.ownerFile));
            if (other.absoluteFilePath() == scope.folder || !owner.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QString path = QString::fromUtf8(owner.readAll());
            if (!path.isEmpty() && !QFileInfo::exists(path)) {
                QDir(other.absoluteFilePath()).removeRecursively();
            }
        }
    }
}

QString keptTemplate(const TemplateScope& scope, const QString& name, const QByteArray& key,
                     const std::function<void(const QString& path)>& build) {
    // A build may use another template (recursive), so the lock may be taken again by its holder.
    static std::recursive_mutex mutex;
    static QHash<QString, int> held; // template path -> its users' lock, open until the process ends
    const std::lock_guard<std::recursive_mutex> guard(mutex);
    QDir().mkpath(scope.build);
    const QString path =
        QStringLiteral("%1/%2-%3.fdb")
            .arg(scope.build, name,
                 QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()));
    if (!held.contains(path)) {
        held.insert(path, holdTemplateUse(path));
    } else if (QFileInfo::exists(path)) {
        return path;
    }
    // One that went meanwhile (removed by hand, say) is built again.
    fb::ensurePrivateLockFolder();
    const FileLock lock(path + QStringLiteral(".lock"));
    if (!QFileInfo::exists(path)) {
        const QString building = path + QStringLiteral(".building");
        QFile::remove(building); // left by a process that was killed while building
        try {
            build(building);
        } catch (...) {
            QFile::remove(building);
            throw;
        }
        if (!QFile::rename(building, path)) {
            QFile::remove(building);
            throw std::runtime_error("cannot keep the template database " + path.toStdString());
        }
        removeStaleTemplates(scope);
    }
    return path;
}

} // namespace

QString templateDatabase(const QString& name, const QByteArray& key,
                         const std::function<void(const QString& path)>& build) {
    return keptTemplate(programScope(), name, key, build);
}

QString sharedTemplateDatabase(const QString& name, const QByteArray& key,
                               const std::function<void(const QString& path)>& build) {
    return keptTemplate(buildTreeScope(), name, key, build);
}

void copyTemplateDatabase(const QString& templatePath, const QString& target) {
    QFile::remove(target);
    if (!QFile::copy(templatePath, target)) {
        throw std::runtime_error("cannot copy the template database to " + target.toStdString());
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

FbTestDatabase::FbTestDatabase() {
    if (!dir_.isValid()) {
        throw std::runtime_error("no temporary folder for the test database");
    }
    fb::ensurePrivateLockFolder();
    databaseName_ = dir_.path() + QStringLiteral("/test.fdb");
    fb::Attachment db;
    configure(db);
    db.createDatabase(0, false);
    db.disconnect();
}

FbTestDatabase::~FbTestDatabase() = default; // the folder goes with the database file

void FbTestDatabase::configure(fb::Attachment& attachment) const {
    attachment.setDatabaseName(databaseName_);
    attachment.setParams({QStringLiteral("user_name=") + user(), QStringLiteral("password=") + password(),
                          QStringLiteral("lc_ctype=WIN1252")});
    attachment.setSqlDialect(3);
}

std::unique_ptr<fb::Attachment> FbTestDatabase::attach() const {
    auto db = std::make_unique<fb::Attachment>();
    configure(*db);
    db->connect();
    return db;
}

void FbTestDatabase::execute(const QStringList& statements) const {
    auto db = attach();
    runEach(*db, statements);
}

int FbTestServer::port() {
    bool ok = false;
    const int p = qEnvironmentVariable("ORV_FB_PORT").toInt(&ok);
    return ok ? p : 30500;
}

QString FbTestServer::password() {
    const QString p = qEnvironmentVariable("ORV_FB_PASSWORD");
    return p.isEmpty() ? QStringLiteral("masterkey") : p;
}

QString FbTestServer::dataFolder() {
    const QString root = qEnvironmentVariable("ORV_FB_ROOT");
    return (root.isEmpty() ? QStringLiteral("/tmp/orv-fbserver") : root) + QStringLiteral("/data");
}

bool FbTestServer::reachable() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

QString FbTestServer::notRunningMessage() {
    return QStringLiteral(
               "isolated Firebird server not running on 127.0.0.1:%1 — run tools/firebird-server start")
        .arg(port());
}

FbServerDatabase::FbServerDatabase() {
    if (!FbTestServer::reachable()) {
        throw std::runtime_error(FbTestServer::notRunningMessage().toStdString());
    }
    databaseName_ = QStringLiteral("%1/%2:%3/t%4.fdb")
                        .arg(FbTestServer::host())
                        .arg(FbTestServer::port())
                        .arg(FbTestServer::dataFolder(), uniqueName());
    fb::Attachment db;
    configure(db);
    db.createDatabase(0, false);
    db.disconnect();
}

FbServerDatabase::~FbServerDatabase() {
    try {
        auto db = attach();
        for (const QString& user : users_) {
            try {
                runEach(*db, {QStringLiteral("drop user %1").arg(user)});
            } catch (const fb::FbError&) {
            }
        }
        db->dropDatabase();
    } catch (...) {
        // A database left behind lives in the server's temporary root and goes with it.
    }
}

void FbServerDatabase::configure(fb::Attachment& attachment) const {
    attachment.setDatabaseName(databaseName_);
    attachment.setParams({QStringLiteral("user_name=") + user(), QStringLiteral("password=") + password(),
                          QStringLiteral("lc_ctype=WIN1252")});
    attachment.setSqlDialect(3);
}

std::unique_ptr<fb::Attachment> FbServerDatabase::attach() const {
    auto db = std::make_unique<fb::Attachment>();
    configure(*db);
    db->connect();
    return db;
}

std::unique_ptr<fb::Attachment> FbServerDatabase::attachAs(const QString& user, const QString& password,
                                                           const QString& role) const {
    auto db = std::make_unique<fb::Attachment>();
    db->setDatabaseName(databaseName_);
    db->setParams({QStringLiteral("lc_ctype=WIN1252")});
    db->setParamValue(QStringLiteral("user_name"), user);
    db->setParamValue(QStringLiteral("password"), password);
    db->setParamValue(QStringLiteral("sql_role_name"), role);
    db->connect();
    return db;
}

void FbServerDatabase::execute(const QStringList& statements) const {
    auto db = attach();
    runEach(*db, statements);
}

void FbServerDatabase::createUser(const QString& user, const QString& password) {
    // Test logins are plain identifiers chosen by the tests themselves.
    execute({QStringLiteral("create or alter user %1 password '%2'").arg(user, password)});
    users_.append(user);
}

void FbServerTest::SetUp() {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    db_ = std::make_unique<FbServerDatabase>();
}

} // namespace orv::test
