// Choosing a patient, a training group, an examination or a training in the selection windows.
#include "storage/extdbKomplett.h"

#include "db/ComponentOwner.h"
#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/PatVerWindow.h"
#include "db/UAuswWindow.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "records/edcUntersuchung.h"
#include "storage/StorageInternal.h"
#include "training/edcRehaTraining.h"
#include "training/edcTrGruppe.h"

#include <memory>

namespace orv {

namespace {

constexpr int kStrKeinPatient = 15114;
constexpr int kStrKeineUntersuchungen = 15116;
constexpr int kStrKeineTrainings = 15122;
constexpr int kStrKeineNotfallEKGs = 15134;

// The record of a chosen row, or null: a read that fails or finds no row (another workstation deleted
// it meanwhile) gives no record, since the caller would take a half-read or empty one for the chosen.
template <typename T> T* gelesen(std::unique_ptr<T> record, TdmPat* dm) {
    if (!record->ReadFromDB(dm ? &dm->ibdbZelkova : nullptr, nullptr) || record->bNeu)
        return nullptr;
    return record.release();
}

} // namespace

TPatient* TExtDBKomplett::PatientAuswaehlen() {
    OnDemand verbindung(*this);
    if (!verbindung.connected())
        return nullptr;
    TPatient* result = nullptr;
    try {
        std::unique_ptr<PatVerWindow> fenster = createPatVerWindow(this);
        if (!fenster)
            throw Error(QString::fromUtf8("Das Fenster der Patientenauswahl steht nicht zur Verfügung."));
        fenster->SetFrame(dmPat.get(), awTyp, bGenExtId);
        fenster->SetColor(colPatVerw);
        if (fenster->ShowModal() == IDOK) {
            const QString key = fenster->GetPatSur().trimmed();
            if (!key.isEmpty()) {
                auto patient = std::make_unique<TPatient>(awTyp, dmPat.get(), false);
                patient->SetedbAkt(this);
                patient->esPK->vWert = key;
                result = gelesen(std::move(patient), dmPat.get());
            }
        }
        if (result == nullptr)
            showHint(LoadStr(kStrKeinPatient));
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    return result;
}

TTrGruppe* TExtDBKomplett::TrGruppeAuswaehlen(int nPlaetze) {
    OnDemand verbindung(*this);
    if (!verbindung.connected())
        return nullptr;
    TTrGruppe* result = nullptr;
    try {
        std::unique_ptr<TrGrAuswahlWindow> fenster = createTrGrAuswahlWindow(this);
        if (!fenster)
            throw Error(QString::fromUtf8("Das Fenster der Gruppenauswahl steht nicht zur Verfügung."));
        fenster->SetFrame(dmPat.get(), awTyp, nPlaetze);
        fenster->SetColor(colPatVerw);
        // A row without a key names no group; reading it would hand back an empty record.
        const QString key = fenster->ShowModal() == IDOK ? fenster->GetTrGrSur().trimmed() : QString();
        if (!key.isEmpty()) {
            auto gruppe = std::make_unique<TTrGruppe>(dmPat.get(), nullptr, awReha);
            gruppe->SetedbAkt(this);
            gruppe->esPK->vWert = key;
            result = gelesen(std::move(gruppe), dmPat.get());
        }
        if (result == nullptr)
            showHint(LoadStr(kStrKeinPatient));
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    return result;
}

TUntersuchung* TExtDBKomplett::UntersuchungAuswaehlen(QString asPatPK, QString asCaptionPrefix,
                                                      QString asNotfallZielPK, bool bNotfall) {
    if (asPatPK.isEmpty())
        return nullptr;
    OnDemand verbindung(*this);
    if (!verbindung.connected() || !dmPat)
        return nullptr;
    TdmPat& dm = *dmPat;
    fb::Statement* zaehler = nullptr;
    switch (awTyp) {
    case awEKG:
    case awVetEKG:
    case awEKGHL7:
        zaehler = &dm.ibquUCount;
        break;
    case awReha:
        zaehler = &dm.ibquTrCount;
        break;
    default:
        showError(
            EAnwendungNichtDefiniert(QStringLiteral("Der Anwendungstyp ist nicht definiert!")).message());
        return nullptr;
    }

    // A count that fails is shown: returning silently would look like the user's cancel.
    int anzahl = 0;
    try {
        dm.ibtaDefault.startIfInactive();
        zaehler->prepare();
        zaehler->param(QStringLiteral("vcSelPatSur_")).setString(asPatPK);
        zaehler->execute();
        anzahl = zaehler->next() ? zaehler->field(0).asInteger() : 0;
        zaehler->close();
    } catch (const std::exception& e) {
        try {
            zaehler->close();
        } catch (const std::exception&) {
        }
        showError(messageOf(e));
        return nullptr;
    }
    if (anzahl == 0) {
        showHint(LoadStr(awTyp == awReha ? kStrKeineTrainings
                                         : (bNotfall ? kStrKeineNotfallEKGs : kStrKeineUntersuchungen)));
        return nullptr;
    }

    QString key;
    QString code;
    try {
        std::unique_ptr<UAuswWindow> fenster =
            createUAuswWindow(this, uadbSchaltflaechen, asCaptionPrefix, asNotfallZielPK, bNotfall);
        if (!fenster)
            throw Error(QString::fromUtf8("Die Untersuchungsauswahl steht nicht zur Verfügung."));
        fenster->SetFrameDataModule(&dm, awTyp);
        if (awTyp == awReha)
            dm.ibquTrList.setParamValue(QStringLiteral("vcSelPatSur_"), asPatPK);
        else
            dm.mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), asPatPK);
        fenster->SetColor(colUAusw);
        if (fenster->ShowModal() == IDOK) {
            key = fenster->GridColumnText(0);
            code = fenster->GridColumnText(2);
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return nullptr;
    }
    // The window is gone and with it the open list; the direct load reads in a transaction of its own.
    if (key.isEmpty())
        return nullptr;
    return UntersuchungDirektLaden(key, code, false);
}

TRehaTraining* TExtDBKomplett::TrainingAuswaehlen(QString asPatPK) {
    if (awTyp != awReha)
        return nullptr;
    std::unique_ptr<TUntersuchung> geladen(UntersuchungAuswaehlen(asPatPK, QString(), QString(), false));
    // Only a training is handed back as one; anything else the list held is freed here.
    auto* training = dynamic_cast<TRehaTraining*>(geladen.get());
    if (training)
        geladen.release();
    return training;
}

} // namespace orv
