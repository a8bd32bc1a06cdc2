#include "tests/support/FbTestDatabase.h"

#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <stdexcept>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

} // namespace

FbTestDatabase::FbTestDatabase() {
    if (!dir_.isValid()) {
        throw std::runtime_error("no temporary folder for the test database");
    }
    fb::ensurePrivateLockFolder();
    databaseName_ = dir_.path() + QStringLiteral("/test.fdb");
    fb::Attachment db;
    configure(db);
    db.createDatabase();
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
    db.createDatabase();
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
