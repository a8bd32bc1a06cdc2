#include "db/PatientLock.h"

#include "db/edcDBObject.h"
#include "db/ExtDBScopes.h"
#include "db/ExtDBSettings.h"
#include "fb/AnswerWait.h"
#include "fb/Attachment.h"
#include "fb/CancelWatch.h"
#include "fb/FbError.h"
#include "fb/HeldConnections.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace orv {

namespace {

constexpr int kPatientLockWaitDefault = 30;
constexpr qint64 kPatientLockTimeoutCode = 335544510; // isc_lock_timeout
constexpr qint64 kCancelledCode = 335544794;          // isc_cancelled
constexpr int kPatientLockStrInArbeit = 16204;
constexpr int kPatientLockStrGespeichert = 16205;
constexpr int kPatientLockStrAbgebrochen = 16206;
// Beyond the engine's own time-out, what a statement may take before the watch cancels it: the
// engine's answer after its time-out runs out comes in well within this.
constexpr std::chrono::milliseconds kPatientLockAnswerMargin{1500};
// What a locking read that does not wait may take before the watch cancels it (each read its own).
constexpr std::chrono::milliseconds kPatientLockNoWaitBound{10000};
std::atomic<std::chrono::milliseconds::rep> patientLockNoWaitBound{kPatientLockNoWaitBound.count()};
std::chrono::milliseconds noWaitBound() {
    return std::chrono::milliseconds(patientLockNoWaitBound.load(std::memory_order_relaxed));
}

// How the last wait on this thread went, for its box: the bound it used, whether staff gave it up, and who
// held the row as the engine told it.
struct PatientLockLastWait {
    int seconds = -1;
    bool abgebrochen = false;
    RowHolder holder = RowHolder::Unknown;
    // The row was written by a transaction that ended after the (snapshot) transaction started: it can
    // never be taken there, however long it waits.
    bool nachBeginnGeaendert = false;
};
thread_local PatientLockLastWait patientLockLastWait;

std::mutex& patientLockFactoryMutex() {
    static std::mutex m;
    return m;
}
LockWaitWindowFactory& patientLockWindowFactory() {
    static LockWaitWindowFactory f;
    return f;
}

// A conflict that clears when the other workstation's transaction ends: no-wait conflicts, a wait that
// ran out, and the update conflict a read-committed wait ends with when the holder committed.
bool patientLockConflict(const fb::FbError& e) {
    return e.isLockConflict() || e.hasCode(kPatientLockTimeoutCode);
}

// One locking read in `tr`; true when the row is there.
// The locking read of one row by its key, the parameter named SUR.
QString rowLockSql(const QString& table, const QString& keyColumn) {
    return QStringLiteral("select %2 from %1 where %2 = :SUR with lock").arg(table, keyColumn);
}
const QString& patientLockSql() {
    static const QString sql = rowLockSql(QStringLiteral("TBPATIENT_"), QStringLiteral("VCSURROGAT_"));
    return sql;
}

// The locking read of one row under `watch`, which gives the read itself the whole bound: the statement
// comes from the attachment's kept ones first, and taking it may cost answers of its own (the check of
// its table's format, a prepare), counted on the watch's clock before the read's bound starts. A group
// locks one patient after another, and over a slow link those answers inside the read's bound would
// leave it half of it.
bool patientLockSelect(fb::Attachment& db, fb::Transaction& tr, fb::CancelWatch& watch,
                       const QString& patientKey, const QString& sql = patientLockSql()) {
    watch.restart(noWaitBound());
    auto st = db.statementCache().take(tr, sql);
    watch.restart(noWaitBound());
    const bool found =
        st.fetchFirst([&](fb::Statement& s) { s.param(QStringLiteral("SUR")).setString(patientKey); });
    st->close();
    return found;
}

// The window's events for a moment while a wait lasts. With the wait window shown all of them: it blocks
// the program's other windows, so staff's input reaches only its "Abbrechen". Without one none of staff's
// input, which would start other work on the database in the middle of the waiting one. What the
// remaining events start on the waiting connection is refused there (fb::Attachment::WindowAliveScope).
void keepWindowAlive(bool waitWindowShown) {
    QCoreApplication::processEvents(
        waitWindowShown ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 30);
}

LockWaitWindowFactory currentLockWaitWindowFactory() {
    std::lock_guard lock(patientLockFactoryMutex());
    return patientLockWindowFactory();
}

class ServerAnswerWait : public fb::AnswerWaitWindow {
public:
    ServerAnswerWait(DBComponentLink* status, int boundSeconds)
        : status_(status), bound_(std::max(1, boundSeconds)) {
        debugOutput(QStringLiteral("Warten auf die Antwort der Datenbank"));
        if (const LockWaitWindowFactory factory = currentLockWaitWindowFactory())
            window_ = factory(serverAnswerWaitStatus(), bound_);
    }
    ~ServerAnswerWait() override {
        window_.reset();
        if (status_) {
            try {
                status_->DBProgress(QString(), QString(), QString(), 0);
            } catch (const std::exception& e) {
                debugOutput(QStringLiteral("Warten auf die Antwort der Datenbank: ") + messageOf(e));
            }
        }
    }
    ServerAnswerWait(const ServerAnswerWait&) = delete;
    ServerAnswerWait& operator=(const ServerAnswerWait&) = delete;

    bool waiting(std::chrono::milliseconds waited) override {
        const int now = int(waited.count() / 1000);
        if (now != shownSeconds_) {
            shownSeconds_ = now;
            if (status_)
                status_->DBProgress(
                    serverAnswerWaitStatus(),
                    QStringLiteral("%1 von höchstens %2 Sekunden gewartet").arg(now).arg(bound_), QString(),
                    std::min(100, now * 100 / bound_));
            if (window_)
                window_->Gewartet(now);
        }
        keepWindowAlive(window_ != nullptr);
        return !(window_ && window_->Abgebrochen());
    }
    void offerCancel(bool offered) override {
        if (window_)
            window_->AbbrechenAnbieten(offered);
    }

private:
    BusyCursor cursor_;
    DBComponentLink* status_;
    int bound_;
    int shownSeconds_ = -1;
    std::unique_ptr<LockWaitWindow> window_;
};

enum class PatientLockWaitEnd { Free, Abgebrochen };

// Waits in a transaction of its own, which the engine lets wait up to `seconds` for the holder, until the
// row is free; the lock it may get there is given up at once, the caller's transaction takes it next.
// The data module's transactions do not wait, so that nothing else they do stalls behind another
// workstation. The waiting fetch runs on a thread of its own while this one keeps the window alive; a
// watch cancels it when the engine has not answered a little after its time-out (a server that stopped
// answering), or at once when staff give up.
PatientLockWaitEnd patientLockWaitForRelease(fb::Attachment& db, const QString& sql,
                                             const QString& patientKey, int seconds,
                                             const std::function<bool()>& pump) {
    fb::Transaction waiter(&db, {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                 QStringLiteral("wait"), QStringLiteral("lock_timeout=%1").arg(seconds)});
    fb::Statement st(&db, &waiter);
    st.setSql(sql);
    bool abgebrochen = false;
    std::exception_ptr failure;
    {
        fb::CancelWatch watch(db, std::chrono::seconds(seconds) + kPatientLockAnswerMargin);
        try {
            waiter.start();
            st.param(QStringLiteral("SUR")).setString(patientKey);
            std::promise<void> done;
            std::future<void> finished = done.get_future();
            std::thread fetch([&st, &done] {
                try {
                    st.execute();
                    st.next();
                    done.set_value();
                } catch (...) {
                    done.set_exception(std::current_exception());
                }
            });
            {
                fb::Attachment::WindowAliveScope alive(db);
                while (finished.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready) {
                    if (abgebrochen)
                        continue;
                    // Nothing may leave this loop while the fetch still runs on this frame's statement: a
                    // failure of the window's events or of the host's progress goes to the debug output.
                    bool goOn = true;
                    try {
                        goOn = pump();
                    } catch (const std::exception& e) {
                        debugOutput(
                            QStringLiteral("Patientensperre: Fehler im Fenster während des Wartens: %1")
                                .arg(QString::fromLocal8Bit(e.what())));
                    } catch (...) {
                        debugOutput(QStringLiteral("Patientensperre: Fehler im Fenster während des Wartens"));
                    }
                    if (!goOn) {
                        abgebrochen = true;
                        watch.cancelNow();
                    }
                }
            }
            fetch.join();
            finished.get();
        } catch (const fb::FbError& e) {
            // The watch's own cancel of a server that answered late ends the wait as its time-out does.
            const bool cancelledAtBound = watch.fired() && !watch.aborted() && e.hasCode(kCancelledCode);
            if (!patientLockConflict(e) && !abgebrochen && !cancelledAtBound)
                failure = std::current_exception();
        }
        if (watch.fired() && !abgebrochen && !failure)
            debugOutput(
                QStringLiteral("Patientensperre: keine Antwort der Datenbank nach %1 s").arg(seconds));
    }
    try {
        st.close();
        if (waiter.active())
            waiter.rollback();
    } catch (const fb::FbError& e) {
        // The watch's cancel may still be pending on the attachment (asked for just as the wait ended):
        // it is spent on this rollback, not on the caller's next statement.
        if (!failure && !e.hasCode(kCancelledCode))
            failure = std::current_exception();
        try {
            if (waiter.active())
                waiter.rollback();
        } catch (const fb::FbError&) {
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return abgebrochen ? PatientLockWaitEnd::Abgebrochen : PatientLockWaitEnd::Free;
}

} // namespace

int patientLockWaitSeconds() {
    qint32 seconds = kPatientLockWaitDefault;
    readExtDBIntegers({{"nLockWaitSeconds", kPatientLockWaitDefault, &seconds}});
    return std::clamp(int(seconds), 0, 3600);
}

LockWaitWindowFactory setLockWaitWindowFactory(LockWaitWindowFactory factory) {
    std::lock_guard lock(patientLockFactoryMutex());
    std::swap(patientLockWindowFactory(), factory);
    return factory;
}

QString patientLockWaitStatus(RowHolder holder) {
    switch (holder) {
    case RowHolder::ThisProgram:
        return QString::fromUtf8("Warte auf ein anderes Fenster dieses Programms …");
    case RowHolder::OtherWorkstation:
        return QString::fromUtf8("Warte auf einen anderen Arbeitsplatz …");
    case RowHolder::Unknown:
        break;
    }
    return QString::fromUtf8("Warte auf die Bearbeitung an anderer Stelle …");
}

namespace {

std::function<void(PatientLockStep)>& patientLockStepHook() {
    static std::function<void(PatientLockStep)> hook;
    return hook;
}
void patientLockStep(PatientLockStep step) {
    if (patientLockStepHook())
        patientLockStepHook()(step);
}

// A transaction that sees the database as it was when it started (a snapshot): a row version another
// transaction committed after that start can never be locked in it.
bool snapshotTransaction(const fb::Transaction& tr) {
    return !tr.params().contains(QStringLiteral("read_committed"), Qt::CaseInsensitive);
}

// The row as it is now: a locking read of it that does not wait, in a transaction of its own that sees
// the latest committed version and is rolled back at once. Gone: deleted by a transaction committed since.
enum class RowNow { Free, Held, Gone };
RowNow rowNow(fb::Attachment& db, const QString& sql, const QString& patientKey) {
    fb::Transaction probe(&db, fb::Transaction::readCommittedParams());
    probe.start();
    RowNow row = RowNow::Free;
    try {
        fb::CancelWatch watch(db, noWaitBound());
        if (!patientLockSelect(db, probe, watch, patientKey, sql))
            row = RowNow::Gone;
    } catch (const fb::FbError& e) {
        if (!patientLockConflict(e))
            throw;
        row = RowNow::Held;
    }
    probe.rollback();
    return row;
}

// A snapshot transaction met a row another transaction deleted since it began: gone, as a transaction
// that sees the latest committed version finds it.
PatientLock deletedAfterSnapshot(const QString& patientKey) {
    debugOutput(QStringLiteral("Patientensperre: %1 nach Beginn der Transaktion gelöscht").arg(patientKey));
    return PatientLock::Gone;
}

// A snapshot transaction met a row version it can never lock: the engine's conflict while no other
// transaction holds the row. Refused at once, with its own words (patientLockTimedOutText).
PatientLock changedAfterSnapshot(const QString& patientKey, RowHolder holder) {
    patientLockLastWait = {0, false, holder, true};
    debugOutput(QStringLiteral("Patientensperre: %1 nach Beginn der Transaktion geändert, nicht gewartet")
                    .arg(patientKey));
    return PatientLock::TimedOut;
}

// Who holds the row a locking read met locked, as the engine tells it (the holding transaction its
// conflict names, looked up by rowHolder); asked only after such a conflict.
RowHolder holderOf(fb::Attachment& db, const fb::FbError& conflict) {
    return rowHolder(db, conflict.holdingTransaction());
}

// After a locking read that did not wait met another transaction's lock on the row (held by `holder`):
// waits for that lock as lockPatient says, then takes the row.
PatientLock lockRowAfterConflict(fb::Attachment& db, fb::Transaction& tr, const QString& sql,
                                 const QString& patientKey, DBComponentLink* status, RowHolder holder,
                                 int seconds) {
    patientLockLastWait = {seconds, false, holder};
    if (seconds <= 0)
        return PatientLock::TimedOut;
    debugOutput(
        QStringLiteral("Patientensperre: warte auf %1 (höchstens %2 s)").arg(patientKey).arg(seconds));
    BusyCursor cursor;
    std::unique_ptr<LockWaitWindow> window;
    if (const LockWaitWindowFactory factory = currentLockWaitWindowFactory())
        window = factory(patientLockWaitStatus(holder), seconds);

    QElapsedTimer waited;
    waited.start();
    int shownSeconds = -1;
    // Keeps the window alive while the fetch waits: the seconds waited once a second, the events of
    // the window, staff's "Abbrechen". False once given up.
    auto pump = [&]() {
        const int now = int(waited.elapsed() / 1000);
        if (now != shownSeconds) {
            shownSeconds = now;
            if (status)
                status->DBProgress(
                    patientLockWaitStatus(holder),
                    QStringLiteral("%1 von höchstens %2 Sekunden gewartet").arg(now).arg(seconds), QString(),
                    std::min(100, now * 100 / seconds));
            if (window)
                window->Gewartet(now);
        }
        keepWindowAlive(window != nullptr);
        return !(window && window->Abgebrochen());
    };
    {
        fb::Attachment::WindowAliveScope alive(db);
        pump();
    }
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    PatientLock result = PatientLock::TimedOut;
    // Another workstation may take the row again between the wait and the lock: wait again while time is
    // left.
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        if (patientLockWaitForRelease(db, sql, patientKey, int(std::max<qint64>(1, (left + 999) / 1000)),
                                      pump) == PatientLockWaitEnd::Abgebrochen) {
            patientLockLastWait.abgebrochen = true;
            break;
        }
        patientLockStep(PatientLockStep::AfterWait);
        try {
            fb::CancelWatch watch(db, noWaitBound());
            result =
                patientLockSelect(db, tr, watch, patientKey, sql) ? PatientLock::Held : PatientLock::Gone;
            break;
        } catch (const fb::FbError& e) {
            if (!patientLockConflict(e))
                throw;
            // The holder has ended and none other took the row since: a snapshot meets the version it
            // committed for good, or the row it deleted.
            if (snapshotTransaction(tr)) {
                const RowNow row = rowNow(db, sql, patientKey);
                if (row == RowNow::Gone) {
                    result = deletedAfterSnapshot(patientKey);
                    break;
                }
                if (row == RowNow::Free) {
                    changedAfterSnapshot(patientKey, holder);
                    break;
                }
            }
        }
    }
    window.reset();
    if (status)
        status->DBProgress(QString(), QString(), QString(), 0);
    if (result == PatientLock::TimedOut)
        debugOutput(QStringLiteral("Patientensperre: %1 nach %2 s nicht frei%3")
                        .arg(patientKey)
                        .arg(seconds)
                        .arg(patientLockLastWait.abgebrochen ? QStringLiteral(" (abgebrochen)") : QString()));
    return result;
}

// `ownHoldWaited` false: a row this program holds itself ends the wait at once.
PatientLock lockRowWaiting(fb::Attachment& db, fb::Transaction& tr, const QString& sql,
                           const QString& patientKey, DBComponentLink* status, int seconds,
                           bool ownHoldWaited) {
    // One locking read that does not wait: held or gone, or nothing on a conflict (its holder told).
    const auto now = [&](RowHolder* holder) -> std::optional<PatientLock> {
        try {
            fb::CancelWatch watch(db, noWaitBound());
            return patientLockSelect(db, tr, watch, patientKey, sql) ? PatientLock::Held : PatientLock::Gone;
        } catch (const fb::FbError& e) {
            if (!patientLockConflict(e))
                throw;
            if (holder != nullptr)
                *holder = holderOf(db, e);
        }
        return std::nullopt;
    };
    RowHolder holder = RowHolder::Unknown;
    if (const std::optional<PatientLock> lock = now(&holder))
        return *lock;
    // What guarantees it: the engine refuses a snapshot transaction a lock of any row version committed
    // after it started, and a locking read of the newest version elsewhere takes the row only while no
    // transaction holds it and finds none once a delete of it was committed; together they leave nothing
    // to wait for.
    if (snapshotTransaction(tr)) {
        patientLockStep(PatientLockStep::BeforeProbe);
        const RowNow row = rowNow(db, sql, patientKey);
        if (row == RowNow::Gone)
            return deletedAfterSnapshot(patientKey);
        if (row == RowNow::Free) {
            // Once more, for a holder that rolled back in between.
            if (const std::optional<PatientLock> lock = now(nullptr))
                return *lock;
            return changedAfterSnapshot(patientKey, holder);
        }
    }
    if (!ownHoldWaited && holder == RowHolder::ThisProgram) {
        debugOutput(QStringLiteral("Patientensperre: %1 hält dieses Programm selbst, nicht gewartet")
                        .arg(patientKey));
        return PatientLock::TimedOut;
    }
    return lockRowAfterConflict(db, tr, sql, patientKey, status, holder, seconds);
}

PatientLock lockRowWaiting(fb::Attachment& db, fb::Transaction& tr, const QString& sql,
                           const QString& patientKey, DBComponentLink* status) {
    return lockRowWaiting(db, tr, sql, patientKey, status, patientLockWaitSeconds(), true);
}

} // namespace

std::function<void(PatientLockStep)>
setPatientLockStepHookForTesting(std::function<void(PatientLockStep)> hook) {
    return std::exchange(patientLockStepHook(), std::move(hook));
}

std::chrono::milliseconds setPatientLockNoWaitBoundForTesting(std::chrono::milliseconds bound) {
    return std::chrono::milliseconds(patientLockNoWaitBound.exchange(bound.count()));
}

PatientLock lockPatient(fb::Attachment& db, fb::Transaction& tr, const QString& patientKey,
                        DBComponentLink* status) {
    return lockRowWaiting(db, tr, patientLockSql(), patientKey, status);
}

PatientLock lockPatientIfSoon(fb::Attachment& db, fb::Transaction& tr, const QString& patientKey,
                              DBComponentLink* status, int boundSeconds) {
    return lockRowWaiting(db, tr, patientLockSql(), patientKey, status,
                          std::min(boundSeconds, patientLockWaitSeconds()), false);
}

PatientsLock lockPatients(fb::Attachment& db, fb::Transaction& tr, QStringList patientKeys,
                          DBComponentLink* status) {
    // In the order of their keys, whatever order they are named in: two workstations taking the same
    // patients one after the other in opposite orders would each hold one and wait for the other's until
    // both bounds ran out.
    patientKeys.sort();
    patientKeys.removeDuplicates();
    qsizetype next = 0;
    while (next < patientKeys.size()) {
        // The locking reads that need not wait share one watch, and each has the whole bound on the clock:
        // over a slow link many of them together may take longer than one may.
        RowHolder holder = RowHolder::Unknown;
        try {
            fb::CancelWatch watch(db, noWaitBound());
            for (; next < patientKeys.size(); ++next) {
                if (!patientLockSelect(db, tr, watch, patientKeys[next]))
                    return {PatientLock::Gone, patientKeys[next]};
            }
            break;
        } catch (const fb::FbError& e) {
            if (!patientLockConflict(e))
                throw;
            holder = holderOf(db, e);
        }
        // Another transaction holds this one: the bounded wait with the window alive, as for a single
        // patient; those taken before stay held meanwhile.
        const PatientLock lock = lockRowAfterConflict(db, tr, patientLockSql(), patientKeys[next], status,
                                                      holder, patientLockWaitSeconds());
        if (lock != PatientLock::Held)
            return {lock, patientKeys[next]};
        ++next;
    }
    return {PatientLock::Held, QString()};
}

PatientLock lockRow(fb::Attachment& db, fb::Transaction& tr, const QString& table, const QString& keyColumn,
                    const QString& key, DBComponentLink* status) {
    return lockRowWaiting(db, tr, rowLockSql(table, keyColumn), key, status);
}

QString serverAnswerWaitStatus() {
    return QString::fromUtf8("Warte auf die Antwort der Datenbank …");
}

std::unique_ptr<fb::AnswerWaitWindow> serverAnswerWaitWindow(DBComponentLink* status, int boundSeconds) {
    return std::make_unique<ServerAnswerWait>(status, boundSeconds);
}

QString patientForBox(fb::Attachment& db, fb::Transaction& tr, const QString& patientKey) {
    try {
        fb::Statement st(&db, &tr);
        st.setSql(QStringLiteral(
            "select VCNAME_, VCVORNAME_, DTGEBDATUM_ from TBPATIENT_ where VCSURROGAT_ = :SUR"));
        st.param(QStringLiteral("SUR")).setString(patientKey);
        st.execute();
        if (st.next()) {
            const QString name = st.field(0).asString().trimmed();
            const QString vorname = st.field(1).asString().trimmed();
            const QDateTime geburt = wallClockFromVariant(st.field(2).asVariant());
            st.close();
            QString text = vorname.isEmpty() ? name : name + QStringLiteral(", ") + vorname;
            if (geburt.isValid())
                text += QStringLiteral(", geb. ") + geburt.date().toString(QStringLiteral("dd.MM.yyyy"));
            if (!text.isEmpty())
                return text;
        }
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Patientensperre: ") + messageOf(e));
    }
    return patientKey;
}

RowHolder rowHolder(fb::Attachment& db, qint64 holdingTransaction) {
    if (holdingTransaction <= 0 || !db.connected() || db.lost())
        return RowHolder::Unknown;
    try {
        fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
        tr.start();
        fb::Statement st(&db, &tr);
        st.setSql(QStringLiteral(
            "select t.MON$ATTACHMENT_ID, current_connection, h.MON$REMOTE_ADDRESS, a.MON$REMOTE_ADDRESS "
            "from MON$TRANSACTIONS t "
            "join MON$ATTACHMENTS h on h.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID "
            "join MON$ATTACHMENTS a on a.MON$ATTACHMENT_ID = current_connection "
            "where t.MON$TRANSACTION_ID = :T"));
        st.param(QStringLiteral("T")).setInt64(holdingTransaction);
        st.execute();
        RowHolder holder = RowHolder::Unknown;
        if (st.next()) {
            // The address the server saw, without a port it may add ("10.0.0.5/49152").
            const auto host = [&](int field) {
                return st.field(field).isNull()
                           ? QString()
                           : st.field(field).asString().trimmed().section(QLatin1Char('/'), 0, 0);
            };
            const QString holderHost = host(2);
            const QString ownHost = host(3);
            // The engine's number of the holding connection: this very connection, or another one this
            // connection's component keeps open on the same database (fb::heldAlongside, by the numbers
            // the engine gave those connections at their connects).
            const qint64 holderConnection = st.field(0).asInt64();
            if (holderConnection == st.field(1).asInt64() || fb::heldAlongside(db, holderConnection))
                holder = RowHolder::ThisProgram;
            else if (!holderHost.isEmpty() && !ownHost.isEmpty() &&
                     holderHost.compare(ownHost, Qt::CaseInsensitive) != 0)
                holder = RowHolder::OtherWorkstation;
        }
        st.close();
        tr.commit();
        return holder;
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Sperre: Halter nicht bestimmt: ") + messageOf(e));
        return RowHolder::Unknown;
    }
}

namespace {

// A refusal's text with the place where the engine told it: the texts say "an anderer Stelle" and
// "in einem Moment"; this program's other window lets go only when staff end their work there.
QString withHolder(QString text, RowHolder holder) {
    const QString anywhere = QStringLiteral(" an anderer Stelle ");
    if (holder == RowHolder::OtherWorkstation)
        return text.replace(anywhere, QStringLiteral(" an einem anderen Arbeitsplatz "));
    if (holder == RowHolder::ThisProgram)
        return text.replace(anywhere, QStringLiteral(" in einem anderen Fenster dieses Programms "))
            .replace(
                QStringLiteral("Bitte versuchen Sie es in einem Moment erneut."),
                QStringLiteral("Bitte versuchen Sie es erneut, sobald die Bearbeitung dort abgeschlossen "
                               "ist."));
    return text;
}

} // namespace

QString patientLockTimedOutText(const QString& was, const QString& patient) {
    const int seconds =
        patientLockLastWait.seconds >= 0 ? patientLockLastWait.seconds : patientLockWaitSeconds();
    const RowHolder holder = patientLockLastWait.holder;
    if (patientLockLastWait.nachBeginnGeaendert)
        return QStringLiteral(
                   "%1: Für den Patienten \"%2\" wurde an anderer Stelle gespeichert, nachdem diese "
                   "Daten gelesen wurden. An der Datenbank wurde nichts verändert. Bitte öffnen Sie "
                   "die Daten erneut.")
            .arg(was, patient);
    if (patientLockLastWait.abgebrochen)
        return withHolder(LoadStr(kPatientLockStrAbgebrochen).arg(was, patient), holder);
    // Refused without a wait, nothing is known of what is done with him elsewhere. What holds a patient
    // past the wait is a long examination save (a delete or a master-data save ends within moments):
    // telling staff he is being deleted would send them looking for a delete nobody made.
    if (seconds <= 0)
        return withHolder(LoadStr(kPatientLockStrInArbeit).arg(was, patient), holder);
    return withHolder(LoadStr(kPatientLockStrGespeichert).arg(was, patient).arg(seconds), holder);
}

} // namespace orv
