// Writing changed examinations back: the dispatcher and the typed updates with their sub-record stamps.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/RecordSnapshot.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/CancelWatch.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/WriteInProgress.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "storage/StorageInternal.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <optional>

namespace orv {

// A failure here changes nothing more: the server rolls back the transaction of a connection it has ended.
void rollbackQuietly(fb::Transaction& tr) noexcept {
    try {
        if (tr.active())
            tr.rollback();
    } catch (...) {
    }
}

void TExtDBKomplett::UpdateStempel(TDBObject* teil, const QString& asEreignis) const {
    if (teil == nullptr)
        return;
    teil->EsName(QStringLiteral("Ereignis"))->vWert = asEreignis;
    teil->EsName(QStringLiteral("SWName"))->vWert = asSoftwareName;
    teil->EsName(QStringLiteral("SWVersion"))->vWert = GetasSoftwareVersion();
}

bool TExtDBKomplett::UpdateUntersuchung(TUntersuchung* usDaten) {
    if (usDaten == nullptr)
        return false;
    // The save dispatcher's order; TRuheEKGNK derives from TRuheEKG.
    if (auto* u = dynamic_cast<TRuheEKGNK*>(usDaten))
        return UpdateRuheEKGNK(u);
    if (auto* u = dynamic_cast<TRuheEKG*>(usDaten))
        return UpdateRuheEKG(u);
    if (auto* u = dynamic_cast<TBelastungsEKG*>(usDaten))
        return UpdateBelastungsEKG(u);
    if (auto* u = dynamic_cast<TRhythmusEKG*>(usDaten))
        return UpdateRhythmusEKG(u);
    if (auto* u = dynamic_cast<TRehaTraining*>(usDaten))
        return UpdateRehaTraining(u);
    if (auto* u = dynamic_cast<TRTAuswertung*>(usDaten))
        return UpdateRehaTrainingsAuswertung(u);
    if (auto* u = dynamic_cast<TLangzeitBlutdruckMessung*>(usDaten))
        return UpdateLangzeitBlutdruckMessung(u);
    if (auto* u = dynamic_cast<TLangzeitEKG*>(usDaten))
        return UpdateLangzeitEKG(u);
    if (auto* u = dynamic_cast<TSpirometrie*>(usDaten))
        return UpdateSpirometrie(u);
    if (auto* u = dynamic_cast<TIPNTest*>(usDaten))
        return UpdateIPNTest(u);
    if (auto* u = dynamic_cast<TLaktatTest*>(usDaten))
        return UpdateLaktatTest(u);
    if (auto* u = dynamic_cast<TArchivUntersuchung*>(usDaten))
        return UpdateArchivUntersuchung(u);
    return false;
}

// The update pattern. Exclusive like the saves: it writes in the shared default transaction and pumps
// events while it writes. Keys and patient stay as loaded. The default transaction ends on every way
// out (committed only when the examination's update reported success), so nothing half-written is
// left for the next operation's "commit an active transaction". Sub-records a parameters-only read
// skipped are left out of the write by the examination (their stored blobs stay as they are).
bool TExtDBKomplett::Aktualisiere(const char* operation, TUntersuchung* usDaten,
                                  std::initializer_list<std::pair<TDBObject*, const char*>> stempel) {
    if (usDaten == nullptr)
        return false;
    ExklusiverVorgang vorgang(*this, operation);
    if (vorgang.abgelehnt())
        return false;
    WriteInProgress schreibt;

    bool ok = false;
    std::optional<QString> fehler;
    {
        // The refusal is told once the transaction has ended, and replaced when the patient turns out to
        // have been deleted meanwhile.
        DeferredBoxes boxes;
        BusyCursor cursor;
        QCoreApplication::processEvents();
        OnDemand verbindung(*this);
        if (verbindung.connected() && dmPat) {
            fb::Transaction& tr = dmPat->ibtaDefault;
            auto setzeKomponente = [&] {
                usDaten->edbUntersuchung = this;
                usDaten->nProgressSleep = nSleepTime;
                usDaten->dmPatAkt = dmPat.get();
            };
            try {
                setzeKomponente();
                for (const auto& [teil, code] : stempel)
                    UpdateStempel(teil, QString::fromLatin1(code));
                if (tr.active())
                    tr.commit();
                tr.start();
                // Known before the commit: a connection that loses the commit's answer can tell nothing
                // more.
                const qint64 alteVerbindung = ServerVerbindung();
                bool ohneAntwort = false;
                setzeKomponente();
                ok = usDaten->UpdateInDB(&dmPat->ibdbZelkova, TDataSetList{}, &tr);
                if (tr.active()) {
                    if (ok) {
                        const std::vector<GeschriebeneZeile> zeilen = GeschriebeneZeilen(*usDaten, tr);
                        if (vorSpeicherCommit())
                            vorSpeicherCommit()();
                        try {
                            tr.commit();
                        } catch (const fb::CommitOutcomeUnknown& e) {
                            debugOutput(QStringLiteral("%1: Commit ohne Antwort: %2")
                                            .arg(QString::fromLatin1(operation), e.message()));
                            ok = NachUnbeantwortetemUpdate(operation, *usDaten, zeilen, alteVerbindung);
                            ohneAntwort = true;
                            // Found stored: what the update wrote is the rows' own, as after a commit with
                            // an answer; a rollback would make the next edit here take its own values for
                            // another desk's.
                            if (ok && tr.active())
                                tr.forgetCommitted();
                        }
                    } else {
                        // The refusal has its box; a rollback that fails because the connection is gone
                        // has nothing to add (the server ends the transaction of a lost connection).
                        rollbackQuietly(tr);
                    }
                }
                // A commit without an answer was told by its own look-up, over a connection of its own.
                if (!ok && !ohneAntwort && usDaten->PatientInzwischenGeloescht(&dmPat->ibdbZelkova)) {
                    boxes.discard();
                    showError(usDaten->PatientGeloeschtText());
                }
            } catch (const std::exception& e) {
                rollbackQuietly(tr);
                ok = false;
                fehler = messageOf(e);
            } catch (...) {
                rollbackQuietly(tr);
                throw;
            }
        }
    }
    if (fehler)
        showError(*fehler);
    QCoreApplication::processEvents();
    return ok;
}

std::vector<TExtDBKomplett::GeschriebeneZeile>
TExtDBKomplett::GeschriebeneZeilen(const TUntersuchung& usDaten, const fb::Transaction& tr) {
    std::vector<GeschriebeneZeile> zeilen;
    std::vector<const TDBObject*> saetze{&usDaten};
    for (const TDBObject* teil : usDaten.Teile())
        if (teil != nullptr)
            saetze.push_back(teil);
    for (const TDBObject* satz : saetze) {
        GeschriebeneZeile z;
        if (satz->snapshot() == nullptr || !satz->snapshot()->versionsIn(&tr, z.eigene, z.vorher))
            continue;
        z.tabelle = satz->asTabellenname;
        z.schluesselSpalte = satz->esPK->asFeldName;
        z.schluessel = keyText(satz->esPK.get());
        zeilen.push_back(std::move(z));
    }
    return zeilen;
}

// An update's commit that got no answer. Once the server has let go of the connection that sent it (the
// engine commits a transaction whole or not at all and rolls back what an ended connection left open),
// the versions of the rows it locked tell the outcome: a row at the update's own version (the engine's
// number of its transaction, given to no other) means the whole update was committed; a row still at a
// version it had before the update means nothing was (committed, the update would have made every row it
// locked its own at once, and a transaction that had committed before cannot write again). One such row
// is enough: a row whose version from before is not known here (the examination's own row after a save
// at this desk) tells neither. Anything else (rows another desk wrote after this transaction ended, or
// rows that say both) leaves it unknown.
TExtDBKomplett::Speicherstand
TExtDBKomplett::UpdatestandKlaeren(qint64 alteVerbindung, const TUntersuchung& usDaten,
                                   const std::vector<GeschriebeneZeile>& zeilen) const {
    if (zeilen.empty())
        return Speicherstand::Unbekannt;
    // Waits until the server has let go of the old connection (ending it when it still holds it); the
    // examination's row, which an update never deletes, is there whatever the outcome.
    if (SpeicherstandKlaeren(alteVerbindung, usDaten) == Speicherstand::Unbekannt)
        return Speicherstand::Unbekannt;
    debugOutput(
        QStringLiteral("Updatestand: die Versionen von %1 Zeilen werden nachgesehen").arg(zeilen.size()));
    try {
        // A connection of its own again, its connect and calls bounded with the window alive: the server may
        // stop answering again after the first look.
        storage_detail::NachsehVerbindung verbindung(dmPat->ibdbZelkova);
        fb::Attachment& nachsehen = verbindung.db();
        fb::Transaction tr(&nachsehen);
        tr.start();
        bool eigene = false;
        bool vorher = false;
        for (const GeschriebeneZeile& z : zeilen) {
            fb::Statement st(tr, QStringLiteral("select RDB$RECORD_VERSION from %1 where %2 = :SUR")
                                     .arg(z.tabelle, z.schluesselSpalte));
            st.param(QStringLiteral("SUR")).setString(z.schluessel);
            st.execute();
            if (!st.next())
                continue;
            const qint64 version = st.field(0).asInt64();
            st.close();
            QStringList bekannt;
            for (const qint64 v : z.vorher)
                bekannt << QString::number(v);
            debugOutput(QStringLiteral("Updatestand: %1 %2 Version %3, eigene %4, vorher %5")
                            .arg(z.tabelle, z.schluessel)
                            .arg(version)
                            .arg(z.eigene)
                            .arg(bekannt.join(QLatin1Char(' '))));
            if (version == z.eigene)
                eigene = true;
            else if (std::find(z.vorher.begin(), z.vorher.end(), version) != z.vorher.end())
                vorher = true;
        }
        tr.commit();
        if (eigene != vorher)
            return eigene ? Speicherstand::Gespeichert : Speicherstand::NichtGespeichert;
        return Speicherstand::Unbekannt;
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Updatestand: %1").arg(messageOf(e)));
    }
    return Speicherstand::Unbekannt;
}

bool TExtDBKomplett::NachUnbeantwortetemUpdate(const char* operation, const TUntersuchung& usDaten,
                                               const std::vector<GeschriebeneZeile>& zeilen,
                                               qint64 alteVerbindung) {
    const Speicherstand stand = UpdatestandKlaeren(alteVerbindung, usDaten, zeilen);
    debugOutput(QStringLiteral("%1: Updatestand %2")
                    .arg(QString::fromLatin1(operation))
                    .arg(stand == Speicherstand::Gespeichert        ? QStringLiteral("gespeichert")
                         : stand == Speicherstand::NichtGespeichert ? QStringLiteral("nicht gespeichert")
                                                                    : QStringLiteral("unbekannt")));
    const QString untersuchung = usDaten.quotedInBox().isEmpty()
                                     ? QStringLiteral("der Untersuchung")
                                     : QStringLiteral("der Untersuchung ") + usDaten.quotedInBox();
    QString text = QString::fromUtf8("Die Verbindung zum Datenbankserver ist beim Abschließen des Speicherns "
                                     "unterbrochen worden. ");
    switch (stand) {
    case Speicherstand::Gespeichert:
        text += QString::fromUtf8("Die Änderungen an %1 sind trotzdem vollständig gespeichert; Sie brauchen "
                                  "sie nicht noch einmal zu speichern.")
                    .arg(untersuchung);
        break;
    case Speicherstand::NichtGespeichert:
        text += QString::fromUtf8("Die Änderungen an %1 wurden nicht gespeichert. Die Daten bleiben im "
                                  "Programm erhalten: Bitte speichern Sie erneut, sobald die Verbindung "
                                  "wieder steht.")
                    .arg(untersuchung);
        break;
    case Speicherstand::Unbekannt:
        text +=
            QString::fromUtf8("Ob die Änderungen an %1 gespeichert wurden, ist nicht bekannt. Die Daten "
                              "bleiben im Programm erhalten. Bitte laden Sie die Untersuchung, sobald die "
                              "Verbindung wieder steht, und sehen Sie nach, ob die Änderungen dort "
                              "stehen, bevor Sie erneut speichern.")
                .arg(untersuchung);
        break;
    }
    showError(text);
    return stand == Speicherstand::Gespeichert;
}

bool TExtDBKomplett::UpdateRuheEKG(TRuheEKG* rekgDaten) {
    if (rekgDaten == nullptr)
        return false;
    return Aktualisiere("UpdateRuheEKG", rekgDaten, {{rekgDaten->uparAusw, "UREKGPARAUSW"}});
}

bool TExtDBKomplett::UpdateRuheEKGNK(TRuheEKGNK* rekgnkDaten) {
    if (rekgnkDaten == nullptr)
        return false;
    return Aktualisiere("UpdateRuheEKGNK", rekgnkDaten, {{rekgnkDaten->uparAusw, "UREKGNKPARAUSW"}});
}

bool TExtDBKomplett::UpdateBelastungsEKG(TBelastungsEKG* bekgDaten) {
    if (bekgDaten == nullptr)
        return false;
    return Aktualisiere("UpdateBelastungsEKG", bekgDaten,
                        {{bekgDaten->uparAusw, "UBEKGPARAUSW"},
                         {bekgDaten->blobSignal, "UBEKGSIGN"},
                         {bekgDaten->blobIKGSignal, "UBIKGSIGN"},
                         {bekgDaten->utrDat, "UBEKGTREND"},
                         {bekgDaten->blobVermessung, "UBEKGVERM"}});
}

bool TExtDBKomplett::UpdateRhythmusEKG(TRhythmusEKG* ryekgDaten) {
    if (ryekgDaten == nullptr)
        return false;
    return Aktualisiere("UpdateRhythmusEKG", ryekgDaten,
                        {{ryekgDaten->uparAusw, "URYEKGPARAUSW"},
                         {ryekgDaten->blobSignal, "URYEKGSIGN"},
                         {ryekgDaten->blobIKGSignal, "URYIKGSIGN"},
                         {ryekgDaten->utrDat, "URYEKGTREND"},
                         {ryekgDaten->blobVermessung, "URYEKGVERM"}});
}

bool TExtDBKomplett::UpdateLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten) {
    if (lbdmDaten == nullptr)
        return false;
    return Aktualisiere("UpdateLangzeitBlutdruckMessung", lbdmDaten,
                        {{lbdmDaten->lbdmParAufn, "ULBDMPARAUFN"},
                         {lbdmDaten->lbdmParAusw, "ULBDMPARAUSW"},
                         {lbdmDaten->bdMessdaten, "ULBDMDAT"}});
}

bool TExtDBKomplett::UpdateSpirometrie(TSpirometrie* spmDaten) {
    return Aktualisiere("UpdateSpirometrie", spmDaten, {});
}

bool TExtDBKomplett::UpdateIPNTest(TIPNTest* ipntDaten) {
    if (ipntDaten == nullptr)
        return false;
    return Aktualisiere("UpdateIPNTest", ipntDaten,
                        {{ipntDaten->ipnParAufn, "UIPNPARAUFN"},
                         {ipntDaten->ipnParAusw, "UIPNPARAUSW"},
                         {ipntDaten->utrdTrend, "UIPNTREND"}});
}

bool TExtDBKomplett::UpdateLaktatTest(TLaktatTest* lktDaten) {
    if (lktDaten == nullptr)
        return false;
    return Aktualisiere("UpdateLaktatTest", lktDaten,
                        {{lktDaten->uParAufn, "ULAKTATPARAUFN"},
                         {lktDaten->uParAusw, "ULAKTATPARAUSW"},
                         {lktDaten->bdRohdaten, "ULAKTATROH"},
                         {lktDaten->utrdTrend, "ULAKTATTREND"},
                         {lktDaten->ulpLastProfil, "ULAKTATLP"}});
}

bool TExtDBKomplett::UpdateArchivUntersuchung(TArchivUntersuchung* auDaten) {
    if (auDaten == nullptr)
        return false;
    return Aktualisiere(
        "UpdateArchivUntersuchung", auDaten,
        {{auDaten->archivParAufn, "UARCHIVPARAUFN"}, {auDaten->archivParAusw, "UARCHIVPARAUSW"}});
}

} // namespace orv
