#pragma once

#include "fb/FbErrorText.h"
#include "platform/Error.h"

#include <QList>
#include <QString>

#include <functional>

namespace orv::fb {

// The one exception of the Firebird layer. It carries what the server (or the client library) said:
// the GDS codes of the status vector in order, the SQLCODE, the SQLSTATE and the interpreted message
// lines. A failure detected on this side (a value that cannot be bound, a field that does not exist)
// has no GDS codes, SQLCODE 0 and an empty SQLSTATE.
class FbError : public orv::Error {
public:
    FbError(const QString& message, QList<qint64> gdsCodes = {}, int sqlCode = 0, QString sqlState = {});

    // Builds the exception from a failed call's status vector; `context` names what was being done
    // and leads the message only when the server's text alone would not say it. `login` is named when
    // the server refuses it.
    static FbError fromStatus(const intptr_t* status, const QString& context = {},
                              const LoginOrigin& login = {});

    const QList<qint64>& gdsCodes() const noexcept { return gdsCodes_; }
    // The first GDS code, the number the original components called the InterBase error code.
    qint64 errorCode() const noexcept { return gdsCodes_.isEmpty() ? 0 : gdsCodes_.first(); }
    bool hasCode(qint64 code) const noexcept { return gdsCodes_.contains(code); }
    int sqlCode() const noexcept { return sqlCode_; }
    const QString& sqlState() const noexcept { return sqlState_; }

    // A no-wait record or lock conflict that clears when the other transaction ends.
    bool isLockConflict() const noexcept;
    // The number of the transaction that holds the row of a record conflict, as the engine named it
    // (isc_concurrent_transaction); 0 when it named none.
    qint64 holdingTransaction() const noexcept { return holdingTransaction_; }
    // The connection to the server broke (the network, the server gone or silent, the attachment ended by
    // an administrator): nothing more can be done over it.
    bool isConnectionLost() const noexcept;
    // What the failed call was doing as far as this layer knows it: a commit's failure may leave it
    // unknown whether it was stored.
    FailureStage stage() const noexcept { return stage_; }
    // The engine reported a failure none of the German sentences explains: the message then says only that
    // the database refused the call, with its code (the engine's text went to the debug output), and the
    // caller that knows the operation tells staff what was not done. False for an error this program raised.
    bool isUnexplained() const noexcept { return unexplained_; }
    // The message of an exception a practice's trigger or procedure raised (its own text for its staff);
    // empty for any other failure.
    const QString& practiceText() const noexcept { return practiceText_; }
    // The engine's own text of the failure (English, with the statement's names), for logs and the
    // maintenance tools' reports; empty for an error this program raised.
    const QString& engineText() const noexcept { return engineText_; }

private:
    FailureStage stage_ = FailureStage::Unknown;
    bool unexplained_ = false;
    QString practiceText_;
    QString engineText_;
    qint64 holdingTransaction_ = 0;
    QList<qint64> gdsCodes_;
    int sqlCode_ = 0;
    QString sqlState_;
};

// GDS codes this layer and its callers test for.
namespace gds {
inline constexpr qint64 deadlock = 335544336;              // isc_deadlock, SQLCODE -913
inline constexpr qint64 lockConflict = 335544345;          // isc_lock_conflict, SQLCODE -901
inline constexpr qint64 updateConflict = 335544451;        // isc_update_conflict
inline constexpr qint64 concurrentTransaction = 335544878; // isc_concurrent_transaction
inline constexpr qint64 unavailable = 335544375;           // isc_unavailable: no server to talk to
inline constexpr qint64 ioError = 335544344;               // isc_io_error
inline constexpr qint64 networkError = 335544721;          // isc_network_error
inline constexpr qint64 login = 335544472;                 // isc_login
} // namespace gds

// The record-level lock-conflict retry of the write operations. The older servers reported a no-wait
// conflict as SQLCODE -901; Firebird 3 reports a record conflict as isc_deadlock/isc_update_conflict/
// isc_concurrent_transaction (SQLCODE -913, SQLSTATE 40001) and keeps isc_lock_conflict (-901) for lock
// conflicts proper, so the retry keys on that set of codes.
//
// Runs `attempt`; when it throws a lock conflict, waits `sleepMs`, counts the retry and runs it again
// while the count does not exceed `retries`. The error of the last attempt, and any other exception,
// propagates. `retries` 0 thus means one attempt and, on a conflict, one wait before the error.
void runWithLockConflictRetry(int retries, int sleepMs, const std::function<void()>& attempt);

} // namespace orv::fb
