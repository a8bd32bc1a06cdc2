// The connection test against the isolated Firebird server: a database reached over TCP passes the
// test, the server names its own path, and a closed port is reported with the server's text.
#include "app/fsfmDB.h"
#include "app/ShellFileEdit.h"
#include "controls/FlatLEDKomp.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/FbTestDatabase.h"

#include <QDir>
#include <QRadioButton>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::test {
namespace {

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
        wizard = std::make_unique<TfmDB>();
        wizard->edbExtDB = &db;
        wizard->ibdbZelkova().setParamValue(QStringLiteral("user_name"), user);
        wizard->ibdbZelkova().setParamValue(QStringLiteral("password"), password);
        serverFile = database->databaseName().section(QLatin1Char(':'), 1);
    }
    void TearDown() override {
        wizard.reset();
        database.reset();
        ShellTest::TearDown();
    }

    bool lamp() const { return wizard->findChild<TFlatLED*>(QStringLiteral("LED"))->bStatus(); }

    const QString password = QStringLiteral("wz4!Kq9p");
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

    // The database is on another computer as far as the wizard can tell, the raw folder is local: it
    // warns and asks; keeping the folder still passes because it exists.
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
    EXPECT_TRUE(boxes().last().text.contains(QStringLiteral("I/O error")));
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
