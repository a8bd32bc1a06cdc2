#include "fb/Transaction.h"

#include "fb/FbError.h"

#include <algorithm>

namespace orv::fb {

namespace {

LoginOrigin commitFailure() {
    LoginOrigin context;
    context.stage = FailureStage::Commit;
    return context;
}

// A failed commit the server did not answer: what it did with the commit is unknown. The codes are the
// client library's own for a connection that gave no answer (also after the answer bound closed it on
// this side, fb_cancel_abort); a refusal the server sent (the attachment shut down, the call cancelled,
// a constraint) is an answer, and the commit did not happen.
bool commitUnanswered(const FbError& error) {
    for (qint64 code : {qint64(isc_net_read_err), qint64(isc_net_write_err), qint64(isc_network_error),
                        qint64(isc_conn_lost), qint64(isc_lost_db_connection)})
        if (error.hasCode(code))
            return !error.hasCode(isc_cancelled) && !error.hasCode(isc_att_shutdown) &&
                   !error.hasCode(isc_shutdown);
    return false;
}

} // namespace

namespace {

// The transaction existence block of isc_start_multiple: one per attachment.
struct Teb {
    isc_db_handle* db;
    ISC_LONG tpbLength;
    const char* tpb;
};

struct TpbName {
    const char* name;
    char tag;
};
constexpr TpbName kTpbNames[] = {
    {"consistency", isc_tpb_consistency},
    {"concurrency", isc_tpb_concurrency},
    {"shared", isc_tpb_shared},
    {"protected", isc_tpb_protected},
    {"exclusive", isc_tpb_exclusive},
    {"wait", isc_tpb_wait},
    {"nowait", isc_tpb_nowait},
    {"read", isc_tpb_read},
    {"write", isc_tpb_write},
    {"read_committed", isc_tpb_read_committed},
    {"rec_version", isc_tpb_rec_version},
    {"no_rec_version", isc_tpb_no_rec_version},
    {"no_auto_undo", isc_tpb_no_auto_undo},
    {"ignore_limbo", isc_tpb_ignore_limbo},
    {"autocommit", isc_tpb_autocommit},
};

} // namespace

QStringList Transaction::readCommittedParams() {
    return {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")};
}

QStringList Transaction::readOnlyCommittedParams() {
    return {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version"),
            QStringLiteral("nowait")};
}

Transaction::Transaction(Attachment* database, QStringList params) : params_(std::move(params)) {
    buildTpb(); // reject unknown parameters at once, before registering anywhere
    if (database) {
        addDatabase(database);
    }
}

Transaction::~Transaction() {
    if (active()) {
        try {
            rollback();
        } catch (...) {
            // The server rolls back what a lost connection leaves open.
        }
    }
    const auto users = users_;
    for (TransactionUser* user : users) {
        user->transactionDestroyed(*this);
    }
    for (Attachment* db : databases_) {
        db->removeUser(this);
    }
}

void Transaction::setParams(const QStringList& params) {
    const QStringList old = params_;
    params_ = params;
    try {
        buildTpb();
    } catch (...) {
        params_ = old;
        throw;
    }
}

QByteArray Transaction::buildTpb() const {
    QByteArray tpb;
    if (params_.isEmpty()) {
        return tpb; // server default
    }
    tpb.append(char(isc_tpb_version3));
    for (const QString& raw : params_) {
        const QString p = raw.trimmed();
        if (p.isEmpty()) {
            continue;
        }
        if (p.startsWith(QLatin1String("lock_timeout"), Qt::CaseInsensitive)) {
            bool ok = false;
            const quint32 seconds = p.section(QLatin1Char('='), 1).trimmed().toUInt(&ok);
            if (!ok) {
                throw FbError(QStringLiteral("Ungültiger Transaktionsparameter \"%1\"").arg(p));
            }
            tpb.append(char(isc_tpb_lock_timeout));
            tpb.append(char(4));
            for (int i = 0; i < 4; ++i) {
                tpb.append(static_cast<char>((seconds >> (8 * i)) & 0xff));
            }
            continue;
        }
        const auto* known = std::find_if(std::begin(kTpbNames), std::end(kTpbNames), [&](const TpbName& n) {
            return p.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0;
        });
        if (known == std::end(kTpbNames)) {
            throw FbError(QStringLiteral("Unbekannter Transaktionsparameter \"%1\"").arg(p));
        }
        tpb.append(known->tag);
    }
    return tpb;
}

void Transaction::setDefaultDatabase(Attachment* database) {
    if (active()) {
        throw FbError(
            QStringLiteral("Die Datenbank einer aktiven Transaktion kann nicht gewechselt werden."));
    }
    if (!databases_.empty()) {
        databases_.front()->removeUser(this);
        databases_.erase(databases_.begin());
    }
    if (database) {
        std::erase(databases_, database);
        databases_.insert(databases_.begin(), database);
        database->addUser(this);
    }
}

void Transaction::addDatabase(Attachment* database) {
    if (!database || std::find(databases_.begin(), databases_.end(), database) != databases_.end()) {
        return;
    }
    if (active()) {
        throw FbError(QStringLiteral("Einer aktiven Transaktion kann keine Datenbank hinzugefügt werden."));
    }
    databases_.push_back(database);
    database->addUser(this);
}

void Transaction::removeDatabase(Attachment* database) {
    if (active()) {
        throw FbError(QStringLiteral("Die Datenbank einer aktiven Transaktion kann nicht entfernt werden."));
    }
    if (database) {
        database->removeUser(this);
    }
    std::erase(databases_, database);
}

void Transaction::start() {
    if (active()) {
        throw FbError(QStringLiteral("Die Transaktion ist bereits aktiv."));
    }
    if (databases_.empty()) {
        throw FbError(QStringLiteral("Der Transaktion ist keine Datenbank zugeordnet."));
    }
    const QByteArray tpb = buildTpb();
    std::vector<Teb> tebs;
    for (Attachment* db : databases_) {
        if (!db->connected()) {
            throw FbError(QStringLiteral("Die Datenbank der Transaktion ist nicht verbunden."));
        }
        tebs.push_back(
            Teb{db->handle(), static_cast<ISC_LONG>(tpb.size()), tpb.isEmpty() ? nullptr : tpb.constData()});
    }
    ISC_STATUS_ARRAY status;
    isc_tr_handle handle = 0;
    Attachment::BoundedCall call(databases_.front(), status);
    if (call.run([&] {
            return isc_start_multiple(status, &handle, static_cast<short>(tebs.size()), tebs.data());
        })) {
        throw FbError::fromStatus(status);
    }
    handle_ = handle;
}

void Transaction::requireActive() const {
    if (!active()) {
        throw FbError(QStringLiteral("Die Transaktion ist nicht aktiv."));
    }
}

void Transaction::notifyEnding() {
    const auto users = users_;
    for (TransactionUser* user : users) {
        user->transactionEnding(*this);
    }
}

void Transaction::notifyOutcome(bool committed) {
    // A user may leave the list while it is told (it has nothing more to wait for).
    const auto users = users_;
    for (TransactionUser* user : users) {
        if (std::find(users_.begin(), users_.end(), user) == users_.end()) {
            continue;
        }
        if (committed) {
            user->transactionCommitted(*this);
        } else {
            user->transactionRolledBack(*this);
        }
    }
}

void Transaction::commit() {
    requireActive();
    notifyEnding();
    ISC_STATUS_ARRAY status;
    ISC_STATUS failed = 0;
    {
        Attachment::BoundedCall call(defaultDatabase(), status,
                                     Attachment::BoundedCall::StaffCancel::NotAllowed);
        failed = call.run([&] { return isc_commit_transaction(status, &handle_); });
    }
    if (failed) {
        // still active: the caller may roll back
        const FbError error = FbError::fromStatus(status, {}, commitFailure());
        if (commitUnanswered(error))
            throw CommitOutcomeUnknown(error);
        throw error;
    }
    handle_ = 0;
    notifyOutcome(true);
}

void Transaction::forgetCommitted() {
    requireActive();
    handle_ = 0;
    notifyOutcome(true);
}

void Transaction::commitRetaining() {
    requireActive();
    ISC_STATUS_ARRAY status;
    Attachment::BoundedCall call(defaultDatabase(), status, Attachment::BoundedCall::StaffCancel::NotAllowed);
    if (call.run([&] { return isc_commit_retaining(status, &handle_); })) {
        throw FbError::fromStatus(status, {}, commitFailure());
    }
    notifyOutcome(true);
}

void Transaction::rollback() {
    requireActive();
    notifyEnding();
    ISC_STATUS_ARRAY status;
    ISC_STATUS failed = 0;
    bool refused = false;
    {
        // Not given up by staff: a connection closed on this side would leave the transaction and its
        // row locks on the server until it notices.
        Attachment::BoundedCall call(defaultDatabase(), status,
                                     Attachment::BoundedCall::StaffCancel::NotAllowed);
        refused = call.refused();
        failed = call.run([&] { return isc_rollback_transaction(status, &handle_); });
    }
    if (failed) {
        // The handle is let go of either way: kept, the transaction would count as active, and the next
        // start on it (startIfInactive) would carry on with the work that was to be undone. What the server
        // still holds is ended by the attachment: a refused rollback once the wait that refused it is
        // over, a refusal the server answered with the connection (taken for lost, so that the next
        // operation connects anew; the detach of this one ends it, by force where the server refuses it
        // for this transaction). A connection that is gone leaves nothing to roll back; the server
        // undoes the work when it notices.
        const FbError error = FbError::fromStatus(status);
        if (Attachment* db = defaultDatabase(); refused && db) {
            db->rollBackOnceFree(handle_);
        } else if (!error.isConnectionLost()) {
            for (Attachment* held : databases_)
                if (!held->lost())
                    held->markLost();
        }
        handle_ = 0;
        notifyOutcome(false);
        throw error;
    }
    handle_ = 0;
    notifyOutcome(false);
}

void Transaction::rollbackRetaining() {
    requireActive();
    ISC_STATUS_ARRAY status;
    Attachment::BoundedCall call(defaultDatabase(), status, Attachment::BoundedCall::StaffCancel::NotAllowed);
    if (call.run([&] { return isc_rollback_retaining(status, &handle_); })) {
        throw FbError::fromStatus(status);
    }
    notifyOutcome(false);
}

void Transaction::addUser(TransactionUser* user) {
    if (std::find(users_.begin(), users_.end(), user) == users_.end()) {
        users_.push_back(user);
    }
}

void Transaction::removeUser(TransactionUser* user) {
    std::erase(users_, user);
}

void Transaction::beforeDetach(Attachment&) {
    if (active()) {
        try {
            rollback();
        } catch (const FbError&) {
            // The detach that follows ends whatever the server still holds.
        }
    }
}

void Transaction::attachmentDestroyed(Attachment& attachment) {
    std::erase(databases_, &attachment);
}

} // namespace orv::fb
