#include "holter/edcLZEKG.h"

#include "db/DataModuleOwner.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/PatientLock.h"
#include "db/RecordSnapshot.h"
#include "ecg/HESInterpretation.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/StringTable.h"

#include <QBuffer>
#include <QDateTime>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace orv {

namespace {

constexpr int kStrLangzeitEKG = 15187;
constexpr int kStrLimit = 15440;
constexpr int kStrSekunden = 15441;
const QString kDatumZeit = QStringLiteral("dd.MM.yyyy hh:mm:ss");
const QString kNewSur = QStringLiteral("NEWSUR");

enum Teil { kParAufn = 0, kParAusw = 1, kSignal = 2, kAnalyse = 3, kHES = 4 };

bool ohneZeile(const TDBObject* t) {
    const QString key = keyText(t->esPK.get());
    return key.isEmpty() || key == kNewSur || key == QLatin1String("*");
}

// True when the database holds the examination row under the record's key, seen in the transaction.
bool zeileGespeichert(TDBObject& u, fb::Transaction& tr) {
    if (ohneZeile(&u))
        return false;
    fb::Statement st(
        tr, QStringLiteral("select 1 from %1 where %2 = :K").arg(u.asTabellenname, u.esPK->asFeldName));
    st.param(QStringLiteral("K")).setString(keyText(u.esPK.get()));
    st.execute();
    return st.next();
}

// The examination's analysis row as `tr` sees it (the first by key, should there be more).
struct AnalyseZeile {
    QString key;
    QString ereignisKey;
    bool leer = true; // holds no analysis: made by a read, never written by an update
};

std::optional<AnalyseZeile> analyseZeileSuchen(TLangzeitEKG& u, fb::Transaction& tr) {
    const TBlobDaten& b = *u.bdAnalyse;
    fb::Statement st(tr, QStringLiteral("select %2, %5, octet_length(%6), %6 from %1 where %3 = :K and %4 = "
                                        "'ULZEKGANAL' order by %2")
                             .arg(b.asTabellenname, b.esPK->asFeldName, b.FKPatEreignis->asFeldName,
                                  b.Ereignis->asFeldName, b.FKUEreignis->asFeldName, b.Inhalt->asFeldName));
    st.param(QStringLiteral("K")).setString(keyText(u.esPK.get()));
    st.execute();
    if (!st.next())
        return std::nullopt;
    // Empty as a read unpacks it (a packed empty value has bytes of its own). At most a few kilobytes are
    // read and unpacked to tell: an empty value packs into far fewer, and a larger one is never empty.
    const qint64 bytes = st.field(2).isNull() ? 0 : st.field(2).asInt64();
    bool leer = bytes == 0;
    if (!leer && bytes < 4096) {
        QBuffer nichts;
        nichts.open(QIODevice::ReadOnly);
        leer = storedBlobHasContent(st.field(3), *b.Inhalt, nichts);
    }
    return AnalyseZeile{st.field(0).asVariant().toString(), st.field(1).asVariant().toString(), leer};
}

// The analysis part names that row from now on, with the keys it names.
void analyseZeileNehmen(TLangzeitEKG& u, const AnalyseZeile& zeile) {
    TBlobDaten& b = *u.bdAnalyse;
    b.esPK->vWert = zeile.key;
    b.FKUEreignis->vWert = zeile.ereignisKey;
    b.FKPatient->vWert = u.FKPatient->vWert;
    b.FKPatEreignis->vWert = u.esPK->vWert;
    b.Ereignis->vWert = QStringLiteral("ULZEKGANAL");
    b.bNeu = false;
}

// Adds the examination's analysis row, with its event row, in `tr`: two new keys, the analysis as the
// record holds it.
void analyseZeileAnlegen(TLangzeitEKG& u, fb::Attachment& db, fb::Transaction& tr) {
    const QStringList keys = u.dmPatAkt->GetNewSurrogates(2, &db, &tr);
    TBlobDaten& b = *u.bdAnalyse;
    b.esPK->vWert = keys.at(0);
    b.FKUEreignis->vWert = keys.at(1);
    b.FKPatient->vWert = u.FKPatient->vWert;
    b.FKPatEreignis->vWert = u.esPK->vWert;
    b.Ereignis->vWert = QStringLiteral("ULZEKGANAL");
    b.bNeu = true;
    if (!b.InsertIntoDB(&db, TDataSetList{}, &tr))
        throw Error(QStringLiteral("Die Analysedaten der Untersuchung können nicht angelegt werden."));
    debugOutput(
        QStringLiteral("Langzeit-EKG %1: Analysezeile %2 angelegt").arg(keyText(u.esPK.get()), keys.at(0)));
}

// Whether analysis row `key` holds exactly the analysis `wert`: its bytes, unpacked as a
// read unpacks them (never its blob id, which the engine hands out again).
bool analyseZeileHaelt(TLangzeitEKG& u, fb::Transaction& tr, const QString& key, QIODevice* wert) {
    const TBlobDaten& b = *u.bdAnalyse;
    if (wert == nullptr)
        return false;
    fb::Statement st(tr, QStringLiteral("select %1 from %2 where %3 = :K")
                             .arg(b.Inhalt->asFeldName, b.asTabellenname, b.esPK->asFeldName));
    st.param(QStringLiteral("K")).setString(key);
    st.execute();
    return st.next() && storedBlobHasContent(st.field(0), *b.Inhalt, *wert);
}

// Whether analysis row `key` holds nothing anyone computed (unpacked as a read unpacks it, whatever its
// analysis version); what cannot be read counts as computed.
bool analyseZeileOhneErgebnis(TLangzeitEKG& u, fb::Transaction& tr, const QString& key) {
    const TBlobDaten& b = *u.bdAnalyse;
    fb::Statement st(tr, QStringLiteral("select %1 from %2 where %3 = :K")
                             .arg(b.Inhalt->asFeldName, b.asTabellenname, b.esPK->asFeldName));
    st.param(QStringLiteral("K")).setString(key);
    st.execute();
    if (!st.next())
        return false;
    try {
        return u.AnalyseOhneErgebnis(storedBlobStart(st.field(0), TLangzeitEKG::kAnalyseAnfang));
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Gespeicherte Analyse nicht lesbar: %1").arg(messageOf(e)));
        return false;
    }
}

// How long a read waits for another workstation's hold on the patient before it leaves the analysis
// row to the next update.
constexpr int kLeseWarteSekunden = 5;

QString text(TDateTime t) {
    return fromTDateTime(t).toString(kDatumZeit);
}

TDateTime zeitAus(const QVariant& v) {
    if (varIsEmptyOrNull(v))
        return 0;
    if (v.metaType().id() == QMetaType::QDateTime)
        return toTDateTime(v.toDateTime());
    if (v.metaType().id() == QMetaType::QDate)
        return toTDateTime(v.toDate());
    return v.toDouble();
}

int ganz(const QVariant& v) {
    return varIsEmptyOrNull(v) ? 0 : v.toInt();
}

} // namespace

// Whoever ends the transaction: a commit keeps the row, a rollback (of the whole transaction, or of the
// savepoint the adding operation took in a caller's) takes it away again. Once that operation has ended
// well, its savepoint is released into the caller's transaction: a later operation's savepoint going
// back leaves the row (written before that savepoint) where it is.
class TLangzeitEKG::AnalyseZeileOffen final : public fb::TransactionUser {
public:
    AnalyseZeileOffen(TLangzeitEKG& u, fb::Transaction& tr) : u_(u), tr_(&tr) { tr.addUser(this); }
    ~AnalyseZeileOffen() override { loesen(); }
    AnalyseZeileOffen(const AnalyseZeileOffen&) = delete;
    AnalyseZeileOffen& operator=(const AnalyseZeileOffen&) = delete;

    bool in(const fb::Transaction* tr) const { return tr_ != nullptr && tr_ == tr; }
    void operationBeendet() { beendet_ = true; }
    bool beendet() const { return beendet_; }
    void zurueckgenommen() {
        if (tr_ == nullptr)
            return;
        loesen();
        u_.analyseOhneZeile();
    }

    void transactionEnding(fb::Transaction&) override {}
    void transactionDestroyed(fb::Transaction&) override { tr_ = nullptr; }
    void transactionCommitted(fb::Transaction&) override { loesen(); }
    void transactionRolledBack(fb::Transaction&) override { zurueckgenommen(); }

private:
    void loesen() {
        if (tr_ != nullptr)
            std::exchange(tr_, nullptr)->removeUser(this);
    }
    TLangzeitEKG& u_;
    fb::Transaction* tr_;
    bool beendet_ = false;
};

void TLangzeitEKG::analyseZeileOffen(fb::Transaction& tr) {
    if (analyseZeileOffen_ && analyseZeileOffen_->in(&tr))
        return;
    analyseZeileOffen_ = std::make_unique<AnalyseZeileOffen>(*this, tr);
}

void TLangzeitEKG::analyseLeeren() {
    TBlobDaten& b = *bdAnalyse;
    b.Inhalt->Clear();
    b.forgetRead();
    b.bNeu = true;
}

void TLangzeitEKG::analyseOhneZeile() {
    bdAnalyse->esPK->vWert = QStringLiteral("*");
    bdAnalyse->bNeu = true;
}

void TLangzeitEKG::writesUndone(fb::Transaction* tr) {
    TUntersuchung::writesUndone(tr);
    if (analyseZeileOffen_ && analyseZeileOffen_->in(tr) && !analyseZeileOffen_->beendet())
        analyseZeileOffen_->zurueckgenommen();
}

// An analysis read without its row (the read left it to this update) gets one now, with the analysis,
// in the update's transaction under the patient's lock the update holds (the engine's row lock, taken
// first by every write and delete of his rows and held to the commit): whatever is found here stays so
// until the commit. A row another workstation added meanwhile is taken over while it holds no analysis
// (only a read made it: writing into it loses nothing); one that holds an analysis was written elsewhere
// and the update is refused, like any other change made elsewhere since the read.
bool TLangzeitEKG::analyseZeileNachtragen(UntersuchungsSchritt& s) {
    TLangzeitEKG& u = *this;
    TBlobDaten& b = *bdAnalyse;
    // Gone only with its patient's lock, which this update holds: gone now, it stays gone.
    if (!zeileGespeichert(u, *s.tr))
        throw Error(deletedMeanwhileText(asTabellenname, keyText(esPK.get())));
    const std::optional<AnalyseZeile> da = analyseZeileSuchen(u, *s.tr);
    // Only where this update writes the row (adds it, or writes into one only a read made), and before
    // the write: a write that fails leaves the record without a row, as the rollback leaves it. A row
    // merely taken over was committed elsewhere and stays whatever happens to this update: the record
    // keeps naming it, with the row version it read, and the next update compares by that version.
    const bool nichtsBerechnet = analyseWieOhneZeileGelesen();
    if (!da) {
        u.analyseZeileOffen(*s.tr);
        // Nothing computed here: the row gets an empty value, as a read adds it.
        if (nichtsBerechnet)
            analyseLeeren();
        analyseZeileAnlegen(u, *s.db, *s.tr);
        if (!nichtsBerechnet)
            analyseGeschrieben();
        return true;
    }
    // Contents decide, never a blob id. Nothing computed here since the read without the row: the record
    // takes the row as it is stored and writes nothing into it. The row holds nothing anyone computed (no
    // value, or an analysis without beats, events or an inverted channel, of whatever version, unpacked
    // under the lock): this record's analysis goes into it and loses nothing. The row holds what this
    // update would write: taken as it is. Any other analysis was computed elsewhere: refused.
    const bool nichtsGespeichert = da->leer || analyseZeileOhneErgebnis(u, *s.tr, da->key);
    if (nichtsGespeichert && !nichtsBerechnet) {
        u.analyseZeileOffen(*s.tr);
        analyseZeileNehmen(u, *da);
        if (!b.UpdateInDB(s.db, TDataSetList{}, s.tr))
            return false;
        analyseGeschrieben();
        return true;
    }
    if (!nichtsGespeichert && !nichtsBerechnet && !analyseZeileHaelt(u, *s.tr, da->key, b.Inhalt->stAkt)) {
        const QString shown = u.shownInBox();
        throw Error(
            QStringLiteral("\u201EAnalyse\u201C%1 wurde inzwischen an anderer Stelle gespeichert.\n\nEs "
                           "wurde nichts gespeichert. Bitte öffnen Sie die Untersuchung erneut, um zu "
                           "sehen, was dort gespeichert wurde.")
                .arg(shown.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(shown)));
    }
    analyseZeileNehmen(u, *da);
    // Nothing is written into it; the record holds what it holds, with its version, from now on.
    if (!b.ReadFromDB(s.db, s.tr))
        return false;
    analyseWieGelesen_.reset();
    if (nichtsBerechnet) {
        AnalyseDatenVonBlobInListe();
        // Still nothing computed here: what the lists now build stands for the analysis taken, so that
        // the next update (this one's later parts may still fail) writes nothing while nothing is computed
        // on top of it.
        if (analyseSchreiben()) {
            QIODevice* wert = b.Inhalt->stAkt;
            wert->seek(0);
            analyseWieGelesen_ = wert->readAll();
            wert->seek(0);
        }
    }
    return true;
}

// This record's own analysis is in its row now: whatever it holds from here on was computed here (lists
// emptied again are written as such), never "as read without a row".
void TLangzeitEKG::analyseGeschrieben() {
    analyseWieGelesen_.reset();
}

bool TLangzeitEKG::analyseWieOhneZeileGelesen() const {
    QIODevice* wert = bdAnalyse->Inhalt->stAkt;
    if (!analyseWieGelesen_ || wert == nullptr || wert->size() != analyseWieGelesen_->size())
        return false;
    const qint64 at = wert->pos();
    const bool gleich = wert->seek(0) && wert->readAll() == *analyseWieGelesen_;
    wert->seek(at);
    return gleich;
}

const UntersuchungsArt& TLangzeitEKG::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("ULZEKG");
        a.nArtText = kStrLangzeitEKG;
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetLZEKGSur; };
        a.teile = {
            {QStringLiteral("ULZEKGPARAUFN"), QStringLiteral("VCLZEKGPARAUFNSUR_"), false, 25},
            {QStringLiteral("ULZEKGPARAUSW"), QStringLiteral("VCLZEKGPARAUSWSUR_"), false, 35},
            {QStringLiteral("ULZEKGSIGNAL"), QStringLiteral("VCLZEKGDATSUR_"), true, 60},
            {QStringLiteral("ULZEKGANAL"), QStringLiteral("VCLZEKGANALSUR_"), true, 70},
            {QStringLiteral("ULZEKGHES"), QStringLiteral("VCLZEKGHESSUR_"), true, 90},
        };
        a.leseReihenfolge = {{kParAufn, 35, 45}, {kSignal, 60}, {kAnalyse, 80}, {kParAusw, 90}, {kHES, 90}};
        // The examination row and the recording are never written again.
        a.updateMenge = {{kParAufn, 35}, {kParAusw, 55}, {kAnalyse, 75}, {kHES, 95}};
        a.nInsertVorbereitetProzent = 15;
        a.nInsertKeysProzent = 18;
        a.nInsertStartProzent = 20;
        a.nInsertZeileProzent = 15;
        a.nInsertCommitProzent = 95;
        a.bUpdateNullVorDBCheck = true;
        a.nUpdateStartProzent = 25;
        a.nLeseStartProzent = 6;
        a.bAfterReadNeuNurMelden = true;
        // An examination stored before analysis blobs existed gets its analysis-blob row, with two new
        // keys. The two rows name the examination and its patient, and neither a delete's triggers nor
        // its compare can see rows another transaction has not committed: they are added only while the
        // patient's row is held, as every write of rows that name him. The engine's row lock on it, held
        // to the commit and taken first by every save and every delete of him or of his examinations,
        // guarantees that no delete runs beside the insert, and that what is looked at again under it
        // (the examination, an analysis row another workstation added) stays as seen until the commit.
        //
        // Only a read in a transaction of its own does so: its commit ends the lock at once, and what it
        // added cannot be rolled back behind the record's back. In a caller's transaction (which may be a
        // snapshot older than the lock's new row version, may stay open while staff work, or may be
        // rolled back) and whenever the patient cannot be had soon, the part is read as one without a row;
        // the next update adds it under the lock it takes anyway, with the analysis. A key that names no
        // stored examination (deleted at another workstation, or never saved) reads the initial values
        // and writes nothing.
        a.bLesenSchreibt = true;
        // A part without a row reads as an empty analysis, whatever the record held before (a refused
        // update's beats, another examination read into it).
        a.vorTeilLesen = [](UntersuchungsSchritt& s, int teil) {
            if (teil != kAnalyse)
                return;
            auto& u = static_cast<TLangzeitEKG&>(s.u);
            u.bAnalyseOhneZeileGelesen_ = s.keys.at(teil) == QLatin1String("*");
            if (u.bAnalyseOhneZeileGelesen_)
                u.analyseLeeren();
        };
        // Whether the analysis read holds nothing (an empty value: a row only a read added).
        a.nachTeilLesen = [](UntersuchungsSchritt& s, int teil) {
            if (teil != kAnalyse)
                return;
            auto& u = static_cast<TLangzeitEKG&>(s.u);
            const QIODevice* wert = u.bdAnalyse->Inhalt->stAkt;
            u.bAnalyseLeerGelesen_ = wert == nullptr || wert->size() == 0;
        };
        // The row is added as the read's very last step: the patient stays held only from here to the
        // commit, with no progress report or window message in between that could start another save of
        // this program (which would wait for this very hold).
        a.vorLeseCommit = [](UntersuchungsSchritt& s) {
            auto& u = static_cast<TLangzeitEKG&>(s.u);
            // Only what this read found: a read that skips the analysis (parameters only) adds nothing.
            if (!std::exchange(u.bAnalyseOhneZeileGelesen_, false) || !s.bEigeneTransaktion)
                return;
            const QString patient = keyText(u.FKPatient);
            if (patient.isEmpty() || !zeileGespeichert(u, *s.tr))
                return;
            // A hold of this program's own is not waited for: it could end only after this read. The
            // wait reports to no component: its last report comes once the patient is held, and a save
            // of his started from it would wait for this very read.
            if (lockPatientIfSoon(*s.db, *s.tr, patient, nullptr, kLeseWarteSekunden) != PatientLock::Held) {
                debugOutput(QStringLiteral("Langzeit-EKG %1: Analysezeile dem nächsten Speichern überlassen")
                                .arg(keyText(u.esPK.get())));
                return;
            }
            // Under the lock, in the read's own transaction (read committed): a delete that ended while
            // the lock was awaited shows here, and so does a row another workstation added.
            if (!zeileGespeichert(u, *s.tr))
                return;
            u.analyseZeileOffen(*s.tr);
            if (const std::optional<AnalyseZeile> da = analyseZeileSuchen(u, *s.tr)) {
                // What that row holds is what this examination has: read as any analysis is.
                analyseZeileNehmen(u, *da);
                if (!u.bdAnalyse->ReadFromDB(s.db, s.tr))
                    throw Error(
                        QStringLiteral("Die Analysedaten der Untersuchung können nicht gelesen werden."));
            } else {
                analyseZeileAnlegen(u, *s.db, *s.tr);
            }
        };
        // A read that failed before its end leaves nothing for the next one to add.
        a.leseAbschluss = [](UntersuchungsSchritt& s, bool) {
            auto& u = static_cast<TLangzeitEKG&>(s.u);
            u.bAnalyseOhneZeileGelesen_ = false;
            u.bAnalyseLeerGelesen_ = false;
        };
        // A delete of an examination read here without its analysis row: the patient's lock the delete
        // holds keeps any row as found here until its commit (every write of his rows takes it first). A
        // row holding anything computed (beats, events, an inverted channel), whatever its analysis
        // version, was stored elsewhere since, and the delete would take it along unseen; the contents
        // decide, unpacked, never the blob's id.
        a.loeschenGeaendert = [](UntersuchungsSchritt& s) -> QStringList {
            auto& u = static_cast<TLangzeitEKG&>(s.u);
            if (keyText(u.bdAnalyse->esPK.get()) != QLatin1String("*"))
                return {};
            const std::optional<AnalyseZeile> da = analyseZeileSuchen(u, *s.tr);
            if (!da || da->leer || analyseZeileOhneErgebnis(u, *s.tr, da->key))
                return {};
            return {QStringLiteral("%1: dort gespeichert").arg(u.bdAnalyse->recordKindName())};
        };
        // The same for the analysis row added since a parameters-only read, which the read did not look
        // at: a row holding nothing computed (a read added it) goes with the examination.
        a.teilZeileLeer = [](UntersuchungsSchritt& s, int teil, const QString& key) {
            if (teil != kAnalyse)
                return false;
            auto& u = static_cast<TLangzeitEKG&>(s.u);
            const std::optional<AnalyseZeile> da = analyseZeileSuchen(u, *s.tr);
            return da && da->key == key && (da->leer || analyseZeileOhneErgebnis(u, *s.tr, key));
        };
        // A delete refused for another workstation's analysis: the analysis part took it (the box says
        // these values now show it), and the lists each save builds the analysis from are rebuilt from it.
        a.teilUebernommen = [](UntersuchungsSchritt& s, TDBObject& teil) {
            auto& u = static_cast<TLangzeitEKG&>(s.u);
            if (&teil == u.bdAnalyse)
                u.analyseUebernommen();
        };
        a.updateSchreiben = [](UntersuchungsSchritt& s) {
            auto& u = static_cast<TLangzeitEKG&>(s.u);
            if (ohneZeile(&u))
                throw Error(QStringLiteral("Das Langzeit-EKG ist noch nicht gespeichert."));
            for (const UntersuchungsArt::UpdateSchritt& step : Art().updateMenge) {
                TDBObject* t = u.Teile().at(static_cast<size_t>(step.nTeil));
                const bool blob = Art().teile.at(static_cast<size_t>(step.nTeil)).bBlob;
                // A sub-record without a row (an examination stored before its table existed) has
                // nothing to update; blobs a parameters-only read left out must not be overwritten, nor
                // a stored analysis that could not be read: its row stays as it is.
                // Nor an analysis that holds nothing computed since a read that found none: writing it
                // would only stand in the way of one computed elsewhere meanwhile.
                const bool behalten =
                    (blob && u.bOhneBlobs) || (step.nTeil == kAnalyse && u.bAnalyseUnlesbar) ||
                    (step.nTeil == kAnalyse && keyText(t->esPK.get()) != QLatin1String("*") &&
                     u.analyseWieOhneZeileGelesen());
                if (step.nTeil == kAnalyse && keyText(t->esPK.get()) == QLatin1String("*") && !behalten) {
                    if (!u.analyseZeileNachtragen(s))
                        return false;
                } else if (!ohneZeile(t) && !behalten && !t->UpdateInDB(s.db, s.datasets, s.tr)) {
                    // Refused by this very step for an analysis stored elsewhere (a flag of an earlier
                    // update does not count): the part took it, the lists follow.
                    if (step.nTeil == kAnalyse && t->changedElsewhere())
                        u.analyseUebernommen();
                    return false;
                } else if (step.nTeil == kAnalyse && !ohneZeile(t) && !behalten) {
                    u.analyseGeschrieben();
                }
                s.report(step.nProzentDanach);
            }
            return true;
        };
        return a;
    }();
    return art;
}

TLangzeitEKG::TLangzeitEKG(const QString& asPatSur, TdmPat* dmPat, TPatient* patient, bool bHESAnalyse)
    : TUntersuchung(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    Ereignis->vWert = art.asEreignis;
    patPatient = patient;

    lzekgParAufn = AddTeil(std::make_unique<TLZEKGParAufn>(), art.teile[kParAufn].asEreignis);
    lzekgParAufn->lzekgOwner = this;
    lzekgParAusw = AddTeil(std::make_unique<TLZEKGParAusw>(), art.teile[kParAusw].asEreignis);
    lzekgParAusw->lzekgOwner = this;
    SetbHES(bHESAnalyse);
    bdSignal = AddTeil(std::make_unique<TBlobDaten>(), art.teile[kSignal].asEreignis);
    bdSignal->untAkt = this;
    bdAnalyse = AddTeil(std::make_unique<TBlobDaten>(), art.teile[kAnalyse].asEreignis);
    bdAnalyse->untAkt = this;
    // Staff know it as the analysis, never as a recording or a column.
    bdAnalyse->kindName = QStringLiteral("Analyse");
    bdAnalyse->Inhalt->windowCaption = bdAnalyse->kindName;
    // Each save builds the analysis anew from the lists; one built as it was read is not written, but the
    // save still refuses to go beside an analysis another workstation stored since.
    bdAnalyse->bBlobsStetsGeprueft = true;
    lzekgHES = AddTeil(std::make_unique<TLZEKGHES>(), art.teile[kHES].asEreignis);
    lzekgHES->lzekgOwner = this;

    LoadRegistry();

    ekgklHauptKomplexe = std::make_unique<TEKGKomplexList>();
    ekgklHauptKomplexe->bFreeItems = true;
    ekgkllTemplates = std::make_unique<TEKGKomplexListList>();
    ekgkllTemplates->bFreeItems = true;
    for (int i = 0; i < 220; ++i)
        ekgkllTemplates->Add(new TEKGKomplexList());
    ErzeugeEreignisListe();
    ekgelManuellGesichert = std::make_unique<TEKGEreignisList>();
    ekgelManuellGesichert->bFreeItems = true;
    pslPacerSpikes = std::make_unique<TPacerSpikeList>(GetnAbtastRate());
    pslPacerSpikes->bFreeItems = true;
    for (auto* l : {&ekgklSonderN, &ekgklSonderV, &ekgklSonderS, &ekgklSonderU, &ekgklSonderA, &ekgklSonderP})
        *l = std::make_unique<TEKGKomplexList>();

    pStatistik.resize(50);

    hrvcHRV = std::make_unique<THRVCalculator>(nullptr);
    hrvcHRV->OnHRVProgress = [this](THRVCalculator* sender, const QString& s1, const QString& s2,
                                    const QString& s3,
                                    int percent) { HRVProgress(sender, s1, s2, s3, percent); };

    nBytesProPunkt_ = -1;
    nKanalAnzahl_ = -1;
    nAbtastRate_ = 0;
}

TLangzeitEKG::~TLangzeitEKG() {
    plausibilitaetsHandlerLoesen();                    // a gap check cut short
    for (TEKGKomplexList*& l : lekgkAnalyseTemplate) { // left by a beat detection that was cut short
        delete l;
        l = nullptr;
    }
    // The lists that only refer to beats and events go before the ones that own them.
    for (auto* l : {&ekgklSonderN, &ekgklSonderV, &ekgklSonderS, &ekgklSonderU, &ekgklSonderA, &ekgklSonderP})
        l->reset();
    ekgellEreignisse.reset();
    ekgkllTemplates.reset();
    ekgklHauptKomplexe.reset();
    pStatistik.clear();
    pslPacerSpikes.reset();
    pnKomplexRPos.clear();
    pnKomplexWert.clear();
    hrvcHRV.reset();
    slPatEventTexte.reset();
    ekgelManuellGesichert.reset();
    ckdlRhythmusCheck.reset();
}

// ---------------------------------------------------------------------------------------------------
// Storage

bool TLangzeitEKG::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}

QString TLangzeitEKG::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    const QString key = PatternInsert(Art(), db, datasets, tr);
    if (!key.isEmpty())
        bOhneBlobs = false;
    return key;
}

bool TLangzeitEKG::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    const bool ok = PatternUpdate(Art(), db, datasets, tr);
    // In a caller's transaction the row this update added stays with it from now on.
    if (ok && analyseZeileOffen_)
        analyseZeileOffen_->operationBeendet();
    return ok;
}

// Refused for an analysis another workstation stored since the read, the analysis part has taken the
// stored one (the box says these values now show what was stored there): the lists and header flags each
// save builds the analysis from are rebuilt from it, or the next save would write the analysis read
// before over it.
void TLangzeitEKG::analyseUebernommen() {
    if (!bOhneBlobs && !bAnalyseUnlesbar)
        AnalyseDatenVonBlobInListe();
}

bool TLangzeitEKG::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    const bool ok = PatternRead(Art(), db, tr);
    if (ok)
        bOhneBlobs = bNurParameterLaden;
    return ok;
}

bool TLangzeitEKG::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}

bool TLangzeitEKG::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}

void TLangzeitEKG::MakeNew() {
    TUntersuchung::MakeNew();
    bOhneBlobs = false;
}

bool TLangzeitEKG::AfterReadNeu(fb::Attachment*, fb::Transaction*) {
    bool ok = true;
    if (!bNurParameterLaden)
        ok = RohdatenHeaderLesen() && PacerSpikesLesen();
    else
        ok = false; // no raw header is read
    const bool analyse = AnalyseDatenVonBlobInListe();
    // Read without a row: the analysis the empty lists build is what this record holds as read, so that
    // an update can tell whether anything was computed here since.
    analyseWieGelesen_.reset();
    if (!bNurParameterLaden &&
        (keyText(bdAnalyse->esPK.get()) == QLatin1String("*") || bAnalyseLeerGelesen_) &&
        analyseSchreiben()) {
        QIODevice* wert = bdAnalyse->Inhalt->stAkt;
        wert->seek(0);
        analyseWieGelesen_ = wert->readAll();
        wert->seek(0);
    }
    return ok && analyse;
}

bool TLangzeitEKG::BeforeWriteNeu(fb::Attachment*, fb::Transaction*) {
    if (bOhneBlobs)
        return true; // nothing is written into blobs the record does not hold
    RohdatenHeaderSchreiben();
    // Lists left empty by an analysis that could not be read would replace it with one without beats:
    // the stored bytes go into the row (a copy) as they were read, in the form they were read.
    if (bAnalyseUnlesbar)
        return true;
    // The analysis is stored packed like the signal: its HRV section is tens of megabytes of mostly
    // zeros whatever the recording's length. The value then lives in a file, never in memory; an
    // analysis read from an unpacked row is packed by its next save, and readers recognise either.
    bdAnalyse->Inhalt->SetbKomprimiert(true);
    return AnalyseDatenVonListeInBlob();
}

// ---------------------------------------------------------------------------------------------------
// Properties

int TLangzeitEKG::GetnKanalAnzahl() {
    if (nKanalAnzahl_ > 0)
        return nKanalAnzahl_;
    nKanalAnzahl_ = ganz(lzekgParAufn->EsName(QStringLiteral("KanalAnzahl"))->vWert);
    return nKanalAnzahl_;
}

void TLangzeitEKG::SetnKanalAnzahl(int value) {
    lzekgParAufn->EsName(QStringLiteral("KanalAnzahl"))->vWert = value;
    nKanalAnzahl_ = value;
}

int TLangzeitEKG::GetnKanalZahl() {
    return ganz(lzekgParAufn->EsName(QStringLiteral("KanalAnzahl"))->vWert);
}

void TLangzeitEKG::SetnKanalZahl(int value) {
    lzekgParAufn->EsName(QStringLiteral("KanalAnzahl"))->vWert = value;
}

int TLangzeitEKG::GetnAbtastRate() {
    if (nAbtastRate_ > 0)
        return nAbtastRate_;
    nAbtastRate_ = ganz(lzekgParAufn->EsName(QStringLiteral("AbtastRate"))->vWert);
    return nAbtastRate_;
}

void TLangzeitEKG::SetnAbtastRate(int value) {
    lzekgParAufn->EsName(QStringLiteral("AbtastRate"))->vWert = value;
    nAbtastRate_ = value;
}

int TLangzeitEKG::GetnBytesProPunkt() {
    if (nBytesProPunkt_ > 0)
        return nBytesProPunkt_;
    nBytesProPunkt_ = ganz(lzekgParAufn->EsName(QStringLiteral("BytesProPunkt"))->vWert);
    return nBytesProPunkt_;
}

void TLangzeitEKG::SetnBytesProPunkt(int value) {
    lzekgParAufn->EsName(QStringLiteral("BytesProPunkt"))->vWert = value;
    nBytesProPunkt_ = value;
}

void TLangzeitEKG::SetnAnalyseKanal(int value) {
    lzekgParAusw->EsName(QStringLiteral("Analysekanal"))->vWert = value;
    AnalyseHeaderV4.nAnalyseKanal = value;
}

void TLangzeitEKG::SetnReferenzKanal(int value) {
    lzekgParAusw->EsName(QStringLiteral("Referenzkanal"))->vWert = value;
    AnalyseHeaderV4.nReferenzKanal = value;
}

double TLangzeitEKG::GetdVorzeitProzent() {
    const QVariant& v = lzekgParAusw->EsName(QStringLiteral("VorzeitigkeitProzent"))->vWert;
    return varIsEmptyOrNull(v) ? 0.0 : v.toDouble();
}

void TLangzeitEKG::SetdVorzeitProzent(double value) {
    lzekgParAusw->EsName(QStringLiteral("VorzeitigkeitProzent"))->vWert = value;
}

TDateTime TLangzeitEKG::GetdtUntersuchungsBeginn() {
    return zeitAus(lzekgParAufn->EsName(QStringLiteral("UBeginn"))->vWert);
}

void TLangzeitEKG::SetdtUntersuchungsBeginn(TDateTime value) {
    lzekgParAufn->EsName(QStringLiteral("UBeginn"))->vWert = fromTDateTime(value);
}

TDateTime TLangzeitEKG::GetdtUntersuchungsEnde() {
    return zeitAus(lzekgParAufn->EsName(QStringLiteral("UEnde"))->vWert);
}

void TLangzeitEKG::SetdtUntersuchungsEnde(TDateTime value) {
    lzekgParAufn->EsName(QStringLiteral("UEnde"))->vWert = fromTDateTime(value);
}

bool TLangzeitEKG::GetbHES() {
    TEigenschaft* e = lzekgParAusw->EsName(QStringLiteral("HES"));
    switch (e->vWert.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        break;
    default:
        e->vWert = false; // empty, null, a text: no HES analysis
    }
    return e->vWert.toDouble() != 0;
}

void TLangzeitEKG::SetbHES(bool value) {
    lzekgParAusw->EsName(QStringLiteral("HES"))->vWert = value;
}

QString TLangzeitEKG::GetasGeraet() {
    const QVariant& v = lzekgParAufn->EsName(QStringLiteral("Geraet"))->vWert;
    return varIsEmptyOrNull(v) ? QString() : v.toString();
}

void TLangzeitEKG::SetasGeraet(const QString& value) {
    lzekgParAufn->EsName(QStringLiteral("Geraet"))->vWert = value;
}

TExtDB* TLangzeitEKG::GetedbOwner() const {
    if (dmPatAkt == nullptr)
        return nullptr;
    return dynamic_cast<TExtDB*>(dmPatAkt->owner());
}

THESInterpretation* TLangzeitEKG::GethlsAnalyse() {
    if (hlsAnalyse_ == nullptr)
        if (TExtDB* edb = GetedbOwner())
            hlsAnalyse_ = edb->hlsAnalyse.data();
    return hlsAnalyse_;
}

void TLangzeitEKG::HRVProgress(THRVCalculator*, const QString& s1, const QString& s2, const QString& s3,
                               int percent) {
    DBProgress(s1, s2, s3, percent);
}

// ---------------------------------------------------------------------------------------------------
// Rounding, time texts, analysis range

double TLangzeitEKG::Runde(double value, int digits) {
    const double f = std::pow(10.0, digits);
    return std::floor(value * f + 0.5) / f;
}

QString TLangzeitEKG::GetDauerAsString(TDateTime later, TDateTime earlier) {
    // Whole seconds, truncated; the difference of two day fractions is first taken to the
    // millisecond, so 25:01:01 apart never reads as 25:01:00.
    const double ms = std::round((later - earlier) * 86400000.0);
    const qint64 s = static_cast<qint64>(std::trunc(ms / 1000.0));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString TLangzeitEKG::GetasAufzeichnungsZeitraum() const {
    return text(RohHeaderV1.dtBeginn) + QStringLiteral(" - ") + text(RohHeaderV1.dtEnde);
}

QString TLangzeitEKG::GetasAufzeichnungsDauer() const {
    return GetDauerAsString(RohHeaderV1.dtEnde, RohHeaderV1.dtBeginn);
}

QString TLangzeitEKG::GetasAufzeichnungsDatum() const {
    return fromTDateTime(RohHeaderV1.dtBeginn).toString(QStringLiteral("dd.MM.yyyy"));
}

QString TLangzeitEKG::GetasAufzeichnungsUhrzeit() const {
    return fromTDateTime(RohHeaderV1.dtBeginn).toString(QStringLiteral("hh:mm"));
}

QString TLangzeitEKG::GetasAnalyseBeginn() {
    const int rate = GetnAbtastRate();
    const double offset = rate > 0 ? double(GetnStartIndex()) / rate / 86400.0 : 0.0;
    return text(GetdtUntersuchungsBeginn() + offset);
}

QString TLangzeitEKG::GetasAnalyseEnde() {
    const int rate = GetnAbtastRate();
    const double offset = rate > 0 ? double(GetnEndeIndex()) / rate / 86400.0 : 0.0;
    return text(GetdtUntersuchungsBeginn() + offset);
}

QString TLangzeitEKG::GetasAnalyseZeitraum() {
    return GetasAnalyseBeginn() + QStringLiteral(" - ") + GetasAnalyseEnde();
}

QString TLangzeitEKG::GetasAnalyseDauer() {
    const QDateTime beginn = wallClockFromString(GetasAnalyseBeginn(), kDatumZeit);
    const QDateTime ende = wallClockFromString(GetasAnalyseEnde(), kDatumZeit);
    return GetDauerAsString(toTDateTime(ende), toTDateTime(beginn));
}

QString TLangzeitEKG::GetasLimitSekBeginnEnde() {
    return QStringLiteral("%1 [%2]: %3 / %4")
        .arg(LoadStr(kStrLimit), LoadStr(kStrSekunden))
        .arg(GetnLimitSekBeginn())
        .arg(GetnLimitSekEnde());
}

int TLangzeitEKG::GetnGesamtSampleZahl() const {
    const int kanaele = AnalyseHeaderV4.nKanaele;
    const int bytes = RohHeaderV1.nBytesProPunkt;
    if (kanaele <= 0 || bytes <= 0)
        return 0;
    return AnalyseHeaderV4.nDatenBytes / kanaele / bytes;
}

int TLangzeitEKG::GetnStartIndex() const {
    return AnalyseHeaderV4.nLimitStart < 0 ? 0 : AnalyseHeaderV4.nLimitStart;
}

int TLangzeitEKG::GetnEndeIndex() const {
    return AnalyseHeaderV4.nLimitEnde < 0 ? GetnGesamtSampleZahl() - 1 : AnalyseHeaderV4.nLimitEnde;
}

int TLangzeitEKG::GetnLimitSekBeginn() {
    const int rate = GetnAbtastRate();
    return rate > 0 ? std::abs(AnalyseHeaderV4.nLimitStart) / rate : 0;
}

int TLangzeitEKG::GetnLimitSekEnde() {
    const int rate = GetnAbtastRate();
    return rate > 0 ? (GetnGesamtSampleZahl() - std::abs(AnalyseHeaderV4.nLimitEnde) - 1) / rate : 0;
}

int TLangzeitEKG::GetnLimitStatus() const {
    if (AnalyseHeaderV4.nLimitStart < 0 || AnalyseHeaderV4.nLimitEnde < 0)
        return 2;
    if (AnalyseHeaderV4.nLimitStart <= 0 && AnalyseHeaderV4.nLimitEnde >= GetnGesamtSampleZahl() - 1)
        return 0;
    return 1;
}

void TLangzeitEKG::SwitchLimit(bool on) {
    const int start = std::abs(AnalyseHeaderV4.nLimitStart);
    const int ende = std::abs(AnalyseHeaderV4.nLimitEnde);
    AnalyseHeaderV4.nLimitStart = on ? start : -start;
    AnalyseHeaderV4.nLimitEnde = on ? ende : -ende;
}

} // namespace orv
