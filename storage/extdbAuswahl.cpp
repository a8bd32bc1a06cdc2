// Choosing a patient or a training group in the selection windows.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/PatVerWindow.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "storage/StorageInternal.h"
#include "training/edcTrGruppe.h"

#include <memory>

namespace orv {

using storage_detail::messageOf;

namespace {

constexpr int kStrKeinPatient = 15114;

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

} // namespace orv
