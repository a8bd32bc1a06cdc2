#pragma once

#include <QList>
#include <QString>

namespace orv::fb {

// Where the password of a refused login comes from, for the sentence that tells staff where to put it
// right: the login, the setting that holds its password and the settings file (empty when unknown).
struct LoginOrigin {
    QString user;
    QString setting;
    QString file;
};

// For the failures staff meet (server not reachable or refusing an unencrypted wire or the old login,
// database file not found, shut down or held open by another program or engine, login refused, disk full,
// data locked by another workstation, a record or blob referred to deleted meanwhile): a German sentence
// that says what happened and what to do; otherwise empty. The codes are the GDS chain of the failure,
// the next two the operating system's error number the engine passed on (0 when none). A server passes
// its system's error on as text only: the engine's text then tells the file system's answers apart. A
// refused login names `login` when it is known.
QString explainFailure(const QList<qint64>& codes, qint64 unixError = 0, qint64 windowsError = 0,
                       const QString& engineText = {}, const LoginOrigin& login = {});

// The message a box shows: the explanation, and below it the engine's own text and code as detail; the
// engine's text alone when there is no explanation. FbError::fromStatus builds its message with it.
QString withExplanation(const QString& engineText, const QList<qint64>& codes, qint64 unixError = 0,
                        qint64 windowsError = 0, const LoginOrigin& login = {});

} // namespace orv::fb
