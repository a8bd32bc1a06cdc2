#pragma once

#include <QList>
#include <QString>

namespace orv::fb {

// For the failures staff meet (server not reachable, database file not found or held open by another
// program or engine, login refused, disk full, data locked by another workstation): a German sentence
// that says what happened and what to do; otherwise empty. The codes are the GDS chain of the failure,
// the next two the operating system's error number the engine passed on (0 when none). A server passes
// its system's error on as text only: the engine's text then tells the file system's answers apart.
QString explainFailure(const QList<qint64>& codes, qint64 unixError = 0, qint64 windowsError = 0,
                       const QString& engineText = {});

// The message a box shows: the explanation, and below it the engine's own text and code as detail; the
// engine's text alone when there is no explanation. FbError::fromStatus builds its message with it.
QString withExplanation(const QString& engineText, const QList<qint64>& codes, qint64 unixError = 0,
                        qint64 windowsError = 0);

} // namespace orv::fb
