#pragma once

#include "holter/edcEreignis.h"

#include <QtGlobal>

namespace orv {

// The fixed binary headers of a Holter recording and its analysis, little-endian and packed as they
// are stored: the raw-recording header in front of the signal and the analysis header in front of the
// analysis blob. The record keeps them as plain images.
#pragma pack(push, 1)

// Raw-recording header, version 1 (72 bytes).
struct _TLZEKGRohHeaderV1 {
    char acKennung[4];    // "RV24"
    qint32 nHeaderLaenge; // 72
    qint32 nVersion;      // 1
    qint32 nReserve1;
    double dtBeginn; // TDateTime
    double dtEnde;   // TDateTime
    qint32 nRekorderTyp;
    qint32 nAbtastRate;
    qint32 nBytesProPunkt;
    qint32 nKanalAnzahl;
    qint32 nPatEventAnzahl;
    qint32 nPatEventOffset;
    qint32 nPacerSpikeAnzahl;
    qint32 nPacerSpikeOffset;
    qint32 nDatenOffset;
    qint32 nReserve2;
};
static_assert(sizeof(_TLZEKGRohHeaderV1) == 72);

// Raw-recording header, version 2 (80 bytes): version 1's first 68 bytes and the medication table.
struct _TLZEKGRohHeaderV2 {
    char acKennung[4];
    qint32 nHeaderLaenge; // 80
    qint32 nVersion;      // 2
    qint32 nReserve1;
    double dtBeginn;
    double dtEnde;
    qint32 nRekorderTyp;
    qint32 nAbtastRate;
    qint32 nBytesProPunkt;
    qint32 nKanalAnzahl;
    qint32 nPatEventAnzahl;
    qint32 nPatEventOffset;
    qint32 nPacerSpikeAnzahl;
    qint32 nPacerSpikeOffset;
    qint32 nDatenOffset;
    qint32 nMedZeitAnzahl;
    qint32 nMedZeitOffset;
    qint32 nReserve2;
};
static_assert(sizeof(_TLZEKGRohHeaderV2) == 80);

// Analysis header, version 4 (192 bytes): the current analysis parameters and the section offsets.
struct _TLZEKGAnalyseHeaderV4 {
    char acKennung[4];      // "RV24"
    qint32 nHeaderLaenge;   // 192, 200 or 208
    qint32 nVersion;        // 4 to 8
    qint32 nKomplexeOffset; // the header size
    qint32 nEreignisseOffset;
    qint32 nStatistikOffset;
    qint32 nStatistikEditOffset;
    qint32 nStatistikTrendOffset;
    qint32 nHRVOffset;
    qint32 nDatenBytes;
    qint32 nAnalyseBytes;
    qint32 nLimitStart; // sample index; negative: the limit is switched off
    qint32 nLimitEnde;
    qint32 nTachykardieSchlaege;
    qint32 nBradykardieSchlaege;
    qint32 nTachykardieHF;
    qint32 nBradykardieHF;
    qint32 nVTachHF;
    qint32 nSTachHF;
    qint32 nAnalysiert;
    double dPause1Dauer;
    double dPause2Dauer;
    double dPause3Dauer;
    quint8 bKeineSAusw;
    quint8 abReserve[3];
    qint32 nKanaele;
    qint32 nAnalyseKanal;
    qint32 nReferenzKanal;
    double dVVorzeitProzent;
    double dSVorzeitProzent;
    quint8 ereignisArten[TEKGEreignisArten::kBytes];
    qint32 nStrMax;
    qint32 nStrMaxST;
    qint32 nStrMaxProInt;
    qint32 nStrMaxGlBezProInt;
    qint32 nStrMaxGlBez;
    qint32 nStrMinAbstGlBez;
};
static_assert(sizeof(_TLZEKGAnalyseHeaderV4) == 192);

// Analysis header, versions 5 and 6 (200 bytes).
struct _TLZEKGAnalyseHeaderV5 {
    _TLZEKGAnalyseHeaderV4 v4;
    qint32 nStatistikOrgOffset;
    qint32 nEStatistikOrgOffset;
};
static_assert(sizeof(_TLZEKGAnalyseHeaderV5) == 200);

// Analysis header, versions 7 and 8 (208 bytes).
struct _TLZEKGAnalyseHeaderV7 {
    _TLZEKGAnalyseHeaderV4 v4;
    qint32 nStatistikOrgOffset;
    qint32 nEStatistikOrgOffset;
    qint32 nCKListeOffset;
    quint8 bKanalInvertiert[3];
    quint8 bReserve;
};
static_assert(sizeof(_TLZEKGAnalyseHeaderV7) == 208);

// One record of the interval statistics (416 bytes); its fields belong to the statistics.
struct _TLZEKGStatistik {
    quint8 abDaten[416];
};
static_assert(sizeof(_TLZEKGStatistik) == 416);

#pragma pack(pop)

} // namespace orv
