#include "training/edcLastprofil.h"

#include "db/eddmUpdate.h"

#include <QMetaType>

#include <array>

namespace orv {

namespace {

enum class Kind { Integer, Text, Float, Boolean, Blob };

struct Column {
    const char* property;
    const char* column;
    Kind kind;
};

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

// A value a row left empty: neither a number nor a boolean.
bool isNoNumber(const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        return true;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return false;
    default:
        return true;
    }
}

} // namespace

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
}

QString TLastProfil::PropertyName(int index) {
    return QLatin1String(kColumns.at(static_cast<size_t>(index)).property);
}

QString TLastProfil::ColumnName(int index) {
    return QLatin1String(kColumns.at(static_cast<size_t>(index)).column);
}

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
        if (isNoNumber(e->vWert)) {
            e->vWert = f.value;
        }
    }
    return true;
}

bool TLastProfil::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::BeforeWrite(db, tr);
    return true;
}

bool TLastProfil::CopyFrom(TDBObject* source, bool bFKKopieren, bool bIgnoreClass) {
    const bool result = TDBObject::CopyFrom(source, bFKKopieren, bIgnoreClass);
    ergospirometryFromLoadForm();
    return result;
}

void RegisterLastProfilForUpdate() {
    setLoadProfileFactory([] { return std::make_unique<TLastProfil>(); });
}

} // namespace orv
