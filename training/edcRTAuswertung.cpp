// The training evaluation: three sub-records under one key batch of seven.
#include "training/edcRTAuswertung.h"

#include "db/edcBlobDaten.h"
#include "db/eddmPatient.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswPar.h"

namespace orv {

namespace {
// Sub-records in key order (the order of the key batch, of the insert, read and update).
enum Teil { kPar, kDat, kBef };
} // namespace

const UntersuchungsArt& TRTAuswertung::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("URTRAINAUSW");
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetURTAuswSur; };
        a.teile = {
            {QStringLiteral("URTAUSWPAR"), QStringLiteral("VCRTAPARSUR_"), false, 0},
            {QStringLiteral("URTAUSWDAT"), QStringLiteral("VCRTADATSUR_"), false, 0},
            {QStringLiteral("URTAUSWBEF"), QStringLiteral("VCRTABEFSUR_"), false, 0},
        };
        a.bTeilEigeneKeys = true;
        a.bOhneFortschritt = true;
        a.leseReihenfolge = {{kPar, 0}, {kDat, 0}, {kBef, 0}};
        a.updateMenge = {{-1}, {kPar}, {kDat}, {kBef}};
        return a;
    }();
    return art;
}

TRTAuswertung::TRTAuswertung(const QString& asPatName, const QString& asPatSur, TdmPat* dmPat)
    : TUntersuchung(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    Ereignis->vWert = art.asEreignis;
    RTAPar = AddTeil(std::make_unique<TRTAuswPar>(this, asPatName), art.teile[kPar].asEreignis);
    RTAPar->rtaAuswertung = this;
    RTADat = AddTeil(std::make_unique<TBlobDaten>(), art.teile[kDat].asEreignis);
    RTADat->untAkt = this;
    RTABef = AddTeil(std::make_unique<TRTAuswBef>(), art.teile[kBef].asEreignis);
    RTABef->rtaAuswertung = this;
    // The child list shows parameters, findings, content.
    lstChildren.removeOne(RTAPar);
    lstChildren.removeOne(RTABef);
    lstChildren.removeOne(RTADat);
    lstChildren << RTAPar << RTABef << RTADat;
}

TRTAuswertung::~TRTAuswertung() = default;

bool TRTAuswertung::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TRTAuswertung::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets,
                                       fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
bool TRTAuswertung::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TRTAuswertung::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    return PatternRead(Art(), db, tr);
}
bool TRTAuswertung::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TRTAuswertung::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TRTAuswertung::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(db, tr);
}

} // namespace orv
