/*
 * Gives the resting ECG its table of three parts, runs its database work through the shared
 * Pattern functions with that table, and lets a host put findings texts into the record. Those
 * texts reach only the streams held by the findings part; a separate insert or update has to store
 * them.
 */
#include "records/edcRuheEKG.h"

#include "db/eddmPatient.h"
#include "platform/Win1252.h"

namespace orv {

namespace {
constexpr int kStrRuheEKG = 15138;
} // namespace

const UntersuchungsArt& TRuheEKG::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("UREKG");
        a.nArtText = kStrRuheEKG;
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetUREKGSur; };
        a.teile = {
            {QStringLiteral("UREKGPARAUFN"), QStringLiteral("VCUPARAUFNSUR_"), false, 35},
            {QStringLiteral("UREKGPARAUSW"), QStringLiteral("VCUPARAUSWSUR_"), false, 55},
            {QStringLiteral("UREKGSIGN"), QStringLiteral("VCSIGNALSUR_"), true, 75},
        };
        a.leseReihenfolge = {{0, 35, 55}, {2, 65}, {1, 95}};
        // Index 2, the signal, is not listed, so an update covers the recording parameters (0) and
        // the findings (1) but not the signal.
        a.updateMenge = {{-1}, {0, 70}, {1, 95}};
        return a;
    }();
    return art;
}

// Also runs for a TRuheEKGNK. Art() is static, so it means this class's table even then: the
// object leaves here with the event "UREKG" and these three parts.
TRuheEKG::TRuheEKG(const QString& asPatSur, TdmPat* dmPat) : TUntersuchung(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    Ereignis->vWert = art.asEreignis;
    uparAufn = AddTeil(std::make_unique<TUParAufn>(), art.teile[0].asEreignis);
    uparAufn->untAkt = this;
    uparAusw = AddTeil(std::make_unique<TUParAusw>(), art.teile[1].asEreignis);
    uparAusw->untAkt = this;
    blobSignal = AddTeil(std::make_unique<TBlobDaten>(), art.teile[2].asEreignis);
    blobSignal->untAkt = this;
}

TRuheEKG::~TRuheEKG() = default;

bool TRuheEKG::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
// Art() is not virtual, so a derived kind with its own table must override each of these methods,
// as TRuheEKGNK declares.
QString TRuheEKG::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
bool TRuheEKG::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TRuheEKG::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    return PatternRead(Art(), db, tr);
}
bool TRuheEKG::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TRuheEKG::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TRuheEKG::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(db, tr);
}

void TRuheEKG::FuelleBefund(const QString& asBefund, const QString& asKommentar, const QString& asMedikation,
                            const QString& asDiagnose) {
    try {
        if (uparAusw->EsName(QStringLiteral("Befundet"))->vWert.toBool())
            return;
        // Each text is paired with its field by name, because the order here differs from that of
        // the parameters. The pointers avoid copies and are used only during this call.
        const std::pair<const char*, const QString*> texts[] = {
            {"Befund", &asBefund},
            {"Medikation", &asMedikation},
            {"Diagnose", &asDiagnose},
            {"Kommentar", &asKommentar},
        };
        for (const auto& [name, text] : texts) {
            TEigenschaft* e = uparAusw->EsName(QLatin1String(name));
            if (text->isEmpty() || e->stAkt == nullptr)
                continue;
            e->Clear();
            // Writing starts at the front of the stream, and the second seek puts the position
            // back there for whoever reads next. If the write for Medikation throws, Befund is
            // already replaced while Diagnose and Kommentar are not reached.
            e->stAkt->seek(0);
            e->stAkt->write(toWin1252(*text));
            e->stAkt->seek(0);
        }
    } catch (...) {
        // Filling the findings from outside never fails the host; what was written stays.
    }
}

} // namespace orv
