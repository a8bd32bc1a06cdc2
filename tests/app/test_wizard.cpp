// The connection wizard offscreen, by object name: loading and reading back with the port choices, the
// state table and its pages, editing and resets, the raw-data checks, the connection test on this
// computer's embedded database, and the database selection that runs the wizard.
#include "app/DatenbankAuswahl.h"
#include "app/ExtDBWizardLink.h"
#include "app/fsfmDB.h"
#include "app/NetworkPath.h"
#include "app/OrdnerAuswahl.h"
#include "app/ShellFileEdit.h"
#include "controls/FlatLEDKomp.h"
#include "controls/QtMessageService.h"
#include "controls/SuperButtonKomp.h"
#include "db/extdb.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "platform/Registry.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tests/support/FbTestDatabase.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {
namespace {

class WizardTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        wizard = std::make_unique<TfmDB>();
        wizard->edbExtDB = &db;
    }
    void TearDown() override {
        wizard.reset();
        TfmDB::SetServicesFileName(QString());
        ShellTest::TearDown();
    }

    void load(TProtocol protocol, const QString& server, const QString& file, const QString& unc = {},
              const QString& raw = {}) {
        wizard->SetDBInfo(protocol, server, QStringLiteral("ws1"), file, unc, raw, true, false);
    }
    // Gives the database an identity as its owner does and returns it.
    static QString identify(const FbTestDatabase& database) {
        const QString identity = QUuid::createUuid().toString(QUuid::WithBraces);
        schema::setDatabaseIdentity(*database.attach(), identity);
        return identity;
    }
    // This computer's database with its raw folder on a mounted network share, marked for the database
    // by the administrator.
    void loadWithRawFolderOnAShare(const FbTestDatabase& database, const QTemporaryDir& share) {
        rawfolder::addDatabase(share.path(), identify(database));
        setMountTableForTesting(QStringLiteral("/dev/sda1 / ext4 rw 0 0\nnas:/raw %1 nfs4 rw 0 0\n")
                                    .arg(QDir(share.path()).canonicalPath()));
        load(Local, QStringLiteral("localhost"), database.databaseName(), database.databaseName(),
             share.path());
    }
    QString page() const {
        return wizard->findChild<QStackedWidget*>(QStringLiteral("pcDBName"))->currentWidget()->objectName();
    }
    bool checked(const QString& name) const { return wizard->findChild<QRadioButton*>(name)->isChecked(); }
    TShellFileEdit* fileEdit(const QString& name) const { return wizard->findChild<TShellFileEdit*>(name); }
    QLineEdit* lineEdit(const QString& name) const { return wizard->findChild<QLineEdit*>(name); }
    bool lamp() const { return wizard->findChild<TFlatLED*>(QStringLiteral("LED"))->bStatus(); }
    QString serverRead() {
        TProtocol p;
        QString server, local, file, unc, raw;
        wizard->GetDBInfo(p, server, local, file, unc, raw);
        return server;
    }
    // Leaves a field the way the user does, moving to another.
    void leave(QWidget* field) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &out);
    }
    void enter(QWidget* field) {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(field, &in);
    }
    QString writeServices(const QString& content) {
        const QString path = dataFolder() + QStringLiteral("/services");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
        return path;
    }

    FakeWizardDatabase db;
    std::unique_ptr<TfmDB> wizard;
};

// --- loading, ports, reading back -------------------------------------------------------------------

struct PortCase {
    const char* server;
    const char* button;
    const char* custom;
    const char* readBack;
};

// A server that takes the connection but never answers (a computer that hangs, a port another program
// holds): the wizard waits with its window alive (its timers tick, it repaints) and "Abbrechen" ends the
// wait at once, without a box and without anything of the test taken: the lamp stays red, the state as
// it was, and the wizard is left cancelled.
TEST_F(WizardTest, TheConnectWaitsWithTheWindowAliveAndAbbrechenEndsItTakingNothing) {
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString server = QStringLiteral("127.0.0.1/%1").arg(ntohs(address.sin_port));
    QTemporaryDir raw;
    load(TCP, server, QStringLiteral("/daten/zelkova.cdb"), QString(), raw.path());
    wizard->ibdbZelkova().setConnectTimeout(30);
    wizard->show();

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    int ticksWhenCancelled = -1;
    QTimer::singleShot(800, wizard.get(), [&] {
        ticksWhenCancelled = ticks;
        clickButton(wizard.get(), QStringLiteral("bbtnAbbrechen"));
    });
    QElapsedTimer clock;
    clock.start();
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    // Well before the connect's own 30 s, with room for a loaded machine; a frozen window would tick
    // at most once before the click, a live one some dozen times (fewer when the machine is busy).
    EXPECT_LT(clock.elapsed(), 25000) << "the wait ended only with the connect's own timeout";
    EXPECT_GT(ticksWhenCancelled, 3) << "the window's timers stood still during the connect";
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_FALSE(lamp());
    EXPECT_EQ(wizard->nDBWizState(), 8) << "the state stays as it was before the test";
    EXPECT_EQ(boxes().count(), 0) << (boxes().count() > 0 ? boxes().last().text.toStdString() : "");
    EXPECT_FALSE(wizard->ibdbZelkova().connected());
}

TEST_F(WizardTest, ServerTextChoosesThePortAndReadsBack) {
    const PortCase cases[] = {
        {"praxis/30500", "rbtnPortOrvelle", "", "praxis/30500"},
        {"praxis", "rbtnPortStandard", "", "praxis"},
        {"praxis/3050", "rbtnPortStandard", "", "praxis"},
        {"praxis/abc", "rbtnPortOrvelle", "", "praxis/30500"},
        {"praxis/4711", "rbtnPortCustom", "4711", "praxis/4711"},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.server);
        load(TCP, QString::fromLatin1(c.server), QStringLiteral("ZELKOVA"));
        EXPECT_EQ(lineEdit(QStringLiteral("edServer"))->text(), QStringLiteral("praxis"));
        EXPECT_TRUE(checked(QString::fromLatin1(c.button)));
        EXPECT_EQ(lineEdit(QStringLiteral("edPortCustom"))->text(), QString::fromLatin1(c.custom));
        EXPECT_EQ(serverRead(), QString::fromLatin1(c.readBack));
    }
}

TEST_F(WizardTest, DsFbTakesTheLastServicesLineAndAMissingOneGivesTheStandardPort) {
    TfmDB::SetServicesFileName(
        writeServices(QStringLiteral("# services\n"
                                     "ds_fb   3051/tcp\n"
                                     "gds_db  3050/tcp\n"
                                     "  ds_fb\t30777/tcp   # Firebird of the practice\n"
                                     "ds_fb without-slash\n")));
    load(TCP, QStringLiteral("praxis/DS_FB"), QStringLiteral("ZELKOVA"));
    EXPECT_TRUE(checked(QStringLiteral("rbtnPortCustom")));
    EXPECT_EQ(serverRead(), QStringLiteral("praxis/30777"));

    TfmDB::SetServicesFileName(writeServices(QStringLiteral("gds_db 3050/tcp\n")));
    load(TCP, QStringLiteral("praxis/ds_fb"), QStringLiteral("ZELKOVA"));
    EXPECT_TRUE(checked(QStringLiteral("rbtnPortStandard")));
    EXPECT_EQ(wizard->nFbPort(), 3050);
    EXPECT_EQ(boxes().count(), 0);
}

TEST_F(WizardTest, UnreadableServicesFileIsReportedAndGivesTheStandardPort) {
    TfmDB::SetServicesFileName(dataFolder() + QStringLiteral("/no-such-services"));
    load(TCP, QStringLiteral("praxis/ds_fb"), QStringLiteral("ZELKOVA"));
    ASSERT_EQ(boxes().count(), 1);
    EXPECT_EQ(boxes().last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(boxes().last().flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_NE(boxes().last().flags & MB_MODEMASK, MB_TASKMODAL);
    EXPECT_TRUE(checked(QStringLiteral("rbtnPortStandard")));
}

TEST_F(WizardTest, CustomPortFieldTakesDigitsOnlyAndANonNumberCountsAsStandard) {
    load(TCP, QStringLiteral("praxis/4711"), QStringLiteral("ZELKOVA"));
    QLineEdit* port = lineEdit(QStringLiteral("edPortCustom"));
    port->clear();
    QTest::keyClicks(port, QStringLiteral("12ab34567890"));
    EXPECT_EQ(port->text(), QStringLiteral("123456789"));
    port->setText(QString());
    EXPECT_EQ(wizard->GetFbPortFromCtrl(), 3050);
    EXPECT_EQ(port->text(), QStringLiteral("3050"));
}

TEST_F(WizardTest, LocalMeansTheEmbeddedDatabaseFile) {
    load(Local, QStringLiteral("localhost"), QStringLiteral("/var/lib/zelkova/DB/zelkova.cdb"));
    EXPECT_TRUE(checked(QStringLiteral("rbtnLocal")));
    EXPECT_FALSE(lineEdit(QStringLiteral("edServer"))->isEnabled());
    EXPECT_FALSE(wizard->findChild<QWidget*>(QStringLiteral("gbPort"))->isEnabled());
    EXPECT_EQ(wizard->GetDBConnectName(3050), QStringLiteral("/var/lib/zelkova/DB/zelkova.cdb"));
    TProtocol p = TCP;
    QString server, local, file, unc, raw;
    wizard->GetDBInfo(p, server, local, file, unc, raw);
    EXPECT_EQ(p, Local);
    EXPECT_EQ(server, QStringLiteral("localhost"));
    EXPECT_EQ(file, QStringLiteral("/var/lib/zelkova/DB/zelkova.cdb"));

    // Choosing a server gives TCP with "server/port:file"; the way back to this computer stays open.
    wizard->findChild<QRadioButton*>(QStringLiteral("rbtnOther"))->setChecked(true);
    lineEdit(QStringLiteral("edServer"))->setText(QStringLiteral("praxis"));
    EXPECT_EQ(wizard->GetDBConnectName(30500),
              QStringLiteral("praxis/30500:/var/lib/zelkova/DB/zelkova.cdb"));
    wizard->GetDBInfo(p, server, local, file, unc, raw);
    EXPECT_EQ(p, TCP);
    wizard->findChild<QRadioButton*>(QStringLiteral("rbtnLocal"))->setChecked(true);
    wizard->GetDBInfo(p, server, local, file, unc, raw);
    EXPECT_EQ(p, Local);
    EXPECT_EQ(server, QStringLiteral("localhost"));
}

// "Diesem Computer": this computer's database, in both file fields, the workstation's file and the raw-data
// folder, whatever they held: a server's file (as an unknown start loads the practice's) is never taken for
// the embedded database, and the practice's raw-data folder never receives a local database's recordings.
TEST_F(WizardTest, ThisComputerSetsTheLocalDatabaseFileWorkstationPathAndRawFolder) {
    const QString local = TExtDB::defaultDBFile();
    const QString localRaw = TExtDB::defaultRawFolder(local);
    const struct {
        const char* file;
        const char* unc;
        const char* raw;
        QString fileAfter;
        QString rawAfter;
    } cases[] = {
        {"", "", "", local, localRaw},
        {"/daten/zelkova.cdb", "", "", local, localRaw},
        {"", "/mnt/praxis/zelkova.cdb", "/mnt/praxis/RAW/", local, localRaw},
        {"/daten/zelkova.cdb", "/daten/zelkova.cdb", "/mnt/praxis/RAW/", local, localRaw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        load(TCP, QStringLiteral("praxis"), QString::fromLatin1(c.file), QString::fromLatin1(c.unc),
             QString::fromLatin1(c.raw));
        ASSERT_TRUE(checked(QStringLiteral("rbtnOther")));
        wizard->findChild<QRadioButton*>(QStringLiteral("rbtnLocal"))->click();
        EXPECT_EQ(fileEdit(QStringLiteral("fnedDBFile"))->text(), c.fileAfter);
        EXPECT_EQ(fileEdit(QStringLiteral("fnedDBFile2"))->text(), c.fileAfter);
        EXPECT_EQ(fileEdit(QStringLiteral("fnedUNCDBName"))->text(), c.fileAfter);
        EXPECT_EQ(fileEdit(QStringLiteral("dredRawFilePath"))->text(), c.rawAfter);
        TProtocol p = TCP;
        QString server, localName, file, unc, raw;
        wizard->GetDBInfo(p, server, localName, file, unc, raw);
        EXPECT_EQ(p, Local);
        EXPECT_EQ(unc, c.fileAfter);
        EXPECT_EQ(raw, c.rawAfter);
        // Reset brings back what was loaded.
        wizard->bbtnResetClick();
        EXPECT_TRUE(checked(QStringLiteral("rbtnOther")));
        EXPECT_EQ(fileEdit(QStringLiteral("fnedDBFile"))->text(), QString::fromLatin1(c.file));
        EXPECT_EQ(fileEdit(QStringLiteral("fnedUNCDBName"))->text(), QString::fromLatin1(c.unc));
        EXPECT_EQ(fileEdit(QStringLiteral("dredRawFilePath"))->text(), QString::fromLatin1(c.raw));
    }
}

// From this computer's database to "einem anderen Computer": this computer's database file and its raw-data
// folder are not offered as the other database's; a workstation path or folder of their own stays.
TEST_F(WizardTest, AnotherComputerDoesNotKeepThisComputersFileAndRawFolder) {
    const QString local = TExtDB::defaultDBFile();
    const struct {
        QString unc;
        QString raw;
        QString uncAfter;
        QString rawAfter;
    } cases[] = {
        {local, TExtDB::defaultRawFolder(local), QString(), QString()},
        {local, QStringLiteral("/mnt/praxis/RAW/"), QString(), QStringLiteral("/mnt/praxis/RAW/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        load(Local, QStringLiteral("localhost"), local, c.unc, c.raw);
        wizard->findChild<QRadioButton*>(QStringLiteral("rbtnOther"))->click();
        lineEdit(QStringLiteral("edServer"))->setText(QStringLiteral("praxisserver"));
        EXPECT_EQ(fileEdit(QStringLiteral("fnedUNCDBName"))->text(), c.uncAfter);
        EXPECT_EQ(fileEdit(QStringLiteral("fnedUNCDBName2"))->text(), c.uncAfter);
        EXPECT_EQ(fileEdit(QStringLiteral("dredRawFilePath"))->text(), c.rawAfter);
    }
}

// OK takes no focus, so the field being typed in is never left: the values stored are still those the
// fields show once it is. A local file typed and confirmed at once takes the workstation path and the raw
// folder along; another server typed and confirmed at once does not keep the old server's path and folder.
TEST_F(WizardTest, OkWithoutLeavingTheFieldStoresTheValuesTheFieldsShow) {
    const QString local = TExtDB::defaultDBFile();
    const struct {
        const char* what;
        std::function<void()> loadAndType;
        QString unc;
        QString raw;
    } cases[] = {
        {"a local file typed",
         [&] {
             load(Local, QStringLiteral("localhost"), local, local, TExtDB::defaultRawFolder(local));
             QLineEdit* file = fileEdit(QStringLiteral("fnedDBFile"))->lineEdit();
             enter(file);
             file->setText(QStringLiteral("/daten/lokal/zelkova.cdb"));
         },
         QStringLiteral("/daten/lokal/zelkova.cdb"), QStringLiteral("/daten/lokal/RAW/")},
        {"another server typed",
         [&] {
             load(TCP, QStringLiteral("praxis"), QStringLiteral("/srv/zelkova.cdb"),
                  QStringLiteral("/mnt/praxis/zelkova.cdb"), QStringLiteral("/mnt/praxis/RAW/"));
             QLineEdit* server = lineEdit(QStringLiteral("edServer"));
             enter(server);
             server->setText(QStringLiteral("praxis2"));
         },
         QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.loadAndType();
        boxes().clear();
        boxes().queueAnswer(IDYES);
        wizard->setResult(0);
        clickButton(wizard.get(), QStringLiteral("bbtnOK"));
        ASSERT_EQ(wizard->result(), int(QDialog::Accepted));
        TProtocol p = TCP;
        QString server, localName, file, unc, raw;
        wizard->GetDBInfo(p, server, localName, file, unc, raw);
        EXPECT_EQ(unc, c.unc);
        EXPECT_EQ(raw, c.raw);
        EXPECT_EQ(fileEdit(QStringLiteral("fnedUNCDBName"))->text(), c.unc);
        EXPECT_EQ(fileEdit(QStringLiteral("dredRawFilePath"))->text(), c.raw);
    }
}

TEST_F(WizardTest, AliasStartsUnknownAndAPathStartsAtState8) {
    load(TCP, QStringLiteral("praxis/30500"), QStringLiteral("zelkova"));
    EXPECT_EQ(wizard->nDBWizState(), 0);
    EXPECT_EQ(page(), QStringLiteral("tsUnknown"));
    EXPECT_FALSE(lamp());
    load(TCP, QStringLiteral("praxis/30500"), QStringLiteral("/srv/zelkova.cdb"));
    EXPECT_EQ(wizard->nDBWizState(), 8);
    EXPECT_EQ(page(), QStringLiteral("tsNoAliasSingleFile"));
}

// --- states ------------------------------------------------------------------------------------------

struct StateCase {
    int state;
    const char* page;
    bool lamp;
    int afterPathEdit;  // ResetState(1)
    int afterOtherEdit; // ResetState(0)
};

TEST_F(WizardTest, StateTableDecidesPageLampAndResets) {
    load(TCP, QStringLiteral("praxis/30500"), QStringLiteral("/srv/zelkova.cdb"),
         QStringLiteral("//praxis/db/zelkova.cdb"));
    const StateCase cases[] = {
        {0, "tsUnknown", false, 0, 0},
        {2, "tsAliasSingleFile", true, 0, 0},
        {3, "tsAliasSingleFile", false, 0, 0},
        {4, "tsAliasContainers", false, 4, 0},
        {6, "tsAliasContainers", true, 4, 0},
        {7, "tsAliasContainers", false, 4, 0},
        {8, "tsNoAliasSingleFile", false, 8, 8},
        {10, "tsNoAliasSingleFile", true, 8, 8},
        {11, "tsNoAliasSingleFile", false, 8, 8},
        {12, "tsNoAliasContainers", false, 12, 8},
        {13, "tsNoAliasContainers", false, 13, 13},
        {15, "tsNoAliasContainers", true, 12, 8},
        {16, "tsNoAliasContainers", false, 12, 8},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.state);
        wizard->SetState(c.state);
        EXPECT_EQ(page(), QString::fromLatin1(c.page));
        EXPECT_EQ(lamp(), c.lamp);
        wizard->ResetState(1);
        EXPECT_EQ(wizard->nDBWizState(), c.afterPathEdit);
        wizard->SetState(c.state);
        wizard->ResetState(0);
        EXPECT_EQ(wizard->nDBWizState(), c.afterOtherEdit);
    }
    // Passing states inside a test leave page and lamp alone and are not reset.
    wizard->SetState(10);
    for (int passing : {1, 5, 9, 14}) {
        wizard->SetState(passing);
        EXPECT_EQ(page(), QStringLiteral("tsNoAliasSingleFile"));
        EXPECT_TRUE(lamp());
        wizard->ResetState(0);
        EXPECT_EQ(wizard->nDBWizState(), passing);
    }
}

TEST_F(WizardTest, State13FixesTheWorkstationPathToTheServerPath) {
    load(TCP, QStringLiteral("localhost/30500"), QStringLiteral("/srv/db/zelkova.cdb"),
         QStringLiteral("/elsewhere.cdb"));
    wizard->SetState(13);
    TShellFileEdit* unc = fileEdit(QStringLiteral("fnedUNCDBName"));
    EXPECT_EQ(unc->text(), QStringLiteral("/srv/db/zelkova.cdb"));
    EXPECT_EQ(fileEdit(QStringLiteral("fnedUNCDBName2"))->text(), QStringLiteral("/srv/db/zelkova.cdb"));
    EXPECT_TRUE(unc->isReadOnly());
    EXPECT_FALSE(unc->buttonVisible());
    leave(unc->lineEdit());
    leave(fileEdit(QStringLiteral("dredRawFilePath"))->lineEdit());
    EXPECT_EQ(wizard->nDBWizState(), 13);
}

TEST_F(WizardTest, LeavingTheServerFieldResetsOnlyWhenItChanged) {
    load(TCP, QStringLiteral("praxis/30500"), QStringLiteral("/srv/zelkova.cdb"));
    wizard->SetState(10);
    QLineEdit* server = lineEdit(QStringLiteral("edServer"));
    enter(server);
    leave(server);
    EXPECT_EQ(wizard->nDBWizState(), 10);
    enter(server);
    server->setText(QStringLiteral("praxis2"));
    leave(server);
    EXPECT_EQ(wizard->nDBWizState(), 8);
}

TEST_F(WizardTest, QuotedPathIsStoredWithoutQuotesInBothTwins) {
    load(TCP, QStringLiteral("praxis"), QStringLiteral("/srv/zelkova.cdb"));
    fileEdit(QStringLiteral("fnedDBFile2"))->setText(QStringLiteral("\"/srv/other db/zelkova.cdb\""));
    EXPECT_EQ(fileEdit(QStringLiteral("fnedDBFile2"))->text(), QStringLiteral("/srv/other db/zelkova.cdb"));
    EXPECT_EQ(fileEdit(QStringLiteral("fnedDBFile"))->text(), QStringLiteral("/srv/other db/zelkova.cdb"));
}

TEST_F(WizardTest, ResetRestoresTheFirstLoadIncludingThePort) {
    load(TCP, QStringLiteral("praxis/30500"), QStringLiteral("/srv/zelkova.cdb"),
         QStringLiteral("//praxis/zelkova.cdb"), QStringLiteral("//praxis/RAW/"));
    lineEdit(QStringLiteral("edServer"))->setText(QStringLiteral("anders"));
    wizard->findChild<QRadioButton*>(QStringLiteral("rbtnPortStandard"))->setChecked(true);
    fileEdit(QStringLiteral("fnedDBFile"))->setText(QStringLiteral("/x.cdb"));
    clickButton(wizard.get(), QStringLiteral("bbtnReset"));
    EXPECT_EQ(lineEdit(QStringLiteral("edServer"))->text(), QStringLiteral("praxis"));
    EXPECT_TRUE(checked(QStringLiteral("rbtnPortOrvelle")));
    EXPECT_EQ(fileEdit(QStringLiteral("fnedDBFile"))->text(), QStringLiteral("/srv/zelkova.cdb"));
    EXPECT_EQ(fileEdit(QStringLiteral("dredRawFilePath"))->text(), QStringLiteral("//praxis/RAW/"));
    EXPECT_EQ(wizard->nDBWizState(), 8);
}

TEST_F(WizardTest, OtherDatabaseButtonGoesToTheServerPathQuestion) {
    load(TCP, QStringLiteral("praxis"), QStringLiteral("ZELKOVA"));
    wizard->SetState(2);
    clickButton(wizard.get(), QStringLiteral("sbtnDBAlt2"));
    EXPECT_EQ(wizard->nDBWizState(), 8);
    EXPECT_EQ(page(), QStringLiteral("tsNoAliasSingleFile"));
}

// The key of every control is its own: the underlined letters of the buttons shown with a page and the
// keys the browse hints name (the window's own keys) never meet. Alt+V, underlined in "Verbindung testen",
// runs the test; the raw-data folder's browse dialog has the key its hint names.
TEST_F(WizardTest, EveryKeyOfTheWindowBelongsToOneControl) {
    load(TCP, QStringLiteral("localhost"), dataFolder() + QStringLiteral("/x.cdb"));
    wizard->show();
    auto* pages = wizard->findChild<QStackedWidget*>(QStringLiteral("pcDBName"));
    const QRegularExpression hintKey(QStringLiteral("^Alt-(\\w) "));
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        SCOPED_TRACE(pages->currentWidget()->objectName().toStdString());
        QMap<QChar, QString> owner;
        for (auto* button : wizard->findChildren<TSuperButton*>()) {
            if (!button->isVisibleTo(wizard.get()))
                continue;
            const QString caption = button->GetCaption();
            const qsizetype amp = caption.indexOf(QLatin1Char('&'));
            if (amp < 0 || amp + 1 >= caption.size())
                continue;
            const QChar key = caption.at(amp + 1).toUpper();
            EXPECT_FALSE(owner.contains(key))
                << button->objectName().toStdString() << " and " << owner.value(key).toStdString()
                << " share Alt+" << QString(key).toStdString();
            owner.insert(key, button->objectName());
        }
        // One window key serves all browse buttons that name it (the two file fields of a page).
        QMap<QChar, QString> windowKeys;
        for (auto* edit : wizard->findChildren<TShellFileEdit*>()) {
            if (!edit->isVisibleTo(wizard.get()))
                continue;
            const auto m = hintKey.match(edit->buttonHint());
            if (m.hasMatch())
                windowKeys.insert(m.captured(1).at(0).toUpper(), edit->objectName());
        }
        for (auto it = windowKeys.cbegin(); it != windowKeys.cend(); ++it)
            EXPECT_FALSE(owner.contains(it.key()))
                << it.value().toStdString() << " and " << owner.value(it.key()).toStdString() << " share Alt+"
                << QString(it.key()).toStdString();
    }
    EXPECT_TRUE(
        fileEdit(QStringLiteral("dredRawFilePath"))->buttonHint().startsWith(QStringLiteral("Alt-E ")));
}

// A database file of this computer in a folder whose path holds a colon: the engine would take the part
// before it for a server. The test refuses it at once, saying why and what to do; the lamp stays off.
TEST_F(WizardTest, LocalFileWhosePathHoldsAColonIsRefusedSayingWhyAndWhatToDo) {
    const QString folder = dataFolder() + QStringLiteral("/Praxis:Alt");
    ASSERT_TRUE(QDir().mkpath(folder));
    load(Local, QStringLiteral("localhost"), folder + QStringLiteral("/zelkova.cdb"));
    wizard->bbtnTestconnectClick();
    ASSERT_EQ(boxes().count(), 1);
    const QString text = boxes().last().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Doppelpunkt")) && text.contains(QStringLiteral("Ordner")))
        << text.toStdString();
    EXPECT_FALSE(lamp());
}

TEST_F(WizardTest, AltVRunsTheTestAndAltEBrowsesTheRawFolder) {
    load(Local, QStringLiteral("localhost"), dataFolder() + QStringLiteral("/missing.cdb"));
    wizard->show();
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
    // A browse dialog a key opens is closed at once and noted.
    const auto browsed = std::make_shared<int>(0);
    const auto closeBrowseDialog = [this, browsed] {
        QTimer::singleShot(50, wizard.get(), [browsed] {
            if (auto* dialog = qobject_cast<TOrdnerAuswahl*>(QApplication::activeModalWidget())) {
                ++*browsed;
                dialog->reject();
            }
        });
    };
    closeBrowseDialog();
    QTest::keyClick(lineEdit(QStringLiteral("edServer")), Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(*browsed, 0);
    ASSERT_EQ(boxes().count(), 1) << "the test ran and found no file";
    EXPECT_TRUE(boxes().last().text.startsWith(QStringLiteral("Die Datenbankdatei wurde nicht gefunden.")))
        << boxes().last().text.toStdString();
    EXPECT_EQ(wizard->nDBWizState(), 8);

    boxes().clear();
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
    *browsed = 0;
    closeBrowseDialog();
    QTest::keyClick(lineEdit(QStringLiteral("edServer")), Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(*browsed, 1);
    EXPECT_EQ(boxes().count(), 0) << "the connection test did not run";
}

// A green lamp stands for the values tested: typing into any field turns it back at once, before the field
// is left, to the state the change leads to.
TEST_F(WizardTest, GreenLampFallsBackAsSoonAsAFieldChanges) {
    const struct {
        int green;
        const char* field;
        int after;
    } cases[] = {
        {10, "edServer", 8},           {10, "edPortCustom", 8},
        {10, "fnedDBFile2Edit", 8},    {10, "dredRawFilePathEdit", 8},
        {15, "fnedUNCDBNameEdit", 12}, {15, "fnedDBFileEdit", 8},
        {2, "dredRawFilePathEdit", 0}, {6, "fnedUNCDBName2Edit", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " in " + std::to_string(c.green));
        load(TCP, QStringLiteral("praxis"), QStringLiteral("/srv/zelkova.cdb"), QStringLiteral("/mnt/z.cdb"),
             QStringLiteral("/mnt/RAW/"));
        wizard->SetState(c.green);
        ASSERT_TRUE(lamp());
        QWidget* field = wizard->findChild<QWidget*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        QTest::keyClick(field, Qt::Key_1);
        EXPECT_FALSE(lamp());
        EXPECT_EQ(wizard->nDBWizState(), c.after);
    }
    EXPECT_EQ(boxes().count(), 0) << boxes().last().text.toStdString();
}

// OK with values the test has not passed asks first; No keeps the window open.
TEST_F(WizardTest, OkWithValuesNotTestedGreenAsksFirst) {
    load(TCP, QStringLiteral("praxis"), QStringLiteral("/srv/zelkova.cdb"));
    for (const int answer : {IDNO, IDYES}) {
        boxes().clear();
        wizard->setResult(0);
        boxes().queueAnswer(answer);
        clickButton(wizard.get(), QStringLiteral("bbtnOK"));
        ASSERT_EQ(boxes().count(), 1);
        EXPECT_EQ(boxes().last().caption, QStringLiteral("Bestätigen"));
        EXPECT_EQ(boxes().last().flags & MB_TYPEMASK, MB_YESNO);
        EXPECT_TRUE(boxes().last().text.contains(QStringLiteral("Wollen Sie die Einstellungen trotzdem "
                                                                "übernehmen?")));
        EXPECT_EQ(wizard->result(), answer == IDYES ? int(QDialog::Accepted) : 0);
    }
    // Values the test has passed are taken without a question.
    boxes().clear();
    wizard->setResult(0);
    wizard->SetState(10);
    clickButton(wizard.get(), QStringLiteral("bbtnOK"));
    EXPECT_EQ(boxes().count(), 0);
    EXPECT_EQ(wizard->result(), int(QDialog::Accepted));
}

// --- raw-data folder ---------------------------------------------------------------------------------

TEST_F(WizardTest, ContainerStatesCheckTheRawFolderAgainstTheDatabaseFolder) {
    load(TCP, QStringLiteral("localhost"), QStringLiteral("/srv/db/zelkova.cdb"),
         QStringLiteral("/srv/db/zelkova.cdb"));
    TShellFileEdit* raw = fileEdit(QStringLiteral("dredRawFilePath"));
    wizard->SetState(14);
    raw->setText(QStringLiteral("  "));
    EXPECT_EQ(wizard->CheckRawFilePath(true), -2);
    EXPECT_EQ(boxes().count(), 0);
    raw->setText(QStringLiteral("/srv/db/RAW/"));
    EXPECT_EQ(wizard->CheckRawFilePath(true), 1);

    raw->setText(QStringLiteral("/data/raw"));
    boxes().queueAnswer(IDNO);
    EXPECT_EQ(wizard->CheckRawFilePath(true), 1);
    EXPECT_EQ(raw->text(), QStringLiteral("/data/raw"));
    boxes().queueAnswer(IDYES);
    EXPECT_EQ(wizard->CheckRawFilePath(true), -1);
    EXPECT_EQ(raw->text(), QStringLiteral("/srv/db/RAW"));
    EXPECT_EQ(wizard->nDBWizState(), 14) << "the wizard's own change does not reset the state";
    ASSERT_EQ(boxes().count(), 2);
    EXPECT_TRUE(
        boxes().last().text.startsWith(QStringLiteral("Das Verzeichnis für die LZEKG-Rohdaten ist kein")));
    EXPECT_EQ(boxes().last().flags & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(boxes().last().flags & MB_MODEMASK, MB_TASKMODAL);
}

TEST_F(WizardTest, ChangingOnlyThePathAfterAPassingContainerTestReturnsTo12) {
    load(TCP, QStringLiteral("praxis"), QStringLiteral("/srv/db/zelkova.cdb"),
         QStringLiteral("//praxis/db/zelkova.cdb"));
    wizard->SetState(15);
    leave(fileEdit(QStringLiteral("fnedUNCDBName"))->lineEdit());
    EXPECT_EQ(wizard->nDBWizState(), 12);
}

TEST_F(WizardTest, OemEditionHidesTheRawGroupAndSkipsItsCheck) {
    wizard->SetbAnselv(true);
    EXPECT_TRUE(wizard->findChild<QWidget*>(QStringLiteral("gbRAW"))->isHidden());
    wizard->SetState(14);
    EXPECT_EQ(wizard->CheckRawFilePath(true), 0);
}

TEST(NetworkPathTest, NetworkFileSystemsAndUncNamesCountAsRemote) {
    const QString mounts = QStringLiteral("/dev/sda1 / ext4 rw 0 0\n"
                                          "server:/export /mnt/praxis nfs4 rw 0 0\n"
                                          "//nas/share /mnt/nas cifs rw 0 0\n"
                                          "user@host:/ /mnt/ssh\\040db fuse.sshfs rw 0 0\n"
                                          "tmpfs /mnt/praxis/local tmpfs rw 0 0\n");
    EXPECT_TRUE(isNetworkPath(QStringLiteral("\\\\server\\share\\zelkova.cdb"), mounts));
    EXPECT_TRUE(isNetworkPath(QStringLiteral("//server/share/zelkova.cdb"), mounts));
    EXPECT_FALSE(isNetworkPath(QStringLiteral("/srv/zelkova.cdb"), mounts));
    EXPECT_FALSE(isNetworkPath(QString(), mounts));
    // Mount points that do not exist here are judged from "/", so only the table's own paths are tested
    // through the UNC rule and the type list.
    EXPECT_TRUE(isNetworkFileSystemType(QStringLiteral("nfs4")));
    EXPECT_TRUE(isNetworkFileSystemType(QStringLiteral("cifs")));
    EXPECT_TRUE(isNetworkFileSystemType(QStringLiteral("fuse.sshfs")));
    EXPECT_FALSE(isNetworkFileSystemType(QStringLiteral("ext4")));
    EXPECT_FALSE(isNetworkFileSystemType(QStringLiteral("tmpfs")));
}

TEST(NetworkPathTest, TheLongestMountPointHoldingAnExistingPathDecides) {
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).canonicalPath();
    QDir(base).mkpath(QStringLiteral("share/local"));
    const QString mounts = QStringLiteral("/dev/sda1 / ext4 rw 0 0\n") +
                           QStringLiteral("nas:/x %1/share nfs rw 0 0\n").arg(base) +
                           QStringLiteral("tmpfs %1/share/local tmpfs rw 0 0\n").arg(base);
    EXPECT_TRUE(isNetworkPath(base + QStringLiteral("/share/zelkova.cdb"), mounts));
    EXPECT_TRUE(isNetworkPath(base + QStringLiteral("/share/new/RAW/"), mounts))
        << "judged by its existing parent";
    EXPECT_FALSE(isNetworkPath(base + QStringLiteral("/share/local/zelkova.cdb"), mounts));
    EXPECT_FALSE(isNetworkPath(base + QStringLiteral("/shared/zelkova.cdb"), mounts));
}

// A share whose server does not answer holds every look at a path on it, so the decision looks at nothing
// there: links are followed only off the shares (a link on a share to a local folder still counts as the
// share's), and a local link onto a share leads there.
TEST(NetworkPathTest, LinksAreFollowedOnlyOffTheShares) {
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).canonicalPath();
    QDir(base).mkpath(QStringLiteral("share/data"));
    QDir(base).mkpath(QStringLiteral("local/data"));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/local/data"), base + QStringLiteral("/share/toLocal")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/share/data"), base + QStringLiteral("/local/toShare")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../share"), base + QStringLiteral("/local/relative")));
    const QString mounts = QStringLiteral("/dev/sda1 / ext4 rw 0 0\n") +
                           QStringLiteral("nas:/x %1/share nfs4 rw 0 0\n").arg(base);
    const struct {
        const char* path;
        bool network;
    } cases[] = {
        {"/share/toLocal/zelkova.cdb", true}, {"/share/toLocal/RAW/", true},
        {"/local/toShare/zelkova.cdb", true}, {"/local/toShare/new/RAW", true},
        {"/local/relative/data", true},       {"/local/data/zelkova.cdb", false},
        {"/local/../local/data", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isNetworkPath(base + QString::fromLatin1(c.path), mounts), c.network);
    }
}

// An automounted share (autofs, as the automounter and systemd's ".automount" units set up) is listed as
// "autofs" at its mount point until its first use mounts the real file system over it: the path was taken
// for local before, and a look below it would have waited for the share's server. Once a real mount lies
// over it, that mount's type decides.
TEST(NetworkPathTest, AutomountPointsCountAsRemoteUntilALocalFileSystemIsMountedOverThem) {
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).canonicalPath();
    for (const char* folder : {"auto/praxis", "misc/db", "boot", "nas"})
        ASSERT_TRUE(QDir(base).mkpath(QString::fromLatin1(folder)));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/auto/praxis"), base + QStringLiteral("/toAuto")));
    const QString mounts =
        QStringLiteral("/dev/sda1 / ext4 rw 0 0\n") +
        QStringLiteral("systemd-1 %1/auto autofs rw,relatime,fd=40,pgrp=1 0 0\n").arg(base) +
        QStringLiteral("/etc/auto.misc %1/misc autofs rw,relatime,fd=7 0 0\n").arg(base) +
        QStringLiteral("systemd-1 %1/boot autofs rw,relatime,fd=41 0 0\n").arg(base) +
        QStringLiteral("/dev/sda2 %1/boot vfat rw 0 0\n").arg(base) +
        QStringLiteral("systemd-1 %1/nas autofs rw,relatime,fd=42 0 0\n").arg(base) +
        QStringLiteral("nas:/praxis %1/nas nfs4 rw 0 0\n").arg(base);
    const struct {
        const char* path;
        bool network;
    } cases[] = {
        {"/auto/praxis/zelkova.cdb", true}, {"/auto/praxis/RAW/", true},  {"/misc/db/zelkova.cdb", true},
        {"/toAuto/zelkova.cdb", true},      {"/boot/zelkova.cdb", false}, {"/nas/zelkova.cdb", true},
        {"/local/zelkova.cdb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isNetworkPath(base + QString::fromLatin1(c.path), mounts), c.network);
    }
    EXPECT_TRUE(isNetworkFileSystemType(QStringLiteral("autofs")));
}

// An automount point nothing is mounted over yet may serve a local disk ("x-systemd.automount") as well as
// a share: its kind is not known until the look that mounts it, made off the window with a bound, and then
// what is mounted over it decides. Without an answer in time, or when nothing got mounted, the path counts
// as remote (the safe side). Nothing else is looked at through the automount look.
TEST(NetworkPathTest, AnUntouchedAutomountPointIsDecidedByWhatItsLookMountsAndIsRemoteWithoutAnswer) {
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).canonicalPath();
    ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("disk/praxis")));
    const QString table = QStringLiteral("/dev/sda1 / ext4 rw 0 0\n") +
                          QStringLiteral("systemd-1 %1/disk autofs rw,relatime,fd=40 0 0\n").arg(base);
    const QString path = base + QStringLiteral("/disk/praxis/zelkova.cdb");
    EXPECT_EQ(pathKind(path, table), PathKind::NotKnown);
    EXPECT_TRUE(isNetworkPath(path, table)) << "without a look it stays on the safe side";
    EXPECT_EQ(pathKind(base + QStringLiteral("/elsewhere.cdb"), table), PathKind::Local);
    const struct {
        const char* name;
        const char* mountedOver; // the line the look adds to the table; null: the look never answers
        bool network;
    } cases[] = {
        {"a local disk", "/dev/sdb1 %1/disk ext4 rw 0 0\n", false},
        {"a share", "nas:/praxis %1/disk nfs4 rw 0 0\n", true},
        {"nothing (the mount failed)", "", true},
        {"no answer", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto lookedAt = std::make_shared<QStringList>();
        auto guard = std::make_shared<std::mutex>();
        setAutomountLookForTesting([mountedOver = c.mountedOver, table, base, release, lookedAt,
                                    guard](const QString& point) {
            {
                const std::lock_guard lock(*guard);
                *lookedAt << point;
            }
            while (!mountedOver && !*release)
                QThread::msleep(5);
            return mountedOver && *mountedOver ? table + QString::fromLatin1(mountedOver).arg(base) : table;
        });
        // A bound far beyond any answer, short only where the look never answers.
        const std::chrono::milliseconds bound(c.mountedOver ? 60000 : 100);
        EXPECT_EQ(isNetworkPathLookingAtAutomounts(path, table, bound), c.network);
        // Paths off the automount point are decided by the table alone.
        EXPECT_FALSE(isNetworkPathLookingAtAutomounts(base + QStringLiteral("/elsewhere.cdb"), table, bound));
        *release = true;
        setAutomountLookForTesting(nullptr);
        const std::lock_guard lock(*guard);
        EXPECT_EQ(*lookedAt, QStringList{base + QStringLiteral("/disk")});
    }
}

// --- connection test on this computer's embedded database ---------------------------------------------

TEST_F(WizardTest, TestConnectionLoginIsTalvorWithThePasswordSetting) {
    const QStringList& params = wizard->ibdbZelkova().params();
    EXPECT_TRUE(params.contains(QStringLiteral("user_name=TALVOR")));
    EXPECT_TRUE(params.contains(QStringLiteral("lc_ctype=WIN1252")));
    EXPECT_EQ(wizard->ibdbZelkova().sqlDialect(), 1);
    EXPECT_EQ(wizard->ibdbZelkova().paramValue(QStringLiteral("password")).size(), 8);
    EXPECT_EQ(TfmDB::WizardPassword().size(), 8);
}

TEST_F(WizardTest, EmbeddedSingleFileDatabasePassesTheWholeTest) {
    FbTestDatabase database;
    const QString file = database.databaseName();
    QDir(database.folder()).mkpath(QStringLiteral("RAW"));
    const QString raw = database.folder() + QStringLiteral("/RAW/");
    db.protocol = Local;
    db.file = QStringLiteral("/previous.cdb");
    load(Local, QStringLiteral("localhost"), file, file, raw);
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_EQ(boxes().count(), 0) << boxes().last().text.toStdString();
    EXPECT_EQ(wizard->nDBWizState(), 10);
    EXPECT_TRUE(lamp());
    EXPECT_TRUE(wizard->bSkipExit());
    // The container check saw the wizard's database and gave the component its settings back.
    EXPECT_EQ(db.seenDuringCount, file);
    EXPECT_EQ(db.file, QStringLiteral("/previous.cdb"));
    EXPECT_EQ(db.protocol, Local);
    EXPECT_FALSE(db.aktiv);
    // The next field left only clears the mark.
    leave(fileEdit(QStringLiteral("dredRawFilePath"))->lineEdit());
    EXPECT_EQ(wizard->nDBWizState(), 10);
    EXPECT_FALSE(wizard->bSkipExit());
}

// The lamp says what use will decide: a raw-data folder serves the database only when its marker names
// the database's identity (read through the engine), or when it is the folder beside this computer's
// database file, which the program marks itself. A folder that merely exists is refused with a box naming
// the administrator's tool, and the lamp stays red.
TEST_F(WizardTest, LampTurnsGreenOnlyForARawFolderMarkedForTheTestedDatabase) {
    FbTestDatabase identified;
    FbTestDatabase unidentified;
    const QString identity = identify(identified);
    const QString other = QUuid::createUuid().toString(QUuid::WithBraces);
    enum class Folder { BesideTheFile, Elsewhere };
    const struct {
        const char* name;
        const FbTestDatabase& database;
        Folder folder;
        QStringList marks;
        bool green;
    } cases[] = {
        {"beside the file, unmarked", identified, Folder::BesideTheFile, {}, true},
        {"beside the file of a database without identity", unidentified, Folder::BesideTheFile, {}, true},
        {"elsewhere, unmarked", identified, Folder::Elsewhere, {}, false},
        {"elsewhere, marked for another database", identified, Folder::Elsewhere, {other}, false},
        {"elsewhere, marked for this database", identified, Folder::Elsewhere, {identity}, true},
        {"elsewhere, marked for both", identified, Folder::Elsewhere, {other, identity}, true},
        {"elsewhere, database without identity", unidentified, Folder::Elsewhere, {other}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes().clear();
        QTemporaryDir elsewhere;
        const QString file = c.database.databaseName();
        QString raw = elsewhere.path();
        if (c.folder == Folder::BesideTheFile) {
            QDir(c.database.folder()).mkpath(QStringLiteral("RAW"));
            raw = c.database.folder() + QStringLiteral("/RAW/");
        }
        for (const QString& mark : c.marks)
            rawfolder::addDatabase(raw, mark);
        wizard = std::make_unique<TfmDB>();
        wizard->edbExtDB = &db;
        load(Local, QStringLiteral("localhost"), file, file, raw);
        clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
        EXPECT_EQ(lamp(), c.green);
        EXPECT_EQ(wizard->nDBWizState(), c.green ? 10 : 11);
        if (c.green) {
            EXPECT_EQ(boxes().count(), 0) << boxes().last().text.toStdString();
        } else {
            ASSERT_EQ(boxes().count(), 1);
            EXPECT_EQ(boxes().last().text,
                      QStringLiteral("Der Rohdatenordner \u201E%1\u201C ist nicht für diese Datenbank "
                                     "gekennzeichnet: Langzeit-EKG-Rohdaten werden dort weder gespeichert "
                                     "noch gelesen. Kennzeichnen kann ihn der Betreuer der Praxiscomputer "
                                     "mit tools/mark-raw-folder.")
                          .arg(raw));
        }
        // The wizard reads; it marks nothing.
        EXPECT_EQ(rawfolder::markedDatabases(raw), c.marks);
    }
}

TEST_F(WizardTest, SeveralContainersOnThisComputerFixTheWorkstationPath) {
    FbTestDatabase database;
    // Several files, or one file without the single-container mark, are containers.
    const struct {
        int files;
        int mark;
    } cases[] = {{3, 1}, {1, -6}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files * 100 + c.mark);
        db.fileCount = c.files;
        db.singleContainer = c.mark;
        load(Local, QStringLiteral("localhost"), database.databaseName(), QString(), database.folder());
        clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
        EXPECT_EQ(wizard->nDBWizState(), 13);
        EXPECT_EQ(fileEdit(QStringLiteral("fnedUNCDBName"))->text(), database.databaseName());
    }
}

TEST_F(WizardTest, NetworkRawFolderForThisComputersDatabaseWarnsAndStillPassesOnNo) {
    FbTestDatabase database;
    QTemporaryDir share;
    loadWithRawFolderOnAShare(database, share);
    boxes().queueAnswer(IDOK);
    boxes().queueAnswer(IDNO);
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    setMountTableForTesting(QString());
    EXPECT_EQ(wizard->nDBWizState(), 10);
    ASSERT_EQ(boxes().count(), 2);
    EXPECT_TRUE(boxes().boxes().at(0).text.startsWith(QStringLiteral(
        "Das Verzeichnis für die LZEKG-Rohdaten scheint kein lokales Verzeichnis,\n sondern")));
    EXPECT_EQ(boxes().boxes().at(0).caption, QStringLiteral("Hinweis"));
    EXPECT_EQ(boxes().boxes().at(0).flags & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(boxes().boxes().at(1).text,
              QStringLiteral("Wollen Sie das Verzeichnis für die LZEKG-Rohdaten anpassen?"));
    EXPECT_EQ(boxes().boxes().at(1).flags & MB_TYPEMASK, MB_YESNO);
    for (const auto& box : boxes().boxes())
        EXPECT_EQ(box.flags & MB_MODEMASK, MB_TASKMODAL) << box.text.toStdString();
}

// This computer's database with its raw-data folder on a local disk that "x-systemd.automount" serves and
// nobody has touched yet: the test's look mounts it off the window and finds the local disk, so no warning
// about a network folder. An automount point that does not answer in time counts as a share: the warning,
// and the folder kept on "Nein".
TEST_F(WizardTest, RawFolderBelowAnUntouchedAutomountPointIsJudgedByWhatItsLookMounts) {
    FbTestDatabase database;
    const QString file = database.databaseName();
    QDir(database.folder()).mkpath(QStringLiteral("RAW"));
    const QString point = QDir(database.folder()).canonicalPath();
    const QString table =
        QStringLiteral("/dev/sda1 / ext4 rw 0 0\nsystemd-1 %1 autofs rw,relatime,fd=40 0 0\n").arg(point);
    const struct {
        const char* name;
        bool answers;
        int boxes;
    } cases[] = {{"a local disk mounted by the look", true, 0}, {"no answer", false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes().clear();
        auto release = std::make_shared<std::atomic<bool>>(false);
        setMountTableForTesting(table);
        setAutomountLookForTesting([answers = c.answers, table, point, release](const QString&) {
            while (!answers && !*release)
                QThread::msleep(5);
            return table + QStringLiteral("/dev/sdb1 %1 ext4 rw 0 0\n").arg(point);
        });
        const auto restore = qScopeGuard([release] {
            *release = true;
            setAutomountLookForTesting(nullptr);
            setMountTableForTesting(QString());
        });
        wizard = std::make_unique<TfmDB>();
        wizard->edbExtDB = &db;
        load(Local, QStringLiteral("localhost"), file, file, database.folder() + QStringLiteral("/RAW/"));
        boxes().queueAnswer(IDOK);
        boxes().queueAnswer(IDNO);
        clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
        EXPECT_EQ(wizard->nDBWizState(), 10);
        EXPECT_TRUE(lamp());
        ASSERT_EQ(boxes().count(), c.boxes) << (boxes().count() ? boxes().last().text.toStdString() : "");
        if (c.boxes > 0)
            EXPECT_TRUE(boxes().boxes().at(0).text.startsWith(QStringLiteral(
                "Das Verzeichnis für die LZEKG-Rohdaten scheint kein lokales Verzeichnis,\n sondern")));
    }
}

// The questions and warnings of the test are modal to the wizard, whatever window is active (here none:
// the user has gone to another program while the test ran): "Verbindung testen" pressed while a question is
// open starts no second test, no second box stacks up over the first, and "Abbrechen" does not close the
// wizard under the running test.
TEST_F(WizardTest, WhileAQuestionOfTheTestIsOpenAnotherPressStartsNoSecondTest) {
    FbTestDatabase database;
    QTemporaryDir share;
    loadWithRawFolderOnAShare(database, share);
    QtMessageService realBoxes;
    MessageService* recording = setMessageService(&realBoxes);
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    QApplication::setActiveWindow(nullptr);

    const auto onButton = [this](const char* name) {
        auto* button = wizard->findChild<TSuperButton*>(QString::fromLatin1(name));
        EXPECT_NE(button, nullptr) << name;
        return button ? button->mapTo(wizard.get(), button->rect().center()) : QPoint();
    };
    int mostOpen = 0;
    int ticks = 0;
    bool pressed = false;
    QStringList seen;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QList<QMessageBox*> open;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                open << box;
        }
        mostOpen = std::max<int>(mostOpen, open.size());
        if (open.isEmpty())
            return;
        // Boxes are answered from the top: the newest one first.
        QMessageBox* box = QApplication::activeModalWidget() == nullptr
                               ? open.last()
                               : qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            box = open.last();
        const bool question = box->text() == QStringLiteral("Wollen Sie das Verzeichnis für die "
                                                            "LZEKG-Rohdaten anpassen?");
        if (question && !pressed) {
            pressed = true;
            // The user's clicks, through the window system, as they reach the wizard's window.
            QTimer::singleShot(0, wizard.get(), [&] {
                for (const char* name : {"bbtnTestconnect", "bbtnAbbrechen"})
                    QTest::mouseClick(wizard->windowHandle(), Qt::LeftButton, Qt::NoModifier, onButton(name));
            });
            return;
        }
        if (question && ++ticks < 20)
            return; // the click has had its time
        if (!seen.contains(box->text()))
            seen << box->text();
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().remove(QLatin1Char('&')) ==
                (question ? QStringLiteral("Nein") : QStringLiteral("OK")))
                b->click();
        }
    });
    answer.start();
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    answer.stop();
    setMessageService(recording);
    setMountTableForTesting(QString());
    EXPECT_TRUE(pressed);
    EXPECT_EQ(db.aktivCalls, 1) << "the container check ran once: one test";
    EXPECT_EQ(mostOpen, 1) << "boxes stacked up";
    EXPECT_EQ(wizard->nDBWizState(), 10);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), 0);
}

// The workstation's path and the raw-data folder on a share that does not answer (an NFS or SMB mount
// whose server is gone: every look at a file there waits): the look runs off the window's thread with the
// window alive (its timers tick, the status line counts the seconds waited, the busy cursor shows), and
// "Abbrechen", Esc or closing the window ends the test at once without a box; without an answer the
// window gives up after its bound with a box. Either way the state, the lamp, the settings file and the
// raw-data folder stay as they were, and the look left behind ends when the share answers again.
TEST_F(WizardTest, ALookAtAPathOnAShareThatDoesNotAnswerWaitsWithTheWindowAliveAndChangesNothing) {
    FbTestDatabase database;
    const QString file = database.databaseName();
    const QString raw = database.folder() + QStringLiteral("/RAW");
    QDir(database.folder()).mkpath(QStringLiteral("RAW"));
    const auto settingsFileBytes = [] {
        QFile f(Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(RegRoot::LocalMachine));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<keine Datei>");
    };
    const auto abbrechen = [](TfmDB& w) { clickButton(&w, QStringLiteral("bbtnAbbrechen")); };
    const struct {
        const char* name;
        // The path whose look does not answer, and the state the test starts in.
        QString hung;
        int state;
        std::function<void(TfmDB&)> giveUp; // none: the window's own bound
        const char* box;
    } cases[] = {
        {"raw-data folder, Abbrechen", raw, 8, abbrechen, nullptr},
        {"raw-data folder, Esc", raw, 8, [](TfmDB& w) { QTest::keyClick(&w, Qt::Key_Escape); }, nullptr},
        {"raw-data folder, no answer", raw, 8, nullptr,
         "Der Pfad \u201E%1\u201C war in 2 Sekunden nicht zu erreichen"},
        {"workstation path, Abbrechen", file, 12, abbrechen, nullptr},
        {"workstation path, window closed", file, 12, [](TfmDB& w) { w.close(); }, nullptr},
        {"workstation path, no answer", file, 12, nullptr,
         "Der Pfad \u201E%1\u201C war in 2 Sekunden nicht zu erreichen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes().clear();
        wizard = std::make_unique<TfmDB>();
        wizard->edbExtDB = &db;
        load(Local, QStringLiteral("localhost"), file, file, raw);
        if (c.state != wizard->nDBWizState())
            wizard->SetState(c.state);
        if (!c.giveUp)
            wizard->setnAnswerWaitSeconds(2);
        wizard->show();
        const QByteArray settings = settingsFileBytes();

        // The share: every look at the hung path waits until it answers again.
        auto answers = std::make_shared<std::atomic<bool>>(false);
        auto looked = std::make_shared<std::atomic<int>>(0);
        TfmDB::SetPathLookForTesting([hung = c.hung, answers, looked](const QString& path, const QString&) {
            if (path == hung) {
                ++*looked;
                QElapsedTimer clock;
                clock.start();
                while (!*answers && clock.elapsed() < 60000)
                    QThread::msleep(5);
            }
            TfmDB::PathLook look;
            look.isFile = QFileInfo(path).isFile();
            look.isDir = QFileInfo(path).isDir();
            return look;
        });
        const auto shareAnswers = qScopeGuard([answers] {
            *answers = true;
            TfmDB::SetPathLookForTesting(nullptr);
        });

        bool givenUp = false;
        bool busyCursor = false;
        QString status;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (givenUp || *looked == 0)
                return;
            const QCursor* cursor = QApplication::overrideCursor();
            busyCursor = busyCursor || (cursor && cursor->shape() == Qt::BusyCursor);
            // Given up once the status line has counted a second.
            if (wizard->StatusText().contains(QStringLiteral("von höchstens"))) {
                status = wizard->StatusText();
                givenUp = true;
                if (c.giveUp)
                    c.giveUp(*wizard);
            }
        });
        ticker.start(20);
        clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
        ticker.stop();
        *answers = true;

        EXPECT_EQ(*looked, 1);
        EXPECT_TRUE(givenUp) << "the window stood still while the look waited";
        EXPECT_TRUE(status.contains(QStringLiteral(" Sekunden gewartet"))) << status.toStdString();
        EXPECT_TRUE(busyCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is given back";
        if (c.box) {
            ASSERT_EQ(boxes().count(), 1);
            EXPECT_TRUE(boxes().last().text.startsWith(QString::fromUtf8(c.box).arg(c.hung)))
                << boxes().last().text.toStdString();
            EXPECT_EQ(boxes().last().caption, QStringLiteral("Fehler"));
            EXPECT_EQ(wizard->result(), 0) << "the wizard stays open";
        } else {
            EXPECT_EQ(boxes().count(), 0) << (boxes().count() > 0 ? boxes().last().text.toStdString() : "");
            EXPECT_EQ(wizard->result(), int(QDialog::Rejected));
        }
        EXPECT_FALSE(lamp());
        EXPECT_EQ(wizard->nDBWizState(), c.state);
        EXPECT_EQ(settingsFileBytes(), settings) << "a setting was written";
        EXPECT_TRUE(QDir(raw).isEmpty()) << "something was put into the raw-data folder";
        QElapsedTimer clock;
        clock.start();
        while (TfmDB::questionsStillAsking() > 0 && clock.elapsed() < 60000)
            QThread::msleep(5);
        EXPECT_EQ(TfmDB::questionsStillAsking(), 0) << "the look did not end when the share answered";
    }
}

// The browse dialog lists its start folder on the window's thread, so a share that does not answer would
// hold the window with no way out. The folder the field names is looked at off the window first, as the
// test's looks are: found, the dialog starts there; not there, or without an answer in time (with a note
// saying so), it starts in this computer's data folder; "Abbrechen" during the look opens no dialog.
TEST_F(WizardTest, BrowseLooksAtTheStartFolderOffTheWindowAndStartsLocallyWhenItDoesNotAnswer) {
    const QString found = dataFolder() + QStringLiteral("/praxis/RAW");
    const QString hung = dataFolder() + QStringLiteral("/freigabe/RAW");
    const QString gone = dataFolder() + QStringLiteral("/nicht-da/RAW");
    ASSERT_TRUE(QDir().mkpath(found));
    const QString local = QDir::cleanPath(TExtDB::defaultDataFolder());
    ASSERT_TRUE(QDir().mkpath(local));
    enum class Then { Wait, Cancel };
    const struct {
        const char* edit;
        QString field;
        QString looked;
        Then then;
        QString startsIn; // empty: no dialog
        bool note;
    } cases[] = {
        {"dredRawFilePath", found, found, Then::Wait, found, false},
        {"dredRawFilePath", gone, gone, Then::Wait, local, false},
        {"dredRawFilePath", hung, hung, Then::Wait, local, true},
        {"dredRawFilePath", hung, hung, Then::Cancel, QString(), false},
        {"fnedUNCDBName", found + QStringLiteral("/zelkova.cdb"), found, Then::Wait, found, false},
        {"fnedUNCDBName", hung + QStringLiteral("/zelkova.cdb"), hung, Then::Wait, local, true},
        {"fnedUNCDBName", hung + QStringLiteral("/zelkova.cdb"), hung, Then::Cancel, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((QString::fromLatin1(c.edit) + QLatin1Char(' ') + c.field).toStdString());
        boxes().clear();
        wizard = std::make_unique<TfmDB>();
        wizard->edbExtDB = &db;
        load(TCP, QStringLiteral("praxis/3050"), QStringLiteral("/daten/zelkova.cdb"), c.field, c.field);
        wizard->setnAnswerWaitSeconds(2); // the status line counts a second before the bound
        wizard->show();

        auto answers = std::make_shared<std::atomic<bool>>(false);
        auto looked = std::make_shared<QStringList>();
        auto lookedMutex = std::make_shared<std::mutex>();
        TfmDB::SetPathLookForTesting(
            [hung, answers, looked, lookedMutex](const QString& path, const QString&) {
                {
                    const std::lock_guard lock(*lookedMutex);
                    looked->append(path);
                }
                if (path == hung) {
                    QElapsedTimer clock;
                    clock.start();
                    while (!*answers && clock.elapsed() < 60000)
                        QThread::msleep(5);
                }
                TfmDB::PathLook look;
                look.isDir = QFileInfo(path).isDir();
                return look;
            });
        const auto shareAnswers = qScopeGuard([answers] {
            *answers = true;
            TfmDB::SetPathLookForTesting(nullptr);
        });

        // The window while the look waits: the status line counts the seconds.
        bool counted = false;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (counted || !wizard->StatusText().contains(QStringLiteral("von höchstens")))
                return;
            counted = true;
            if (c.then == Then::Cancel)
                clickButton(wizard.get(), QStringLiteral("bbtnAbbrechen"));
        });
        ticker.start(20);
        // The dialog, once open, tells where it starts and is closed.
        QString startedIn;
        bool opened = false;
        QTimer dialogWatch;
        QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<TOrdnerAuswahl*>(QApplication::activeModalWidget())) {
                opened = true;
                startedIn = dialog->folder();
                dialog->reject();
            }
        });
        dialogWatch.start(20);
        fileEdit(QString::fromLatin1(c.edit))->button()->click();
        ticker.stop();
        dialogWatch.stop();
        *answers = true;

        {
            const std::lock_guard lock(*lookedMutex);
            EXPECT_EQ(looked->join(QLatin1Char('|')).toStdString(), c.looked.toStdString())
                << "the start folder was looked at off the window, once";
        }
        EXPECT_EQ(counted, c.looked == hung) << "the window stood still while the look waited";
        EXPECT_EQ(opened, !c.startsIn.isEmpty());
        EXPECT_EQ(startedIn.toStdString(), c.startsIn.toStdString());
        if (c.note) {
            ASSERT_EQ(boxes().count(), 1);
            EXPECT_EQ(
                boxes().last().text,
                QStringLiteral("Der Ordner \u201E%1\u201C war in 2 Sekunden nicht zu erreichen (etwa ein "
                               "Laufwerk oder eine Freigabe, deren Computer nicht antwortet). Die Auswahl "
                               "beginnt deshalb im Ordner \u201E%2\u201C dieses Computers.")
                    .arg(hung, local));
        } else {
            EXPECT_EQ(boxes().count(), 0) << (boxes().count() > 0 ? boxes().last().text.toStdString() : "");
        }
        EXPECT_EQ(wizard->result(), c.then == Then::Cancel ? int(QDialog::Rejected) : 0);
        EXPECT_EQ(fileEdit(QString::fromLatin1(c.edit))->text(), c.field) << "nothing was chosen";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is given back";
        QElapsedTimer clock;
        clock.start();
        while (TfmDB::questionsStillAsking() > 0 && clock.elapsed() < 60000)
            QThread::msleep(5);
    }
}

// Once the browse dialog is open, every folder it shows is read in a thread of its own: a folder on a share
// that does not answer leaves the window alive (the status line counts the seconds waited, "Abbrechen"
// closes the dialog at once), and after the bound a note says so while the dialog stays in the folder it
// showed. Folders are chosen for the raw-data folder, database files (by the field's pattern) for the
// workstation's path.
TEST_F(WizardTest, BrowseDialogReadsFoldersOffTheWindowAndAFolderThatDoesNotAnswerLeavesItWhereItWas) {
    const QString base = QDir::cleanPath(dataFolder() + QStringLiteral("/durchsuchen"));
    const QString hung = base + QStringLiteral("/freigabe");
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/praxis/RAW")));
    ASSERT_TRUE(QDir().mkpath(hung));
    for (const char* name : {"/praxis/zelkova.cdb", "/praxis/notiz.txt"}) {
        QFile f(base + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto answers = std::make_shared<std::atomic<bool>>(false);
    TOrdnerAuswahl::setReaderForTesting([hung, answers](const QString& folder, const QStringList& patterns) {
        while (folder == hung && !*answers)
            QThread::msleep(5);
        QList<TOrdnerAuswahl::Entry> entries;
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name))
            entries.append({name, true});
        if (!patterns.isEmpty())
            for (const QString& name : dir.entryList(patterns, QDir::Files, QDir::Name))
                entries.append({name, false});
        return std::optional(entries);
    });
    const auto restore = qScopeGuard([answers] {
        *answers = true;
        TOrdnerAuswahl::setReaderForTesting(nullptr);
    });
    const auto names = [](TOrdnerAuswahl* d) {
        QStringList out;
        auto* list = d->findChild<QListWidget*>(QStringLiteral("lstEintraege"));
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    };
    const auto activate = [](TOrdnerAuswahl* d, const QString& name) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("lstEintraege"));
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list->setCurrentItem(found.first());
        list->scrollToItem(found.first());
        // A double click as the window system delivers it: the press that selects, then the double click.
        const QPoint at = list->visualItemRect(found.first()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    const auto press = [](TOrdnerAuswahl* d, const char* name) {
        d->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    };

    const struct {
        const char* edit;
        bool abbrechen; // during the wait for the share; else the wait runs out
        QStringList top;
        QStringList praxis;
        const char* choose; // in "praxis"
        QString field;
    } cases[] = {
        {"dredRawFilePath",
         false,
         {"freigabe", "praxis"},
         {"RAW"},
         "RAW",
         base + QStringLiteral("/praxis/RAW")},
        {"fnedUNCDBName",
         false,
         {"freigabe", "praxis"},
         {"RAW", "zelkova.cdb"},
         "zelkova.cdb",
         base + QStringLiteral("/praxis/zelkova.cdb")},
        {"dredRawFilePath", true, {"freigabe", "praxis"}, {"RAW"}, nullptr, base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + (c.abbrechen ? ", Abbrechen" : ""));
        wizard = std::make_unique<TfmDB>();
        wizard->edbExtDB = &db;
        load(TCP, QStringLiteral("praxis/3050"), QStringLiteral("/daten/zelkova.cdb"),
             base + QStringLiteral("/zelkova.cdb"), base);
        wizard->setnAnswerWaitSeconds(2);
        wizard->show();
        const QString before = fileEdit(QString::fromLatin1(c.edit))->text();

        int stage = 0;
        int ticksWhileWaiting = 0;
        QString waitingStatus;
        QString noteAfterTheBound;
        QStringList top;
        QStringList praxis;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* d = qobject_cast<TOrdnerAuswahl*>(QApplication::activeModalWidget());
            if (!d || (d->waiting() && stage != 1))
                return;
            switch (stage) {
            case 0: // the start folder, read
                top = names(d);
                activate(d, QStringLiteral("freigabe"));
                stage = 1;
                break;
            case 1: // the share does not answer
                if (!d->waiting()) {
                    noteAfterTheBound = d->statusText();
                    stage = 2;
                    break;
                }
                ++ticksWhileWaiting;
                if (d->statusText().contains(QStringLiteral("von höchstens"))) {
                    waitingStatus = d->statusText();
                    if (c.abbrechen) {
                        press(d, "btnAbbrechen");
                        stage = 9;
                    }
                }
                break;
            case 2: // still in the start folder; on to "praxis"
                EXPECT_EQ(d->folder(), base);
                activate(d, QStringLiteral("praxis"));
                stage = 3;
                break;
            case 3:
                praxis = names(d);
                activate(d, QString::fromLatin1(c.choose));
                stage = 4;
                break;
            case 4: // a folder entered by the last step is chosen with "OK"
                press(d, "btnOK");
                stage = 9;
                break;
            default:
                break;
            }
        });
        driver.start(20);
        fileEdit(QString::fromLatin1(c.edit))->button()->click();
        driver.stop();
        *answers = true;

        EXPECT_EQ(top, c.top);
        EXPECT_TRUE(
            waitingStatus.startsWith(QStringLiteral("Der Ordner \u201E%1\u201C wird gelesen (").arg(hung)))
            << waitingStatus.toStdString();
        EXPECT_GT(ticksWhileWaiting, 1) << "the window stood still while the folder was read";
        if (c.abbrechen) {
            EXPECT_EQ(fileEdit(QString::fromLatin1(c.edit))->text(), before) << "nothing is taken";
        } else {
            EXPECT_EQ(
                noteAfterTheBound,
                QStringLiteral("Der Ordner \u201E%1\u201C war in 2 Sekunden nicht zu erreichen (etwa ein "
                               "Laufwerk oder eine Freigabe, deren Computer nicht antwortet); die Auswahl "
                               "bleibt im Ordner \u201E%2\u201C.")
                    .arg(hung, base));
            EXPECT_EQ(praxis, c.praxis);
            EXPECT_EQ(fileEdit(QString::fromLatin1(c.edit))->text(), c.field);
        }
        // The reading left waiting ends once the share answers.
        QElapsedTimer clock;
        clock.start();
        while (TOrdnerAuswahl::readingsStillWaiting() > 0 && clock.elapsed() < 60000)
            QThread::msleep(5);
        EXPECT_EQ(TOrdnerAuswahl::readingsStillWaiting(), 0);
        *answers = false;
    }
}

// While the wizard waits (here for a look at a share that does not answer) only "Abbrechen" takes input:
// the browse keys of the window open no dialog and start no second look inside the waiting one.
TEST_F(WizardTest, BrowseKeysWhileTheWindowWaitsDoNothing) {
    const QString hung = dataFolder() + QStringLiteral("/freigabe/zelkova.cdb");
    const QString raw = dataFolder() + QStringLiteral("/praxis/RAW");
    ASSERT_TRUE(QDir().mkpath(raw));
    load(TCP, QStringLiteral("praxis/3050"), QStringLiteral("/daten/zelkova.cdb"), hung, raw);
    wizard->setnAnswerWaitSeconds(2);
    wizard->show();
    auto answers = std::make_shared<std::atomic<bool>>(false);
    auto looks = std::make_shared<std::atomic<int>>(0);
    TfmDB::SetPathLookForTesting([hung, answers, looks](const QString& path, const QString&) {
        ++*looks;
        QElapsedTimer clock;
        clock.start();
        while (path == hung && !*answers && clock.elapsed() < 60000)
            QThread::msleep(5);
        return TfmDB::PathLook{};
    });
    const auto shareAnswers = qScopeGuard([answers] {
        *answers = true;
        TfmDB::SetPathLookForTesting(nullptr);
    });
    bool pressed = false;
    bool dialog = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (qobject_cast<TOrdnerAuswahl*>(QApplication::activeModalWidget())) {
            dialog = true;
            QApplication::activeModalWidget()->close();
        }
        if (pressed || !wizard->StatusText().contains(QStringLiteral("von höchstens")))
            return;
        pressed = true;
        for (const Qt::Key key : {Qt::Key_E, Qt::Key_D}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier);
            QApplication::sendEvent(wizard.get(), &press);
        }
    });
    ticker.start(20);
    EXPECT_FALSE(wizard->CheckWSPath());
    ticker.stop();
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(looks->load(), 1) << "a second look ran inside the waiting one";
    *answers = true;
    QElapsedTimer clock;
    clock.start();
    while (TfmDB::questionsStillAsking() > 0 && clock.elapsed() < 60000)
        QThread::msleep(5);
}

// A share gone for good: the look at it never returns. The window gives up on it with its box, and the
// program still ends as it would without it (nothing waits for the look, and the look holds nothing the
// program takes down at its end). The program is the child below.
TEST_F(WizardTest, ALookThatNeverReturnsDoesNotKeepTheProgramFromEnding) {
    const ChildTestRun child =
        runChildTest(QStringLiteral("WizardLookNeverReturns.TheProgramEndsWhileTheLookWaits"),
                     {{QStringLiteral("ORV_WIZARD_LOOK_NEVER_RETURNS"), QStringLiteral("1")}});
    EXPECT_TRUE(child.finished) << "the program did not end within a minute" << child.output;
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

class WizardLookNeverReturns : public WizardTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("ORV_WIZARD_LOOK_NEVER_RETURNS"))
            GTEST_SKIP() << "started by its parent test";
        WizardTest::SetUp();
    }
};

TEST_F(WizardLookNeverReturns, TheProgramEndsWhileTheLookWaits) {
    TfmDB::SetPathLookForTesting([](const QString&, const QString&) {
        static std::atomic<bool> never{false};
        while (!never)
            QThread::msleep(100);
        return TfmDB::PathLook{};
    });
    load(TCP, QStringLiteral("praxis/3050"), QStringLiteral("/daten/zelkova.cdb"),
         QStringLiteral("/freigabe/zelkova.cdb"));
    wizard->setnAnswerWaitSeconds(1);
    EXPECT_FALSE(wizard->CheckWSPath());
    EXPECT_EQ(boxes().count(), 1);
    EXPECT_EQ(TfmDB::questionsStillAsking(), 1) << "the look still waits when the program ends";
}

// A click that arrives while the test lets the window process pending events (between its checks) starts
// no test inside the running one.
TEST_F(WizardTest, APressWhileTheTestRunsStartsNoSecondTest) {
    FbTestDatabase database;
    const QString file = database.databaseName();
    QDir(database.folder()).mkpath(QStringLiteral("RAW"));
    load(Local, QStringLiteral("localhost"), file, file, database.folder() + QStringLiteral("/RAW/"));
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    auto* button = wizard->findChild<TSuperButton*>(QStringLiteral("bbtnTestconnect"));
    ASSERT_NE(button, nullptr);
    const QPoint onButton = button->mapTo(wizard.get(), button->rect().center());
    bool pressed = false;
    QTimer::singleShot(0, wizard.get(), [&] {
        pressed = true;
        QTest::mouseClick(wizard->windowHandle(), Qt::LeftButton, Qt::NoModifier, onButton);
    });
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_TRUE(pressed) << "the test let the window process its events";
    EXPECT_EQ(db.aktivCalls, 1) << "the container check ran once: one test";
    EXPECT_EQ(wizard->nDBWizState(), 10);
    EXPECT_EQ(boxes().count(), 0) << boxes().last().text.toStdString();
}

TEST_F(WizardTest, WorkstationPathOfTheWrongKindWarnsAndCanBeKept) {
    QTemporaryDir share;
    const QString unc = share.filePath(QStringLiteral("zelkova.cdb"));
    QFile(unc).open(QIODevice::WriteOnly);
    // A database on another computer reached through a local path.
    load(TCP, QStringLiteral("praxis"), QStringLiteral("/srv/zelkova.cdb"), unc);
    boxes().queueAnswer(IDOK);
    boxes().queueAnswer(IDNO);
    // Kept, the path must still name the server's database: a file that is none is refused.
    EXPECT_FALSE(wizard->CheckWSPath());
    ASSERT_EQ(boxes().count(), 3);
    EXPECT_TRUE(boxes().boxes().at(0).text.contains(
        QStringLiteral("obwohl sich die Datenbank auf einem anderen Computer")));
    EXPECT_EQ(boxes().boxes().at(1).text,
              QStringLiteral("Wollen Sie den Pfad zur Datenbank aus Sicht dieses Arbeitsplatzes anpassen?"));
    EXPECT_TRUE(
        boxes().boxes().at(2).text.startsWith(QStringLiteral("Die Datei \u201E") + unc +
                                              QStringLiteral("\u201C ist keine Firebird-Datenbankdatei")))
        << boxes().boxes().at(2).text.toStdString();
    for (const auto& box : boxes().boxes())
        EXPECT_EQ(box.flags & MB_MODEMASK, MB_TASKMODAL) << box.text.toStdString();
    // Answering Yes gives up at once; a missing file is an error of its own.
    boxes().clear();
    boxes().queueAnswer(IDOK);
    boxes().queueAnswer(IDYES);
    EXPECT_FALSE(wizard->CheckWSPath());
    EXPECT_EQ(boxes().count(), 2);
    boxes().clear();
    setMountTableForTesting(QStringLiteral("/dev/sda1 / ext4 rw 0 0\nnas:/db %1 cifs rw 0 0\n")
                                .arg(QDir(share.path()).canonicalPath()));
    fileEdit(QStringLiteral("fnedUNCDBName"))->setText(share.filePath(QStringLiteral("missing.cdb")));
    EXPECT_FALSE(wizard->CheckWSPath());
    setMountTableForTesting(QString());
    ASSERT_EQ(boxes().count(), 1);
    EXPECT_EQ(boxes().last().text,
              QStringLiteral("Datenbankfile (aus Sicht dieses Computers) nicht gefunden!"));
    EXPECT_EQ(boxes().last().caption, QStringLiteral("Fehler"));
}

TEST_F(WizardTest, WithoutADatabaseComponentTheContainerQuestionsAnswerMinus7) {
    wizard->edbExtDB = nullptr;
    EXPECT_EQ(wizard->GetDBFileCount(), -7);
    EXPECT_EQ(wizard->GetDBSingleContainer(), -7);
    EXPECT_FALSE(wizard->CheckSingleFile());
    wizard->edbExtDB = &db;
    db.fileCount = 2;
    EXPECT_EQ(wizard->GetDBFileCount(), 2);
}

TEST_F(WizardTest, MissingEmbeddedFileIsAnErrorAndStaysAtState8) {
    load(Local, QStringLiteral("localhost"), dataFolder() + QStringLiteral("/missing.cdb"));
    EXPECT_EQ(wizard->CheckDBConnection(), -3);
    ASSERT_EQ(boxes().count(), 1);
    EXPECT_EQ(boxes().last().caption, QStringLiteral("Fehler"));
    EXPECT_TRUE(wizard->StatusText().isEmpty());
    EXPECT_TRUE(wizard->findChild<QWidget*>(QStringLiteral("Animate"))->isHidden()) << "idle again";
    // The box says in German what happened and what to do; the engine's text goes to the debug output.
    EXPECT_TRUE(boxes().last().text.startsWith(QStringLiteral("Die Datenbankdatei wurde nicht gefunden.")))
        << boxes().last().text.toStdString();
    EXPECT_FALSE(boxes().last().text.contains(QStringLiteral("Meldung der Datenbank:")));
    EXPECT_FALSE(boxes().last().text.contains(QStringLiteral("I/O error")));
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_EQ(wizard->nDBWizState(), 8);
    EXPECT_FALSE(lamp());

    // Settings whose test failed are kept only after asking; No leaves the window open.
    boxes().clear();
    wizard->setResult(0);
    boxes().queueAnswer(IDNO);
    clickButton(wizard.get(), QStringLiteral("bbtnOK"));
    ASSERT_EQ(boxes().count(), 1);
    EXPECT_EQ(boxes().last().caption, QStringLiteral("Bestätigen"));
    EXPECT_TRUE(boxes().last().text.startsWith(
        QStringLiteral("Der Verbindungstest mit diesen Einstellungen ist fehlgeschlagen.")));
    EXPECT_EQ(wizard->result(), 0);
    boxes().queueAnswer(IDYES);
    clickButton(wizard.get(), QStringLiteral("bbtnOK"));
    EXPECT_EQ(boxes().count(), 2);
    EXPECT_EQ(wizard->result(), int(QDialog::Accepted));

    // After a change the settings are untested again: OK asks whether to take them untested.
    wizard->setResult(0);
    load(Local, QStringLiteral("localhost"), dataFolder() + QStringLiteral("/other.cdb"));
    boxes().queueAnswer(IDYES);
    clickButton(wizard.get(), QStringLiteral("bbtnOK"));
    ASSERT_EQ(boxes().count(), 3);
    EXPECT_TRUE(boxes().last().text.startsWith(QStringLiteral("Diese Einstellungen sind nicht")));
    EXPECT_EQ(wizard->result(), int(QDialog::Accepted));
}

// --- database selection ------------------------------------------------------------------------------

class SelectionTest : public ShellTest {
protected:
    FakeWizardDatabase db;
    TDatenbankAuswahl auswahl;
};

TEST_F(SelectionTest, LinkingKeepsTheEmbeddedProtocolAndTakesBothCopies) {
    db.protocol = Local;
    db.server = QStringLiteral("localhost");
    db.file = QStringLiteral("/opt/zelkova/DB/zelkova.cdb");
    auswahl.SetedbDatenbank(&db);
    EXPECT_EQ(db.protocol, Local);
    EXPECT_EQ(auswahl.ibpProtocolSaved, Local);
    EXPECT_EQ(auswahl.asDBFileChosen, QStringLiteral("/opt/zelkova/DB/zelkova.cdb"));
    EXPECT_EQ(auswahl.asLocalNameChosen, QStringLiteral("ws1"));
}

TEST_F(SelectionTest, CancelLeavesComponentAndCopiesUntouched) {
    db.server = QStringLiteral("praxis/30500");
    auswahl.SetedbDatenbank(&db);
    std::unique_ptr<QObject> answer;
    auswahl.OnWizardCreated = [&answer](TfmDB* wizard) {
        wizard->findChild<QLineEdit*>(QStringLiteral("edServer"))->setText(QStringLiteral("anders"));
        answer = onModal(QStringLiteral("fmDB"),
                         [](QWidget* w) { clickButton(w, QStringLiteral("bbtnAbbrechen")); });
    };
    auswahl.GetDB();
    EXPECT_EQ(db.server, QStringLiteral("praxis/30500"));
    EXPECT_EQ(auswahl.asServerNameChosen, QStringLiteral("praxis/30500"));
    EXPECT_EQ(db.aktivCalls, 0);
}

// The raw-data folder beside the database file is the choice's folder whatever this computer finds at the
// database's path when OK is pressed: a share not mounted leaves a local folder there, which may hold any
// file of that name (a text file, a copy). Only the folder's mark, which the administrator writes, decides
// whether recordings go there, at the moment they do: the same folder is refused while unmarked and taken
// once the practice's share, marked for the database, is mounted there. Nothing is made or marked by the
// choice. A folder the user gave elsewhere stays as given.
TEST_F(SelectionTest, ConfirmKeepsTheFolderBesideTheDatabaseAndOnlyItsMarkDecides) {
    const QString identity = QStringLiteral("{5b0e6a57-3c1f-4d8e-9a41-7f2b6c0d9e13}");
    enum class AtChoice { Nothing, TextFile, DatabaseCopy };
    enum class AtUse { Missing, UnmarkedLocalFolder, MarkedShare };
    const struct {
        AtChoice atChoice;
        const char* name;
    } choices[] = {
        {AtChoice::Nothing, "nothing at the database's path"},
        {AtChoice::TextFile, "a text file at the database's path"},
        {AtChoice::DatabaseCopy, "a copy of the database with its unmarked RAW folder"},
    };
    const struct {
        AtUse atUse;
        rawfolder::Check check;
    } uses[] = {
        {AtUse::Missing, rawfolder::Check::Missing},
        {AtUse::UnmarkedLocalFolder, rawfolder::Check::Unproven},
        {AtUse::MarkedShare, rawfolder::Check::Ours},
    };
    int round = 0;
    for (const auto& choice : choices) {
        for (const auto& use : uses) {
            SCOPED_TRACE(std::string(choice.name) + ", at use " + std::to_string(int(use.atUse)));
            const QString mountPoint = dataFolder() + QStringLiteral("/mnt%1/praxis/").arg(++round);
            const QString unc = mountPoint + QStringLiteral("zelkova.cdb");
            const QString beside = mountPoint + QStringLiteral("RAW/");
            if (choice.atChoice != AtChoice::Nothing) {
                ASSERT_TRUE(QDir().mkpath(mountPoint));
                QFile file(unc);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(choice.atChoice == AtChoice::TextFile ? QByteArray("Praxis-Notizen\n")
                                                                 : QByteArray(4096, '\x01'));
            }
            if (choice.atChoice == AtChoice::DatabaseCopy)
                ASSERT_TRUE(QDir().mkpath(beside));
            boxes().clear();
            db.server = QStringLiteral("praxis");
            db.file = QStringLiteral("/srv/zelkova.cdb");
            db.raw = QStringLiteral("/vorher/RAW/");
            auswahl.SetedbDatenbank(&db);
            std::unique_ptr<QObject> answer;
            auswahl.OnWizardCreated = [&answer, &unc](TfmDB* wizard) {
                wizard->findChild<QRadioButton*>(QStringLiteral("rbtnPortOrvelle"))->setChecked(true);
                wizard->findChild<TShellFileEdit*>(QStringLiteral("fnedUNCDBName"))->setText(unc);
                wizard->findChild<TShellFileEdit*>(QStringLiteral("dredRawFilePath"))->setText(QString());
                answer = onModal(QStringLiteral("fmDB"),
                                 [](QWidget* w) { clickButton(w, QStringLiteral("bbtnOK")); });
            };
            boxes().queueAnswer(IDYES); // untested values taken all the same
            auswahl.GetDB();
            EXPECT_FALSE(db.aktiv);
            EXPECT_EQ(db.server, QStringLiteral("praxis/30500"));
            EXPECT_EQ(db.unc, unc);
            EXPECT_EQ(db.raw.toStdString(), beside.toStdString());
            EXPECT_EQ(auswahl.asRawFilePathKept.toStdString(), beside.toStdString());
            EXPECT_EQ(boxes().count(), 1) << "only the question for the untested values";
            EXPECT_EQ(QFileInfo::exists(mountPoint), choice.atChoice != AtChoice::Nothing)
                << "the choice made nothing";
            EXPECT_EQ(QFileInfo::exists(beside), choice.atChoice == AtChoice::DatabaseCopy);

            // What the practice's computers find when a recording is stored.
            QDir(mountPoint).removeRecursively();
            if (use.atUse != AtUse::Missing)
                ASSERT_TRUE(QDir().mkpath(beside));
            if (use.atUse == AtUse::MarkedShare)
                rawfolder::addDatabase(beside, identity); // the administrator's marking
            EXPECT_EQ(rawfolder::claim(db.raw, identity), use.check);
            // A folder refused is left as it was: nothing marked, nothing written.
            if (use.atUse == AtUse::UnmarkedLocalFolder)
                EXPECT_TRUE(
                    QDir(beside)
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                        .isEmpty());
        }
    }
    // A folder the user gave elsewhere stays as given.
    const QString given = dataFolder() + QStringLiteral("/rohdaten/");
    db.raw = QStringLiteral("/vorher/RAW/");
    auswahl.SetedbDatenbank(&db);
    std::unique_ptr<QObject> answer;
    auswahl.OnWizardCreated = [&answer, &given, this](TfmDB* wizard) {
        wizard->findChild<QRadioButton*>(QStringLiteral("rbtnPortOrvelle"))->setChecked(true);
        wizard->findChild<TShellFileEdit*>(QStringLiteral("fnedUNCDBName"))
            ->setText(dataFolder() + QStringLiteral("/nicht-verbunden/zelkova.cdb"));
        wizard->findChild<TShellFileEdit*>(QStringLiteral("dredRawFilePath"))->setText(given);
        answer =
            onModal(QStringLiteral("fmDB"), [](QWidget* w) { clickButton(w, QStringLiteral("bbtnOK")); });
    };
    boxes().queueAnswer(IDYES);
    auswahl.GetDB();
    EXPECT_EQ(db.raw, given);
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/nicht-verbunden")));
}

// Settings the program keeps in memory only (here a FIFO stands in place of the file): the choice holds
// for this run, and the user is told that it is not stored, not left to find the old database at the
// next start.
TEST_F(SelectionTest, ConfirmedChoiceThatCannotBeStoredIsReported) {
    const QString settings =
        Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(RegRoot::LocalMachine);
    ASSERT_TRUE(QDir().mkpath(Registry::configFolder()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    TExtDB component;
    ExtDBWizardLink link(component);
    auswahl.SetedbDatenbank(&link);
    std::unique_ptr<QObject> answer;
    auswahl.OnWizardCreated = [&answer](TfmDB* wizard) {
        wizard->findChild<QRadioButton*>(QStringLiteral("rbtnOther"))->setChecked(true);
        wizard->findChild<QLineEdit*>(QStringLiteral("edServer"))->setText(QStringLiteral("praxis"));
        wizard->findChild<QRadioButton*>(QStringLiteral("rbtnPortOrvelle"))->setChecked(true);
        answer =
            onModal(QStringLiteral("fmDB"), [](QWidget* w) { clickButton(w, QStringLiteral("bbtnOK")); });
    };
    auswahl.GetDB();
    EXPECT_EQ(component.GetasServerName(), QStringLiteral("praxis/30500"));
    ASSERT_EQ(boxes().count(), 2) << "the question for the untested values, and the error";
    EXPECT_EQ(boxes().last().text, QStringLiteral("Die Einstellungen der Datenbankverbindung konnten nicht "
                                                  "gespeichert werden; sie gelten nur bis zum Ende des "
                                                  "Programms."));
    EXPECT_EQ(boxes().last().caption, QStringLiteral("Fehler"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(settings).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A database file of this computer below a home folder of a domain login, with a colon in a folder's
// name: chosen in the selection, it is the file the settings keep, not the default database.
TEST_F(SelectionTest, ALocalFileWithAtSignAndColonChosenStays) {
    const QString file = dataFolder() + QStringLiteral("/praxis@klinik.local/Praxis: Nord/zelkova.cdb");
    TExtDB component;
    ExtDBWizardLink link(component);
    auswahl.SetedbDatenbank(&link);
    std::unique_ptr<QObject> answer;
    auswahl.OnWizardCreated = [&answer, &file](TfmDB* wizard) {
        wizard->SetDBInfo(Local, QStringLiteral("localhost"), QStringLiteral("ws1"), file, file,
                          QFileInfo(file).path() + QStringLiteral("/RAW/"), false, false);
        answer =
            onModal(QStringLiteral("fmDB"), [](QWidget* w) { clickButton(w, QStringLiteral("bbtnOK")); });
    };
    boxes().queueAnswer(IDYES); // should OK ask about settings not tested
    auswahl.GetDB();
    EXPECT_EQ(component.GetasDBFile(), file);
    EXPECT_EQ(component.GetasDBName(), file);
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(TExtDB::configKey()));
    EXPECT_EQ(reg.readString(QStringLiteral("DBFile")), file);
    TExtDB later;
    EXPECT_EQ(later.unknownDatabase(), QString());
    EXPECT_EQ(later.GetasDBFile(), file);
    EXPECT_FALSE(QFileInfo::exists(TExtDB::defaultDBFile()));
}

TEST_F(SelectionTest, RestoreAndOverwriteWriteTheirCopy) {
    db.file = QStringLiteral("/a.cdb");
    auswahl.SetedbDatenbank(&db);
    auswahl.asDBFileChosen = QStringLiteral("/b.cdb");
    auswahl.OverwriteRegDB();
    EXPECT_EQ(db.file, QStringLiteral("/b.cdb"));
    auswahl.RestoreRegDB();
    EXPECT_EQ(db.file, QStringLiteral("/a.cdb"));
}

} // namespace
} // namespace orv::test
