#pragma once

#include "db/DatabaseLogin.h"
#include "db/SchemaUpdateLink.h"
#include "fb/DatabaseInfo.h"
#include "fb/Transaction.h"
#include "fb/ZtIBDatabaseStartUnit.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace orv {

class TDBObject;
struct Step;
struct SubStep;

namespace fb {
class FbError;
}

// Makes an empty load-profile record (TLastProfil). The record class lives in the training library,
// above this one, so the program installs its factory at start; without one the load-profile step
// fails and stays unmarked.
using LoadProfileFactory = std::function<std::unique_ptr<TDBObject>()>;
LoadProfileFactory setLoadProfileFactory(LoadProfileFactory factory);

// Ends the process when the user chooses to quit in the exclusive-access dialog. The default leaves
// with exit code 0 at once; tests install a handler that returns, and the update then ends its run.
using ProcessExitHandler = std::function<void(int exitCode)>;
ProcessExitHandler setProcessExitHandler(ProcessExitHandler handler);

// The update's step marks of a database reached only by its name and a login (a destination database):
// each read or write opens a short attachment of its own, so none stays attached while the update
// checks for exclusive access.
class DatabaseMarks : public SystemParameterMarks {
public:
    DatabaseMarks(QString databaseName, DatabaseLogin login);
    int GetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                     int nDefault) override;
    bool SetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                      int nValue) override;
    // True when every step of this release's update is marked done. Raises fb::FbError when the marks
    // cannot be read (a database without the system-parameter table is no database of this program).
    bool schemaCurrent();

private:
    // A connection of its own for each read or write of a mark.
    void connect(fb::Attachment& db) const;

    QString databaseName_;
    DatabaseLogin login_;
};

// The German warning for a database owned by `owner` (MON$OWNER), empty when the owner is no login of
// the suite (SYSDBA, or any administrator's login).
QString suiteOwnerWarning(const QString& owner);

// The schema update of a full connect: brings the clinical database up to the structure and built-in
// texts this release expects, step by step. Each finished step is marked in the system parameters
// (kind, label, date, "*", "*" = 1) through the database component, so it runs only once per database;
// a step without its mark runs again at the next connect.
//
// The schema work runs over a maintenance connection of its own (login MASTERQUILL), opened only for a
// sub-step, the exclusive-access check or a change-log routine. Exclusive access is tested and offered,
// never enforced.
class TdmUpdate : public SchemaUpdate {
public:
    // The marks are read and written through `marks` (the owning database component); null leaves the
    // update without marks, so UpdateDatenbank and SetLogEventTrigger do nothing and return false.
    explicit TdmUpdate(SystemParameterMarks* marks);
    ~TdmUpdate() override;
    TdmUpdate(const TdmUpdate&) = delete;
    TdmUpdate& operator=(const TdmUpdate&) = delete;

    // The main run. Returns true when every step ran or was marked already; false when the
    // exclusive-access check ended the run, a mark could not be read or written, or a step failed
    // (that step stays unmarked and runs again next time; the run goes on with the next step).
    bool UpdateDatenbank(ConnectWindow* window) override;
    // Installs the change log once and switches its triggers on or off, as the settings
    // "LogEventMetaDaten" and "LogEventActive" say.
    bool SetLogEventTrigger() override;

    // True when the maintenance connection is the only attachment to the database (after the user
    // had the chance to close the others).
    bool CheckExklusiv();
    // Connects the maintenance connection with the maintenance login; false on any failure.
    bool ConnectMaintenance();
    // The update run by the database's owner instead of the maintenance login (the creation tool, as
    // SYSDBA), so that what it creates belongs to the owner and no login of the suite: every step then
    // runs whatever this workstation's settings hold.
    void setMaintenanceLogin(const DatabaseLogin& login);
    // On an administrator's workstation (one that holds the maintenance password), connected to a
    // server's database that a login of the suite owns (made by an earlier release's tool): says so in
    // German, once per run of the update, and names the way out. True when it did.
    bool WarnIfOwnedBySuiteLogin();
    void DisconnectMaintenance();
    SystemParameterMarks* GetExtDB() const { return marks_; }

    // Built-in texts of TBSTRINGSINT_, one at a time, over the maintenance connection (which the caller
    // connects). The run writes its texts through scripts and does not use these.
    virtual QString TextVorhanden(const QString& asKuerzel, const QString& asSprache, bool& bUnvollstaendig);
    bool TextEinfuegen(const QString& asKuerzel, const QString& asSprache, const QString& asTextLang,
                       const QString& asTextKurz);
    virtual bool TextAktualisieren(const QString& asKuerzel, const QString& asSprache,
                                   const QString& asTextLang, const QString& asTextKurz,
                                   const QString& asSurrogat);
    virtual bool TextSchreiben(const QString& asKuerzel, const QString& asSprache, const QString& asTextLang,
                               const QString& asTextKurz, bool bImmer);

    // The maintenance password: the setting "UpdatePassword" under "\SOFTWARE\Orvelle\ExtDB" (read,
    // never written), "TqoaR" when it is not set.
    static QString maintenancePassword();

    // The maintenance connection; the caller sets its database name and bStartLocalIB before the run.
    fb::TIBDatabaseStart ibdbMDUpdate;
    fb::DatabaseInfo ibdbiUpdate{ibdbMDUpdate};

    // Sub-step routines with names of their own; each expects the maintenance connection open.
    bool LZEKGLeichenLoeschen();
    bool UPAufnLeichenLoeschen();
    bool LastProfileAuffuellen();

    // The change-log routines of SetLogEventTrigger.
    bool LogEventInstallieren();
    bool LogEventAktivieren();
    bool LogEventDeaktivieren();

    // True when a failed statement only found its object already there (the statement ran before).
    static bool isAlreadyThere(const fb::FbError& error);

    // The marks of the run's steps, in the order of the run: 23 structure steps, then 4 text steps.
    struct StepMark {
        QString kind;
        QString label;
        QString date;
    };
    static QList<StepMark> stepMarks();
    // The mark of the change-log installation (not one of the run's steps).
    static StepMark logEventMark();
    // For tests: the next change-log switch this workstation cannot make is told again, as after a start.
    static void resetChangeLogNoticeForTesting();
    // For tests: runs once the exclusive-access check of a step found no other workstation, before the
    // step's work (another workstation attaching just then); an empty function: nothing.
    static void setAfterExclusiveCheckForTesting(std::function<void()> hook);
    // For tests: runs after each connect of the maintenance connection, with it (the update's own
    // connection holding something in another transaction); an empty function: nothing.
    static void setAfterMaintenanceConnectForTesting(std::function<void(fb::Attachment&)> hook);
    // For tests: runs when a step refused for a lock is about to count the attachments, with the
    // maintenance connection (the connection lost just then); an empty function: nothing.
    static void setBeforeLockRefusalCountForTesting(std::function<void(fb::Attachment&)> hook);

private:
    enum class ScriptResult { Done, Failed };

    bool runStep(const Step& step, ConnectWindow* window, bool& failed);
    // The step's scripts and routines; `ok` turns false when one of them failed. False when the run
    // ends (the program ends).
    bool runStepWork(const Step& step, ConnectWindow* window, bool& ok);
    bool checkExclusive(bool refusedMeanwhile);
    // True when `e` is the engine's refusal for a lock of a step that asks for exclusive access, and it
    // has been dealt with: while another workstation is attached it is noted for the step and met as the
    // check's finding (the dialog); while none is, the step's failure is told in a box of its own.
    bool toldLockRefusal(const std::exception& e);
    bool runSubStep(const SubStep& sub);
    bool runScriptSubStep(const SubStep& sub);
    // Runs one named script in the transaction (started when inactive) with the script error rules:
    // a statement whose object is already there counts as done, any other failure is shown in box
    // 15342 and gives Failed. With `raise` the failure leaves as an exception instead (no box).
    ScriptResult runScript(const QString& name, fb::Transaction& tr, bool raise = false);
    bool runScriptRoutine(const QString& name);
    qint32 probeCount(const QString& sql, fb::Transaction& tr);
    void showScriptError(const QString& name, const QString& message, const QString& statement, int line);
    void showProgress(ConnectWindow* window, const QString* text, int position);
    bool markSet(const QString& kind, const QString& label, const QString& date);
    void writeMark(const QString& kind, const QString& label, const QString& date);
    bool logEventSwitch(const QString& script);
    // The marks of a step's parts (sub-steps and their scripts), kept beside the step's own mark in the
    // maintenance transaction; nothing while no step runs.
    bool partMarked(fb::Transaction& tr, const QString& part, const QString& item);
    void markPart(fb::Transaction& tr, const QString& part, const QString& item);

    SystemParameterMarks* marks_;
    // The login of the schema work; empty for the maintenance login of the settings.
    DatabaseLogin ownerLogin_;
    bool maintenanceUsable() const;
    DatabaseLogin updateLogin() const;
    const Step* currentStep_ = nullptr;
    bool refusedInUse_ = false;
    // One transaction per sub-step over the maintenance connection.
    fb::Transaction ibtaUpdate;
    fb::Transaction ibtaTextCheck;
    fb::Transaction ibtaTextInsert;
    fb::Transaction ibtaTextUpdate;
};

} // namespace orv
