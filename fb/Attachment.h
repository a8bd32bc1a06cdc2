#pragma once

#include "fb/AnswerWait.h"
#include "fb/FbError.h"
#include "fb/FbText.h"

#include <ibase.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class QElapsedTimer;

namespace orv::fb {

class AnswerWatch;
class Attachment;
class CancelWatch;
class CancelWatchThread;
class StatementCache;
class Transaction;

// Objects that hold server resources of an attachment (statements, transactions, event
// registrations). The attachment tells them before it detaches, so they release their resources
// while the attachment still exists, and when it is destroyed, so they drop their pointer.
class AttachmentUser {
public:
    virtual void beforeDetach(Attachment& attachment) = 0;
    virtual void attachmentDestroyed(Attachment& attachment) = 0;

protected:
    virtual ~AttachmentUser() = default;
};

// One connection to a database, in the manner of the original database component: a database name
// (a file path alone for the embedded engine, "host/port:path" or "host:path" for a server), a list of
// "name=value" parameters ("user_name", "password", "sql_role_name", "lc_ctype"), the SQL dialect, a
// default transaction and the connected state. A connection over the network demands wire encryption and
// the Srp login of the server; a server that offers either not is refused.
class Attachment {
public:
    Attachment();
    virtual ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // The name and the parameters below are what the next connect uses; they may be set while connected.
    void setDatabaseName(const QString& name) { databaseName_ = name; }
    const QString& databaseName() const { return databaseName_; }
    // The name and the parameters the connection was made with (the last one, once it ended; before the
    // first connect, those set): whatever must reach the same database with the same login as this
    // connection takes these, not the ones set meanwhile for the next connect (a look at what a commit
    // without an answer left there, which may end that connection on the server by its number).
    const QString& connectedDatabaseName() const {
        return connectedOnce_ ? connectedName_ : databaseName_;
    }
    const QStringList& connectedParams() const { return connectedOnce_ ? connectedParams_ : params_; }

    // Parameter lines as "name=value". Setting a value replaces the line of that name; an empty value
    // removes the line, so an empty user name or password is never sent to the server.
    const QStringList& params() const { return params_; }
    // A login set anew here no longer comes from where setPasswordOrigin said.
    void setParams(const QStringList& params) {
        params_ = params;
        passwordOrigin_.clear();
    }
    void setParamValue(const QString& name, const QString& value);
    QString paramValue(const QString& name) const;

    // Where the password of the login comes from and what staff are to do when the server refuses it,
    // as sentences of the layer that keeps the settings, told with a refused login; empty when the caller
    // set the login itself. Set after the login.
    const QString& passwordOrigin() const { return passwordOrigin_; }
    void setPasswordOrigin(const QString& sentences) { passwordOrigin_ = sentences; }

    // How long a connect to a server waits for it to answer before it fails, in seconds (the client
    // library's own default is three minutes, in which the window would not react). 0: the library's.
    static constexpr int kDefaultConnectTimeout = 15;
    void setConnectTimeout(int seconds) { connectTimeout_ = seconds; }
    int connectTimeout() const { return connectTimeout_; }

    // 3 for the system's databases; 1 for the connection wizard's attachment.
    void setSqlDialect(int dialect) { dialect_ = dialect; }
    int sqlDialect() const { return dialect_; }

    void setDefaultTransaction(Transaction* transaction) { defaultTransaction_ = transaction; }
    Transaction* defaultTransaction() const { return defaultTransaction_; }

    bool connected() const { return handle_ != 0; }
    // Numbers the connections of this process: a new number for every connect, unchanged while the
    // attachment stays connected (what was learnt about the database holds as long as it is the same).
    quint64 connectionNumber() const { return connected() ? connection_ : 0; }
    // When the engine created the connected database, as it keeps it in the header: a restore of a backup
    // makes a new database with a new stamp, also over the same path, and starts its transaction numbers
    // again. Asked of the engine once per connection, with the connect.
    qint64 creationStamp();
    // The engine's next transaction number (isc_info_next_transaction) when this connection was made,
    // asked with the creation stamp right after the connect: every transaction the database started
    // before has a lower number. 0 when not connected or the engine did not give it.
    qint64 nextTransactionAtConnect() const {
        return connected() && nextAtConnectConnection_ == connection_ ? nextAtConnect_ : 0;
    }
    // The database's life as the administrator set it: the GUID of the line "Datenbankstand {…}" of the
    // database's own description (see DatabaseLife); empty when it names none or could not be read. Read
    // once per connection, at the first question (one statement in committedReads()), and kept for it:
    // the attachment stays on the database file it opened.
    QString databaseLife();
    // The number of the latest connect made in this process: every attachment whose connectionNumber() is
    // at most this was connected then.
    static quint64 latestConnectionNumber();
    // Tests: the engine's answer about the database's creation stamp (and next transaction) counts as not
    // given.
    static void refuseDatabaseLifeForTesting(bool refuse);
    // Connecting an open attachment or disconnecting a closed one does nothing.
    void setConnected(bool value);
    void connect();
    // Cancels the event registrations, releases the statements, rolls back the active transactions
    // (nothing is committed on the caller's behalf) and detaches. A detach the server refuses (a
    // transaction it holds that this side could not roll back) ends the attachment by force, so that
    // the server rolls back what it held.
    void disconnect();

    // Creates the database named by databaseName() with the parameters (its default character set is
    // lc_ctype) and leaves the attachment connected to it. With `forcedWrites` false the engine does not
    // wait for each page to reach the disk; a database created so must get them switched on
    // (setForcedWrites) before it holds anything that must survive a crash.
    void createDatabase(int pageSize = 0, bool forcedWrites = true);
    // Sets the forced-writes flag in the header of the database named by databaseName(), as
    // "gfix -write sync|async" does, over a short attachment of its own with the parameters (the
    // database owner or SYSDBA). Every attachment of this process shares the setting at once.
    void setForcedWrites(bool on);
    // Drops the connected database (the file is removed by whoever owns it, the server or this process).
    void dropDatabase();

    TextEncoding textEncoding() const { return encoding_; }
    isc_db_handle* handle() { return &handle_; }

    // A bound on the clock for each call this attachment makes to the server (a prepare, an execute, a
    // fetch, a blob segment, a commit, the detach): the engine's time-outs end a wait only while the
    // server answers, and a server that stopped answering (its process halted, the network cut) would
    // hold the call, and the window that made it, for as long as that lasts. A call without an answer
    // by `bound` is cancelled (AnswerWatch). Zero, the default, leaves every call to the engine and the
    // network; an owner that knows how long its calls may take sets one.
    void setAnswerBound(std::chrono::milliseconds bound,
                        std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    std::chrono::milliseconds answerBound() const;
    // Since the last connect a call was cancelled by that bound (the server did not answer in time) or
    // failed because the connection broke: nothing more can be done over it, and its owner lets go of it
    // and connects anew.
    bool lost() const;
    // Takes the connection for lost (see lost()): the server still holds something of this desk that
    // could not be ended over it; the next operation lets go of the connection, and the server ends
    // what it held with it.
    void markLost() { broken_.store(true, std::memory_order_release); }

    // A rollback refused on the window's thread while a call of this attachment waited with the window
    // alive (nothing reached the server, which still holds the transaction and the rows it locked):
    // carried out as soon as the last such wait is over, before the window's thread makes another call.
    // Where that rollback fails the connection is taken for lost (markLost).
    void rollBackOnceFree(isc_tr_handle transaction);

    // What keeps the window alive while a call made on the window's thread waits for the server past
    // kAnswerWaitMoment (see run below); none (the default): such a call blocks the thread until it ends.
    // Only a connection over the network hands its calls over: the embedded engine runs in this process,
    // and handing each of its calls (a few microseconds each) to another thread would cost more than the
    // call itself.
    void setAnswerWait(AnswerWaitWindowFactory factory) { answerWait_ = std::move(factory); }
    const AnswerWaitWindowFactory& answerWait() const { return answerWait_; }
    // A call of this attachment made on the window's thread is waiting while the window's events run
    // (here or in a wait of the caller's own, WindowAliveScope). What those events would start on this
    // attachment meanwhile is refused on that thread (see run): it would interleave with the waiting
    // operation, or wait behind its call in the client library with the window frozen again.
    bool waitingWithWindowAlive() const { return aliveWaits_.load(std::memory_order_acquire) > 0; }
    // When the last of them ends, the rollbacks refused meanwhile are carried out (rollBackOnceFree).
    class WindowAliveScope {
    public:
        explicit WindowAliveScope(Attachment& db) : db_(db) { ++db_.aliveWaits_; }
        ~WindowAliveScope() { db_.aliveWaitEnded(); }
        WindowAliveScope(const WindowAliveScope&) = delete;
        WindowAliveScope& operator=(const WindowAliveScope&) = delete;

    private:
        Attachment& db_;
    };

    // One call to the server under the attachment's answer bound; nothing without one, and nothing while
    // a CancelWatch of the caller's own bounds what runs on the attachment (a wait for another
    // workstation's lock, which may take longer). Costs a lock and no system call in the usual case.
    class BoundedCall {
    public:
        // Whether staff may give the call up in the wait window: not a commit, which the server may have
        // carried out although its answer does not come, nor a rollback or detach, which a connection
        // closed on this side would leave to the server with its row locks until it notices.
        enum class StaffCancel { Allowed, NotAllowed };
        // `status`: the call's status vector, looked at when the call is over (a broken connection
        // marks the attachment lost).
        BoundedCall(Attachment* db, ISC_STATUS* status, StaffCancel staffCancel = StaffCancel::Allowed);
        ~BoundedCall();
        BoundedCall(const BoundedCall&) = delete;
        BoundedCall& operator=(const BoundedCall&) = delete;

        // Makes the call (a client library function returning its status). On the window's thread of an
        // attachment with an answer wait it runs on the attachment's runner thread while this one waits;
        // past kAnswerWaitMoment the wait keeps the window alive, and staff's "Abbrechen" cancels the call
        // (fb_cancel_raise through a CancelWatch, which closes the connection when the server does not
        // hear it). Refused on the window's thread while another call of the attachment waits so: the
        // status then says isc_cancelled, and nothing reaches the server.
        // Refused on the window's thread (see run): the call will not reach the server.
        bool refused() const { return mode_ == Mode::Refused; }

        template <class Call> ISC_STATUS run(Call&& call) {
            if (mode_ == Mode::Direct)
                return call();
            return runAway(&invokeCall<std::remove_reference_t<Call>>, &call);
        }

    private:
        enum class Mode { Direct, Runner, Refused };
        template <class Call> static ISC_STATUS invokeCall(void* call) {
            return (*static_cast<Call*>(call))();
        }
        ISC_STATUS runAway(CallRunner::Invoke invoke, void* call);
        void endWatch();

        Attachment* db_;
        ISC_STATUS* status_;
        AnswerWatch* watch_ = nullptr;
        Mode mode_ = Mode::Direct;
        StaffCancel staffCancel_;
    };

    void addUser(AttachmentUser* user);
    void removeUser(AttachmentUser* user);

    // The prepared statements this attachment keeps for the checks that run with every save and delete;
    // emptied when it disconnects and when it runs DDL.
    StatementCache& statementCache();
    // Lets go of the statements kept (the tables beneath them changed).
    void forgetKeptStatements();

    // A read-only read-committed transaction kept open for reads of what is committed at this moment
    // (the change checks read there the row version another transaction's lock was placed on): each of
    // its statements sees every commit made before it runs, and the engine counts such a transaction as
    // committed from its start, so that it holds back no garbage collection however long it stays open.
    // Started at the first use; one started on an earlier connection is let go of and a new one started,
    // and a disconnect rolls it back as every transaction. Used by one thread at a time, as the
    // attachment's other calls.
    Transaction& committedReads();

protected:
    // The connect step; a derived connection may add to it (the self-starting connection retries).
    virtual void doConnect();
    // Attaches with the current settings; raises FbError on failure.
    void attachToDatabase();

private:
    void aliveWaitEnded();
    // Ends the attachment whose detach the server refused (`refusal`), so that the server rolls back
    // what it still holds of it; false when the client library would not end it.
    bool endByForce(const FbError& refusal);
    QByteArray buildDpb(bool forCreate, int pageSize, int forcedWrites = -1) const;
    FbError attachFailure(const intptr_t* status, const QElapsedTimer& waited) const;

    QString databaseName_;
    QStringList params_;
    QString connectedName_;
    QStringList connectedParams_;
    bool connectedOnce_ = false;
    QString passwordOrigin_;
    int dialect_ = 3;
    int connectTimeout_ = kDefaultConnectTimeout;
    Transaction* defaultTransaction_ = nullptr;
    isc_db_handle handle_ = 0;
    quint64 connection_ = 0;
    TextEncoding encoding_ = TextEncoding::Win1252;
    std::vector<AttachmentUser*> users_;
    std::unique_ptr<AnswerWatch> answerWatch_;
    std::unique_ptr<StatementCache> statementCache_;
    std::unique_ptr<Transaction> committedReads_;
    quint64 committedReadsConnection_ = 0; // the connection it was started on
    qint64 creationStamp_ = 0;
    quint64 creationStampConnection_ = 0; // the connection it was read on
    QString life_;
    quint64 lifeConnection_ = 0; // the connection it was read on
    qint64 nextAtConnect_ = 0;
    quint64 nextAtConnectConnection_ = 0; // the connection it was read on
    // Asks the engine for the creation stamp and, with `next`, the next transaction number in one
    // request; throws when it did not give them.
    void askDatabaseLife(qint64& stamp, qint64* next);
    // Right after a connect: both, kept for this connection; left unknown when it fails.
    void learnCreationStamp();
    // Serves the CancelWatches, kept while the attachment lives.
    std::unique_ptr<CancelWatchThread> cancelThread_;
    friend class CancelWatch;
    std::atomic<int> ownWatches_ = 0;  // CancelWatches living on this attachment
    std::atomic<bool> broken_ = false; // a call failed for a broken connection since the connect
    AnswerWaitWindowFactory answerWait_;
    // Connected over the network, where an answer can fail to come (a halted server, a cut line); the
    // embedded engine answers from this process once it has done the work.
    bool network_ = false;
    std::unique_ptr<CallRunner> runner_;          // made at the first call that runs on it
    std::atomic<int> aliveWaits_ = 0;             // waits with the window alive on this attachment
    std::vector<isc_tr_handle> refusedRollbacks_; // only touched on the window's thread
};

// Installs `probe`, called on the window's thread just before each rollback refused during a wait is
// carried out (Attachment::rollBackOnceFree), for every attachment of the process (empty: none); for tests
// only.
void setCatchUpRollbackProbe(std::function<void(Attachment&)> probe);

// The embedded engine keeps its lock files in FIREBIRD_LOCK. When that is unset it is pointed at a
// private per-user folder (created 0700, checked to belong to this user) before the first attach; when
// that name is taken by a folder that is not this user's own and private (made first by another local
// user, or a link), a private folder with a name of its own is used instead, never the taken one.
// Sharing that folder is safe only because the embedded engine runs in ServerMode Super and so opens a
// database file exclusively. Returns the folder in use (empty when it could not be made private).
QString ensurePrivateLockFolder();

} // namespace orv::fb
