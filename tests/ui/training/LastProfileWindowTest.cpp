// The window of the twenty load profiles: the numbers it offers and selects, Enter and Escape, and
// take-over and undo against an embedded database holding the twenty stored profiles.
#include "ui/training/edflastprofil.h"
#include "ui/training/edfrLP.h"
#include "ui/training/TrainingWindows.h"

#include "controls/QtEditControls.h"
#include "controls/SuperButtonKomp.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace orv::lastprofilewindowtest {
namespace {

// Keeps one profile per frame next to the window, so the tests here run without a database. Only
// tests that call bindAll connect the two, frame i to profile i.
class LastProfileWindowTest : public ::testing::Test {
protected:
    void SetUp() override { installQtEditControlAccess(); }
    void TearDown() override { setEditControlAccess(nullptr); }
    QComboBox* combo() { return window_.findChild<QComboBox*>(QStringLiteral("cbxLP")); }
    void bindAll() {
        for (int i = 0; i < TfmLastProfile::nFrames; ++i) {
            // Short names count from 1 while frames count from 0, so frame 2 gets "LP3".
            profiles_[static_cast<size_t>(i)].EsName(QStringLiteral("Kuerzel"))->vWert =
                QStringLiteral("LP%1").arg(i + 1);
            window_.Frame(i)->SetLastProfil(&profiles_[static_cast<size_t>(i)]);
        }
    }

    test::ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    // Declared before the window so that it is destroyed after it: the frames are handed the
    // addresses of these profiles.
    std::array<TLastProfil, TfmLastProfile::nFrames> profiles_;
    TfmLastProfile window_;
};

TEST_F(LastProfileWindowTest, CountAndSelectionFallBack) {
    bindAll();
    // Frame indexes run from 0 to 19; the first value on either side yields null.
    EXPECT_EQ(window_.Frame(-1), nullptr);
    EXPECT_EQ(window_.Frame(20), nullptr);
    EXPECT_EQ(window_.size(), QSize(407, 579));
    // 0 and 25 fall back to the full twenty, while 20 is the largest count taken as given.
    for (int n : {0, 25, 20}) {
        window_.SetnProfilAnzahl(n);
        EXPECT_EQ(window_.GetnProfilAnzahl(), 20) << n;
    }
    window_.SetnProfilAnzahl(5);
    // The selection is checked against the offered count, not the number of frames: with five
    // offered, 6 falls back to profile 1 just as 21 does. The count therefore has to be set first.
    for (int n : {0, 21, 6}) {
        window_.SetnAktProfil(n);
        EXPECT_EQ(window_.GetnAktProfil(), 1) << n;
    }
    window_.SetnAktProfil(3);
    window_.FormShow();
    ASSERT_EQ(combo()->count(), 5);
    EXPECT_EQ(combo()->itemText(2), QStringLiteral("P 03: LP3"));
    EXPECT_EQ(combo()->currentIndex(), 2);
    auto* pages = window_.findChild<QTabWidget*>(QStringLiteral("pcLastProfil"));
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsLP3"));
    // isVisibleTo is used because the window is never shown here; it tells whether the tab bar
    // would appear along with it.
    EXPECT_FALSE(pages->tabBar()->isVisibleTo(&window_));
    // Fewer offered: items dropped from the end.
    window_.SetnProfilAnzahl(2);
    // The list shrinks at once, without a second FormShow.
    EXPECT_EQ(combo()->count(), 2);
    combo()->setCurrentIndex(1);
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsLP2"));
}

TEST_F(LastProfileWindowTest, EnterAnywhereConfirmsEscapeCancels) {
    bindAll();
    auto run = [&](auto action) {
        // ShowModal blocks, so the action is queued beforehand and runs from the dialog's event
        // loop. It has to close the window, or the call never returns.
        QTimer::singleShot(0, &window_, action);
        return window_.ShowModal();
    };
    EXPECT_EQ(run([&] {
                  auto* memo = window_.findChild<QPlainTextEdit*>(QStringLiteral("mBeschreibung"));
                  memo->setFocus();
                  // A multi-line editor normally takes Return as a line break, so this is the
                  // hardest place for the key to confirm.
                  QTest::keyClick(memo, Qt::Key_Return);
              }),
              QDialog::Accepted);
    // Escape gives 2, not QDialog::Rejected, which is 0; a caller comparing with Rejected would
    // miss the cancel.
    EXPECT_EQ(run([&] { QTest::keyClick(&window_, Qt::Key_Escape); }), 2);
    EXPECT_EQ(run([&] { window_.findChild<TSuperButton*>(QStringLiteral("bbtnOK"))->Click(); }),
              QDialog::Accepted);
}

QVariant& value(TLastProfil& lp, const char* name) {
    return lp.EsName(QLatin1String(name))->vWert;
}

TEST(LastProfileWindowDatabase, TakeOverSavesRenamesAndUndoKeepsIt) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    installQtEditControlAccess();
    installTrainingWindows();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lpw.cdb"));
    ASSERT_TRUE(QFile::copy(test::updatedDatabaseTemplate(QStringLiteral("x")), name));
    // QFile::copy carries over the permissions of the source, so write access is set before the
    // database is attached.
    QFile(name).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto db = test::attachAs(name, QStringLiteral("EKG"), QString());
    fb::Transaction tr(db.get());
    tr.start();

    TLastProfile set(nullptr);
    ASSERT_TRUE(set.ReadFromDB(db.get(), &tr));
    set.EditFelderZuweisen();
    auto* window = dynamic_cast<TfmLastProfile*>(set.GetfmLastProfile());
    ASSERT_TRUE(window);
    // The edit fields are filled from the loaded profiles before FormShow.
    for (int i = 0; i < TLastProfile::nProfile; ++i)
        set.Profil(i)->EditFelderFuellen();
    window->FormShow();
    auto* combo = window->findChild<QComboBox*>(QStringLiteral("cbxLP"));
    ASSERT_EQ(combo->count(), 20);

    // Without a database nothing is saved.
    auto* edit = window->frame(2)->findChild<QLineEdit*>(QStringLiteral("edBezeichnung"));
    edit->setText(QStringLiteral("Ergo"));
    window->bbtnUebernehmenClick();
    EXPECT_NE(value(*set.Profil(2), "Kuerzel").toString(), QStringLiteral("Ergo"));

    window->SetDatenbank(db.get(), {}, &tr);
    // The text "Ergo" is still in the field from the first attempt, so only the database makes the
    // difference.
    window->bbtnUebernehmenClick();
    EXPECT_EQ(combo->itemText(2), QStringLiteral("P 03: Ergo"));
    EXPECT_TRUE(tr.active());
    {
        // A second transaction sees only committed rows, so a count of 1 shows that the take-over
        // committed while the caller's transaction stayed active.
        fb::Transaction check(db.get());
        check.start();
        fb::Statement st(db.get(), &check);
        st.setSql(QStringLiteral("select count(*) from tbLastprofil_ where vcKuerzel_ = 'Ergo'"));
        st.execute();
        ASSERT_TRUE(st.next());
        EXPECT_EQ(st.field(0).asInteger(), 1);
        st.close();
        check.commit();
    }
    // Undo after the take-over keeps the taken-over name; an edit since is undone.
    edit->setText(QStringLiteral("Anders"));
    // Undo returns to the last take-over, not to the name first read from the database.
    window->bbtnUndoClick();
    EXPECT_EQ(edit->text(), QStringLiteral("Ergo"));
    tr.commit();
    // This test has no fixture, so it resets the shared edit control access itself.
    setEditControlAccess(nullptr);
}

} // namespace
} // namespace orv::lastprofilewindowtest
