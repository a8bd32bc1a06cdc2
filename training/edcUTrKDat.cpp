// The key data of a training session: the property table, the copy from the patient and the load
// profile in the Ergometrie blob.
#include "training/edcUTrKDat.h"

#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "records/edcPatient.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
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

// Declares the columns of a tbUTrKDat_ row from one table and moves a session's key data between
// the patient, the properties and the database. The constructor turns the table into typed
// properties with defaults, then builds the statements from them and creates an empty load
// profile. FillFromPatPara copies the prescription in from the patient, unless LoadFromStream has
// marked the record as complete through bSaveAsItIs. While the program runs, the load profile
// lives in lpProfil; BeforeWrite packs it into the Ergometrie blob and AfterRead unpacks it again,
// so a change to lpProfil reaches the row by way of BeforeWrite.
enum class TrKDatKind { Text, Double, Single, Integer, Bool, DateTime, Blob };

// One row of the property table. The constructor hands its fields to declareColumn, so adding a
// property means adding a row here and raising nPropertyCount.
struct TrKDatColumn {
    const char* property;
    const char* column;
    TrKDatKind kind;
    // Rows that leave this out are optional; the event, both software fields and the ergometer
    // type set it to true.
    bool mandatory = false;
};

// The order of the rows is the order of declaration and so the column order of the statements.
// nPropertyCount must match the number of rows: one row too many does not compile, but one too few
// leaves a zeroed last entry whose property and column are null.
constexpr TrKDatColumn kTrKDatColumns[TUTrKDat::nPropertyCount] = {
    {"Ereignis", "vcEreignis_", TrKDatKind::Text, true},
    {"AktGewicht", "fAktGewicht_", TrKDatKind::Double},
    {"AktGroesse", "fAktGroesse_", TrKDatKind::Double},
    {"Diabetikertyp", "vcDiabetikerTyp_", TrKDatKind::Text},
    {"Trainingsbeginn", "dtTrainingsBeginn_", TrKDatKind::DateTime},
    {"Trainingsende", "dtTrainingsEnde_", TrKDatKind::DateTime},
    {"Trainingsart", "vcTrainingsart_", TrKDatKind::Text},
    {"HFMax", "nHFMax_", TrKDatKind::Integer},
    {"PMax", "nPMax_", TrKDatKind::Integer},
    {"Anfangslast", "nAnfangslast_", TrKDatKind::Integer},
    {"LastAnstieg", "nLastAnstieg_", TrKDatKind::Integer},
    {"TrLastAnstieg", "nTrLastAnstieg_", TrKDatKind::Integer},
    {"Intervall1", "nIntervall1_", TrKDatKind::Integer},
    {"Intervall2", "nIntervall2_", TrKDatKind::Integer},
    {"Rampe", "nRampe_", TrKDatKind::Integer},
    {"Trainingsdauer", "fTrainingsdauer_", TrKDatKind::Integer},
    {"BDMIntervall", "fBDMIntervall_", TrKDatKind::Integer},
    {"AGHF", "nAGHF_", TrKDatKind::Integer},
    {"AGLast", "nAGLast_", TrKDatKind::Integer},
    {"AGSystole", "nAGSystole_", TrKDatKind::Integer},
    {"AGDiastole", "nAGDiastole_", TrKDatKind::Integer},
    {"EKGVorschub", "fEKGVorschub_", TrKDatKind::Single},
    {"EKGVerstaerkung", "fEKGVerstaerkung_", TrKDatKind::Single},
    {"EKGAbtastrate", "fEKGAbtastrate_", TrKDatKind::Single},
    {"SWName", "vcSoftwareName_", TrKDatKind::Text, true},
    {"SWVersion", "vcSoftwareVersion_", TrKDatKind::Text, true},
    {"Ergometertyp", "vcErgometerTyp_", TrKDatKind::Text, true},
    {"FreiesProfil", "blFreiesProfil_", TrKDatKind::Blob},
    {"IDEWirktest", "BIDEWIRKTEST_", TrKDatKind::Bool},
    {"AKIDE", "FAKIDE_", TrKDatKind::Single},
    {"IDEP", "FIDEP_", TrKDatKind::Single},
    {"LBA1M", "fLBA1Steigung_", TrKDatKind::Single},
    {"LBA1V", "fLBA1Geschwindigkeit_", TrKDatKind::Single},
    {"LBA1Vkmh", "fLBA1Vkmh_", TrKDatKind::Single},
    {"LBA2dM", "fLBA2SteigungsAnstieg_", TrKDatKind::Single},
    {"LBA2dV", "fLBA2GeschwAnstieg_", TrKDatKind::Single},
    {"LBA2dVkmh", "fLBA2dVkmh_", TrKDatKind::Single},
    {"LBTPM", "fLBTPSteigung_", TrKDatKind::Single},
    {"LBTPV", "fLBTPGeschwindigkeit_", TrKDatKind::Single},
    {"LBTPVkmh", "fLBTPVkmh_", TrKDatKind::Single},
    {"LBPSSHFMin", "nLBPSSZielHFMin_", TrKDatKind::Integer},
    {"LBPSSHFMax", "nLBPSSZielHFMax_", TrKDatKind::Integer},
    {"LBPSSMaxV", "fLBPSSMaxGeschwindigkeit_", TrKDatKind::Single},
    {"LBPSSMaxVkmh", "fLBPSSMaxVkmh_", TrKDatKind::Single},
    {"Ergometrie", "blErgometrie_", TrKDatKind::Blob},
    {"HFBestimmung", "nHFBestimmung_", TrKDatKind::Integer},
    {"A2AnstiegsZeit", "nA2AnstiegsZeit_", TrKDatKind::Integer},
    {"A2AnstiegsModus", "nA2AnstiegsModus_", TrKDatKind::Integer},
    {"UnteresLastNiveau", "nUnteresLastNiveau_", TrKDatKind::Integer},
    {"UnteresLastNiveauModus", "nUnteresLastNiveauModus_", TrKDatKind::Integer},
    {"TAnstiegsZeit", "nTAnstiegsZeit_", TrKDatKind::Integer},
    {"TAnstiegsModus", "nTAnstiegsModus_", TrKDatKind::Integer},
    {"GeraeteTyp", "vcGeraeteTyp_", TrKDatKind::Text},
    {"StairAnfangsGang", "fStairAnfangsGang_", TrKDatKind::Single},
    {"StairGangAnstieg", "fStairGangAnstieg_", TrKDatKind::Single},
    {"StairTrainingsGang", "fStairTrainingsGang_", TrKDatKind::Single},
    {"StairRelLastRed", "NSTAIRRELLASTRED_", TrKDatKind::Integer},
    {"Aktiv", "bAktiv_", TrKDatKind::Bool},
    {"SpeicherArt", "vcSpeicherArt_", TrKDatKind::Text},
};

// The C++ type of the returned value fixes the type the property starts with, which is why 0.0,
// 0.0f and qint32(0) are kept apart. A text starts as an empty string inside a valid QVariant.
QVariant uTrKDatDefaultOf(TrKDatKind kind) {
    switch (kind) {
    case TrKDatKind::Text:
        return QString();
    case TrKDatKind::Double:
        return 0.0;
    case TrKDatKind::Single:
        return 0.0f;
    case TrKDatKind::Integer:
        return qint32(0);
    case TrKDatKind::Bool:
        return false;
    case TrKDatKind::DateTime:
        // Taken when the record is constructed, so both session times start on the current day
        // until real ones are set.
        return wallClock(QDate::currentDate());
    case TrKDatKind::Blob:
        // A blob gets an invalid QVariant, since its content lies in the stream stAkt and not in
        // vWert.
        break;
    }
    return {};
}

// What the patient record gives, then what its training key data give, in copying order.
constexpr const char* kFromPatient[] = {"AktGewicht", "AktGroesse", "Diabetikertyp", "IDEP"};
// Split from the list below so that FreiesProfil can be copied between the two; being a blob, it
// goes over by its bytes and not by vWert. With the patient's 4 values, these 15, the profile and
// the 15 after it, 35 of the 59 properties are filled; the others, such as the session times and
// ECG settings, keep what they hold.
constexpr const char* kFromKeyDataBeforeProfile[] = {
    "Trainingsart",  "HFMax",      "PMax",       "Anfangslast", "LastAnstieg",
    "TrLastAnstieg", "Intervall1", "Intervall2", "Rampe",       "Trainingsdauer",
    "BDMIntervall",  "AGHF",       "AGLast",     "AGSystole",   "AGDiastole"};
constexpr const char* kFromKeyDataAfterProfile[] = {
    "IDEWirktest", "AKIDE", "LBA1M",    "LBA1V",      "LBA1Vkmh",   "LBA2dM",    "LBA2dV",      "LBA2dVkmh",
    "LBTPM",       "LBTPV", "LBTPVkmh", "LBPSSHFMin", "LBPSSHFMax", "LBPSSMaxV", "LBPSSMaxVkmh"};

} // namespace

// The index must lie between 0 and nPropertyCount - 1; it is not checked, and a negative one turns
// into a huge size_t.
QString TUTrKDat::PropertyName(int index) {
    return QLatin1String(kTrKDatColumns[static_cast<size_t>(index)].property);
}

QString TUTrKDat::ColumnName(int index) {
    return QLatin1String(kTrKDatColumns[static_cast<size_t>(index)].column);
}

// Looks a label up in three steps, each tried when the one before gives an empty text. HFMax is
// found at once as "Trainingsherzfrequenz", while AktGewicht has no caption among the key data and
// goes on to the patient's labels.
QString TUTrKDat::windowLabel(const TEigenschaft& e) const {
    if (QString label = patTrKDatWindowLabel(e.asName); !label.isEmpty())
        return label;
    if (QString label = patientWindowLabel(e.asName); !label.isEmpty())
        return label;
    return TDBObject::windowLabel(e);
}

// The session keys are declared before the table's columns, and BuildQuerySQL comes after the last
// declaration because the statements follow the declared properties.
TUTrKDat::TUTrKDat() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUTrKDat_");
    training_detail::declareSessionKeys(*this);
    for (const TrKDatColumn& c : kTrKDatColumns) {
        // The returned pointer is kept so that the date format can still be set on the property
        // just declared.
        TEigenschaft* e = training_detail::declareColumn(
            *this, c.property, c.column, c.mandatory, c.kind == TrKDatKind::Blob, uTrKDatDefaultOf(c.kind));
        if (c.kind == TrKDatKind::DateTime)
            e->asFormat = QStringLiteral("dd.MM.yyyy");
    }
    // These two replace the defaults of their kinds, which would be false and the empty text.
    EsName(QStringLiteral("Aktiv"))->vWert = true;
    EsName(QStringLiteral("SpeicherArt"))->vWert = QStringLiteral("MLT");
    BuildQuerySQL();
    lpProfil = std::make_unique<TLastProfil>();
}

TUTrKDat::~TUTrKDat() = default;

// The mark is set whatever the base returns, so FillFromPatPara refuses to work on this record
// after a failed read as well.
bool TUTrKDat::LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen) {
    const bool ok = TDBObject::LoadFromStream(source, bMitName, bPruefen);
    bSaveAsItIs = true;
    return ok;
}

// Copies under the same property names on both sides, so a name in the three lists has to exist
// here and in its source record. The checks come before the first assignment, which is why a
// refusal leaves the record as it was.
bool TUTrKDat::FillFromPatPara(TPatient* patient) {
    if (!patient || bSaveAsItIs)
        return false;
    // The patient keeps ownership; the pointer is borrowed for the length of this call.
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
        // An exception ends the copying at the point it reached. If it comes while the second key
        // data list is copied, the body values, the first list and the free profile are already
        // the new ones, so a caller that gets false cannot count on the old state.
        showError(messageOf(e));
        return false;
    }
    return true;
}

// Takes the profile from lpProfil at the moment of writing, so whatever was in the Ergometrie blob
// before is replaced. The base runs first, and its result does not affect the one returned here.
bool TUTrKDat::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::BeforeWrite(db, tr);
    TLastProfilStruct lps;
    lpProfil->FillStruct(&lps);
    TEigenschaft* ergometrie = EsName(QStringLiteral("Ergometrie"));
    if (!ergometrie->stAkt)
        return false;
    // The slots are cleared in a copy of the image, because they mean something only inside the
    // program that filled them and must not reach the database.
    TLastProfilImage image = lps.image;
    image.nFRLastFreiSlot = 0;
    image.nBDLFreiSlot = 0;
    image.nBDEFreiSlot = 0;
    setBlobBytes(ergometrie, imageBytes(image));
    return true;
}

// Rebuilds lpProfil from the blob, the reverse of BeforeWrite. Without a stream it returns before
// touching lpProfil, which then keeps its earlier profile.
bool TUTrKDat::AfterRead(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::AfterRead(db, tr);
    TEigenschaft* ergometrie = EsName(QStringLiteral("Ergometrie"));
    if (!ergometrie->stAkt)
        return false;
    TLastProfilStruct lps;
    // The stream may stand anywhere, so it is rewound before reading, and again afterwards for the
    // next reader.
    ergometrie->stAkt->seek(0);
    const QByteArray bytes = ergometrie->stAkt->read(sizeof(TLastProfilImage));
    ergometrie->stAkt->seek(0);
    // With 1759 bytes the test fails and the freshly made image is used; with 2000 bytes the first
    // 1760 count and the rest is ignored.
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
