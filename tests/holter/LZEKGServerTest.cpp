// The Holter examination's update against a second workstation on the isolated server: the evaluation
// row it holds makes the update retry; released in time the update goes through, held past the retries
// the update fails and nothing of it is committed. An examination read while another workstation deletes
// it gets no row naming it.
#include "db/eddmPatient.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/OnLockWait.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace orv::test {
namespace {

QString one(fb::Attachment* db, const QString& sql) {
    fb::Transaction tr(db);
    fb::Statement st(tr, sql);
    st.execute();
    return st.next() && !st.field(0).isNull() ? st.field(0).asString() : QString();
}

// A fresh database on the isolated server with the patient "PAT1", attached twice as EKG: this
// workstation and another one.
class LZEKGOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FbTestServer::reachable()) {
            FAIL() << FbTestServer::notRunningMessage().toStdString();
        }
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
        db_ = attachAs(name, QStringLiteral("EKG"), password);
        other_ = attachAs(name, QStringLiteral("EKG"), password);
        execute(QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) values ('PAT1', "
                               "'Muster', 'W')"));
    }
    void TearDown() override {
        other_.reset();
        if (db_)
            db_->dropDatabase();
    }
    void execute(const QString& sql) {
        fb::Transaction tr(db_.get());
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    }
    // A Holter examination of "PAT1"; its key.
    QString stored() {
        TLangzeitEKG u(QStringLiteral("PAT1"), &dm_, nullptr, false);
        for (TDBObject* t : u.Teile())
            t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TEST");
        for (TDBObject* t : u.Teile())
            t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("1");
        u.SetasGeraet(QStringLiteral("Alt"));
        const QString key = u.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        EXPECT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        return key;
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<fb::Attachment> db_;
    std::unique_ptr<fb::Attachment> other_;
    TdmPat dm_;
};

TEST_F(LZEKGOnServer,
       AnEvaluationRowHeldByAnotherWorkstationMakesTheUpdateRetryThenFailWithNothingCommitted) {
    fb::Attachment* db = db_.get();
    fb::Attachment* other = other_.get();
    RecordingMessageService& boxes = boxes_;
    const QString key = stored();
    ASSERT_FALSE(key.isEmpty());
    auto geraet = [&] {
        return one(
            db,
            QStringLiteral("select VCGERAET_ from TBLZEKGPARAUFN_ where VCPATEREIGNISSUR_ = '%1'").arg(key));
    };
    auto befundetDurch = [&] {
        return one(
            db, QStringLiteral("select VCBEFUNDETDURCH_ from TBLZEKGPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                    .arg(key));
    };
    const QString hold = QStringLiteral("update TBLZEKGPARAUSW_ set VCBEFUNDETDURCH_ = 'Zweiter Platz' where "
                                        "VCPATEREIGNISSUR_ = '%1'")
                             .arg(key);

    TLangzeitEKG u(QString(), &dm_, nullptr, false);
    u.esPK->vWert = key;
    ASSERT_TRUE(u.ReadFromDB(db, nullptr)) << boxes.last().text.toStdString();
    u.SetasGeraet(QStringLiteral("Neu"));
    u.lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Erster Platz");
    for (TDBObject* t : u.Teile()) {
        t->nLockConflictRetries = 5;
        t->nLockConflictRetrySleep = 20;
    }

    {
        // Held past the retries: the update fails, and the parameter row written before the evaluation
        // row in the same transaction is not committed either.
        fb::Transaction otherTr(other);
        fb::Statement lock(other, &otherTr);
        lock.setSql(hold);
        lock.execute();
        int conflicts = 0;
        const DebugSink before = setDebugSink([&](const QString& text) {
            if (text.startsWith(QLatin1String("Sperrkonflikt in")))
                ++conflicts;
        });
        EXPECT_FALSE(u.UpdateInDB(db, TDataSetList{}, nullptr));
        setDebugSink(before);
        EXPECT_EQ(conflicts, 6); // the first try and its five retries
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
        otherTr.rollback();
    }
    EXPECT_EQ(geraet(), QStringLiteral("Alt"));
    EXPECT_EQ(befundetDurch(), QString());

    {
        // Released within the retries: the update goes through.
        fb::Transaction otherTr(other);
        fb::Statement lock(other, &otherTr);
        lock.setSql(hold);
        lock.execute();
        // Released at the first conflict, before its retry.
        const DebugSink before = setDebugSink([&](const QString& text) {
            if (text.startsWith(QLatin1String("Sperrkonflikt in")) && otherTr.active())
                otherTr.rollback();
        });
        const bool ok = u.UpdateInDB(db, TDataSetList{}, nullptr);
        setDebugSink(before);
        EXPECT_TRUE(ok) << boxes.last().text.toStdString();
    }
    EXPECT_EQ(geraet(), QStringLiteral("Neu"));
    EXPECT_EQ(befundetDurch(), QStringLiteral("Erster Platz"));
    EXPECT_EQ(boxes.count(), 1);
}

// Another workstation deletes an examination stored before analysis blobs existed, or its patient,
// holding the patient's row as every delete does, and has not committed when it is read here: the read
// waits for the patient, then adds nothing for an examination that is gone. After both commits no row
// names it.
TEST_F(LZEKGOnServer, AnExaminationDeletedElsewhereWhileItIsReadGetsNoAnalysisRowNamingIt) {
    for (const char* del : {"delete from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'",
                            "delete from TBPATIENT_ where VCSURROGAT_ = 'PAT1'"}) {
        SCOPED_TRACE(del);
        const QString key = stored();
        for (const char* table : {"TBBLOBS_", "TBUEREIGNIS_"})
            execute(
                QStringLiteral("delete from %1 where VCPATEREIGNISSUR_ = '%2' and VCEREIGNIS_ = 'ULZEKGANAL'")
                    .arg(QLatin1String(table), key));
        fb::Transaction loeschen(other_.get());
        loeschen.start();
        // As every delete: the patient's row first.
        fb::Statement lock(other_.get(), &loeschen);
        lock.setSql(
            QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1' with lock"));
        lock.execute();
        ASSERT_TRUE(lock.next());
        lock.close();
        fb::Statement loesche(other_.get(), &loeschen);
        loesche.setSql(QString::fromLatin1(del).replace(QStringLiteral("%1"), key));
        loesche.execute();
        bool ok = false;
        {
            // The delete commits as soon as the read waits for the patient.
            OnWait commit([&] { loeschen.commit(); });
            TLangzeitEKG u(QString(), &dm_, nullptr, false);
            u.esPK->vWert = key;
            ok = u.ReadFromDB(db_.get(), nullptr);
            EXPECT_TRUE(commit.happened());
        }
        if (loeschen.active())
            loeschen.commit();
        EXPECT_TRUE(ok) << boxes_.last().text.toStdString();
        EXPECT_EQ(
            one(db_.get(),
                QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            QStringLiteral("0"));
        for (const char* table : {"TBBLOBS_", "TBUEREIGNIS_"})
            EXPECT_EQ(one(db_.get(), QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2'")
                                         .arg(QLatin1String(table), key)),
                      QStringLiteral("0"))
                << table << " names an examination that is gone";
        execute(
            QStringLiteral("update or insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) values "
                           "('PAT1', 'Muster', 'W') matching (VCSURROGAT_)"));
    }
}

// On the isolated server, two desks on one examination stored before analysis rows existed: this one
// reads its parameters only; the other opens it (its read adds the empty analysis row) and saves it
// unchanged, which compares the parts it does not write without locking their rows. This desk's delete
// then goes, with every row of the examination.
TEST_F(LZEKGOnServer, ADeleteAfterAParametersOnlyReadGoesAfterTheOtherDeskOpenedAndSavedUnchanged) {
    const QString key = stored();
    ASSERT_FALSE(key.isEmpty());
    for (const char* table : {"TBBLOBS_", "TBUEREIGNIS_"})
        execute(QStringLiteral("delete from %1 where VCPATEREIGNISSUR_ = '%2' and VCEREIGNIS_ = 'ULZEKGANAL'")
                    .arg(QLatin1String(table), key));
    TLangzeitEKG hier(QString(), &dm_, nullptr, false);
    hier.esPK->vWert = key;
    hier.bNurParameterLaden = true;
    ASSERT_TRUE(hier.ReadFromDB(db_.get(), nullptr));
    TLangzeitEKG dort(QString(), &dm_, nullptr, false);
    dort.esPK->vWert = key;
    ASSERT_TRUE(dort.ReadFromDB(other_.get(), nullptr));
    ASSERT_TRUE(dort.UpdateInDB(other_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    boxes_.clear();
    EXPECT_TRUE(hier.DeleteFromDB(db_.get(), TDataSetList{}, nullptr))
        << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
    EXPECT_EQ(one(db_.get(),
                  QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("0"));
    for (const char* table : {"TBBLOBS_", "TBLZEKGHES_"})
        EXPECT_EQ(one(db_.get(), QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2'")
                                     .arg(QLatin1String(table), key)),
                  QStringLiteral("0"))
            << table;
}

} // namespace
} // namespace orv::test
