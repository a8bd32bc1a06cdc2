/*
 * Checks that database events posted by triggers reach an EventListener, with the right count and
 * on the thread that registered. The fixture's triggers post one event per inserted or deleted
 * row, and its slot appends each alert to alerts_. insertPatients causes events, and waitForAlerts
 * then runs the Qt event loop until enough alerts are there. Since alerts_ is not emptied within a
 * test, the number to wait for is the total so far, not the number of new ones.
 */
#include "fb/EventListener.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace orv::fb;
using orv::test::FbEmbeddedTest;

namespace test_fb_events {
namespace {

struct Alert {
    QString name;
    int count;
    QThread* thread;
};

class FbEventTest : public FbEmbeddedTest {
protected:
    void SetUp() override {
        FbEmbeddedTest::SetUp();
        testDb().execute({"create table tbPatient_ (vcSurrogat_ varchar(30))",
                          "create trigger trPatIns_ for tbPatient_ after insert as begin "
                          "post_event 'TBPATIENT_INSERT'; end",
                          "create trigger trPatDel_ for tbPatient_ after delete as begin "
                          "post_event 'TBPATIENT_DELETE'; end"});
        db_ = testDb().attach();
        listener_ = std::make_unique<EventListener>();
        listener_->setDatabase(db_.get());
        // Connected without a context object, the lambda runs directly in the thread that emits
        // the signal. The thread it records is thus the one that delivers the alert.
        QObject::connect(listener_.get(), &EventListener::eventAlert, [this](const QString& name, int count) {
            alerts_.push_back({name, count, QThread::currentThread()});
        });
    }
    void TearDown() override {
        // The listener refers to the attachment, so it goes first.
        listener_.reset();
        db_.reset();
        FbEmbeddedTest::TearDown();
    }

    // Runs the event loop until `n` alerts arrived or the time is up.
    void waitForAlerts(size_t n, int ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        // Where silence is expected, callers ask for one alert and a short time: the loop then
        // runs the full 300 ms, and an early alert ends it at once.
        while (alerts_.size() < n && timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    void insertPatients(Attachment& db, int n, bool commit) {
        Transaction tr(&db);
        Statement ins(tr, "insert into tbPatient_ values ('P')");
        for (int i = 0; i < n; ++i) {
            ins.execute();
        }
        // Without the commit the transaction object ends here and rolls its rows back, which also
        // drops the events they posted.
        if (commit) {
            tr.commit();
        }
    }

    std::unique_ptr<Attachment> db_;
    std::unique_ptr<EventListener> listener_;
    std::vector<Alert> alerts_;
};

} // namespace

TEST_F(FbEventTest, AlertArrivesAfterCommitOnTheRegisteringThread) {
    listener_->setEvents({"TBPATIENT_INSERT", "TBPATIENT_DELETE"});
    listener_->registerEvents();
    waitForAlerts(1, 300); // nothing was posted yet
    EXPECT_TRUE(alerts_.empty());

    auto other = testDb().attach();
    insertPatients(*other, 3, false); // rolled back: no event
    waitForAlerts(1, 300);
    EXPECT_TRUE(alerts_.empty());

    insertPatients(*other, 3, true);
    waitForAlerts(1);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].name, "TBPATIENT_INSERT");
    // Firebird gathers equal events of one transaction: three inserts in one commit make one alert
    // with count 3.
    EXPECT_EQ(alerts_[0].count, 3);
    EXPECT_EQ(alerts_[0].thread, QThread::currentThread());

    // Registration stays in force for the next commits.
    insertPatients(*other, 1, true);
    waitForAlerts(2);
    ASSERT_EQ(alerts_.size(), 2u);
    // The count covers what is new since the last alert: 1, not 4.
    EXPECT_EQ(alerts_[1].count, 1);
}

TEST_F(FbEventTest, UnregisteredListenerHearsNothingAndCanRegisterAgain) {
    listener_->setEvents({"TBPATIENT_INSERT"});
    listener_->registerEvents();
    listener_->unregisterEvents();
    EXPECT_FALSE(listener_->registered());
    // Here the listener's own attachment does the inserting, so the same connection posts and
    // listens.
    insertPatients(*db_, 1, true);
    waitForAlerts(1, 300);
    EXPECT_TRUE(alerts_.empty());

    listener_->registerEvents();
    insertPatients(*db_, 2, true);
    waitForAlerts(1);
    ASSERT_EQ(alerts_.size(), 1u);
    // The row inserted while nothing was registered is not made up for: 2, not 3.
    EXPECT_EQ(alerts_[0].count, 2);
}

TEST_F(FbEventTest, DisconnectCancelsTheRegistration) {
    listener_->setEvents({"TBPATIENT_INSERT"});
    listener_->registerEvents();
    // The attachment ends the registration by itself; the listener is not told by the test.
    db_->disconnect();
    EXPECT_FALSE(listener_->registered());
    auto other = testDb().attach();
    insertPatients(*other, 1, true);
    waitForAlerts(1, 300);
    EXPECT_TRUE(alerts_.empty());
    EXPECT_THROW(listener_->registerEvents(), FbError); // not connected
}

} // namespace test_fb_events
