#pragma once

#include "fb/Attachment.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace orv::test {

// The folder of the tests' database files: a private per-user folder in /dev/shm where that exists (the
// files never touch a disk), else in the temporary folder.
QString testDatabaseRoot();

// A database file built once and copied for each test (ctest starts a process per test program, and
// building a full schema takes seconds). The template is kept in the test program's own folder below
// testDatabaseRoot(), in a subfolder of the program's build, as "<name>-<hex of key>.fdb": `key` must
// change with everything else the content depends on (the scripts). The first process that needs it
// calls `build` with the path to create the database at, under a lock file, while the others wait; a
// build that raises leaves no template behind. After a build, the templates of earlier builds that no
// running program holds are removed (a program holds each template it asked for until it ends).
// Returns the template's path.
QString templateDatabase(const QString& name, const QByteArray& key,
                         const std::function<void(const QString& path)>& build);
// The same, shared by every test program of this build tree: the template lies in the tree's own folder
// below testDatabaseRoot(), in a subfolder of the build (a hash of the sources of the libraries and of
// the shared test support, made when they are built, and the identity of the tree's libraries the
// program runs with). Only for a `build` whose code is in the libraries or in the shared test support
// (tests/support, tests/db/*TestSupport*), never in one program's own test files.
QString sharedTemplateDatabase(const QString& name, const QByteArray& key,
                               const std::function<void(const QString& path)>& build);
// Copies a template to `target` (owner read and write); raises std::runtime_error when it cannot.
void copyTemplateDatabase(const QString& templatePath, const QString& target);

// A fresh embedded Firebird 3 database (WIN1252, dialect 3) in a temporary folder under
// testDatabaseRoot(), removed with the object; created with forced writes off, as nothing in it has to
// survive a crash. FIREBIRD_LOCK is pointed at a private per-user folder first when it is unset.
class FbTestDatabase {
public:
    FbTestDatabase();
    ~FbTestDatabase();
    FbTestDatabase(const FbTestDatabase&) = delete;
    FbTestDatabase& operator=(const FbTestDatabase&) = delete;

    // The connection string and login to give an attachment.
    const QString& databaseName() const { return databaseName_; }
    QString user() const { return QStringLiteral("SYSDBA"); }
    QString password() const { return QStringLiteral("masterkey"); }
    QString folder() const { return dir_.path(); }

    // Sets database name, login, WIN1252 and dialect 3 on an attachment (not connected).
    void configure(fb::Attachment& attachment) const;
    // A new, connected attachment.
    std::unique_ptr<fb::Attachment> attach() const;
    // Runs statements, each in a transaction of its own that is committed (schema set-up).
    void execute(const QStringList& statements) const;

private:
    QTemporaryDir dir_{testDatabaseRoot() + QStringLiteral("/db-XXXXXX")};
    QString databaseName_;
};

// The isolated Firebird server of the tests labelled "server": 127.0.0.1, port ORV_FB_PORT (30500),
// SYSDBA with the password ORV_FB_PASSWORD ("masterkey"), databases under its root folder
// ORV_FB_ROOT (/tmp/orv-fbserver) + "/data". The server runs as user firebird, so databases are created
// and dropped through the server, never as files.
class FbTestServer {
public:
    static QString host() { return QStringLiteral("127.0.0.1"); }
    static int port();
    static QString password();
    static QString dataFolder();
    static bool reachable();
    // The text a test fails with when the server is not there.
    static QString notRunningMessage();
};

// A fresh database on the isolated server, dropped with the object. Raises std::runtime_error with
// FbTestServer::notRunningMessage() when the server is not reachable.
class FbServerDatabase {
public:
    FbServerDatabase();
    ~FbServerDatabase();
    FbServerDatabase(const FbServerDatabase&) = delete;
    FbServerDatabase& operator=(const FbServerDatabase&) = delete;

    // "127.0.0.1/30500:/tmp/orv-fbserver/data/<name>.fdb"
    const QString& databaseName() const { return databaseName_; }
    QString user() const { return QStringLiteral("SYSDBA"); }
    QString password() const { return FbTestServer::password(); }

    void configure(fb::Attachment& attachment) const;
    std::unique_ptr<fb::Attachment> attach() const;
    // An attachment under another login (created with createUser).
    std::unique_ptr<fb::Attachment> attachAs(const QString& user, const QString& password,
                                             const QString& role = {}) const;
    void execute(const QStringList& statements) const;
    // Creates a login on the server (dropped with this object).
    void createUser(const QString& user, const QString& password);

private:
    QString databaseName_;
    QStringList users_;
};

// Fixtures: an embedded database per test, or a server database per test (failing with a clear
// message when the server is not running).
class FbEmbeddedTest : public ::testing::Test {
protected:
    void SetUp() override { db_ = std::make_unique<FbTestDatabase>(); }
    void TearDown() override { db_.reset(); }
    FbTestDatabase& testDb() { return *db_; }

private:
    std::unique_ptr<FbTestDatabase> db_;
};

class FbServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { db_.reset(); }
    FbServerDatabase& serverDb() { return *db_; }

private:
    std::unique_ptr<FbServerDatabase> db_;
};

} // namespace orv::test
