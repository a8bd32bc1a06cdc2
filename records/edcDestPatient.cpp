/*
 * Brings a patient into the destination database: looks up the key by external ID, inserts the
 * patient if none is found, reads the copy, and rewrites and rereads it if the source is newer.
 * Insert and update run on the source object itself, which for that time carries other keys;
 * SourceKeys saves the originals first and puts them back. The lookup has a transaction of its
 * own, while all other steps share the destination's default transaction, which bCommit decides to
 * commit or leave open.
 */
#include "records/edcDestPatient.h"

#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"

#include <limits>
#include <vector>

namespace orv {

namespace {

void trace(const QString& text) {
    debugOutput(text);
}

// The patient first, then its two companions, which may be null. The fixed order matters: the
// refresh pairs source and copy by index and treats index 0 as the record without FKPatient. The
// pointers are not owned.
std::vector<TDBObject*> dreiDatensaetze(TPatient& p) {
    return {&p, p.ptkdAkt.get(), p.padAkt.get()};
}

// Keys, new flags and the companions' FKPatient of the source patient, put back when the lookup ends,
// whatever path it takes: the source must never keep keys of the destination or "NEWSUR".
class SourceKeys {
public:
    // Keeps plain pointers into the patient's records, so the patient must outlive this object and
    // its companions must not be replaced meanwhile.
    explicit SourceKeys(TPatient& p) {
        for (TDBObject* r : dreiDatensaetze(p)) {
            if (r == nullptr)
                continue;
            TEigenschaft* fk = r == &p ? nullptr : r->FKName(QStringLiteral("FKPatient"));
            saved_.push_back({r, r->esPK->vWert, r->bNeu, fk, fk ? fk->vWert : QVariant()});
        }
    }
    ~SourceKeys() { restore(); }
    SourceKeys(const SourceKeys&) = delete;
    SourceKeys& operator=(const SourceKeys&) = delete;
    // The saved values are kept, so this can run repeatedly: after the insert, after the update
    // and once more in the destructor.
    void restore() {
        for (Entry& e : saved_) {
            e.record->esPK->vWert = e.key;
            e.record->bNeu = e.neu;
            if (e.fk)
                e.fk->vWert = e.fkWert;
        }
    }

private:
    struct Entry {
        TDBObject* record;
        QVariant key;
        bool neu;
        TEigenschaft* fk;
        QVariant fkWert;
    };
    std::vector<Entry> saved_;
};

// "UpdateDatum" of a record as a date-time number; a missing record or date is older than any.
double updateDatum(TDBObject* r) {
    // With minus infinity a plain > handles missing dates: a dated source beats an undated copy,
    // an undated source never beats anything, and two undated records count as equal, so no
    // refresh follows.
    constexpr double kAelterAlsAlle = -std::numeric_limits<double>::infinity();
    if (r == nullptr)
        return kAelterAlsAlle;
    const QVariant v = r->VFName(QStringLiteral("UpdateDatum"))->vWert;
    const QDateTime dt = wallClockFromVariant(v);
    if (v.isNull() || !dt.isValid())
        return kAelterAlsAlle;
    return toTDateTime(dt);
}

// Leaves the transaction active, so that the next read or write can go on in it.
void commitAndRestart(fb::Transaction& tr) {
    if (tr.active())
        tr.commit();
    tr.startIfInactive();
}

// Discards everything uncommitted in the transaction, including what a caller wrote in it before.
void rollbackAndRestart(fb::Transaction& tr) {
    if (tr.active())
        tr.rollback();
    tr.startIfInactive();
}

QString leseText(const char* prefix, TPatient& p, TdmPat& dm) {
    const QString db = dm.ibdbDestZelkova.databaseName();
    const fb::Attachment* tadb = dm.ibtaDestDefault.defaultDatabase();
    return QStringLiteral("%1: PPK: %2, AN: %3, DB: %4, TADB: %5")
        .arg(QLatin1String(prefix), keyText(p.esPK.get()), p.GetasAnzeigeName(), db,
             tadb ? tadb->databaseName() : QString());
}

} // namespace

std::unique_ptr<TPatient> GetCreateDestPatient(TdmPat& dm, TPatient* patAkt, bool bCommit) {
    trace(QStringLiteral("in GetCreateDestPatient"));
    if (patAkt == nullptr) {
        trace(QStringLiteral("GetCreateDestPatient: kein patAkt"));
        return nullptr;
    }
    const QString asExtID = patAkt->EsName(QStringLiteral("ExtID"))->vWert.toString();
    if (asExtID.isEmpty()) {
        trace(QStringLiteral("GetCreateDestPatient: patAkt ohne ExtID"));
        // The destination matches patients by their case number: without one nothing can be copied, and
        // a transfer that ends here must say so, or staff take it for done.
        const QString who = shownPatient(*patAkt);
        showHint(
            QStringLiteral("Der Patient%1 hat keine Fallnummer. Die Ziel-Datenbank ordnet Patienten nach "
                           "ihrer Fallnummer zu; die Untersuchung wurde daher nicht übertragen. Bitte "
                           "tragen Sie die Fallnummer des Patienten ein und übertragen Sie die "
                           "Untersuchung erneut.")
                .arg(who.isEmpty() ? QString() : QStringLiteral(" \u201E%1\u201C").arg(who)));
        return nullptr;
    }
    fb::Attachment* dest = &dm.ibdbDestZelkova;
    fb::Transaction& tr = dm.ibtaDestDefault;
    // Created before the first change to the source and outside the try block, so its destructor
    // also restores the keys when the catch branch returns.
    SourceKeys quelle(*patAkt);
    std::unique_ptr<TPatient> patDest;
    try {
        // 3: the destination's key of the patient with this external ID
        QString asDestPK;
        fb::Statement& q = dm.ibquGetPatPKFallNrDest;
        // An exception in an earlier call can have left the query open or its transaction running;
        // closing first and starting only if inactive copes with both.
        q.close();
        dm.ibtaGetPatPKFallNrDest.startIfInactive();
        q.param(QStringLiteral("ExtID")).setString(asExtID);
        trace(QStringLiteral("GetCreateDestPatient: vor ibquGetPatPKFallNrDest->Active=true"));
        q.execute();
        trace(QStringLiteral("GetCreateDestPatient: nach ibquGetPatPKFallNrDest->Active=true"));
        // Only the first row is used. Without a row asDestPK stays empty, which leads to the
        // insert below.
        if (q.next()) {
            asDestPK = q.field(QStringLiteral("VCSURROGAT_")).asString();
            trace(QStringLiteral("GetCreateDestPatient: PPKNeu: %1").arg(asDestPK));
        }
        trace(QStringLiteral("GetCreateDestPatient: vor ibquGetPatPKFallNrDest->Active=false"));
        q.close();
        trace(QStringLiteral("GetCreateDestPatient: nach ibquGetPatPKFallNrDest->Active=false"));
        if (dm.ibtaGetPatPKFallNrDest.active()) {
            trace(QStringLiteral("GetCreateDestPatient: vor ibquGetPatPKFallNrDest->Transaction->Commit"));
            dm.ibtaGetPatPKFallNrDest.commit();
            trace(QStringLiteral("GetCreateDestPatient: nach ibquGetPatPKFallNrDest->Transaction->Commit"));
        }

        // 4
        if (!tr.active()) {
            trace(QStringLiteral("vor ibdbDestZelkova->DefaultTransaction->StartTransaction()"));
            tr.start();
            trace(QStringLiteral("nach ibdbDestZelkova->DefaultTransaction->StartTransaction()"));
        }

        // 5: a patient missing in the destination is inserted there under three of its keys
        const bool bSchonDrin = !asDestPK.isEmpty();
        if (!bSchonDrin) {
            trace(QStringLiteral("GetCreateDestPatient: DestPK leer"));
            trace(QStringLiteral("GetCreateDestPatient: vor patAkt MakeNew"));
            patAkt->MakeNew();
            trace(QStringLiteral("GetCreateDestPatient: nach patAkt MakeNew"));
            asDestPK = patAkt->InsertIntoDBSur(dest, TDataSetList{}, &tr);
            const fb::Attachment* tadb = tr.defaultDatabase();
            trace(QStringLiteral("DBInsert Patient: PPK: %1, DB: %2, TADB: %3")
                      .arg(asDestPK, dest->databaseName(), tadb ? tadb->databaseName() : QString()));
            // Put back at once, before the result is checked, so that the source has its own keys
            // again on the failure return as well.
            quelle.restore();
            if (asDestPK.isEmpty()) {
                // The insert showed its failure; nothing of it may be committed.
                if (tr.active())
                    tr.rollback();
                return nullptr;
            }
            // With bCommit false the following read still finds the new rows, because it runs in
            // the same transaction that inserted them.
            if (bCommit)
                commitAndRestart(tr);
        } else {
            trace(QStringLiteral("DestPK nicht leer"));
        }

        // 6
        patDest = std::make_unique<TPatient>(patAkt->awTyp, patAkt->dmPatient(), false);
        // The copy is a separate object; giving it the destination key before the read leaves the
        // source untouched.
        patDest->esPK->vWert = asDestPK;
        trace(QStringLiteral("vor patDest->ReadFromDB"));
        const bool gelesen = patDest->ReadFromDB(dest, &tr);
        trace(QStringLiteral("nach patDest->ReadFromDB"));
        trace(leseText("DestPatRead", *patDest, dm));
        // A read that reports success but leaves the record marked as new counts as failed too.
        // The catch branch then rolls back, but an insert already committed with bCommit true
        // remains.
        if (!gelesen || patDest->bNeu)
            throw Error(
                QStringLiteral("Der Patient %1 ist in der Zieldatenbank nicht lesbar.").arg(asDestPK));
        if (bCommit && tr.active())
            tr.commit();

        // 7: refresh the copy when the source changed later
        if (bSchonDrin) {
            // One newer record is enough to refresh all three. Equal dates do not count as newer,
            // so an unchanged patient is not written again.
            const bool bQuelleNeuer =
                updateDatum(patAkt) > updateDatum(patDest.get()) ||
                updateDatum(patAkt->ptkdAkt.get()) > updateDatum(patDest->ptkdAkt.get()) ||
                updateDatum(patAkt->padAkt.get()) > updateDatum(patDest->padAkt.get());
            if (bQuelleNeuer) {
                // With bCommit true the commit after the first read ended the transaction; with
                // false it is still active and this does nothing.
                tr.startIfInactive();
                const std::vector<TDBObject*> von = dreiDatensaetze(*patDest);
                const std::vector<TDBObject*> nach = dreiDatensaetze(*patAkt);
                for (size_t i = 0; i < nach.size(); ++i) {
                    // A companion the source lacks is skipped. One that the copy lacks ends the
                    // transfer, since there is no destination key to update under; keys already
                    // exchanged by then are restored by quelle.
                    if (nach[i] == nullptr)
                        continue;
                    if (von[i] == nullptr)
                        throw Error(
                            QStringLiteral("Der Patient %1 hat in der Zieldatenbank nicht alle Teile.")
                                .arg(asDestPK));
                    // The source record takes the copy's key and is marked as not new, so the
                    // update is aimed at the existing destination row. Companions also get the
                    // destination patient as FKPatient; otherwise they would carry the source
                    // database's patient key into the destination.
                    nach[i]->esPK->vWert = von[i]->esPK->vWert;
                    nach[i]->bNeu = false;
                    if (i > 0)
                        nach[i]->FKName(QStringLiteral("FKPatient"))->vWert = asDestPK;
                }
                trace(QStringLiteral("vor patDest->UpdateInDB"));
                const bool ok = patAkt->UpdateInDB(dest, TDataSetList{}, &tr);
                trace(QStringLiteral("nach patDest->UpdateInDB"));
                // A failed update does not end the transfer: the older copy is read again and
                // returned. No insert can be lost by this rollback, as this branch runs only for
                // patients found by the lookup.
                if (!ok)
                    rollbackAndRestart(tr); // shown by the update; the copy stays as it was
                else if (bCommit)
                    commitAndRestart(tr);
                quelle.restore();
                trace(QStringLiteral("vor patDest->ReadFromDB 2"));
                // patDest still holds the values from before the update, so it is read again to
                // return what the destination now contains.
                const bool wiederGelesen = patDest->ReadFromDB(dest, &tr);
                trace(QStringLiteral("nach patDest->ReadFromDB 2"));
                trace(leseText("DestPatRead 2", *patDest, dm));
                if (!wiederGelesen)
                    throw Error(QStringLiteral("Der Patient %1 ist in der Zieldatenbank nicht lesbar.")
                                    .arg(asDestPK));
                if (bCommit && tr.active())
                    tr.commit();
            }
        }
        return patDest;
    } catch (const std::exception& e) {
        messageService().messageBox(messageOf(e), QString(), MB_ICONERROR | MB_TASKMODAL);
        patDest.reset();
        // A rollback can itself fail, for instance on a lost connection; that must not leave the
        // handler as a new exception, because the caller expects null and the first error has
        // already been shown.
        try {
            if (tr.active())
                tr.rollback();
        } catch (const std::exception&) {
        }
        return nullptr;
    }
}

} // namespace orv
