// The training session: six sub-records, one key batch of seven, the edited copies.
#include "training/edcRehaTraining.h"

#include "db/edcBlobDaten.h"
#include "db/eddmPatient.h"
#include "training/edcUTrEDat.h"
#include "training/edcUTrKDat.h"
#include "training/edcUTrTrDat.h"

namespace orv {

namespace {
// Sub-records in key order (the order of the key batch, of the child list and of the insert).
enum Teil { kKDat, kEDat, kEdEDat, kTrDat, kEdTrDat, kEKG };
} // namespace

const UntersuchungsArt& TRehaTraining::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("URTRAIN");
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetURTrainSur; };
        // The session ECG is read also by a parameters-only read: every sub-record counts as parameters.
        a.teile = {
            {QStringLiteral("URTRAINKDAT"), QStringLiteral("VCRTRKDATSUR_"), false, 0},
            {QStringLiteral("URTRAINEDAT"), QStringLiteral("VCRTREDATSUR_"), false, 0},
            {QStringLiteral("URTRAINEDEDAT"), QStringLiteral("VCRTREDEDATSUR_"), false, 0},
            {QStringLiteral("URTRAINTRDAT"), QStringLiteral("VCRTRTRDATSUR_"), false, 0},
            {QStringLiteral("URTRAINEDTRDAT"), QStringLiteral("VCRTREDTRDATSUR_"), false, 0},
            {QStringLiteral("URTRAINEKG"), QStringLiteral("VCRTREKGDATSUR_"), false, 0},
        };
        a.bOhneFortschritt = true;
        a.leseReihenfolge = {{kKDat, 0}, {kEDat, 0}, {kTrDat, 0}, {kEdEDat, 0}, {kEdTrDat, 0}, {kEKG, 0}};
        a.updateMenge = {{kEdEDat, 0}, {kEdTrDat, 0}};
        return a;
    }();
    return art;
}

TRehaTraining::TRehaTraining(const QString& asPatSur, TdmPat* dmPat) : TUntersuchung(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    Ereignis->vWert = art.asEreignis;
    utrKDat = AddTeil(std::make_unique<TUTrKDat>(), art.teile[kKDat].asEreignis);
    utrKDat->rtrTraining = this;
    utrEDat = AddTeil(std::make_unique<TUTrEDat>(), art.teile[kEDat].asEreignis);
    utrEDat->rtrTraining = this;
    utrEdEDat = AddTeil(std::make_unique<TUTrEDat>(), art.teile[kEdEDat].asEreignis);
    utrEdEDat->rtrTraining = this;
    utrTrDat = AddTeil(std::make_unique<TUTrTrDat>(), art.teile[kTrDat].asEreignis);
    utrTrDat->rtrTraining = this;
    utrEdTrDat = AddTeil(std::make_unique<TUTrTrDat>(), art.teile[kEdTrDat].asEreignis);
    utrEdTrDat->rtrTraining = this;
    blobEKG = AddTeil(std::make_unique<TBlobDaten>(), art.teile[kEKG].asEreignis);
    blobEKG->untAkt = this;
    // Freed in member order: key data, measured results, measured trends, edited results, edited
    // trends, ECG.
    SetFreigabeReihenfolge({kKDat, kEDat, kTrDat, kEdEDat, kEdTrDat, kEKG});
}

TRehaTraining::~TRehaTraining() = default;

bool TRehaTraining::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TRehaTraining::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets,
                                       fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
bool TRehaTraining::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TRehaTraining::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    return PatternRead(Art(), db, tr);
}
bool TRehaTraining::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TRehaTraining::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TRehaTraining::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(db, tr);
}

namespace {
// Copies the measured record's values into its edited copy. The copy keeps its own code: stored under
// the measured code it would be a second measured row, and the session's key procedure would find no
// edited copy to write findings to.
bool copyKeepingCode(TDBObject& edited, TDBObject& measured) {
    TEigenschaft* code = edited.EsName(QStringLiteral("Ereignis"));
    const QVariant own = code->vWert;
    const bool ok = edited.CopyFrom(&measured, false, false);
    code->vWert = own;
    return ok;
}
} // namespace

bool TRehaTraining::ResetEditErgebnisDaten() {
    if (bEditErgebnisDatenFix)
        return false;
    return copyKeepingCode(*utrEdEDat, *utrEDat);
}

bool TRehaTraining::ResetEditTrendDaten() {
    if (bEditTrendDatenFix)
        return false;
    return copyKeepingCode(*utrEdTrDat, *utrTrDat);
}

void TRehaTraining::SetbSaveAsItIs(bool value) {
    bSaveAsItIs = value;
    bEditErgebnisDatenFix = value;
    bEditTrendDatenFix = value;
    utrKDat->bSaveAsItIs = value;
}

} // namespace orv
