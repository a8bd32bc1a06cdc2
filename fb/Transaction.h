#pragma once

#include "fb/Attachment.h"

#include <ibase.h>

#include <QStringList>

#include <vector>

namespace orv::fb {

// A commit that got no answer: the connection broke or the answer bound cut the call off after the
// commit may have been sent. The server may have carried it out, or may still carry it out once it reads
// what was sent; only a look at the database after the server has let go of the connection can tell.
// The message says that it is not certain whether the changes were stored.
class CommitOutcomeUnknown : public FbError {
public:
    explicit CommitOutcomeUnknown(const FbError& error) : FbError(error) {}
};

// Objects whose server state ends with the transaction (open cursors).
class TransactionUser {
public:
    virtual void transactionEnding(Transaction& transaction) = 0;
    virtual void transactionDestroyed(Transaction& transaction) = 0;
    // After the outcome is settled: the work is kept (a commit, also a retaining one) or undone.
    virtual void transactionCommitted(Transaction&) {}
    virtual void transactionRolledBack(Transaction&) {}

protected:
    virtual ~TransactionUser() = default;
};

// A transaction over one attachment (or several, for a two-database transaction), with its parameter
// block given as the original components wrote it: "read_committed", "rec_version", "nowait",
// "concurrency", "wait", "read", "write", ... An empty list means the server's default (concurrency,
// wait, write). Any number of transactions may run on one attachment. A transaction still active when
// it is destroyed, or when one of its attachments disconnects, is rolled back.
class Transaction : public AttachmentUser {
public:
    // The system's default: read committed with record versions, no waiting on locks.
    static QStringList readCommittedParams();
    // The same for a transaction that only reads: starting it writes no page, where the start of a
    // read-write transaction rewrites the database header (one synchronous write under forced writes).
    static QStringList readOnlyCommittedParams();

    explicit Transaction(Attachment* database = nullptr, QStringList params = readCommittedParams());
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void setParams(const QStringList& params);
    const QStringList& params() const { return params_; }

    // The first database is the default one (statements without an attachment of their own use it).
    void setDefaultDatabase(Attachment* database);
    Attachment* defaultDatabase() const { return databases_.empty() ? nullptr : databases_.front(); }
    void addDatabase(Attachment* database);
    void removeDatabase(Attachment* database);
    const std::vector<Attachment*>& databases() const { return databases_; }

    bool active() const { return handle_ != 0; }
    void start();
    void startIfInactive() {
        if (!active())
            start();
    }
    // Raises CommitOutcomeUnknown when the commit got no answer; any other failure (an answer of the
    // server refusing it) leaves the transaction uncommitted and active.
    void commit();
    // After a commit without an answer (CommitOutcomeUnknown) that a look at the database found carried
    // out: the transaction is over on the server. Lets go of the handle without a call (the connection
    // that lost the answer is let go of by its owner) and tells the users it was committed.
    void forgetCommitted();
    void commitRetaining();
    void rollback();
    void rollbackRetaining();

    isc_tr_handle* handle() { return &handle_; }

    void addUser(TransactionUser* user);
    void removeUser(TransactionUser* user);

    void beforeDetach(Attachment& attachment) override;
    void attachmentDestroyed(Attachment& attachment) override;

private:
    QByteArray buildTpb() const;
    void notifyEnding();
    void notifyOutcome(bool committed);
    void requireActive() const;

    QStringList params_;
    std::vector<Attachment*> databases_;
    isc_tr_handle handle_ = 0;
    std::vector<TransactionUser*> users_;
};

} // namespace orv::fb
