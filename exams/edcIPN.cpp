/*
 * Describes one kind of examination as data and leaves its database work to shared routines of the
 * base class. Art() builds the description once: event names, part tables, progress figures and
 * the order of reading and updating. The constructor creates the four parts under the event names
 * from that description, and the database methods pass the same description on to the matching
 * Pattern routine.
 */
#include "exams/edcIPN.h"

#include "db/eddmPatient.h"

namespace orv {

namespace {
constexpr int kStrIPN = 15325;
} // namespace

// Built on the first call and then shared by all objects; the returned reference stays valid until
// the program ends.
const UntersuchungsArt& TIPNTest::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("UIPN");
        a.nArtText = kStrIPN;
        // Returns a reference into the data module passed in, so the result must not outlive that
        // module.
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetIPNSur; };
        // The raw recording and the trend are left out of a parameters-only read.
        a.teile = {
            {QStringLiteral("UIPNPARAUFN"), QStringLiteral("VCIPNPARAUFNSUR_"), false, 20},
            {QStringLiteral("UIPNPARAUSW"), QStringLiteral("VCIPNPARAUSWSUR_"), false, 35},
            {QStringLiteral("UIPNROH"), QStringLiteral("VCIPNDATSUR_"), true, 50},
            {QStringLiteral("UIPNTREND"), QStringLiteral("VCIPNTRENDSUR_"), true, 80},
        };
        a.bReportVorDBCheck = true;
        a.nInsertKeysProzent = 5;
        a.nInsertStartProzent = 10;
        a.bInsertStartProzentImmer = true;
        a.nInsertZeileProzent = 15;
        a.nInsertCommitProzent = -1;
        a.nLeseKeysProzent = 10;
        a.nLeseZeileProzent = 15;
        // The first number of each entry is a position in teile, so the parts are listed as
        // recording parameters, raw recording, trend and finally evaluation parameters.
        a.leseReihenfolge = {{0, 20, 50}, {2, 45}, {3, 65}, {1, 95}};
        // Neither the examination row nor the raw recording is rewritten. A trend that a
        // parameters-only read left unread is still new and stays as stored.
        a.nUpdateStartProzent = 5;
        a.updateMenge = {{0, 30}, {1, 60}, {3, 90}};
        return a;
    }();
    return art;
}

TIPNTest::TIPNTest(const QString& asPatSur, TdmPat* dmPat) : TUntersuchung(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    Ereignis->vWert = art.asEreignis;
    // Ownership of each part passes to AddTeil, and the member keeps what it returns for direct
    // access. Each part also gets a pointer back to this examination, set here before any database
    // method can run.
    ipnParAufn = AddTeil(std::make_unique<TIPNParAufn>(), art.teile[0].asEreignis);
    ipnParAufn->ipnOwner = this;
    ipnParAusw = AddTeil(std::make_unique<TIPNParAusw>(), art.teile[1].asEreignis);
    ipnParAusw->ipnOwner = this;
    bdRohdaten = AddTeil(std::make_unique<TBlobDaten>(), art.teile[2].asEreignis);
    bdRohdaten->untAkt = this;
    utrdTrend = AddTeil(std::make_unique<TUTrDat>(), art.teile[3].asEreignis);
    utrdTrend->untAkt = this;
}

TIPNTest::~TIPNTest() = default;

bool TIPNTest::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    // The key string is the only sign of success here: an empty one is reported as false.
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TIPNTest::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
bool TIPNTest::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TIPNTest::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    return PatternRead(Art(), db, tr);
}
bool TIPNTest::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TIPNTest::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TIPNTest::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    // Unlike the other operations this one needs no description of the examination kind.
    return PatternChangeCreateUserDate(db, tr);
}

} // namespace orv
