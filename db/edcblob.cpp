#include "db/edcblob.h"

#include "db/edcDBObject.h"
#include "db/edcEigenschaft.h"
#include "db/edcEigenschaftsliste.h"
#include "db/extdb.h"
#include "db/RawDataSettings.h"
#include "db/ZipComponent.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "platform/TempFile.h"
#include "platform/Win1252.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr auto kBlobExtDBKey = "\\SOFTWARE\\Orvelle\\ExtDB";

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

quint64 nextBlobFileStamp() {
    static std::atomic<quint64> stamp{0};
    return ++stamp;
}

QString withPath(int stringId, const QString& path) {
    QString text = LoadStr(stringId);
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, path);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Files and records

BlobFile::BlobFile(const QString& path, BlobFileAccess access) : QFile(path), stamp_(nextBlobFileStamp()) {
    const OpenMode mode = access == BlobFileAccess::ReadShared ? QIODevice::ReadOnly : QIODevice::ReadWrite;
    if (!open(mode | QIODevice::ExistingOnly))
        throw Error(QStringLiteral("Die Datei %1 kann nicht geöffnet werden: %2").arg(path, errorString()));
    // Writers exclude everybody; readers and a raw file's holder let others read.
    const int operation = (access == BlobFileAccess::ReadWriteExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(handle(), operation) != 0) {
        const int error = errno;
        close();
        throw Error(QStringLiteral("Die Datei %1 kann nicht geöffnet werden: %2")
                        .arg(path, error == EWOULDBLOCK
                                       ? QStringLiteral("sie wird von einem anderen Prozess verwendet")
                                       : systemErrorText(error)));
    }
    if (isInTempFolder(path)) {
        try {
            inUse_ = TempFileHold(path);
        } catch (const TempFileError& e) {
            close();
            throw Error(QStringLiteral("Die Datei %1 kann nicht geöffnet werden: %2").arg(path, e.message()));
        }
    }
}

BlobFile::~BlobFile() {
    close();
} // closing the descriptor releases the lock

void BlobFile::close() {
    contentChanging();
    QFile::close();
}

bool BlobFile::resize(qint64 size) {
    contentChanging();
    stamp_ = nextBlobFileStamp();
    return QFile::resize(size);
}

qint64 BlobFile::writeData(const char* data, qint64 len) {
    contentChanging();
    stamp_ = nextBlobFileStamp();
    return QFile::writeData(data, len);
}

BlobFile::Content BlobFile::handOverContent() {
    flush();
    Content content{stamp_, std::move(digest_)};
    if (content.digest)
        content.digest->file_ = nullptr;
    digest_.reset();
    return content;
}

void BlobFile::takeOverContent(Content content) {
    contentChanging();
    stamp_ = content.stamp;
    digest_ = std::move(content.digest);
    if (digest_)
        digest_->file_ = this;
}

std::shared_ptr<const BlobContentDigest> BlobFile::contentDigest() {
    if (!digest_) {
        digest_ = std::make_shared<BlobContentDigest>();
        digest_->file_ = this;
    }
    return digest_;
}

void BlobFile::contentChanging() {
    if (!digest_)
        return;
    if (digest_.use_count() > 1)
        digest_->sha256();
    digest_->file_ = nullptr;
    digest_.reset();
}

// Read through the descriptor at explicit offsets: the device's position and buffers stay as they are,
// even in the middle of a write.
QByteArray BlobFile::digestNow() {
    if (!isOpen())
        return {};
    // What an earlier write left in the write buffer is part of this content (a write on its way is
    // not: the digest is taken before it reaches the buffer). Were it lost, the digest would match no
    // stored value and the compare would take the value for changed, which refuses rather than
    // overwrites.
    flush();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(handle(), piece.data(), static_cast<size_t>(piece.size()), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            debugOutput(QStringLiteral("Prüfsumme von %1: %2").arg(fileName(), systemErrorText(errno)));
            return {};
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), static_cast<qsizetype>(n)));
        at += n;
    }
    return hash.result();
}

QByteArray BlobContentDigest::sha256() const {
    if (!taken_ && file_ != nullptr) {
        value_ = file_->digestNow();
        taken_ = true;
    }
    return value_;
}

void createFileIfMissing(const QString& path, FileSharing sharing) {
    if (QFileInfo::exists(path))
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            return;
        throw Error(
            QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2").arg(path, systemErrorText(error)));
    }
    if (sharing == FileSharing::FolderGroup)
        shareWithFolderGroup(fd, path);
    ::close(fd);
}

void shareWithFolderGroup(int fd, const QString& path) {
    struct stat folder {};
    struct stat file {};
    const QString folderPath = QFileInfo(path).absolutePath();
    if (::stat(QFile::encodeName(folderPath).constData(), &folder) != 0 || ::fstat(fd, &file) != 0)
        return;
    // Without the set-group-ID bit on the folder (or where the file system ignores it) a new file takes
    // the login's own group, which the other logins do not share.
    if (file.st_gid != folder.st_gid && ::fchown(fd, static_cast<uid_t>(-1), folder.st_gid) != 0)
        return; // not of the folder's group: the file stays as it is
    ::fchmod(fd, (file.st_mode & 07777) | S_IRGRP | S_IWGRP);
}

bool makeSharedFolderPath(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    // The missing folders from the outermost down.
    QStringList missing;
    for (QString p = clean; !QFileInfo::exists(p); p = QFileInfo(p).absolutePath()) {
        missing.prepend(p);
        if (QFileInfo(p).absolutePath() == p)
            break;
    }
    for (const QString& folder : missing) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        struct stat parent {};
        struct stat made {};
        if (::stat(QFile::encodeName(QFileInfo(folder).absolutePath()).constData(), &parent) != 0 ||
            ::stat(name.constData(), &made) != 0)
            continue;
        if ((parent.st_mode & S_ISGID) == 0)
            continue;
        if (made.st_gid != parent.st_gid &&
            ::chown(name.constData(), static_cast<uid_t>(-1), parent.st_gid) != 0)
            continue;
        ::chmod(name.constData(), (made.st_mode & 07777) | S_ISGID | S_IRWXG);
    }
    return QFileInfo(clean).isDir();
}

QByteArray buildRawFileReference(const QByteArray& name) {
    QByteArray record(kRawFileMarker, kRawFileMarkerSize);
    record.append(2, '\0');
    char length[4];
    qToLittleEndian<qint32>(static_cast<qint32>(name.size() + 1), length);
    record.append(length, 4);
    record.append(name);
    record.append('\0');
    record.append('\0');
    return record;
}

bool isRawFileReference(const QByteArray& head) {
    return head.size() >= kRawFileMarkerSize + 1 &&
           head.startsWith(QByteArray(kRawFileMarker, kRawFileMarkerSize)) &&
           head[kRawFileMarkerSize] == '\0';
}

bool isZipArchiveHead(const QByteArray& firstSixBytes) {
    static const QByteArray version20("PK\x03\x04\x14\x00", 6);
    static const QByteArray version10("PK\x03\x04\x0A\x00", 6);
    return firstSixBytes.size() >= 6 &&
           (firstSixBytes.left(6) == version20 || firstSixBytes.left(6) == version10);
}

bool isPlainRawFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String("..")) && name != QLatin1String(".");
}

QString folderPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString fileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// ---------------------------------------------------------------------------------------------------
// Where a blob value lives

bool TEigenschaft::fileIsOpen() const {
    return fsInhalt && fsInhalt->isOpen();
}

void TEigenschaft::closeValueFile() {
    if (stAkt == fsInhalt.get())
        stAkt = msInhalt.get();
    fsInhalt.reset();
}

void TEigenschaft::emptyMemory() {
    msInhalt->close();
    msInhalt->setData(QByteArray());
    msInhalt->open(QIODevice::ReadWrite);
}

QString TEigenschaft::Zeitstempel() const {
    return orv::Zeitstempel();
}

QString TEigenschaft::NewTempFileName(const QString& tag) const {
    return makeTempFileName(tag);
}

QString TEigenschaft::NewRawFileName(const QString& tag, const QString& extension) {
    QString name = fileNamePart(NewTempFileName(tag));
    if (!extension.isEmpty()) {
        QString ext = extension;
        if (!ext.startsWith(QLatin1Char('.')))
            ext = (QLatin1Char('.') + ext).left(4);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        name = (dot >= 0 ? name.left(dot) : name) + ext;
    }
    return GetasRawFilePath() + name;
}

void TEigenschaft::CreateFileA() {
    // Kept open until the value file holds it: a file of nobody's is a leftover to any process starting.
    std::unique_ptr<QFile> created;
    try {
        created = createTempFile(QStringLiteral("EDB"));
    } catch (const Error&) {
        return; // no file, nothing changes
    }
    const QString name = created->fileName();
    SetasFileName(name);
    if (asFileName_ == name && fileIsOpen())
        bTempFile = true;
    else
        QFile::remove(name);
}

void TEigenschaft::SetasFileName(const QString& value) {
    const QString name = value; // value may be our own asFileName_
    // A file opened again (packed, read-only switched) is never unheld in between.
    const TempFileHold bridge = holdIfTemporary(name);
    // The same file opened again and not emptied (read-only switched): its content stays what it was,
    // and so does what a record took of it; nothing needs digesting at the close. A raw file is left
    // out: other workstations write the raw-data folder.
    std::optional<BlobFile::Content> sameContent;
    if (fileIsOpen()) {
        if (name == asFileName_ && !bTempFile && !bRawFile_)
            sameContent = fsInhalt->handOverContent();
        closeValueFile();
        if (bTempFile && !asFileName_.isEmpty())
            QFile::remove(asFileName_);
    }
    fsInhalt.reset();
    emptyMemory();
    asFileName_ = name;
    nStreamArt = StreamArtFile;
    bTempFile = false;
    try {
        // A raw-data file is read by the other workstations, under other logins. A recording that is
        // read is never made: a file made in its place would be an empty recording to every later desk.
        if (!(bRawFile_ && bRawFileReadOnly))
            createFileIfMissing(name, bRawFile_ && !isInTempFolder(name) ? FileSharing::FolderGroup
                                                                         : FileSharing::Private);
        BlobFileAccess access = BlobFileAccess::ReadWriteExclusive;
        if (bRawFile_ && bRawFileReadOnly)
            access = BlobFileAccess::ReadShared;
        else if (bRawFile_)
            access = BlobFileAccess::ReadWriteDenyWrite;
        else if (bReadOnly_)
            access = BlobFileAccess::ReadShared;
        fsInhalt = std::make_unique<BlobFile>(name, access);
        if (sameContent)
            fsInhalt->takeOverContent(std::move(*sameContent));
        fsInhalt->seek(0);
        stAkt = fsInhalt.get();
    } catch (const Error& e) {
        showError(e.message());
        fsInhalt.reset();
        nStreamArt = StreamArtMemory;
        bTempFile = false;
        asFileName_.clear();
        stAkt = msInhalt.get();
    }
}

void TEigenschaft::ClearFile() {
    if (asFileName_.isEmpty())
        return;
    const QString name = asFileName_;
    const bool keepTemp = bTempFile;
    if (!fileIsOpen())
        QFile::remove(name); // an open file is removed by SetasFileName; either way it comes back empty
    bTempFile = true;
    SetasFileName(name);
    bTempFile = keepTemp;
}

void TEigenschaft::Clear() {
    if (!bBlob)
        return;
    switch (nStreamArt) {
    case StreamArtMemory:
        emptyMemory();
        break;
    case StreamArtFile:
        ClearFile();
        if (fsInhalt)
            fsInhalt->seek(0);
        break;
    default:
        break; // a raw file is never emptied here
    }
}

void TEigenschaft::MemToFileStream() {
    const QByteArray content = msInhalt->data(); // shared, not copied
    CreateFileA();
    if (!fileIsOpen() || nStreamArt != StreamArtFile) {
        // No temporary file: the value stays where it was.
        emptyMemory();
        msInhalt->write(content);
        stAkt = msInhalt.get();
        nStreamArt = StreamArtMemory;
        return;
    }
    if (fsInhalt->write(content) != content.size() || !fsInhalt->flush()) {
        const QString failed = asFileName_;
        closeValueFile();
        QFile::remove(failed);
        asFileName_.clear();
        bTempFile = false;
        emptyMemory();
        msInhalt->write(content);
        nStreamArt = StreamArtMemory;
        return;
    }
    nStreamArt = StreamArtFile;
    bTempFile = true;
}

void TEigenschaft::ResetStream() {
    closeValueFile();
    if (bTempFile && !asFileName_.isEmpty())
        QFile::remove(asFileName_);
    DeleteZipFile();
    stAkt = msInhalt.get();
    asFileName_.clear();
    asZipFileName_.clear();
    nStreamArt = StreamArtMemory;
    bTempFile = false;
    fsInhalt.reset();
    fsZip.reset();
    Clear();
}

void TEigenschaft::SetbKomprimiert(bool value) {
    bKomprimiert_ = value;
    if (nStreamArt == StreamArtMemory)
        MemToFileStream();
}

void TEigenschaft::SetbRawFile(bool value) {
    bRawFile_ = value;
    nStreamArt = StreamArtRawFile;
}

void TEigenschaft::SetbReadOnly(bool value) {
    bReadOnly_ = value;
    if (nStreamArt == StreamArtFile && fileIsOpen() && !asFileName_.isEmpty()) {
        const bool keepTemp = bTempFile;
        bTempFile = false;
        SetasFileName(asFileName_);
        bTempFile = keepTemp;
    }
}

void TEigenschaft::SetbForceFileStream(bool value) {
    bForceFileStream_ = value;
    if (value && nStreamArt == StreamArtMemory)
        MemToFileStream();
}

// ---------------------------------------------------------------------------------------------------
// ZIP packing

void TEigenschaft::GetZipFileName() {
    QString name = NewTempFileName(QStringLiteral("EDZ"));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    asZipFileName_ = (dot >= 0 ? name.left(dot) : name) + QStringLiteral(".ZIP");
}

void TEigenschaft::SetasZipFileName(const QString& value) {
    const QString name = value;
    if (fsZip && fsZip->isOpen()) {
        fsZip.reset();
        if (!asZipFileName_.isEmpty())
            QFile::remove(asZipFileName_);
    }
    fsZip.reset();
    asZipFileName_ = name;
    try {
        createFileIfMissing(name);
        fsZip = std::make_unique<BlobFile>(name, BlobFileAccess::ReadWriteExclusive);
        fsZip->seek(0);
    } catch (const Error& e) {
        showError(e.message());
        fsZip.reset();
        asZipFileName_.clear();
    }
}

void TEigenschaft::DeleteZipFile() {
    packedValueHash_.clear();
    packedValueStamp_ = 0;
    fsZip.reset();
    if (!asZipFileName_.isEmpty() && QFileInfo::exists(asZipFileName_))
        QFile::remove(asZipFileName_);
    asZipFileName_.clear();
}

namespace {
std::function<void()>& zipStartHook() {
    static std::function<void()> hook;
    return hook;
}
} // namespace

std::function<void()> setZipStartForTesting(std::function<void()> hook) {
    return std::exchange(zipStartHook(), std::move(hook));
}

void TEigenschaft::Zip() {
    if (!bKomprimiert_)
        return;
    if (zipStartHook())
        zipStartHook()();
    if (fsZip)
        DeleteZipFile(); // an archive left from an earlier store
    if (nStreamArt == StreamArtMemory)
        MemToFileStream(); // packing works on files
    if (nStreamArt != StreamArtFile || !fileIsOpen() || asFileName_.isEmpty())
        throw BlobError(
            QStringLiteral("Der Wert der Eigenschaft %1 kann nicht gepackt werden: er liegt in keiner Datei.")
                .arg(asName));
    if (!fsInhalt->flush())
        throw BlobError(QStringLiteral("Der Wert der Eigenschaft %1 kann nicht gepackt werden: %2")
                            .arg(asName, fsInhalt->errorString()));

    const bool keepTemp = bTempFile;
    const QString valueFile = asFileName_;
    // Closed while the packer reads it by name, and still in use.
    const TempFileHold valueHold = holdIfTemporary(valueFile);
    closeValueFile();
    bool failed = false;
    QString failure;
    try {
        GetZipFileName();
        ZipComponent::addFile(asZipFileName_, valueFile, nCompLevel);
        fsZip = std::make_unique<BlobFile>(asZipFileName_, BlobFileAccess::ReadWriteExclusive);
        fsZip->seek(0);
    } catch (const Error& e) {
        failed = true;
        failure = e.message();
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromLocal8Bit(e.what());
    }
    if (failed)
        DeleteZipFile();

    // The value file is unchanged; open it again whatever happened.
    bTempFile = false;
    SetasFileName(valueFile);
    nStreamArt = StreamArtFile;
    bTempFile = keepTemp;
    if (!failed && asFileName_ != valueFile) {
        DeleteZipFile();
        failed = true;
        failure = QStringLiteral("die Datei %1 kann nicht wieder geöffnet werden").arg(valueFile);
    }
    if (failed)
        throw BlobError(
            QStringLiteral("Der Wert der Eigenschaft %1 kann nicht gepackt werden: %2").arg(asName, failure));
}

void TEigenschaft::Unzip() {
    if (stAkt == nullptr || !stAkt->seek(0))
        return;
    if (!isZipArchiveHead(stAkt->read(6)))
        return;

    const bool wasKomprimiert = bKomprimiert_;
    SetbKomprimiert(true); // a value held in memory moves into a file first
    QString unpacked;
    std::unique_ptr<QFile> out; // open, and so held, until the value file holds it
    try {
        if (nStreamArt != StreamArtFile || !fileIsOpen())
            throw Error(QStringLiteral("kein Platz für eine temporäre Datei"));
        if (!fsInhalt->flush())
            throw Error(fsInhalt->errorString());
        // The first entry's data goes into a file of our own naming; a stored entry name never becomes
        // a path, and the stored archive stays the value until the unpacked file is complete.
        out = createTempFile(QStringLiteral("UZP"));
        unpacked = out->fileName();
        ZipComponent::extractFirstEntry(asFileName_, *out);
        if (!out->flush())
            throw Error(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                            .arg(unpacked, out->errorString()));
    } catch (const std::exception& e) {
        if (!unpacked.isEmpty())
            QFile::remove(unpacked);
        bKomprimiert_ = wasKomprimiert;
        if (stAkt != nullptr)
            stAkt->seek(0);
        DeleteZipFile();
        showError(QStringLiteral(
                      "Der gepackte Wert der Eigenschaft %1 kann nicht entpackt werden und bleibt, wie er "
                      "gespeichert ist: %2")
                      .arg(asName, messageOf(e)));
        return;
    }
    SetasFileName(unpacked); // closes the archive copy and removes it when it is our own
    if (asFileName_ == unpacked)
        bTempFile = true;
    else
        QFile::remove(unpacked);
    DeleteZipFile();
}

// ---------------------------------------------------------------------------------------------------
// Raw files

void TEigenschaft::PackRawFileName() {
    if (!bRawFile_)
        return;
    msRawFileRef->seek(0);
    msRawFileRef->write(buildRawFileReference(toWin1252(asRawFileName)));
}

namespace {

// The box for a recording whose raw file is not in the raw-data folder: which examination (as the
// record names it, where it was read as one), which file, and that it opens without its signal.
QString missingRecordingText(const TEigenschaft& e, const QString& folder, const QString& name) {
    const auto* owner = e.elListe != nullptr ? dynamic_cast<const TDBObject*>(e.elListe->dboOwner) : nullptr;
    const QString shownOwner = owner != nullptr ? owner->quotedInBox() : QString();
    const QString which = !shownOwner.isEmpty() ? shownOwner : QStringLiteral("Untersuchung");
    return QStringLiteral("%1: die Aufnahme fehlt im Rohdatenordner %2 (Datei %3). Die Untersuchung wird "
                          "ohne ihr Signal geöffnet; es wurde nichts verändert.")
        .arg(which, folder, name);
}

} // namespace

bool TEigenschaft::UnpackRawFileName() {
    if (stAkt == nullptr || !stAkt->seek(0))
        return false;
    if (!isRawFileReference(stAkt->read(15)))
        return false;

    QByteArray lengthBytes = stAkt->read(4);
    const qint32 length = lengthBytes.size() == 4 ? qFromLittleEndian<qint32>(lengthBytes.constData()) : 0;
    QByteArray nameBytes;
    if (length > 0) {
        const qint64 remaining = stAkt->size() - stAkt->pos();
        nameBytes = stAkt->read(std::min<qint64>(length, std::max<qint64>(remaining, 0)));
        const qsizetype zero = nameBytes.indexOf('\0');
        if (zero >= 0)
            nameBytes.truncate(zero);
    }
    const QString name = fromWin1252(nameBytes);
    const QString folder = GetasRawFilePath();

    // The reference replaces the stored bytes; a value file of our own that held them goes.
    auto dropValueFile = [this] {
        if (fileIsOpen()) {
            closeValueFile();
            if (bTempFile && !asFileName_.isEmpty())
                QFile::remove(asFileName_);
        }
        fsInhalt.reset();
        stAkt = msInhalt.get();
    };

    // Only from the connected database's own folder, proven by its marker: an empty mount point holding
    // a stray local file of the same name would show that file as the recording.
    QString refused;
    if (name.isEmpty() || isPlainRawFileName(name)) {
        TExtDB* edb = GetedbAkt();
        refused = edb != nullptr ? edb->rawFolderReadRefusal(folder) : QString();
    }

    QString path;
    if (name.isEmpty() && refused.isEmpty()) {
        QString substitute;
        try {
            substitute = fileNamePart(NewTempFileName(QStringLiteral("RAW")));
        } catch (const Error&) { // no private temporary folder; only the name is wanted
            substitute = QStringLiteral("RAW") + Zeitstempel() + QStringLiteral(".TMP");
        }
        path = folder + substitute;
        showError(LoadStr(15316));
        try {
            createFileIfMissing(path, FileSharing::FolderGroup);
        } catch (const Error& e) {
            debugOutput(e.message());
        }
    } else if (!refused.isEmpty() || !isPlainRawFileName(name) || !QFileInfo::exists(folder + name)) {
        // A folder that is not the database's, a name that leaves the raw-data folder, or a recording
        // missing from the folder is not followed: nothing is opened or created (an empty file of the name
        // would be shown to every later desk as an empty recording, without a box), and the reference is
        // kept so that storing the record again writes it back unchanged.
        debugOutput(QStringLiteral("Rohdaten: %1 in %2 nicht gelesen").arg(name, folder));
        if (!refused.isEmpty())
            showError(refused);
        else if (!isPlainRawFileName(name))
            showError(withPath(15315, folder + name));
        else
            showError(missingRecordingText(*this, folder, name));
        asRawFileName = name;
        bKomprimiert_ = false;
        bRawFile_ = true;
        dropValueFile();
        bTempFile = false;
        asFileName_.clear();
        emptyMemory();
        bRawFileReadOnly = true;
        nStreamArt = StreamArtRawFile;
        return true;
    } else {
        path = folder + name;
    }
    asRawFileName = fileNamePart(path);
    bKomprimiert_ = false;
    bRawFile_ = true;
    dropValueFile();
    bTempFile = false;
    nStreamArt = StreamArtRawFile;
    bRawFileReadOnly = true;
    SetasFileName(path); // every raw file is opened for reading only
    nStreamArt = StreamArtRawFile;
    return true;
}

QString TEigenschaft::GetasRawFilePath() {
    QString p;
    QString unknown;
    bool noFolder = false;
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        const bool open = reg.openKey(QString::fromLatin1(kBlobExtDBKey), true);
        QString r;
        // A value of another type is neither used nor overwritten.
        const SettingRead stored =
            open ? reg.readSetting(QStringLiteral("asRawFilePath"), &r) : SettingRead::Missing;
        if (stored == SettingRead::Read) {
            if (!r.isEmpty()) {
                if (!r.endsWith(QLatin1Char('/')))
                    r += QLatin1Char('/');
                reg.writeString(QStringLiteral("asRawFilePath"), r);
            }
        }
        if (const RawDataSettings* settings = rawDataSettings())
            p = settings->GetbUseAltDB() ? settings->GetasAltDBRAWPath() : settings->GetasRawFilePath();
        if (p.isEmpty())
            p = r;
        // Settings that could not be read or were set aside name no raw-data folder: a default one, written
        // to them and made, would take raw data away from the practice's database and be taken for its
        // folder at the next start.
        if (p.isEmpty())
            unknown = TExtDB::databaseUnknownBecause();
        QString unc;
        const bool named = open && reg.readSetting(QStringLiteral("UNCDBFile"), &unc) == SettingRead::Read;
        if (p.isEmpty() && unknown.isEmpty() && named && folderPart(unc).isEmpty()) {
            // Another computer's database whose file this workstation does not know how to reach: there
            // is no folder beside it, and a local one would keep the raw data from the other workstations.
            noFolder = true;
        } else if (p.isEmpty() && unknown.isEmpty()) {
            p = folderPart(unc) + QStringLiteral("RAW/");
            // The folder beside the database file only where this workstation reaches that file: made
            // and written there, neither elsewhere (the raw data would stay on this computer). Without
            // any database file named, the folder is relative to the current one.
            const bool made = named ? TExtDB::makeDefaultRawFolder(unc) : makeSharedFolderPath(p);
            if (made && open && stored != SettingRead::WrongType)
                reg.writeString(QStringLiteral("asRawFilePath"), p);
        } else if (named && !QFileInfo(p).isDir() &&
                   QDir::cleanPath(p) == QDir::cleanPath(TExtDB::defaultRawFolder(unc))) {
            // The default folder of a database this workstation reaches by now (a share mounted after the
            // start).
            TExtDB::makeDefaultRawFolder(unc);
        }
        reg.closeKey();
    } catch (const std::exception&) {
    }
    if (!unknown.isEmpty())
        throw Error(TExtDB::unknownDatabaseMessage(unknown));
    if (noFolder)
        throw Error(QStringLiteral(
            "Für die Datenbank ist kein Ordner für die Langzeit-EKG-Rohdaten angegeben, und der Pfad zur "
            "Datenbankdatei aus Sicht dieses Computers ist nicht bekannt. Bitte in der Datenbankauswahl "
            "(\u201EDatenbank ...\u201C) den Pfad zur Datenbankdatei und den Rohdatenordner angeben."));
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// ---------------------------------------------------------------------------------------------------
// Moving a blob between a row and the property

void TEigenschaft::prepareBlobRead(qint64 size) {
    ResetStream();
    if (size > nMaxMemoryStreamSize || bForceFileStream_)
        CreateFileA();
}

void TEigenschaft::finishBlobRead() {
    if (!UnpackRawFileName())
        Unzip();
    if (stAkt != nullptr)
        stAkt->seek(0);
}

QIODevice* TEigenschaft::blobToStore() {
    if (stAkt != nullptr)
        stAkt->seek(0);
    if (bRawFile_) {
        PackRawFileName();
        msRawFileRef->seek(0);
        return msRawFileRef.get();
    }
    if (bKomprimiert_) {
        // Packed ahead: taken while the value is still what was packed.
        if (!fsZip || !stillAsPackedAhead())
            Zip();
        if (!fsZip)
            throw BlobError(
                QStringLiteral("Der Wert der Eigenschaft %1 kann nicht gepackt werden.").arg(asName));
        fsZip->seek(0);
        return fsZip.get();
    }
    return stAkt;
}

QByteArray TEigenschaft::valueHash() {
    if (stAkt == nullptr || !stAkt->seek(0))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool read = hash.addData(stAkt);
    stAkt->seek(0);
    return read ? hash.result() : QByteArray();
}

bool TEigenschaft::valueInPrivateFile() const {
    return bTempFile && fileIsOpen() && stAkt == fsInhalt.get() && isInTempFolder(asFileName_);
}

bool TEigenschaft::stillAsPackedAhead() {
    if (packedValueStamp_ != 0)
        return valueInPrivateFile() && fsInhalt->contentStamp() == packedValueStamp_;
    return !packedValueHash_.isEmpty() && packedValueHash_ == valueHash();
}

void TEigenschaft::packAhead() {
    if (!bBlob || !bKomprimiert_ || bRawFile_ || stAkt == nullptr)
        return;
    Zip();
    if (!fsZip)
        return;
    // A value file this program made in its private temporary folder (created exclusively, mode 0600,
    // in a folder of this user's alone, 0700, refused when another user owns it or it is a link) is
    // written by no other login, and this system's openers respect the exclusive lock the value file
    // holds; every write, resize or new file of the value goes through BlobFile and takes a write stamp
    // that never repeats. Its stamp tells at the write whether the value is still the one packed, without
    // reading it again. Any other file (a host's own, a raw file) may be written by others by name: its
    // content is digested and compared.
    if (valueInPrivateFile())
        packedValueStamp_ = fsInhalt->contentStamp();
    else
        packedValueHash_ = valueHash();
}

} // namespace orv
