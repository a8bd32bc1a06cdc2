/*
 * Describes the lactate test to the shared examination pattern and leaves saving, reading and
 * deleting to it. Art() builds one table of the test's parts, their read order and the parts an
 * update rewrites; the constructor creates the part records from it, and the insert, update, read
 * and delete methods pass it on. The kind code in Ereignis and the flag bQarvLT express the same
 * fact, so the setter and the record hooks carry one over to the other.
 */
#include "exams/edclaktat.h"

#include "db/eddmPatient.h"

namespace orv {

namespace {
constexpr int kStrLaktat = 15326;
const QString kLaktat = QStringLiteral("ULAKTAT");
const QString kQarvLT = QStringLiteral("ULAKTATQARVLT");
} // namespace

const UntersuchungsArt& TLaktatTest::Art() {
    // Built once, at the first call, and shared by every test afterwards.
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = kLaktat;
        a.nArtText = kStrLaktat;
        // Takes the procedure from the data module passed at the call, so the shared table is tied
        // to no single one.
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetLaktatSur; };
        // A parameters-only read leaves out the raw recording and the load profile; it reads the trend.
        a.teile = {
            {QStringLiteral("ULAKTATPARAUFN"), QStringLiteral("VCLAKTSTPARAUFNSUR_"), false, 35},
            {QStringLiteral("ULAKTATPARAUSW"), QStringLiteral("VCLAKTSTPARAUSWSUR_"), false, 45},
            {QStringLiteral("ULAKTATROH"), QStringLiteral("VCLAKTSTDATSUR_"), true, 55},
            {QStringLiteral("ULAKTATTREND"), QStringLiteral("VCLAKTSTTRENDSUR_"), false, 75},
            {QStringLiteral("ULAKTATLP"), QStringLiteral("VCLAKTSTLPSUR_"), true, 85},
        };
        a.bReportVorDBCheck = true;
        a.bInsertNullWiederholen = true;
        a.nInsertKeysProzent = 5;
        a.nInsertStartProzent = 10;
        a.bInsertStartProzentImmer = true;
        a.nInsertZeileProzent = 25;
        a.nInsertCommitProzent = -1;
        a.nLeseKeysProzent = 10;
        a.nLeseZeileProzent = 25;
        // The first number is a position in teile: recording values, raw recording, load profile,
        // trend, and the findings last. Moving an entry of teile means renumbering here, in
        // updateMenge and in the constructor.
        a.leseReihenfolge = {{0, 35, 55}, {2, 45}, {4, 75}, {3, 65}, {1, 95}};
        // Neither the row, the recording values nor the load profile is rewritten. A raw recording that
        // a parameters-only read left unread is still new and stays as stored.
        a.nUpdateStartProzent = 15;
        a.updateMenge = {{1, 45}, {2, 65}, {3, 95}};
        return a;
    }();
    return art;
}

TLaktatTest::TLaktatTest(const QString& asPatSur, TdmPat* dmPat) : TUntersuchung(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    Ereignis->vWert = art.asEreignis;
    // The unique_ptr goes to AddTeil, so the member is a plain pointer that this class does not
    // delete.
    uParAufn = AddTeil(std::make_unique<TUParAufn>(), art.teile[0].asEreignis);
    uParAufn->untAkt = this;
    uParAusw = AddTeil(std::make_unique<TUParAusw>(), art.teile[1].asEreignis);
    uParAusw->untAkt = this;
    bdRohdaten = AddTeil(std::make_unique<TBlobDaten>(), art.teile[2].asEreignis);
    bdRohdaten->untAkt = this;
    utrdTrend = AddTeil(std::make_unique<TUTrDat>(), art.teile[3].asEreignis);
    utrdTrend->untAkt = this;
    ulpLastProfil = AddTeil(std::make_unique<TULastProfil>(), art.teile[4].asEreignis);
}

TLaktatTest::~TLaktatTest() = default;

void TLaktatTest::SetbQarvLT(bool value) {
    bQarvLT = value;
    Ereignis->vWert = value ? kQarvLT : kLaktat;
}

bool TLaktatTest::AfterRead(fb::Attachment* db, fb::Transaction* tr) {
    const bool ok = TUntersuchung::AfterRead(db, tr);
    // Derived from the code as it stands after the base hook, even when that hook failed; any code
    // other than ULAKTATQARVLT clears the flag.
    bQarvLT = Ereignis->vWert.toString() == kQarvLT;
    return ok;
}

bool TLaktatTest::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    // Only a set flag forces its code; with the flag clear, Ereignis keeps what it holds.
    if (bQarvLT)
        Ereignis->vWert = kQarvLT;
    return TUntersuchung::BeforeWrite(db, tr);
}

void TLaktatTest::MakeNew() {
    TUntersuchung::MakeNew();
}

bool TLaktatTest::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    // An empty key from the insert means failure.
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TLaktatTest::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
bool TLaktatTest::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TLaktatTest::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    return PatternRead(Art(), db, tr);
}
bool TLaktatTest::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TLaktatTest::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TLaktatTest::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(db, tr);
}

} // namespace orv
