// The Holter examination's update against a second workstation on the isolated server: the evaluation
// row it holds makes the update retry; released in time the update goes through, held past the retries
// the update fails and nothing of it is committed.
#include "db/eddmPatient.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <chrono>
#include <thread>

namespace orv::test {
namespace {

QString one(fb::Attachment* db, const QString& sql) {
    fb::Transaction tr(db);
    fb::Statement st(tr, sql);
    st.execute();
    return st.next() && !st.field(0).isNull() ? st.field(0).asString() : QString();
}

TEST(LZEKGOnServer, AnEvaluationRowHeldByAnotherWorkstationMakesTheUpdateRetryThenFailWithNothingCommitted) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    const QString password = QUuid::createUuid().toString(QUuid::Id128).left(12);
    FbServerDatabase admin; // manages the logins
    for (const QString& login : {QStringLiteral("EKG"), QStringLiteral("MASTERQUILL")})
        admin.createUser(login, password);
    admin.execute({QStringLiteral("grant create database to user EKG")});
    const QString name =
        QStringLiteral("%1/%2:%3/lzekg-%4.fdb")
            .arg(FbTestServer::host())
            .arg(FbTestServer::port())
            .arg(FbTestServer::dataFolder(), QUuid::createUuid().toString(QUuid::Id128).left(16));
    const QStringList failures = buildUpdatedDatabase(name, password);
    if (failures.size() == 1 && failures.first().contains(QLatin1String("is not installed"))) {
        GTEST_SKIP() << "the server cannot load the WIN1252 character set";
    }
    ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();

    auto db = attachAs(name, QStringLiteral("EKG"), password);
    auto other = attachAs(name, QStringLiteral("EKG"), password);
    {
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) "
                                            "values ('PAT1', 'Muster', 'W')"));
        st.execute();
        tr.commit();
    }
    TdmPat dm;
    QString key;
    {
        TLangzeitEKG u(QStringLiteral("PAT1"), &dm, nullptr, false);
        for (TDBObject* t : u.Teile())
            t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TEST");
        for (TDBObject* t : u.Teile())
            t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("1");
        u.SetasGeraet(QStringLiteral("Alt"));
        key = u.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty()) << boxes.last().text.toStdString();
    }
    auto geraet = [&] {
        return one(
            db.get(),
            QStringLiteral("select VCGERAET_ from TBLZEKGPARAUFN_ where VCPATEREIGNISSUR_ = '%1'").arg(key));
    };
    auto befundetDurch = [&] {
        return one(
            db.get(),
            QStringLiteral("select VCBEFUNDETDURCH_ from TBLZEKGPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                .arg(key));
    };
    const QString hold = QStringLiteral("update TBLZEKGPARAUSW_ set VCBEFUNDETDURCH_ = 'Zweiter Platz' where "
                                        "VCPATEREIGNISSUR_ = '%1'")
                             .arg(key);

    TLangzeitEKG u(QString(), &dm, nullptr, false);
    u.esPK->vWert = key;
    ASSERT_TRUE(u.ReadFromDB(db.get(), nullptr)) << boxes.last().text.toStdString();
    u.SetasGeraet(QStringLiteral("Neu"));
    u.lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Erster Platz");
    for (TDBObject* t : u.Teile()) {
        t->nLockConflictRetries = 5;
        t->nLockConflictRetrySleep = 20;
    }

    {
        // Held past the retries: the update fails, and the parameter row written before the evaluation
        // row in the same transaction is not committed either.
        fb::Transaction otherTr(other.get());
        fb::Statement lock(other.get(), &otherTr);
        lock.setSql(hold);
        lock.execute();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(u.UpdateInDB(db.get(), TDataSetList{}, nullptr));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)); // it retried
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
        otherTr.rollback();
    }
    EXPECT_EQ(geraet(), QStringLiteral("Alt"));
    EXPECT_EQ(befundetDurch(), QString());

    {
        // Released within the retries: the update goes through.
        fb::Transaction otherTr(other.get());
        fb::Statement lock(other.get(), &otherTr);
        lock.setSql(hold);
        lock.execute();
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            otherTr.rollback();
        });
        const bool ok = u.UpdateInDB(db.get(), TDataSetList{}, nullptr);
        release.join();
        EXPECT_TRUE(ok) << boxes.last().text.toStdString();
    }
    EXPECT_EQ(geraet(), QStringLiteral("Neu"));
    EXPECT_EQ(befundetDurch(), QStringLiteral("Erster Platz"));
    EXPECT_EQ(boxes.count(), 1);

    other.reset();
    db->dropDatabase();
}

} // namespace
} // namespace orv::test
