#pragma once

#include "holter/edcEreignis.h"

#include <QtGlobal>

#include <cstddef>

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

// One record of the interval statistics (416 bytes). Record 0 of a block is the total, records 1 ..
// count - 1 the intervals in time order. Times are TDateTime, counts int32; the reserved words are
// written as 0 and kept as read.
struct _TLZEKGStatistik {
    double dtBeginn;
    double dtEnde;
    qint32 nReserve1;
    qint32 nReserve2;
    qint32 nHFMin;
    qint32 nHFMax;
    qint32 nHFMittel;
    qint32 nRRMin; // samples
    qint32 nRRMax;
    qint32 nRRMittel;
    qint32 nSchlaege; // every class but A
    qint32 nSchlaegeN;
    qint32 nSchlaegeU;
    qint32 nSTMittel;
    qint32 nSchlaegeV;
    qint32 nVEinzelVorzeitig;
    qint32 nVEinzelNichtVorzeitig;
    qint32 nVPaare;
    qint32 nVSalven;
    qint32 nVSalveLaenge[5]; // 3, 4, 5, 6-9, 10 and more beats
    qint32 nVTachLaenge[5];
    qint32 nSchlaegeS;
    qint32 nSEinzel;
    qint32 nSPaare;
    qint32 nSSalven;
    qint32 nSSalveLaenge[5];
    qint32 nSTachLaenge[5];
    qint32 nReserve3;
    qint32 nBigeminus;
    qint32 nBigeminusLaenge[4]; // 6, 7-18, 19-48, more than 48 beats
    qint32 nTrigeminusSchlaege;
    qint32 nTrigeminus;
    qint32 nTrigeminusLaenge[4]; // 9, 10-27, 28-72, more than 72
    qint32 nQuadrigeminusSchlaege;
    qint32 nQuadrigeminus;
    qint32 nQuadrigeminusLaenge[4]; // 12, 13-36, 37-96, more than 96
    qint32 nPausen[3];
    qint32 nReserve4[6];
    qint32 nArtefakte;
    qint32 nVHFDauerMS;
    qint32 nReserve5;
    qint32 nReserve6;
    double dtHFMin;
    double dtHFMax;
    qint32 nSEreignisse;
    qint32 nVEreignisse;
    qint32 nSGesamt;
    qint32 nVGesamt;
    qint32 nVInPaar;
    qint32 nVInSalve;
    qint32 nVInBigeminus;
    qint32 nVInTrigeminus;
    qint32 nVInQuadrigeminus;
    qint32 nReserve7[4];
    qint32 nSInPaar;
    qint32 nSInSalve;
    qint32 nReserve8[9];
};

// Per-hour event statistics (96 bytes).
struct _TTCEStatistik {
    double dtBeginn;
    double dtEnde;
    qint32 nReserve1;
    qint32 nReserve2;
    qint32 nEreignisse;
    qint32 nEreignisSchlaege;
    qint32 nReserveE[16];
};

// Per-hour bigeminy and salvo figures (120 bytes); the alignment words keep the doubles on 8 bytes.
struct _TTCSVStatistikExt {
    double dtBeginn;
    double dtEnde;
    qint32 nReserve1;
    qint32 nReserve2;
    qint32 nBigeminus;
    qint32 nVInBigeminus;
    qint32 nVInBigeminusMax;
    qint32 nReserveX1;
    double dtBigeminusMax;
    double dBigeminusMaxDauer; // seconds
    qint32 nVSalven;
    qint32 nVInSalve;
    qint32 nVInSalveMax;
    qint32 nReserveX2;
    double dtVSalveMax;
    double dVSalveMaxDauer;
    qint32 nSSalven;
    qint32 nSInSalve;
    qint32 nSInSalveMax;
    qint32 nReserveX3;
    double dtSSalveMax;
    double dSSalveMaxDauer;
};

#pragma pack(pop)

// The statistics records are stored raw: every field at its place in the file.
#define ORV_AT(T, f, o) static_assert(offsetof(T, f) == (o), #T "::" #f)
static_assert(sizeof(_TLZEKGStatistik) == 416);
ORV_AT(_TLZEKGStatistik, dtBeginn, 0);
ORV_AT(_TLZEKGStatistik, dtEnde, 8);
ORV_AT(_TLZEKGStatistik, nReserve1, 16);
ORV_AT(_TLZEKGStatistik, nReserve2, 20);
ORV_AT(_TLZEKGStatistik, nHFMin, 24);
ORV_AT(_TLZEKGStatistik, nHFMax, 28);
ORV_AT(_TLZEKGStatistik, nHFMittel, 32);
ORV_AT(_TLZEKGStatistik, nRRMin, 36);
ORV_AT(_TLZEKGStatistik, nRRMax, 40);
ORV_AT(_TLZEKGStatistik, nRRMittel, 44);
ORV_AT(_TLZEKGStatistik, nSchlaege, 48);
ORV_AT(_TLZEKGStatistik, nSchlaegeN, 52);
ORV_AT(_TLZEKGStatistik, nSchlaegeU, 56);
ORV_AT(_TLZEKGStatistik, nSTMittel, 60);
ORV_AT(_TLZEKGStatistik, nSchlaegeV, 64);
ORV_AT(_TLZEKGStatistik, nVEinzelVorzeitig, 68);
ORV_AT(_TLZEKGStatistik, nVEinzelNichtVorzeitig, 72);
ORV_AT(_TLZEKGStatistik, nVPaare, 76);
ORV_AT(_TLZEKGStatistik, nVSalven, 80);
ORV_AT(_TLZEKGStatistik, nVSalveLaenge, 84);
ORV_AT(_TLZEKGStatistik, nVTachLaenge, 104);
ORV_AT(_TLZEKGStatistik, nSchlaegeS, 124);
ORV_AT(_TLZEKGStatistik, nSEinzel, 128);
ORV_AT(_TLZEKGStatistik, nSPaare, 132);
ORV_AT(_TLZEKGStatistik, nSSalven, 136);
ORV_AT(_TLZEKGStatistik, nSSalveLaenge, 140);
ORV_AT(_TLZEKGStatistik, nSTachLaenge, 160);
ORV_AT(_TLZEKGStatistik, nReserve3, 180);
ORV_AT(_TLZEKGStatistik, nBigeminus, 184);
ORV_AT(_TLZEKGStatistik, nBigeminusLaenge, 188);
ORV_AT(_TLZEKGStatistik, nTrigeminusSchlaege, 204);
ORV_AT(_TLZEKGStatistik, nTrigeminus, 208);
ORV_AT(_TLZEKGStatistik, nTrigeminusLaenge, 212);
ORV_AT(_TLZEKGStatistik, nQuadrigeminusSchlaege, 228);
ORV_AT(_TLZEKGStatistik, nQuadrigeminus, 232);
ORV_AT(_TLZEKGStatistik, nQuadrigeminusLaenge, 236);
ORV_AT(_TLZEKGStatistik, nPausen, 252);
ORV_AT(_TLZEKGStatistik, nReserve4, 264);
ORV_AT(_TLZEKGStatistik, nArtefakte, 288);
ORV_AT(_TLZEKGStatistik, nVHFDauerMS, 292);
ORV_AT(_TLZEKGStatistik, nReserve5, 296);
ORV_AT(_TLZEKGStatistik, nReserve6, 300);
ORV_AT(_TLZEKGStatistik, dtHFMin, 304);
ORV_AT(_TLZEKGStatistik, dtHFMax, 312);
ORV_AT(_TLZEKGStatistik, nSEreignisse, 320);
ORV_AT(_TLZEKGStatistik, nVEreignisse, 324);
ORV_AT(_TLZEKGStatistik, nSGesamt, 328);
ORV_AT(_TLZEKGStatistik, nVGesamt, 332);
ORV_AT(_TLZEKGStatistik, nVInPaar, 336);
ORV_AT(_TLZEKGStatistik, nVInSalve, 340);
ORV_AT(_TLZEKGStatistik, nVInBigeminus, 344);
ORV_AT(_TLZEKGStatistik, nVInTrigeminus, 348);
ORV_AT(_TLZEKGStatistik, nVInQuadrigeminus, 352);
ORV_AT(_TLZEKGStatistik, nReserve7, 356);
ORV_AT(_TLZEKGStatistik, nSInPaar, 372);
ORV_AT(_TLZEKGStatistik, nSInSalve, 376);
ORV_AT(_TLZEKGStatistik, nReserve8, 380);

static_assert(sizeof(_TTCEStatistik) == 96);
ORV_AT(_TTCEStatistik, dtBeginn, 0);
ORV_AT(_TTCEStatistik, dtEnde, 8);
ORV_AT(_TTCEStatistik, nReserve1, 16);
ORV_AT(_TTCEStatistik, nReserve2, 20);
ORV_AT(_TTCEStatistik, nEreignisse, 24);
ORV_AT(_TTCEStatistik, nEreignisSchlaege, 28);
ORV_AT(_TTCEStatistik, nReserveE, 32);

static_assert(sizeof(_TTCSVStatistikExt) == 120);
ORV_AT(_TTCSVStatistikExt, dtBeginn, 0);
ORV_AT(_TTCSVStatistikExt, dtEnde, 8);
ORV_AT(_TTCSVStatistikExt, nReserve1, 16);
ORV_AT(_TTCSVStatistikExt, nReserve2, 20);
ORV_AT(_TTCSVStatistikExt, nBigeminus, 24);
ORV_AT(_TTCSVStatistikExt, nVInBigeminus, 28);
ORV_AT(_TTCSVStatistikExt, nVInBigeminusMax, 32);
ORV_AT(_TTCSVStatistikExt, nReserveX1, 36);
ORV_AT(_TTCSVStatistikExt, dtBigeminusMax, 40);
ORV_AT(_TTCSVStatistikExt, dBigeminusMaxDauer, 48);
ORV_AT(_TTCSVStatistikExt, nVSalven, 56);
ORV_AT(_TTCSVStatistikExt, nVInSalve, 60);
ORV_AT(_TTCSVStatistikExt, nVInSalveMax, 64);
ORV_AT(_TTCSVStatistikExt, nReserveX2, 68);
ORV_AT(_TTCSVStatistikExt, dtVSalveMax, 72);
ORV_AT(_TTCSVStatistikExt, dVSalveMaxDauer, 80);
ORV_AT(_TTCSVStatistikExt, nSSalven, 88);
ORV_AT(_TTCSVStatistikExt, nSInSalve, 92);
ORV_AT(_TTCSVStatistikExt, nSInSalveMax, 96);
ORV_AT(_TTCSVStatistikExt, nReserveX3, 100);
ORV_AT(_TTCSVStatistikExt, dtSSalveMax, 104);
ORV_AT(_TTCSVStatistikExt, dSSalveMaxDauer, 112);
#undef ORV_AT

} // namespace orv
