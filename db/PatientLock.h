#pragma once

// The one place that takes a patient's row lock. Saves, deletes, the opening of a patient that adds
// missing companion rows, evaluations and the assignment of emergency ECGs all hold the patient's row
// locked in their transaction before they write rows that name him, so that another workstation's delete
// of the patient cannot run beside them: neither the patient delete's trigger nor a count sees rows
// another transaction has not committed.
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace orv {

class DBComponentLink;

namespace fb {
class AnswerWaitWindow;
class Attachment;
class Transaction;
} // namespace fb

enum class PatientLock {
    Held,     // the row exists and is locked in the given transaction until it ends
    Gone,     // there is no such patient (deleted, or never stored)
    TimedOut, // another workstation held the row for longer than the wait allows
};

// How long a workstation waits for another one's lock on a patient, in seconds: the setting
// "nLockWaitSeconds" beside the lock retries ("\SOFTWARE\Orvelle\ExtDB"), 30 by default; 0 refuses at
// once. Read once per operation of the database component (its settings scope).
int patientLockWaitSeconds();

// The window side of a wait for another workstation, as the waiting logic sees it: shown while the wait
// lasts, it shows the seconds waited and offers "Abbrechen". The window layer implements it and installs
// the factory; without one the wait shows only the busy cursor and the status line.
class LockWaitWindow {
public:
    virtual ~LockWaitWindow() = default;
    // Called about once a second with the seconds waited so far.
    virtual void Gewartet(int seconds) = 0;
    // Staff gave the wait up.
    virtual bool Abgebrochen() const = 0;
    // Whether "Abbrechen" is offered: not for a wait staff cannot give up (a commit, a rollback, a
    // detach waiting for the database's answer). Offered unless told.
    virtual void AbbrechenAnbieten(bool angeboten) { (void)angeboten; }
};
// Makes the window: the status text and the bound of the wait in seconds.
using LockWaitWindowFactory = std::function<std::unique_ptr<LockWaitWindow>(const QString& text, int bound)>;
// Installs the factory for the process (an empty function: none); returns the one installed before.
LockWaitWindowFactory setLockWaitWindowFactory(LockWaitWindowFactory factory);

// Locks the patient's row in `tr` (active). When another workstation holds it, waits for it up to
// patientLockWaitSeconds() on the clock, also when the server stops answering, then takes it. While it
// waits the window stays alive: the busy cursor, the status line (patientLockWaitStatus, naming the holder
// the engine tells) with the seconds waited (through the component's progress report, when `status` is
// given), the wait window with "Abbrechen"; a wait given up there ends as TimedOut, and
// patientLockTimedOutText then says so. Errors other than a lock conflict are thrown (a connection lost, or
// closed because the server did not answer within the bound, among them).
PatientLock lockPatient(fb::Attachment& db, fb::Transaction& tr, const QString& patientKey,
                        DBComponentLink* status);
// The same for work that may be left undone rather than wait long: a row this program holds itself (in
// another of its transactions, as rowHolder tells it) is not waited for, since that hold could only end
// after this wait; another holder is waited for up to `boundSeconds` (at most patientLockWaitSeconds()).
// TimedOut in either case.
PatientLock lockPatientIfSoon(fb::Attachment& db, fb::Transaction& tr, const QString& patientKey,
                              DBComponentLink* status, int boundSeconds);
// The same for several patients at once (the places filled in a training group), taken in the order of
// their keys so that workstations taking the same patients never wait for each other in a circle. Each
// locking read that need not wait has its own bound on the clock; a patient another workstation holds is
// waited for as above while those taken before stay held. Ends at the first patient not held: `key`
// names him, and `lock` says why (Gone or TimedOut); Held with an empty key when every one is held.
struct PatientsLock {
    PatientLock lock;
    QString key;
};
PatientsLock lockPatients(fb::Attachment& db, fb::Transaction& tr, QStringList patientKeys,
                          DBComponentLink* status);
// The bound on the clock of one locking read that need not wait (10 s); for tests only. Returns the one
// before.
std::chrono::milliseconds setPatientLockNoWaitBoundForTesting(std::chrono::milliseconds bound);
// Where a lock that met another transaction's hold goes on, for a test's hook.
enum class PatientLockStep {
    BeforeProbe, // a snapshot transaction looks next whether the row is free now
    AfterWait,   // a wait for the holder ended with the row free; the row is taken next
};
// Installs the hook called at those steps (an empty function: none); returns the one installed before.
// For tests only.
std::function<void(PatientLockStep)>
setPatientLockStepHookForTesting(std::function<void(PatientLockStep)> hook);
// The same for a row of another table by its key (table and column are this system's own names, never
// input): waits as above for the transaction that holds it to end.
PatientLock lockRow(fb::Attachment& db, fb::Transaction& tr, const QString& table, const QString& keyColumn,
                    const QString& key, DBComponentLink* status);

// The patient as staff know him, for boxes: "Name, Vorname, geb. TT.MM.JJJJ", read in `tr` without a
// lock; the key only when the row cannot be read.
QString patientForBox(fb::Attachment& db, fb::Transaction& tr, const QString& patientKey);

// Who holds a row that a statement met locked, as far as the engine tells it.
enum class RowHolder {
    ThisProgram,      // a transaction of this connection or of another one its component keeps open
                      // (fb::heldAlongside): another window of this program
    OtherWorkstation, // a connection the server sees coming from another computer
    Unknown,          // ended meanwhile, not visible to this login, or nothing tells the place
};
// Looks up the transaction `holdingTransaction` (fb::FbError::holdingTransaction) in the engine's
// monitoring tables over `db`, in a short reading transaction of its own. Decided by the engine alone:
// the connection number it gave each attachment, and the network address it saw each one come from
// (compared without the port); never by what a client reports of itself. Unknown whenever either is
// not known, and where the login of `db` may not see the holder's connection in the monitoring tables
// (another login's, unless `db` is the database owner's or an administrator's).
RowHolder rowHolder(fb::Attachment& db, qint64 holdingTransaction);

// The status line shown while waiting for `holder`: it names the place only where the engine told it.
QString patientLockWaitStatus(RowHolder holder = RowHolder::Unknown);

// The box of a write refused for the lock: `was` says what was not done ("Die Untersuchung wurde nicht
// gespeichert"). After a wait past the bound it says that he is being saved for elsewhere and nothing was
// changed; refused without a wait (the bound set to 0), that he is being deleted or edited; after a wait
// given up by staff, that they gave it up. It names the bound and the holder of the last wait on this
// thread: the place only where the engine told it (rowHolder), otherwise "an anderer Stelle".
QString patientLockTimedOutText(const QString& was, const QString& patient);

// The window kept alive while a call of the data module's connection waits for the database past a short
// moment (fb::Attachment::setAnswerWait): the busy cursor, the status line "Warte auf die Antwort der
// Datenbank …" with the seconds waited out of `boundSeconds` (through `status`, when given), the wait
// window with "Abbrechen" (the same window as the wait for another workstation), and the window's events.
std::unique_ptr<fb::AnswerWaitWindow> serverAnswerWaitWindow(DBComponentLink* status, int boundSeconds);
QString serverAnswerWaitStatus();

} // namespace orv
