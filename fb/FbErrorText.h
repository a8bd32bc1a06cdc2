#pragma once

#include <QList>
#include <QString>

namespace orv::fb {

// What the failed call was doing, as far as a sentence for staff depends on it.
enum class FailureStage {
    Unknown, // reading or writing inside a transaction
    Connect, // attaching to the database: nothing was being stored yet
    Commit,  // ending a transaction with its commit: whether it reached the server may be unknown
};

// Who a refused login was and where its password comes from, for the sentence that tells staff where to
// put it right; and for a connect, the server as the settings name it ("praxis-srv/30500") and how long
// the connect waited.
struct LoginOrigin {
    QString user;
    // Where the password is kept and what staff are to do about a refused one, as whole German sentences
    // made by the layer that knows the settings (this layer knows none); empty when the caller set the
    // login itself.
    QString passwordOrigin;
    QString server;
    // Whole seconds the failed connect waited for the server; 0 when it failed at once (a refused port, an
    // unknown host, a malformed name) or when not known: only a wait that happened is told.
    int waitedSeconds = 0;
    FailureStage stage = FailureStage::Unknown;
};

// For the failures staff meet (server not reachable, not answering in time, or refusing an unencrypted wire
// or the old login; a connection lost during work or its commit; database file not found, corrupt, left in
// its backup state, shut down or held open by another program or engine; login refused; disk full; data
// locked by another workstation; a record or blob referred to deleted meanwhile): a German sentence that
// says what happened, whether anything was stored, and what to do; otherwise empty. The codes are the GDS
// chain of the failure, the next two the operating system's error number the engine passed on (0 when none).
// A server passes its system's error on as text only: the engine's text then tells the file system's answers
// apart. A refused login names `login` when it is known.
QString explainFailure(const QList<qint64>& codes, qint64 unixError = 0, qint64 windowsError = 0,
                       const QString& engineText = {}, const LoginOrigin& login = {});

// The message a box shows: the explanation, or without one a sentence that the database refused the call,
// and the engine's code; its English text goes to the debug output only (FbError::fromStatus, which builds
// its message with it).
QString withExplanation(const QString& engineText, const QList<qint64>& codes, qint64 unixError = 0,
                        qint64 windowsError = 0, const LoginOrigin& login = {});

} // namespace orv::fb
