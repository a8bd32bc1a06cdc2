#pragma once

// The binary content of a training evaluation (a 68-byte header and one 952-byte record per session,
// little-endian) and the 336-byte HL7 result record read from it. Hosts read these bytes as they are:
// the offsets below are fixed and checked at compile time.

#include <QString>
#include <QStringList>

#include <bit>
#include <cstddef>
#include <cstdint>

class QDate;

namespace orv {

namespace fb {
class Statement;
}

static_assert(std::endian::native == std::endian::little, "the content is written as it lies in memory");

#pragma pack(push, 1)

// Header at the start of the content.
struct _TRTAKopf {
    std::int32_t nVersion;    // 5
    std::int32_t nVersion2;   // 5
    std::int32_t nAnzahl;     // session records that follow
    char acKennung[52];       // "RTA002.WMF,L"
    std::int32_t nBorgSkalen; // Borg codings met: 1 classic, 2 modified, 4 offset 200
};

// One session. k. columns come from the session's key data, e. columns from its edited results.
struct _TRTATraining {
    double dtTrainingsBeginn; // k.DTTRAININGSBEGINN_
    double dtTrainingsEnde;   // k.DTTRAININGSENDE_
    double fTrainingsDauer;   // k.FTRAININGSDAUER_ (planned, minutes)
    double fPhasenDauer;      // e.DTENDE_ - e.DA2ENDE_ (days)
    float fEnergieVerbrauch;  // e.FENERGIEVERBRAUCH_
    std::uint8_t bBorgModifiziert;
    char pad37[3];
    float fBorg;             // decoded, -1 when not decodable
    char acTrainingsArt[50]; // k.VCTRAININGSART_
    char pad94[6];
    std::int32_t nMaxLast;  // 100 e.NMAXLAST_
    std::int32_t nMaxPuls;  // e.NMAXPULS_
    float fEnergieProKg;    // per second of training phase and kilogram, -1 when not computable
    std::int32_t nRuhePuls; // 112
    std::int32_t nBelastungsPuls;
    std::int32_t nErholungsPuls;
    std::int32_t nBorgSkala; // 124: 0 classic or none, 1 modified, 2 offset 200
    std::int32_t nLastDurchschnitt;
    std::int32_t nHFDurchschnitt;
    std::int32_t nSystoleDurchschnitt;
    std::int32_t nDiastoleDurchschnitt;
    std::int32_t nFrei1; // 144
    std::int32_t nFrei2;
    std::int32_t nRuheSystole;
    std::int32_t nRuheDiastole;
    std::int32_t nErholungsSystole;
    std::int32_t nErholungsDiastole;
    std::int32_t nFrei3;
    std::uint8_t bAktiv; // 172
    char pad173[3];
    std::int32_t nAnfangsLast; // 176
    std::int32_t nLastAnstieg;
    std::int32_t nIntervall1;
    std::int32_t nIntervall2;
    std::int32_t nRampe; // 192
    char pad196[4];
    double fBDMIntervall; // 200
    std::int32_t nAGHF;
    std::int32_t nAGSystole;
    std::int32_t nAGDiastole;
    char pad220[4];
    double fEKGVorschub; // 224
    double fEKGAbtastrate;
    double fEKGVerstaerkung;
    char acErgometerTyp[50];   // 248
    char acDiabetikerTyp[10];  // 298
    std::uint8_t bIDEWirkTest; // 308
    char pad309[3];
    double fAkIDE; // 312
    double fIDEP;
    std::int32_t nTrLastAnstieg; // 328
    char pad332[4];
    double fAktGroesse; // 336
    std::int32_t nAGLast;
    char pad348[4];
    double fLBA1Steigung; // 352
    double fLBA1Geschwindigkeit;
    double fLBA1VKMH;
    double fLBA2SteigungsAnstieg;
    double fLBA2GeschwAnstieg;
    double fLBA2DVKMH;
    double fLBTPSteigung;
    double fLBTPGeschwindigkeit;
    double fLBTPVKMH; // 416
    std::int32_t nLBPSSZielHFMin;
    std::int32_t nLBPSSZielHFMax;
    double fLBPSSMaxGeschwindigkeit; // 432
    double fLBPSSMaxVKMH;
    std::int32_t nHFBestimmung; // 448
    std::int32_t nA2AnstiegsZeit;
    std::int32_t nA2AnstiegsModus;
    std::int32_t nUnteresLastNiveau;
    std::int32_t nUnteresLastNiveauModus;
    std::int32_t nTAnstiegsZeit;
    std::int32_t nTAnstiegsModus;
    char acGeraeteTyp[50]; // 476
    char pad526[2];
    double fStairAnfangsGang; // 528
    double fStairGangAnstieg;
    double fStairTrainingsGang;
    std::int32_t nStairRelLastRed; // 552
    char pad556[4];
    double dA2Ende; // 560
    double dTEnde;
    std::int32_t nTrainingsBeginnLast; // 576
    std::int32_t nTrainingsEndeLast;
    std::int32_t nMinLast;
    std::int32_t nMaxLast2; // 588, the value at 100
    std::int32_t nMinPuls;
    char pad596[4];
    double dA1Ende; // 600
    double dE1Ende;
    double dE2Ende;
    std::int32_t nEdBelastungsPuls; // 624
    char pad628[4];
    double fEdIDEP; // 632
    double fHF90;
    double fHF90Adjust;
    double fIDEM;
    double fIDEC;
    std::int32_t nOUP1; // 672
    std::int32_t nOUPMax;
    std::int32_t nUUP;
    std::int32_t nTMaxLastOben;
    double fHF25; // 688
    double fHF50;
    double fHF75;
    char acBefundetDurch[50]; // 712
    char pad762[6];
    double dtBefundZeit;    // 768
    std::uint8_t bBefundet; // 776
    std::uint8_t bXDTExp;
    std::uint8_t bPathologisch;
    char pad779[1];
    std::int32_t nFrei4bis15[12]; // 780
    char pad828[4];
    double dFrei1bis15[15]; // 832
};

// The HL7 summary of an evaluation: first and last session of the period, counts of two duration
// ranges.
struct _TWendmoorHL7Result {
    double dtErstesTraining;
    std::int32_t nErsterBelastungsPuls;
    std::int32_t nErstesIntFrei1;
    std::int32_t nErstesIntFrei2;
    std::int32_t nErsteLastDurchschnitt;
    double dtLetztesTraining;
    std::int32_t nLetzterBelastungsPuls;
    std::int32_t nLetztesIntFrei1;
    std::int32_t nLetztesIntFrei2;
    std::int32_t nLetzteLastDurchschnitt;
    std::int32_t nAnzahlBereichK;
    std::int32_t nAnzahlBereichL;
    char acReserviert[256];
    std::int32_t nReserviert312;
    std::int32_t nErsteMaxLast;
    std::int32_t nErsteUntereLast;
    std::int32_t nLetzteMaxLast;
    std::int32_t nLetzteUntereLast;
    std::int32_t nReserviert332;
};

#pragma pack(pop)

static_assert(sizeof(_TRTAKopf) == 68);
static_assert(offsetof(_TRTAKopf, acKennung) == 12 && offsetof(_TRTAKopf, nBorgSkalen) == 64);

static_assert(sizeof(_TRTATraining) == 952);
static_assert(offsetof(_TRTATraining, fPhasenDauer) == 24 &&
              offsetof(_TRTATraining, fEnergieVerbrauch) == 32);
static_assert(offsetof(_TRTATraining, bBorgModifiziert) == 36 && offsetof(_TRTATraining, fBorg) == 40);
static_assert(offsetof(_TRTATraining, acTrainingsArt) == 44 && offsetof(_TRTATraining, nMaxLast) == 100);
static_assert(offsetof(_TRTATraining, fEnergieProKg) == 108 && offsetof(_TRTATraining, nBorgSkala) == 124);
static_assert(offsetof(_TRTATraining, nFrei1) == 144 && offsetof(_TRTATraining, nFrei3) == 168);
static_assert(offsetof(_TRTATraining, bAktiv) == 172 && offsetof(_TRTATraining, nAnfangsLast) == 176);
static_assert(offsetof(_TRTATraining, nRampe) == 192 && offsetof(_TRTATraining, fBDMIntervall) == 200);
static_assert(offsetof(_TRTATraining, nAGDiastole) == 216 && offsetof(_TRTATraining, fEKGVorschub) == 224);
static_assert(offsetof(_TRTATraining, acErgometerTyp) == 248 &&
              offsetof(_TRTATraining, acDiabetikerTyp) == 298);
static_assert(offsetof(_TRTATraining, bIDEWirkTest) == 308 && offsetof(_TRTATraining, fAkIDE) == 312);
static_assert(offsetof(_TRTATraining, nTrLastAnstieg) == 328 && offsetof(_TRTATraining, fAktGroesse) == 336);
static_assert(offsetof(_TRTATraining, nAGLast) == 344 && offsetof(_TRTATraining, fLBA1Steigung) == 352);
static_assert(offsetof(_TRTATraining, fLBTPVKMH) == 416 && offsetof(_TRTATraining, nLBPSSZielHFMin) == 424);
static_assert(offsetof(_TRTATraining, fLBPSSMaxGeschwindigkeit) == 432);
static_assert(offsetof(_TRTATraining, nHFBestimmung) == 448 &&
              offsetof(_TRTATraining, nTAnstiegsModus) == 472);
static_assert(offsetof(_TRTATraining, acGeraeteTyp) == 476 &&
              offsetof(_TRTATraining, fStairAnfangsGang) == 528);
static_assert(offsetof(_TRTATraining, nStairRelLastRed) == 552 && offsetof(_TRTATraining, dA2Ende) == 560);
static_assert(offsetof(_TRTATraining, nTrainingsBeginnLast) == 576 &&
              offsetof(_TRTATraining, nMaxLast2) == 588);
static_assert(offsetof(_TRTATraining, nMinPuls) == 592 && offsetof(_TRTATraining, dA1Ende) == 600);
static_assert(offsetof(_TRTATraining, nEdBelastungsPuls) == 624 && offsetof(_TRTATraining, fEdIDEP) == 632);
static_assert(offsetof(_TRTATraining, nOUP1) == 672 && offsetof(_TRTATraining, fHF25) == 688);
static_assert(offsetof(_TRTATraining, acBefundetDurch) == 712 &&
              offsetof(_TRTATraining, dtBefundZeit) == 768);
static_assert(offsetof(_TRTATraining, bBefundet) == 776 && offsetof(_TRTATraining, bPathologisch) == 778);
static_assert(offsetof(_TRTATraining, nFrei4bis15) == 780 && offsetof(_TRTATraining, dFrei1bis15) == 832);

static_assert(sizeof(_TWendmoorHL7Result) == 336);
static_assert(offsetof(_TWendmoorHL7Result, dtLetztesTraining) == 24);
static_assert(offsetof(_TWendmoorHL7Result, nAnzahlBereichK) == 48);
static_assert(offsetof(_TWendmoorHL7Result, acReserviert) == 56);
static_assert(offsetof(_TWendmoorHL7Result, nReserviert312) == 312);
static_assert(offsetof(_TWendmoorHL7Result, nErsteMaxLast) == 316);
static_assert(offsetof(_TWendmoorHL7Result, nLetzteUntereLast) == 328);

inline constexpr std::int32_t kRTAVersion = 5;
inline constexpr const char* kRTAKennung = "RTA002.WMF,L";

// One stored Borg value decoded: the value on its scale (-1 not decodable), whether it is on the
// modified scale, the record's scale number and the header bit it sets (0 none).
struct BorgWert {
    float fBorg;
    bool bModifiziert;
    std::int32_t nSkala;
    std::int32_t nBit;
};
BorgWert BorgDekodieren(std::int32_t stored);

// The training kinds of an evaluation's kind text, in either stored form: the quoted list the dialog
// writes ("'TRBFKL', 'TRBFRE2'") or the plain settings form ("TRBFKL,TRBFRE2"). Only entries that are
// training codes (letters, digits, underscore) come back; anything else is dropped, so a text that is
// no kind list selects nothing.
QStringList RTArtenCodes(const QString& rtArten);

// The session query of the content for `nArten` kinds: the record's columns in record order, then the
// weight, the Borg value and the energy; the patient key, the two day bounds and every kind are bound
// (RTASitzungsAbfrageBinden). Sessions from midnight of `von` up to and including midnight of `bis`,
// ordered by start.
QString RTASitzungsAbfrage(int nArten);
void RTASitzungsAbfrageBinden(fb::Statement& st, const QString& patSur, const QDate& von, const QDate& bis,
                              const QStringList& arten);

} // namespace orv
