/*
 * Describes the rhythm ECG to the shared examination code and creates its parts. One table, built
 * by Art(), holds the event name, the key procedure, the six parts and the orders for reading and
 * updating them. The constructor labels the parts from that table, and insert, update, read and
 * delete hand the same table to the matching Pattern function, so what is stored is changed in the
 * table, not in those methods.
 */
#include "records/edcRhythmusEKG.h"

#include "db/eddmPatient.h"

namespace orv {

namespace {
constexpr int kStrRhythmusEKG = 15140;
} // namespace

const UntersuchungsArt& TRhythmusEKG::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("URYEKG");
        a.nArtText = kStrRhythmusEKG;
        // The procedure is taken from the data module passed in at the call, so the one static
        // table holds no module and can serve examinations on different ones.
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetURYEKGSur; };
        // Positions count: the constructor takes teile[0] to teile[5] by index, and the read and
        // update lists below refer to the parts by the same index, so moving a row means changing
        // all three places.
        a.teile = {
            {QStringLiteral("URYEKGPARAUFN"), QStringLiteral("VCUPARAUFNSUR_"), false, 20},
            {QStringLiteral("URYEKGPARAUSW"), QStringLiteral("VCUPARAUSWSUR_"), false, 35},
            {QStringLiteral("URYEKGSIGN"), QStringLiteral("VCEKGSIGNALSUR_"), true, 50},
            {QStringLiteral("URYIKGSIGN"), QStringLiteral("VCIKGSIGNALSUR_"), true, 65},
            {QStringLiteral("URYEKGTREND"), QStringLiteral("VCTRENDSUR_"), false, 80},
            {QStringLiteral("URYEKGVERM"), QStringLiteral("VCVERMSUR_"), true, 95},
        };
        a.bReportVorDBCheck = true;
        a.nInsertStartProzent = 10;
        a.bInsertStartProzentImmer = true;
        a.nInsertCommitProzent = -1;
        a.nLeseKeysProzent = 10;
        a.leseReihenfolge = {{0, 20, 35}, {4, 30, 65}, {2, 40}, {3, 60}, {5, 80}, {1, 95}};
        a.nUpdateStartProzent = 5;
        // The leading numbers are indexes into teile: 1 findings, 4 trend, 5 measurement data.
        // Since 0, 2 and 3 are absent, changed recording parameters or signals are not written by
        // an update.
        a.updateMenge = {{1, 55}, {4, 75}, {5, 90}};
        return a;
    }();
    return art;
}

TRhythmusEKG::TRhythmusEKG(const QString& asPatSur, TdmPat* dmPat) : TUntersuchung(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    Ereignis->vWert = art.asEreignis;
    uparAufn = AddTeil(std::make_unique<TUParAufn>(), art.teile[0].asEreignis);
    uparAufn->untAkt = this;
    uparAusw = AddTeil(std::make_unique<TUParAusw>(), art.teile[1].asEreignis);
    uparAusw->untAkt = this;
    blobSignal = AddTeil(std::make_unique<TBlobDaten>(), art.teile[2].asEreignis);
    blobSignal->untAkt = this;
    blobIKGSignal = AddTeil(std::make_unique<TBlobDaten>(), art.teile[3].asEreignis);
    blobIKGSignal->untAkt = this;
    utrDat = AddTeil(std::make_unique<TUTrDat>(), art.teile[4].asEreignis);
    utrDat->untAkt = this;
    blobVermessung = AddTeil(std::make_unique<TBlobDaten>(), art.teile[5].asEreignis);
    blobVermessung->untAkt = this;
}

TRhythmusEKG::~TRhythmusEKG() = default;

bool TRhythmusEKG::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TRhythmusEKG::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
bool TRhythmusEKG::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TRhythmusEKG::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    return PatternRead(Art(), db, tr);
}
bool TRhythmusEKG::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TRhythmusEKG::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TRhythmusEKG::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(db, tr);
}

} // namespace orv
