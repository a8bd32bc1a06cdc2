// Requests between the examination store and the host: the emergency ECG, the print and XDT-export
// requests, the findings print request and the findings editor of a stored examination.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "holter/edcLZEKG.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcUParAufn.h"
#include "storage/StorageInternal.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcUTrEDat.h"

#include <memory>

namespace orv {

namespace {

// The recording-parameter flag that marks an ECG stored as an emergency ECG.
constexpr qint32 kNotfallFlags = 2;

} // namespace

QString TExtDBKomplett::SpeichereNotfallEKG(TRuheEKG* rekgDaten) {
    if (!dmPat)
        return {};
    // The emergency key needs the connection the save would make anyway.
    OnDemand verbindung(*this);
    const QString asNotfall = GetPKNotfall(nullptr);
    if (asNotfall.isEmpty()) {
        // An ECG under an empty patient key belongs to no patient and could never be found again.
        debugOutput(QStringLiteral("SpeichereNotfallEKG: kein Schlüssel des Notfallpatienten"));
        if (VerbindungVerlorenMelden())
            return {};
        showError(QStringLiteral("Der Notfallpatient konnte nicht ermittelt werden. "
                                 "Das EKG wurde nicht gespeichert."));
        return {};
    }
    // The patient of the save exists only for it: never read, freed afterwards.
    auto patient = std::make_unique<TPatient>(awKeine, nullptr, false);
    patient->SetedbAkt(this);
    patient->esPK->vWert = asNotfall;
    if (rekgDaten != nullptr && rekgDaten->uparAufn != nullptr)
        rekgDaten->uparAufn->EsName(QStringLiteral("Flags"))->vWert = kNotfallFlags;
    if (auto* nk = dynamic_cast<TRuheEKGNK*>(rekgDaten))
        return SpeichereRuheEKGNK(nk, patient.get());
    return SpeichereRuheEKG(rekgDaten, patient.get());
}

void TExtDBKomplett::BefundDrucken(QString asPatPK, TUntersuchung* usDaten) {
    if (!OnBefundDrucken)
        return;
    std::unique_ptr<TPatient> patient(LadePatient(asPatPK));
    OnBefundDrucken(this, patient.get(), usDaten);
}

void TExtDBKomplett::UntersuchungDrucken(QString asPK, QString asEreignis) {
    bool bHandled = false;
    std::unique_ptr<TUntersuchung> us(UntersuchungDirektLaden(asPK, asEreignis, false));
    if (OnUntersuchungDrucken)
        OnUntersuchungDrucken(this, us.get(), bHandled);
}

void TExtDBKomplett::UntersuchungXDTExportieren(QString asPK, QString asEreignis) {
    bool bHandled = false;
    std::unique_ptr<TUntersuchung> us(UntersuchungDirektLaden(asPK, asEreignis, false));
    // The handler owns the examination it is given; without one it is freed here.
    if (OnUntersuchungXDTExportieren)
        OnUntersuchungXDTExportieren(this, us.release(), bHandled);
}

bool TExtDBKomplett::UntersuchungKommentieren(TUntersuchung* usDaten, fb::Transaction* ibtaTransaction,
                                              bool bLesen) {
    TDBObject* befund = nullptr;
    if (auto* rekg = dynamic_cast<TRuheEKG*>(usDaten)) // TRuheEKGNK included
        befund = rekg->uparAusw;
    else if (auto* bekg = dynamic_cast<TBelastungsEKG*>(usDaten))
        befund = bekg->uparAusw;
    else if (auto* ryekg = dynamic_cast<TRhythmusEKG*>(usDaten))
        befund = ryekg->uparAusw;
    else if (auto* rtr = dynamic_cast<TRehaTraining*>(usDaten))
        befund = rtr->utrEdEDat;
    else if (auto* rta = dynamic_cast<TRTAuswertung*>(usDaten))
        befund = rta->RTABef;
    else if (auto* lbdm = dynamic_cast<TLangzeitBlutdruckMessung*>(usDaten))
        befund = lbdm->lbdmParAusw;
    else if (auto* lzekg = dynamic_cast<TLangzeitEKG*>(usDaten))
        befund = lzekg->lzekgParAusw;
    else if (dynamic_cast<TSpirometrie*>(usDaten) != nullptr)
        return true;
    else if (auto* ipn = dynamic_cast<TIPNTest*>(usDaten))
        befund = ipn->ipnParAusw;
    else if (auto* lkt = dynamic_cast<TLaktatTest*>(usDaten))
        befund = lkt->uParAusw;
    // An archived examination or a plain one has no findings editor.
    if (befund == nullptr)
        return false;
    return EditAndSaveToDB(befund, ibtaTransaction, bLesen);
}

} // namespace orv
