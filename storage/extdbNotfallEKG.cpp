// Filing an emergency ECG under the patient it was recorded for.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/PatientLock.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"

namespace orv {

namespace {

const char* const kNotfallEkgStandSql =
    "select VCPATSUR_, VCEREIGNIS_, DTCREATEDATUM_, RDB$RECORD_VERSION from TBPATEREIGNIS_ "
    "where VCSURROGAT_ = :SUR";

TExtDBKomplett::UntersuchungsStand notfallEkgStand(fb::Attachment& db, fb::Transaction& tr,
                                                   const QString& key) {
    TExtDBKomplett::UntersuchungsStand stand;
    fb::Statement st(&db, &tr);
    st.setSql(QLatin1String(kNotfallEkgStandSql));
    st.param(QStringLiteral("SUR")).setString(key);
    st.execute();
    if (st.next()) {
        stand.patient = st.field(0).asString();
        stand.ereignis = st.field(1).asString();
        stand.datum = wallClockFromVariant(st.field(2).asVariant());
        stand.version = st.field(3).asInt64();
    }
    st.close();
    return stand;
}

// "Das EKG vom 01.02.2027 09:00", the date as staff saw it in the list.
QString dasEkg(const QDateTime& datum) {
    if (!datum.isValid())
        return QStringLiteral("Das EKG");
    return QStringLiteral("Das EKG vom %1").arg(datum.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
}

// "Ruhe-EKG vom 01.02.2027 09:00": the ECG's kind as the examination list names it and its date as staff
// saw it there; the date alone where the kind has no name.
QString ekgFuerKasten(fb::Attachment& db, fb::Transaction& tr, const QString& ereignis,
                      const QDateTime& datum) {
    QString art;
    try {
        fb::Statement st(&db, &tr);
        st.setSql(QStringLiteral(
            "select VCTEXTKURZ_ from TBSTRINGSINT_ where VCKUERZEL_ = :ART and VCSPRACHE_ = 'D'"));
        st.param(QStringLiteral("ART")).setString(ereignis);
        st.execute();
        if (st.next() && !st.field(0).isNull())
            art = st.field(0).asString().trimmed();
        st.close();
    } catch (const std::exception& e) {
        // Named by its date alone then; the assignment goes on.
        debugOutput(QStringLiteral("NotfallEKGZuordnen: Art für die Meldung: ") + messageOf(e));
    }
    const QString vom = datum.isValid()
                            ? QStringLiteral("vom %1").arg(datum.toString(QStringLiteral("dd.MM.yyyy HH:mm")))
                            : QString();
    if (art.isEmpty())
        return vom;
    return vom.isEmpty() ? art : art + QLatin1Char(' ') + vom;
}

} // namespace

TExtDBKomplett::UntersuchungsStand TExtDBKomplett::UntersuchungsStandLesen(const QString& asUSur) {
    if (asUSur.isEmpty() || !dmPat || !dmPat->ibdbZelkova.connected())
        return {};
    try {
        fb::Transaction tr(&dmPat->ibdbZelkova, fb::Transaction::readOnlyCommittedParams());
        tr.start();
        UntersuchungsStand stand = notfallEkgStand(dmPat->ibdbZelkova, tr, asUSur);
        tr.commit();
        return stand;
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("UntersuchungsStandLesen: ") + messageOf(e));
        return {};
    }
}

// Two workstations may assign the same emergency ECG at once, each to its own patient. Both hold the
// emergency patient's row before they read the ECG's, so the second waits for the first to commit and
// then reads the ECG's row as the first left it: it names the first one's patient, and the second is
// told so instead of moving it on. The target's row is held too, so that a delete of him cannot run
// beside the move and leave rows naming nobody.
bool TExtDBKomplett::NotfallEKGZuordnen(const QString& asEKGSur, const UntersuchungsStand& gesehen,
                                        const QString& asZielPatSur, const QString& asZielName) {
    if (asEKGSur.isEmpty() || asZielPatSur.isEmpty() || !dmPat)
        return false;
    const QString was = QStringLiteral("Das Notfall-EKG wurde nicht zugeordnet");
    const QString geloescht =
        was + QStringLiteral(": %1 ist nicht mehr in der Datenbank; es wurde inzwischen gelöscht.")
                  .arg(dasEkg(gesehen.datum));
    if (gesehen.patient.isEmpty()) {
        showError(geloescht);
        return false;
    }
    OnDemand verbindung(*this);
    if (!verbindung.connected())
        return false;
    fb::Attachment& db = dmPat->ibdbZelkova;
    QString refused;
    try {
        fb::Transaction tr(&db);
        tr.start();
        // Known before the commit, for its box should it lose its answer (a connection that lost it can
        // tell nothing more), and read before the patients are held.
        const qint64 verbindung = ServerVerbindung();
        const QString ekg = ekgFuerKasten(db, tr, gesehen.ereignis, gesehen.datum);
        const QString ziel = patientForBox(db, tr, asZielPatSur);
        // Both held until the commit or the rollback of tr, taken in the order of their keys: two
        // assignments in opposite directions then never hold one each and wait for the other's. A Gone
        // emergency patient took his ECGs with him, which the row check below reports.
        bool notfallWeg = false;
        const PatientsLock locks = lockPatients(db, tr, {gesehen.patient, asZielPatSur}, this);
        switch (locks.lock) {
        case PatientLock::Held:
            break;
        case PatientLock::Gone:
            if (locks.key == asZielPatSur)
                refused =
                    was + QStringLiteral(": Der Patient \"%1\" ist nicht mehr in der Datenbank; er wurde "
                                         "inzwischen gelöscht.")
                              .arg(asZielName);
            else
                notfallWeg = true;
            break;
        case PatientLock::TimedOut:
            refused = patientLockTimedOutText(was, patientForBox(db, tr, locks.key));
            break;
        }
        if (refused.isEmpty()) {
            // Read committed under the locks: what another workstation's assignment committed is seen.
            const UntersuchungsStand jetzt = notfallEkgStand(db, tr, asEKGSur);
            if (jetzt.patient.isEmpty()) {
                refused = geloescht;
            } else if (jetzt.patient != gesehen.patient) {
                refused = was + QStringLiteral(": %1 wurde inzwischen an anderer Stelle dem "
                                               "Patienten \"%2\" zugeordnet.")
                                    .arg(dasEkg(gesehen.datum), patientForBox(db, tr, jetzt.patient));
            } else if (jetzt.version != gesehen.version &&
                       (jetzt.ereignis != gesehen.ereignis || jetzt.datum != gesehen.datum)) {
                // The engine's row version says whether the row was written since it was seen; only
                // then do its values decide, as another workstation's lock renews the version too.
                refused = was + QStringLiteral(": %1 wurde inzwischen an anderer Stelle geändert. "
                                               "Bitte wählen Sie es erneut aus.")
                                    .arg(dasEkg(gesehen.datum));
            } else if (notfallWeg) {
                // The target's lock was not taken after him; nothing is moved without it.
                refused = geloescht;
            }
        }
        if (!refused.isEmpty()) {
            tr.rollback();
            debugOutput(
                QStringLiteral("NotfallEKGZuordnen: %1 nach %2 abgelehnt").arg(asEKGSur, asZielPatSur));
            showError(refused);
            return false;
        }
        fb::Statement sp(&db, &tr);
        sp.setSql(QStringLiteral("execute procedure SPCHANGEREKGPATIENT_(:EKG, :PAT)"));
        sp.param(QStringLiteral("EKG")).setString(asEKGSur);
        sp.param(QStringLiteral("PAT")).setString(asZielPatSur);
        sp.execute();
        sp.close();
        if (vorSpeicherCommit())
            vorSpeicherCommit()();
        try {
            tr.commit();
        } catch (const fb::CommitOutcomeUnknown& e) {
            debugOutput(QStringLiteral("NotfallEKGZuordnen: Commit ohne Antwort: %1").arg(e.message()));
            return NotfallEkgNachUnbeantwortetemCommit(asEKGSur, ekg, asZielPatSur, ziel, verbindung);
        }
        return true;
    } catch (const fb::FbError& e) {
        // The transaction's destructor has rolled back whatever the procedure had moved. A write that
        // holds one of the ECG's rows without the emergency patient's (a findings editor still open)
        // is met here rather than waited for.
        debugOutput(QStringLiteral("NotfallEKGZuordnen: ") + messageOf(e));
        if (e.isLockConflict()) {
            showError(was +
                      QStringLiteral(": %1 wird gerade an anderer Stelle bearbeitet. An der "
                                     "Datenbank wurde nichts verändert. Bitte versuchen Sie es in einem "
                                     "Moment erneut.")
                          .arg(dasEkg(gesehen.datum)));
            return false;
        }
        showError(was + QStringLiteral(": Die Datenbank hat die Änderung abgelehnt. An der Datenbank wurde "
                                       "nichts verändert."));
        return false;
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("NotfallEKGZuordnen: ") + messageOf(e));
        showError(was + QStringLiteral(": Die Datenbank hat die Änderung abgelehnt. An der Datenbank wurde "
                                       "nichts verändert."));
        return false;
    }
}

// The assignment's commit got no answer. Once the server has let go of the connection that sent it (the
// look-up ends it in MON$ATTACHMENTS, whose numbers the engine hands out once per database), the ECG's row
// tells the outcome: the engine commits the move of the ECG and its parts whole or not at all and rolls back
// what an ended connection left open, and the ECG's key is never handed out again. A row naming the target
// then belongs to him (by this commit or by another desk's assignment to him after it); one naming anyone
// else, or none, is not his.
bool TExtDBKomplett::NotfallEkgNachUnbeantwortetemCommit(const QString& asEKGSur, const QString& ekg,
                                                         const QString& asZielPatSur, const QString& ziel,
                                                         qint64 alteVerbindung) {
    const Speicherstand stand =
        ZeileNachsehen(dmPat->ibdbZelkova, alteVerbindung,
                       QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = :SUR and "
                                      "VCPATSUR_ = :PAT"),
                       asEKGSur, {{QStringLiteral("PAT"), asZielPatSur}});
    debugOutput(QStringLiteral("NotfallEKGZuordnen: %1")
                    .arg(stand == Speicherstand::Gespeichert        ? QStringLiteral("zugeordnet")
                         : stand == Speicherstand::NichtGespeichert ? QStringLiteral("nicht zugeordnet")
                                                                    : QStringLiteral("unbekannt")));
    const QString dasEkg = ekg.isEmpty() ? QStringLiteral("das Notfall-EKG")
                                         : QStringLiteral("das Notfall-EKG \u201E%1\u201C").arg(ekg);
    const QString DasEkg = QLatin1Char('D') + dasEkg.mid(1);
    const QString demPatienten = ziel.isEmpty() ? QStringLiteral("dem Patienten")
                                                : QStringLiteral("dem Patienten \u201E%1\u201C").arg(ziel);
    const QString desPatienten = ziel.isEmpty() ? QStringLiteral("des Patienten")
                                                : QStringLiteral("des Patienten \u201E%1\u201C").arg(ziel);
    QString text = QString::fromUtf8("Die Verbindung zum Datenbankserver ist beim Abschließen der Zuordnung "
                                     "unterbrochen worden. ");
    switch (stand) {
    case Speicherstand::Gespeichert:
        text += QString::fromUtf8("%1 ist trotzdem %2 zugeordnet; Sie brauchen es nicht noch einmal "
                                  "zuzuordnen.")
                    .arg(DasEkg, demPatienten);
        break;
    case Speicherstand::NichtGespeichert:
        text += QString::fromUtf8("%1 wurde %2 nicht zugeordnet. Bitte ordnen Sie es erneut zu, sobald die "
                                  "Verbindung wieder steht.")
                    .arg(DasEkg, demPatienten);
        break;
    case Speicherstand::Unbekannt:
        text += QString::fromUtf8("Ob %1 %2 zugeordnet wurde, ist nicht bekannt. Bitte sehen Sie, sobald "
                                  "die Verbindung wieder steht, in den Untersuchungen %3 nach, ob es dort "
                                  "steht, bevor Sie es erneut zuordnen.")
                    .arg(dasEkg, demPatienten, desPatienten);
        break;
    }
    showError(text);
    return stand == Speicherstand::Gespeichert;
}

} // namespace orv
