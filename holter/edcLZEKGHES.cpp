/*
 * Moves the analysis blobs of one record between its properties and plain files in a working
 * folder, and writes the pacemaker spike file. Both bulk directions check the file name once and
 * then walk the same table of property and extension pairs. The working folder is shared state:
 * moving a property out sets it to the folder where that content already lay, and taking files
 * back or building a path reads it. The moves show their errors and return false, while the path
 * builder and the spike writer throw.
 */
#include "holter/edcLZEKGHES.h"

#include "holter/edcLZEKG.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/TempFile.h"
#include "platform/Win1252.h"
#include "records/SubRecordColumns.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString folderOf(const QString& path) {
    // Keeps the trailing slash: "/tmp/a/x1" gives "/tmp/a/". Without a slash lastIndexOf is -1, so
    // the result is empty.
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Renames without ever replacing an existing file: the exchange file of another run or another record
// stays as it is and the rename fails.
void renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    // The flag makes the test for an existing name and the rename one step; a separate test
    // beforehand would leave a gap in which the name could appear.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return;
    // Saved at once, since the calls below may overwrite errno.
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the flag: a hard link fails on an existing name just as well.
        if (::link(a.constData(), b.constData()) == 0) {
            ::unlink(a.constData());
            return;
        }
        // The reason link gives replaces the one about the flag, so an existing target is reported
        // as EEXIST on this path too.
        error = errno;
    }
    throw Error(QStringLiteral("Die Datei %1 kann nicht in %2 umbenannt werden: %3")
                    .arg(from, to,
                         error == EEXIST ? QStringLiteral("die Datei gibt es schon")
                                         : QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

// The property names must match those declared in the constructor, because EsName looks them up by
// name. The extension of PaceMaker must also stay the one ErzeugePacerSpikesFile writes.
const TLZEKGHES::Austausch TLZEKGHES::kAustausch[15] = {
    // The HES driver and engine write the beat table as ".btf"; a name differing in case alone would
    // be another file here.
    {u"BeatTable", u".btf"}, {u"EventTable", u".etf"},    {u"QTInt", u".qtf"},
    {u"ST", u".stf"},        {u"UpdateBeats", u".ubf"},   {u"UpdateEvents", u".uef"},
    {u"SigEvents", u".sef"}, {u"EventsPerHour", u".eph"}, {u"NN", u".raf"},
    {u"HRV", u".hrv"},       {u"Summary", u".smy"},       {u"FFT", u".fft"},
    {u"LOMB", u".lmb"},      {u"ARM", u".arm"},           {u"PaceMaker", u".pmf"},
};

namespace {

// The parts of the analysis as the Holter evaluation names them.
constexpr PropertyCaption kLZEKGHESCaptions[] = {
    {u"FileName", u"Dateiname"},
    {u"BeatTable", u"Schlagtabelle"},
    {u"EventTable", u"Ereignistabelle"},
    {u"EventsPerHour", u"Ereignisse pro Stunde"},
    {u"PatEvents", u"Patientenereignisse"},
    {u"SigEvents", u"Signalereignisse"},
    {u"PaceMaker", u"Schrittmacher"},
    {u"ST", u"ST-Analyse"},
    {u"HRV", u"Herzfrequenzvariabilität"},
    {u"NN", u"NN-Intervalle"},
    {u"FFT", u"Frequenzanalyse (FFT)"},
    {u"LOMB", u"Frequenzanalyse (Lomb)"},
    {u"ARM", u"Arrhythmie-Auswertung"},
    {u"UpdateBeats", u"Geänderte Schläge"},
    {u"UpdateEvents", u"Geänderte Ereignisse"},
    {u"Frei1", u"Freie Daten 1"},
    {u"Frei2", u"Freie Daten 2"},
    {u"Frei3", u"Freie Daten 3"},
    {u"Frei4", u"Freie Daten 4"},
};

} // namespace

// Properties without an entry in the caption table, such as QTInt or Summary, get the label of the
// base class.
QString TLZEKGHES::windowLabel(const TEigenschaft& e) const {
    const QString label = captionIn(kLZEKGHESCaptions, e.asName);
    return label.isEmpty() ? TDBObject::windowLabel(e) : label;
}

TLZEKGHES::TLZEKGHES() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbLZEKGHES_");
    const QVariant text = QString();
    using C = ColumnDecl;
    auto blob = [](const char16_t* name, const char16_t* column) {
        return ColumnDecl{C::Property, name, column, QVariant(), false, true};
    };
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::Property, u"Ereignis", u"vcEreignis_", text},
                              {C::Property, u"SWName", u"vcSoftwareName_", text},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text},
                              {C::Property, u"FileName", u"vcFileName_", text},
                              blob(u"RHeader", u"blRHeader_"),
                              blob(u"Frei1", u"blFrei1_"),
                              blob(u"Frei2", u"blFrei2_"),
                              blob(u"Frei3", u"blFrei3_"),
                              blob(u"Frei4", u"blFrei4_"),
                              blob(u"PatEvents", u"blPatEvents_"),
                              blob(u"PaceMaker", u"blPaceMaker_"),
                              blob(u"BeatTable", u"blBeatTable_"),
                              blob(u"EventTable", u"blEventTable_"),
                              blob(u"QTInt", u"blQTInt_"),
                              blob(u"ST", u"blST_"),
                              blob(u"UpdateBeats", u"blUpdateBeats_"),
                              blob(u"UpdateEvents", u"blUpdateEvents_"),
                              blob(u"SigEvents", u"blSigEvents_"),
                              blob(u"EventsPerHour", u"blEventsPerHour_"),
                              blob(u"NN", u"blNN_"),
                              blob(u"HRV", u"blHRV_"),
                              blob(u"Summary", u"blSummary_"),
                              blob(u"FFT", u"blFFT_"),
                              blob(u"LOMB", u"blLOMB_"),
                              blob(u"ARM", u"blARM_"),
                          });
    // Without a usable temporary folder the record still exists; the exchange of its files, which needs
    // the folder, says why it cannot work when it is asked for.
    try {
        asWorkingDir = withSlash(tempFolder());
    } catch (const TempFileError& e) {
        debugOutput(e.message());
        // The empty folder is the sign KoppeleSingleFile tests for before it falls back to the
        // folder of a fresh temporary name.
        asWorkingDir.clear();
    }
    BuildQuerySQL();
}

// Refuses both kinds of slash, so the name cannot lead out of the working folder: "../x" fails on
// its slash, while "a..b", spaces and umlauts pass.
bool TLZEKGHES::IstReinerDateiName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// A missing or null name counts as empty and so fails the check like any other bad name. The
// const_cast is there because EsName is called on a non-const object.
QString TLZEKGHES::fileName() const {
    TEigenschaft* e = const_cast<TLZEKGHES*>(this)->EsName(QStringLiteral("FileName"));
    const QString name = varIsEmptyOrNull(e->vWert) ? QString() : e->vWert.toString();
    if (!IstReinerDateiName(name))
        throw Error(QStringLiteral("Der HES-Dateiname '%1' ist kein gültiger Dateiname.").arg(name));
    return name;
}

// Throws on a bad name. With an empty extension it serves HESAnalyse as a check of the name alone.
QString TLZEKGHES::AustauschDatei(const QString& asExtension) const {
    return withSlash(asWorkingDir) + fileName() + asExtension;
}

// Gives the property a new file and renames its former one to the exchange name, so the content is
// moved and not copied.
bool TLZEKGHES::EntkoppeleSingleFile(const QString& asProperty, const QString& asExtension) {
    try {
        const QString target = fileName() + asExtension; // checked before anything moves
        TEigenschaft* e = EsName(asProperty);
        // Content in memory has no file that could be renamed, so it is put into one first.
        if (e->nStreamArt == StreamArtMemory)
            e->MemToFileStream();
        const QString remembered = e->asFileName();
        // Closed by the switch below and then moved: in use all the while.
        const TempFileHold inUse = holdIfTemporary(remembered);
        const bool hadDeleteFlag = e->bTempFile;
        // Cleared during the switch so that the property lets go of its old file without deleting
        // it; that file still holds the content to be moved.
        e->bTempFile = false;
        e->CreateFileA();
        // An unchanged name means no new file came about. The flag goes back and the content stays
        // where it was.
        if (!remembered.isEmpty() && e->asFileName() == remembered) {
            e->bTempFile = hadDeleteFlag;
            throw Error(QStringLiteral("Für %1 kann keine temporäre Datei angelegt werden.").arg(asProperty));
        }
        // With no former file there is nothing to move: this counts as success, though no exchange
        // file comes from it.
        if (remembered.isEmpty() || !QFileInfo::exists(remembered))
            return true;
        // The working folder follows the content, so the rename stays within one folder and cannot
        // fail for crossing file systems. "/tmp/a/x1" with target "R.btf" becomes "/tmp/a/R.btf".
        asWorkingDir = folderOf(remembered);
        if (remembered == asWorkingDir + target)
            return true; // coupled back before: the content is in its exchange file already
        try {
            renameNoReplace(remembered, asWorkingDir + target);
        } catch (...) {
            // The content must not be left behind in a file nobody holds: the property takes it back.
            e->bTempFile = true;
            e->SetasFileName(remembered);
            e->bTempFile = hadDeleteFlag;
            throw;
        }
        return true;
    } catch (const std::exception& ex) {
        // Errors end here, so one failed property does not keep EntkoppeleFiles from the others.
        showError(messageOf(ex));
        return false;
    }
}

bool TLZEKGHES::KoppeleSingleFile(const QString& asProperty, const QString& asExtension) {
    try {
        QString folder = asWorkingDir;
        // withSlash would turn an empty folder into "/". Only the local copy is filled;
        // asWorkingDir stays empty.
        if (folder.isEmpty())
            folder = folderOf(makeTempFileName(QStringLiteral("TST")));
        const QString path = withSlash(folder) + fileName() + asExtension;
        TEigenschaft* e = EsName(asProperty);
        e->bTempFile = true;
        e->SetasFileName(path);
        // A refusal by the property shows in its state and not as an exception, so both name and
        // stream kind are compared.
        if (e->asFileName() != path || e->nStreamArt != StreamArtFile)
            return false; // the property showed why and fell back to an empty value
        e->bTempFile = true;
        return true;
    } catch (const std::exception& ex) {
        showError(messageOf(ex));
        return false;
    }
}

bool TLZEKGHES::EntkoppeleFiles() {
    // Checked ahead of the loop so that a bad name gives one message instead of one per property.
    try {
        (void)fileName();
    } catch (const Error& e) {
        showError(e.message());
        return false;
    }
    bool ok = true;
    // The call stands before "&& ok": the other way round, the first failure would skip all later
    // properties.
    for (const Austausch& a : kAustausch)
        ok = EntkoppeleSingleFile(QString::fromUtf16(a.property), QString::fromUtf16(a.extension)) && ok;
    return ok;
}

bool TLZEKGHES::KoppeleFiles() {
    try {
        (void)fileName();
    } catch (const Error& e) {
        showError(e.message());
        return false;
    }
    bool ok = true;
    // As in EntkoppeleFiles, the call comes first so that a failure does not end the round.
    for (const Austausch& a : kAustausch)
        ok = KoppeleSingleFile(QString::fromUtf16(a.property), QString::fromUtf16(a.extension)) && ok;
    return ok;
}

// Fetched from the owner on first use and then kept. While the result is null, the next call asks
// again; without an owner it stays null.
THESInterpretation* TLZEKGHES::GethlsAnalyse() {
    if (hlsAnalyse == nullptr && lzekgOwner != nullptr)
        hlsAnalyse = lzekgOwner->GethlsAnalyse();
    return hlsAnalyse;
}

void TLZEKGHES::ErzeugePacerSpikesFile(const qint32* pnPositionen, int nAnzahl, int nAbtastRate,
                                       const QString& asPatientID) {
    // Throws on a bad name before any file is touched.
    const QString path = AustauschDatei(QStringLiteral(".pmf"));
    QByteArray bytes = toWin1252(asPatientID.left(40));
    // Cut again after the conversion, because the width counts bytes, then padded: an id of 8
    // characters gets 32 spaces.
    bytes = bytes.left(40).leftJustified(40, ' ');
    bytes += "\r\n";
    for (int i = 0; i < nAnzahl; ++i) {
        // Sample position to milliseconds, so the rate must be above zero: position 500 at rate
        // 200 gives 2500, position 1 at rate 128 gives 7.8125 and is written as 7.
        const double ms = double(pnPositionen[i]) * 1000.0 / double(nAbtastRate);
        // Truncated toward zero to 32 bits, as the file has always held it.
        bytes += QByteArray::number(static_cast<qint32>(static_cast<qint64>(std::trunc(ms))));
        bytes += "\r\n";
    }
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("Die Schrittmacher-Datei %1 kann nicht angelegt werden: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::fchmod(fd, 0600); // a file that was there keeps no wider mode: it holds patient data
    qsizetype written = 0;
    // One write may take only part of the bytes, so each round goes on from what has been written.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, as the loop would otherwise never advance.
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            throw Error(QStringLiteral("Die Schrittmacher-Datei %1 kann nicht geschrieben werden: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
        written += n;
    }
    // Some file systems report a failed write only on closing, so this result counts as well.
    if (::close(fd) != 0)
        throw Error(QStringLiteral("Die Schrittmacher-Datei %1 kann nicht geschrieben werden: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Comes last, so the property takes over only a completely written file; after an error above
    // it keeps its former content.
    EsName(QStringLiteral("PaceMaker"))->SetasFileName(path);
}

} // namespace orv
