#include "db/SchemaScripts.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace orv::test::schemaservertest {
namespace {

// On a server the database belongs to the login that creates it: EKG creates it from the base schema,
// MASTERQUILL brings it up to date with nothing but the rights the schema gives it, and the other
// logins of the suite work in it.
TEST(SchemaOnServer, EkgCreatesMasterquillUpdatesAndTheSuiteWorks) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    const QString password = QUuid::createUuid().toString(QUuid::Id128).left(12);
    std::unique_ptr<FbServerDatabase> scratch; // a database of SYSDBA, used to manage the logins
    try {
        scratch = std::make_unique<FbServerDatabase>();
    } catch (const fb::FbError& e) {
        if (e.engineText().contains(QLatin1String("WIN1252"))) {
            GTEST_SKIP() << "the isolated server cannot load the WIN1252 character set: " << e.what();
        }
        throw;
    }
    FbServerDatabase& admin = *scratch;
    for (const QString& login :
         {QStringLiteral("EKG"), QStringLiteral("MASTERQUILL"), QStringLiteral("QUELIS")}) {
        admin.createUser(login, password);
    }
    admin.execute({QStringLiteral("grant create database to user EKG")});

    const QString name =
        QStringLiteral("%1/%2:%3/schema-%4.fdb")
            .arg(FbTestServer::host())
            .arg(FbTestServer::port())
            .arg(FbTestServer::dataFolder(), QUuid::createUuid().toString(QUuid::Id128).left(16));
    const QStringList failures = buildUpdatedDatabase(name, password);
    if (failures.size() == 1 && failures.first().contains(QLatin1String("is not installed"))) {
        GTEST_SKIP() << "the server cannot load the WIN1252 character set: "
                     << failures.first().toStdString();
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();

    auto db = attachAs(name, QStringLiteral("EKG"), password);
    {
        fb::Transaction tr(db.get());
        fb::Statement owner(tr, QStringLiteral("select trim(mon$owner) from mon$database"));
        owner.execute();
        ASSERT_TRUE(owner.next());
        EXPECT_EQ(owner.field(0).asString(), QStringLiteral("EKG"));
        fb::Statement texts(tr, QStringLiteral("select count(*) from TBSTRINGSINT_"));
        texts.execute();
        ASSERT_TRUE(texts.next());
        EXPECT_EQ(texts.field(0).asInteger(), 576);
    }
    {
        auto quelis = attachAs(name, QStringLiteral("QUELIS"), password);
        fb::Transaction tr(quelis.get());
        for (const QString& sql :
             {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) values ('PS1', "
                             "'Server', 'D')"),
              QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values "
                             "('ES1', 'PS1', 'ULBDM')"),
              QStringLiteral("insert into TBLBDMPARAUFN_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, "
                             "VCPATSUR_, VCEREIGNIS_) "
                             "values ('NEWSUR', 'LS1', 'ES1', 'PS1', 'ULBDMPARAUFN')")}) {
            fb::Statement st(tr, sql);
            EXPECT_NO_THROW(st.execute()) << sql.toStdString();
        }
        tr.commit();
    }
    fb::Transaction tr(db.get());
    fb::Statement link(
        tr,
        QStringLiteral("select count(*) from TBUEREIGNIS_ where VCSURROGAT_ = 'LS1' and VCSTATUS_ = 'I'"));
    link.execute();
    ASSERT_TRUE(link.next());
    EXPECT_EQ(link.field(0).asInteger(), 1);
    tr.commit();
    db->dropDatabase();
}

// The identity that decides which raw files a database deletes is kept where no everyday login can
// change it. The everyday login of a second database sharing the raw-data folder reads the first
// database's identity from the folder's marker and tries to make it its own database's: the engine
// refuses it (as it refuses a direct write of the description), and the second database keeps its own.
// A server database without an identity is given none by an everyday login: only the administrator
// gives one.
TEST(SchemaOnServer, EverydayLoginCannotTakeAnotherDatabasesIdentity) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    const QString password = QUuid::createUuid().toString(QUuid::Id128).left(12);
    FbServerDatabase first;
    FbServerDatabase second;
    FbServerDatabase third;
    second.createUser(QStringLiteral("EKG"), password);
    const QString firstIdentity = QUuid::createUuid().toString(QUuid::WithBraces);
    const QString secondIdentity = QUuid::createUuid().toString(QUuid::WithBraces);
    schema::setDatabaseIdentity(*first.attach(), firstIdentity);
    schema::setDatabaseIdentity(*second.attach(), secondIdentity);

    auto ekg = second.attachAs(QStringLiteral("EKG"), password);
    EXPECT_THROW(schema::setDatabaseIdentity(*ekg, firstIdentity), fb::FbError);
    {
        fb::Transaction tr(ekg.get());
        fb::Statement st(tr, QStringLiteral("update RDB$DATABASE set RDB$DESCRIPTION = 'Datenbankkennung %1'")
                                 .arg(firstIdentity));
        EXPECT_THROW(st.execute(), fb::FbError);
    }
    EXPECT_EQ(schema::establishDatabaseIdentity(*second.attachAs(QStringLiteral("EKG"), password)),
              secondIdentity);

    auto ekgOfThird = third.attachAs(QStringLiteral("EKG"), password);
    EXPECT_EQ(schema::establishDatabaseIdentity(*ekgOfThird), QString());
    EXPECT_THROW(schema::setDatabaseIdentity(*ekgOfThird, firstIdentity), fb::FbError);
    auto sysdba = third.attach();
    fb::Transaction tr(sysdba.get());
    tr.start();
    EXPECT_EQ(schema::databaseIdentity(tr), QString());
}

} // namespace
} // namespace orv::test::schemaservertest
