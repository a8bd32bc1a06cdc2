#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "platform/TempFile.h"

#include <functional>
#include <memory>

namespace orv {

class BlobFile;

// Called as every packing of a value starts (TEigenschaft::Zip); returns the hook it replaces.
std::function<void()> setZipStartForTesting(std::function<void()> hook);

// The SHA-256 of a value file's content as it stood at one write stamp. It is taken only where somebody
// asks for it: when asked while that content stands, or by the file just before the content changes or
// the file closes while somebody still holds this object. Reading the value costs no second pass over
// its bytes that way, and what is digested is always the content of that stamp.
class BlobContentDigest {
public:
    // Empty when the content could not be read.
    QByteArray sha256() const;

private:
    friend class BlobFile;
    BlobFile* file_ = nullptr; // while the content stands
    mutable QByteArray value_;
    mutable bool taken_ = false;
};

// How a blob's file is opened and what other openers may do meanwhile. The sharing is enforced with
// advisory locks (flock), which every opener in this system takes: readers share, a writer excludes.
enum class BlobFileAccess {
    ReadWriteExclusive, // read and write; nobody else
    ReadShared,         // read; others may read
    ReadWriteDenyWrite, // read and write; others may read (a raw file)
};

// A value file or archive held open with its sharing lock for as long as the object lives; a file of the
// temporary folder is also held as in use (TempFileHold).
class BlobFile : public QFile {
public:
    // Opens the existing file (never creates one); throws orv::Error naming the file and the cause when
    // it cannot be opened or another opener holds a conflicting lock.
    BlobFile(const QString& path, BlobFileAccess access);
    ~BlobFile() override;

    // Differs between files and changes with every write into this one: a record compares it to tell
    // whether a value held in a file was written since the record read or stored it.
    quint64 contentStamp() const { return stamp_; }
    // The digest of the content as it stands now (that of contentStamp()), kept for the holder however
    // the file changes later. Every change of the content goes through this object (writes, resize,
    // close), which holds the file with its lock; so the digest is taken before it.
    std::shared_ptr<const BlobContentDigest> contentDigest();

    // What was taken of this file's content (its stamp and the digest somebody holds), handed over to
    // the same file opened anew with nothing written in between (only the access changes): the content
    // is the same, so what a record took of it stays true there, and closing this one takes no digest.
    // Whatever this one still had in its write buffer is written first and counts as a change.
    struct Content {
        quint64 stamp = 0;
        std::shared_ptr<BlobContentDigest> digest;
    };
    Content handOverContent();
    void takeOverContent(Content content);

    bool resize(qint64 size) override;
    void close() override;

protected:
    qint64 writeData(const char* data, qint64 len) override;

private:
    friend class BlobContentDigest;
    // The content is about to change: a digest somebody holds is taken first.
    void contentChanging();
    QByteArray digestNow();

    TempFileHold inUse_;
    quint64 stamp_;
    std::shared_ptr<BlobContentDigest> digest_;
};

// Who may use a file this system makes. Temporary files are their user's alone; the files of a raw-data
// folder are read and written by every login of the practice, which share the folder's group.
enum class FileSharing { Private, FolderGroup };

// Creates the file empty when it does not exist (0600, or shared with its folder's group); throws
// orv::Error when it cannot.
void createFileIfMissing(const QString& path, FileSharing sharing = FileSharing::Private);
// Gives the open file `fd` (named `path`) its folder's group and lets that group read and write it. Where
// the login is not of that group, the file keeps its group and still gets group read and write.
void shareWithFolderGroup(int fd, const QString& path);
// Makes the folder and its missing parents like QDir::mkpath. A folder made inside one with the
// set-group-ID bit keeps that bit and its group may read, write and enter it, so that the practice's
// group folder stays one all the way down.
bool makeSharedFolderPath(const QString& path);

// The raw-file reference record stored in place of a raw file's content:
// "ExtDBRawFile|", two zero bytes, int32 N, the name of N-1 bytes and its zero, one more zero byte.
inline constexpr char kRawFileMarker[] = "ExtDBRawFile|";
inline constexpr int kRawFileMarkerSize = 13;
QByteArray buildRawFileReference(const QByteArray& name);
// True when the first 14 bytes are the marker and a zero byte.
bool isRawFileReference(const QByteArray& head);

// An archive the value reader unpacks: the local-header signature and version needed 20 or 10.
bool isZipArchiveHead(const QByteArray& firstSixBytes);

// A raw file's stored name may only name a file directly inside the raw-data folder.
bool isPlainRawFileName(const QString& name);

// The folder part of a path, with its trailing separator ("" when the path has no folder).
QString folderPart(const QString& path);
// The file-name part of a path.
QString fileNamePart(const QString& path);

} // namespace orv
