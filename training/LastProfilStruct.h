#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace orv {

// One stage of a treadmill protocol: speed (km/h), grade (%) and duration (min, -1 open-ended).
struct TLBStufe {
    double dGeschwindigkeit;
    double dSteigung;
    double dDauer;
};

// One built-in treadmill protocol, 296 bytes: the name zero-padded to 28 bytes, the number of exercise
// stages, and stages 0 to 10 (0..count-1 exercise, 9 the preset recovery stage, 10 the recovery stage
// the user sets).
struct TLBProfil {
    char acName[28];
    qint32 nStufen;
    TLBStufe Stufen[11];
};

inline constexpr int kLBProfilAnzahl = 5;
inline constexpr int kLBStufenAnzahl = 11;
inline constexpr int kLBStufeErholungVorgabe = 9;
inline constexpr int kLBStufeErholung = 10;

// The 1760-byte image of a load profile, as the training key data store it. Every byte of the layout
// is a member, the gaps included, so the image has no padding of its own and copies to and from its
// stored bytes as it is. Booleans are single bytes (written 0 or 1, any non-zero byte read as true).
// The three slots beside the counts held the free-load arrays only in memory; they are written as zero.
struct TLastProfilImage {
    qint32 nNummer;
    qint32 nAnfangslast;
    qint32 nAnfangslastdauer;
    qint32 nBelastungsform; // 1 stage, 2 ramp, 3 free, 0 other
    qint32 nStufenhoehe;
    qint32 nStufendauer;
    qint32 nRampensteigung;
    quint8 bAGHFAktiv;
    quint8 bAGSysAktiv;
    quint8 bAGDiasAktiv;
    quint8 bAGSTAktiv;
    qint32 nAGHF;
    qint32 nAGSys;
    qint32 nAGDias;
    qint32 nAGST;
    qint32 nMaxLast;
    qint32 nE1Dauer;
    qint32 nE2Dauer;
    quint8 bE1Typ;
    quint8 bE2Typ;
    quint8 gap62[2];
    qint32 nE1AbsWert;
    qint32 nE2AbsWert;
    qint32 nE1RelWert;
    qint32 nE2RelWert;
    qint32 nBDIntervallLast;
    qint32 nBDIntervallErholung;
    quint8 bBDMAuto;
    quint8 bErgospirometrie;
    quint8 bAGVESAktiv;
    quint8 gap91[1];
    qint32 nAGVESMinute;
    quint8 bAGVTACHAktiv;
    quint8 bLaktatLaststufe;
    quint8 bLaktatLastRampe;
    quint8 gap99[1];
    qint32 nLaktatRampeMinute;
    quint8 bLaktatErholung;
    quint8 gap105[3];
    qint32 nLaktatErholungMinute;
    quint8 bLaktatAuto;
    quint8 gap113[3];
    qint32 nTyp;
    qint32 nLBProtokoll;
    qint32 nLBAnfangDauer;
    double dLBAnfangGeschwindigkeit;
    double dLBAnfangSteigung;
    qint32 nLBStufeDauer;
    quint8 gap148[4];
    double dLBStufeGeschwindigkeit;
    double dLBStufeSteigung;
    double dLBMaxGeschwindigkeit;
    double dLBMaxSteigung;
    qint32 nLBE1Dauer;
    qint32 nLBE2Dauer;
    quint8 bLBE1Typ;
    quint8 bLBE2Typ;
    quint8 gap194[6];
    double dLBE1GeschwindigkeitAbsWert;
    double dLBE1SteigungAbsWert;
    qint32 nLBE1GeschwindigkeitRelWert;
    qint32 nLBE1SteigungRelWert;
    double dLBE2GeschwindigkeitAbsWert;
    double dLBE2SteigungAbsWert;
    qint32 nLBE2GeschwindigkeitRelWert;
    qint32 nLBE2SteigungRelWert;
    quint8 bLaktatLBAutoStop;
    quint8 gap249[7];
    TLBProfil LBProfile[kLBProfilAnzahl];
    qint32 nFRLastFreiAnzahl;
    quint32 nFRLastFreiSlot;
    qint32 nBDLFreiAnzahl;
    quint32 nBDLFreiSlot;
    qint32 nBDEFreiAnzahl;
    quint32 nBDEFreiSlot;
};

// The stored bytes are the object's bytes: little-endian, IEEE doubles, no padding.
static_assert(std::endian::native == std::endian::little);
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8);
static_assert(std::is_trivially_copyable_v<TLastProfilImage> && std::is_standard_layout_v<TLastProfilImage>);
static_assert(sizeof(TLBStufe) == 24);
static_assert(sizeof(TLBProfil) == 296 && offsetof(TLBProfil, nStufen) == 28 &&
              offsetof(TLBProfil, Stufen) == 32);
static_assert(offsetof(TLastProfilImage, nBelastungsform) == 12);
static_assert(offsetof(TLastProfilImage, bAGHFAktiv) == 28);
static_assert(offsetof(TLastProfilImage, nAGHF) == 32);
static_assert(offsetof(TLastProfilImage, nMaxLast) == 48);
static_assert(offsetof(TLastProfilImage, bE1Typ) == 60);
static_assert(offsetof(TLastProfilImage, nE1AbsWert) == 64);
static_assert(offsetof(TLastProfilImage, nBDIntervallLast) == 80);
static_assert(offsetof(TLastProfilImage, bBDMAuto) == 88);
static_assert(offsetof(TLastProfilImage, bErgospirometrie) == 89);
static_assert(offsetof(TLastProfilImage, bAGVESAktiv) == 90);
static_assert(offsetof(TLastProfilImage, nAGVESMinute) == 92);
static_assert(offsetof(TLastProfilImage, bAGVTACHAktiv) == 96);
static_assert(offsetof(TLastProfilImage, nLaktatRampeMinute) == 100);
static_assert(offsetof(TLastProfilImage, bLaktatErholung) == 104);
static_assert(offsetof(TLastProfilImage, nLaktatErholungMinute) == 108);
static_assert(offsetof(TLastProfilImage, bLaktatAuto) == 112);
static_assert(offsetof(TLastProfilImage, nTyp) == 116);
static_assert(offsetof(TLastProfilImage, nLBProtokoll) == 120);
static_assert(offsetof(TLastProfilImage, nLBAnfangDauer) == 124);
static_assert(offsetof(TLastProfilImage, dLBAnfangGeschwindigkeit) == 128);
static_assert(offsetof(TLastProfilImage, dLBAnfangSteigung) == 136);
static_assert(offsetof(TLastProfilImage, nLBStufeDauer) == 144);
static_assert(offsetof(TLastProfilImage, dLBStufeGeschwindigkeit) == 152);
static_assert(offsetof(TLastProfilImage, dLBMaxSteigung) == 176);
static_assert(offsetof(TLastProfilImage, nLBE1Dauer) == 184);
static_assert(offsetof(TLastProfilImage, bLBE1Typ) == 192);
static_assert(offsetof(TLastProfilImage, dLBE1GeschwindigkeitAbsWert) == 200);
static_assert(offsetof(TLastProfilImage, nLBE1GeschwindigkeitRelWert) == 216);
static_assert(offsetof(TLastProfilImage, dLBE2GeschwindigkeitAbsWert) == 224);
static_assert(offsetof(TLastProfilImage, nLBE2SteigungRelWert) == 244);
static_assert(offsetof(TLastProfilImage, bLaktatLBAutoStop) == 248);
static_assert(offsetof(TLastProfilImage, LBProfile) == 256);
static_assert(offsetof(TLastProfilImage, nFRLastFreiAnzahl) == 1736);
static_assert(offsetof(TLastProfilImage, nFRLastFreiSlot) == 1740);
static_assert(offsetof(TLastProfilImage, nBDLFreiAnzahl) == 1744);
static_assert(offsetof(TLastProfilImage, nBDEFreiAnzahl) == 1752);
static_assert(offsetof(TLastProfilImage, nBDEFreiSlot) == 1756);
static_assert(sizeof(TLastProfilImage) == 1760);

// The stored bytes of an image, and an image from stored bytes (fewer than 1760 leave the rest zero).
inline QByteArray imageBytes(const TLastProfilImage& image) {
    return QByteArray(reinterpret_cast<const char*>(&image), sizeof image);
}
inline TLastProfilImage imageFromBytes(const QByteArray& bytes) {
    TLastProfilImage image{};
    std::memcpy(&image, bytes.constData(), std::min<size_t>(sizeof image, static_cast<size_t>(bytes.size())));
    return image;
}

// One free bicycle load stage: stage number, rise time (s), load (W), duration (s).
struct TFRLastFreiEintrag {
    qint32 nStufe;
    qint32 nAnstiegszeit;
    qint32 nLast;
    qint32 nDauer;
};
// One free blood-pressure time point: number, minute.
struct TBDFreiEintrag {
    qint32 nNummer;
    qint32 nMinute;
};
static_assert(sizeof(TFRLastFreiEintrag) == 16 && sizeof(TBDFreiEintrag) == 8);

// A load profile as a structure: the image and, beside it, the entries of the three free-load tables.
// A value-initialised structure is cleared (every byte of the image zero, no entries).
struct TLastProfilStruct {
    TLastProfilImage image{};
    std::vector<TFRLastFreiEintrag> FRLastFrei;
    std::vector<TBDFreiEintrag> BDLFrei;
    std::vector<TBDFreiEintrag> BDEFrei;
};

} // namespace orv
