// The two blobs of the training key data: Ergometrie (the special-test record or the load profile's
// image with its free-load entries) and FreiesProfil (the free load profile with the free-ECG duration
// in its trailer).
#include "training/edcpattrkdat.h"

#include "training/edcLastprofil.h"
#include "training/LastProfilInternal.h"
#include "training/LastProfilStruct.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace orv {

using lastprofil_detail::blobBytes;
using lastprofil_detail::setBlobBytes;

namespace {

constexpr char kQarvTag[4] = {'Q', 'A', 'R', 'V'};
const QString kQarvLT = QStringLiteral("TRBFQARVLT");

// Reads exactly `size` bytes or reports that the stream held fewer (what it held is consumed).
bool readWhole(QIODevice* s, void* target, qint64 size) {
    return s->read(static_cast<char*>(target), size) == size;
}

// The entries of one free-load array: `count` entries of the stream, read only as far as the stream holds
// them. A count the rest of the stream cannot hold (a cut or damaged blob) drops the array and leaves
// the stream at its end, as reading the entries one by one would, without allocating for entries that
// are not there.
template <class Entry> std::vector<Entry> readEntries(QIODevice* s, qint32& count) {
    std::vector<Entry> entries;
    if (count <= 0)
        return entries;
    const qint64 left = std::max<qint64>(0, s->size() - s->pos());
    if (static_cast<qint64>(count) > left / static_cast<qint64>(sizeof(Entry))) {
        s->seek(s->size());
        count = 0;
        return entries;
    }
    entries.resize(static_cast<size_t>(count));
    if (!readWhole(s, entries.data(), static_cast<qint64>(count) * static_cast<qint64>(sizeof(Entry)))) {
        entries.clear();
        count = 0;
    }
    return entries;
}

template <class Entry> void appendEntries(QByteArray& out, qint32 count, const std::vector<Entry>& entries) {
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max<qint32>(count, 0)), entries.size());
    out.append(reinterpret_cast<const char*>(entries.data()), static_cast<qsizetype>(n * sizeof(Entry)));
}

} // namespace

bool TPatTrKDat::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::BeforeWrite(db, tr);
    if (!bShowTPHFBest)
        EsName(QStringLiteral("HFBestimmung"))->vWert = nTPHFBest;
    TLastProfilStruct lps;
    lpProfil->FillStruct(&lps);
    TEigenschaft* ergometrie = EsName(QStringLiteral("Ergometrie"));
    if (!ergometrie->stAkt)
        return false;
    QByteArray bytes;
    if (EsName(QStringLiteral("Trainingsart"))->vWert.toString() == kQarvLT) {
        // The tag is always written: a record that came from a short blob holds a zero tag, and without
        // it the stored test would read back as a load profile.
        std::memcpy(QarvLT.nTag, kQarvTag, sizeof kQarvTag);
        bytes = QByteArray(reinterpret_cast<const char*>(&QarvLT), sizeof QarvLT);
    } else {
        TLastProfilImage image = lps.image;
        image.nFRLastFreiSlot = 0;
        image.nBDLFreiSlot = 0;
        image.nBDEFreiSlot = 0;
        bytes = imageBytes(image);
        appendEntries(bytes, image.nFRLastFreiAnzahl, lps.FRLastFrei);
        appendEntries(bytes, image.nBDLFreiAnzahl, lps.BDLFrei);
        appendEntries(bytes, image.nBDEFreiAnzahl, lps.BDEFrei);
    }
    // Cut to what is written: nothing of an older, longer content stays behind.
    setBlobBytes(ergometrie, bytes);
    return true;
}

bool TPatTrKDat::AfterRead(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::AfterRead(db, tr);
    TEigenschaft* frei = EsName(QStringLiteral("FreiesProfil"));
    if (frei->stAkt) {
        QByteArray bytes = blobBytes(frei);
        const qsizetype n = bytes.size();
        qint16 duration = 0;
        if (n >= 4 && static_cast<quint8>(bytes[n - 4]) == 0xF0 &&
            static_cast<quint8>(bytes[n - 3]) == 0x0F) {
            duration = qFromLittleEndian<qint16>(bytes.constData() + n - 2);
        } else {
            // A blob of an older version: the trailer is appended (behind an empty profile when there is
            // none at all).
            if (bytes.isEmpty())
                bytes.append(4, '\0');
            duration = static_cast<qint16>(nFreiEKGDauerDefault & 0xFFFF);
            char trailer[4] = {char(0xF0), char(0x0F), 0, 0};
            qToLittleEndian<qint16>(duration, trailer + 2);
            bytes.append(trailer, 4);
            setBlobBytes(frei, bytes);
        }
        frei->stAkt->seek(0);
        nFreiEKGDauer = duration;
    }
    if (!bShowTPHFBest)
        EsName(QStringLiteral("HFBestimmung"))->vWert = nTPHFBest;
    return WerteAnpassen();
}

bool TPatTrKDat::WerteAnpassen() {
    TEigenschaft* speicherArt = EsName(QStringLiteral("SpeicherArt"));
    if (varIsEmptyOrNull(speicherArt->vWert))
        speicherArt->vWert = QString();
    TEigenschaft* ergometrie = EsName(QStringLiteral("Ergometrie"));
    QIODevice* s = ergometrie->stAkt;
    if (!s)
        return false;

    TLastProfilStruct buffer;
    s->seek(0);
    char tag[4] = {};
    const bool empty = s->read(tag, 4) < 4;
    s->seek(0);
    if (!empty && std::memcmp(tag, kQarvTag, 4) == 0) {
        if (!readWhole(s, &QarvLT, sizeof QarvLT))
            std::memset(&QarvLT, 0, sizeof QarvLT);
        if (QarvLT.nHF == 0 && QarvLT.nAL == 0 && QarvLT.nSH == 0 && QarvLT.nSD == 0)
            LadeRegistry(true);
        if (QarvLT.nHF <= 0 && patOwner)
            QarvLT.nHF = 220 - patientAge(patOwner);
    } else {
        if (!empty) {
            TLastProfilImage& image = buffer.image;
            if (!readWhole(s, &image, sizeof image)) {
                image = TLastProfilImage{};
            } else {
                // The pointer values in the blob mean nothing here; only the counts and the entries
                // behind the image are taken.
                buffer.FRLastFrei = readEntries<TFRLastFreiEintrag>(s, image.nFRLastFreiAnzahl);
                buffer.BDLFrei = readEntries<TBDFreiEintrag>(s, image.nBDLFreiAnzahl);
                buffer.BDEFrei = readEntries<TBDFreiEintrag>(s, image.nBDEFreiAnzahl);
                image.nFRLastFreiSlot = 0;
                image.nBDLFreiSlot = 0;
                image.nBDEFreiSlot = 0;
            }
        }
        LadeRegistry(true);
    }
    s->seek(0);
    lpProfil->SetFromStruct(&buffer);

    bBedingtesSpeichern = speicherArt->vWert.toString() == QLatin1String("HL7") && bTKBedingtesSpeichernAktiv;
    bSpeichernSichtbar = bBedingtesSpeichern;
    bOKSichtbar = true;
    return true;
}

} // namespace orv
