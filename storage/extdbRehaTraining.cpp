// Training sessions and training evaluations in the complete component: their saves and updates and
// the creation of evaluations over a period (their loads and copies stand with those of the other kinds).
#include "storage/extdbKomplett.h"

#include "db/edcBlobDaten.h"
#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/WriteInProgress.h"
#include "records/edcPatient.h"
#include "storage/StorageInternal.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/edcUTrEDat.h"
#include "training/edcUTrKDat.h"
#include "training/edcUTrTrDat.h"

#include <memory>
#include <vector>

namespace orv {

namespace {

// Creator and creation date of a record as it came to the save.
struct RehaTrainingErsteller {
    TDBObject* record;
    QVariant user;
    QVariant datum;
};

RehaTrainingErsteller merke(TDBObject* r) {
    return {r, r->VFName(QStringLiteral("CreateUser"))->vWert,
            r->VFName(QStringLiteral("CreateDatum"))->vWert};
}

void zurueck(const std::vector<RehaTrainingErsteller>& saved) {
    for (const RehaTrainingErsteller& e : saved) {
        e.record->VFName(QStringLiteral("CreateUser"))->vWert = e.user;
        e.record->VFName(QStringLiteral("CreateDatum"))->vWert = e.datum;
    }
}

void rollbackQuietlyRehaTraining(fb::Transaction& tr) noexcept {
    try {
        if (tr.active())
            tr.rollback();
    } catch (...) {
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Saves

QString TExtDBKomplett::SpeichereRehaTraining(TRehaTraining* rtrDaten, TPatient* patDaten) {
    auto ersteller = std::make_shared<std::vector<RehaTrainingErsteller>>();
    SaveSteps steps;
    steps.nachKomponente = [rtrDaten, ersteller] {
        ersteller->clear();
        ersteller->push_back(merke(rtrDaten));
    };
    steps.stempel = [this, rtrDaten, patDaten, ersteller](const QString& pat) {
        // Each record's creator is remembered before its stamp and the work after it.
        const bool bAsItIs = rtrDaten->bSaveAsItIs;
        ersteller->push_back(merke(rtrDaten->utrKDat));
        Stempel(rtrDaten->utrKDat, pat, QStringLiteral("URTRAINKDAT"));
        if (!bAsItIs)
            rtrDaten->utrKDat->FillFromPatPara(patDaten);
        ersteller->push_back(merke(rtrDaten->utrEDat));
        Stempel(rtrDaten->utrEDat, pat, QStringLiteral("URTRAINEDAT"));
        if (!bAsItIs)
            rtrDaten->ResetEditErgebnisDaten();
        ersteller->push_back(merke(rtrDaten->utrEdEDat));
        Stempel(rtrDaten->utrEdEDat, pat, QStringLiteral("URTRAINEDEDAT"));
        ersteller->push_back(merke(rtrDaten->utrTrDat));
        Stempel(rtrDaten->utrTrDat, pat, QStringLiteral("URTRAINTRDAT"));
        if (!bAsItIs)
            rtrDaten->ResetEditTrendDaten();
        ersteller->push_back(merke(rtrDaten->utrEdTrDat));
        Stempel(rtrDaten->utrEdTrDat, pat, QStringLiteral("URTRAINEDTRDAT"));
        ersteller->push_back(merke(rtrDaten->blobEKG));
        Stempel(rtrDaten->blobEKG, pat, QStringLiteral("URTRAINEKG"));
    };
    steps.nachInsert = [this, rtrDaten, ersteller](fb::Transaction& tr) {
        if (!rtrDaten->bSaveAsItIs)
            return true;
        zurueck(*ersteller);
        // A session given whole keeps the creation time it was recorded with: the lists and period
        // summaries sort by it and the transfer's duplicate check matches on it. Stored with the
        // database's time it would be a different session, so a failed write-back fails the save.
        return rtrDaten->ChangeCreateUserDate(&dmPat->ibdbZelkova, &tr);
    };
    return Speichere({"SpeichereRehaTraining", "rtrDaten", SaveGuard::BQuiet, true}, rtrDaten, patDaten,
                     steps);
}

QString TExtDBKomplett::SpeichereRehaTrainingsAuswertung(TRTAuswertung* rtaDaten, TPatient* patDaten) {
    SaveSteps steps;
    steps.stempel = [this, rtaDaten](const QString& pat) {
        Stempel(rtaDaten->RTAPar, pat, QStringLiteral("URTAUSWPAR"));
        Stempel(rtaDaten->RTADat, pat, QStringLiteral("URTAUSWDAT"));
        Stempel(rtaDaten->RTABef, pat, QStringLiteral("URTAUSWBEF"));
    };
    return Speichere({"SpeichereRehaTrainingsAuswertung", "rtaDaten", SaveGuard::A, true}, rtaDaten, patDaten,
                     steps);
}

// ---------------------------------------------------------------------------------------------------
// Updates

bool TExtDBKomplett::UpdateRehaTraining(TRehaTraining* rtrDaten) {
    if (rtrDaten == nullptr)
        return false;
    // The measured records are written once, with the session; an update writes the edited copies.
    return Aktualisiere("UpdateRehaTraining", rtrDaten,
                        {{rtrDaten->utrEdEDat, "URTRAINEDEDAT"}, {rtrDaten->utrEdTrDat, "URTRAINEDTRDAT"}});
}

bool TExtDBKomplett::UpdateRehaTrainingsAuswertung(TRTAuswertung* rtaDaten) {
    if (rtaDaten == nullptr)
        return false;
    return Aktualisiere("UpdateRehaTrainingsAuswertung", rtaDaten,
                        {{rtaDaten->RTAPar, "URTAUSWPAR"}, {rtaDaten->RTADat, "URTAUSWDAT"}});
}

// ---------------------------------------------------------------------------------------------------
// Creating evaluations

std::unique_ptr<TRTAuswertung> TExtDBKomplett::NeueRehaAuswertung(const QString& asAnzeigeName,
                                                                  const QString& asPatSur) {
    auto rta = std::make_unique<TRTAuswertung>(asAnzeigeName, asPatSur, dmPat.get());
    for (TDBObject* teil : {static_cast<TDBObject*>(rta->RTAPar), static_cast<TDBObject*>(rta->RTADat),
                            static_cast<TDBObject*>(rta->RTABef)}) {
        teil->EsName(QStringLiteral("SWName"))->vWert = asSoftwareName;
        teil->EsName(QStringLiteral("SWVersion"))->vWert = GetasSoftwareVersion();
    }
    rta->edbUntersuchung = this;
    rta->SetedbAkt(this);
    rta->nProgressSleep = nSleepTime;
    return rta;
}

TRTAuswertung* TExtDBKomplett::ErzeugeRehaAuswertung(TPatient* patDaten) {
    std::unique_ptr<TPatient> gewaehlt;
    if (patDaten == nullptr) {
        gewaehlt.reset(PatientAuswaehlen());
        if (!gewaehlt)
            return nullptr;
        patDaten = gewaehlt.get();
    }
    return ErzeugeRehaAuswertung(patDaten->GetasAnzeigeName(), keyText(patDaten->esPK.get()));
}

TRTAuswertung* TExtDBKomplett::ErzeugeRehaAuswertung(TPatient* patDaten, TDateTime dtVon, TDateTime dtBis,
                                                     QString asTrainingsArten, bool bNurSpeicher) {
    std::unique_ptr<TPatient> gewaehlt;
    if (patDaten == nullptr) {
        gewaehlt.reset(PatientAuswaehlen());
        if (!gewaehlt)
            return nullptr;
        patDaten = gewaehlt.get();
    }
    return ErzeugeRehaAuswertung(patDaten->GetasAnzeigeName(), keyText(patDaten->esPK.get()), dtVon, dtBis,
                                 asTrainingsArten, bNurSpeicher, false);
}

// The frame the interactive and the period form share: a new evaluation inserted in tr (started
// afresh), its content built by inhalt, and the row and its content committed together. inhalt returns
// whether the evaluation is complete; a false result, a failure or an exception rolls tr back and
// leaves no row (an evaluation without content would show in the lists as if it were real). With
// bWiederStarten tr is started again afterwards.
std::unique_ptr<TRTAuswertung> TExtDBKomplett::ErzeugeRehaAuswertungIn(
    const QString& asAnzeigeName, const QString& asPatSur, fb::Transaction TdmPat::*transaktion,
    bool bWiederStarten,
    const std::function<bool(TRTAuswertung&, fb::Attachment*, fb::Transaction*)>& inhalt) {
    if (asPatSur.isEmpty())
        return nullptr;
    ExklusiverVorgang vorgang(*this, "ErzeugeRehaAuswertung");
    if (vorgang.abgelehnt())
        return nullptr;
    WriteInProgress schreibt;
    OnDemand verbindung(*this);
    if (!verbindung.connected() || !dmPat)
        return nullptr;

    BusyCursor cursor;
    std::unique_ptr<TRTAuswertung> rta = NeueRehaAuswertung(asAnzeigeName, asPatSur);
    fb::Attachment* db = &dmPat->ibdbZelkova;
    fb::Transaction& tr = dmPat.get()->*transaktion;
    bool bErzeugt = false;
    try {
        if (tr.active())
            tr.commit();
        tr.start();
        // Like every save: the patient's row is held against another workstation's delete.
        if (PatientGespeichert("ErzeugeRehaAuswertung", asPatSur, nullptr, tr) &&
            rta->SaveToDB(db, static_cast<DataSet*>(nullptr), &tr)) {
            bErzeugt = inhalt(*rta, db, &tr);
            if (!bErzeugt)
                rta->DeleteFromDB(db, static_cast<DataSet*>(nullptr), &tr);
        }
        // Nothing of a cancelled or failed creation is committed, whatever the delete did.
        if (tr.active()) {
            if (bErzeugt)
                tr.commit();
            else
                tr.rollback();
        }
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("ErzeugeRehaAuswertung: ") + messageOf(e));
        rollbackQuietlyRehaTraining(tr);
        bErzeugt = false;
    }
    try {
        if (bWiederStarten && !tr.active())
            tr.start();
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("ErzeugeRehaAuswertung: ") + messageOf(e));
    }
    if (!bErzeugt)
        rta.reset();
    return rta;
}

// Interactive: the user sets period and kinds in the parameter dialog. Everything runs in the main
// database's default transaction, which is active again afterwards.
TRTAuswertung* TExtDBKomplett::ErzeugeRehaAuswertung(QString asAnzeigeName, QString asPatSur) {
    return ErzeugeRehaAuswertungIn(asAnzeigeName, asPatSur, &TdmPat::ibtaDefault, true,
                                   [](TRTAuswertung& a, fb::Attachment* db, fb::Transaction* t) {
                                       return a.ErzeugeAuswertung(db, t);
                                   })
        .release();
}

// Given period: in the store transaction, committed and inactive afterwards. With bNurSpeicher the
// evaluation is deleted again once its content is complete and handed out unstored.
TRTAuswertung* TExtDBKomplett::ErzeugeRehaAuswertung(QString asAnzeigeName, QString asPatSur, TDateTime dtVon,
                                                     TDateTime dtBis, QString asTrainingsArten,
                                                     bool bNurSpeicher, bool bAutomatisch) {
    return ErzeugeRehaAuswertungIn(
               asAnzeigeName, asPatSur, &TdmPat::ibtaStore, false,
               [&](TRTAuswertung& a, fb::Attachment* db, fb::Transaction* t) {
                   return a.ErzeugeAuswertung(db, t, fromTDateTime(dtVon), fromTDateTime(dtBis),
                                              asTrainingsArten, bAutomatisch) &&
                          (!bNurSpeicher || a.DeleteFromDB(db, static_cast<DataSet*>(nullptr), t));
               })
        .release();
}

// In a frame the host embeds: the evaluation is stored at once and builds its content when the user
// ends the frame; the callback then receives it and owns it. The row is inserted in the store
// transaction under the patient's lock, like every save, so a delete of the patient at another
// workstation and this creation exclude each other.
bool TExtDBKomplett::ErzeugeRehaAuswertungFrame(QString asAnzeigeName, QString asPatSur, TfrRTAuswPar*& frame,
                                                QObject* parent, int left, int top,
                                                std::function<void(QObject*, TRTAuswertung*, bool)> callback,
                                                bool bTemporaer) {
    if (asPatSur.isEmpty())
        return false;
    BusyCursor cursor;
    std::unique_ptr<TRTAuswertung> rta;
    try {
        // The frame outlives this call and needs the connection when it ends: connected here, kept.
        if (!GetbAktiv())
            SetbAktiv(true);
        if (!GetbAktiv() || !dmPat)
            return false;
        rta = NeueRehaAuswertung(asAnzeigeName, asPatSur);
        rta->bTemporaer = bTemporaer;
        fb::Transaction& store = dmPat->ibtaStore;
        if (store.active())
            store.commit();
        fb::Attachment* db = &dmPat->ibdbZelkova;
        store.start();
        try {
            if (!PatientGespeichert("ErzeugeRehaAuswertungFrame", asPatSur, nullptr, store) ||
                !rta->SaveToDB(db, static_cast<DataSet*>(nullptr), &store)) {
                rollbackQuietlyRehaTraining(store);
                return false;
            }
            store.commit();
        } catch (...) {
            rollbackQuietlyRehaTraining(store);
            throw;
        }
        if (!rta->ErzeugeAuswertungFrame(db, nullptr, frame, parent, left, top, std::move(callback))) {
            // No frame to end it: the stored evaluation without content would stay behind.
            rta->DeleteFromDB(db, static_cast<DataSet*>(nullptr), static_cast<fb::Transaction*>(nullptr));
            return false;
        }
        rta.release();
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

} // namespace orv
