// The program under an ordinary login: its first start, a second start and the save of a resting ECG,
// run as the unprivileged user "nobody" (setpriv, its own settings, data and runtime folders), on the
// embedded default database and, in the server build of this test, on a database of the isolated
// server made by tools/create-server-database. Each run shows no box; the schema equals a root run's
// metadata listing (on the server but for the rights, as the database belongs to SYSDBA there); further
// starts add no container file.
//
// The runs are this test program started again as the child "OrdinaryUserChild.Run", which starts the
// program's main window as the program does; the test itself runs only as root (it changes user).
#include "app/fsmain.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcRuheEKG.h"
#include "tests/support/DatabaseListing.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/LoginChild.h"
#include "training/edcLastprofil.h"
#include "ui/patient/edfConnect.h"
#include "ui/patient/edfmDBAkt.h"
#include "ui/patient/ExtDBWindows.h"
#include "ui/training/TrainingWindows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {
namespace {

const char* const kModeVar = "ORV_USERTEST_MODE";     // "start" or "save"
const char* const kDataVar = "ORV_USERTEST_DATA";     // default data folder (root runs only)
const char* const kModuleVar = "ORV_USERTEST_MODULE"; // the program file the main window is given

const QByteArray kSignal = QByteArrayLiteral("SIGNAL-ORDINARY-USER");

// --- the child: one program start ------------------------------------------------------------------

TEST(OrdinaryUserChild, Run) {
    const QString mode = qEnvironmentVariable(kModeVar);
    if (mode.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the ordinary-user tests";
    }
    if (qEnvironmentVariableIsSet(kDataVar)) {
        TExtDB::setDefaultDataFolderForTesting(qEnvironmentVariable(kDataVar));
    }
    RecordingMessageService boxes; // a box would stop the program: every one fails the run
    installExtDBWindows();
    installTrainingWindows();
    installConnectWindow();
    installDBAktDialog();
    RegisterLastProfilForUpdate();
    RegisterLastProfileSet();
    {
        TfmMain fmMain({QStringLiteral("zelkova")}, qEnvironmentVariable(kModuleVar));
        ASSERT_TRUE(fmMain.ShowMainForm());
        fmMain.show();
        fmMain.OpenDatabase();
        TExtDB* db = fmMain.ExtDB();
        ASSERT_TRUE(db->bAktiv);
        if (mode == QLatin1String("save")) {
            const QString patient = db->GetPKNotfall();
            ASSERT_FALSE(patient.isEmpty());
            TRuheEKG ekg(patient, db->GetdmPat());
            ekg.uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 500.0;
            ekg.uparAufn->EsName(QStringLiteral("UBeginn"))->vWert =
                wallClock(QDate(2021, 2, 3), QTime(14, 5));
            ekg.blobSignal->Inhalt->Clear();
            ekg.blobSignal->Inhalt->stAkt->write(kSignal);
            ekg.blobSignal->Inhalt->stAkt->seek(0);
            const QString key = ekg.InsertIntoDBSur(&db->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr);
            ASSERT_FALSE(key.isEmpty());

            TRuheEKG back(QString(), db->GetdmPat());
            back.esPK->vWert = key;
            ASSERT_TRUE(back.ReadFromDB(&db->GetdmPat()->ibdbZelkova, nullptr));
            back.blobSignal->Inhalt->stAkt->seek(0);
            EXPECT_EQ(back.blobSignal->Inhalt->stAkt->readAll(), kSignal);
        }
        fmMain.close();
    }
    for (const auto& box : boxes.boxes()) {
        ADD_FAILURE() << "box: " << box.text.toStdString();
    }
}

// --- the parent -------------------------------------------------------------------------------------

// One installation of the program: the folders of its runs.
class Installation : public ChildHome {
public:
    Installation() : ChildHome(QStringLiteral("orv-user")) {}
    QString data() const { return dataHome(); }
    // Where the program keeps its default database under this login's data folder.
    QString defaultFile() const { return data() + QStringLiteral("/Orvelle/DB/zelkova.cdb"); }
    QStringList containerFiles() const {
        return QDir(QFileInfo(defaultFile()).absolutePath())
            .entryList({QStringLiteral("zelkova*.cdb")}, QDir::Files, QDir::Name);
    }
};

// Gives the installation and everything in it to the login.
void handOver(const Installation& inst, const ChildLogin& login) {
    QString failed;
    ASSERT_TRUE(giveTo(inst.path(), login, &failed)) << failed.toStdString();
}

// Starts the program once on an installation: as the ordinary login, or (login null) as root with the
// default data folder set to the installation's, as a root run finds its program folder writable.
ChildRun startProgram(const Installation& inst, const QString& mode, const ChildLogin* login) {
    QProcessEnvironment env = inst.environment();
    env.insert(QLatin1String(kModeVar), mode);
    env.insert(QLatin1String(kModuleVar), inst.path() + QStringLiteral("/zelkova"));
    if (login == nullptr) {
        env.insert(QLatin1String(kDataVar), inst.data() + QStringLiteral("/Orvelle"));
    }
    return runChildAs(QStringLiteral("OrdinaryUserChild.Run"), env, login, 900000);
}

class OrdinaryUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "runs only as root: it starts the program as the ordinary login \"nobody\" "
                            "with setpriv";
        }
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
            GTEST_SKIP() << "setpriv (util-linux) is missing";
        }
        ASSERT_TRUE(findNobody(&login_)) << "no unprivileged login \"nobody\"";
    }

    // The listing of a root run's first start, second start and save on the embedded default database.
    QStringList rootListing() {
        Installation inst;
        for (const QString& mode :
             {QStringLiteral("start"), QStringLiteral("start"), QStringLiteral("save")}) {
            const ChildRun r = startProgram(inst, mode, nullptr);
            EXPECT_TRUE(r.ok()) << "root run, " << mode.toStdString() << ":\n" << r.output.toStdString();
            if (!r.ok()) {
                return {};
            }
        }
        return databaseListing(inst.defaultFile());
    }

    ChildLogin login_;
};

#ifndef ORV_ORDINARY_USER_SERVER

TEST_F(OrdinaryUser, EmbeddedDefaultDatabaseStartsSavesAndGrowsNoContainerPerStart) {
    Installation inst;
    handOver(inst, login_);
    ::chmod(QFile::encodeName(inst.path()).constData(), 0700);

    const ChildRun first = startProgram(inst, QStringLiteral("start"), &login_);
    ASSERT_TRUE(first.ok()) << first.output.toStdString();
    ASSERT_TRUE(QFileInfo::exists(inst.defaultFile()));
    EXPECT_EQ(QFileInfo(inst.defaultFile()).ownerId(), login_.uid);
    const QStringList afterFirst = inst.containerFiles();
    EXPECT_GE(afterFirst.size(), 2) << "the first start gives the database its containers";

    const ChildRun second = startProgram(inst, QStringLiteral("start"), &login_);
    ASSERT_TRUE(second.ok()) << second.output.toStdString();
    const ChildRun save = startProgram(inst, QStringLiteral("save"), &login_);
    ASSERT_TRUE(save.ok()) << save.output.toStdString();
    EXPECT_EQ(inst.containerFiles(), afterFirst);

    const QStringList reference = rootListing();
    ASSERT_FALSE(reference.isEmpty());
    const QStringList got = databaseListing(inst.defaultFile());
    EXPECT_TRUE(got == reference) << listingDifference(got, reference);

    // The settings file the program made is the login's own and private.
    const QFileInfoList settings = QDir(inst.config()).entryInfoList(QDir::Files);
    ASSERT_FALSE(settings.isEmpty());
    for (const QFileInfo& f : settings) {
        EXPECT_EQ(f.ownerId(), login_.uid) << f.fileName().toStdString();
        EXPECT_EQ(f.permissions() &
                      (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions())
            << f.fileName().toStdString();
    }

    for (int i = 0; i < 10; ++i) {
        const ChildRun again = startProgram(inst, QStringLiteral("start"), &login_);
        ASSERT_TRUE(again.ok()) << "start " << i + 4 << ":\n" << again.output.toStdString();
    }
    EXPECT_EQ(inst.containerFiles(), afterFirst) << "ten more starts added container files";
}

#else

// Logins of the suite with passwords of this test (a file of its own, readable by root only).
const QStringList kSuiteLogins = {QStringLiteral("EKG"),    QStringLiteral("MASTERQUILL"),
                                  QStringLiteral("TALVOR"), QStringLiteral("MERDAN"),
                                  QStringLiteral("QUELIS"), QStringLiteral("DORNAX")};

int secondaryFiles(fb::Attachment& db) {
    fb::Transaction tr(&db);
    fb::Statement st(tr, QStringLiteral("select count(*) from rdb$files"));
    st.execute();
    const int n = st.next() ? st.field(0).asInteger() : -1;
    st.close();
    tr.commit();
    return n;
}

TEST_F(OrdinaryUser, ServerDatabaseOfTheSetupToolStartsSavesAndGrowsNoContainerPerStart) {
    if (!FbTestServer::reachable()) {
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    }
    QTemporaryDir secrets;
    ASSERT_TRUE(secrets.isValid());
    QMap<QString, QString> passwords;
    FbServerDatabase admin; // SYSDBA's scratch database; drops the logins with it
    {
        QFile file(secrets.filePath(QStringLiteral("passwords")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        for (const QString& user : kSuiteLogins) {
            passwords[user] = QStringLiteral("p") + QUuid::createUuid().toString(QUuid::Id128).left(11);
            admin.createUser(user, passwords[user]);
            file.write((user + QLatin1Char('=') + passwords[user] + QLatin1Char('\n')).toUtf8());
        }
    }
    const QString serverFile =
        FbTestServer::dataFolder() +
        QStringLiteral("/user-%1.cdb").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QString server = QStringLiteral("%1/%2").arg(FbTestServer::host()).arg(FbTestServer::port());
    const QString databaseName = server + QLatin1Char(':') + serverFile;
    struct Drop {
        QString name;
        ~Drop() {
            try {
                fb::Attachment db;
                db.setDatabaseName(name);
                db.setParams({QStringLiteral("user_name=SYSDBA"),
                              QStringLiteral("password=") + FbTestServer::password()});
                db.connect();
                db.dropDatabase();
            } catch (...) {
            }
        }
    } drop{databaseName};
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
#ifdef ORV_SCHEMA_UPDATE
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORV_SCHEMA_UPDATE"), QStringLiteral(ORV_SCHEMA_UPDATE));
        tool.setProcessEnvironment(env);
#endif
        // The isolated server's SYSDBA password is "masterkey": a server for tests.
        tool.start(QStringLiteral("bash"), {QStringLiteral(ORV_SOURCE_DIR "/tools/create-server-database"),
                                            QStringLiteral("--test-server"), QStringLiteral("--server"),
                                            server, QStringLiteral("--passwords"),
                                            secrets.filePath(QStringLiteral("passwords")), serverFile});
        ASSERT_TRUE(tool.waitForFinished(1200000)); // the tool runs the whole schema update
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
    }

    Installation inst;
    {
        const QString previous = Registry::setConfigFolder(inst.config());
        {
            Registry reg;
            EXPECT_TRUE(reg.openKey(TExtDB::configKey(), true));
            reg.writeInteger(QStringLiteral("Protocol"), TCP);
            reg.writeString(QStringLiteral("ServerName"), server);
            reg.writeString(QStringLiteral("DBFile"), serverFile);
            reg.writeString(QStringLiteral("DMUser"), QStringLiteral("EKG"));
            reg.writeString(QStringLiteral("DMPassword"), passwords[QStringLiteral("EKG")]);
            reg.writeString(QStringLiteral("UpdatePassword"), passwords[QStringLiteral("MASTERQUILL")]);
            reg.writeString(QStringLiteral("WizardPassword"), passwords[QStringLiteral("TALVOR")]);
            reg.closeKey();
        }
        Registry::setConfigFolder(previous);
    }
    handOver(inst, login_);
    ::chmod(QFile::encodeName(inst.path()).constData(), 0700);

    auto sysdba = [&] {
        auto db = std::make_unique<fb::Attachment>();
        db->setDatabaseName(databaseName);
        db->setParams({QStringLiteral("user_name=SYSDBA"),
                       QStringLiteral("password=") + FbTestServer::password(),
                       QStringLiteral("lc_ctype=WIN1252")});
        db->connect();
        return db;
    };

    const ChildRun first = startProgram(inst, QStringLiteral("start"), &login_);
    ASSERT_TRUE(first.ok()) << first.output.toStdString();
    const int filesAfterFirst = secondaryFiles(*sysdba());
    for (const QString& mode : {QStringLiteral("start"), QStringLiteral("save")}) {
        const ChildRun r = startProgram(inst, mode, &login_);
        ASSERT_TRUE(r.ok()) << mode.toStdString() << ":\n" << r.output.toStdString();
    }
    EXPECT_EQ(secondaryFiles(*sysdba()), filesAfterFirst);

    // The rights differ by design: the server database belongs to SYSDBA, the embedded one to the
    // program's login (the logins' rights on the server have a test of their own).
    const auto withoutRights = [](QStringList listing) {
        listing.removeIf([](const QString& line) { return line.startsWith(QLatin1String("grant ")); });
        return listing;
    };
    const QStringList reference = withoutRights(rootListing());
    ASSERT_FALSE(reference.isEmpty());
    const QStringList got = withoutRights(databaseListing(*sysdba()));
    EXPECT_TRUE(got == reference) << listingDifference(got, reference);
}

#endif

} // namespace
} // namespace orv::test
