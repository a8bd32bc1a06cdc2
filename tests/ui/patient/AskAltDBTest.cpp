// The alternative-database window: its rows from the configuration, OK and cancel, and the component
// opening it.
#include <gtest/gtest.h>

#include "controls/SuperButtonKomp.h"
#include "db/edcSysPar.h"
#include "db/extdb.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"
#include "ui/patient/edfmAskAltDB.h"
#include "ui/patient/ExtDBWindows.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orv;

namespace askaltdbtest {
namespace {

const QString kAltKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\AltDB");

// Gives each test a configuration and data folder of its own. The dialog factory, cursor hook and
// data folder are settings of the whole program, so TearDown puts them back for the tests that
// follow.
class AskAltDB : public ::testing::Test {
protected:
    void SetUp() override { previous_ = TExtDB::setDefaultDataFolderForTesting(data_.path()); }
    void TearDown() override {
        setAskAltDBDialogFactory({});
        setBusyCursorHook({});
        TExtDB::setDefaultDataFolderForTesting(previous_);
    }
    // Stores both entries whatever the count says, so a count of 0 shows that the count and not
    // the entries decides. The second entry lacks its raw data path on purpose.
    void storeList(int count) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(kAltKey, true));
        reg.writeInteger("nAltDBCount", count);
        reg.writeString("asAltDBBeschreibung01", "Praxis");
        reg.writeString("asAltDBName01", "server/3050:/db/praxis.cdb");
        reg.writeString("asAltDBRAWPath01", "/db/RAW/");
        reg.writeString("asAltDBBeschreibung02", "Archiv 2019");
        reg.writeString("asAltDBName02", "/archiv/2019.cdb");
    }

    test::ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QTemporaryDir data_;
    QString previous_;
};

TEST_F(AskAltDB, ShowsEveryConfiguredDatabaseAndWritesMissingValuesEmpty) {
    storeList(2);
    TfmAskAltDB fm;
    fm.show();
    QTableWidget* grid = fm.findChild<QTableWidget*>("sgDB");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Beschreibung");
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Verbindung");
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), "Pfad der Langzeit-EKG-Rohdaten");
    EXPECT_EQ(grid->item(1, 0)->text(), "Archiv 2019");
    // The path that was never stored shows as an empty cell; the check below finds that the window
    // has also written the value to the configuration.
    EXPECT_EQ(grid->item(1, 2)->text(), "");
    EXPECT_EQ(fm.nAnzahl, 2);
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(kAltKey));
    EXPECT_TRUE(reg.valueExists("asAltDBRAWPath02"));

    // Selects the second row before confirming, so the results must come from the choice and not
    // from the first row.
    grid->setCurrentCell(1, 0);
    QTest::keyClick(&fm, Qt::Key_Return);
    EXPECT_EQ(fm.result(), QDialog::Accepted);
    EXPECT_EQ(fm.GetasDBName(), "/archiv/2019.cdb");
    EXPECT_EQ(fm.GetasBeschreibung(), "Archiv 2019");
    EXPECT_EQ(fm.GetasRAWPath(), "");
    EXPECT_EQ(boxes_.count(), 0);
}

// The stored entries remain in the configuration here, yet with a count of 0 neither is offered
// and the one row gives an empty database name.
TEST_F(AskAltDB, EmptyListOffersOneEmptyRowWhoseChoiceConnectsNothing) {
    storeList(0);
    TfmAskAltDB fm;
    fm.show();
    QTableWidget* grid = fm.findChild<QTableWidget*>("sgDB");
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Beschreibung");
    fm.findChild<TSuperButton*>("btnOK")->Click();
    EXPECT_EQ(fm.result(), QDialog::Accepted);
    EXPECT_EQ(fm.GetasDBName(), "");
}

// Nothing is stored, and showing the window must not create the key either.
TEST_F(AskAltDB, WithoutTheKeyTheDesignRowStaysAndEscapeCancels) {
    TfmAskAltDB fm;
    fm.show();
    EXPECT_EQ(fm.findChild<QTableWidget*>("sgDB")->rowCount(), 1);
    Registry reg;
    EXPECT_FALSE(reg.keyExists(kAltKey));
    QTest::keyClick(&fm, Qt::Key_Escape);
    EXPECT_EQ(fm.result(), QDialog::Rejected);
}

// Asks twice through the same component: the first answer fills its fields, the second cancels and
// must leave them.
TEST_F(AskAltDB, ComponentTakesTheChosenRowAndKeepsItsFieldsOnCancel) {
    storeList(2);
    installAskAltDBDialog();
    TExtDB db;
    db.bAskAltDB = true;
    // GetasAltDBName blocks while the window is open, so the key press has to be arranged
    // beforehand. The timer of 0 ms fires once the window's own event loop runs, when it is the
    // active modal widget.
    auto answer = [](int key) {
        QTimer::singleShot(0, [key] {
            auto* fm = qobject_cast<TfmAskAltDB*>(QApplication::activeModalWidget());
            ASSERT_NE(fm, nullptr);
            EXPECT_EQ(fm->windowTitle(), "Datenbank auswählen");
            QTest::keyClick(fm, Qt::Key(key));
        });
    };
    // No row is selected first, so Enter takes the first entry.
    answer(Qt::Key_Enter);
    EXPECT_EQ(db.GetasAltDBName(), "server/3050:/db/praxis.cdb");
    EXPECT_EQ(db.asAltDBBeschreibung, "Praxis");
    EXPECT_EQ(db.GetasAltDBRAWPath(), "/db/RAW/");

    // Cancelling returns an empty name for this call, while the field keeps the name chosen
    // before.
    answer(Qt::Key_Escape);
    EXPECT_EQ(db.GetasAltDBName(), "");
    EXPECT_EQ(db.asAltDBName, "server/3050:/db/praxis.cdb");
}

// A record that looks at the cursor while the component stores it.
class TSysParCursor : public TSysPar {
public:
    TSysParCursor() {
        Key1->vWert = QStringLiteral("Cursor");
        for (auto* k : {Key2, Key3, Key4, Key5})
            k->vWert = QStringLiteral("*");
    }
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override {
        // Qt returns null when no override cursor is set, which is recorded as the ordinary arrow.
        const QCursor* cursor = QApplication::overrideCursor();
        shapeDuringWork = cursor ? cursor->shape() : Qt::ArrowCursor;
        return TSysPar::InsertIntoDBSur(db, datasets, tr);
    }
    Qt::CursorShape shapeDuringWork = Qt::ArrowCursor;
};

// The shape starts as the arrow, so the check also fails if the override is never reached.
// Afterwards no override cursor may remain, as Qt stacks them and each one set needs its own
// restore.
TEST_F(AskAltDB, RecordOperationsShowTheHourglassOnlyWhileTheyWork) {
    installExtDBWindows();
    TExtDB db;
    TSysParCursor rec;
    EXPECT_FALSE(db.InsertIntoDBSur(&rec).isEmpty());
    EXPECT_EQ(rec.shapeDuringWork, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

} // namespace askaltdbtest
