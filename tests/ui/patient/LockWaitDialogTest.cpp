// The window of a save waiting for another workstation's lock on the patient (a second connection holding
// his row), on the complete database component: it shows the seconds waited while the wait lasts, and
// "Abbrechen" ends the save without storing anything.
#include "ui/patient/LockWaitDialog.h"
#include "db/PatientLock.h"
#include "fb/AnswerWait.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "tests/storage/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace orv::test::lockwaitdialogtest {
namespace {

class SperreWarten : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (HasFatalFailure())
            return;
        installLockWaitDialog();
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
    }
    void TearDown() override {
        setLockWaitWindowFactory(nullptr);
        StorageTest::TearDown();
    }
};

LockWaitDialog* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<LockWaitDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

TEST_F(SperreWarten, WindowCountsTheSecondsAndAbbrechenStoresNothing) {
    auto pat = patient();
    auto db = attach();
    fb::Transaction halter(db.get());
    halter.start();
    {
        fb::Statement st(halter, QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = "
                                                "'PAT1' with lock"));
        st.execute();
        ASSERT_TRUE(st.next());
        st.close();
    }
    TRuheEKG u(QString(), ext_->GetdmPat());
    QStringList gesehen;
    bool geklickt = false;
    QTimer zuschauen;
    QObject::connect(&zuschauen, &QTimer::timeout, [&] {
        LockWaitDialog* d = shownDialog();
        if (d == nullptr)
            return;
        auto* gewartet = d->findChild<QLabel*>(QStringLiteral("lblGewartet"));
        ASSERT_NE(gewartet, nullptr);
        if (!gesehen.contains(gewartet->text()))
            gesehen << gewartet->text();
        if (!geklickt && gewartet->text().startsWith(QStringLiteral("Gewartet: 2 "))) {
            geklickt = true;
            auto* abbrechen = d->findChild<QPushButton*>(QStringLiteral("btnAbbrechen"));
            ASSERT_NE(abbrechen, nullptr);
            EXPECT_EQ(abbrechen->text(), QStringLiteral("Abbrechen"));
            QTest::mouseClick(abbrechen, Qt::LeftButton);
        }
    });
    zuschauen.start(100);
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereRuheEKG(&u, pat.get()).isEmpty());
    zuschauen.stop();
    halter.commit();
    EXPECT_TRUE(geklickt);
    EXPECT_TRUE(gesehen.contains(QString::fromUtf8("Gewartet: 1 von höchstens 30 Sekunden")))
        << gesehen.join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(shownDialog(), nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Sie haben das Warten abgebrochen")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(allExaminationRows(), 0);
}

// The window of a wait for the database's answer offers "Abbrechen" as the wait for another workstation
// does, except where staff cannot give the call up (a commit, a rollback, a detach): there the button is
// not shown, and the close box (Escape) gives nothing up either.
TEST_F(SperreWarten, AbbrechenIsOfferedOnlyForAWaitStaffCanGiveUp) {
    const struct {
        const char* name;
        bool offered;
    } cases[] = {{"a statement's wait", true}, {"a commit's, rollback's or detach's wait", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto wait = serverAnswerWaitWindow(nullptr, 30);
        if (!c.offered)
            wait->offerCancel(false);
        EXPECT_TRUE(wait->waiting(std::chrono::milliseconds(1000)));
        LockWaitDialog* d = shownDialog();
        ASSERT_NE(d, nullptr);
        auto* abbrechen = d->findChild<QPushButton*>(QStringLiteral("btnAbbrechen"));
        ASSERT_NE(abbrechen, nullptr);
        EXPECT_EQ(abbrechen->isVisible(), c.offered);
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_EQ(wait->waiting(std::chrono::milliseconds(1100)), !c.offered);
        wait.reset();
        EXPECT_EQ(shownDialog(), nullptr);
    }
}

} // namespace
} // namespace orv::test::lockwaitdialogtest
