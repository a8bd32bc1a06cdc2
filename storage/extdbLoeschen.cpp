// Counting a patient's examinations and deleting examinations and patients, with the removal of the
// raw-data files of deleted blob rows once their delete has committed.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/PatientLock.h"
#include "db/SchemaScripts.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "platform/WriteInProgress.h"
#include "records/edcPatient.h"
#include "records/edcUntersuchung.h"
#include "storage/StorageInternal.h"

#include <memory>
#include <optional>

namespace orv {

namespace {

QString trace(const char* format, const QString& a, const QString& b, int n) {
    return QString::asprintf(format, qUtf8Printable(a), qUtf8Printable(b), n);
}

QString trace(const char* format, const QString& a, int n) {
    return QString::asprintf(format, qUtf8Printable(a), n);
}

// The box after a delete whose commit got no answer, once the rows have told whether it is deleted
// (`getan`: deleted after all, `nichtGetan`: not deleted, `unbekannt`: not known, and where to look), and the
// outcome in the debug output under `vorgang`; true when deleted.
bool loeschStandMelden(const char* vorgang, std::optional<bool> geloescht, const QString& getan,
                       const QString& nichtGetan, const QString& unbekannt) {
    debugOutput(QStringLiteral("%1: %2").arg(QLatin1String(vorgang), !geloescht ? QStringLiteral("unbekannt")
                                                                     : *geloescht
                                                                         ? QStringLiteral("gelöscht")
                                                                         : QStringLiteral("nicht gelöscht")));
    showError(QString::fromUtf8("Die Verbindung zum Datenbankserver ist beim Abschließen des Löschens "
                                "unterbrochen worden. ") +
              (!geloescht   ? unbekannt
               : *geloescht ? getan
                            : nichtGetan));
    return geloescht.value_or(false);
}

// The box of a delete that failed with an answer. A commit the server answered with the end of the
// connection, or that never went out because the connection had broken, did not happen: the engine rolls
// back what an ended connection left open, so nothing was deleted (a commit that got no answer at all is
// looked up instead).
QString loeschFehlerText(const std::exception& e, fb::Attachment* db, const QString& was) {
    const auto* fe = dynamic_cast<const fb::FbError*>(&e);
    if ((fe != nullptr && fe->isConnectionLost()) || (db != nullptr && db->lost()))
        return connectionLostText(DbVorgang::Loeschen, was);
    return failureText(e, db, DbVorgang::Loeschen, was);
}

// An examination known by its key alone, as staff know it: its kind as the examination list names it and
// the day it began (the day it was stored where no part tells); empty when it cannot be read.
QString untersuchungFuerKasten(fb::Attachment& db, fb::Transaction& tr, const QString& key) {
    try {
        fb::Statement st(&db, &tr);
        st.setSql(QStringLiteral("select s.VCTEXTKURZ_, coalesce("
                                 "(select first 1 a.DTUNTERSUCHUNGSBEGINN_ from TBUPARAUFN_ a where "
                                 "a.VCPATEREIGNISSUR_ = e.VCSURROGAT_), "
                                 "(select first 1 r.DTUBEGINN_ from TBARCHIVPARAUFN_ r where "
                                 "r.VCPATEREIGNISSUR_ = e.VCSURROGAT_), "
                                 "e.DTCREATEDATUM_) "
                                 "from TBPATEREIGNIS_ e left join TBSTRINGSINT_ s on s.VCKUERZEL_ = "
                                 "e.VCEREIGNIS_ and s.VCSPRACHE_ = 'D' "
                                 "where e.VCSURROGAT_ = :SUR"));
        st.param(QStringLiteral("SUR")).setString(key);
        st.execute();
        QString shown;
        if (st.next() && !st.field(0).isNull()) {
            shown = st.field(0).asString().trimmed();
            if (!st.field(1).isNull())
                shown += QStringLiteral(" vom ") + de::formatDate(st.field(1).asDateTime().date());
        }
        st.close();
        return shown;
    } catch (const std::exception& e) {
        // The box then names the examination by its kind of record alone; the delete goes on.
        debugOutput(QStringLiteral("Untersuchung für die Meldung: ") + messageOf(e));
        return {};
    }
}

// "Die Untersuchung „Ruhe-EKG vom 03.12.2026“ des Patienten „…“", as far as known.
QString dieUntersuchung(const QString& was, const QString& wer) {
    QString text = QStringLiteral("Die Untersuchung");
    if (!was.isEmpty())
        text += QStringLiteral(" \u201E%1\u201C").arg(was);
    if (!wer.isEmpty())
        text += QStringLiteral(" des Patienten \u201E%1\u201C").arg(wer);
    return text;
}

} // namespace

QString TExtDBKomplett::RohdatenOrdner() const {
    return bUseAltDB ? asAltDBRAWPath : GetasRawFilePath();
}

void TExtDBKomplett::RohdatenAufraeumen() {
    // The queue's rows and the files go together.
    WriteInProgress schreibt;
    const QString folder = RohdatenOrdner();
    // Without a folder, or in one that is not the database's (an empty mount point), the queue is kept:
    // emptying it would forget files that still exist.
    if (folder.isEmpty() || !dmPat || !dmPat->ibdbZelkova.connected() ||
        !rawFolderReadRefusal(folder).isEmpty())
        return;
    try {
        const schema::RawFileCleanup r = schema::deleteQueuedRawFiles(dmPat->ibdbZelkova, folder);
        if (r.failed > 0 || r.refused > 0)
            debugOutput(QStringLiteral("Rohdaten: %1 entfernt, %2 fehlten, %3 abgelehnt, %4 nicht entfernbar")
                            .arg(r.deleted)
                            .arg(r.missing)
                            .arg(r.refused)
                            .arg(r.failed));
    } catch (const std::exception& e) {
        // The queue stays; the next committed delete tries again.
        debugOutput(QStringLiteral("Rohdaten: ") + messageOf(e));
    }
}

int TExtDBKomplett::UntersuchungsAnzahl(QString asPatSur) {
    if (asPatSur.isEmpty())
        return -1;
    OnDemand verbindung(*this);
    if (!verbindung.connected())
        return -2;
    if (!dmPat)
        return -4;
    int result = -3;
    fb::Statement& query = dmPat->ibquUCount;
    try {
        dmPat->ibtaDefault.startIfInactive();
        query.prepare();
        query.param(QStringLiteral("vcSelPatSur_")).setString(asPatSur);
        query.execute();
        result = query.next() ? query.field(0).asInteger() : 0;
        debugOutput(trace("UA: %s %i", asPatSur, result));
    } catch (const std::exception&) {
        result = -3;
    }
    try {
        query.close();
    } catch (const std::exception&) {
    }
    return result;
}

bool TExtDBKomplett::UntersuchungLoeschen(QString asPK) {
    bool result = false;
    // Every box of the delete waits until its transaction has ended: until then it holds the patient's row,
    // and a workstation waiting for him would wait while staff read the box.
    DeferredBoxes boxes;
    QString imKasten = QStringLiteral("\u201EUntersuchung\u201C");
    try {
        // A plain examination deletes its row alone; the sub-records follow the schema's foreign keys.
        auto us = std::make_unique<TUntersuchung>(QStringLiteral("0"), nullptr);
        us->SetedbAkt(this);
        us->esPK->vWert = asPK;
        fb::Attachment* db = dmPat ? &dmPat->ibdbZelkova : nullptr;
        if (db == nullptr || !db->connected()) {
            // The record reports the missing connection.
            result = us->DeleteFromDB(db, TDataSetList{}, nullptr);
        } else {
            // The delete's triggers write the patient's row, which another workstation's save or delete of
            // him holds until its commit: the delete waits for it like a save.
            fb::Transaction tr(db);
            tr.start();
            // Known before the commit: a connection that loses the commit's answer can tell nothing more.
            const qint64 verbindung = ServerVerbindung();
            QString patient;
            {
                fb::Statement st(db, &tr);
                st.setSql(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = :SUR"));
                st.param(QStringLiteral("SUR")).setString(asPK);
                st.execute();
                if (st.next())
                    patient = st.field(0).asString();
                st.close();
            }
            us->shownAs = untersuchungFuerKasten(*db, tr, asPK);
            const QString wer = patient.isEmpty() ? QString() : patientForBox(*db, tr, patient);
            // A box names the patient as staff know him, never by his key (what it falls back to).
            if (wer != patient)
                us->setShownPatient(wer);
            imKasten = us->shownInBoxWithKind();
            if (!patient.isEmpty() && lockPatient(*db, tr, patient, this) == PatientLock::TimedOut) {
                showError(patientLockTimedOutText(
                    dieUntersuchung(us->shownAs, {}) + QStringLiteral(" wurde nicht gelöscht"), wer));
                return false;
            }
            result = us->DeleteFromDB(db, TDataSetList{}, &tr);
            if (!result) {
                // The refusal has its box; over a lost connection the rollback has nothing to add.
                rollbackQuietly(tr);
            } else {
                if (vorSpeicherCommit())
                    vorSpeicherCommit()();
                try {
                    tr.commit();
                } catch (const fb::CommitOutcomeUnknown& e) {
                    debugOutput(
                        QStringLiteral("UntersuchungLoeschen: Commit ohne Antwort: %1").arg(e.message()));
                    result = NachUnbeantwortetemLoeschen(*us, wer, verbindung);
                }
            }
        }
    } catch (const std::exception& e) {
        showError(loeschFehlerText(e, dmPat ? &dmPat->ibdbZelkova : nullptr, imKasten));
        result = false;
    }
    if (result)
        RohdatenAufraeumen();
    return result;
}

// A delete's commit that got no answer: once the server has let go of the connection that sent it, the
// row tells the outcome. Guaranteed by the engine's all-or-nothing commit and its rollback of an ended
// connection's transaction: the row is gone only if the whole delete was committed, or if another desk
// deleted it after this transaction ended; either way the examination is deleted, which is what staff
// are told.
bool TExtDBKomplett::NachUnbeantwortetemLoeschen(const TDBObject& satz, const QString& wer,
                                                 qint64 alteVerbindung) {
    const QString die = dieUntersuchung(satz.shownAs, wer);
    const QString ob = QStringLiteral("Ob d") + die.mid(1);
    return loeschStandMelden(
        "UntersuchungLoeschen", GeloeschtLaut(SpeicherstandKlaeren(alteVerbindung, satz)),
        QString::fromUtf8("%1 ist trotzdem gelöscht; Sie brauchen sie nicht noch einmal zu löschen.")
            .arg(die),
        QString::fromUtf8(
            "%1 wurde nicht gelöscht. Bitte löschen Sie sie erneut, sobald die Verbindung wieder "
            "steht.")
            .arg(die),
        QString::fromUtf8(
            "%1 gelöscht wurde, ist nicht bekannt. Bitte sehen Sie, sobald die Verbindung wieder "
            "steht, in den Untersuchungen des Patienten nach, ob sie dort noch steht, bevor Sie sie "
            "erneut löschen.")
            .arg(ob));
}

bool TExtDBKomplett::PatientLoeschen(QString asPatPK) {
    bool result = false;
    fb::Attachment* db = dmPat ? &dmPat->ibdbZelkova : nullptr;
    // The record's boxes wait until this transaction has ended: until then it holds his row (going back to
    // the record's savepoint does not let go of it for a workstation already waiting), and that workstation
    // would wait while staff read the box.
    DeferredBoxes boxes;
    try {
        // The record refuses the emergency patient, and every patient while his key cannot be read.
        auto patient = std::make_unique<TPatient>(awTyp, dmPat.get(), false);
        patient->SetedbAkt(this);
        patient->esPK->vWert = asPatPK;
        if (db == nullptr || !db->connected()) {
            // The record reports the missing connection.
            result = patient->DeleteFromDB(db, TDataSetList{}, nullptr);
        } else {
            // Committed here, not by the record, so that a commit without an answer is looked up.
            fb::Transaction tr(db);
            tr.start();
            // Known before the commit: a connection that loses the commit's answer can tell nothing more.
            const qint64 verbindung = ServerVerbindung();
            const QString wer = patientForBox(*db, tr, asPatPK);
            result = patient->DeleteFromDB(db, TDataSetList{}, &tr);
            if (!result) {
                // The refusal has its box; over a lost connection the rollback has nothing to add.
                rollbackQuietly(tr);
            } else {
                if (vorSpeicherCommit())
                    vorSpeicherCommit()();
                try {
                    tr.commit();
                } catch (const fb::CommitOutcomeUnknown& e) {
                    debugOutput(QStringLiteral("PatientLoeschen: Commit ohne Antwort: %1").arg(e.message()));
                    result = PatientNachUnbeantwortetemLoeschen(*patient, wer, verbindung);
                } catch (const std::exception& e) {
                    // Refused by the server: nothing of the delete stays.
                    rollbackQuietly(tr);
                    showError(loeschFehlerText(e, db,
                                               wer.isEmpty()
                                                   ? patient->shownInBoxWithKind()
                                                   : QStringLiteral("\u201EPatient\u201C, ") + wer));
                    result = false;
                }
            }
        }
    } catch (const std::exception& e) {
        showError(loeschFehlerText(e, db, QStringLiteral("\u201EPatient\u201C")));
        result = false;
    }
    if (result)
        RohdatenAufraeumen();
    return result;
}

// A patient delete's commit that got no answer: once the server has let go of the connection that sent it,
// his row tells the outcome. Guaranteed by the engine's all-or-nothing commit and its rollback of an ended
// connection's transaction, and by his key, never handed out again: the row is gone only if the delete was
// committed, or another desk deleted him after this transaction ended; either way he is deleted.
bool TExtDBKomplett::PatientNachUnbeantwortetemLoeschen(const TDBObject& patient, const QString& wer,
                                                        qint64 alteVerbindung) {
    const QString derPatient =
        wer.isEmpty() ? QStringLiteral("der Patient") : QStringLiteral("der Patient \u201E%1\u201C").arg(wer);
    const QString DerPatient = QLatin1Char('D') + derPatient.mid(1);
    return loeschStandMelden(
        "PatientLoeschen", GeloeschtLaut(SpeicherstandKlaeren(alteVerbindung, patient)),
        QString::fromUtf8("%1 ist trotzdem gelöscht; Sie brauchen ihn nicht noch einmal zu löschen.")
            .arg(DerPatient),
        QString::fromUtf8(
            "%1 wurde nicht gelöscht. Bitte löschen Sie ihn erneut, sobald die Verbindung wieder "
            "steht.")
            .arg(DerPatient),
        QString::fromUtf8(
            "Ob %1 gelöscht wurde, ist nicht bekannt. Bitte sehen Sie, sobald die Verbindung "
            "wieder steht, in der Patientenliste nach, ob er dort noch steht, bevor Sie ihn erneut "
            "löschen.")
            .arg(derPatient));
}

bool TExtDBKomplett::UntersuchungPatientLoeschen(QString asUPK, QString asPatPK, int nModus) {
    try {
        debugOutput(trace("UPL: %s %s %i", asUPK, asPatPK, nModus));
        switch (nModus) {
        case 1: {
            const bool ok = UntersuchungLoeschen(asUPK);
            debugOutput(trace("UPL1: %s %s %i", asUPK, asPatPK, nModus));
            return ok;
        }
        case 2:
            return UntersuchungUndLeerenPatientenLoeschen(asUPK, asPatPK);
        case 3:
            return PatientLoeschen(asPatPK);
        default:
            return false;
        }
    } catch (const std::exception& e) {
        showError(failureText(e, dmPat ? &dmPat->ibdbZelkova : nullptr, DbVorgang::Loeschen,
                              QStringLiteral("\u201EUntersuchung\u201C")));
        return false;
    }
}

// The count decides whether the patient goes: it is taken with the patient's row held, in the
// transaction that deletes, so that an examination another workstation saves meanwhile is either
// counted (its save committed first) or waits for this delete and then finds the patient gone. The
// examination, the count and the patient are one transaction: a program killed in between leaves all of
// it or none.
bool TExtDBKomplett::UntersuchungUndLeerenPatientenLoeschen(const QString& asUPK, const QString& asPatPK) {
    if (!dmPat || !dmPat->ibdbZelkova.connected()) {
        // Without a connection the examination delete reports its failure.
        UntersuchungLoeschen(asUPK);
        debugOutput(trace("UPL2: %s %s %i", asUPK, asPatPK, 2));
        return false;
    }
    fb::Attachment& db = dmPat->ibdbZelkova;
    // Every box waits until the transaction, which holds the patient's row, has ended.
    DeferredBoxes boxes;
    QString imKasten = QStringLiteral("\u201EUntersuchung\u201C");
    try {
        fb::Transaction tr(&db);
        tr.start();
        // Known before the commit: a connection that loses the commit's answer can tell nothing more.
        const qint64 verbindung = ServerVerbindung();
        const QString wer = asPatPK.isEmpty() ? QString() : patientForBox(db, tr, asPatPK);
        auto us = std::make_unique<TUntersuchung>(QStringLiteral("0"), nullptr);
        us->SetedbAkt(this);
        us->esPK->vWert = asUPK;
        us->shownAs = untersuchungFuerKasten(db, tr, asUPK);
        if (wer != asPatPK)
            us->setShownPatient(wer);
        imKasten = us->shownInBoxWithKind();
        const PatientLock lock = asPatPK.isEmpty() ? PatientLock::Gone : lockPatient(db, tr, asPatPK, this);
        if (lock == PatientLock::TimedOut) {
            showError(patientLockTimedOutText(
                dieUntersuchung(us->shownAs, {}) + QStringLiteral(" wurde nicht gelöscht"), wer));
            rollbackQuietly(tr);
            return false;
        }
        const bool geloescht = us->DeleteFromDB(&db, TDataSetList{}, &tr);
        debugOutput(trace("UPL2: %s %s %i", asUPK, asPatPK, 2));
        if (!geloescht) {
            // The refusal has its box; over a lost connection the rollback has nothing to add.
            rollbackQuietly(tr);
            return false;
        }
        int anzahl = -3;
        if (lock == PatientLock::Held) {
            fb::Statement st(&db, &tr);
            st.setSql(
                QStringLiteral("SELECT count(*) from TBPATEREIGNIS_ E where e.vcereignis_ starting with 'U' "
                               "and e.vcPatSur_ = :vcSelPatSur_"));
            st.param(QStringLiteral("vcSelPatSur_")).setString(asPatPK);
            st.execute();
            anzahl = st.next() ? st.field(0).asInteger() : 0;
            st.close();
            debugOutput(trace("UA: %s %i", asPatPK, anzahl));
        }
        bool ok = false;
        std::unique_ptr<TPatient> patient;
        if (anzahl != 0) {
            debugOutput(trace("UPL2 0: %s %i", asPatPK, anzahl));
        } else {
            debugOutput(trace("UPL2 1: %s %i", asPatPK, anzahl));
            patient = std::make_unique<TPatient>(awTyp, dmPat.get(), false);
            patient->SetedbAkt(this);
            patient->esPK->vWert = asPatPK;
            // A refused or failed patient delete leaves the examination deleted; the failed statement itself
            // is undone by the engine.
            ok = patient->DeleteFromDB(&db, TDataSetList{}, &tr);
        }
        if (vorSpeicherCommit())
            vorSpeicherCommit()();
        try {
            tr.commit();
        } catch (const fb::CommitOutcomeUnknown& e) {
            debugOutput(QStringLiteral("UntersuchungUndLeerenPatientenLoeschen: Commit ohne Antwort: %1")
                            .arg(e.message()));
            // The patient's row when his delete went with the examination's (his delete takes every row
            // naming him, the examination's too), else the examination's: gone only when the whole
            // transaction was committed, or when another desk deleted it after this one ended, deleted either
            // way.
            const Speicherstand zeile =
                SpeicherstandKlaeren(verbindung, ok ? static_cast<const TDBObject&>(*patient)
                                                    : static_cast<const TDBObject&>(*us));
            // "„Ruhe-EKG vom 03.12.2026“ des Patienten „…“", as far as known.
            const QString desPatienten =
                (us->shownAs.isEmpty() ? QString() : QStringLiteral("\u201E%1\u201C ").arg(us->shownAs)) +
                (wer.isEmpty() ? QStringLiteral("des Patienten")
                               : QStringLiteral("des Patienten \u201E%1\u201C").arg(wer));
            const bool geloescht = loeschStandMelden(
                "UntersuchungUndLeerenPatientenLoeschen", GeloeschtLaut(zeile),
                ok ? QString::fromUtf8(
                         "Die Untersuchung %1 und der Patient selbst sind trotzdem gelöscht; Sie "
                         "brauchen sie nicht noch einmal zu löschen.")
                         .arg(desPatienten)
                   : QString::fromUtf8(
                         "Die Untersuchung %1 ist trotzdem gelöscht; Sie brauchen sie nicht noch "
                         "einmal zu löschen.")
                         .arg(desPatienten),
                QString::fromUtf8(
                    "Die Untersuchung %1 wurde nicht gelöscht%2. Bitte löschen Sie sie erneut, sobald "
                    "die Verbindung wieder steht.")
                    .arg(desPatienten, ok ? QString::fromUtf8(", der Patient selbst auch nicht") : QString()),
                ok ? QString::fromUtf8(
                         "Ob die Untersuchung %1 und der Patient selbst gelöscht wurden, ist nicht "
                         "bekannt. Bitte sehen Sie, sobald die Verbindung wieder steht, in der "
                         "Patientenliste und in den Untersuchungen des Patienten nach, bevor Sie "
                         "erneut löschen.")
                         .arg(desPatienten)
                   : QString::fromUtf8(
                         "Ob die Untersuchung %1 gelöscht wurde, ist nicht bekannt. Bitte sehen Sie, "
                         "sobald die Verbindung wieder steht, in den Untersuchungen des Patienten "
                         "nach, ob sie dort noch steht, bevor Sie sie erneut löschen.")
                         .arg(desPatienten));
            if (!geloescht)
                return false;
        }
        RohdatenAufraeumen();
        return ok;
    } catch (const std::exception& e) {
        showError(loeschFehlerText(e, &db, imKasten));
        return false;
    }
}

} // namespace orv
