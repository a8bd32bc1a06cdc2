// A patient's chip card and a training group's places, written by key from the training windows: each
// only while the row still holds what the workstation saw.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/PatientLock.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Win1252.h"

namespace orv {

namespace {

constexpr int kGruppenPlaetze = 32;

// The place-list blob's lines (split at CR LF, CR or LF), trimmed and padded to every place.
QStringList plaetze(const QByteArray& bytes) {
    QStringList lines;
    if (!bytes.isEmpty()) {
        QString text = fromWin1252(bytes);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        lines = text.split(QLatin1Char('\n'));
    }
    for (QString& line : lines)
        line = line.trimmed();
    while (lines.size() < kGruppenPlaetze)
        lines << QString();
    return lines;
}

QString gruppenName(const QString& name) {
    return name.trimmed().isEmpty() ? QStringLiteral("(ohne Namen)") : name.trimmed();
}

// A place as staff know it: free, or its patient by name and birth date; a patient no longer stored by
// the name the place shows.
QString platzText(fb::Attachment& db, fb::Transaction& tr, const QString& key, const QString& name) {
    if (key.isEmpty())
        return name.isEmpty() ? QStringLiteral("frei") : name;
    const QString gespeichert = patientForBox(db, tr, key);
    if (gespeichert != key)
        return gespeichert;
    return name.isEmpty() ? QStringLiteral("ein Patient, der nicht mehr gespeichert ist") : name;
}

// Commits tr. The connection's number is taken before, since a connection that loses the commit's answer
// can tell nothing more; a commit without an answer is then looked up by `nachsehen` with that number,
// and its answer is the result.
bool commitOderNachsehen(fb::Transaction& tr, qint64 verbindung, const std::function<void()>& vorCommit,
                         const char* vorgang, const std::function<bool(qint64)>& nachsehen) {
    if (vorCommit)
        vorCommit();
    try {
        tr.commit();
    } catch (const fb::CommitOutcomeUnknown& e) {
        debugOutput(QLatin1String(vorgang) + QStringLiteral(": Commit ohne Antwort: ") + e.message());
        return nachsehen(verbindung);
    }
    return true;
}

std::function<void(TExtDBKomplett::ChipKartenSchritt)>& chipKarteSchritt() {
    static std::function<void(TExtDBKomplett::ChipKartenSchritt)> hook;
    return hook;
}

void chipKarteSchrittMelden(TExtDBKomplett::ChipKartenSchritt schritt) {
    if (chipKarteSchritt())
        chipKarteSchritt()(schritt);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Chip cards

void TExtDBKomplett::setChipKarteSchrittForTesting(std::function<void(ChipKartenSchritt)> hook) {
    chipKarteSchritt() = std::move(hook);
}

// The number comes from a generator that never hands one out twice. The patient's row lock keeps every
// save of his training key data through this component away; a writer outside it (another program, a
// list post, an administrator's SQL) takes no patient lock, so the card's own row is locked with its read:
// what is compared there is what the last committed writer left, and nobody can change it before this
// commit. Read committed, so that the read sees a number committed while this workstation waited.
bool TExtDBKomplett::ChipKarteSpeichern(const QString& asPatSur, const QString& asAnzeigeName,
                                        const ChipKartenStand& gesehen, qint32 nNummer,
                                        const QString& wasNicht) {
    if (asPatSur.isEmpty() || !dmPat)
        return false;
    const QString was = wasNicht.isEmpty()
                            ? QStringLiteral("Die Chipkartennummer %1 wurde nicht gespeichert.").arg(nNummer)
                            : wasNicht;
    OnDemand verbindung(*this);
    if (!verbindung.connected())
        return false;
    fb::Attachment& db = dmPat->ibdbZelkova;
    QString grund;
    try {
        fb::Transaction tr(&db, fb::Transaction::readCommittedParams());
        tr.start();
        const auto nichtFrei = [&] {
            const QString text = patientLockTimedOutText(was, patientForBox(db, tr, asPatSur));
            tr.rollback();
            showError(text);
            return false;
        };
        switch (lockPatient(db, tr, asPatSur, this)) {
        case PatientLock::Held:
            break;
        case PatientLock::Gone:
            grund = QStringLiteral("Der Patient \"%1\" ist nicht mehr in der Datenbank; er wurde inzwischen "
                                   "gelöscht.")
                        .arg(asAnzeigeName);
            break;
        case PatientLock::TimedOut:
            return nichtFrei();
        }
        if (grund.isEmpty()) {
            chipKarteSchrittMelden(ChipKartenSchritt::PatientGehalten);
            switch (lockRow(db, tr, QStringLiteral("TBPATTRKDAT_"), QStringLiteral("VCPATSUR_"), asPatSur,
                            this)) {
            case PatientLock::Held:
                break;
            case PatientLock::Gone:
                grund =
                    QStringLiteral("Die Trainingsparameter des Patienten \u201E%1\u201C wurden inzwischen "
                                   "gelöscht.")
                        .arg(patientForBox(db, tr, asPatSur));
                break;
            case PatientLock::TimedOut:
                return nichtFrei();
            }
        }
        if (grund.isEmpty()) {
            fb::Statement st(&db, &tr);
            st.setSql(QStringLiteral("select NCHIPKARTE_ from TBPATTRKDAT_ where VCPATSUR_ = :PAT"));
            st.param(QStringLiteral("PAT")).setString(asPatSur);
            st.execute();
            const qint32 jetzt = !st.next() || st.field(0).isNull() ? 0 : st.field(0).asInteger();
            st.close();
            if (jetzt != gesehen.nummer) {
                const QString patient = patientForBox(db, tr, asPatSur);
                grund =
                    jetzt == 0
                        ? QStringLiteral("Dem Patienten \u201E%1\u201C wurde inzwischen an anderer Stelle "
                                         "die Chipkarte entzogen.")
                              .arg(patient)
                        : QStringLiteral("Dem Patienten \u201E%1\u201C wurde inzwischen an anderer Stelle "
                                         "die Chipkarte Nr. %2 zugeordnet; diese Karte "
                                         "gilt weiter.")
                              .arg(patient, QString::number(jetzt));
            }
        }
        if (!grund.isEmpty()) {
            tr.rollback();
            debugOutput(
                QStringLiteral("ChipKarteSpeichern: %1 fuer %2 abgelehnt").arg(nNummer).arg(asPatSur));
            showError(was + QStringLiteral("\n\n") + grund);
            return false;
        }
        chipKarteSchrittMelden(ChipKartenSchritt::KarteGelesen);
        fb::Statement up(&db, &tr);
        up.setSql(QStringLiteral("update TBPATTRKDAT_ set NCHIPKARTE_ = :NR where VCPATSUR_ = :PAT"));
        up.param(QStringLiteral("NR")).setInteger(nNummer);
        up.param(QStringLiteral("PAT")).setString(asPatSur);
        up.execute();
        up.close();
        return commitOderNachsehen(
            tr, ServerVerbindung(), vorSpeicherCommit(), "ChipKarteSpeichern", [&](qint64 alteVerbindung) {
                return KarteNachUnbeantwortetemCommit(asPatSur, asAnzeigeName, nNummer, alteVerbindung);
            });
    } catch (const std::exception& e) {
        // The transaction's destructor has rolled back what was written, and so does the engine for a
        // connection that broke before the commit.
        debugOutput(QStringLiteral("ChipKarteSpeichern: ") + messageOf(e));
        const auto* fe = dynamic_cast<const fb::FbError*>(&e);
        showError((fe != nullptr && fe->isConnectionLost()) || KeineAntwort()
                      ? was + QStringLiteral("\n\n") + VerbindungUnterbrochenText(DbVorgang::Speichern)
                      : was);
        return false;
    }
}

// The card number comes from a generator that never hands one out twice: found at the patient once the
// server has let go of the connection that sent the commit, it is there because that commit was carried
// out; not found, the engine has rolled the commit back with the connection (or another workstation has
// given him a card since, which is then the one that holds).
bool TExtDBKomplett::KarteNachUnbeantwortetemCommit(const QString& asPatSur, const QString& asAnzeigeName,
                                                    qint32 nNummer, qint64 alteVerbindung) {
    const Speicherstand stand = ZeileNachsehen(
        alteVerbindung,
        QStringLiteral("select count(*) from TBPATTRKDAT_ where VCPATSUR_ = :SUR and NCHIPKARTE_ = %1")
            .arg(nNummer),
        asPatSur);
    const QString unterbrochen = QString::fromUtf8(
        "Die Verbindung zum Datenbankserver ist beim Abschließen des Speicherns unterbrochen worden. ");
    switch (stand) {
    case Speicherstand::Gespeichert:
        showError(unterbrochen + QString::fromUtf8("Die Chipkartennummer %1 ist trotzdem für den Patienten "
                                                   "\u201E%2\u201C gespeichert; Sie brauchen sie nicht noch "
                                                   "einmal zu speichern.")
                                     .arg(nNummer)
                                     .arg(asAnzeigeName));
        return true;
    case Speicherstand::NichtGespeichert:
        showError(unterbrochen + QString::fromUtf8("Die Chipkartennummer %1 wurde für den Patienten "
                                                   "\u201E%2\u201C nicht gespeichert. Bitte wiederholen Sie "
                                                   "den Vorgang, sobald die Verbindung wieder steht.")
                                     .arg(nNummer)
                                     .arg(asAnzeigeName));
        return false;
    case Speicherstand::Unbekannt:
        break;
    }
    showError(
        unterbrochen +
        QString::fromUtf8("Ob die Chipkartennummer %1 für den Patienten \u201E%2\u201C gespeichert "
                          "wurde, ist nicht bekannt. Bitte sehen Sie, sobald die Verbindung wieder steht, "
                          "in den Trainingsdaten des Patienten nach, welche Chipkarte er hat, bevor Sie "
                          "eine Karte erneut zuordnen.")
            .arg(nNummer)
            .arg(asAnzeigeName));
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Training groups

TExtDBKomplett::TrGruppenStand TExtDBKomplett::TrGruppenStandAus(const QString& name, const QByteArray& keys,
                                                                 const QByteArray& namen) {
    return {name.trimmed(), plaetze(keys), plaetze(namen)};
}

// The group's row lock, taken before its contents are read, is what every save of the group takes first
// (the record's update locks the row before it writes the places): the contents read under it are the
// last committed ones and stay so until this commit.
bool TExtDBKomplett::TrGruppeLoeschen(const QString& asGrSur, const TrGruppenStand& gesehen) {
    if (asGrSur.isEmpty() || !dmPat)
        return false;
    const QString was = QStringLiteral("Die Trainingsgruppe \u201E%1\u201C wurde nicht gelöscht")
                            .arg(gruppenName(gesehen.name));
    OnDemand verbindung(*this);
    if (!verbindung.connected())
        return false;
    fb::Attachment& db = dmPat->ibdbZelkova;
    try {
        fb::Transaction tr(&db);
        tr.start();
        auto leased = db.statementCache().take(
            tr, QStringLiteral("select VCNAME_, BLPATIENTENKEYS_, BLPATIENTENNAMEN_ from TBRTRAINGRUPPE_ "
                               "where VCSURROGAT_ = :GR with lock"));
        if (!leased.fetchFirst([&](fb::Statement& st) { st.param(QStringLiteral("GR")).setString(asGrSur); })) {
            // Deleted at another workstation: what was asked for is done.
            leased->close();
            tr.rollback();
            return true;
        }
        // Taken only now: the read may have been prepared anew.
        fb::Statement& st = *leased;
        const TrGruppenStand jetzt =
            TrGruppenStandAus(st.field(0).asString(), st.field(1).asByteArray(), st.field(2).asByteArray());
        st.close();
        QStringList geaendert;
        if (jetzt.name != gesehen.name)
            geaendert << QStringLiteral("Name: jetzt \u201E%1\u201C").arg(gruppenName(jetzt.name));
        for (int i = 0; i < kGruppenPlaetze; ++i) {
            const QString keyGesehen = gesehen.keys.value(i);
            const QString nameGesehen = gesehen.namen.value(i);
            if (jetzt.keys[i] == keyGesehen && jetzt.namen[i] == nameGesehen)
                continue;
            geaendert << QStringLiteral("Platz %1: jetzt %2, vorher %3")
                             .arg(i + 1)
                             .arg(platzText(db, tr, jetzt.keys[i], jetzt.namen[i]),
                                  platzText(db, tr, keyGesehen, nameGesehen));
        }
        if (!geaendert.isEmpty()) {
            tr.rollback();
            debugOutput(QStringLiteral("TrGruppeLoeschen: %1 abgelehnt, geaendert").arg(asGrSur));
            showError(was + QStringLiteral(": Sie wurde inzwischen an anderer Stelle geändert:\n") +
                      geaendert.join(QLatin1Char('\n')) +
                      QStringLiteral("\n\nBitte prüfen Sie die Gruppe und löschen Sie sie dann erneut."));
            return false;
        }
        auto leasedDel = db.statementCache().take(
            tr, QStringLiteral("delete from TBRTRAINGRUPPE_ where VCSURROGAT_ = :GR"));
        fb::Statement& del = *leasedDel;
        del.param(QStringLiteral("GR")).setString(asGrSur);
        del.execute();
        del.close();
        return commitOderNachsehen(
            tr, ServerVerbindung(), vorSpeicherCommit(), "TrGruppeLoeschen", [&](qint64 alteVerbindung) {
                return GruppeNachUnbeantwortetemCommit(asGrSur, gruppenName(gesehen.name), alteVerbindung);
            });
    } catch (const fb::FbError& e) {
        debugOutput(QStringLiteral("TrGruppeLoeschen: ") + messageOf(e));
        if (e.isConnectionLost() || KeineAntwort()) {
            // The engine rolls back what a broken connection left uncommitted.
            showError(was + QStringLiteral(": ") + VerbindungUnterbrochenText(DbVorgang::Loeschen));
            return false;
        }
        if (e.isLockConflict()) {
            showError(was +
                      QStringLiteral(": Sie wird gerade an anderer Stelle gespeichert. An der "
                                     "Datenbank wurde nichts verändert. Bitte versuchen Sie es in einem "
                                     "Moment erneut."));
            return false;
        }
        showError(was + QStringLiteral(": Die Datenbank hat das Löschen abgelehnt. An der Datenbank wurde "
                                       "nichts verändert."));
        return false;
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("TrGruppeLoeschen: ") + messageOf(e));
        showError(KeineAntwort()
                      ? was + QStringLiteral(": ") + VerbindungUnterbrochenText(DbVorgang::Loeschen)
                      : was + QStringLiteral(": Die Datenbank hat das Löschen abgelehnt. An der Datenbank "
                                             "wurde nichts verändert."));
        return false;
    }
}

// A group's key comes from a generator that never hands one out twice: once the server has let go of the
// connection that sent the commit, a group no longer found is deleted (by that commit, or by another
// workstation since), one still found was not.
bool TExtDBKomplett::GruppeNachUnbeantwortetemCommit(const QString& asGrSur, const QString& name,
                                                     qint64 alteVerbindung) {
    const Speicherstand stand = ZeileNachsehen(
        alteVerbindung, QStringLiteral("select count(*) from TBRTRAINGRUPPE_ where VCSURROGAT_ = :SUR"),
        asGrSur);
    const QString unterbrochen = QString::fromUtf8(
        "Die Verbindung zum Datenbankserver ist beim Abschließen des Löschens unterbrochen worden. ");
    switch (stand) {
    case Speicherstand::NichtGespeichert:
        showError(unterbrochen +
                  QString::fromUtf8("Die Trainingsgruppe \u201E%1\u201C ist trotzdem gelöscht.").arg(name));
        return true;
    case Speicherstand::Gespeichert:
        showError(unterbrochen + QString::fromUtf8("Die Trainingsgruppe \u201E%1\u201C wurde nicht gelöscht. "
                                                   "Bitte löschen Sie sie erneut, sobald die Verbindung "
                                                   "wieder steht.")
                                     .arg(name));
        return false;
    case Speicherstand::Unbekannt:
        break;
    }
    showError(unterbrochen + QString::fromUtf8("Ob die Trainingsgruppe \u201E%1\u201C gelöscht wurde, ist "
                                               "nicht bekannt. Bitte sehen Sie, sobald die Verbindung wieder "
                                               "steht, in der Liste der Trainingsgruppen nach, ob sie noch "
                                               "dort steht, bevor Sie sie erneut löschen.")
                                 .arg(name));
    return false;
}

} // namespace orv
