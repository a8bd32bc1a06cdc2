// Writing changed examinations back: the dispatcher and the typed updates with their sub-record stamps.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "platform/WriteInProgress.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "storage/StorageInternal.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"

#include <QCoreApplication>

#include <optional>

namespace orv {

namespace {

// Ends a transaction the update left open; a failure here changes nothing more.
void rollbackQuietly(fb::Transaction& tr) noexcept {
    try {
        if (tr.active())
            tr.rollback();
    } catch (...) {
    }
}

} // namespace

void TExtDBKomplett::UpdateStempel(TDBObject* teil, const QString& asEreignis) const {
    if (teil == nullptr)
        return;
    teil->EsName(QStringLiteral("Ereignis"))->vWert = asEreignis;
    teil->EsName(QStringLiteral("SWName"))->vWert = asSoftwareName;
    teil->EsName(QStringLiteral("SWVersion"))->vWert = GetasSoftwareVersion();
}

bool TExtDBKomplett::UpdateUntersuchung(TUntersuchung* usDaten) {
    if (usDaten == nullptr)
        return false;
    // The save dispatcher's order; TRuheEKGNK derives from TRuheEKG.
    if (auto* u = dynamic_cast<TRuheEKGNK*>(usDaten))
        return UpdateRuheEKGNK(u);
    if (auto* u = dynamic_cast<TRuheEKG*>(usDaten))
        return UpdateRuheEKG(u);
    if (auto* u = dynamic_cast<TBelastungsEKG*>(usDaten))
        return UpdateBelastungsEKG(u);
    if (auto* u = dynamic_cast<TRhythmusEKG*>(usDaten))
        return UpdateRhythmusEKG(u);
    if (auto* u = dynamic_cast<TRehaTraining*>(usDaten))
        return UpdateRehaTraining(u);
    if (auto* u = dynamic_cast<TRTAuswertung*>(usDaten))
        return UpdateRehaTrainingsAuswertung(u);
    if (auto* u = dynamic_cast<TLangzeitBlutdruckMessung*>(usDaten))
        return UpdateLangzeitBlutdruckMessung(u);
    if (auto* u = dynamic_cast<TLangzeitEKG*>(usDaten))
        return UpdateLangzeitEKG(u);
    if (auto* u = dynamic_cast<TSpirometrie*>(usDaten))
        return UpdateSpirometrie(u);
    if (auto* u = dynamic_cast<TIPNTest*>(usDaten))
        return UpdateIPNTest(u);
    if (auto* u = dynamic_cast<TLaktatTest*>(usDaten))
        return UpdateLaktatTest(u);
    if (auto* u = dynamic_cast<TArchivUntersuchung*>(usDaten))
        return UpdateArchivUntersuchung(u);
    return false;
}

// The update pattern. Exclusive like the saves: it writes in the shared default transaction and pumps
// events while it writes. Keys and patient stay as loaded. The default transaction ends on every way
// out (committed only when the examination's update reported success), so nothing half-written is
// left for the next operation's "commit an active transaction". Sub-records a parameters-only read
// skipped are left out of the write by the examination (their stored blobs stay as they are).
bool TExtDBKomplett::Aktualisiere(const char* operation, TUntersuchung* usDaten,
                                  std::initializer_list<std::pair<TDBObject*, const char*>> stempel) {
    if (usDaten == nullptr)
        return false;
    ExklusiverVorgang vorgang(*this, operation);
    if (vorgang.abgelehnt())
        return false;
    WriteInProgress schreibt;

    bool ok = false;
    std::optional<QString> fehler;
    {
        // The refusal is told once the transaction has ended, and replaced when the patient turns out to
        // have been deleted meanwhile.
        DeferredBoxes boxes;
        BusyCursor cursor;
        QCoreApplication::processEvents();
        OnDemand verbindung(*this);
        if (verbindung.connected() && dmPat) {
            fb::Transaction& tr = dmPat->ibtaDefault;
            auto setzeKomponente = [&] {
                usDaten->edbUntersuchung = this;
                usDaten->nProgressSleep = nSleepTime;
                usDaten->dmPatAkt = dmPat.get();
            };
            try {
                setzeKomponente();
                for (const auto& [teil, code] : stempel)
                    UpdateStempel(teil, QString::fromLatin1(code));
                if (tr.active())
                    tr.commit();
                tr.start();
                setzeKomponente();
                ok = usDaten->UpdateInDB(&dmPat->ibdbZelkova, TDataSetList{}, &tr);
                if (tr.active()) {
                    if (ok)
                        tr.commit();
                    else
                        tr.rollback();
                }
                if (!ok && usDaten->PatientInzwischenGeloescht(&dmPat->ibdbZelkova)) {
                    boxes.discard();
                    showError(usDaten->PatientGeloeschtText());
                }
            } catch (const std::exception& e) {
                rollbackQuietly(tr);
                ok = false;
                fehler = messageOf(e);
            } catch (...) {
                rollbackQuietly(tr);
                throw;
            }
        }
    }
    if (fehler)
        showError(*fehler);
    QCoreApplication::processEvents();
    return ok;
}

bool TExtDBKomplett::UpdateRuheEKG(TRuheEKG* rekgDaten) {
    if (rekgDaten == nullptr)
        return false;
    return Aktualisiere("UpdateRuheEKG", rekgDaten, {{rekgDaten->uparAusw, "UREKGPARAUSW"}});
}

bool TExtDBKomplett::UpdateRuheEKGNK(TRuheEKGNK* rekgnkDaten) {
    if (rekgnkDaten == nullptr)
        return false;
    return Aktualisiere("UpdateRuheEKGNK", rekgnkDaten, {{rekgnkDaten->uparAusw, "UREKGNKPARAUSW"}});
}

bool TExtDBKomplett::UpdateBelastungsEKG(TBelastungsEKG* bekgDaten) {
    if (bekgDaten == nullptr)
        return false;
    return Aktualisiere("UpdateBelastungsEKG", bekgDaten,
                        {{bekgDaten->uparAusw, "UBEKGPARAUSW"},
                         {bekgDaten->blobSignal, "UBEKGSIGN"},
                         {bekgDaten->blobIKGSignal, "UBIKGSIGN"},
                         {bekgDaten->utrDat, "UBEKGTREND"},
                         {bekgDaten->blobVermessung, "UBEKGVERM"}});
}

bool TExtDBKomplett::UpdateRhythmusEKG(TRhythmusEKG* ryekgDaten) {
    if (ryekgDaten == nullptr)
        return false;
    return Aktualisiere("UpdateRhythmusEKG", ryekgDaten,
                        {{ryekgDaten->uparAusw, "URYEKGPARAUSW"},
                         {ryekgDaten->blobSignal, "URYEKGSIGN"},
                         {ryekgDaten->blobIKGSignal, "URYIKGSIGN"},
                         {ryekgDaten->utrDat, "URYEKGTREND"},
                         {ryekgDaten->blobVermessung, "URYEKGVERM"}});
}

bool TExtDBKomplett::UpdateLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten) {
    if (lbdmDaten == nullptr)
        return false;
    return Aktualisiere("UpdateLangzeitBlutdruckMessung", lbdmDaten,
                        {{lbdmDaten->lbdmParAufn, "ULBDMPARAUFN"},
                         {lbdmDaten->lbdmParAusw, "ULBDMPARAUSW"},
                         {lbdmDaten->bdMessdaten, "ULBDMDAT"}});
}

bool TExtDBKomplett::UpdateSpirometrie(TSpirometrie* spmDaten) {
    return Aktualisiere("UpdateSpirometrie", spmDaten, {});
}

bool TExtDBKomplett::UpdateIPNTest(TIPNTest* ipntDaten) {
    if (ipntDaten == nullptr)
        return false;
    return Aktualisiere("UpdateIPNTest", ipntDaten,
                        {{ipntDaten->ipnParAufn, "UIPNPARAUFN"},
                         {ipntDaten->ipnParAusw, "UIPNPARAUSW"},
                         {ipntDaten->utrdTrend, "UIPNTREND"}});
}

bool TExtDBKomplett::UpdateLaktatTest(TLaktatTest* lktDaten) {
    if (lktDaten == nullptr)
        return false;
    return Aktualisiere("UpdateLaktatTest", lktDaten,
                        {{lktDaten->uParAufn, "ULAKTATPARAUFN"},
                         {lktDaten->uParAusw, "ULAKTATPARAUSW"},
                         {lktDaten->bdRohdaten, "ULAKTATROH"},
                         {lktDaten->utrdTrend, "ULAKTATTREND"},
                         {lktDaten->ulpLastProfil, "ULAKTATLP"}});
}

bool TExtDBKomplett::UpdateArchivUntersuchung(TArchivUntersuchung* auDaten) {
    if (auDaten == nullptr)
        return false;
    return Aktualisiere(
        "UpdateArchivUntersuchung", auDaten,
        {{auDaten->archivParAufn, "UARCHIVPARAUFN"}, {auDaten->archivParAusw, "UARCHIVPARAUSW"}});
}

} // namespace orv
