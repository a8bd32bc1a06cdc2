/*
 * Declares the 66 properties of a load profile from one table and keeps the treadmill protocols
 * beside them in LBProfile. The protocols are built from constants in each new object; of them the
 * database row keeps only speed and grade of stage 10, as raw doubles in the blob Divers1.
 * BeforeWrite packs them there, AfterRead and CopyFrom unpack them again. The ergospirometry flag
 * has no column either: it is derived from Belastungsform after a read or a copy, and its setter
 * writes it back into that text.
 */
#include "training/edcLastprofil.h"

#include "db/eddmUpdate.h"
#include "db/VariantType.h"
#include "records/edcULastProfil.h"
#include "training/LastProfilInternal.h"

#include <QBuffer>
#include <QIODevice>
#include <QMetaType>

#include <array>
#include <cstring>

namespace orv {

namespace {

enum class Kind { Integer, Text, Float, Boolean, Blob };

struct Column {
    const char* property;
    const char* column;
    Kind kind;
};

// The constructor, PropertyName and ColumnName share this order: index 3 gives Typ and nTyp_. A
// row too many does not compile, but a row too few leaves a null name at the end, so
// nPropertyCount has to change together with the table.
constexpr std::array<Column, TLastProfil::nPropertyCount> kColumns = {{
    {"Nummer", "nNummer_", Kind::Integer},
    {"Kuerzel", "vcKuerzel_", Kind::Text},
    {"Beschreibung", "vcBeschreibung_", Kind::Text},
    {"Typ", "nTyp_", Kind::Integer},
    {"Anfangslast", "nAnfangsLast_", Kind::Integer},
    {"Anfangslastdauer", "nAnfangsLastDauer_", Kind::Integer},
    {"Belastungsform", "vcBelastungsform_", Kind::Text},
    {"Stufenhoehe", "nStufenhoehe_", Kind::Integer},
    {"Stufendauer", "nStufendauer_", Kind::Integer},
    {"Rampensteigung", "nRampensteigung_", Kind::Integer},
    {"MaxLast", "nMaxLast_", Kind::Integer},
    {"LBProtokoll", "nLBProtokoll_", Kind::Integer},
    {"LBAnfangGeschwindigkeit", "dLBAnfangGeschwindigkeit_", Kind::Float},
    {"LBAnfangSteigung", "dLBAnfangSteigung_", Kind::Float},
    {"LBAnfangDauer", "nLBAnfangDauer_", Kind::Integer},
    {"LBStufeGeschwindigkeit", "dLBStufeGeschwindigkeit_", Kind::Float},
    {"LBStufeSteigung", "dLBStufeSteigung_", Kind::Float},
    {"LBStufeDauer", "nLBStufeDauer_", Kind::Integer},
    {"LBMaxGeschwindigkeit", "dLBMaxGeschwindigkeit_", Kind::Float},
    {"LBMaxSteigung", "dLBMaxSteigung_", Kind::Float},
    {"E1Typ", "bE1Typ_", Kind::Boolean},
    {"E1AbsWert", "nE1AbsWert_", Kind::Integer},
    {"E1RelWert", "nE1RelWert_", Kind::Integer},
    {"E1Dauer", "nE1Dauer_", Kind::Integer},
    {"E2Typ", "bE2Typ_", Kind::Boolean},
    {"E2AbsWert", "nE2AbsWert_", Kind::Integer},
    {"E2RelWert", "nE2RelWert_", Kind::Integer},
    {"E2Dauer", "nE2Dauer_", Kind::Integer},
    {"LBE1Typ", "bLBE1Typ_", Kind::Boolean},
    {"LBE1GeschwindigkeitAbsWert", "dLBE1GeschwindigkeitAbsWert_", Kind::Float},
    {"LBE1SteigungAbsWert", "dLBE1SteigungAbsWert_", Kind::Float},
    {"LBE1GeschwindigkeitRelWert", "nLBE1GeschwindigkeitRelWert_", Kind::Integer},
    {"LBE1SteigungRelWert", "nLBE1SteigungRelWert_", Kind::Integer},
    {"LBE1Dauer", "nLBE1Dauer_", Kind::Integer},
    {"LBE2Typ", "bLBE2Typ_", Kind::Boolean},
    {"LBE2GeschwindigkeitAbsWert", "dLBE2GeschwindigkeitAbsWert_", Kind::Float},
    {"LBE2SteigungAbsWert", "dLBE2SteigungAbsWert_", Kind::Float},
    {"LBE2GeschwindigkeitRelWert", "nLBE2GeschwindigkeitRelWert_", Kind::Integer},
    {"LBE2SteigungRelWert", "nLBE2SteigungRelWert_", Kind::Integer},
    {"LBE2Dauer", "nLBE2Dauer_", Kind::Integer},
    {"FRLastFrei", "blFRLastFrei_", Kind::Blob},
    {"BDLFrei", "blBDLFrei_", Kind::Blob},
    {"BDEFrei", "blBDEFrei_", Kind::Blob},
    {"Divers1", "blDivers1_", Kind::Blob},
    {"Divers2", "blDivers2_", Kind::Blob},
    {"AGHFAktiv", "bAGHF_", Kind::Boolean},
    {"AGSysAktiv", "bAGSys_", Kind::Boolean},
    {"AGDiasAktiv", "bAGDias_", Kind::Boolean},
    {"AGSTAktiv", "bAGST_", Kind::Boolean},
    {"AGVESAktiv", "bAGVESAktiv_", Kind::Boolean},
    {"AGVTACHAktiv", "bAGVTACHAktiv_", Kind::Boolean},
    {"AGHF", "nAGHF_", Kind::Integer},
    {"AGSys", "nAGSys_", Kind::Integer},
    {"AGDias", "nAGDias_", Kind::Integer},
    {"AGST", "nAGST_", Kind::Integer},
    {"AGVESMinute", "nAGVESMinute_", Kind::Integer},
    {"BDIntervallLast", "nBDIntervallLast_", Kind::Integer},
    {"BDIntervallErholung", "nBDIntervallErholung_", Kind::Integer},
    {"BDMAuto", "bBDMAuto_", Kind::Boolean},
    {"LaktatLaststufe", "bLaktatLaststufe_", Kind::Boolean},
    {"LaktatLastRampe", "bLaktatLastRampe_", Kind::Boolean},
    {"LaktatRampeMinute", "nLaktatRampeMinute_", Kind::Integer},
    {"LaktatErholung", "bLaktatErholung_", Kind::Boolean},
    {"LaktatErholungMinute", "nLaktatErholungMinute_", Kind::Integer},
    {"LaktatAuto", "bLaktatAuto_", Kind::Boolean},
    {"LaktatLBAutoStop", "bLaktatLBAutoStop_", Kind::Boolean},
}};

// The type of a default matters as well as its value: the profile set finds changes by streaming
// the QVariants, and a qint32 0 streams differently from 0.0 or false.
QVariant defaultValue(Kind kind) {
    switch (kind) {
    case Kind::Integer:
        return QVariant(qint32(0));
    case Kind::Text:
        return QVariant(QString());
    case Kind::Float:
        return QVariant(0.0);
    case Kind::Boolean:
        return QVariant(false);
    case Kind::Blob:
        break;
    }
    return {};
}

// The built-in treadmill protocols: name, number of exercise stages and the stages that are not zero
// (speed km/h, grade %, duration min; -1 open-ended). Stage 9 is the preset recovery stage.
struct ProtocolRow {
    const char* name;
    qint32 count;
    TLBStufe stages[kLBStufenAnzahl];
};

constexpr TLBStufe kRecovery27 = {2.7, 0, -1};
constexpr TLBStufe kNone = {0, 0, 0};

// Rows follow LBProtokoll, so value 1 is row 0 (Bruce) and 5 is row 4 (Balke). Stage indexes count
// from 0: Bruce uses 0 to 6, leaves 7 and 8 zero, has its preset recovery at 9, which its count of
// 7 leaves out, and index 10 stays zero until stage10FromDivers1 fills it.
const ProtocolRow kProtocols[kLBProfilAnzahl] = {
    {"Bruce",
     7,
     {{2.7, 10, 3},
      {4.0, 12, 3},
      {5.4, 14, 3},
      {6.7, 16, 3},
      {8.0, 18, 3},
      {8.8, 20, 3},
      {9.7, 22, -1},
      kNone,
      kNone,
      kRecovery27,
      kNone}},
    {"Modified Bruce",
     9,
     {{2.7, 0, 3},
      {2.7, 5, 3},
      {2.7, 10, 3},
      {4.0, 12, 3},
      {5.5, 14, 3},
      {6.8, 16, 3},
      {8.0, 18, 3},
      {8.9, 20, 3},
      {10.6, 22, -1},
      kRecovery27,
      kNone}},
    {"Naughton",
     7,
     {{1.6, 0, 3},
      {3.2, 0, 3},
      {3.2, 4, 3},
      {3.2, 7, 3},
      {3.2, 11, 3},
      {3.2, 14, 3},
      {3.2, 18, -1},
      kNone,
      kNone,
      {1.6, 0, -1},
      kNone}},
    {"Ellestad",
     6,
     {{2.7, 10, 3},
      {4.8, 10, 3},
      {6.4, 10, 3},
      {8.0, 10, 3},
      {8.0, 11, 3},
      {9.7, 14, -1},
      kNone,
      kNone,
      kNone,
      kRecovery27,
      kNone}},
    {"Balke",
     9,
     {{4.8, 0, 3},
      {4.8, 3, 3},
      {4.8, 6, 3},
      {4.8, 9, 3},
      {4.8, 12, 3},
      {4.8, 15, 3},
      {4.8, 18, 3},
      {4.8, 21, 3},
      {4.8, 24, -1},
      kRecovery27,
      kNone}},
};

// 5 protocols with 2 doubles of 8 bytes each make 80 bytes.
constexpr int kDivers1Bytes = kLBProfilAnzahl * 2 * 8;

} // namespace

namespace lastprofil_detail {

// Rewinds first because the stream may stand anywhere, and again afterwards so that the next
// reader starts at byte 0. A null property or one without a stream gives an empty array, which
// stage10FromDivers1 takes as a blob without pairs.
QByteArray blobBytes(TEigenschaft* e) {
    if (!e || !e->stAkt) {
        return {};
    }
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Replaces the whole content. Unlike in blobBytes, e must not be null; without a stream after
// Clear nothing is written and no error is raised. A short write throws, so a save does not go on
// with a truncated blob.
void setBlobBytes(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    if (!e->stAkt) {
        return;
    }
    e->stAkt->seek(0);
    if (!bytes.isEmpty() && e->stAkt->write(bytes) != bytes.size()) {
        throw Error(QStringLiteral("Der Inhalt von %1 kann nicht geschrieben werden.").arg(e->asName));
    }
    e->stAkt->seek(0);
}

} // namespace lastprofil_detail

using lastprofil_detail::blobBytes;
using lastprofil_detail::setBlobBytes;

// Named as the examination's copy of the profile names them: the same window shows both.
QString TLastProfil::windowLabel(const TEigenschaft& e) const {
    const QString label = loadProfileWindowLabel(e.asName);
    return label.isEmpty() ? TDBObject::windowLabel(e) : label;
}

TLastProfil::TLastProfil() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbLastprofil_");
    for (const Column& c : kColumns) {
        const QString column = QLatin1String(c.column);
        auto e = std::make_unique<TEigenschaft>(QLatin1String(c.property), column, column, false,
                                                c.kind == Kind::Blob, -1, 0, nullptr, nullptr, false);
        if (c.kind != Kind::Blob) {
            e->vWert = defaultValue(c.kind);
        }
        AddEigenschaft(std::move(e));
    }
    BuildQuerySQL();
    BuildLBProfile();
}

void TLastProfil::BuildLBProfile() {
    for (int p = 0; p < kLBProfilAnzahl; ++p) {
        TLBProfil& target = LBProfile[static_cast<size_t>(p)];
        // Clears padding and the tail of the name too. LBProfileBytes hands out this raw memory
        // and the profile set compares it to find changes, so leftover bytes could make an
        // untouched profile look changed.
        std::memset(&target, 0, sizeof target);
        const ProtocolRow& row = kProtocols[p];
        // Copies at most size - 1 characters; the zero byte left by memset ends a longer name.
        std::strncpy(target.acName, row.name, sizeof target.acName - 1);
        target.nStufen = row.count;
        std::copy(std::begin(row.stages), std::end(row.stages), std::begin(target.Stufen));
    }
}

// A copy of the table as it lies in memory, 5 records of 296 bytes, so the layout of TLBProfil is
// part of the image format.
QByteArray TLastProfil::LBProfileBytes() const {
    return QByteArray(reinterpret_cast<const char*>(LBProfile.data()),
                      static_cast<qsizetype>(sizeof(TLBProfil) * LBProfile.size()));
}

// Stage 9 supplies speed and grade first, then the blob overrides what it is long enough to hold.
// With 24 bytes, protocol 0 gets both values and protocol 1 its speed (16 + 8 = 24); the grade of
// protocol 1, which needs 32, and protocols 2 to 4 keep those of stage 9. Length alone decides, so
// a stored zero replaces the preset.
void TLastProfil::stage10FromDivers1(TEigenschaft* divers1) {
    const QByteArray bytes = blobBytes(divers1);
    for (int p = 0; p < kLBProfilAnzahl; ++p) {
        TLBProfil& profile = LBProfile[static_cast<size_t>(p)];
        TLBStufe& stage = profile.Stufen[kLBStufeErholung];
        stage.dGeschwindigkeit = profile.Stufen[kLBStufeErholungVorgabe].dGeschwindigkeit;
        stage.dSteigung = profile.Stufen[kLBStufeErholungVorgabe].dSteigung;
        const qsizetype offset = static_cast<qsizetype>(p) * 16;
        if (bytes.size() >= offset + 8) {
            // memcpy, because the byte array does not promise the alignment of a double; the bytes
            // are in the machine's own order, as BeforeWrite stored them.
            std::memcpy(&stage.dGeschwindigkeit, bytes.constData() + offset, 8);
        }
        if (bytes.size() >= offset + 16) {
            std::memcpy(&stage.dSteigung, bytes.constData() + offset + 8, 8);
        }
        stage.dDauer = -1;
    }
}

// at() throws std::out_of_range outside 0 to 65; a negative index turns into a huge size_t and
// throws too.
QString TLastProfil::PropertyName(int index) {
    return QLatin1String(kColumns.at(static_cast<size_t>(index)).property);
}

QString TLastProfil::ColumnName(int index) {
    return QLatin1String(kColumns.at(static_cast<size_t>(index)).column);
}

// Setting the same value twice changes nothing, since a form that already has the wanted ending
// matches no branch. With any other load form only the flag changes, and the next AfterRead or
// CopyFrom derives it from the form again and clears it.
void TLastProfil::SetbErgospirometrie(bool value) {
    bErgospirometrie_ = value;
    TEigenschaft* form = EsName(QStringLiteral("Belastungsform"));
    const QString current = form->vWert.toString();
    if (value) {
        if (current == QLatin1String("BFRAMPE")) {
            form->vWert = QStringLiteral("BFRAMPE_SPIRO");
        } else if (current == QLatin1String("BFSTUFE")) {
            form->vWert = QStringLiteral("BFSTUFE_SPIRO");
        }
    } else {
        if (current == QLatin1String("BFRAMPE_SPIRO")) {
            form->vWert = QStringLiteral("BFRAMPE");
        } else if (current == QLatin1String("BFSTUFE_SPIRO")) {
            form->vWert = QStringLiteral("BFSTUFE");
        }
    }
}

void TLastProfil::SetbHideErgospirometrie(bool value) {
    bHideErgospirometrie_ = value;
    if (!value) {
        SetbErgospirometrie(false);
    }
}

void TLastProfil::ergospirometryFromLoadForm() {
    const QString form = EsName(QStringLiteral("Belastungsform"))->vWert.toString();
    bErgospirometrie_ = form == QLatin1String("BFRAMPE_SPIRO") || form == QLatin1String("BFSTUFE_SPIRO");
}

bool TLastProfil::AfterRead(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::AfterRead(db, tr);
    ergospirometryFromLoadForm();
    struct Fill {
        const char* property;
        QVariant value;
    };
    const Fill fills[] = {
        {"Typ", qint32(1)},
        {"LBProtokoll", qint32(1)},
        {"LaktatAuto", false},
        {"LaktatLaststufe", false},
        {"LaktatLastRampe", false},
        {"LaktatErholung", false},
        {"LBE1Typ", false},
        {"LBE2Typ", false},
        {"LaktatRampeMinute", qint32(0)},
        {"LaktatErholungMinute", qint32(0)},
    };
    for (const Fill& f : fills) {
        TEigenschaft* e = EsName(QLatin1String(f.property));
        // Replaces only what is not a number, such as a NULL: a stored Typ of 0 stays 0 and is not
        // raised to 1.
        if (!varIsNumber(e->vWert)) {
            e->vWert = f.value;
        }
    }
    stage10FromDivers1(EsName(QStringLiteral("Divers1")));
    return true;
}

// LBProfile is the source and Divers1 the result, so anything put into the blob directly is
// overwritten by a save. The last protocol has its speed at bytes 64 to 71 and its grade at 72 to
// 79.
bool TLastProfil::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::BeforeWrite(db, tr);
    QByteArray bytes(kDivers1Bytes, '\0');
    for (int p = 0; p < kLBProfilAnzahl; ++p) {
        const TLBStufe& stage = LBProfile[static_cast<size_t>(p)].Stufen[kLBStufeErholung];
        std::memcpy(bytes.data() + p * 16, &stage.dGeschwindigkeit, 8);
        std::memcpy(bytes.data() + p * 16 + 8, &stage.dSteigung, 8);
    }
    setBlobBytes(EsName(QStringLiteral("Divers1")), bytes);
    return true;
}

// The flag and LBProfile are members of this class, not properties, so the base copy cannot carry
// them over. The source is known only as a TDBObject, hence its blob is read and not a protocol
// table. A null source leaves the protocols as they were.
bool TLastProfil::CopyFrom(TDBObject* source, bool bFKKopieren, bool bIgnoreClass) {
    const bool result = TDBObject::CopyFrom(source, bFKKopieren, bIgnoreClass);
    ergospirometryFromLoadForm();
    if (source) {
        stage10FromDivers1(source->EsName(QStringLiteral("Divers1")));
    }
    return result;
}

// Each call of the installed function makes a separate new profile, which its caller owns.
void RegisterLastProfilForUpdate() {
    setLoadProfileFactory([] { return std::make_unique<TLastProfil>(); });
}

} // namespace orv
