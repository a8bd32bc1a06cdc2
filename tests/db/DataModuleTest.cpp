#include "db/DBMultifile.h"
#include "db/edcSysPar.h"
#include "db/edcuserlist.h"
#include "db/eddmPatient.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/db/DataModuleTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QSet>

#include <sys/statvfs.h>

using namespace orv;
using namespace orv::test;

namespace datamoduletest {
namespace {

// Members are built in this order and destroyed in reverse. The module therefore goes first, while
// the owner it points to, the database folder and the recorders still exist; keep dm last.
class DataModuleTest : public ::testing::Test {
protected:
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    RecordingConnectWindows windows;
    BaseSchemaDatabase database;
    FakeOwner owner;
    TdmPat dm{&owner};

    // The fourth argument, true, selects the full connect with window and schema update. Tests of
    // the quick connect call ConnectDB themselves with false there.
    bool fullConnect(const QString& user = QStringLiteral("SYSDBA"),
                     const QString& password = QStringLiteral("masterkey"), bool checkContainer = false,
                     TDBMultiFile* dbmf = nullptr) {
        return dm.ConnectDB(database.path(), user, password, true, false, checkContainer, dbmf);
    }

    // Runs one statement over a separate attachment and commits it, so the change is visible to
    // the module's own connection and independent of its transactions.
    void execute(const QString& sql) {
        auto db = std::make_unique<fb::Attachment>();
        db->setDatabaseName(database.path());
        db->setParams(embeddedLogin());
        db->connect();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    }
};

TEST_F(DataModuleTest, FullConnectShowsProgressRunsTheUpdateOnceAndConnects) {
    bool closedDuringUpdate = false;
    ConnectWindow* updateWindow = nullptr;
    // Called from inside ConnectDB, so it sees the state of the module halfway through the
    // connect.
    owner.onUpdate = [&](ConnectWindow* w) {
        // The update has to find the main connection closed; it is opened again only afterwards.
        closedDuringUpdate = !dm.ibdbZelkova.connected();
        updateWindow = w;
    };
    owner.tolbrin = true;

    ASSERT_TRUE(fullConnect());

    EXPECT_TRUE(dm.ibdbZelkova.connected());
    EXPECT_EQ(owner.updateRuns, 1);
    EXPECT_EQ(owner.logTriggerRuns, 1);
    EXPECT_EQ(owner.updateDatabases, QStringList{database.path()});
    EXPECT_TRUE(closedDuringUpdate);
    ASSERT_EQ(windows.windows().size(), 1u);
    // This is the shared record, not the window itself, so it can still be read after the window
    // is gone.
    const auto& w = *windows.windows().front();
    EXPECT_TRUE(w.tolbrin);
    EXPECT_FALSE(w.varlo);
    EXPECT_TRUE(w.shown);
    EXPECT_TRUE(w.hidden);
    EXPECT_TRUE(w.destroyed);
    // Only compared with null: the window it pointed to is already destroyed and must not be
    // dereferenced.
    EXPECT_NE(updateWindow, nullptr);
    // Without a container check the bar never shows 10.
    EXPECT_EQ(w.progress, (std::vector<int>{3, 7, 15, 99, 100}));
    // The connect opens the patient list as part of its work but must not leave it open.
    EXPECT_FALSE(dm.ibquPatList.open());
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(DataModuleTest, FullConnectWithContainerCheckShowsStepTen) {
    TDBMultiFile dbmf;
    dbmf.nDBContainer = 0; // measure only
    dbmf.asUser = QStringLiteral("SYSDBA");
    dbmf.asPassword = QStringLiteral("masterkey");
    dbmf.asDBFile = database.path();
    // The owner's answer is set before the connect, which is when the module asks for it.
    owner.singleContainer = true;

    ASSERT_TRUE(fullConnect(QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), true, &dbmf));

    EXPECT_EQ(windows.windows().front()->progress, (std::vector<int>{3, 7, 10, 15, 99, 100}));
    EXPECT_TRUE(dbmf.bSingleFile);
    // The container component works on the module's own connection instead of opening a second
    // one.
    EXPECT_EQ(dbmf.GetibdbMulti(), &dm.ibdbZelkova);
    EXPECT_EQ(dbmf.nFileCount, 1);
    EXPECT_GT(dbmf.nPageSize, 0);
    // The container check gave the login back to the connection.
    EXPECT_EQ(dm.ibdbZelkova.paramValue(QStringLiteral("user_name")), QStringLiteral("SYSDBA"));
}

// A false result of UpdateDatenbank does not stop the connect; the module still opens the
// database.
TEST_F(DataModuleTest, FullConnectConnectsWhenTheUpdateRefusesToRun) {
    owner.updateResult = false;
    EXPECT_TRUE(fullConnect());
    EXPECT_TRUE(dm.ibdbZelkova.connected());
}

// The window must be hidden and destroyed on the failure path too, and the user gets exactly one
// box.
TEST_F(DataModuleTest, FullConnectWithoutPatientTableFailsWithErrorBoxAndHidesWindow) {
    FbTestDatabase empty; // no schema: the patient list cannot open
    EXPECT_FALSE(dm.ConnectDB(empty.databaseName(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"),
                              true, false, false, nullptr));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(boxes.last().flags, MB_ICONERROR | MB_TASKMODAL);
    EXPECT_TRUE(windows.windows().front()->hidden);
    EXPECT_TRUE(windows.windows().front()->destroyed);
}

TEST_F(DataModuleTest, FullConnectLeavesOutAnEmptyUserOrPassword) {
    ASSERT_TRUE(fullConnect(QStringLiteral("SYSDBA"), QString()));
    // Joining the lines lets one substring search cover every parameter: the password line must be
    // missing altogether, not present with an empty value.
    EXPECT_FALSE(dm.ibdbZelkova.params().join(u'|').contains(QStringLiteral("password")));
    EXPECT_EQ(dm.ibdbZelkova.paramValue(QStringLiteral("user_name")), QStringLiteral("SYSDBA"));
    EXPECT_TRUE(dm.ibdbZelkova.params().contains(QStringLiteral("lc_ctype=WIN1252")));
}

TEST_F(DataModuleTest, QuickConnectReusesTheLoginOfTheLastFullConnect) {
    // The embedded connect succeeds with this password as well as with the usual one, so success
    // says nothing about the login used. The test therefore compares the parameters.
    ASSERT_TRUE(fullConnect(QStringLiteral("SYSDBA"), QStringLiteral("other")));
    dm.DisconnectDB();
    EXPECT_FALSE(dm.ibdbZelkova.connected());

    // The user and password given here are ignored, because a quick connect keeps the login
    // already set.
    ASSERT_TRUE(dm.ConnectDB(database.path(), QStringLiteral("NOBODY"), QStringLiteral("x"), false, false,
                             false, nullptr));
    EXPECT_TRUE(dm.ibdbZelkova.connected());
    EXPECT_EQ(dm.ibdbZelkova.paramValue(QStringLiteral("user_name")), QStringLiteral("SYSDBA"));
    EXPECT_EQ(dm.ibdbZelkova.paramValue(QStringLiteral("password")), QStringLiteral("other"));
    // Only the full connect shows a window and runs the update.
    EXPECT_EQ(windows.windows().size(), 1u);
    EXPECT_EQ(owner.updateRuns, 1);
}

// With no DMUser or DMPassword in the settings the module falls back to built-in values, and empty
// arguments do not overwrite them.
TEST_F(DataModuleTest, QuickConnectAsFirstConnectUsesTheStoredLogin) {
    ASSERT_TRUE(dm.ConnectDB(database.path(), QString(), QString(), false, false, false, nullptr));
    EXPECT_EQ(dm.ibdbZelkova.paramValue(QStringLiteral("user_name")), QStringLiteral("EKG"));
    EXPECT_EQ(dm.ibdbZelkova.paramValue(QStringLiteral("password")), QStringLiteral("Tkawop."));
    EXPECT_TRUE(windows.windows().empty());
    EXPECT_EQ(owner.updateRuns, 0);
}

TEST_F(DataModuleTest, StoredLoginComesFromTheSettings) {
    Registry reg;
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
    reg.writeString(QStringLiteral("DMUser"), QStringLiteral("TALVOR"));
    reg.writeString(QStringLiteral("DMPassword"), QStringLiteral("geheim"));
    // Built after the settings were written, since the login is read in the constructor; the
    // fixture's dm was built earlier and does not have these values. No connect is needed to see
    // them.
    TdmPat other;
    EXPECT_EQ(other.ibdbZelkova.paramValue(QStringLiteral("user_name")), QStringLiteral("TALVOR"));
    EXPECT_EQ(other.ibdbZelkova.paramValue(QStringLiteral("password")), QStringLiteral("geheim"));
    // Nothing is written back when the values are missing.
    Registry fresh;
    ASSERT_TRUE(fresh.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), false));
    EXPECT_EQ(fresh.valueNames().size(), 2);
}

// The folder exists and only the file is missing, so the connect must fail rather than create a
// database.
TEST_F(DataModuleTest, QuickConnectToAMissingDatabaseShowsTheErrorAndFails) {
    EXPECT_FALSE(dm.ConnectDB(database.folder() + QStringLiteral("/missing.fdb"), QString(), QString(), false,
                              false, false, nullptr));
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
}

TEST_F(DataModuleTest, KeyBatchGivesDistinctKeysInTheCallersTransaction) {
    ASSERT_TRUE(fullConnect());
    const QStringList keys = dm.GetNewSurrogates(10);
    ASSERT_EQ(keys.size(), 10);
    // A set drops duplicates, so equal sizes mean that all ten keys differ.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 10);
    for (const QString& k : keys) {
        EXPECT_FALSE(k.isEmpty());
        EXPECT_LE(k.size(), 30);
    }
    // A batch holds 1 to 10 keys. Counts just outside that range throw instead of being clipped.
    EXPECT_THROW(dm.GetNewSurrogates(11), Error);
    EXPECT_THROW(dm.GetNewSurrogates(0), Error);

    // Bound to a caller's transaction for the call and back afterwards.
    fb::Transaction own(&dm.ibdbZelkova);
    own.start();
    const QStringList more = dm.GetNewSurrogates(3, &dm.ibdbZelkova, &own);
    EXPECT_EQ(more.size(), 3);
    EXPECT_FALSE(keys.contains(more.front()));
    // If the procedure stayed bound to the caller's transaction, the next key request would run in
    // one that is already committed. The single key fetched after the commit checks this.
    EXPECT_EQ(dm.ibspGetSurMul().transaction(), &dm.ibtaSys);
    own.commit();
    EXPECT_FALSE(dm.GetNewSurrogate().isEmpty());
}

TEST_F(DataModuleTest, ChipCardNumbersAreConsecutiveAndTakeTheLow32Bits) {
    // The base schema has no such generator, so it is created before the module connects.
    execute(QStringLiteral("create generator genCCID_"));
    ASSERT_TRUE(fullConnect());
    const qint32 a = dm.GetNextCCID();
    const qint32 b = dm.GetNextCCID();
    EXPECT_EQ(b, a + 1);
    EXPECT_FALSE(dm.ibquCCID.open());

    execute(QStringLiteral("set generator genCCID_ to 4294967301")); // 2^32 + 5
    // The next value is 4294967301 + 1 = 2^32 + 6, whose low 32 bits are 6.
    EXPECT_EQ(dm.GetNextCCID(), 6);
    execute(QStringLiteral("set generator genCCID_ to 2147483647"));
    // The next value is 2147483648, one more than qint32 can hold, so it wraps to -2147483648
    // without an error box.
    EXPECT_EQ(dm.GetNextCCID(), std::numeric_limits<qint32>::min());
    EXPECT_EQ(boxes.count(), 0);
}

// Zero is the failure result. Unlike the connect errors, this box has an empty caption.
TEST_F(DataModuleTest, ChipCardNumberWithoutGeneratorIsZeroWithAnUncaptionedBox) {
    ASSERT_TRUE(fullConnect());
    EXPECT_EQ(dm.GetNextCCID(), 0);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().caption, QString());
    EXPECT_EQ(boxes.last().flags, MB_ICONERROR | MB_TASKMODAL);
}

// The free space is that of the database connected, also while a name for the next connect (another
// computer's database) is set: that name is not the database in use.
TEST_F(DataModuleTest, FreeDiscSpaceOfAnEmbeddedDatabaseComesFromItsFileSystem) {
    // Without a connection there is no database to measure, which is reported as -1 and not as 0
    // MB.
    EXPECT_EQ(dm.GetFreeDiscSpaceMB(), -1);
    ASSERT_TRUE(fullConnect());
    struct statvfs st {};
    ASSERT_EQ(::statvfs(database.folder().toLocal8Bit().constData(), &st), 0);
    // Available blocks times block size gives bytes, then MB: 262144 blocks of 4096 bytes are 1024
    // MB.
    const double expected = double(st.f_bavail) * double(st.f_frsize) / 1048576.0;
    // The empty entry leaves the database name as it is; the second pass sets a remote name while
    // the connection stays open.
    for (const QString& next : {QString(), QStringLiteral("praxisserver/3050:/srv/zelkova/zelkova.cdb")}) {
        SCOPED_TRACE(next.toStdString());
        if (!next.isEmpty())
            dm.ibdbZelkova.setDatabaseName(next);
        const qint32 mb = dm.GetFreeDiscSpaceMB();
        EXPECT_GE(mb, 0);
        EXPECT_NEAR(mb, expected, 64.0); // other programs write in between
    }
}

TEST_F(DataModuleTest, DatabaseInfoWithoutContainerComponentIsFalseAndWithNullOutputsTrue) {
    qint32 users = -7;
    EXPECT_FALSE(dm.GetDatabaseInfo(database.path(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"),
                                    nullptr, &users, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The start value -7 shows that a refused call leaves the outputs untouched.
    EXPECT_EQ(users, -7);

    TDBMultiFile dbmf;
    // Each output pointer may be null; the login is still handed to the container component.
    EXPECT_TRUE(dm.GetDatabaseInfo(database.path(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"),
                                   &dbmf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(dbmf.GetibdbMulti(), &dm.ibdbZelkova);
    EXPECT_EQ(dbmf.asUser, QStringLiteral("SYSDBA"));
    EXPECT_EQ(dbmf.asPassword, QStringLiteral("masterkey"));

    qint32 pageSize = 0;
    qint32 files = 0;
    qint32 pagesPerGB = 0;
    qint32 lastSize = 0;
    EXPECT_TRUE(dm.GetDatabaseInfo(database.path(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"),
                                   &dbmf, &users, &lastSize, &pageSize, &files, nullptr, nullptr,
                                   &pagesPerGB));
    // The test holds no attachment itself, so the one user counted is the call's own connection.
    EXPECT_EQ(users, 1);
    EXPECT_EQ(lastSize, -1);
    EXPECT_EQ(files, 1);
    // 1 GB divided by the page size: pages of 8192 bytes give 131072.
    EXPECT_EQ(pagesPerGB, 1073741824 / pageSize);
    // The call closes the connection it opened.
    EXPECT_FALSE(dm.ibdbZelkova.connected());
}

TEST_F(DataModuleTest, DatabaseVersionOfTheBaseSchemaAndItsText) {
    ASSERT_TRUE(fullConnect());
    const TDBVersion v = dm.GetDBVersion();
    EXPECT_EQ(v.nMajor, 1);
    EXPECT_EQ(v.nMinor, 7);
    EXPECT_EQ(v.nBuild, 0);
    // The connected file is named zelkova.fdb, so this name does not come from its path.
    EXPECT_EQ(v.asFile, QStringLiteral("zelkova.cdb"));
    // The minor number is padded to two digits and the build to three.
    EXPECT_EQ(DBVersionText(2, 1, 7), QStringLiteral("2.01.007"));
    EXPECT_EQ(DBVersionText(v.nMajor, v.nMinor, v.nBuild), QStringLiteral("1.07.000"));
}

TEST_F(DataModuleTest, UserListCountsTheAttachmentsOfTheMainDatabase) {
    EXPECT_EQ(dm.ulUser->GetnCountAll(), 0);
    ASSERT_TRUE(fullConnect());
    auto second = std::make_unique<fb::Attachment>();
    second->setDatabaseName(database.path());
    second->setParams(embeddedLogin());
    second->connect();
    EXPECT_EQ(dm.ulUser->GetnCountAll(), 2);
    // The stored name is upper case, so the match ignores case.
    EXPECT_EQ(dm.ulUser->GetnCount(QStringLiteral("sysdba")), 2);
}

TEST_F(DataModuleTest, DisconnectRollsBackAndNeverCommitsOpenWork) {
    ASSERT_TRUE(fullConnect());
    {
        fb::Statement ins(&dm.ibdbZelkova, &dm.ibtaDefault);
        ins.setSql(QStringLiteral("insert into tbSystem_ (vcSurrogat_, vcKey1_) values ('NEWSUR', 'offen')"));
        // Left uncommitted on purpose. The block ends the statement before the disconnect.
        ins.execute();
    }
    dm.DisconnectDB();
    EXPECT_FALSE(dm.ibdbZelkova.connected());
    ASSERT_TRUE(dm.ConnectDB(database.path(), QString(), QString(), false, false, false, nullptr));
    fb::Statement count(&dm.ibdbZelkova, &dm.ibtaDefault);
    count.setSql(QStringLiteral("select count(*) from tbSystem_ where vcKey1_ = 'offen'"));
    count.execute();
    ASSERT_TRUE(count.next());
    // Zero rows after reconnecting proves a rollback, since a commit would have left the row in
    // the file.
    EXPECT_EQ(count.field(0).asInteger(), 0);
}

} // namespace

} // namespace datamoduletest
