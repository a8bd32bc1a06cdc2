// The raw recording of a Holter examination: the tagged raw header in front of the samples, the import
// of a recorder file, the tables beside the samples (patient events with texts, pacemaker spikes,
// medication times) and access to the samples.
//
// Stored headers and tables come from files and databases we do not control: nothing read from them is
// used as a size or position before it was checked against the blob that holds it.

#include "holter/edcLZEKG.h"

#include "db/edcblob.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "ecg/HESInterpretation.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/TempFile.h"
#include "platform/Win1252.h"
#include "records/edcPatient.h"

#include <QBuffer>

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace orv {

namespace {

// String table entry that SetzeMedIndArzt stores in place of an empty medication or indication.
constexpr int kStrKeineAngabe = 15308;
// One mebibyte per step in LoadFromFile, so memory use does not grow with the length of the
// recording.
constexpr qint64 kCopyChunk = 1 << 20;
// Bounds both the daily times taken from the table and the moments derived from them in
// MedZeiten2Arrays, so the indexes into the three medication arrays stay below 25.
constexpr int kMaxMedZeiten = 25;

// A short write counts as a failure, so callers can chain writes with && and test one flag at the
// end.
bool schreibe(QIODevice* st, const void* data, qint64 n) {
    return st->write(static_cast<const char*>(data), n) == n;
}

bool schreibeInt(QIODevice* st, qint32 v) {
    char b[4];
    qToLittleEndian<qint32>(v, b);
    return schreibe(st, b, 4);
}

// On a short read v keeps its old value; callers therefore initialise it and test the result
// before using it.
bool leseInt(QIODevice* st, qint32& v) {
    char b[4];
    if (st->read(b, 4) != 4)
        return false;
    v = qFromLittleEndian<qint32>(b);
    return true;
}

// The eight bytes are put in order as an integer and then copied bit by bit into the double, which
// keeps the stored form little-endian on a host of either byte order.
bool leseDouble(QIODevice* st, double& v) {
    char b[8];
    if (st->read(b, 8) != 8)
        return false;
    quint64 bits = qFromLittleEndian<quint64>(b);
    std::memcpy(&v, &bits, 8);
    return true;
}

bool schreibeDouble(QIODevice* st, double v) {
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    qToLittleEndian<quint64>(bits, b);
    return schreibe(st, b, 8);
}

// The first twelve bytes of a raw header: tag, size, version.
struct Kennung {
    char tag[4]{};
    qint32 size = 0;
    qint32 version = 0;
    // Tag, length and version must agree together: (72, 1) and (80, 2) are the two pairs the
    // readers accept.
    bool is(int s, int v) const { return std::memcmp(tag, "RV24", 4) == 0 && size == s && version == v; }
};

// With fewer than twelve bytes the result stays zeroed. Its tag then matches nothing, so callers
// need no length check before calling is().
Kennung kennungAus(const QByteArray& b) {
    Kennung k;
    if (b.size() >= 12) {
        std::memcpy(k.tag, b.constData(), 4);
        k.size = qFromLittleEndian<qint32>(b.constData() + 4);
        k.version = qFromLittleEndian<qint32>(b.constData() + 8);
    }
    return k;
}

// An Error carries its text as a QString; for other exceptions the bytes of what() are taken in
// the local 8-bit encoding.
QString fehlerText(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

// The time stamp and GUID part of a temporary or raw-file name: the name without folder, the
// three-letter tag and the extension.
QString stempelUndGuid(const QString& path) {
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole name is used.
    // "/tmp/EDB2024_x.tmp" becomes "EDB2024_x.tmp", then "2024_x.tmp", and "2024_x" is returned.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).mid(3);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.left(dot) : name;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Header build

void TLangzeitEKG::SetzeAufnahmeParameter(const QString& asGeraet, TDateTime dtBeginn, TDateTime dtEnde,
                                          int nKanaele, int nBytes, int nRate, double dMV) {
    // Goes to the parameter properties through their setters; the two raw header images are filled
    // separately by SetzeHeaderSonderDatenAufnPar.
    SetasGeraet(asGeraet);
    SetnKanalAnzahl(nKanaele);
    SetnBytesProPunkt(nBytes);
    SetnAbtastRate(nRate);
    SetdtUntersuchungsBeginn(dtBeginn);
    SetdtUntersuchungsEnde(dtEnde);
    SetdMVPerDigit(dMV);
}

// Computes the layout of the recording before a byte of it is written: header, event table, spike
// table, medication table (version 2), samples. LoadFromFile and the table writers rely on these
// offsets, so this has to run first and with the same counts that are written later.
void TLangzeitEKG::SetzeHeaderSonderDatenAufnPar(const QString& asGeraet, int nRekorderTyp, qint64 nFileSize,
                                                 TDateTime dtBeginn, TDateTime dtEnde, int nKanaele,
                                                 int nBytes, int nRate, double dMV, const int*, int nEvents,
                                                 const int*, int nSpikes, bool bHESAnalyse, int nTextBytes,
                                                 int nMedZeiten) {
    TDateTime ende = dtEnde;
    if (ende == 0) {
        // A recording without a stated end lasts as long as its samples.
        double sekunden = 0;
        // Samples of the channels are interleaved, so size / channels / bytes / rate gives
        // seconds. 129,600,000 bytes with 3 channels, 2 bytes and 250 samples a second give 86,400
        // s, exactly one day. With a zero factor the end equals the start.
        if (nKanaele > 0 && nBytes > 0 && nRate > 0)
            sekunden = double(nFileSize) / nKanaele / nBytes / nRate;
        ende = dtBeginn + sekunden / 86400.0;
    }
    SetzeAufnahmeParameter(asGeraet, dtBeginn, ende, nKanaele, nBytes, nRate, dMV);

    // E and P count 4-byte words: one for the count and one per position, or none at all for an
    // empty table.
    const qint64 E = nEvents >= 1 ? qint64(nEvents) + 1 : 0;
    const qint64 P = nSpikes >= 1 ? qint64(nSpikes) + 1 : 0;
    // SetzePatEventData writes a length word between positions and texts. E does not count it, so
    // nTextBytes has to cover those 4 bytes along with the texts, or the event table would reach
    // into what follows.
    const qint64 T = nTextBytes;
    const qint64 M = nMedZeiten >= 1 ? nMedZeiten : 0;
    // Fills the fields both header forms share. With 3 events, 10 spikes, nTextBytes 40 and size
    // 72, the events lie at 72 and the spikes at 4 * 4 + 72 + 40 = 128. An offset of 0 means there
    // is no table in the signal blob.
    auto fuellen = [&](auto& h, qint32 size, qint32 version) {
        std::memcpy(h.acKennung, "RV24", 4);
        h.nHeaderLaenge = size;
        h.nVersion = version;
        h.nReserve1 = 0;
        h.dtBeginn = dtBeginn;
        h.dtEnde = ende;
        h.nRekorderTyp = nRekorderTyp;
        h.nAbtastRate = nRate;
        h.nBytesProPunkt = nBytes;
        h.nKanalAnzahl = nKanaele;
        h.nPatEventAnzahl = std::max(nEvents, 0);
        h.nPatEventOffset = nEvents > 0 ? size : 0;
        h.nPacerSpikeAnzahl = std::max(nSpikes, 0);
        h.nPacerSpikeOffset = nSpikes > 0 ? qint32(E * 4 + size + T) : 0;
    };
    // A negative count selects the version 1 header without a medication table; 0 already selects
    // version 2, whose table then consists of its count word alone.
    if (nMedZeiten < 0) {
        RohHeaderV1 = {};
        fuellen(RohHeaderV1, 72, 1);
        // Continuing the example with 3 events, 10 spikes and 40 text bytes: (4 + 11) * 4 + 72 +
        // 40 = 172 is the first sample byte.
        RohHeaderV1.nDatenOffset = qint32((E + P) * 4 + 72 + T);
        RohHeaderV2 = {};
        // The version 1 header is a byte-for-byte prefix of version 2. The copy also brings
        // nVersion = 1 into RohHeaderV2, which is how the other methods recognise that no
        // medication table exists.
        std::memcpy(&RohHeaderV2, &RohHeaderV1, sizeof RohHeaderV1);
        RohHeaderV2.nMedZeitAnzahl = -1;
        RohHeaderV2.nMedZeitOffset = -1;
    } else {
        RohHeaderV2 = {};
        fuellen(RohHeaderV2, 80, 2);
        RohHeaderV2.nMedZeitAnzahl = nMedZeiten;
        // The same example in version 2 with two medication times: the table starts at 60 + 80 +
        // 40 = 180, and the samples follow its count word and two doubles at 180 + 4 + 16 = 200.
        RohHeaderV2.nMedZeitOffset = qint32((E + P) * 4 + 80 + T);
        RohHeaderV2.nDatenOffset = qint32(RohHeaderV2.nMedZeitOffset + 4 + M * 8);
        std::memcpy(&RohHeaderV1, &RohHeaderV2, sizeof RohHeaderV1);
    }

    if (!bHESAnalyse)
        return;
    // In a HES recording the samples follow a header area of 1024 bytes and the tables live in
    // other properties. The zeroed spike offset is also the switch by which SetzePacerData and
    // PacerSpikesLesen choose "Frei1" instead of the signal blob.
    RohHeaderV1.nDatenOffset = 1024;
    RohHeaderV1.nPatEventOffset = 0;
    RohHeaderV1.nPacerSpikeOffset = 0;
    TEigenschaft* rHeader = lzekgHES->EsName(QStringLiteral("RHeader"));
    if (rHeader->stAkt != nullptr && rHeader->stAkt->seek(0))
        schreibe(rHeader->stAkt, &RohHeaderV1, sizeof RohHeaderV1);

    // The HES header is filled from patient data, so without an analysis object or a patient
    // HESHeader keeps its previous content.
    THESInterpretation* hes = GethlsAnalyse();
    if (hes == nullptr || patPatient == nullptr)
        return;
    auto wert = [this](const char* name) { return patPatient->EsName(QString::fromLatin1(name))->vWert; };
    // An empty or null property counts as 0; other values are rounded to the nearest whole number
    // rather than cut off.
    auto ganzzahl = [&](const char* name) {
        const QVariant v = wert(name);
        return varIsEmptyOrNull(v) ? 0 : int(std::lround(v.toDouble()));
    };
    // A capital W at the start gives 'F'; anything else, including an empty value, gives 'M'.
    const char sex =
        wert("Geschlecht").toString().startsWith(QLatin1Char('W'), Qt::CaseSensitive) ? 'F' : 'M';
    // The property may hold a date with or without a time, so the variant's type decides how the
    // date is taken out.
    const QVariant geb = wert("GebDatum");
    const QDate gebDatum =
        geb.metaType().id() == QMetaType::QDateTime ? geb.toDateTime().date() : geb.toDate();
    THESInterpretation::FillHeader(reinterpret_cast<char*>(HESHeader.data()), wert("ExtID").toString(), sex,
                                   gebDatum, ganzzahl("AktAlter"), ganzzahl("AktGewicht"),
                                   ganzzahl("AktGroesse"), fromTDateTime(dtBeginn), false, 0, 3, 5000, 4900,
                                   12, 5000, 50, 4, 74, 0);
}

void TLangzeitEKG::SetzeAufzeichnungsBeginn(TDateTime dtNeu) {
    // The duration is taken before the start is overwritten, because the recording moves as a
    // whole: a start shifted by one hour shifts the end by one hour too. The parameter properties
    // are then set to the same times.
    const TDateTime dauer = RohHeaderV1.dtEnde - RohHeaderV1.dtBeginn;
    RohHeaderV1.dtBeginn = dtNeu;
    RohHeaderV1.dtEnde = dtNeu + dauer;
    SetdtUntersuchungsBeginn(RohHeaderV1.dtBeginn);
    SetdtUntersuchungsEnde(RohHeaderV1.dtEnde);
}

// ---------------------------------------------------------------------------------------------------
// Import

int TLangzeitEKG::LoadFromFile(const QString& asFileName, int, bool bRohdatenFile) {
    // Copies the recorder file behind a freshly built header, into a temporary file or a raw-data
    // file. The headers must have been built before, since nDatenOffset decides where the samples
    // go. Returns the size of the target in bytes, or -1 after the error was shown.
    TEigenschaft* inhalt = bdSignal->Inhalt;
    try {
        BlobFile quelle(asFileName, BlobFileAccess::ReadShared);
        const bool hes = GetbHES();
        qint64 ueberspringen = 0;
        if (bRohdatenFile) {
            // A raw-data source may already carry one of our headers. It is skipped, because the
            // target gets the newly built one and the old bytes would otherwise be copied as
            // samples.
            const Kennung k = kennungAus(quelle.read(12));
            if (k.is(72, 1))
                ueberspringen = 72;
            else if (k.is(80, 2))
                ueberspringen = 80;
        }
        const qint64 daten = hes ? 1024 : RohHeaderV1.nDatenOffset;
        // A source shorter than the header it announces counts as having no samples instead of a
        // negative number.
        const qint64 sampleBytes = std::max<qint64>(quelle.size() - ueberspringen, 0);
        // The header counts the recording's bytes in 32 bits (the analysis header's nDatenBytes too).
        if (daten < 0 || daten + sampleBytes > std::numeric_limits<qint32>::max())
            throw Error(QStringLiteral("Die Aufzeichnung %1 ist mit %2 Bytes zu groß: höchstens %3 Bytes "
                                       "Abtastwerte können übernommen werden.")
                            .arg(asFileName)
                            .arg(sampleBytes)
                            .arg(std::numeric_limits<qint32>::max() - daten));

        // The name of the HES file takes its stamp and GUID from the recording's file name, so the
        // two can be matched by name.
        TEigenschaft* hesName = lzekgHES->EsName(QStringLiteral("FileName"));
        if (!bRohdatenFile) {
            const QString temp = inhalt->NewTempFileName(QStringLiteral("EDB"));
            hesName->vWert = QStringLiteral("LZH") + stempelUndGuid(temp);
            inhalt->ResetStream();
            inhalt->SetasFileName(temp);
            // SetasFileName returns no result here; a failed creation shows in the name that is
            // read back afterwards.
            if (inhalt->asFileName() != temp)
                throw Error(QStringLiteral("Die temporäre Datei %1 kann nicht angelegt werden.").arg(temp));
            // Set after the name was confirmed, so the flag goes to the new file and not to one
            // the property still held.
            inhalt->bTempFile = true;
        } else {
            const QString neu = inhalt->NewRawFileName(QStringLiteral("LZR"), QStringLiteral(".LZE"));
            const DBComponentLink* edb = bdSignal->edbAkt;
            const QString kennung = edb != nullptr ? edb->rawDataDatabaseIdentity() : QString();
            // The name carries the database that made the copy: in a folder several databases share, a
            // database deletes only its own recordings, whatever its rows name.
            const QString raw = rawfolder::withOwner(neu, kennung);
            // Marked before it exists: a creation cut short before its commit leaves a copy that no
            // examination refers to, and the mark lets the next start or creation on the database it was
            // made for remove it.
            rohdatenMarke_ = schema::markRawFileUnfinished(raw, kennung);
            // Built from the name before the database owner was put into it, so the owner part
            // does not appear in the HES name.
            hesName->vWert = QStringLiteral("LZH") + stempelUndGuid(neu);
            inhalt->ResetStream();
            inhalt->SetbKomprimiert(false);
            inhalt->SetbRawFile(true);
            inhalt->bRawFileReadOnly = false;
            // The property keeps the bare file name, whereas SetasFileName below receives the full
            // path.
            inhalt->asRawFileName = raw.mid(raw.lastIndexOf(QLatin1Char('/')) + 1);
            inhalt->SetasFileName(raw);
            if (inhalt->asFileName() != raw)
                throw Error(QStringLiteral("Die Rohdatendatei %1 kann nicht angelegt werden.").arg(raw));
            inhalt->nStreamArt = StreamArtRawFile;
            inhalt->bTempFile = false;
        }
        QIODevice* ziel = inhalt->stAkt;
        if (!ziel->seek(0))
            throw Error(QStringLiteral("Die Aufzeichnung kann nicht geschrieben werden."));
        bool ok;
        // A HES target begins with the HES header; its raw header is kept separately in "RHeader".
        if (hes)
            ok = schreibe(ziel, HESHeader.data(), qint64(HESHeader.size()));
        else if (bRohdatenFile && RohHeaderV2.nVersion == 2)
            ok = schreibe(ziel, &RohHeaderV2, sizeof RohHeaderV2);
        else
            ok = schreibe(ziel, &RohHeaderV1, sizeof RohHeaderV1);
        // The tables between header and samples are written after the import, at their offsets.
        if (ok && ziel->size() < daten)
            ok = ziel->seek(daten - 1) && schreibe(ziel, "\0", 1);
        // The byte written just before makes the target reach up to the samples even where the
        // tables are still missing. The source has to be positioned again because the header probe
        // left it at byte 12.
        ok = ok && ziel->seek(daten) && quelle.seek(ueberspringen);
        std::vector<char> puffer(static_cast<size_t>(kCopyChunk));
        while (ok) {
            // A negative count is a read error and must not pass for the end of the file, or a
            // truncated recording would be accepted as complete.
            const qint64 n = quelle.read(puffer.data(), kCopyChunk);
            if (n < 0)
                throw Error(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
                                .arg(asFileName, quelle.errorString()));
            if (n == 0)
                break;
            ok = schreibe(ziel, puffer.data(), n);
        }
        if (!ok)
            throw Error(QStringLiteral("Die Aufzeichnung kann nicht geschrieben werden: %1")
                            .arg(ziel->errorString()));
        // Switched on after the copy is finished, and for the temporary file alone; the raw-data
        // file was set to uncompressed above.
        if (!bRohdatenFile)
            inhalt->SetbKomprimiert(true);
        ziel->seek(0);
        return int(ziel->size());
    } catch (const std::exception& e) {
        // The exception ends here and the caller sees -1. A mark set for a raw-data file remains,
        // so RohdatenVerwerfen can still remove the unfinished copy.
        showError(fehlerText(e));
        return -1;
    }
}

void TLangzeitEKG::RohdatenZuordnen(fb::Transaction& tr) {
    // Ties the mark left by LoadFromFile to the database identity as seen inside the caller's
    // transaction. Without a mark, as after an import into a temporary file, there is nothing to
    // do.
    if (rohdatenMarke_)
        schema::assignRawFile(*rohdatenMarke_, schema::databaseIdentity(tr));
}

void TLangzeitEKG::RohdatenFertig() {
    // Ends the unfinished state of the copy. It belongs after the commit: if the mark went
    // earlier, a failed commit would leave a file that no later start could recognise as
    // abandoned.
    schema::finishRawFile(rohdatenMarke_);
}

void TLangzeitEKG::RohdatenVerwerfen(fb::Attachment* db) {
    // No mark means that no raw-data file is pending, either because none was created or because
    // it was already finished.
    if (!rohdatenMarke_)
        return;
    bRohdatenVerworfen_ = true;
    schema::discardRawFile(db, rohdatenMarke_);
}

// ---------------------------------------------------------------------------------------------------
// Header read and write

bool TLangzeitEKG::RohHeaderGueltig(const _TLZEKGRohHeaderV2& h, int nVersion, qint64 nBlobBytes) {
    // An offset equal to the blob size is accepted, as in a recording without samples: with 5000
    // bytes, 5000 passes while 5001 and -1 fail. This checks where a table starts, not how long it
    // is; the length has to be checked when the table is read.
    auto innen = [&](qint32 offset) { return offset >= 0 && offset <= nBlobBytes; };
    if (h.nBytesProPunkt != 1 && h.nBytesProPunkt != 2)
        return false;
    // Channels and rate are divisors in the time and position calculations, so zero must be
    // rejected here.
    if (h.nKanalAnzahl < 1 || h.nAbtastRate <= 0)
        return false;
    if (!innen(h.nDatenOffset) || !innen(h.nPatEventOffset) || !innen(h.nPacerSpikeOffset))
        return false;
    // The medication offset matters only when times are announced; a version 1 header has no such
    // field.
    if (nVersion == 2 && h.nMedZeitAnzahl > 0 && !innen(h.nMedZeitOffset))
        return false;
    return true;
}

// Recognises three stored forms: a version 1 header, a version 2 header, and a HES blob whose raw
// header lies in "RHeader". In each case both the tag and the plausibility of the fields must hold
// before a header is taken over.
bool TLangzeitEKG::RohdatenHeaderLesen() {
    bool result = false;
    QIODevice* st = bdSignal->Inhalt->stAkt;
    try {
        // Cleared first so that a failed read leaves no tag behind; RohdatenHeaderSchreiben then
        // finds nothing to write and the stored bytes stay as they are.
        RohHeaderV1 = {};
        if (st != nullptr && st->seek(0)) {
            const qint64 size = st->size();
            const QByteArray kopf = st->read(80);
            const Kennung k = kennungAus(kopf);
            _TLZEKGRohHeaderV2 h{};
            // kennungAus needs twelve bytes to recognise the header, so the full length has to be
            // checked separately before 72 bytes are copied.
            if (k.is(72, 1) && kopf.size() >= 72) {
                std::memcpy(&h, kopf.constData(), 72);
                if (RohHeaderGueltig(h, 1, size)) {
                    RohHeaderV1 = {};
                    std::memcpy(&RohHeaderV1, &h, 72);
                    RohHeaderV2 = {};
                    // RohHeaderV2 follows with nVersion = 1, so the version tests elsewhere do not
                    // see the medication table of a previously loaded recording.
                    std::memcpy(&RohHeaderV2, &RohHeaderV1, 72);
                    bRohHeaderGelesen = true;
                    result = true;
                }
            } else if (k.is(80, 2) && kopf.size() >= 80) {
                std::memcpy(&h, kopf.constData(), 80);
                if (RohHeaderGueltig(h, 2, size)) {
                    RohHeaderV2 = h;
                    RohHeaderV1 = {};
                    std::memcpy(&RohHeaderV1, &RohHeaderV2, 72);
                    // Must come after RohHeaderV2 is set, because the position of the table is
                    // taken from it. The result is ignored on purpose of the flow: a damaged
                    // medication table does not make the header unusable.
                    MedZeiten2Arrays();
                    bRohHeaderGelesen = true;
                    result = true;
                }
            } else if (size >= 900 && st->seek(894) && st->read(6) == QByteArray("zHYeWs")) {
                // Reached when six marker bytes stand at positions 894 to 899, hence the minimum
                // size of 900. Such a blob has no raw header of its own.
                QIODevice* r = lzekgHES->EsName(QStringLiteral("RHeader"))->stAkt;
                if (r != nullptr && r->seek(0)) {
                    const QByteArray rh = r->read(72);
                    r->seek(0);
                    // A stored header shorter than 72 bytes is copied as far as it goes; the size
                    // test below then rejects it.
                    std::memcpy(&h, rh.constData(), std::min<qsizetype>(rh.size(), 72));
                    // A HES recording's tables are not in the signal blob: only the samples are checked.
                    _TLZEKGRohHeaderV2 pruef = h;
                    // The zeros exist in the test copy alone; RohHeaderV1 receives the offsets as
                    // they were stored.
                    pruef.nPatEventOffset = pruef.nPacerSpikeOffset = 0;
                    if (rh.size() == 72 && kennungAus(rh).is(72, 1) && RohHeaderGueltig(pruef, 1, size)) {
                        std::memcpy(&RohHeaderV1, &h, 72);
                        result = true;
                        // RohHeaderV1 must be set before this call: its event count tells whether
                        // the medication table lies at 0 or behind an event table.
                        MedZeiten2Arrays();
                    }
                }
            }
        }
    } catch (const std::exception&) {
        result = false;
    }
    // Rewound even after a failure, so the next user of the shared stream starts at the beginning.
    if (st != nullptr)
        st->seek(0);
    // The parameter record is authoritative for the times.
    const TDateTime beginn = GetdtUntersuchungsBeginn();
    const TDateTime ende = GetdtUntersuchungsEnde();
    // Done after a failed read as well, so RPos2DateTime and DateTime2RPos have a start time to
    // work from.
    RohHeaderV1.dtBeginn = RohHeaderV2.dtBeginn = beginn;
    RohHeaderV1.dtEnde = RohHeaderV2.dtEnde = ende;
    return result;
}

bool TLangzeitEKG::RohdatenHeaderSchreiben() {
    // A record whose header was neither built nor read holds no header: writing its blank image would
    // overwrite the stored one (or the first samples).
    if (std::memcmp(RohHeaderV1.acKennung, "RV24", 4) != 0)
        return true;
    QIODevice* st = GetbHES() ? lzekgHES->EsName(QStringLiteral("RHeader"))->stAkt : bdSignal->Inhalt->stAkt;
    if (st == nullptr)
        return true;
    // A stored recording held as a raw-data file is opened read-only: it already carries the header it
    // was read with, and nothing is ever written into it (a save of a loaded examination, a transfer).
    if (!st->isWritable())
        return true;
    // In a HES recording the short form is written even if RohHeaderV2 says version 2, since the
    // reader expects 72 bytes in "RHeader".
    const bool v2 = !GetbHES() && RohHeaderV2.nVersion == 2;
    const QByteArray kopf = v2 ? QByteArray(reinterpret_cast<const char*>(&RohHeaderV2), sizeof RohHeaderV2)
                               : QByteArray(reinterpret_cast<const char*>(&RohHeaderV1), sizeof RohHeaderV1);
    // A header the value holds already is not written again: the write would count as a change of the
    // whole recording (a file-held value gets a new write stamp, and its digest is taken over every byte).
    bool ok = st->seek(0);
    // The comparison has moved the position, so a second seek is needed before writing. A stored
    // header that is too short also compares as different and gets written.
    if (ok && st->read(kopf.size()) != kopf)
        ok = st->seek(0) && schreibe(st, kopf.constData(), kopf.size());
    st->seek(0);
    return ok;
}

// ---------------------------------------------------------------------------------------------------
// Tables
//
// A HES recording's signal blob holds the HES header and the samples only. Its patient events and
// medication times live in the HES record's "PatEvents" blob in the same forms: the event table at
// position 0, the medication table right behind it.

namespace {

// Where a table lies: the stream, the position, and whether the record has one at all.
struct TabellenOrt {
    QIODevice* st = nullptr;
    qint64 pos = 0;
};

void fehlerBox(const QString& was, QIODevice* st) {
    showError(QStringLiteral("%1 kann nicht geschrieben werden: %2")
                  .arg(was, st != nullptr ? st->errorString() : QString()));
}

} // namespace

// Writes count, positions, text length and texts as one block. Two events with the texts "a" and
// "bc" take 4 + 8 + 4 + 7 = 23 bytes, the 7 being both texts with their line ends.
bool TLangzeitEKG::SetzePatEventData(const int* pnPositionen, int nAnzahl, const QStringList* slTexte) {
    if (nAnzahl <= 0)
        return true;
    QIODevice* st;
    qint64 pos;
    if (GetbHES()) {
        st = lzekgHES->EsName(QStringLiteral("PatEvents"))->stAkt;
        pos = 0;
    } else {
        st = bdSignal->Inhalt->stAkt;
        pos = RohHeaderV1.nPatEventOffset;
        // No space was reserved in the header, and position 0 is the header itself, so nothing may
        // be written there. This counts as success.
        if (pos == 0)
            return true;
    }
    if (st == nullptr)
        return true;
    QByteArray text;
    if (slTexte != nullptr)
        for (const QString& line : *slTexte)
            text += toWin1252(line) + "\r\n";
    // In a raw recording the block overwrites reserved space and moves nothing, so count and text
    // size must match those the header was built with, or it runs into the spikes or samples.
    bool ok = st->seek(pos) && schreibeInt(st, nAnzahl);
    for (int i = 0; ok && i < nAnzahl; ++i)
        ok = schreibeInt(st, pnPositionen[i]);
    // The length is written even when it is 0, because the readers expect the word behind the last
    // position.
    ok = ok && schreibeInt(st, qint32(text.size())) && schreibe(st, text.constData(), text.size());
    st->seek(0);
    if (!ok)
        fehlerBox(QStringLiteral("Die Patientenereignisse"), st);
    return ok;
}

bool TLangzeitEKG::SetzePacerData(const int* pnPositionen, int nAnzahl) {
    if (nAnzahl < 1)
        return true;
    // The offset decides, not GetbHES: without reserved space in the signal blob the spikes go to
    // "Frei1". PacerSpikesLesen uses the same rule, so both have to change together.
    const bool hes = RohHeaderV1.nPacerSpikeOffset == 0;
    QIODevice* st = hes ? lzekgHES->EsName(QStringLiteral("Frei1"))->stAkt : bdSignal->Inhalt->stAkt;
    if (st == nullptr)
        return true;
    bool ok = st->seek(hes ? 0 : RohHeaderV1.nPacerSpikeOffset) && schreibeInt(st, nAnzahl);
    for (int i = 0; ok && i < nAnzahl; ++i)
        ok = schreibeInt(st, pnPositionen[i]);
    st->seek(0);
    if (!ok) {
        fehlerBox(QStringLiteral("Die Schrittmacherimpulse"), st);
        return false;
    }
    // Spikes kept outside the signal blob are additionally handed over for a separate spike file,
    // with the sampling rate and the patient's ExtID, which is empty without a patient. A failure
    // there returns false although the table is already stored.
    if (hes) {
        try {
            const QString id = patPatient != nullptr
                                   ? patPatient->EsName(QStringLiteral("ExtID"))->vWert.toString()
                                   : QString();
            std::vector<qint32> pos(pnPositionen, pnPositionen + nAnzahl);
            lzekgHES->ErzeugePacerSpikesFile(pos.data(), nAnzahl, RohHeaderV1.nAbtastRate, id);
        } catch (const std::exception& e) {
            showError(fehlerText(e));
            return false;
        }
    }
    return true;
}

// Writes a count and then the times as doubles. In a HES recording this has to follow
// SetzePatEventData, because the position is derived from the event table found in the blob at
// that moment.
bool TLangzeitEKG::SetzeTCMedZeitData(const double* pdZeiten, int nAnzahl) {
    if (nAnzahl <= 0)
        return true;
    QIODevice* st;
    qint64 pos;
    if (GetbHES()) {
        st = lzekgHES->EsName(QStringLiteral("PatEvents"))->stAkt;
        if (st == nullptr)
            return true;
        // Behind the event table, when there is one.
        pos = 0;
        // Walks over the event table by its own counts: 2 events with 7 text bytes put the
        // medication table at 8 + 2 * 4 + 7 = 23. The header's event count is tested first, since
        // without events the blob begins with the medication table, whose count would be misread.
        qint32 n = 0, l = 0;
        if (RohHeaderV1.nPatEventAnzahl > 0 && st->seek(0) && leseInt(st, n) && n > 0 &&
            st->seek(4 + qint64(n) * 4) && leseInt(st, l) && l >= 0)
            pos = 8 + qint64(n) * 4 + l;
    } else {
        st = bdSignal->Inhalt->stAkt;
        pos = RohHeaderV2.nMedZeitOffset;
        // A version 1 header has no room for the table, so the times are skipped without an error.
        if (st == nullptr || RohHeaderV2.nVersion != 2 || pos <= 0)
            return true;
    }
    bool ok = st->seek(pos) && schreibeInt(st, nAnzahl);
    for (int i = 0; ok && i < nAnzahl; ++i)
        ok = schreibeDouble(st, pdZeiten[i]);
    st->seek(0);
    if (!ok)
        fehlerBox(QStringLiteral("Die Medikationszeiten"), st);
    return ok;
}

bool TLangzeitEKG::PatEvents2EreignisListe() {
    // Positions are turned into times with the rate below, and a rate of zero would divide by
    // zero.
    if (GetnAbtastRate() <= 0)
        return false;
    const bool hes = GetbHES();
    // No events is a success with the lists left untouched; false is kept for a missing rate,
    // missing lists or a damaged table.
    if (RohHeaderV1.nPatEventAnzahl <= 0 || (!hes && RohHeaderV1.nPatEventOffset == 0))
        return true;
    QIODevice* st = hes ? lzekgHES->EsName(QStringLiteral("PatEvents"))->stAkt : bdSignal->Inhalt->stAkt;
    const qint64 start = hes ? 0 : RohHeaderV1.nPatEventOffset;
    bool ok = false;
    try {
        TEKGEreignisList* alle = EreignisListe(ekgeAlle);
        TEKGEreignisList* patient = EreignisListe(ekgePatEvent);
        // Cleared before the checks, so texts of an earlier recording do not remain when this
        // table proves damaged.
        if (slPatEventTexte)
            slPatEventTexte->clear();
        if (st == nullptr || alle == nullptr || patient == nullptr)
            throw Error(QStringLiteral("keine Patientenereignisse"));
        // The sums are made in 64 bits. A damaged count near the 32-bit limit would overflow in
        // int when multiplied by 4 and could slip past the comparison.
        const qint64 size = st->size();
        qint32 n = 0, l = 0;
        // Count and text length must fit the blob: a damaged table yields no events, never a large
        // allocation.
        if (!st->seek(start) || !leseInt(st, n) || n < 0 || start + 4 + qint64(n) * 4 + 4 > size)
            throw Error(QStringLiteral("Tabelle beschädigt"));
        if (!st->seek(start + 4 + qint64(n) * 4) || !leseInt(st, l) || l < 0 ||
            start + 8 + qint64(n) * 4 + l > size)
            throw Error(QStringLiteral("Tabelle beschädigt"));
        if (l > 0) {
            if (!slPatEventTexte)
                slPatEventTexte = std::make_unique<QStringList>();
            QString text = fromWin1252(st->read(l));
            // Splitting after a final line end yields one empty piece too many: "a", "bc" and ""
            // for two texts. It is dropped, otherwise the number of texts would not match the
            // number of events.
            QStringList lines = text.split(QStringLiteral("\r\n"));
            if (text.endsWith(QStringLiteral("\r\n")))
                lines.removeLast();
            *slPatEventTexte = lines;
        }
        // Allocated after n was checked against the blob size. The seek is needed because the
        // texts behind the positions were read first.
        std::vector<qint32> positionen(static_cast<size_t>(n));
        st->seek(start + 4);
        for (qint32& p : positionen)
            if (!leseInt(st, p))
                throw Error(QStringLiteral("Tabelle beschädigt"));

        const int rate = GetnAbtastRate();
        // Texts are assigned by index, so they are used only when there is exactly one for each
        // event; otherwise the events stay without text.
        const bool mitTexten = slPatEventTexte && slPatEventTexte->size() == n;
        // Placed far enough before the start that, with a positive minimum distance, an event at
        // position 0 is still kept.
        qint64 lastPos = -2 * qint64(nMinPatEventTimeDiff);
        for (int i = 0; i < n; ++i) {
            const qint64 pos = positionen[size_t(i)];
            // Drops events too close to the last one kept; dropped ones do not move lastPos. With
            // a minimum of 1000 and the last kept event at 400, position 600 gives 200 * 5 = 1000
            // and is skipped, while 601 is kept.
            if (nMinPatEventTimeDiff >= (pos - lastPos) * 5)
                continue;
            const qint64 endPos = qint64(rate) * nPatEventDauer / 1000 + pos;
            int hf = 0;
            // The heart rate comes from the beats between start and end of the event. 10 beats
            // over 2000 positions at 250 samples a second are 8000 ms, or 800 ms a beat, giving
            // 60000 / 800 = 75. Fractions are rounded up, and 0 remains when no interval can be
            // measured.
            if (ekgklHauptKomplexe && ekgklHauptKomplexe->Count() > 0) {
                const int a = ekgklHauptKomplexe->FindeKomplexAnPos(int(pos), 0);
                const int b = ekgklHauptKomplexe->FindeKomplexAnPos(int(endPos), 0);
                const int schlaege = b - a;
                const qint64 ms = qint64(ekgklHauptKomplexe->GetEKGKomplexe(b)->nPos -
                                         ekgklHauptKomplexe->GetEKGKomplexe(a)->nPos) *
                                  1000 / rate;
                if (schlaege > 0 && ms > 0)
                    hf = int(std::ceil(60000.0 / (double(ms) / schlaege)));
            }
            // The text is picked by the index in the table, not by the number of events kept, so
            // skipped events do not shift the texts.
            auto* e = new TEKGEreignis(ekgePatEvent, mitTexten ? slPatEventTexte->at(i) : QString(),
                                       -qint32(pos), -qint32(endPos), nPatEventDauer, hf, -1, true, false, 0);
            // One object goes into both lists, so a change made through one of them shows in the
            // other.
            patient->AddEKGEreignis(e);
            alle->AddEKGEreignis(e);
            lastPos = pos;
        }
        ok = true;
    } catch (const std::exception&) {
        ok = false;
    }
    if (st != nullptr)
        st->seek(0);
    return ok;
}

bool TLangzeitEKG::PacerSpikesLesen() {
    // A new list replaces the old one before anything is read, so callers get an empty list rather
    // than stale spikes when there is no stream.
    pslPacerSpikes = std::make_unique<TPacerSpikeList>(GetnAbtastRate());
    pslPacerSpikes->bFreeItems = true;
    const bool hes = RohHeaderV1.nPacerSpikeOffset < 1;
    QIODevice* st = hes ? lzekgHES->EsName(QStringLiteral("Frei1"))->stAkt : bdSignal->Inhalt->stAkt;
    if (st == nullptr)
        return true;
    bool ok = false;
    try {
        // An empty blob holds not even a count word; it means a recording without spikes and must
        // not be reported as a read error.
        if (hes && st->size() == 0)
            ok = true; // no spikes
        else
            ok = st->seek(hes ? 0 : RohHeaderV1.nPacerSpikeOffset) && pslPacerSpikes->Read(st);
    } catch (const std::exception&) {
        ok = false;
    }
    st->seek(0);
    return ok;
}

bool TLangzeitEKG::MedZeiten2Arrays() {
    // Reads the daily medication times and spreads them over the days of the recording. It needs
    // the event count in a HES recording, or the version 2 header otherwise, plus the start and
    // end from the parameter record.
    const bool hes = GetbHES();
    QIODevice* st;
    qint64 pos;
    if (hes) {
        st = lzekgHES->EsName(QStringLiteral("PatEvents"))->stAkt;
        pos = 0;
        qint32 n = 0, l = 0;
        if (st != nullptr && RohHeaderV1.nPatEventAnzahl > 0 && st->seek(0) && leseInt(st, n) && n > 0 &&
            st->seek(4 + qint64(n) * 4) && leseInt(st, l) && l >= 0)
            pos = 8 + qint64(n) * 4 + l;
        // At least the count word must fit behind the event table; many recordings end there
        // because they have no medication times.
        if (st == nullptr || st->size() < pos + 4)
            return false;
    } else {
        if (RohHeaderV2.nVersion != 2 || RohHeaderV2.nMedZeitAnzahl < 1)
            return false;
        st = bdSignal->Inhalt->stAkt;
        pos = RohHeaderV2.nMedZeitOffset;
        if (st == nullptr)
            return false;
    }
    bool ok = false;
    try {
        // Unused entries must read as 0, since the arrays have a fixed size and may still hold
        // times of an earlier recording.
        dMedZeitTag.fill(0);
        dMedZeitRelativ.fill(0);
        dtMedZeit.fill(0);
        qint32 n = 0;
        if (!st->seek(pos) || !leseInt(st, n))
            throw Error(QStringLiteral("Tabelle beschädigt"));
        // A negative count becomes 0 and one above 25 is cut to 25, so a damaged table cannot lead
        // to writes behind the arrays.
        nMedZeitenGelesen = std::clamp(n, 0, kMaxMedZeiten);
        for (int i = 0; i < nMedZeitenGelesen; ++i)
            if (!leseDouble(st, dMedZeitTag[size_t(i)]))
                throw Error(QStringLiteral("Tabelle beschädigt"));
        const TDateTime beginn = GetdtUntersuchungsBeginn();
        const TDateTime ende = GetdtUntersuchungsEnde();
        int genommen = 0;
        // Limits the day loop: with an infinite or huge date, adding 1 might never reach the end.
        if (std::isfinite(beginn) && std::isfinite(ende) && ende - beginn < 366)
            for (double d = std::floor(beginn); d <= std::floor(ende); d += 1)
                for (int i = 0; i < nMedZeitenGelesen; ++i) {
                    // The stored values are fractions of a day. Start 100.5, end 102.25 and the
                    // times 0.25 and 0.75 give 100.75, 101.25, 101.75 and 102.25; 100.25 lies
                    // before the start and 102.75 after the end. The relative values are 0.25,
                    // 0.75, 1.25 and 1.75 days.
                    const TDateTime t = d + dMedZeitTag[size_t(i)];
                    if (beginn <= t && t <= ende && genommen < kMaxMedZeiten) {
                        dtMedZeit[size_t(genommen)] = t;
                        dMedZeitRelativ[size_t(genommen)] = t - beginn;
                        ++genommen;
                    }
                }
        // Counts the moments inside the recording, while nMedZeitenGelesen counts the times per
        // day; the two usually differ.
        nMedZeiten = genommen;
        ok = true;
    } catch (const std::exception&) {
        ok = false;
    }
    st->seek(0);
    return ok;
}

void TLangzeitEKG::SetzeMedIndArzt(const QString& asMedikation, const QString& asIndikation,
                                   const QString& asArzt) {
    auto setzen = [this](const char* name, const QString& value) {
        const QString text = value.isEmpty() ? LoadStr(kStrKeineAngabe) : value;
        TEigenschaft* e = lzekgParAusw->EsName(QString::fromLatin1(name));
        if (e->stAkt == nullptr)
            return;
        const QByteArray bytes = toWin1252(text);
        // The old content is removed first, because a shorter text written over a longer one would
        // leave the old tail behind.
        if (auto* file = qobject_cast<QFileDevice*>(e->stAkt))
            file->resize(0);
        else if (auto* buffer = qobject_cast<QBuffer*>(e->stAkt))
            buffer->buffer().clear();
        e->stAkt->seek(0);
        e->stAkt->write(bytes);
        e->stAkt->seek(0);
    };
    setzen("Medikation", asMedikation);
    setzen("Diagnose", asIndikation);
    // The physician is stored as given; unlike the two texts above, an empty name gets no
    // placeholder.
    lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = asArzt;
}

// ---------------------------------------------------------------------------------------------------
// Samples

int TLangzeitEKG::GetSamples(QIODevice* stream, int nKanaele, int nBytes, int, qint64 nDatenOffset,
                             qint64 nStart, int nAnzahl, unsigned char* puBuffer) {
    // Reads nAnzahl frames from frame nStart on, a frame being one sample of every channel.
    // puBuffer must have room for nAnzahl * nKanaele * nBytes bytes.
    if (stream == nullptr || nKanaele <= 0 || nBytes <= 0 || nAnzahl <= 0)
        return 0;
    const qint64 frame = qint64(nKanaele) * nBytes;
    if (!stream->seek(nDatenOffset + nStart * frame))
        return 0;
    qint64 gelesen = 0;
    const qint64 wanted = frame * nAnzahl;
    // A device may deliver less than requested in one call, so reading goes on until the amount is
    // complete or nothing more comes.
    while (gelesen < wanted) {
        const qint64 n = stream->read(reinterpret_cast<char*>(puBuffer) + gelesen, wanted - gelesen);
        if (n <= 0)
            break;
        gelesen += n;
    }
    // Counts whole frames. With 6 bytes a frame, 2000 bytes read give 333; the 2 bytes left over
    // are in the buffer but not reported.
    return int(gelesen / frame);
}

bool TLangzeitEKG::GetMaxValues(QIODevice* stream, int nKanaele, int nBytes, qint64 nDatenOffset,
                                qint64 nStart, short* pnMax) {
    // A channel keeps -1 when no complete frame was read, which tells it apart from a flat signal
    // with maximum 0. pnMax needs room for nKanaele values.
    std::vector<short> maxima(size_t(std::max(nKanaele, 0)), -1);
    if (stream != nullptr && nKanaele > 0 && (nBytes == 1 || nBytes == 2)) {
        const qint64 frame = qint64(nKanaele) * nBytes;
        std::vector<unsigned char> f(static_cast<size_t>(frame));
        // Runs from nStart until a frame can no longer be read in full, so an incomplete last
        // frame is left out.
        for (qint64 i = nStart;; ++i) {
            if (!stream->seek(nDatenOffset + i * frame) ||
                stream->read(reinterpret_cast<char*>(f.data()), frame) != frame)
                break;
            for (int c = 0; c < nKanaele; ++c) {
                int v;
                // One-byte samples are divided by 4, two-byte samples are taken relative to 2048:
                // 200 gives 50, and 1548 gives -500, which counts as 500.
                if (nBytes == 1)
                    v = f[size_t(c)] / 4;
                else
                    v = qint16(qFromLittleEndian<quint16>(f.data() + 2 * c) - 2048);
                maxima[size_t(c)] = short(std::max<int>(maxima[size_t(c)], std::abs(v)));
            }
        }
    }
    std::copy(maxima.begin(), maxima.end(), pnMax);
    return true;
}

int TLangzeitEKG::GetnEndePos() {
    QIODevice* st = bdSignal->Inhalt->stAkt;
    const qint64 size = st != nullptr ? st->size() : 0;
    const int kanaele = GetnKanalAnzahl();
    const int bytes = GetnBytesProPunkt();
    if (kanaele <= 0 || bytes <= 0)
        return 0;
    // Number of frames behind the data offset: 6172 bytes with an offset of 172, 3 channels and 2
    // bytes give 1000. A blob shorter than its offset gives a negative value, which the clamp
    // turns into 0.
    const qint64 n = (size - RohHeaderV1.nDatenOffset) / kanaele / bytes;
    return int(std::clamp<qint64>(n, 0, INT_MAX));
}

// ---------------------------------------------------------------------------------------------------
// The raw file released for the outside analysis

void TLangzeitEKG::EntkoppeleRohdatenFile() {
    TEigenschaft* inhalt = bdSignal->Inhalt;
    if (inhalt == nullptr)
        return;
    // Position, name and both flags are saved before anything is changed, because
    // KoppeleRohdatenFile restores the property from them. The two calls must therefore be made as
    // a pair.
    nRohdatenFilePos = inhalt->stAkt != nullptr ? qint32(inhalt->stAkt->pos()) : 0;
    asRohdatenFileName = inhalt->asFileName();
    // The hold is taken while the property still has the file, so a temporary recording is not
    // left without a holder in between.
    rohdatenInUse_ = holdIfTemporary(asRohdatenFileName);
    bRohdatenFileLoeschen = inhalt->bTempFile;
    bRohdatenFileReadOnly = inhalt->bReadOnly();
    // Cleared before the switch, since a property that regards its file as temporary removes it
    // when it moves to another name.
    inhalt->bTempFile = false;
    const QString temp = inhalt->NewTempFileName(QStringLiteral("EDB"));
    inhalt->SetasFileName(temp);
    // If the switch failed, the property still has the recording, which must not be marked for
    // deletion.
    if (inhalt->asFileName() == temp)
        inhalt->bTempFile = true;
}

void TLangzeitEKG::KoppeleRohdatenFile() {
    TEigenschaft* inhalt = bdSignal->Inhalt;
    if (inhalt == nullptr)
        return;
    // The access mode is restored before the name, so that it is in place when the recording is
    // opened again.
    inhalt->SetbReadOnly(bRohdatenFileReadOnly);
    inhalt->bTempFile = true; // the temporary file goes when the property switches back
    inhalt->SetasFileName(asRohdatenFileName);
    // Released after the property has taken the file back; in the opposite order the recording
    // would be unheld for a moment.
    rohdatenInUse_ = TempFileHold(); // the property holds it again
    if (inhalt->bRawFile())
        inhalt->nStreamArt = StreamArtRawFile;
    // Replaces the flag that was set to dispose of the substitute file with the recording's own,
    // so a permanent raw-data file is not deleted later.
    inhalt->bTempFile = bRohdatenFileLoeschen;
    if (inhalt->stAkt != nullptr)
        inhalt->stAkt->seek(nRohdatenFilePos);
}

// ---------------------------------------------------------------------------------------------------
// Small services

TDateTime TLangzeitEKG::RPos2DateTime(int nPos) const {
    // Without a rate a position has no time, so the start stands in for it. At 250 samples a
    // second, position 900,000 is 3600 s or 1/24 day after the start.
    if (RohHeaderV1.nAbtastRate == 0)
        return RohHeaderV1.dtBeginn;
    return RohHeaderV1.dtBeginn + double(nPos) / RohHeaderV1.nAbtastRate / 86400.0;
}

int TLangzeitEKG::DateTime2RPos(TDateTime dt) const {
    // Times before the start give negative positions. The fraction is cut off, so a position
    // converted to a time and back can come out one lower through rounding.
    const double v = (dt - RohHeaderV1.dtBeginn) * 86400.0 * RohHeaderV1.nAbtastRate;
    if (!std::isfinite(v))
        return 0;
    // Limited while still a double, because converting a value outside the int range is undefined.
    return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

// Recursive low-pass over the last ten inputs: y = 2 * y1 - y2 + x - 2 * x5 + x10. The state lives
// in the object, so one signal can be filtered at a time, and a call with bInit set must precede a
// new one; that call ignores x.
short TLangzeitEKG::lpfiltNeu(short x, short bInit) {
    if (bInit != 0) {
        nLpfPuffer.fill(0);
        nLpfY1 = nLpfY2 = 0;
        nLpfIndex = 0;
        return 0;
    }
    const int i = nLpfIndex;
    // The slot about to be overwritten holds the input from ten calls ago, and the one five places
    // on the input from five calls ago; both must be read before x is stored.
    const qint32 x10 = nLpfPuffer[size_t(i)];
    const qint32 x5 = nLpfPuffer[size_t((i + 5) % 10)];
    const qint32 y = 2 * nLpfY1 - nLpfY2 + x - 2 * x5 + x10;
    nLpfY2 = nLpfY1;
    nLpfY1 = y;
    nLpfPuffer[size_t(i)] = x;
    nLpfIndex = qint16(i == 9 ? 0 : i + 1);
    // The filter amplifies a constant input by 25. Starting from zero, a steady 100 gives y = 100,
    // then 300, and settles at 2500, so the output runs 4, 12 and finally 100. The undivided y
    // stays in the state, so no rounding errors build up.
    return short(y / 25);
}

void TLangzeitEKG::InitFileStream() {
    // A file still open from an earlier call is closed first. The name is relative, so the file is
    // created in the current directory; two calls within one second use the same name and the
    // second empties the file.
    CloseFileStream();
    auto f = std::make_unique<QFile>(QStringLiteral("Test") +
                                     QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) +
                                     QStringLiteral(".DAT"));
    // fsTest remains null when the file cannot be opened, so code that writes to it has to test
    // the pointer.
    if (f->open(QIODevice::WriteOnly | QIODevice::Truncate))
        fsTest = std::move(f);
}

void TLangzeitEKG::CloseFileStream() {
    // Destroying the QFile flushes and closes it; calling this without an open file has no effect.
    fsTest.reset();
}

} // namespace orv
