// Connecting the database component on embedded databases: the default database of a first start, the
// emergency patient, connect on demand, the alternative database, the version line and the events.
#include <gtest/gtest.h>

#include "db/DatabaseLogin.h"
#include "db/DBMultifile.h"
#include "db/edcSysPar.h"
#include "db/eddmPatient.h"
#include "db/eddmUpdate.h"
#include "db/extdb.h"
#include "db/SchemaScripts.h"
#include "fb/DatabaseInfo.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>

using namespace orv;

namespace extdbconnecttest {
namespace {

class ExtDBConnect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        previous_ = TExtDB::setDefaultDataFolderForTesting(data_.path());
    }
    void TearDown() override {
        setAskAltDBDialogFactory({});
        TExtDB::setDefaultDataFolderForTesting(previous_);
    }

    QString defaultFile() const { return data_.path() + QStringLiteral("/DB/zelkova.cdb"); }

    // The rows of one query on a separate attachment to the default database.
    int count(const QString& sql) const {
        test::FbTestDatabase cfg;
        fb::Attachment a;
        cfg.configure(a);
        a.setDatabaseName(defaultFile());
        a.connect();
        fb::Transaction tr(&a);
        tr.start();
        fb::Statement st(&a, &tr);
        st.setSql(sql);
        st.execute();
        EXPECT_TRUE(st.next());
        const int n = st.field(0).asInteger();
        st.close();
        tr.commit();
        return n;
    }

    // The forced-writes flag in the default database's header.
    bool forcedWrites() const {
        test::FbTestDatabase cfg;
        fb::Attachment a;
        cfg.configure(a);
        a.setDatabaseName(defaultFile());
        a.connect();
        return fb::DatabaseInfo(a).forcedWrites();
    }
    void setForcedWrites(bool on) const {
        test::FbTestDatabase cfg;
        fb::Attachment a;
        cfg.configure(a);
        a.setDatabaseName(defaultFile());
        a.setForcedWrites(on);
    }
    void execute(const QString& sql) const {
        test::FbTestDatabase cfg;
        fb::Attachment a;
        cfg.configure(a);
        a.setDatabaseName(defaultFile());
        a.connect();
        fb::Transaction tr(&a);
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    }

    test::ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QTemporaryDir data_{test::testDatabaseRoot() + QStringLiteral("/data-XXXXXX")};
    QString previous_;
};

TEST_F(ExtDBConnect, FirstConnectCreatesTheDefaultDatabaseAndItsEmergencyPatient) {
    TExtDB db;
    ASSERT_FALSE(QFileInfo::exists(defaultFile()));
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_TRUE(QFileInfo::exists(defaultFile()));
    EXPECT_EQ(db.GetdmPat()->ibdbZelkova.databaseName(), defaultFile());
    // Created without forced writes, then finished: forced writes on in the header, no unfinished mark.
    EXPECT_TRUE(forcedWrites());
    EXPECT_FALSE(QFileInfo::exists(schema::unfinishedMarkPath(defaultFile())));

    // The connect asked for the emergency patient, so the database made it; asking again finds it.
    EXPECT_EQ(count("select count(*) from TBPATIENT_"), 1);
    const QString key = db.GetPKNotfall();
    EXPECT_FALSE(key.isEmpty());
    EXPECT_EQ(db.GetPKNotfall(), key);
    EXPECT_EQ(count("select count(*) from TBPATIENT_"), 1);

    // The version the database reports was kept.
    EXPECT_FALSE(db.asDBVersionFile.isEmpty() && db.nDBVersionMajor == 0 && db.nDBVersionMinor == 0);
    EXPECT_EQ(db.GetasDBVersion(), QStringLiteral("%1.%2.%3")
                                       .arg(db.nDBVersionMajor)
                                       .arg(db.nDBVersionMinor, 2, 10, QLatin1Char('0'))
                                       .arg(db.nDBVersionBuild, 3, 10, QLatin1Char('0')));

    db.SetbAktiv(false);
    EXPECT_FALSE(db.bAktiv);
    EXPECT_FALSE(db.GetdmPat()->ibdbZelkova.connected());
    EXPECT_TRUE(db.GetPKNotfall().isEmpty());
}

TEST_F(ExtDBConnect, FullConnectBringsTheNewDefaultDatabaseUpToDate) {
    // The program installs the load-profile record for the update's load-profile step.
    const LoadProfileFactory previous =
        setLoadProfileFactory([] { return std::unique_ptr<TDBObject>(std::make_unique<TLastProfil>()); });
    struct Restore {
        LoadProfileFactory f;
        ~Restore() { setLoadProfileFactory(f); }
    } restore{previous};
    TDBMultiFile container; // as the program's main window links it
    TExtDB db;
    db.bShowConnectProgress = true;
    db.bCheckAndCreateFiles = true;
    db.dbmfExtDB = &container;
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
    for (const auto& b : boxes_.boxes())
        ADD_FAILURE() << b.text.toStdString();
    for (const TdmUpdate::StepMark& m : TdmUpdate::stepMarks())
        EXPECT_EQ(db.GetSysParInt(m.kind, m.label, m.date, "*", "*", 0), 1) << m.label.toStdString();
    EXPECT_FALSE(db.GetPKNotfall().isEmpty());

    // The next full connect finds every step done.
    db.SetbAktiv(false);
    db.SetbAktiv(true);
    EXPECT_TRUE(db.bAktiv);
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(count("select count(*) from TBPATIENT_"), 1);
    db.dbmfExtDB = nullptr;
}

// A mark file beside a database the program did not leave unfinished never gets it deleted or its
// writes changed: a finished database (forced writes on) with a mark naming it, one an administrator
// switched to asynchronous writes with a mark of other content, and one with a mark naming another file.
TEST_F(ExtDBConnect, ForgedUnfinishedMarkNeverCostsAnExistingDatabase) {
    {
        TExtDB first;
        first.SetbAktiv(true);
        ASSERT_TRUE(first.bAktiv);
    }
    execute("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('USERROW', 'Mustermann')");
    const QString mark = schema::unfinishedMarkPath(defaultFile());
    struct Case {
        const char* what;
        bool forcedWrites;
        QByteArray content; // "@" stands for the database file's identity
    };
    const Case cases[] = {
        {"finished database, mark naming it", true, "orvelle unfinished database creation\n@\n"},
        {"finished database, empty mark", true, "orvelle unfinished database creation\n"},
        {"asynchronous writes, foreign mark", false, "unfinished\n"},
        {"asynchronous writes, mark of another file", false, "orvelle unfinished database creation\n1 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setForcedWrites(c.forcedWrites);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(defaultFile()).constData(), &st), 0);
        QByteArray content = c.content;
        content.replace('@', QByteArray::number(qulonglong(st.st_dev)) + ' ' +
                                 QByteArray::number(qulonglong(st.st_ino)));
        {
            QFile f(mark);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        TExtDB db;
        db.SetbAktiv(true);
        ASSERT_TRUE(db.bAktiv);
        EXPECT_EQ(count("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'USERROW'"), 1);
        db.SetbAktiv(false);
        EXPECT_EQ(forcedWrites(), c.forcedWrites);
        EXPECT_EQ(boxes_.count(), 0);
    }
}

TEST_F(ExtDBConnect, MissingConfiguredDatabaseFileIsAnErrorNotANewDatabase) {
    TExtDB db;
    const QString missing = data_.path() + QStringLiteral("/Praxis/zelkova.cdb");
    db.SetasDBFile(missing);
    db.SetbAktiv(true);
    EXPECT_FALSE(db.bAktiv);
    EXPECT_FALSE(QFileInfo::exists(missing));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, "Fehler");
    EXPECT_TRUE(boxes_.last().text.contains(missing));
}

TEST_F(ExtDBConnect, TransportsLinuxLacksFailWithOneClearMessage) {
    TExtDB db;
    for (TProtocol p : {SPX, NamedPipe}) {
        boxes_.clear();
        db.SetibpProtocol(p);
        db.SetbAktiv(true);
        EXPECT_FALSE(db.bAktiv);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains("Linux"));
    }
}

TEST_F(ExtDBConnect, FailedConnectShowsOneErrorAndRunsNothingAfterIt) {
    TExtDB db;
    db.SetibpProtocol(TCP);
    db.SetasServerName("127.0.0.1/1"); // nobody listens there
    db.SetbAktiv(true);
    EXPECT_FALSE(db.bAktiv);
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_FALSE(db.GetdmPat()->ibdbZelkova.connected());
    EXPECT_EQ(db.nDBVersionMajor, 0);
}

// The full sequence (progress window, schema update, connect) against a server that is not there: the
// steps after the first failed attach do not each tell it again.
TEST_F(ExtDBConnect, FailedFullConnectShowsOneErrorNamingTheServer) {
    TExtDB db;
    db.bShowConnectProgress = true;
    db.bCheckAndCreateFiles = false;
    db.SetibpProtocol(TCP);
    db.SetasServerName("127.0.0.1/1"); // nobody listens there
    db.SetbAktiv(true);
    EXPECT_FALSE(db.bAktiv);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(
        boxes_.last().text.startsWith(QStringLiteral("Der Datenbank-Server \u201E127.0.0.1/1\u201C ist nicht "
                                                     "erreichbar")))
        << boxes_.last().text.toStdString();
    EXPECT_FALSE(db.GetdmPat()->ibdbZelkova.connected());
}

TEST_F(ExtDBConnect, FailedFullConnectWithContainerCheckShowsOneError) {
    TDBMultiFile container;
    TExtDB db;
    db.bShowConnectProgress = true;
    db.bCheckAndCreateFiles = true;
    db.dbmfExtDB = &container;
    db.SetibpProtocol(TCP);
    db.SetasServerName("127.0.0.1/1"); // nobody listens there
    db.SetbAktiv(true);
    EXPECT_FALSE(db.bAktiv);
    EXPECT_EQ(boxes_.count(), 1);
    db.dbmfExtDB = nullptr;
}

TEST_F(ExtDBConnect, ConnectOnDemandRestoresThePreviousState) {
    TExtDB db;
    TSysPar rec;
    rec.SetedbAkt(&db);
    rec.Key1->vWert = QStringLiteral("Test");
    for (auto* k : {rec.Key2, rec.Key3, rec.Key4, rec.Key5})
        k->vWert = QStringLiteral("*");
    rec.IntegerInhalt->vWert = 42;

    // Disconnected: the operation connects, works and disconnects again.
    EXPECT_TRUE(db.SaveToDB(&rec));
    EXPECT_FALSE(db.bAktiv);
    EXPECT_FALSE(db.GetdmPat()->ibdbZelkova.connected());
    EXPECT_EQ(count("select count(*) from TBSYSTEM_ where VCKEY1_ = 'Test' and NINHALT_ = 42"), 1);

    // Connected with an open default transaction: it is committed first and a fresh one is left open.
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv);
    fb::Transaction& def = db.GetdmPat()->ibtaDefault;
    def.start();
    rec.IntegerInhalt->vWert = 43;
    EXPECT_TRUE(db.SaveToDB(&rec));
    EXPECT_TRUE(db.bAktiv);
    EXPECT_TRUE(def.active());
    EXPECT_EQ(count("select count(*) from TBSYSTEM_ where VCKEY1_ = 'Test' and NINHALT_ = 43"), 1);

    TSysPar back;
    back.esPK->vWert = rec.esPK->vWert;
    back.bNeu = false;
    EXPECT_TRUE(db.ReadFromDB(&back));
    EXPECT_EQ(back.IntegerInhalt->vWert.toInt(), 43);
    EXPECT_TRUE(db.bAktiv);
    EXPECT_EQ(boxes_.count(), 0);
}

// A system-parameter row whose editor answers OK at once, and which can be told to lose its key.
class TSysParOhneDialog : public TSysPar {
public:
    TSysParOhneDialog() {
        Key1->vWert = QStringLiteral("EditTest");
        for (auto* k : {Key2, Key3, Key4, Key5})
            k->vWert = QStringLiteral("*");
        IntegerInhalt->vWert = 7;
    }
    int Edit() override { return 1; }
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override {
        const QString key = TSysPar::InsertIntoDBSur(db, datasets, tr);
        return loseKey ? QString() : key;
    }
    bool loseKey = false;
};

TEST_F(ExtDBConnect, EditAndSaveWithCallersTransactionCommitsRetainingAndLeavesDefaultAlone) {
    TExtDB db;
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv);
    int changed = 0;
    db.OnDBObjectChanged = [&changed](QObject*, TDBObject*) { ++changed; };
    TSysParOhneDialog rec;
    fb::Transaction mine(&db.GetdmPat()->ibdbZelkova);
    mine.start();
    EXPECT_TRUE(db.EditAndSaveToDB(&rec, &mine, false));
    EXPECT_TRUE(mine.active());
    EXPECT_FALSE(db.GetdmPat()->ibtaDefault.active());
    EXPECT_EQ(count("select count(*) from TBSYSTEM_ where VCKEY1_ = 'EditTest'"), 1);
    mine.commit();
    EXPECT_EQ(db.Edit(&rec), 1);
    EXPECT_EQ(db.Edit(nullptr), 0);
    EXPECT_EQ(changed, 1);
}

TEST_F(ExtDBConnect, InsertWhoseRecordYieldsNoKeyIsRolledBack) {
    TExtDB db;
    TSysParOhneDialog rec;
    rec.loseKey = true;
    EXPECT_EQ(db.InsertIntoDBSur(&rec), QString());
    EXPECT_FALSE(db.bAktiv);
    EXPECT_EQ(count("select count(*) from TBSYSTEM_ where VCKEY1_ = 'EditTest'"), 0);
    TSysParOhneDialog ok;
    EXPECT_FALSE(db.InsertIntoDBSur(&ok).isEmpty());
    EXPECT_EQ(count("select count(*) from TBSYSTEM_ where VCKEY1_ = 'EditTest'"), 1);
}

TEST_F(ExtDBConnect, DatabaseFiguresNeedTheContainerComponent) {
    TExtDB db;
    qint32 pageSize = 0;
    qint32 files = 0;
    EXPECT_EQ(db.GetnDBDriveFreeDiscSpaceMB(), -1);
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv);
    EXPECT_GE(db.GetnDBDriveFreeDiscSpaceMB(), 0);
    EXPECT_FALSE(db.GetDatabaseInfo(nullptr, nullptr, &pageSize, &files, nullptr, nullptr, nullptr));
    TDBMultiFile container;
    db.dbmfExtDB = &container;
    EXPECT_TRUE(db.GetDatabaseInfo(nullptr, nullptr, &pageSize, &files, nullptr, nullptr, nullptr));
    EXPECT_GT(pageSize, 0);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(db.GetDBFileCount(), 1);
    db.dbmfExtDB = nullptr;
}

TEST_F(ExtDBConnect, CopiedInstallationIsRefusedBeforeItTouchesTheOriginalsContainer) {
    {
        TExtDB db;
        db.SetbAktiv(true);
        ASSERT_TRUE(db.bAktiv);
        db.SetbAktiv(false);
    }
    const QString container = data_.path() + QStringLiteral("/DB/zelkova_2.cdb");
    execute(QStringLiteral("alter database add file '%1' starting at 200000").arg(container));
    // The installation copied as it stands: program folder, database and container.
    QTemporaryDir copy(test::testDatabaseRoot() + QStringLiteral("/copy-XXXXXX"));
    ASSERT_TRUE(QDir(copy.path()).mkpath(QStringLiteral("DB")));
    for (const QString& name : {QStringLiteral("zelkova.cdb"), QStringLiteral("zelkova_2.cdb")})
        ASSERT_TRUE(QFile::copy(data_.path() + "/DB/" + name, copy.path() + "/DB/" + name));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(container).constData(), &before), 0);
    {
        test::ScopedConfigFolder copysSettings;
        TExtDB::setDefaultDataFolderForTesting(copy.path());
        TExtDB db;
        db.SetbAktiv(true);
        EXPECT_FALSE(db.bAktiv);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(copy.path() + "/DB/zelkova.cdb"))
            << boxes_.last().text.toStdString();
        EXPECT_TRUE(boxes_.last().text.contains(container)) << boxes_.last().text.toStdString();
        TExtDB::setDefaultDataFolderForTesting(data_.path());
    }
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(container).constData(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The original, reached through a linked folder as well, keeps working: its container is beside it.
    const QString linked = copy.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(data_.path(), linked));
    TExtDB::setDefaultDataFolderForTesting(linked);
    {
        test::ScopedConfigFolder linkedSettings;
        TExtDB db;
        db.SetbAktiv(true);
        EXPECT_TRUE(db.bAktiv) << boxes_.last().text.toStdString();
        db.SetbAktiv(false);
    }
    TExtDB::setDefaultDataFolderForTesting(data_.path());
    EXPECT_EQ(boxes_.count(), 1);
}

TEST_F(ExtDBConnect, ConnectingAgainReadsNothingAndDisconnectingNeverConnectedIsQuiet) {
    TExtDB db;
    db.SetbAktiv(false);
    EXPECT_EQ(boxes_.count(), 0);
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv);
    db.nDBVersionMajor = 99;
    db.SetbAktiv(true);
    EXPECT_EQ(db.nDBVersionMajor, 99);
}

// A connect gives a database of this computer without an identity one, kept in the database's own
// description (which only its owner may change), and every later connect reads the same; the component
// keeps it for the raw-data copies a creation makes. The system parameter earlier releases kept it in,
// which any login may write, is neither written nor read once the description holds one.
TEST_F(ExtDBConnect, ConnectGivesTheDatabaseItsIdentityInItsOwnDescription) {
    const QString rows = QStringLiteral("select count(*) from TBSYSTEM_ where VCKEY1_ = 'Datenbank' and "
                                        "VCKEY2_ = 'Kennung'");
    TExtDB db;
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv);
    db.SetbAktiv(false);
    const QString identity = db.rawDataDatabaseIdentity();
    EXPECT_FALSE(QUuid::fromString(identity).isNull()) << identity.toStdString();
    EXPECT_EQ(count(rows), 0);
    execute(QStringLiteral("insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, VCINHALT_) "
                           "values ('Datenbank', 'Kennung', '*', '*', '*', '%1')")
                .arg(QUuid::createUuid().toString(QUuid::WithBraces)));
    db.SetbAktiv(true);
    db.SetbAktiv(false);
    EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    EXPECT_EQ(db.rawDataDatabaseIdentity(), identity);
}

TEST_F(ExtDBConnect, InsertWithoutKeyRollsBackAndReturnsEmpty) {
    TExtDB db;
    EXPECT_EQ(db.InsertIntoDBSur(nullptr), QString());
    EXPECT_FALSE(db.bAktiv);
    EXPECT_FALSE(db.SaveToDB(nullptr));
    EXPECT_FALSE(db.ReadFromDB(nullptr));
    EXPECT_FALSE(db.EditAndSaveToDB(nullptr, nullptr, false));
    EXPECT_FALSE(db.bAktiv);
}

class FakeAltDialog : public AskAltDBDialog {
public:
    FakeAltDialog(bool ok, QString name) : ok_(ok), name_(std::move(name)) {}
    bool Execute() override { return ok_; }
    QString GetasDBName() const override { return name_; }
    QString GetasBeschreibung() const override { return QStringLiteral("Beschreibung"); }
    QString GetasRAWPath() const override { return QStringLiteral("/raw/"); }

private:
    bool ok_;
    QString name_;
};

TEST_F(ExtDBConnect, CancelledAlternativeChoiceConnectsNothing) {
    TExtDB db;
    db.bUseAltDB = true;
    db.bAskAltDB = true;
    int asked = 0;
    setAskAltDBDialogFactory([&asked](TExtDB*) {
        ++asked;
        return std::make_unique<FakeAltDialog>(false, QString());
    });
    db.asAltDBName = "kept";
    EXPECT_FALSE(db.SaveToDB(nullptr));
    EXPECT_FALSE(db.bAktiv);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(db.asAltDBName, "kept");
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(ExtDBConnect, ChosenAlternativeDatabaseIsOpenedAndItsRawFolderUsed) {
    // A second database file beside the default one, with the base schema.
    const QString altFile = data_.path() + QStringLiteral("/Alt/archiv.cdb");
    ASSERT_TRUE(QDir().mkpath(data_.path() + QStringLiteral("/Alt")));
    {
        test::FbTestDatabase cfg;
        fb::Attachment a;
        cfg.configure(a);
        a.setDatabaseName(altFile);
        schema::createBaseDatabase(a);
    }
    TExtDB db;
    db.bUseAltDB = true;
    db.bAskAltDB = true;
    setAskAltDBDialogFactory([&altFile](TExtDB*) { return std::make_unique<FakeAltDialog>(true, altFile); });
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv);
    EXPECT_EQ(db.GetdmPat()->ibdbZelkova.databaseName(), altFile);
    EXPECT_FALSE(QFileInfo::exists(defaultFile()));

    // The single-container flag belongs to the configured database, also while the alternative is open.
    TExtDB configured; // makes the configured default database
    configured.SetbAktiv(true);
    configured.SetbAktiv(false);
    db.SetSingleContainer(true);
    EXPECT_TRUE(db.GetSingleContainer());
    EXPECT_EQ(count("select count(*) from TBSYSTEM_ where VCKEY2_ = 'SingleContainer' and NINHALT_ = 1"), 1);
    EXPECT_EQ(db.GetdmPat()->ibdbZelkova.databaseName(), altFile);
    EXPECT_TRUE(db.GetdmPat()->ibdbZelkova.connected());
    EXPECT_EQ(db.GetSysParInt("Datenbank", "SingleContainer", "*", "*", "*", -5), 1);
    EXPECT_EQ(db.GetSysParString("Datenbank", "SingleContainer", "*", "*", "*", "keine"), "keine")
        << "the other operations work on the database that is open";
    EXPECT_EQ(db.asAltDBBeschreibung, "Beschreibung");
    EXPECT_EQ(db.GetasAltDBRAWPath(), "/raw/");
    EXPECT_TRUE(db.GetbUseAltDB());
}

TEST_F(ExtDBConnect, SingleContainerFlagBelongsToTheConfiguredDatabase) {
    TExtDB db;
    db.SetbAktiv(true); // makes the default database
    ASSERT_TRUE(db.bAktiv);
    EXPECT_FALSE(db.GetSingleContainer());
    EXPECT_EQ(db.CheckFilesAndSetSingleContainer(), 1);
    EXPECT_TRUE(db.GetSingleContainer());
    db.SetSingleContainer(false);
    EXPECT_FALSE(db.GetSingleContainer());
    // The shared connection stayed open throughout.
    EXPECT_TRUE(db.GetdmPat()->ibdbZelkova.connected());
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(ExtDBConnect, TextsFallBackToGermanAndUnknownAbbreviationsAreEmpty) {
    TExtDB db;
    EXPECT_EQ(db.GetText(QString(), true, QString()), QString()); // no database touched
    // The connect creates the emergency patient, whose name it keeps as the text "NOTFALL" in the
    // component's language.
    db.asTxtSprache = QStringLiteral("D");
    db.SetbAktiv(true);
    ASSERT_TRUE(db.bAktiv);
    db.asTxtSprache = QString();
    EXPECT_EQ(db.GetText("NOTFALL", true, QString()), "### NOTFALL ###");
    EXPECT_EQ(db.GetText("NOTFALL", false, QString()), "### NOTFALL ###");
    EXPECT_EQ(db.GetText("NOTFALL", true, "E"), QString());
    EXPECT_EQ(db.GetText("GIBTESNICHT", true, QString()), QString());
    EXPECT_FALSE(db.GetdmPat()->ibtaSys.active());
}

TEST_F(ExtDBConnect, VersionLineListsItsPartsInOrder) {
    TExtDB db;
    EXPECT_NO_THROW(db.EVI(nullptr, 1));
    QStringList lines;
    db.EVI(&lines, 1);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], formatVersionString("ExtDB", "4.00.019", "2022-10-07"));
    const char* parts[] = {"TEDTools", "TXPrint", "TZipMaster", "TFloatSpinEdit", "THRVCalculator"};
    for (int i = 0; i < 5; ++i) {
        const VersionConstants& c = versionConstants(parts[i]);
        EXPECT_EQ(lines[i + 1],
                  "-" + formatVersionString(
                            QString::fromUtf8(c.versionName.data(), qsizetype(c.versionName.size())),
                            formatVersion(c.major, c.minor, c.build),
                            QString::fromUtf8(c.versionDate.data(), qsizetype(c.versionDate.size()))));
    }
    lines.clear();
    db.EVI(&lines, 3);
    EXPECT_TRUE(lines[0].startsWith("--E"));
    EXPECT_TRUE(lines[1].startsWith("---E"));
}

TEST_F(ExtDBConnect, EventsReachTheHostWithTheirArguments) {
    TExtDB db;
    QStringList seen;
    db.OnDBProgress = [&](QObject* s, const QString& a, const QString& b, const QString& c, int p) {
        EXPECT_EQ(s, &db);
        seen << a + b + c + QString::number(p);
    };
    db.DBProgress("a", "b", "c", 50);
    db.OnDBUntersuchungLaden = [](QObject*, const QString& pk, bool& can) { can = pk != "X"; };
    bool can = true;
    db.DBUntersuchungLaden("X", can);
    EXPECT_FALSE(can);
    db.OnPatTrKDatRecordDeleted = [&](QObject*, QString sur) { seen << "del " + sur; };
    db.PatTrKDatRecordDeleted("K1");
    db.PatRecordInserted("K2"); // no handler: nothing happens
    EXPECT_EQ(seen, QStringList({"abc50", "del K1"}));
}

TEST_F(ExtDBConnect, OperationsOfLaterSubsystemsSayTheyAreNotAvailable) {
    TExtDB db;
    EXPECT_EQ(db.SpeichereUntersuchung(nullptr, nullptr, nullptr), QString());
    EXPECT_EQ(db.LadePatient("x"), nullptr);
    EXPECT_FALSE(db.EditLastProfile(1, 1));
    ASSERT_EQ(boxes_.count(), 3);
    // The operation is named in the debug output, not in the box.
    EXPECT_EQ(boxes_.boxes()[0].text,
              QString::fromUtf8("Diese Funktion ist in dieser Programmversion noch nicht verfügbar."));
    EXPECT_EQ(boxes_.last().caption, "Fehler");
}

} // namespace

} // namespace extdbconnecttest

namespace extdbconnecttest_login {

// A refused login is told with the setting that holds its password: each of the program's logins names
// its own; a login the caller set afterwards (or any other) names none.
TEST(DatabaseLoginOrigin, EachLoginNamesTheSettingOfItsPassword) {
    orv::test::ScopedConfigFolder config;
    const struct {
        orv::DatabaseLogin login;
        const char* setting;
    } cases[] = {
        {orv::programLogin(), "DMPassword"},
        {orv::maintenanceLogin(), "UpdatePassword"},
        {orv::wizardLogin(), "WizardPassword"},
        {{QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), QString()}, ""},
        {{orv::programLogin().user, QStringLiteral("anderes"), QString()}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login.user.toStdString());
        orv::fb::Attachment db;
        orv::applyLogin(db, c.login);
        if (*c.setting) {
            EXPECT_TRUE(db.passwordOrigin().startsWith(
                QStringLiteral(
                    "Sein Passwort steht in der Einstellung \"%1\" unter \\SOFTWARE\\Orvelle\\ExtDB")
                    .arg(QLatin1String(c.setting))))
                << db.passwordOrigin().toStdString();
        } else {
            EXPECT_TRUE(db.passwordOrigin().isEmpty()) << db.passwordOrigin().toStdString();
        }
        db.setParamValue(QStringLiteral("password"), QStringLiteral("von Hand"));
        EXPECT_TRUE(db.passwordOrigin().isEmpty());
    }
}

// A server that does not answer holds a connect for as long as the setting "nConnectTimeout" says (15
// seconds unless set, also for a value that makes no sense); every login takes it along.
TEST(DatabaseLoginOrigin, EveryLoginTakesTheConnectTimeOutSetting) {
    orv::test::ScopedConfigFolder config;
    const struct {
        const char* what;
        qint32 value;
        int expected;
    } cases[] = {
        {"unset", 0, 15}, {"set", 4, 4}, {"zero", 0, 15}, {"negative", -3, 15}, {"huge", 999999, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) != "unset") {
            orv::Registry reg(orv::RegRoot::LocalMachine);
            ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
            reg.writeInteger(QStringLiteral("nConnectTimeout"), c.value);
        }
        orv::fb::Attachment db;
        orv::applyLogin(db, orv::programLogin());
        EXPECT_EQ(db.connectTimeout(), c.expected);
    }
}

} // namespace extdbconnecttest_login
