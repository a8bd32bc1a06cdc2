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
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {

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

// This program's folder of templates below testDatabaseRoot(): "templates-" and a hash of the program's
// path, holding the file "program" with that path.
QString templateFolder() {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    const QString folder =
        QStringLiteral("%1/templates-%2")
            .arg(testDatabaseRoot(),
                 QString::fromLatin1(
                     QCryptographicHash::hash(program.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)));
    QDir().mkpath(folder);
    QFile owner(folder + QStringLiteral("/program"));
    if (!owner.exists() && owner.open(QIODevice::WriteOnly)) {
        owner.write(program.toUtf8());
    }
    return folder;
}

// Removes this program's templates of `name` from earlier builds once they are an hour old (a copy
// already open goes on reading), and the template folders of programs that are gone. The templates of
// any other program stay, however old: that program may be running and copy them at any moment.
void removeStaleTemplates(const QString& folder, const QString& name, const QString& current) {
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    for (const QFileInfo& other :
         QDir(folder).entryInfoList({name + QStringLiteral("-*.fdb")}, QDir::Files)) {
        if (other.absoluteFilePath() != current && other.lastModified() < old) {
            QFile::remove(other.absoluteFilePath());
            QFile::remove(other.absoluteFilePath() + QStringLiteral(".lock"));
        }
    }
    const QDir root(testDatabaseRoot());
    for (const QFileInfo& other : root.entryInfoList({QStringLiteral("templates-*")}, QDir::Dirs)) {
        QFile owner(other.absoluteFilePath() + QStringLiteral("/program"));
        if (other.absoluteFilePath() == folder || !owner.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString program = QString::fromUtf8(owner.readAll());
        if (!program.isEmpty() && !QFileInfo::exists(program)) {
            QDir(other.absoluteFilePath()).removeRecursively();
        }
    }
}

} // namespace

QString templateDatabase(const QString& name, const QByteArray& key,
                         const std::function<void(const QString& path)>& build) {
    // A build may use another template (recursive), so the lock may be taken again by its holder.
    static std::recursive_mutex mutex;
    static QHash<QString, QString> known;
    const std::lock_guard<std::recursive_mutex> guard(mutex);
    // The test program itself is part of the key: a template is never taken over from another build
    // (or another checkout), whose code may build it differently.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key);
    const QFileInfo program(QCoreApplication::applicationFilePath());
    hash.addData(program.absoluteFilePath().toUtf8());
    hash.addData(QByteArray::number(program.lastModified().toMSecsSinceEpoch()));
    const QString folder = templateFolder();
    const QString path =
        QStringLiteral("%1/%2-%3.fdb").arg(folder, name, QString::fromLatin1(hash.result().toHex()));
    // One that went meanwhile (removed by hand, say) is built again.
    if (known.contains(path) && QFileInfo::exists(path)) {
        return path;
    }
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
        removeStaleTemplates(folder, name, path);
    }
    known.insert(path, path);
    return path;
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
