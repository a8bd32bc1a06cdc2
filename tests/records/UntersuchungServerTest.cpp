// The examination's status update against a second workstation on the isolated server.
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "records/edcUntersuchung.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orv::test {
namespace {

// Gives the test two separate connections to one server database: db_ for the object under test
// and other_ for the workstation that holds the row.
class UntersuchungOnServer : public FbServerTest {
protected:
    void SetUp() override {
        FbServerTest::SetUp();
        // The examination table as the schema declares it, with one examination.
        serverDb().execute(
            {QStringLiteral(
                 "create table TBPATEREIGNIS_ (VCSURROGAT_ varchar(30) not null primary key, "
                 "VCPATSUR_ varchar(30), VCEREIGNIS_ varchar(30), BLDIVERS_ blob sub_type 0, "
                 "VCSTATUS_ varchar(3), VCARCHIV_ varchar(255), DTCREATEDATUM_ timestamp, "
                 "VCCREATEUSER_ varchar(63), DTUPDATEDATUM_ timestamp, VCUPDATEUSER_ varchar(63))"),
             QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_, VCSTATUS_) "
                            "values ('U1', 'P1', 'UREKG', 'I')")});
        db_ = serverDb().attach();
        other_ = serverDb().attach();
    }
    void TearDown() override {
        // Both attachments are closed before the base class tears down the database they are
        // connected to.
        other_.reset();
        db_.reset();
        FbServerTest::TearDown();
    }
    // Reads through a new attachment and transaction, so the result is the committed status,
    // whatever db_ and other_ have open. A missing row gives an empty string.
    QString status() {
        auto db = serverDb().attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("select VCSTATUS_ from TBPATEREIGNIS_ where VCSURROGAT_ = 'U1'"));
        st.execute();
        return st.next() ? st.field(0).asString() : QString();
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<fb::Attachment> db_;
    std::unique_ptr<fb::Attachment> other_;
};

TEST_F(UntersuchungOnServer, StatusWaitsForAConflictingWorkstationAndGivesUpAfterTheRetries) {
    TUntersuchung u(QStringLiteral("P1"), nullptr);
    u.esPK->vWert = QStringLiteral("U1");
    u.VFName(QStringLiteral("Status"))->vWert = QStringLiteral("A");

    {
        // Held past 15 retries of 10 ms: the 16th conflict shows the box.
        fb::Transaction otherTr(other_.get());
        // The uncommitted update keeps the row locked until otherTr ends. As it is always rolled
        // back, L never becomes the visible status.
        fb::Statement lock(other_.get(), &otherTr);
        lock.setSql(QStringLiteral("update TBPATEREIGNIS_ set VCSTATUS_ = 'L' where VCSURROGAT_ = 'U1'"));
        lock.execute();
        // The waits add up to about 15 * 10 ms = 150 ms, during which the lock is never released.
        EXPECT_FALSE(u.UpdateStatus(db_.get(), nullptr));
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
        otherTr.rollback();
    }
    EXPECT_EQ(status(), QStringLiteral("I"));

    {
        // Released within the retries: the status is written.
        fb::Transaction otherTr(other_.get());
        fb::Statement lock(other_.get(), &otherTr);
        lock.setSql(QStringLiteral("update TBPATEREIGNIS_ set VCSTATUS_ = 'L' where VCSURROGAT_ = 'U1'"));
        lock.execute();
        // The rollback after 50 ms falls well inside the 150 ms of retries, so the update meets
        // conflicts first and then succeeds.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            otherTr.rollback();
        });
        const bool ok = u.UpdateStatus(db_.get(), nullptr);
        // The thread uses otherTr by reference, so it must have finished before the transaction
        // leaves the scope.
        release.join();
        EXPECT_TRUE(ok) << boxes_.last().text.toStdString();
    }
    EXPECT_EQ(status(), QStringLiteral("A"));
    // Still the one box from the first block: conflicts that are resolved in time are not shown.
    EXPECT_EQ(boxes_.count(), 1);
}

} // namespace
} // namespace orv::test
