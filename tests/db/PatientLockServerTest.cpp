// The patients' row locks taken over the network: the bound on the clock of the locking reads that need
// not wait, over a slow link and with a server that stopped answering.
#include "db/PatientLock.h"
#include "fb/Attachment.h"
#include "fb/CancelWatch.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "tests/support/AnswerProxy.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/HaltedServer.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>

namespace orv::test::patientlockservertest {
namespace {

using namespace std::chrono_literals;

class PatientLockOnServer : public FbServerTest {
protected:
    void SetUp() override {
        FbServerTest::SetUp();
        QStringList schema = {QStringLiteral("create table TBPATIENT_ (VCSURROGAT_ varchar(30) not null "
                                             "primary key)")};
        for (const QString& key : keys_)
            schema << QStringLiteral("insert into TBPATIENT_ values ('%1')").arg(key);
        serverDb().execute(schema);
        before_ = setPatientLockNoWaitBoundForTesting(kBound);
    }
    void TearDown() override {
        setPatientLockNoWaitBoundForTesting(before_);
        FbServerTest::TearDown();
    }

    // Whether another workstation can take the patient's row now (without waiting).
    bool freeForOthers(const QString& key) {
        auto other = serverDb().attach();
        fb::Transaction tr(other.get(), {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                         QStringLiteral("nowait")});
        tr.start();
        fb::Statement st(tr, QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = :K "
                                            "with lock"));
        st.param(QStringLiteral("K")).setString(key);
        try {
            st.execute();
            st.next();
        } catch (const fb::FbError& e) {
            EXPECT_TRUE(e.isLockConflict()) << e.what();
            return false;
        }
        return true;
    }

    static constexpr std::chrono::milliseconds kBound{1500};
    const QStringList keys_ = {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"),
                               QStringLiteral("P4"), QStringLiteral("P5"), QStringLiteral("P6"),
                               QStringLiteral("P7"), QStringLiteral("P8")};
    ScopedConfigFolder config_;
    std::chrono::milliseconds before_{};
};

// A group's newly placed patients locked over a slow link: each read takes a good part of the bound, all of
// them together more than the bound and the grace the watch gives its cancel (the server has answered
// each read, so the cancel finds nothing to stop, and the watch then closes the connection). Each read has
// the bound to itself, so the connection stays and every patient is held; a server that stops answering
// still ends the reads with an error a little after the bound, not when it answers again.
TEST_F(PatientLockOnServer, EachLockingReadHasTheWholeBoundAndASilentServerStillEndsIt) {
    for (const bool halted : {false, true}) {
        SCOPED_TRACE(halted ? "server halted" : "slow link");
        AnswerProxy network;
        ASSERT_GT(network.port(), 0);
        fb::Attachment desk;
        serverDb().configure(desk);
        desk.setDatabaseName(network.through(desk.databaseName()));
        desk.connect();
        fb::Transaction tr(&desk);
        tr.start();
        // Prepared at full speed: the pauses fall on the reads alone.
        ASSERT_EQ(lockPatients(desk, tr, {QStringLiteral("P1")}, nullptr).lock, PatientLock::Held);
        QElapsedTimer took;
        if (!halted) {
            network.slowAnswers(kBound * 2 / 5);
            took.start();
            PatientsLock held{PatientLock::TimedOut, QString()};
            try {
                held = lockPatients(desk, tr, keys_, nullptr);
            } catch (const fb::FbError& e) {
                ADD_FAILURE() << e.what();
            }
            const auto elapsed = std::chrono::milliseconds(took.elapsed());
            network.slowAnswers(0ms);
            EXPECT_EQ(held.lock, PatientLock::Held) << held.key.toStdString();
            EXPECT_TRUE(held.key.isEmpty()) << held.key.toStdString();
            // What the case is about: the reads together took longer than one bound and its grace.
            EXPECT_GT(elapsed, kBound + fb::CancelWatch::kGrace);
            for (const QString& key : keys_)
                EXPECT_FALSE(freeForOthers(key)) << key.toStdString();
            tr.rollback();
            continue;
        }
        HaltedServer server(40);
        ASSERT_TRUE(server.known());
        server.halt();
        took.start();
        EXPECT_THROW(lockPatients(desk, tr, keys_, nullptr), fb::FbError);
        const auto elapsed = std::chrono::milliseconds(took.elapsed());
        server.resume();
        // Well before the halted server's safety continue (40 s), which would have let the reads through.
        EXPECT_LT(elapsed, 30s);
        EXPECT_TRUE(desk.lost());
    }
}

} // namespace
} // namespace orv::test::patientlockservertest
