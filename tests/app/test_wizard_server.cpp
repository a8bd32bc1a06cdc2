// The connection test against the isolated Firebird server: a database reached over TCP passes the
// test, the server names its own path, and a closed port is reported with the server's text.
#include "app/ExtDBWizardLink.h"
#include "app/fsfmDB.h"
#include "app/ShellFileEdit.h"
#include "controls/FlatLEDKomp.h"
#include "db/extdb.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/Registry.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/HaltedServer.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRadioButton>
#include <QTimer>
#include <QUuid>

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv::test {
namespace {

// For the calling thread, root's right to read and enter any file is laid down and taken up again at the
// end: the wizard then reaches files with the rights of an ordinary workstation login.
class OrdinaryFileRights {
public:
    OrdinaryFileRights() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~OrdinaryFileRights() {
        if (active_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    OrdinaryFileRights(const OrdinaryFileRights&) = delete;
    OrdinaryFileRights& operator=(const OrdinaryFileRights&) = delete;
    bool active() const { return active_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// Gives a file to another account, readable and writable by that account and its group only.
bool giveToAnotherAccount(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    return ::chown(name.constData(), 12345, 12345) == 0 && ::chmod(name.constData(), 0660) == 0;
}

class WizardServerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (!FbTestServer::reachable())
            FAIL() << FbTestServer::notRunningMessage().toStdString();
        database = std::make_unique<FbServerDatabase>();
        // A login of this test's own, so tests that manage the suite's logins cannot interfere.
        user = QStringLiteral("WIZ") + QUuid::createUuid().toString(QUuid::Id128).left(10).toUpper();
        database->createUser(user, password);
        freshWizard();
        serverFile = database->databaseName().section(QLatin1Char(':'), 1);
        // The identity the administrator's tool gives a server database.
        schema::setDatabaseIdentity(*database->attach(), identity);
    }
    // The administrator's marking of a raw-data folder for the test's database.
    void markForTheDatabase(const QTemporaryDir& folder) const {
        rawfolder::addDatabase(folder.path(), identity);
    }
    void freshWizard() {
        wizard = std::make_unique<TfmDB>();
        wizard->edbExtDB = &db;
        wizard->ibdbZelkova().setParamValue(QStringLiteral("user_name"), user);
        wizard->ibdbZelkova().setParamValue(QStringLiteral("password"), password);
    }
    QString serverText() const {
        return FbTestServer::host() + QStringLiteral("/") + QString::number(FbTestServer::port());
    }
    static QByteArray settingsFileBytes() {
        QFile f(Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(RegRoot::LocalMachine));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<keine Datei>");
    }
    // The questions the window gave up on end on their own once the server answers again.
    static bool questionsEnded() {
        QElapsedTimer clock;
        clock.start();
        while (TfmDB::questionsStillAsking() > 0 && clock.elapsed() < 60000)
            QThread::msleep(20);
        return TfmDB::questionsStillAsking() == 0;
    }
    void TearDown() override {
        wizard.reset();
        database.reset();
        ShellTest::TearDown();
    }

    bool lamp() const { return wizard->findChild<TFlatLED*>(QStringLiteral("LED"))->bStatus(); }

    const QString password = QStringLiteral("wz4!Kq9p");
    const QString identity = QUuid::createUuid().toString(QUuid::WithBraces);
    QString user;
    QString serverFile;
    FakeWizardDatabase db;
    std::unique_ptr<FbServerDatabase> database;
    std::unique_ptr<TfmDB> wizard;
};

TEST_F(WizardServerTest, DatabaseOnTheServerPassesTheTest) {
    QTemporaryDir raw;
    const QString server = FbTestServer::host() + QStringLiteral("/") + QString::number(FbTestServer::port());
    wizard->SetDBInfo(TCP, server, QStringLiteral("ws1"), serverFile, QString(), raw.path(), true, false);
    ASSERT_EQ(wizard->nDBWizState(), 8);

    // A folder the administrator has not marked for the database (its identity read through the wizard's
    // everyday login) is refused at use: the lamp stays red, and the box names the tool that marks it.
    boxes().queueAnswer(IDOK);
    boxes().queueAnswer(IDNO);
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_EQ(wizard->nDBWizState(), 11);
    EXPECT_FALSE(lamp());
    ASSERT_EQ(boxes().count(), 3);
    EXPECT_TRUE(boxes().last().text.startsWith(QStringLiteral("Der Rohdatenordner \u201E") + raw.path() +
                                               QStringLiteral("\u201C ist nicht für diese Datenbank "
                                                              "gekennzeichnet")))
        << boxes().last().text.toStdString();
    EXPECT_TRUE(boxes().last().text.contains(QStringLiteral("tools/mark-raw-folder")));
    EXPECT_TRUE(rawfolder::markedDatabases(raw.path()).isEmpty()) << "the wizard marked the folder";

    // The database is on another computer as far as the wizard can tell, the raw folder is local: it
    // warns and asks; keeping the folder passes once it is marked for the database.
    markForTheDatabase(raw);
    boxes().clear();
    boxes().queueAnswer(IDOK);
    boxes().queueAnswer(IDNO);
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_EQ(wizard->nDBWizState(), 10);
    EXPECT_TRUE(lamp());
    EXPECT_EQ(db.seenDuringCount, server + QStringLiteral(":") + serverFile);
    ASSERT_EQ(boxes().count(), 2);
    EXPECT_TRUE(boxes().boxes().at(0).text.startsWith(
        QStringLiteral("Das Verzeichnis für die LZEKG-Rohdaten scheint kein Netzwerkverzeichnis")));
    EXPECT_EQ(boxes().boxes().at(0).caption, QStringLiteral("Hinweis"));
    EXPECT_EQ(boxes().boxes().at(1).text,
              QStringLiteral("Wollen Sie das Verzeichnis für die LZEKG-Rohdaten anpassen?"));

    EXPECT_EQ(wizard->CheckDBConnection(), 1);
    EXPECT_EQ(wizard->GetAliasDBPath(), serverFile);
    EXPECT_FALSE(wizard->ibdbZelkova().connected());
}

// The file this computer names for the server's database must be that very database (its header against
// what the server reports of the database it opened): another database file, here one this computer opens
// itself, is refused with a sentence naming the server's file, also when the path is kept on "Nein". The
// server's own file, as this computer reaches it, passes.
TEST_F(WizardServerTest, WorkstationFileThatIsNotTheServersDatabaseIsRefused) {
    FbTestDatabase other;
    QTemporaryDir raw;
    markForTheDatabase(raw);
    const QString server = FbTestServer::host() + QStringLiteral("/") + QString::number(FbTestServer::port());
    wizard->SetDBInfo(TCP, server, QStringLiteral("ws1"), serverFile, other.databaseName(), raw.path(), true,
                      false);
    ASSERT_EQ(wizard->nDBWizState(), 8);
    const QString refusal =
        QStringLiteral("Die Datei \u201E") + other.databaseName() +
        QStringLiteral("\u201C ist nicht die Datenbank, die der Datenbank-Server geöffnet "
                       "hat. Der Server hält die Datei \u201E") +
        serverFile + QStringLiteral("\u201C");
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_EQ(wizard->nDBWizState(), 12);
    EXPECT_FALSE(lamp());
    ASSERT_GE(boxes().count(), 1);
    EXPECT_TRUE(boxes().last().text.startsWith(refusal)) << boxes().last().text.toStdString();
    EXPECT_TRUE(
        boxes().last().text.contains(QStringLiteral("erreicht sie unter dem angegebenen Pfad nicht")));

    boxes().clear();
    boxes().queueAnswer(IDOK); // a local path for another computer's database
    boxes().queueAnswer(IDNO); // the path is not adjusted
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_EQ(wizard->nDBWizState(), 12);
    EXPECT_FALSE(lamp());
    ASSERT_EQ(boxes().count(), 3);
    EXPECT_TRUE(boxes().last().text.startsWith(refusal)) << boxes().last().text.toStdString();

    boxes().clear();
    wizard->findChild<TShellFileEdit*>(QStringLiteral("fnedUNCDBName"))->setText(serverFile);
    boxes().queueAnswer(IDOK);
    boxes().queueAnswer(IDNO);
    boxes().queueAnswer(IDNO); // the raw-data folder stays where it is
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_EQ(wizard->nDBWizState(), 15);
    EXPECT_TRUE(lamp());
    for (const auto& box : boxes().boxes())
        EXPECT_FALSE(box.text.contains(QStringLiteral("nicht die Datenbank"))) << box.text.toStdString();
}

// A practice server keeps its database file 0660 of its own account: a workstation login may not read it.
// The wizard passes that file all the same, since the server writes into it while the wizard asks it; a
// byte copy of it on the share (a backup) and another database, neither of which the server writes, are
// refused with a German sentence naming the file the server holds. No system text in English reaches a
// box.
TEST_F(WizardServerTest, ServersFileThisLoginMayNotReadPassesAndACopyOrAnotherDatabaseIsRefused) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(serverFile).constData(), &st), 0);
    // The server's own account keeps the file; a server running as root gets it given to another one.
    if (st.st_uid == 0) {
        ASSERT_TRUE(giveToAnotherAccount(serverFile));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(serverFile).constData(), 0660), 0);
    QTemporaryDir share;
    ASSERT_TRUE(share.isValid());
    const QString copy = share.filePath(QStringLiteral("zelkova-sicherung.cdb"));
    ASSERT_TRUE(QFile::copy(serverFile, copy));
    FbTestDatabase other;
    if (!giveToAnotherAccount(copy) || !giveToAnotherAccount(other.databaseName()))
        GTEST_SKIP() << "giving files to another account needs root";
    QTemporaryDir raw;
    markForTheDatabase(raw);
    const QString server = FbTestServer::host() + QStringLiteral("/") + QString::number(FbTestServer::port());

    OrdinaryFileRights ordinaryLogin;
    if (!ordinaryLogin.active())
        GTEST_SKIP() << "the rights of root cannot be laid down";
    const int probe = ::open(QFile::encodeName(serverFile).constData(), O_RDONLY | O_CLOEXEC);
    if (probe >= 0)
        ::close(probe);
    ASSERT_LT(probe, 0) << "this login can still read the server's file";

    const struct {
        QString file;
        bool passes;
    } cases[] = {{serverFile, true}, {copy, false}, {other.databaseName(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        boxes().clear();
        wizard->SetDBInfo(TCP, server, QStringLiteral("ws1"), serverFile, c.file, raw.path(), true, false);
        ASSERT_EQ(wizard->nDBWizState(), 8);
        if (c.passes) {
            boxes().queueAnswer(IDOK); // a local raw folder for another computer's database
            boxes().queueAnswer(IDNO); // kept
        }
        clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
        for (const auto& box : boxes().boxes()) {
            EXPECT_FALSE(box.text.contains(QStringLiteral("denied"), Qt::CaseInsensitive))
                << box.text.toStdString();
            EXPECT_FALSE(box.text.contains(QStringLiteral("kann nicht als Datenbankdatei gelesen werden")))
                << box.text.toStdString();
        }
        if (c.passes) {
            EXPECT_EQ(wizard->nDBWizState(), 10);
            EXPECT_TRUE(lamp());
            EXPECT_EQ(boxes().count(), 2);
        } else {
            EXPECT_EQ(wizard->nDBWizState(), 12);
            EXPECT_FALSE(lamp());
            ASSERT_GE(boxes().count(), 1);
            EXPECT_TRUE(boxes().last().text.startsWith(
                QStringLiteral("Die Datei \u201E") + c.file +
                QStringLiteral("\u201C ist nicht die Datenbank, die der Datenbank-Server geöffnet hat")))
                << boxes().last().text.toStdString();
            EXPECT_TRUE(boxes().last().text.contains(QStringLiteral("Der Server hält die Datei \u201E") +
                                                     serverFile + QStringLiteral("\u201C")))
                << boxes().last().text.toStdString();
        }
    }
}

// Another database under the path this computer names, which something writes into while the wizard
// tests (a workstation's own database, a second practice database on the share), and which this login may
// not read, as the practice server's file: the server did not write it, so it is refused, and the lamp
// stays red. Where the file cannot be read only its length tells it apart; the writer changes its rows in
// place, so its length stays its own. (A database of the server's very length that is written during the
// test passes this look; what is stored beside it is decided by the raw-data folder's mark, not by it.)
TEST_F(WizardServerTest, AnotherDatabaseBeingWrittenThatThisLoginMayNotReadIsRefused) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(serverFile).constData(), &st), 0);
    if (st.st_uid == 0) {
        ASSERT_TRUE(giveToAnotherAccount(serverFile));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(serverFile).constData(), 0660), 0);
    FbTestDatabase other;
    other.execute({QStringLiteral("create table werte (n integer, text varchar(2000))"),
                   // Rows enough to give it a length of its own: two fresh databases have the same.
                   QStringLiteral("execute block as declare n integer = 0; begin while (n < 2000) do begin "
                                  "insert into werte values (:n, lpad('', 1500, 'x')); n = n + 1; end end")});
    if (!giveToAnotherAccount(other.databaseName()))
        GTEST_SKIP() << "giving files to another account needs root";
    QTemporaryDir raw;
    markForTheDatabase(raw);
    const QString server = FbTestServer::host() + QStringLiteral("/") + QString::number(FbTestServer::port());

    // The writer keeps the rights it was started with; this thread lays them down.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        try {
            auto db = other.attach();
            for (int n = 0; !stop; ++n) {
                fb::Transaction tr(db.get());
                tr.start();
                fb::Statement write(tr, QStringLiteral("update werte set text = ? where n = ?"));
                write.param(0).setString(QString(1500, QLatin1Char(char('a' + n % 26))));
                write.param(1).setInteger(n % 2000);
                write.execute();
                tr.commit();
                ++written;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    });
    const auto stopWriter = qScopeGuard([&] {
        stop = true;
        writer.join();
    });
    while (written < 20)
        QThread::msleep(10);

    ASSERT_NE(QFileInfo(other.databaseName()).size(), QFileInfo(serverFile).size());
    OrdinaryFileRights ordinaryLogin;
    if (!ordinaryLogin.active())
        GTEST_SKIP() << "the rights of root cannot be laid down";
    const int probe = ::open(QFile::encodeName(other.databaseName()).constData(), O_RDONLY | O_CLOEXEC);
    if (probe >= 0)
        ::close(probe);
    ASSERT_LT(probe, 0) << "this login can still read the other database";

    wizard->SetDBInfo(TCP, server, QStringLiteral("ws1"), serverFile, other.databaseName(), raw.path(), true,
                      false);
    ASSERT_EQ(wizard->nDBWizState(), 8);
    const int before = written;
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_GT(written, before) << "the other database was written during the test";
    EXPECT_EQ(wizard->nDBWizState(), 12);
    EXPECT_FALSE(lamp());
    ASSERT_GE(boxes().count(), 1);
    EXPECT_TRUE(boxes().last().text.startsWith(
        QStringLiteral("Die Datei \u201E") + other.databaseName() +
        QStringLiteral("\u201C ist nicht die Datenbank, die der Datenbank-Server geöffnet hat")))
        << boxes().last().text.toStdString();
}

// A server that stops answering while the wizard asks it (its process halted, as a hung server computer or
// a cut network looks): each question of the test waits off the window's thread with the window alive (its
// timers tick, the status line counts the seconds waited, the busy cursor shows), and "Abbrechen" (or Esc,
// or closing the window) ends the wait without a box, leaving the lamp, the state, the settings file and
// the raw-data folder as they were.
TEST_F(WizardServerTest, EachQuestionToAHaltedServerWaitsWithTheWindowAliveAndAbbrechenChangesNothing) {
    HaltedServer halted;
    ASSERT_TRUE(halted.known());
    TExtDB component;
    ExtDBWizardLink link(component);
    QTemporaryDir raw;
    const auto abbrechen = [](TfmDB& w) { clickButton(&w, QStringLiteral("bbtnAbbrechen")); };
    const auto wholeTest = [](TfmDB& w) { clickButton(&w, QStringLiteral("bbtnTestconnect")); };
    const struct {
        const char* question;
        std::function<void(TfmDB&)> ask;
        std::function<void(TfmDB&)> giveUp;
    } cases[] = {
        {"connect", [](TfmDB& w) { EXPECT_EQ(w.CheckDBConnection(), -5); }, abbrechen},
        {"the server's path", [](TfmDB& w) { EXPECT_EQ(w.GetAliasDBPath(), QString()); }, abbrechen},
        {"containers", [](TfmDB& w) { EXPECT_FALSE(w.CheckSingleFile()); }, abbrechen},
        {"the same database", [this](TfmDB& w) { EXPECT_FALSE(w.CheckSameDatabase(serverFile)); }, abbrechen},
        {"the database's identity for the raw-data folder", [](TfmDB& w) { EXPECT_FALSE(w.CheckRAW()); },
         abbrechen},
        {"the whole test", wholeTest, abbrechen},
        {"the whole test, Esc", wholeTest, [](TfmDB& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"the whole test, window closed", wholeTest, [](TfmDB& w) { w.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        boxes().clear();
        freshWizard();
        wizard->edbExtDB = &link;
        wizard->SetDBInfo(TCP, serverText(), QStringLiteral("ws1"), serverFile, serverFile, raw.path(), true,
                          false);
        ASSERT_EQ(wizard->CheckDBConnection(), 1);
        wizard->show();
        const int state = wizard->nDBWizState();
        const QByteArray settings = settingsFileBytes();

        bool asking = false;
        bool cancelled = false;
        bool busyCursor = false;
        int ticks = 0;
        QString status;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!asking || cancelled)
                return;
            ++ticks;
            const QCursor* cursor = QApplication::overrideCursor();
            busyCursor = busyCursor || (cursor && cursor->shape() == Qt::BusyCursor);
            // Given up once the status line has counted a second.
            if (wizard->StatusText().contains(QStringLiteral("von höchstens"))) {
                status = wizard->StatusText();
                cancelled = true;
                c.giveUp(*wizard);
            }
        });
        ticker.start(20);
        halted.halt();
        asking = true;
        c.ask(*wizard);
        asking = false;
        halted.resume();
        ticker.stop();

        EXPECT_TRUE(cancelled) << "the window stood still while the question waited (" << ticks << " ticks)";
        EXPECT_TRUE(status.contains(QStringLiteral(" Sekunden gewartet"))) << status.toStdString();
        EXPECT_TRUE(busyCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is given back";
        EXPECT_EQ(wizard->result(), int(QDialog::Rejected));
        EXPECT_EQ(boxes().count(), 0) << (boxes().count() > 0 ? boxes().last().text.toStdString() : "");
        EXPECT_FALSE(lamp());
        EXPECT_EQ(wizard->nDBWizState(), state);
        EXPECT_EQ(settingsFileBytes(), settings) << "a setting was written";
        EXPECT_TRUE(QDir(raw.path()).isEmpty()) << "something was put into the raw-data folder";
        EXPECT_TRUE(questionsEnded());
    }
    wizard.reset();
}

// A server that does not answer again: the window gives up on its own after its bound on the clock, with
// a German box saying that nothing was taken, and the settings file stays as it was.
TEST_F(WizardServerTest, AQuestionWithoutAnAnswerEndsAtTheWindowsBoundWithABox) {
    HaltedServer halted;
    ASSERT_TRUE(halted.known());
    TExtDB component;
    ExtDBWizardLink link(component);
    QTemporaryDir raw;
    wizard->edbExtDB = &link;
    wizard->SetDBInfo(TCP, serverText(), QStringLiteral("ws1"), serverFile, serverFile, raw.path(), true,
                      false);
    ASSERT_EQ(wizard->CheckDBConnection(), 1);
    wizard->setnAnswerWaitSeconds(2);
    const QByteArray settings = settingsFileBytes();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    halted.halt();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(wizard->CheckSingleFile());
    const qint64 elapsed = clock.elapsed();
    halted.resume();
    ticker.stop();
    // Well before the halt's own end (40 s), with room for a loaded machine.
    EXPECT_LT(elapsed, 30000);
    EXPECT_GT(ticks, 3) << "the window stood still while the question waited";
    ASSERT_EQ(boxes().count(), 1);
    EXPECT_EQ(boxes().last().caption, QStringLiteral("Fehler"));
    EXPECT_TRUE(boxes().last().text.startsWith(QStringLiteral(
        "Der Datenbank-Server hat in 2 Sekunden nicht geantwortet; der Test wurde beendet, und "
        "es wurde nichts übernommen.")))
        << boxes().last().text.toStdString();
    EXPECT_EQ(wizard->result(), 0) << "the wizard stays open";
    EXPECT_EQ(settingsFileBytes(), settings) << "a setting was written";
    EXPECT_TRUE(questionsEnded());
    wizard.reset();
}

TEST_F(WizardServerTest, ClosedPortShowsTheServerTextAndReturnsToTheStartState) {
    // A port that nobody listens on: bound once to learn a free number, then given back.
    int closedPort = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        closedPort = ntohs(addr.sin_port);
        ::close(fd);
    }
    const QString server = FbTestServer::host() + QStringLiteral("/") + QString::number(closedPort);
    for (const QString& file : {serverFile, QStringLiteral("ZELKOVA")}) {
        SCOPED_TRACE(file.toStdString());
        boxes().clear();
        wizard->SetDBInfo(TCP, server, QStringLiteral("ws1"), file, QString(), QString(), true, false);
        EXPECT_EQ(wizard->CheckDBConnection(), -4);
        ASSERT_EQ(boxes().count(), 1);
        EXPECT_EQ(boxes().last().caption, QStringLiteral("Fehler"));
        EXPECT_EQ(boxes().last().flags & MB_ICONMASK, MB_ICONERROR);
        EXPECT_EQ(boxes().last().flags & MB_MODEMASK, MB_TASKMODAL);
        EXPECT_FALSE(boxes().last().text.isEmpty());
        EXPECT_FALSE(boxes().last().text.contains(password));

        clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
        EXPECT_EQ(wizard->nDBWizState(), file == serverFile ? 8 : 0);
        EXPECT_FALSE(lamp());
    }
}

TEST_F(WizardServerTest, AliasConnectReportsAnAliasTheServerDoesNotKnow) {
    const QString server = FbTestServer::host() + QStringLiteral("/") + QString::number(FbTestServer::port());
    wizard->SetDBInfo(TCP, server, QStringLiteral("ws1"), serverFile, QString(), QString(), true, false);
    EXPECT_FALSE(wizard->TestAliasConnect());
    ASSERT_EQ(boxes().count(), 1);
    EXPECT_EQ(boxes().last().caption, QStringLiteral("Fehler"));
    // In German; the engine's "I/O error" goes to the debug output.
    EXPECT_TRUE(boxes().last().text.startsWith(QStringLiteral("Die Datenbankdatei wurde nicht gefunden.")))
        << boxes().last().text.toStdString();
    EXPECT_FALSE(boxes().last().text.contains(QStringLiteral("I/O error")));
    EXPECT_FALSE(wizard->ibdbZelkova().connected());
}

TEST_F(WizardServerTest, AliasTheServerDoesNotKnowAsksForThePathWithoutAnError) {
    const QString server = FbTestServer::host() + QStringLiteral("/") + QString::number(FbTestServer::port());
    wizard->SetDBInfo(TCP, server, QStringLiteral("ws1"), QStringLiteral("ZELKOVA"), QString(), QString(),
                      true, false);
    ASSERT_EQ(wizard->nDBWizState(), 0);
    clickButton(wizard.get(), QStringLiteral("bbtnTestconnect"));
    EXPECT_EQ(wizard->nDBWizState(), 8);
    EXPECT_EQ(boxes().count(), 0) << boxes().last().text.toStdString();
}

} // namespace
} // namespace orv::test
