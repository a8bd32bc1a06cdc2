// The training evaluation: three sub-records under one key batch of seven.
#include "training/edcRTAuswertung.h"

#include "db/edcBlobDaten.h"
#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswPar.h"

#include <QCoreApplication>

namespace orv {

namespace {
// Sub-records in key order (the order of the key batch, of the insert, read and update).
enum RTAuswertungTeil { kPar, kDat, kBef };

// FrRTAEditFinished acts on these two results; any other value leaves the frame-based creation
// open.
constexpr int kModalOK = 1;
constexpr int kModalCancel = 2;
// The end of the last day: 23:59:59.
constexpr double kTagesende = 0.999988425925926;
// Appended behind whatever text the archive field already holds, so that text is kept.
const QString kAutoMarke = QStringLiteral("<Modus>AUTO</Modus>");

} // namespace

// Built once on the first call and shared by all evaluations. The entries of teile must stand in
// the order of RTAuswertungTeil, because the constructor, the read order and the update sets pick
// them by those constants.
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

// Each sub-record is handed over as a unique_ptr, so RTAPar, RTADat and RTABef are plain pointers
// that must not be deleted here. The back pointers rtaAuswertung and untAkt let the parts reach
// their evaluation.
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
    // Appended only after all three were taken out, so none is listed twice and other children
    // stay ahead of them.
    lstChildren << RTAPar << RTABef << RTADat;
}

TRTAuswertung::~TRTAuswertung() = default;

// Success is judged by the key alone: an empty key from InsertIntoDBSur means that nothing was
// inserted.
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

int TRTAuswertung::Edit() {
    return RTABef ? RTABef->Edit() : 0;
}

// The order matters: DatenZusammenstellen reads kinds and period back from RTAPar, so they are set
// first, and the update comes last because it stores the content built in between.
bool TRTAuswertung::ErzeugeAuswertung(fb::Attachment* db, fb::Transaction* tr, const QDateTime& ABeginn,
                                      const QDateTime& AEnde, const QString& RTArten, bool bAuto) {
    try {
        RTAPar->EsName(QStringLiteral("RTArten"))->vWert = RTArten;
        // Only the date counts: a begin of 3 May 14:30 is stored as 3 May 00:00.
        RTAPar->EsName(QStringLiteral("ABeginn"))->vWert = wallClock(ABeginn.date());
        // The day number plus 86399/86400 of a day: an end of 5 May 08:00 becomes 5 May 23:59:59.
        RTAPar->EsName(QStringLiteral("AEnde"))->vWert =
            fromTDateTime(toTDateTime(AEnde.date()) + kTagesende);
        // An evaluation whose content could not be made is not stored half made: the box said so.
        if (!DatenZusammenstellen(db, tr))
            return false;
        if (bAuto && db) {
            TEigenschaft* archiv = VFName(QStringLiteral("Archiv"));
            archiv->vWert = archiv->vWert.toString() + kAutoMarke;
            // The mark has a statement of its own; the evaluation's update does not write it.
            try {
                // Works within tr when the caller passed one. The inner try keeps a failure here
                // from reaching the outer handler, which would report the whole evaluation as
                // failed.
                OperationTransaction tx(*this, db, tr);
                tx.startAny();
                fb::Statement st(db, tx.get());
                st.setSql(
                    QStringLiteral("Update tbPatEreignis_ set vcArchiv_ = :ARCHIV where vcSurrogat_= :SUR"));
                st.prepare();
                st.param(QStringLiteral("ARCHIV")).setString(archiv->vWert.toString());
                st.param(QStringLiteral("SUR")).setString(keyText(esPK.get()));
                st.execute();
                // Only a transaction started here is committed; one passed in stays open for the
                // caller to end.
                if (tx.own())
                    tx.commit();
            } catch (const std::exception&) {
                // A mark that cannot be written leaves the evaluation as it is.
            }
        }
        return UpdateInDB(db, TDataSetList{}, tr);
    } catch (const std::exception& e) {
        showError(failureText(e, db, DbVorgang::Speichern, shownEvaluation()));
        return false;
    }
}

// Used in the error boxes of creation and content building. A blank patient name is left out, and
// the period appears only when both its dates are valid, so the text also works before the
// parameters are filled.
QString TRTAuswertung::shownEvaluation() const {
    QString shown = QStringLiteral("\u201ETrainingsauswertung\u201C");
    if (!RTAPar->asPatName.trimmed().isEmpty())
        shown += QStringLiteral(", ") + RTAPar->asPatName.trimmed();
    const QDateTime von = RTAPar->EsName(QStringLiteral("ABeginn"))->vWert.toDateTime();
    const QDateTime bis = RTAPar->EsName(QStringLiteral("AEnde"))->vWert.toDateTime();
    if (von.isValid() && bis.isValid())
        shown += QStringLiteral(", %1 bis %2").arg(de::formatDate(von.date()), de::formatDate(bis.date()));
    return shown;
}

bool TRTAuswertung::ErzeugeAuswertung(fb::Attachment* db, fb::Transaction* tr) {
    // The dialog has to come first, since the content is built from the kinds and period it leaves
    // in RTAPar.
    if (!RTAPar->EditAndSaveToDB(db, TDataSetList{}, tr, false))
        return false;
    // A content that could not be made is not stored half made: its box said why, and an update would
    // only add a second one (the caller deletes the evaluation on false).
    return DatenZusammenstellen(db, tr) && UpdateInDB(db, TDataSetList{}, tr);
}

// Callback, database and transaction are kept in members because the work continues in
// FrRTAEditFinished after this method has returned. Resetting bFrameGemeldet lets the same object
// go through another creation.
bool TRTAuswertung::ErzeugeAuswertungFrame(fb::Attachment* db, fb::Transaction* tr, TfrRTAuswPar*& frame,
                                           QObject* parent, int left, int top, RTAErzeugtCallback callback) {
    OnRTAErzeugt = std::move(callback);
    bFrameGemeldet = false;
    ibdbFrame = db;
    ibtaFrame = tr;
    // The lambda holds this, so the evaluation must outlive the frame's edit.
    if (!RTAPar->EditFrameAnzeigen(frame, parent, left, top, [this](TDBObject* sender, int nResult) {
            FrRTAEditFinished(sender, nResult);
        }))
        return false;
    // The result tells whether the edit was started, not whether an evaluation was created; that
    // arrives through OnRTAErzeugt.
    return RTAPar->FrameEditAndSaveToDB(ibdbFrame, static_cast<DataSet*>(nullptr), ibtaFrame, false);
}

void TRTAuswertung::FrRTAEditFinished(TDBObject*, int nResult) {
    // Other results return before the flag is set, so a later OK or Cancel still counts.
    if (bFrameGemeldet || (nResult != kModalOK && nResult != kModalCancel))
        return;
    // Set before the work starts, so that a second ending arriving while content is built or a
    // message box is open is ignored.
    bFrameGemeldet = true;
    if (nResult == kModalOK) {
        const bool inhalt = DatenZusammenstellen(ibdbFrame, ibtaFrame);
        // Short-circuits: without content no update is tried, and both failures take the same path
        // below.
        const bool gespeichert = inhalt && UpdateInDB(ibdbFrame, TDataSetList{}, ibtaFrame);
        if (!gespeichert) {
            // A content that could not be built or stored is no evaluation: as if cancelled.
            DeleteFromDB(ibdbFrame, static_cast<DataSet*>(nullptr), ibtaFrame);
            RTAErzeugt(false);
            return;
        }
        // A temporary evaluation leaves the database again but is still reported as created; the
        // callback receives this object with its content in memory.
        if (bTemporaer)
            DeleteFromDB(ibdbFrame, static_cast<DataSet*>(nullptr), ibtaFrame);
        // Reporting is the last step on each path, and no member is touched after the callback has
        // run.
        RTAErzeugt(true);
    } else if (nResult == kModalCancel) {
        DeleteFromDB(ibdbFrame, static_cast<DataSet*>(nullptr), ibtaFrame);
        RTAErzeugt(false);
    }
}

// The sender is passed as null, so a callback has to use its second argument. Without a callback
// the result is dropped.
void TRTAuswertung::RTAErzeugt(bool bErzeugt) {
    if (OnRTAErzeugt)
        OnRTAErzeugt(nullptr, this, bErzeugt);
}

} // namespace orv
