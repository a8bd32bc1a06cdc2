#pragma once

// The stress ECG the crash-test program saves and the kill tests compare with: megabyte blobs made
// from a seed, so the test knows every byte without being told.
#include "db/edcBlobDaten.h"
#include "db/edcEigenschaft.h"
#include "db/edcEigenschaftsliste.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcUParAusw.h"
#include "records/edcUTrDat.h"

#include <QByteArray>
#include <QIODevice>

#include <functional>

namespace orv::test {

inline QByteArray crashSaveBytes(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed | 1u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xFF);
    }
    return out;
}

// The blobs of the saved stress ECG: signal 2 MB, impedance signal 1 MB, measurement 256 KB.
inline void forEachCrashSaveBlob(TBelastungsEKG& u, quint32 seed,
                                 const std::function<void(TEigenschaft*, const QByteArray&)>& f) {
    f(u.blobSignal->Inhalt, crashSaveBytes(2 * 1024 * 1024, seed + 1));
    f(u.blobIKGSignal->Inhalt, crashSaveBytes(1024 * 1024, seed + 2));
    f(u.blobVermessung->Inhalt, crashSaveBytes(256 * 1024, seed + 3));
}

inline void fillCrashSaveBlobs(TBelastungsEKG& u, quint32 seed) {
    forEachCrashSaveBlob(u, seed, [](TEigenschaft* e, const QByteArray& bytes) {
        e->Clear();
        e->stAkt->seek(0);
        e->stAkt->write(bytes);
        e->stAkt->seek(0);
    });
}

// The values the crash-test program's update writes: findings (examiner "Seed <seed>" and a findings
// text), trend 512 KB and measurement 256 KB (the save's measurement for the same seed).
inline TEigenschaft* firstBlobOf(TDBObject* t) {
    for (int i = 0; i < t->elEigenschaften->Count(); ++i)
        if (t->elEigenschaften->Objects(i)->bBlob)
            return t->elEigenschaften->Objects(i);
    return nullptr;
}

inline void forEachCrashUpdateBlob(TBelastungsEKG& u, quint32 seed,
                                   const std::function<void(TEigenschaft*, const QByteArray&)>& f) {
    f(u.uparAusw->EsName(QStringLiteral("Befund")), crashSaveBytes(4096, seed + 4));
    f(firstBlobOf(u.utrDat), crashSaveBytes(512 * 1024, seed + 5));
    f(u.blobVermessung->Inhalt, crashSaveBytes(256 * 1024, seed + 3));
}

inline QString crashUpdateExaminer(quint32 seed) {
    return QStringLiteral("Seed %1").arg(seed);
}

inline void fillCrashUpdate(TBelastungsEKG& u, quint32 seed) {
    u.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = crashUpdateExaminer(seed);
    forEachCrashUpdateBlob(u, seed, [](TEigenschaft* e, const QByteArray& bytes) {
        e->Clear();
        e->stAkt->seek(0);
        e->stAkt->write(bytes);
        e->stAkt->seek(0);
    });
}

} // namespace orv::test
