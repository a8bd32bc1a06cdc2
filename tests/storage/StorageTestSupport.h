#pragma once

#include "fb/Attachment.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "storage/extdbKomplett.h"
#include "tests/records/ExamTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/OnLockWait.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orv {
class TdmPat;
class TEigenschaft;
} // namespace orv

namespace orv::test {

class HaltedServer;

void setContent(TEigenschaft* e, const QByteArray& bytes);
QByteArray content(TEigenschaft* e);
// The keys of the examinations the data module's examination list shows, read through to its end; none
// while it is closed.
QStringList shownExaminations(TdmPat& dm);

// Counts the hourglass: how often it was shown and taken down.
class CursorLog {
public:
    CursorLog();
    ~CursorLog();
    int shown = 0;
    int hidden = 0;
    int depth() const { return shown - hidden; }
};

// Points a component at a database file (embedded) or a server database, with the login EKG and the
// software name and version the saves stamp.
void configureComponent(TExtDBKomplett& ext, const QString& databaseName, const QString& user,
                        const QString& password);

// A fresh embedded database with the current schema per test (a copy of one built once per test
// program), the patient "PAT1" (72.5 kg, 180 cm), an own settings folder, recorded boxes and the
// complete component pointed at it, not connected.
class StorageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<fb::Attachment> attach() const;
    // Runs statements as EKG, each committed.
    void exec(const QStringList& statements) const;
    qint64 count(const QString& sql) const;
    QString one(const QString& sql) const;
    // Every row of an examination: the row, the sub-record rows of all kinds' tables and the index rows.
    qint64 rowsOfExamination(const QString& key) const;
    // Rows of all examination tables together.
    qint64 allExaminationRows() const;
    // A patient read from the database through the component's data module.
    std::unique_ptr<TPatient> patient(const QString& key = QStringLiteral("PAT1")) const;
    // The examinations stored for a patient.
    qint64 examinations(const QString& patientKey) const;
    // The number the server gives the component's connection (MON$ATTACHMENTS).
    qint64 verbindungsNummer() const;
    // Returns once the server has let go of the connection `nummer` (MON$ATTACHMENTS lists it no more),
    // after 30 s at the most.
    void bisVerbindungWeg(qint64 nummer) const;
    // A third workstation (`dritter`, the engine's connection number `dritterNummer`) waits in the engine
    // for the patient's row in a thread of its own: a locking select in a transaction that waits up to
    // 60 s, `hatIhn` set once it has the row, which it lets go at once. `warten` is that thread from its
    // start; returns once the select waits in the engine (MON$STATEMENTS) or has the row, after 10 s at the
    // most.
    void wartetAufPatient(fb::Attachment& dritter, qint64 dritterNummer, const QString& key,
                          std::atomic<bool>& hatIhn, std::thread& warten) const;

    static QString templatePath_;
    static QStringList buildFailures_;
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QTemporaryDir dir_{testDatabaseRoot() + QStringLiteral("/storage-XXXXXX")};
    QString name_;
    QString password_;
    std::unique_ptr<TExtDBKomplett> ext_;
};

// The same on a database of the isolated server (label "server"), built once per test program since
// building through the server takes minutes, shared by every suite of the program and dropped at its end;
// every test finds the patient "PAT1" as above. Tests on it check the rows of the keys they stored, not
// whole tables.
class StorageServerTest : public StorageTest {
public:
    static void dropServerDatabase();

protected:
    static void SetUpTestSuite();
    // Fails when the server is not running or the database could not be built, skips when the server
    // lacks the WIN1252 character set.
    void SetUp() override;

    static std::unique_ptr<FbServerDatabase> server_; // the logins
    static QString serverName_;
    static QString serverPassword_;
    static QStringList serverFailures_;
};

// One body for an embedded database and the isolated server, chosen by the test's parameter. A program
// labelled "unit" instantiates it with Backend::Embedded only, one labelled "server" with
// Backend::Server; the server database is built only when a case asks for it.
enum class Backend { Embedded, Server };

class StorageBackendTest : public StorageServerTest, public ::testing::WithParamInterface<Backend> {
protected:
    static void SetUpTestSuite() { StorageTest::SetUpTestSuite(); }
    void SetUp() override;
};
std::string backendName(const ::testing::TestParamInfo<Backend>& info);

// The tables of examination rows.
QStringList examinationTables();

// Every kind the dispatcher serves, by name (the harness's rows are named after it).
struct ExaminationKind {
    const char* name;
    std::function<std::unique_ptr<TUntersuchung>(TdmPat*)> make;
};
std::vector<ExaminationKind> examinationKinds();

// The answer bound of a desk's connection in the cases that halt the server as a commit goes out: a second
// while the server runs, so that a loaded machine's slow answers are not taken for a halted server and a
// look-up once it runs again has the time it needs; a short one only while it is halted, so that the calls
// meeting it end in moments (the data module's bound is the same code).
void laufendeSchranke(fb::Attachment& db);
// Halts the server and gives `db` the short bound.
void anhaltenMitKurzerSchranke(HaltedServer& server, fb::Attachment& db);
// Gives `db` the bound of a running server back and lets the server run again.
void weiterMitLaufenderSchranke(HaltedServer& server, fb::Attachment& db);

// How long this machine's workstations wait for another one's lock on a patient ("nLockWaitSeconds").
void setzeWartezeit(int seconds);

// Runs `vorher` before each box is shown, then shows it through the service installed before.
class VorDemKasten : public MessageService {
public:
    explicit VorDemKasten(std::function<void()> vorher)
        : vorher_(std::move(vorher)), previous_(setMessageService(this)) {}
    ~VorDemKasten() override { setMessageService(previous_); }
    VorDemKasten(const VorDemKasten&) = delete;
    VorDemKasten& operator=(const VorDemKasten&) = delete;
    int messageBox(const QString& text, const QString& caption, int flags) override {
        vorher_();
        return previous_->messageBox(text, caption, flags);
    }

private:
    std::function<void()> vorher_;
    MessageService* previous_;
};

// A crash-test program run with --step: the lines it printed, killed (SIGKILL) right after line
// killAfterLine (0-based) or run to its end with -1.
struct SteppedRun {
    QStringList lines;
    bool killed = false;
    QString errors;
};
SteppedRun runStepped(const QString& program, const QStringList& arguments, int killAfterLine);

} // namespace orv::test
