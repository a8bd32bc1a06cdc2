/*
 * Sets up the databases and components the storage tests run on and reads back what a save left
 * behind. Embedded tests copy a template built once per program into their own file; server tests
 * share one database, built on first use and dropped after the last test. Each set-up then stores
 * the patient PAT1 and configures a fresh component. The checks query through connections of their
 * own, so they see only what the component has committed. Further helpers hold row locks, shorten
 * answer times and run a second program step by step.
 */
#include "tests/storage/StorageTestSupport.h"

#include "db/DatabaseLogin.h"
#include "db/edcEigenschaft.h"
#include "db/eddmPatient.h"
#include "db/SchemaScripts.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/Registry.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/ConnectionNumber.h"
#include "tests/support/HaltedServer.h"
#include "training/edcpattrkdat.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"

#include <QIODevice>
#include <QProcess>
#include <QThread>
#include <QUuid>

namespace orv::test {

namespace {
const QString kPassword = QStringLiteral("pw");
// Matching on the key lets the server tests, which share one database, run this before each test
// without a duplicate. The numbers matter to the Divers test: 72.5 rounds to the even 72, hex 48,
// and 180.0 gives hex B4.
const QString kPat1 = QStringLiteral(
    "update or insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, FAKTGEWICHT_, "
    "FAKTGROESSE_) values ('PAT1', 'Muster', 'Erika', 'W', 72.5, 180.0) matching (VCSURROGAT_)");
} // namespace

// The stream is left at its start, so whatever reads it next gets the bytes from the first one on.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Rewinds before and after reading, so a comparison neither depends on nor changes where a later
// reader starts.
QByteArray content(TEigenschaft* e) {
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// A closed list gives an empty result and is not opened here, so the caller cannot tell closed
// from open without rows.
QStringList shownExaminations(TdmPat& dm) {
    QStringList keys;
    if (!dm.mdUList.active())
        return keys;
    // Comes before rowCount() so that the loop also covers rows the open list has not fetched yet.
    dm.mdUList.fetchAll();
    for (int r = 0; r < dm.mdUList.rowCount(); ++r)
        keys << dm.mdUList.value(r, QStringLiteral("VCSURROGAT_")).toString();
    return keys;
}

CursorLog::CursorLog() {
    // The hook keeps a pointer to this object, so the destructor has to remove it. An earlier hook
    // is replaced and not restored, so only one log can count at a time.
    setBusyCursorHook([this](bool busy) { busy ? ++shown : ++hidden; });
}

CursorLog::~CursorLog() {
    setBusyCursorHook({});
}

void configureComponent(TExtDBKomplett& ext, const QString& databaseName, const QString& user,
                        const QString& password) {
    const qsizetype colon = databaseName.indexOf(QLatin1Char(':'));
    // A colon at index 1 belongs to a drive letter, so "C:\x.cdb" is opened locally, as is a name
    // without a colon (index -1). "host/3050:/data/x.fdb" is split at its first colon into server
    // "host/3050" and file "/data/x.fdb".
    if (colon > 1) {
        ext.SetibpProtocol(TCP);
        ext.SetasServerName(databaseName.left(colon));
        ext.SetasDBFile(databaseName.mid(colon + 1));
    } else {
        ext.SetibpProtocol(Local);
        ext.SetasDBFile(databaseName);
    }
    ext.asUserName = user;
    ext.asPassWord = password;
    // A plain connect keeps the login the data module's connection carries.
    applyLogin(ext.GetdmPat()->ibdbZelkova, {user, password, QString()});
    // The save tests compare the stored stamps with this name and with "4.00.019", the text made
    // of 4, 0 and 19. A change here has to be made there too.
    ext.asSoftwareName = QStringLiteral("Zelkova Test");
    ext.nMajorVersion = 4;
    ext.nMinorVersion = 0;
    ext.nBuild = 19;
}

// Each table here must have the column VCPATEREIGNISSUR_, by which rowsOfExamination() filters.
// TBPATEREIGNIS_ is left out because the counts add it separately, by its own key. A table missing
// here would let a check for "nothing written" pass although rows were left in it.
QStringList examinationTables() {
    return {QStringLiteral("TBUPARAUFN_"),      QStringLiteral("TBUPARAUSW_"),
            QStringLiteral("TBBLOBS_"),         QStringLiteral("TBUTRDAT_"),
            QStringLiteral("TBULASTPROFIL_"),   QStringLiteral("TBLBDMPARAUFN_"),
            QStringLiteral("TBLBDMPARAUSW_"),   QStringLiteral("TBIPNPARAUFN_"),
            QStringLiteral("TBIPNPARAUSW_"),    QStringLiteral("TBARCHIVPARAUFN_"),
            QStringLiteral("TBARCHIVPARAUSW_"), QStringLiteral("TBUEREIGNIS_"),
            QStringLiteral("TBLZEKGPARAUFN_"),  QStringLiteral("TBLZEKGPARAUSW_"),
            QStringLiteral("TBLZEKGHES_"),      QStringLiteral("TBUTRKDAT_"),
            QStringLiteral("TBUTREDAT_"),       QStringLiteral("TBUTRTRDAT_"),
            QStringLiteral("TBURTAPAR_"),       QStringLiteral("TBURTABEF_")};
}

// Factories instead of objects, so that each call gives a new examination, owned by the caller, on
// the data module of the component under test.
std::vector<ExaminationKind> examinationKinds() {
    return {
        {"RuheEKG", [](TdmPat* dm) { return std::make_unique<TRuheEKG>(QString(), dm); }},
        {"RuheEKGNK", [](TdmPat* dm) { return std::make_unique<TRuheEKGNK>(QString(), dm); }},
        {"BelastungsEKG", [](TdmPat* dm) { return std::make_unique<TBelastungsEKG>(QString(), dm); }},
        {"RhythmusEKG", [](TdmPat* dm) { return std::make_unique<TRhythmusEKG>(QString(), dm); }},
        {"RehaTraining", [](TdmPat* dm) { return std::make_unique<TRehaTraining>(QString(), dm); }},
        {"RehaTrainingsAuswertung",
         [](TdmPat* dm) { return std::make_unique<TRTAuswertung>(QString(), QString(), dm); }},
        {"LangzeitBlutdruckMessung",
         [](TdmPat* dm) { return std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm); }},
        {"LangzeitEKG",
         [](TdmPat* dm) { return std::make_unique<TLangzeitEKG>(QString(), dm, nullptr, false); }},
        {"Spirometrie", [](TdmPat* dm) { return std::make_unique<TSpirometrie>(QString(), dm, 1); }},
        {"IPNTest", [](TdmPat* dm) { return std::make_unique<TIPNTest>(QString(), dm); }},
        {"LaktatTest", [](TdmPat* dm) { return std::make_unique<TLaktatTest>(QString(), dm); }},
        {"ArchivUntersuchung",
         [](TdmPat* dm) {
             return std::make_unique<TArchivUntersuchung>(QString(), dm, QStringLiteral("UARCHIV"));
         }},
    };
}

QString StorageTest::templatePath_;
QStringList StorageTest::buildFailures_;

// Runs for each suite but builds only once: after the first try either the path or the failure
// list is filled. A failure is kept instead of thrown, so that SetUp() reports it in every test
// and the costly build is not repeated.
void StorageTest::SetUpTestSuite() {
    if (!templatePath_.isEmpty() || !buildFailures_.isEmpty())
        return;
    try {
        templatePath_ = updatedDatabaseTemplate(kPassword);
    } catch (const std::exception& e) {
        buildFailures_ = QString::fromLocal8Bit(e.what()).split(QLatin1Char('\n'));
    }
}

void StorageTest::SetUp() {
    ASSERT_TRUE(buildFailures_.isEmpty()) << buildFailures_.join(QLatin1Char('\n')).toStdString();
    RegisterPatTrKDat();
    name_ = dir_.filePath(QStringLiteral("storage.cdb"));
    // The copy has to exist before exec(), which connects to name_. Each test thus starts from the
    // untouched template and may write freely.
    ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, name_));
    password_ = kPassword;
    exec({kPat1});
    ext_ = std::make_unique<TExtDBKomplett>();
    configureComponent(*ext_, name_, QStringLiteral("EKG"), password_);
}

// Destroys the component, and with it its use of the database file, while the fixture's other
// members still exist.
void StorageTest::TearDown() {
    ext_.reset();
}

// A new connection on each call, owned by the caller. It is separate from the component's, so
// uncommitted work of the component stays invisible to it.
std::unique_ptr<fb::Attachment> StorageTest::attach() const {
    return attachAs(name_, QStringLiteral("EKG"), password_);
}

std::unique_ptr<FbServerDatabase> StorageServerTest::server_;
QString StorageServerTest::serverName_;
QString StorageServerTest::serverPassword_;
QStringList StorageServerTest::serverFailures_;

namespace {

// Drops the server database of the program after its last test.
class ServerDatabaseDrop : public ::testing::Environment {
public:
    // Runs after all suites, because they share the database; a drop after each suite would force
    // a rebuild.
    void TearDown() override { StorageServerTest::dropServerDatabase(); }
};
// The variable exists only for its initialiser, which registers the environment before main()
// runs. GoogleTest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const serverDatabaseDrop =
    ::testing::AddGlobalTestEnvironment(new ServerDatabaseDrop);

} // namespace

// May be called repeatedly: once server_ is set it returns at once, even if the build failed.
// StorageBackendTest relies on this and calls it before each server test.
void StorageServerTest::SetUpTestSuite() {
    if (!FbTestServer::reachable() || server_)
        return;
    serverPassword_ = QUuid::createUuid().toString(QUuid::Id128).left(12);
    server_ = std::make_unique<FbServerDatabase>();
    for (const QString& login : {QStringLiteral("EKG"), QStringLiteral("MASTERQUILL")})
        server_->createUser(login, serverPassword_);
    // The login EKG builds the database and so becomes its owner, which the later identity step
    // and the drop depend on.
    server_->execute({QStringLiteral("grant create database to user EKG")});
    // Has the form host/port:path, which configureComponent() splits at the first colon. The
    // random part keeps runs on the same server apart.
    serverName_ = QStringLiteral("%1/%2:%3/storage-%4.fdb")
                      .arg(FbTestServer::host())
                      .arg(FbTestServer::port())
                      .arg(FbTestServer::dataFolder(), QUuid::createUuid().toString(QUuid::Id128).left(16));
    serverFailures_ = buildUpdatedDatabase(serverName_, serverPassword_);
    // Its identity, as the administrator's tools give it (as its owner).
    if (serverFailures_.isEmpty())
        schema::setDatabaseIdentity(*attachAs(serverName_, QStringLiteral("EKG"), serverPassword_),
                                    QUuid::createUuid().toString(QUuid::WithBraces));
}

void StorageServerTest::dropServerDatabase() {
    if (!server_)
        return;
    // After a failed build there may be no database to drop. An exception from the drop is
    // swallowed, as no test is left to report it. The drop logs in as EKG, a login made through
    // server_, so server_ is released last.
    if (serverFailures_.isEmpty()) {
        try {
            attachAs(serverName_, QStringLiteral("EKG"), serverPassword_)->dropDatabase();
        } catch (const std::exception&) {
        }
    }
    server_.reset();
}

void StorageServerTest::SetUp() {
    if (!FbTestServer::reachable())
        FAIL() << FbTestServer::notRunningMessage().toStdString();
    // Only this single failure leads to a skip; the same text next to a second failure still fails
    // the test, as does an unreachable server.
    if (serverFailures_.size() == 1 && serverFailures_.first().contains(QLatin1String("is not installed")))
        GTEST_SKIP() << "the server cannot load the WIN1252 character set";
    ASSERT_TRUE(serverFailures_.isEmpty()) << serverFailures_.join(QLatin1Char('\n')).toStdString();
    RegisterPatTrKDat();
    name_ = serverName_;
    password_ = serverPassword_;
    // Nothing here clears rows of earlier tests from the shared database, so a server test cannot
    // count on empty examination tables.
    exec({kPat1});
    ext_ = std::make_unique<TExtDBKomplett>();
    configureComponent(*ext_, name_, QStringLiteral("EKG"), password_);
}

void StorageBackendTest::SetUp() {
    if (GetParam() == Backend::Embedded) {
        StorageTest::SetUp();
        return;
    }
    StorageServerTest::SetUpTestSuite();
    StorageServerTest::SetUp();
}

// GoogleTest puts this into the test name, which allows only letters, digits and underscores.
std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Embedded ? "Embedded" : "Server";
}

// The temporary connection lives until the end of the full expression, so it is closed again
// before the caller goes on. The same holds for count() and one().
void StorageTest::exec(const QStringList& statements) const {
    execSql(*attach(), statements);
}

qint64 StorageTest::count(const QString& sql) const {
    return countSql(*attach(), sql);
}

QString StorageTest::one(const QString& sql) const {
    return oneSql(*attach(), sql);
}

// The counts over every table share one attachment (opening the file costs more than the queries).
qint64 StorageTest::rowsOfExamination(const QString& key) const {
    auto db = attach();
    // Adds the examination's own row to its rows in the other tables. A resting ECG gives 1 + 3 +
    // 3 = 7: itself, three sub-records and their three index rows in TBUEREIGNIS_.
    qint64 n = countSql(
        *db, QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
    for (const QString& table : examinationTables())
        n += countSql(
            *db, QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2'").arg(table, key));
    return n;
}

// Counts over all patients and includes the index rows, so 0 means that no part of any examination
// was stored.
qint64 StorageTest::allExaminationRows() const {
    auto db = attach();
    qint64 n = countSql(*db, QStringLiteral("select count(*) from TBPATEREIGNIS_"));
    for (const QString& table : examinationTables())
        n += countSql(*db, QStringLiteral("select count(*) from %1").arg(table));
    return n;
}

qint64 StorageTest::examinations(const QString& patientKey) const {
    return count(
        QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = '%1'").arg(patientKey));
}

void laufendeSchranke(fb::Attachment& db) {
    db.setAnswerBound(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
}

// The short bound is set only after the halt, so a slow answer of the still running server is not
// cut off at 300 ms.
void anhaltenMitKurzerSchranke(HaltedServer& server, fb::Attachment& db) {
    server.halt();
    db.setAnswerBound(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
}

// The reverse order: the longer bound is in force before the server answers again.
void weiterMitLaufenderSchranke(HaltedServer& server, fb::Attachment& db) {
    laufendeSchranke(db);
    server.resume();
}

// The value stays in the registry after the test, so a caller has to set it back. A failed ASSERT
// leaves only this function; the caller runs on.
void setzeWartezeit(int seconds) {
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
    reg.writeInteger(QStringLiteral("nLockWaitSeconds"), seconds);
    reg.closeKey();
}

qint64 StorageTest::verbindungsNummer() const {
    return connectionNumber(ext_->GetdmPat()->ibdbZelkova);
}

// Polls up to 300 times with 100 ms between, about 30 seconds plus the queries, and returns
// without a word if the connection is still there. Each count() uses a new connection, which
// matters because the monitoring tables keep one snapshot per transaction.
void StorageTest::bisVerbindungWeg(qint64 nummer) const {
    for (int i = 0;
         i < 300 && count(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1")
                              .arg(nummer)) > 0;
         ++i)
        QThread::msleep(100);
}

// The caller must pass a thread object that is not running and join it later; dritter and hatIhn
// have to outlive it, while key is copied. Returns once the third connection's statement is active
// or the lock was already won, at the latest after some 10 seconds (500 times 20 ms) plus the
// queries.
void StorageTest::wartetAufPatient(fb::Attachment& dritter, qint64 dritterNummer, const QString& key,
                                   std::atomic<bool>& hatIhn, std::thread& warten) const {
    warten = std::thread([&dritter, key, &hatIhn] {
        // Waits up to 60 seconds for the row. Read committed lets the lock succeed on the new
        // version once the holder commits, where a snapshot would report a conflict.
        fb::Transaction tr(&dritter, {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                      QStringLiteral("wait"), QStringLiteral("lock_timeout=60")});
        try {
            tr.start();
            fb::Statement st(tr, QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = :SUR "
                                                "with lock"));
            st.param(QStringLiteral("SUR")).setString(key);
            st.execute();
            // Stays false if no patient has this key. The rollback below gives the lock back at
            // once, so true means it was held, not that it still is.
            hatIhn = st.next();
            st.close();
            tr.rollback();
        } catch (const std::exception& e) {
            // An exception leaving the thread function would end the whole program, so it becomes
            // a test failure.
            ADD_FAILURE() << "third workstation: " << e.what();
        }
    });
    // Its statement in the engine, waiting for the patient.
    for (int i = 0;
         i < 500 && !hatIhn &&
         count(QStringLiteral("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = %1 and "
                              "MON$STATE = 1")
                   .arg(dritterNummer)) == 0;
         ++i)
        QThread::msleep(20);
}

// Reads through its own connection, so the component stays unconnected and tests can still check
// when a save connects it. An unknown key fails the test but still returns the object.
std::unique_ptr<TPatient> StorageTest::patient(const QString& key) const {
    auto p = std::make_unique<TPatient>(ext_->awTyp, ext_->GetdmPat(), false);
    p->esPK->vWert = key;
    auto db = attach();
    EXPECT_TRUE(p->ReadFromDB(db.get(), nullptr));
    return p;
}

// Runs the program in lockstep: it prints a line and gets a newline back as leave to go on.
// killAfterLine counts from 0, so 2 kills after the third line; a negative value lets it run to
// its end.
SteppedRun runStepped(const QString& program, const QStringList& arguments, int killAfterLine) {
    SteppedRun r;
    QProcess p;
    p.setProgram(program);
    p.setArguments(QStringList{QStringLiteral("--step")} + arguments);
    p.start();
    if (!p.waitForStarted(20000)) {
        r.errors = QStringLiteral("not started");
        return r;
    }
    QByteArray pending;
    bool stop = false;
    while (!stop && p.state() != QProcess::NotRunning) {
        if (!p.waitForReadyRead(60000))
            break;
        pending += p.readAllStandardOutput();
        // One read may bring several lines or half of one: from "a\nb" the line "a" is taken and
        // "b" waits in pending for its rest.
        while (pending.contains('\n')) {
            const qsizetype n = pending.indexOf('\n');
            r.lines << QString::fromLocal8Bit(pending.left(n));
            pending.remove(0, n + 1);
            // The line is recorded but not answered, so a program waiting for its newline is
            // killed at exactly this step.
            if (killAfterLine >= 0 && r.lines.size() - 1 == killAfterLine) {
                p.kill();
                r.killed = true;
                stop = true;
                break;
            }
            p.write("\n");
        }
    }
    // Also needed after kill(), which does not wait, so that the process is gone before the caller
    // looks at what it left.
    p.waitForFinished(60000);
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace orv::test
