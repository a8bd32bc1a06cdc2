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
// reading and writing, held (see TempFileHold) for as long as it is open. Throws TempFileError when no
// file can be created.
std::unique_ptr<QFile> createTempFile(const QString& tag, const QString& extension = QStringLiteral(".TMP"));

// Marks a temporary file as in use for as long as the object lives, so that no start of a process (of
// this user, the program's or a host's) takes it for a leftover: a shared lock on a descriptor of its own.
// The lock is an open-file-description lock, which the blob files' sharing locks (flock) neither see nor
// disturb.
class TempFileHold {
public:
    TempFileHold() = default;
    // Holds the existing file; throws TempFileError when it is gone or cannot be held.
    explicit TempFileHold(const QString& path);
    TempFileHold(TempFileHold&& other) noexcept;
    TempFileHold& operator=(TempFileHold&& other) noexcept;
    TempFileHold(const TempFileHold&) = delete;
    TempFileHold& operator=(const TempFileHold&) = delete;
    ~TempFileHold();

    bool isHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// True when `path` names a file directly in the temporary folder.
bool isInTempFolder(const QString& path);
// Holds `path` when it is an existing file of the temporary folder; otherwise, or when it cannot be held,
// the result holds nothing.
TempFileHold holdIfTemporary(const QString& path);

// Removes the blob values' files that runs cut short left in the temporary folder ("EDB*.TMP",
// "UZP*.TMP", "EDZ*.ZIP" and the packer's "EDZ*.ZIP.*"): each one nobody holds. An archive is written by
// name before it can be held, so one changed in the last ten minutes stays for a later start. Returns the
// number of files removed.
int removeLeftoverTempFiles();

} // namespace orv
