#pragma once

#include "platform/Error.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>

namespace orv {

class TempFileError : public Error {
public:
    using Error::Error;
};

// "%04i%02i%02i%02i%02i%02i%03i" of the local time: year to millisecond, 17 digits.
QString Zeitstempel(const QDateTime& when = QDateTime::currentDateTime());

// The private per-user folder for temporary files: "orvelle-<uid>" in the system's temporary folder
// ($TMPDIR or /tmp), created with mode 0700 and refused when another user owns it or it is a link.
// Ends without a slash.
QString tempFolder();
// For tests: another folder (created like the default); empty returns to the default.
void setTempFolder(const QString& path);

// A name for a new temporary file: the folder, the three-letter tag, the first 14 digits of Zeitstempel(),
// the first eight characters of a new GUID's text (lower case) and the extension (".TMP" unless
// another is given, such as ".PDF"), e.g. ".../EDB202210180905031b4e28ba.TMP".
QString makeTempFileName(const QString& tag, const QString& extension = QStringLiteral(".TMP"));

// Creates a new, empty temporary file under such a name (exclusively, mode 0600) and returns it open for
// reading and writing. Throws TempFileError when no file can be created.
std::unique_ptr<QFile> createTempFile(const QString& tag, const QString& extension = QStringLiteral(".TMP"));

} // namespace orv
