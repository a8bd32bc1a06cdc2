/*
 * Checks how the data module reads the change log, without a server's events: a second attachment
 * commits patient rows, the test calls ReadChangeLog itself with an event name and a client name,
 * and FakeOwner records what is handed on. The position reached is a mark in the registry, kept
 * per client, table and operation, and the next read continues after it. Rows must therefore be
 * committed before the read, and the tests compare three things: the recorded changes, the mark
 * and the message boxes.
 */
#include "db/ChangeLogMark.h"
#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/db/DataModuleTestSupport.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::test;

namespace changelogtest {
namespace {

using Change = FakeOwner::Change;

// The attachment other does the writing and dm the reading, both on the same database file. dm is
// declared after owner because it is given its address and must be destroyed first.
class ChangeLogTest : public ::testing::Test {
protected:
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    BaseSchemaDatabase database{true};
    FakeOwner owner;
    TdmPat dm{&owner};
    std::unique_ptr<fb::Attachment> other; // another workstation's attachment

    void SetUp() override {
        ASSERT_TRUE(dm.ConnectDB(database.path(), QString(), QString(), false, false, false, nullptr));
        other = std::make_unique<fb::Attachment>();
        other->setDatabaseName(database.path());
        other->setParams(embeddedLogin());
        other->connect();
    }

    // Runs statements in one committed transaction of the other attachment; returns the first
    // RETURNING value of each.
    QStringList run(const QStringList& statements) {
        fb::Transaction tr(other.get());
        QStringList values;
        for (const QString& sql : statements) {
            fb::Statement st(tr, sql);
            st.execute();
            if (st.fieldCount() > 0 && st.next())
                values << st.field(0).asString();
        }
        tr.commit();
        return values;
    }
    // Commits each patient by itself, so the log rows follow the order of the calls. The result is
    // the stored key, or an empty string if no value came back.
    QString insertPatient(const QString& name) {
        return run({QStringLiteral("insert into tbPatient_ (vcSurrogat_, vcName_) values ('NEWSUR', '%1') "
                                   "returning vcSurrogat_")
                        .arg(name)})
            .value(0);
    }
    // The highest id over all tables and operations, so it equals a mark only if the newest log
    // row belongs to that mark's table and operation. On an empty log max() is null, so call it
    // after something has been logged.
    qint64 lastLogId() {
        fb::Transaction tr(other.get());
        fb::Statement st(tr, QStringLiteral("select max(id) from ibe$log_tables"));
        st.execute();
        st.next();
        return st.field(0).asInt64();
    }
    qint64 mark(const QString& client, const QString& table, const QString& op) {
        return changelog::readMark(client, table, op);
    }
};

TEST_F(ChangeLogTest, FirstEventHandsOnEveryRowInOrderAndMarksTheLast) {
    const QString a = insertPatient(QStringLiteral("A"));
    const QString b = insertPatient(QStringLiteral("B"));
    const QString c = insertPatient(QStringLiteral("C"));

    // The return value is the key of the last row handed on, here the third patient's.
    EXPECT_EQ(dm.ReadChangeLog(QStringLiteral("TBPATIENT_INSERT"), QStringLiteral("Client")), c);

    EXPECT_EQ(owner.changes, (std::vector<Change>{{QStringLiteral("PatRecordInserted"), a},
                                                  {QStringLiteral("PatRecordInserted"), b},
                                                  {QStringLiteral("PatRecordInserted"), c}}));
    EXPECT_EQ(mark(QStringLiteral("Client"), QStringLiteral("TBPATIENT_"), QStringLiteral("I")), lastLogId());
    Registry reg;
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\ZelkovaLog\\Client\\TBPATIENT_\\I"), false));
    // The mark is stored as eight binary bytes, the size of a qint64.
    EXPECT_EQ(reg.readBinary(QStringLiteral("LogTableIDLastRead")).size(), 8);

    // Nothing new: nothing handed on, the mark stays.
    owner.changes.clear();
    EXPECT_EQ(dm.ReadChangeLog(QStringLiteral("TBPATIENT_INSERT"), QStringLiteral("Client")), QString());
    EXPECT_TRUE(owner.changes.empty());
    EXPECT_EQ(mark(QStringLiteral("Client"), QStringLiteral("TBPATIENT_"), QStringLiteral("I")), lastLogId());
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(ChangeLogTest, EachTableAndOperationLeadsToItsOwnOperation) {
    const QString p = insertPatient(QStringLiteral("P"));
    const QString t =
        run({QStringLiteral("insert into tbPatTrKDat_ (vcSurrogat_, vcPatSur_) values ('NEWSUR', '%1') "
                            "returning vcSurrogat_")
                 .arg(p)})
            .value(0);
    run({QStringLiteral("update tbPatient_ set vcName_ = 'Q' where vcSurrogat_ = '%1'").arg(p),
         QStringLiteral("update tbPatTrKDat_ set nHFMax_ = 150 where vcSurrogat_ = '%1'").arg(t)});
    run({QStringLiteral("delete from tbPatTrKDat_ where vcSurrogat_ = '%1'").arg(t),
         QStringLiteral("delete from tbPatient_ where vcSurrogat_ = '%1'").arg(p)});

    // All six changes are logged before the first read. Each event picks out its own table and
    // operation, so the result follows changeLogEventNames() and not the commits: the patient's
    // deletion is reported before the insert into tbPatTrKDat_.
    for (const QString& event : TdmPat::changeLogEventNames())
        dm.ReadChangeLog(event, QStringLiteral("Client"));

    EXPECT_EQ(owner.changes, (std::vector<Change>{{QStringLiteral("PatRecordInserted"), p},
                                                  {QStringLiteral("PatRecordUpdated"), p},
                                                  {QStringLiteral("PatRecordDeleted"), p},
                                                  {QStringLiteral("PatTrKDatRecordInserted"), t},
                                                  {QStringLiteral("PatTrKDatRecordUpdated"), t},
                                                  {QStringLiteral("PatTrKDatRecordDeleted"), t}}));
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(ChangeLogTest, FailingHandlerLeavesItsRowAndTheRestForTheNextEvent) {
    const QString a = insertPatient(QStringLiteral("A"));
    const QString b = insertPatient(QStringLiteral("B"));
    const QString c = insertPatient(QStringLiteral("C"));
    owner.throwOnKeys << b;

    // A is handed on, then B throws: the result is empty although A went through, one box appears
    // and C is not tried.
    EXPECT_EQ(dm.ReadChangeLog(QStringLiteral("TBPATIENT_INSERT"), QStringLiteral("Client")), QString());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
    // The failing path has to end the read transaction too.
    EXPECT_FALSE(dm.ibtaLastLoggedPK.active());

    // The mark stands at A, so reading resumes at B and A is not repeated. The key is still in
    // throwOnKeys; the test counts on FakeOwner failing only once for it.
    EXPECT_EQ(dm.ReadChangeLog(QStringLiteral("TBPATIENT_INSERT"), QStringLiteral("Client")), c);
    // Every row exactly once, in order.
    EXPECT_EQ(owner.changes, (std::vector<Change>{{QStringLiteral("PatRecordInserted"), a},
                                                  {QStringLiteral("PatRecordInserted"), b},
                                                  {QStringLiteral("PatRecordInserted"), c}}));
}

TEST_F(ChangeLogTest, RowWithoutKeyAdvancesTheMarkWithoutDispatch) {
    // The log row is written by hand. gen_id with step 1 draws a new id and gen_id with step 0
    // returns the current one unchanged, so both rows belong together: from a generator at 7, the
    // log row gets id 8 and the key row refers to 8. The statements must stay in this order.
    run({QStringLiteral("insert into ibe$log_tables (id, table_name, operation, date_time, user_name) "
                        "values (gen_id(ibe$log_tables_gen, 1), 'TBPATIENT_', 'U', current_timestamp, 'X')"),
         QStringLiteral("insert into ibe$log_keys (log_tables_id, key_field, key_value) "
                        "values (gen_id(ibe$log_tables_gen, 0), 'VCSURROGAT_', '')")});
    // The mark has to move although nothing is handed on, or each later update event would meet
    // this row again.
    EXPECT_EQ(dm.ReadChangeLog(QStringLiteral("TBPATIENT_UPDATE"), QStringLiteral("Client")), QString());
    EXPECT_TRUE(owner.changes.empty());
    EXPECT_EQ(mark(QStringLiteral("Client"), QStringLiteral("TBPATIENT_"), QStringLiteral("U")), lastLogId());
}

TEST_F(ChangeLogTest, AnEarlier32BitMarkIsReadAsItIs) {
    insertPatient(QStringLiteral("A"));
    const qint64 first = lastLogId();
    const QString b = insertPatient(QStringLiteral("B"));
    Registry reg;
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\ZelkovaLog\\Client\\TBPATIENT_\\I"), true));
    // Writes an integer value where ReadChangeLog stores eight bytes. It holds the id of A's row,
    // so only B may be handed on; a mark taken as missing would bring A as well.
    reg.writeInteger(QStringLiteral("LogTableIDLastRead"), qint32(first));

    EXPECT_EQ(dm.ReadChangeLog(QStringLiteral("TBPATIENT_INSERT"), QStringLiteral("Client")), b);
    EXPECT_EQ(owner.changes, (std::vector<Change>{{QStringLiteral("PatRecordInserted"), b}}));
}

TEST_F(ChangeLogTest, MarksAreKeptPerClientAndAMissingOneIsWrittenAsMinusOne) {
    insertPatient(QStringLiteral("A"));
    // Both clients read the same single row, each from its own mark, which makes two changes.
    dm.ReadChangeLog(QStringLiteral("TBPATIENT_INSERT"), QStringLiteral("Eins"));
    dm.ReadChangeLog(QStringLiteral("TBPATIENT_INSERT"), QStringLiteral("Zwei"));
    EXPECT_EQ(owner.changes.size(), 2u);

    // Nothing logged for deletions: the mark is created with -1.
    dm.ReadChangeLog(QStringLiteral("TBPATIENT_DELETE"), QStringLiteral("Eins"));
    Registry reg;
    // Opened without leave to create it, so the key must have been written by the read above.
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\ZelkovaLog\\Eins\\TBPATIENT_\\D"), false));
    EXPECT_EQ(mark(QStringLiteral("Eins"), QStringLiteral("TBPATIENT_"), QStringLiteral("D")), -1);
}

TEST_F(ChangeLogTest, EventOutsideTheTableIsIgnored) {
    insertPatient(QStringLiteral("A"));
    // The name must match exactly, including case: the first differs from a known event only in
    // its small letters, the second names a table that is not followed. Both are dropped before a
    // mark is written, so not even the parent key exists afterwards.
    EXPECT_EQ(dm.ReadChangeLog(QStringLiteral("tbpatient_insert"), QStringLiteral("Client")), QString());
    EXPECT_EQ(dm.ReadChangeLog(QStringLiteral("TBTHERAPEUT_INSERT"), QStringLiteral("Client")), QString());
    EXPECT_TRUE(owner.changes.empty());
    EXPECT_FALSE(Registry().keyExists(QStringLiteral("\\Software\\Orvelle\\ZelkovaLog")));
}

TEST_F(ChangeLogTest, AlertReadsUnderTheOwnersSoftwareName) {
    const QString a = insertPatient(QStringLiteral("A"));
    // Set before the alert, because the handler is passed no client name and takes it from the
    // owner; the mark is then found under Brivel. Calling the handler directly replaces a
    // delivered event.
    owner.softwareName = QStringLiteral("Brivel");
    dm.ibevRehaEventAlert(QStringLiteral("TBPATIENT_INSERT"), 1);
    EXPECT_EQ(owner.changes, (std::vector<Change>{{QStringLiteral("PatRecordInserted"), a}}));
    EXPECT_EQ(mark(QStringLiteral("Brivel"), QStringLiteral("TBPATIENT_"), QStringLiteral("I")), lastLogId());
}

} // namespace

} // namespace changelogtest
