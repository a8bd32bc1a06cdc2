#pragma once

// A settings file on the disk: reading it whole, the lock that serialises its writers, writes in place (a
// file with several names) and by replacing it, the copies set aside beside it, and putting back a write
// that was cut short. Used by the settings store only.

#include "platform/Registry.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <utility>

namespace orv::settings {

QString errnoText(int err);
// The cause of a failed file operation as the user is told it: the usual ones in German, others in the
// system's words.
QString causeText(int err);

// A settings file, its folder, lock or temporary file that cannot be read or written: what failed and the
// system's error number, for the box that tells the user.
class StoreFailure : public RegistryError {
public:
    StoreFailure(const QString& what, const QString& file, int err)
        : RegistryError(QStringLiteral("%1 %2: %3").arg(what, file, errnoText(err))), err_(err) {}
    int err() const { return err_; }

private:
    int err_;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Fd old(fd_);
            fd_ = other.release();
        }
        return *this;
    }

private:
    int fd_;
};

bool isSymLink(const QString& path);
// The file a settings path stands for: the one a link points to, or the path itself.
QString fileBehind(const QString& path);

enum class ReadResult { Read, Missing, NotAFile, Failed };
// Reads a whole settings file. Only a regular file is read: a FIFO, a device or a folder in its place
// (or a file in place of its folder) is NotAFile, found without waiting for a writer that never comes.
// Failed sets *err.
ReadResult readFile(const QString& path, QByteArray* out, int* err);

// Whether the settings folder is in the way: something other than a folder under its name.
bool folderIsNoFolder(const QString& folder);

// Exclusive lock of one settings file across processes and threads.
class FileLock {
public:
    explicit FileLock(const QString& settingsPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;    // the lock file beside the file behind the name
    int inode_ = -1; // the settings file itself, shared by every hard link
};

// A free name beside the file: "<file>.<tag>-<time>", with "-<n>" for a second one within the same second.
QString asideName(const QString& path, const QString& tag);
// Moves a damaged file aside under a time-stamped name beside it; the caller holds the file's lock.
// Returns the new name, empty when the file could not be moved (it is then left as it is, *err says why).
QString setAside(const QString& path, int* err);
// A byte-exact copy of a settings file beside it, "<file>.<tag>-<time>", flushed to disk; the caller holds
// the file's lock.
QString copyBeside(const QString& path, const QString& tag);

// Whether a write cut short has to be put back before the file is read: a file written in place, or one
// that still holds the copy of such a write.
bool needsLockedRead(const QString& path);
// Puts back a file whose write in place was cut short, from the copy the file itself holds; the caller
// holds the file's lock.
void restoreCutShortWrite(const QString& path);
// Stores content as the settings file's new content, whole or not at all; the caller holds its lock.
void replaceFile(const QString& settingsFolder, const QString& settingsPath, const QByteArray& content);

// For crash tests: called after part of the new content has been written.
void setWriteInterruptHook(Registry::WriteInterruptHook hook);

} // namespace orv::settings
