// The key data of a training session: the property table, the copy from the patient and the load
// profile in the Ergometrie blob.
#include "training/edcUTrKDat.h"

#include "platform/MessageService.h"
#include "records/edcPatient.h"
#include "training/edcLastprofil.h"
#include "training/LastProfilInternal.h"
#include "training/LastProfilStruct.h"
#include "training/PatTrKDatInternal.h"
#include "training/SessionColumns.h"

#include <QDateTime>
#include <QIODevice>

namespace orv {

using lastprofil_detail::blobBytes;
using lastprofil_detail::setBlobBytes;

namespace {

enum class Kind { Text, Double, Single, Integer, Bool, DateTime, Blob };

struct Column {
    const char* property;
    const char* column;
    Kind kind;
    bool mandatory = false;
};

constexpr Column kColumns[TUTrKDat::nPropertyCount] = {
    {"Ereignis", "vcEreignis_", Kind::Text, true},
    {"AktGewicht", "fAktGewicht_", Kind::Double},
    {"AktGroesse", "fAktGroesse_", Kind::Double},
    {"Diabetikertyp", "vcDiabetikerTyp_", Kind::Text},
    {"Trainingsbeginn", "dtTrainingsBeginn_", Kind::DateTime},
    {"Trainingsende", "dtTrainingsEnde_", Kind::DateTime},
    {"Trainingsart", "vcTrainingsart_", Kind::Text},
    {"HFMax", "nHFMax_", Kind::Integer},
    {"PMax", "nPMax_", Kind::Integer},
    {"Anfangslast", "nAnfangslast_", Kind::Integer},
    {"LastAnstieg", "nLastAnstieg_", Kind::Integer},
    {"TrLastAnstieg", "nTrLastAnstieg_", Kind::Integer},
    {"Intervall1", "nIntervall1_", Kind::Integer},
    {"Intervall2", "nIntervall2_", Kind::Integer},
    {"Rampe", "nRampe_", Kind::Integer},
    {"Trainingsdauer", "fTrainingsdauer_", Kind::Integer},
    {"BDMIntervall", "fBDMIntervall_", Kind::Integer},
    {"AGHF", "nAGHF_", Kind::Integer},
    {"AGLast", "nAGLast_", Kind::Integer},
    {"AGSystole", "nAGSystole_", Kind::Integer},
    {"AGDiastole", "nAGDiastole_", Kind::Integer},
    {"EKGVorschub", "fEKGVorschub_", Kind::Single},
    {"EKGVerstaerkung", "fEKGVerstaerkung_", Kind::Single},
    {"EKGAbtastrate", "fEKGAbtastrate_", Kind::Single},
    {"SWName", "vcSoftwareName_", Kind::Text, true},
    {"SWVersion", "vcSoftwareVersion_", Kind::Text, true},
    {"Ergometertyp", "vcErgometerTyp_", Kind::Text, true},
    {"FreiesProfil", "blFreiesProfil_", Kind::Blob},
    {"IDEWirktest", "BIDEWIRKTEST_", Kind::Bool},
    {"AKIDE", "FAKIDE_", Kind::Single},
    {"IDEP", "FIDEP_", Kind::Single},
    {"LBA1M", "fLBA1Steigung_", Kind::Single},
    {"LBA1V", "fLBA1Geschwindigkeit_", Kind::Single},
    {"LBA1Vkmh", "fLBA1Vkmh_", Kind::Single},
    {"LBA2dM", "fLBA2SteigungsAnstieg_", Kind::Single},
    {"LBA2dV", "fLBA2GeschwAnstieg_", Kind::Single},
    {"LBA2dVkmh", "fLBA2dVkmh_", Kind::Single},
    {"LBTPM", "fLBTPSteigung_", Kind::Single},
    {"LBTPV", "fLBTPGeschwindigkeit_", Kind::Single},
    {"LBTPVkmh", "fLBTPVkmh_", Kind::Single},
    {"LBPSSHFMin", "nLBPSSZielHFMin_", Kind::Integer},
    {"LBPSSHFMax", "nLBPSSZielHFMax_", Kind::Integer},
    {"LBPSSMaxV", "fLBPSSMaxGeschwindigkeit_", Kind::Single},
    {"LBPSSMaxVkmh", "fLBPSSMaxVkmh_", Kind::Single},
    {"Ergometrie", "blErgometrie_", Kind::Blob},
    {"HFBestimmung", "nHFBestimmung_", Kind::Integer},
    {"A2AnstiegsZeit", "nA2AnstiegsZeit_", Kind::Integer},
    {"A2AnstiegsModus", "nA2AnstiegsModus_", Kind::Integer},
    {"UnteresLastNiveau", "nUnteresLastNiveau_", Kind::Integer},
    {"UnteresLastNiveauModus", "nUnteresLastNiveauModus_", Kind::Integer},
    {"TAnstiegsZeit", "nTAnstiegsZeit_", Kind::Integer},
    {"TAnstiegsModus", "nTAnstiegsModus_", Kind::Integer},
    {"GeraeteTyp", "vcGeraeteTyp_", Kind::Text},
    {"StairAnfangsGang", "fStairAnfangsGang_", Kind::Single},
    {"StairGangAnstieg", "fStairGangAnstieg_", Kind::Single},
    {"StairTrainingsGang", "fStairTrainingsGang_", Kind::Single},
    {"StairRelLastRed", "NSTAIRRELLASTRED_", Kind::Integer},
    {"Aktiv", "bAktiv_", Kind::Bool},
    {"SpeicherArt", "vcSpeicherArt_", Kind::Text},
};

QVariant defaultOf(Kind kind) {
    switch (kind) {
    case Kind::Text:
        return QString();
    case Kind::Double:
        return 0.0;
    case Kind::Single:
        return 0.0f;
    case Kind::Integer:
        return qint32(0);
    case Kind::Bool:
        return false;
    case Kind::DateTime:
        return QDateTime(QDate::currentDate(), QTime(0, 0));
    case Kind::Blob:
        break;
    }
    return {};
}

// What the patient record gives, then what its training key data give, in copying order.
constexpr const char* kFromPatient[] = {"AktGewicht", "AktGroesse", "Diabetikertyp", "IDEP"};
constexpr const char* kFromKeyDataBeforeProfile[] = {
    "Trainingsart",  "HFMax",      "PMax",       "Anfangslast", "LastAnstieg",
    "TrLastAnstieg", "Intervall1", "Intervall2", "Rampe",       "Trainingsdauer",
    "BDMIntervall",  "AGHF",       "AGLast",     "AGSystole",   "AGDiastole"};
constexpr const char* kFromKeyDataAfterProfile[] = {
    "IDEWirktest", "AKIDE", "LBA1M",    "LBA1V",      "LBA1Vkmh",   "LBA2dM",    "LBA2dV",      "LBA2dVkmh",
    "LBTPM",       "LBTPV", "LBTPVkmh", "LBPSSHFMin", "LBPSSHFMax", "LBPSSMaxV", "LBPSSMaxVkmh"};

} // namespace

QString TUTrKDat::PropertyName(int index) {
    return QLatin1String(kColumns[static_cast<size_t>(index)].property);
}

QString TUTrKDat::ColumnName(int index) {
    return QLatin1String(kColumns[static_cast<size_t>(index)].column);
}

TUTrKDat::TUTrKDat() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUTrKDat_");
    training_detail::declareSessionKeys(*this);
    for (const Column& c : kColumns) {
        TEigenschaft* e = training_detail::declareColumn(*this, c.property, c.column, c.mandatory,
                                                         c.kind == Kind::Blob, defaultOf(c.kind));
        if (c.kind == Kind::DateTime)
            e->asFormat = QStringLiteral("dd.MM.yyyy");
    }
    EsName(QStringLiteral("Aktiv"))->vWert = true;
    EsName(QStringLiteral("SpeicherArt"))->vWert = QStringLiteral("MLT");
    BuildQuerySQL();
    lpProfil = std::make_unique<TLastProfil>();
}

TUTrKDat::~TUTrKDat() = default;

bool TUTrKDat::LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen) {
    const bool ok = TDBObject::LoadFromStream(source, bMitName, bPruefen);
    bSaveAsItIs = true;
    return ok;
}

bool TUTrKDat::FillFromPatPara(TPatient* patient) {
    if (!patient || bSaveAsItIs)
        return false;
    TDBObject* keyData = patient->ptkdAkt.get();
    if (!keyData)
        return false;
    try {
        for (const char* name : kFromPatient)
            EsName(QLatin1String(name))->vWert = patient->EsName(QLatin1String(name))->vWert;
        for (const char* name : kFromKeyDataBeforeProfile)
            EsName(QLatin1String(name))->vWert = keyData->EsName(QLatin1String(name))->vWert;
        // An exact copy of the patient's free profile: nothing of an older, longer content stays behind.
        setBlobBytes(EsName(QStringLiteral("FreiesProfil")),
                     blobBytes(keyData->EsName(QStringLiteral("FreiesProfil"))));
        for (const char* name : kFromKeyDataAfterProfile)
            EsName(QLatin1String(name))->vWert = keyData->EsName(QLatin1String(name))->vWert;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
    return true;
}

bool TUTrKDat::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::BeforeWrite(db, tr);
    TLastProfilStruct lps;
    lpProfil->FillStruct(&lps);
    TEigenschaft* ergometrie = EsName(QStringLiteral("Ergometrie"));
    if (!ergometrie->stAkt)
        return false;
    TLastProfilImage image = lps.image;
    image.nFRLastFreiSlot = 0;
    image.nBDLFreiSlot = 0;
    image.nBDEFreiSlot = 0;
    setBlobBytes(ergometrie, imageBytes(image));
    return true;
}

bool TUTrKDat::AfterRead(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::AfterRead(db, tr);
    TEigenschaft* ergometrie = EsName(QStringLiteral("Ergometrie"));
    if (!ergometrie->stAkt)
        return false;
    TLastProfilStruct lps;
    ergometrie->stAkt->seek(0);
    const QByteArray bytes = ergometrie->stAkt->read(sizeof(TLastProfilImage));
    ergometrie->stAkt->seek(0);
    if (bytes.size() == static_cast<qsizetype>(sizeof(TLastProfilImage)))
        lps.image = imageFromBytes(bytes);
    // What the slots held in the storing program means nothing here; no free-load list is read.
    lps.image.nFRLastFreiSlot = 0;
    lps.image.nBDLFreiSlot = 0;
    lps.image.nBDEFreiSlot = 0;
    lpProfil->SetFromStruct(&lps);
    return true;
}

} // namespace orv
