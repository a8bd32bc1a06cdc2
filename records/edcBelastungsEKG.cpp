/*
 * Describes the stress ECG in one table, built by Art(), and hands the database work with it to
 * the Pattern functions. The constructor attaches the sub-records under the kind codes of the same
 * table, so table positions and member pointers belong together. The two flags and the kind code
 * in Ereignis hold the same facts: the setters write the code from the flags, a read raises flags
 * from the code, and an insert may first raise the ergospirometry flag from the load profile.
 */
#include "records/edcBelastungsEKG.h"

#include "db/eddmPatient.h"

namespace orv {

namespace {
constexpr int kStrBelastungsEKG = 15139;
} // namespace

// Built once, on the first call, and shared by all objects, so nothing in it may depend on a
// single examination. The position in teile, counted from 0, is the number by which the read,
// update and change orders and the constructor refer to a sub-record; moving an entry means
// renumbering all of them.
const UntersuchungsArt& TBelastungsEKG::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("UBEKG");
        a.nArtText = kStrBelastungsEKG;
        // The explicit reference return type is needed: without it the lambda would return by
        // value instead of handing out the data module's own procedure.
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetUBEKGSur; };
        // The trend and the load profile are left out of a parameters-only read like the blobs.
        a.teile = {
            {QStringLiteral("UBEKGPARAUFN"), QStringLiteral("VCUPARAUFNSUR_"), false, 35},
            {QStringLiteral("UBEKGPARAUSW"), QStringLiteral("VCUPARAUSWSUR_"), false, 45},
            {QStringLiteral("UBEKGSIGN"), QStringLiteral("VCEKGSIGNALSUR_"), true, 55},
            {QStringLiteral("UBIKGSIGN"), QStringLiteral("VCIKGSIGNALSUR_"), true, 65},
            {QStringLiteral("UBEKGTREND"), QStringLiteral("VCTRENDSUR_"), true, 75},
            {QStringLiteral("UBEKGLPROF"), QStringLiteral("VCLASTPROFILSUR_"), true, 85},
            {QStringLiteral("UBEKGVERM"), QStringLiteral("VCVERMSUR_"), true, 95},
        };
        a.bReportVorDBCheck = true;
        a.bInsertNullWiederholen = true;
        a.nInsertStartProzent = 10;
        a.bInsertStartProzentImmer = true;
        a.nInsertZeileProzent = 25;
        a.nInsertCommitProzent = -1;
        a.nLeseKeysProzent = 10;
        a.nLeseZeileProzent = 25;
        // The cast is unchecked, so this table may only be used with a TBelastungsEKG as the
        // step's examination.
        a.zeileGelesen = [](UntersuchungsSchritt& s) {
            static_cast<TBelastungsEKG&>(s.u).flagsAusEreignis();
        };
        // The first number of each entry is the position in teile: the recording parameters (0)
        // come first, the findings (1) last, after the signals, trend, load profile and
        // measurement data.
        a.leseReihenfolge = {{0, 35, 55}, {2, 45}, {3, 55}, {4, 65}, {5, 75}, {6, 85}, {1, 95}};
        a.nUpdateStartProzent = 15;
        a.updateMenge = {{1, 55}, {4, 95}, {6}};
        // Position 5, the load profile, comes after 6.
        a.aendernReihenfolge = {0, 1, 2, 3, 4, 6, 5};
        return a;
    }();
    return art;
}

// AddTeil takes ownership; the members are plain pointers for access and must not be deleted. The
// kind code starts as plain "UBEKG", matching the two flags, which start false.
TBelastungsEKG::TBelastungsEKG(const QString& asPatSur, TdmPat* dmPat) : TUntersuchung(asPatSur, dmPat) {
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
    ulastProfil = AddTeil(std::make_unique<TULastProfil>(), art.teile[5].asEreignis);
    blobVermessung = AddTeil(std::make_unique<TBlobDaten>(), art.teile[6].asEreignis);
    blobVermessung->untAkt = this;
}

TBelastungsEKG::~TBelastungsEKG() = default;

void TBelastungsEKG::ereignisAusFlags() {
    // The row is chosen by ergospirometry, the column by lactate: with only the first flag set,
    // codes[1][0] gives "UBEKG_SPIRO".
    static const char* const codes[2][2] = {{"UBEKG", "UBEKG_LAKTAT"}, {"UBEKG_SPIRO", "UBEKG_SPIRO_LAKTAT"}};
    Ereignis->vWert = QLatin1String(codes[bErgospirometrie_ ? 1 : 0][bLaktatUntersuchung_ ? 1 : 0]);
}

void TBelastungsEKG::SetbErgospirometrie(bool value) {
    bErgospirometrie_ = value;
    ereignisAusFlags();
}

void TBelastungsEKG::SetbLaktatUntersuchung(bool value) {
    bLaktatUntersuchung_ = value;
    ereignisAusFlags();
}

// Sets the fields directly instead of through the setters, which would overwrite Ereignis; the
// code stays exactly as it was read. The comparison ignores case, so "ubekg_spiro_laktat" raises
// both flags.
void TBelastungsEKG::flagsAusEreignis() {
    const QString code = Ereignis->vWert.toString().toUpper();
    if (code.contains(QLatin1String("SPIRO")))
        bErgospirometrie_ = true;
    if (code.contains(QLatin1String("LAKTAT")))
        bLaktatUntersuchung_ = true;
}

bool TBelastungsEKG::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    // An empty key means failure. Going through InsertIntoDBSur makes this route apply the load
    // form check too.
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TBelastungsEKG::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets,
                                        fb::Transaction* tr) {
    const QVariant form = ulastProfil->EsName(QStringLiteral("Belastungsform"))->vWert;
    // Must run before PatternInsert, because the setter rewrites the kind code in Ereignis. With
    // the lactate flag already set, a form containing "Spiro" turns "UBEKG_LAKTAT" into
    // "UBEKG_SPIRO_LAKTAT"; an empty form changes nothing.
    if (form.toString().toUpper().contains(QLatin1String("SPIRO")))
        SetbErgospirometrie(true);
    return PatternInsert(Art(), db, datasets, tr);
}
bool TBelastungsEKG::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TBelastungsEKG::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    return PatternRead(Art(), db, tr);
}
bool TBelastungsEKG::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TBelastungsEKG::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TBelastungsEKG::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(Art(), db, tr);
}

} // namespace orv
