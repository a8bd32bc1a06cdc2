#pragma once

#include "db/VariantType.h"
#include "platform/Error.h"

#include <QBuffer>
#include <QString>
#include <QVariant>

#include <memory>

class QIODevice;
class QObject;

namespace orv {

class TEigenschaftsListe;
class TExtDB;
class BlobFile;
class RawDataSettings;

// A property frame could not be read: another property's name, a blob frame without its marker, a
// length that cannot be. Raised and caught inside the stream operations, which turn it into false.
class EStreamReadError : public Error {
public:
    using Error::Error;
};

// A value that cannot become a number (rounding a text that is no number).
class VariantConvertError : public Error {
public:
    using Error::Error;
};

// A blob value could not be brought into the form that is to be stored (packing failed). Leaves the
// write that needed it, so the record operation rolls back instead of storing a damaged value.
class BlobError : public Error {
public:
    using Error::Error;
};

// Where a blob value lives (nStreamArt).
enum : qint8 { StreamArtMemory = 0, StreamArtFile = 1, StreamArtRawFile = 2 };

// One typed property of a persistent record and the description of its database column. A blob
// property keeps its content in memory, in its own temporary file, or in a raw-data file that the
// column only refers to; it may be stored as a ZIP archive.
class TEigenschaft {
public:
    // For the record's key property and for helpers that only frame texts or make file names.
    TEigenschaft();
    TEigenschaft(const QString& asName, const QString& asFeldName, const QString& asParameterName,
                 bool bMussFeld, bool bBlob, int nResID, int nNachkommastellen, QObject* ctlEdit,
                 QObject* ctlEdit2, bool bForceFileStream);
    virtual ~TEigenschaft();
    TEigenschaft(const TEigenschaft&) = delete;
    TEigenschaft& operator=(const TEigenschaft&) = delete;

    // Blob storage (edcblob.cpp)
    virtual void CreateFileA();
    virtual void GetZipFileName();
    virtual void DeleteZipFile();
    virtual void Clear();
    // Packs the value file into a new archive opened as fsZip. Throws BlobError when it cannot; the
    // value file is open again and no archive is left behind.
    virtual void Zip();
    virtual void Unzip();
    virtual bool UnpackRawFileName();
    virtual void PackRawFileName();
    virtual void ClearFile();
    virtual void MemToFileStream();
    virtual void ResetStream();
    virtual void SetbKomprimiert(bool value);
    virtual void SetbRawFile(bool value);
    virtual void SetbReadOnly(bool value);
    // The raw-data folder, ending in "/". Raises Error when no folder is set and the database is unknown
    // (TExtDB::databaseUnknownBecause): no default folder is then written or made.
    virtual QString GetasRawFilePath();
    virtual void SetasFileName(const QString& value);
    virtual void SetasZipFileName(const QString& value);
    virtual void SetnResID(int value);
    virtual void SetbForceFileStream(bool value);
    virtual double Runden();
    virtual TExtDB* GetedbAkt();

    // Value streams
    virtual bool VariantFromStream(QVariant& value, QIODevice* source);
    virtual bool VariantToStream(QVariant& value, QIODevice* target);
    virtual bool StreamToStream(QIODevice* source, QIODevice* target);
    virtual bool StreamFromStream(QIODevice* target, QIODevice* source);
    virtual bool WriteToStream(QIODevice* target, bool bMitName);
    virtual bool LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen);
    virtual bool StringToStream(const QString& text, QIODevice* target);
    virtual bool StringFromStream(QString& text, QIODevice* source);

    QString Zeitstempel() const;
    QString NewTempFileName(const QString& tag) const;
    QString NewRawFileName(const QString& tag, const QString& extension);

    // How the record base moves a blob between a row and the property.
    // Before the column's content of `size` bytes is written into stAkt: an empty value, in a
    // temporary file when the content is larger than nMaxMemoryStreamSize or a file is forced.
    void prepareBlobRead(qint64 size);
    // After the content is in stAkt: a reference record opens its raw file, an archive is unpacked;
    // stAkt is at position 0.
    void finishBlobRead();
    // The device whose whole content the column receives when the row is written: the reference
    // record, the archive or the value itself. Throws BlobError when the value cannot be packed. The
    // caller calls DeleteZipFile() once the content is stored.
    QIODevice* blobToStore();
    // Packs a compressed value ahead of the write that stores it, so that a save does not pack while it
    // holds the patient's lock: blobToStore then takes this archive as long as the value is byte for
    // byte what was packed (unwritten since, or of the same SHA-256), and packs anew otherwise. Throws
    // BlobError as Zip does.
    void packAhead();

    // Read access to the members that have setters.
    int nResID() const { return nResID_; }
    const QString& asFileName() const { return asFileName_; }
    const QString& asZipFileName() const { return asZipFileName_; }
    bool bKomprimiert() const { return bKomprimiert_; }
    bool bRawFile() const { return bRawFile_; }
    bool bReadOnly() const { return bReadOnly_; }
    bool bForceFileStream() const { return bForceFileStream_; }
    QString asRawFilePath() { return GetasRawFilePath(); }
    TExtDB* edbAkt() { return GetedbAkt(); }

    std::unique_ptr<QBuffer> msInhalt;
    std::unique_ptr<QBuffer> msRawFileRef;
    std::unique_ptr<BlobFile> fsInhalt;
    std::unique_ptr<BlobFile> fsZip;
    qint32 nMaxMemoryStreamSize = 0;
    qint32 nCompLevel = 0;
    QIODevice* stAkt = nullptr;
    qint8 nStreamArt = StreamArtMemory;
    bool bRawFileReadOnly = false;
    QString asRawFileName;
    bool bTempFile = false;
    bool bNoUpdate = false;
    bool bBlob = false;
    QVariant vWert;
    QString asName;
    QString asBezeichner;
    // The words of the window the property was last shown in for its control (its label), kept after the
    // window closed: a box about the value names it as staff saw it. Empty while it was never shown.
    QString windowCaption;
    qint32 nNummer = -1;
    qint32 nNachkommastellen = 0;
    QString asFeldName;
    QString asParameterName;
    bool bMussFeld = false;
    TEigenschaftsListe* elListe = nullptr;
    QObject* ctlEdit = nullptr;
    QObject* ctlEdit2 = nullptr;
    QString asFormat;

private:
    const RawDataSettings* rawDataSettings() const;
    void readBlobDefaults();
    bool fileIsOpen() const;
    void closeValueFile();
    void emptyMemory();

    bool bKomprimiert_ = false;
    // What tells that the value is still the one the archive fsZip was packed from ahead of its write:
    // the value file's write stamp (0: none) where the file is this program's private one, otherwise
    // the value's SHA-256 (empty: none).
    quint64 packedValueStamp_ = 0;
    QByteArray packedValueHash_;
    QByteArray valueHash();
    bool valueInPrivateFile() const;
    bool stillAsPackedAhead();
    bool bRawFile_ = false;
    bool bReadOnly_ = false;
    QString asFileName_;
    QString asZipFileName_;
    qint32 nResID_ = -1;
    bool bForceFileStream_ = false;
};

} // namespace orv
