// The destination database: its connection, the transfer of an examination with the decision whether
// to transfer it, the per-kind copies and the export flag.
//
// A transfer ends in two commits, the copy's in the destination and the marking's in the source, in
// this order. They are deliberately not one two-phase transaction over both databases: a crash inside
// its commit leaves limbo transactions whose rows nobody can read until they are resolved by hand, in
// the shared destination too. A crash between the two commits leaves a whole, unmarked copy, which the
// duplicate check (mode 2) recognises.
#include "storage/extdbKomplett.h"

#include "db/edcBlobDaten.h"
#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/PatientLock.h"
#include "exams/edcIPN.h"
#include "exams/edcIPNPar.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "exams/edcLBDMPar.h"
#include "fb/DatabaseInfo.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "holter/edcLZEKGPar.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/WriteInProgress.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcDestPatient.h"
#include "records/edcPatient.h"

#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcULastProfil.h"
#include "records/edcUParAusw.h"
#include "storage/StorageInternal.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/edcUTrEDat.h"
#include "training/edcUTrKDat.h"
#include "training/edcUTrTrDat.h"
#include <QScopedValueRollback>

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orv {

namespace {

constexpr int kStrProtokollFehlt = 16103;

// A round trip on the attachment: connected, and its server answers. A transfer writes into two
// databases; it starts only when both answer.
bool antwortet(fb::Attachment& db) {
    if (!db.connected())
        return false;
    try {
        fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
        fb::Statement st(tr, QStringLiteral("select 1 from rdb$database"));
        st.execute();
        const bool ok = st.next();
        tr.commit();
        return ok;
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Verbindung antwortet nicht: ") + messageOf(e));
        return false;
    }
}

void keineVerbindung(const QString& text) {
    showMessage(text, QStringLiteral("Hinweis"), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

std::mutex& factoryMutexTransfer() {
    static std::mutex m;
    return m;
}
MiniMergeUsWarnungFactory& warnungFactory() {
    static MiniMergeUsWarnungFactory f;
    return f;
}

std::unique_ptr<MiniMergeUsWarnungWindow> createMiniMergeUsWarnung(TExtDB* owner) {
    MiniMergeUsWarnungFactory factory;
    {
        std::lock_guard lock(factoryMutexTransfer());
        factory = warnungFactory();
    }
    return factory ? factory(owner) : nullptr;
}

QString nullMessageTransfer(const char* operation, const char* argument) {
    return QString::fromLatin1(operation) + QStringLiteral("(): Parameter ") + QString::fromLatin1(argument) +
           QStringLiteral(" darf nicht NULL sein");
}

// An examination and its patient as a box names them: "Die Untersuchung „Ruhe-EKG vom …“" (without the
// quotes for one that tells nothing), the patient by name and birth date (empty when he tells nothing), and
// "von <patient>" ("des Patienten" then).
struct Benannt {
    QString untersuchung;
    QString patient;
    QString desPatienten;
};
Benannt benannt(const TUntersuchung& u, const TPatient& p) {
    Benannt b;
    // The patient follows ("von …"): the examination is named alone.
    b.untersuchung = u.shownAs.isEmpty() ? QStringLiteral("Die Untersuchung")
                                         : QStringLiteral("Die Untersuchung \u201E%1\u201C").arg(u.shownAs);
    b.patient = shownPatient(p);
    b.desPatienten =
        b.patient.isEmpty() ? QStringLiteral("des Patienten") : QStringLiteral("von %1").arg(b.patient);
    return b;
}

// The source's marking of a transferred examination failed and was rolled back: its copy stays committed
// in the destination, and a second transfer would put it there twice.
QString nichtGekennzeichnetText(const TUntersuchung& u, const TPatient& p) {
    const Benannt b = benannt(u, p);
    return QString::fromUtf8(
               "%1 %2 wurde in die Ziel-Datenbank übertragen, konnte in der Datenbank aber nicht "
               "als übertragen gekennzeichnet werden. Sie steht vollständig in der "
               "Ziel-Datenbank: Bitte übertragen Sie sie nicht noch einmal, sonst steht sie dort "
               "zweimal.")
        .arg(b.untersuchung, b.desPatienten);
}

void pumpen() {
    QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}

// What a copy changes in the caller's examination object, remembered before it: for the examination
// and every sub-record its key, new flag, foreign keys, administrative fields and the values that are
// no blob (the stamp). Put back when the object cannot be read back from the source, so the caller and
// the transfer's marking never work on destination keys.
class Objektzustand {
public:
    explicit Objektzustand(TUntersuchung* u) {
        records_.push_back(sichern(u));
        for (TDBObject* t : u->Teile())
            if (t != nullptr)
                records_.push_back(sichern(t));
    }

    void wiederherstellen() const {
        for (const Record& r : records_) {
            r.record->esPK->vWert = r.pk;
            r.record->bNeu = r.bNeu;
            for (const auto& [e, v] : r.werte)
                e->vWert = v;
            for (const auto& [e, name] : r.rohdateien)
                e->asRawFileName = name;
        }
    }

    // Creator and creation date of every record as remembered (each record its own pair).
    void erstellerZurueck() const {
        for (const Record& r : records_) {
            r.record->VFName(QStringLiteral("CreateUser"))->vWert = r.createUser;
            r.record->VFName(QStringLiteral("CreateDatum"))->vWert = r.createDatum;
        }
    }

private:
    struct Record {
        TDBObject* record;
        QVariant pk;
        bool bNeu;
        QVariant createUser;
        QVariant createDatum;
        std::vector<std::pair<TEigenschaft*, QVariant>> werte;
        // The copy may give a recording a file of its own in the destination.
        std::vector<std::pair<TEigenschaft*, QString>> rohdateien;
    };

    static Record sichern(TDBObject* o) {
        Record r{o,
                 o->esPK->vWert,
                 o->bNeu,
                 o->VFName(QStringLiteral("CreateUser"))->vWert,
                 o->VFName(QStringLiteral("CreateDatum"))->vWert,
                 {},
                 {}};
        for (TEigenschaftsListe* liste :
             {o->elForeignKeys.get(), o->elEigenschaften.get(), o->elVerwaltungsFelder.get()}) {
            for (int i = 0; i < liste->Count(); ++i) {
                TEigenschaft* e = liste->Objects(i);
                if (!e->bBlob)
                    r.werte.emplace_back(e, e->vWert);
                else if (e->bRawFile())
                    r.rohdateien.emplace_back(e, e->asRawFileName);
            }
        }
        return r;
    }

    std::vector<Record> records_;
};

// The destination's default transaction at the end of a copy: rolled back when still active, on every
// way out, also when an exception passes that the copy does not handle.
class ZielTransaktionEnde {
public:
    explicit ZielTransaktionEnde(fb::Transaction* tr) : tr_(tr) {}
    ~ZielTransaktionEnde() {
        try {
            if (tr_ != nullptr && tr_->active())
                tr_->rollback();
        } catch (...) {
        }
    }
    ZielTransaktionEnde(const ZielTransaktionEnde&) = delete;
    ZielTransaktionEnde& operator=(const ZielTransaktionEnde&) = delete;

private:
    fb::Transaction* tr_;
};

// The record holds a row of the database: read with a key, not new and not the key procedure's "*".
bool gespeichert(const TDBObject* r) {
    const QString key = keyText(r->esPK.get());
    return !key.isEmpty() && key != QLatin1String("NEWSUR") && key != QLatin1String("*");
}

// True when the source database still holds the examination row under `key`, seen by a transaction of
// its own that starts now.
bool quelleGespeichert(fb::Attachment& db, const TDBObject& u, const QString& key) {
    fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
    tr.start();
    fb::Statement st(
        tr, QStringLiteral("select 1 from %1 where %2 = :K").arg(u.asTabellenname, u.esPK->asFeldName));
    st.param(QStringLiteral("K")).setString(key);
    st.execute();
    const bool gespeichert = st.next();
    tr.commit();
    return gespeichert;
}

// The row's version (RDB$RECORD_VERSION: the number of the transaction that last wrote it) as `tr` sees it;
// empty when the row is not there.
std::optional<qint64> zeilenVersion(fb::Attachment& db, fb::Transaction& tr, const TDBObject& satz) {
    fb::Statement st(&db, &tr);
    st.setSql(QStringLiteral("select RDB$RECORD_VERSION from %1 where %2 = :SUR")
                  .arg(satz.asTabellenname, satz.esPK->asFeldName));
    st.param(QStringLiteral("SUR")).setString(keyText(satz.esPK.get()));
    st.execute();
    std::optional<qint64> version;
    if (st.next())
        version = st.field(0).asInt64();
    st.close();
    return version;
}

// The records of the source examination whose XDTExport the transfer sets, in their order.
std::vector<TDBObject*> exportRecords(TUntersuchung* u) {
    if (auto* x = dynamic_cast<TRuheEKG*>(u))
        return {x->uparAusw};
    if (auto* x = dynamic_cast<TBelastungsEKG*>(u))
        return {x->uparAusw};
    if (auto* x = dynamic_cast<TRhythmusEKG*>(u))
        return {x->uparAusw};
    if (auto* x = dynamic_cast<TLaktatTest*>(u))
        return {x->uParAusw};
    if (auto* x = dynamic_cast<TRehaTraining*>(u))
        return {x->utrEDat, x->utrEdEDat};
    if (auto* x = dynamic_cast<TRTAuswertung*>(u))
        return {x->RTABef};
    if (auto* x = dynamic_cast<TLangzeitBlutdruckMessung*>(u))
        return {x->lbdmParAusw};
    if (auto* x = dynamic_cast<TLangzeitEKG*>(u))
        return {x->lzekgParAusw};
    if (auto* x = dynamic_cast<TIPNTest*>(u))
        return {x->ipnParAusw};
    if (auto* x = dynamic_cast<TArchivUntersuchung*>(u))
        return {x->archivParAusw};
    return {};
}

// The record whose XDTExport SetzeExportFlag writes; null for the other kinds.
TDBObject* exportFlagRecord(TUntersuchung* u) {
    if (auto* x = dynamic_cast<TRuheEKG*>(u))
        return x->uparAusw;
    if (auto* x = dynamic_cast<TBelastungsEKG*>(u))
        return x->uparAusw;
    if (auto* x = dynamic_cast<TRhythmusEKG*>(u))
        return x->uparAusw;
    if (auto* x = dynamic_cast<TLangzeitBlutdruckMessung*>(u))
        return x->lbdmParAusw;
    if (auto* x = dynamic_cast<TLangzeitEKG*>(u))
        return x->lzekgParAusw;
    return nullptr;
}

} // namespace

MiniMergeUsWarnungFactory setMiniMergeUsWarnungFactory(MiniMergeUsWarnungFactory factory) {
    std::lock_guard lock(factoryMutexTransfer());
    std::swap(warnungFactory(), factory);
    return factory;
}

// ---------------------------------------------------------------------------------------------------
// Connection

QString TExtDBKomplett::GetasDestDBName() const {
    switch (ibpDestProtocol) {
    case TCP:
        return asDestServerName + QLatin1Char(':') + asDestDBFile;
    case SPX:
        return asDestServerName + QLatin1Char('@') + asDestDBFile;
    case NamedPipe:
        return QStringLiteral("\\\\") + asDestServerName + QLatin1Char('\\') + asDestDBFile;
    case Local:
    default:
        return asDestDBFile;
    }
}

void TExtDBKomplett::SetbDestAktiv(bool bValue) {
    if (IsLoading() || !dmPat)
        return;
    try {
        if (bValue) {
            if (bDestAktiv)
                return;
            const QString name = GetasDestDBName();
            // Linux has neither transport; the string would be taken for a file name.
            if (ibpDestProtocol == SPX || ibpDestProtocol == NamedPipe) {
                showError(
                    LoadStr(kStrProtokollFehlt)
                        .arg(ibpDestProtocol == SPX ? QStringLiteral("SPX") : QStringLiteral("Named Pipe"),
                             name));
                return;
            }
            bDestAktiv = dmPat->ConnectDestDB(name, asUserName, asPassWord, bShowConnectProgressDest);
        } else {
            dmPat->DisconnectDestDB();
            bDestAktiv = false;
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

// ---------------------------------------------------------------------------------------------------
// Transfer

QString TExtDBKomplett::SpeichereDestUntersuchung(TUntersuchung* usDaten, TPatient* patDaten, int nModus) {
    if (!bMiniMerge)
        return {};
    ExklusiverVorgang vorgang(*this, "SpeichereDestUntersuchung");
    if (vorgang.abgelehnt())
        return {};
    // From the copy into the destination up to the source's marking.
    WriteInProgress schreibt;
    if (!bDestAktiv) {
        debugOutput(QStringLiteral("Verbindung zur ZielDB nicht da!"));
        const quint64 boxesBefore = messagesShownOnThisThread();
        SetbDestAktiv(true);
        debugOutput(bDestAktiv ? QStringLiteral("Verbindung zur ZielDB hergestellt!")
                               : QStringLiteral("Verbindung zur ZielDB nicht hergestellt!"));
        if (!bDestAktiv) {
            // The connect said why already (a refused update, a missing file): one box per refusal.
            if (messagesShownOnThisThread() == boxesBefore)
                keineVerbindung(
                    QStringLiteral("Die Verbindung zur Ziel-Datenbank konnte nicht hergestellt werden!"));
            return {};
        }
    }

    QString asResult;
    std::unique_ptr<TPatient> merged;
    std::unique_ptr<TPatient> dest;
    // Traced on every way out; the returns hand out copies so the text is still there.
    struct Fertig {
        const QString& result;
        ~Fertig() { debugOutput(QStringLiteral("Fertig: asResult %1").arg(result)); }
    } fertig{asResult};

    // The source is read back and marked in the main database.
    OnDemand verbindung(*this, OnDemand::KeepStateOnException);
    // Both databases must answer before anything is written: a main database that is gone would leave
    // a committed copy in the destination and its source unmarked.
    if (!verbindung.connected() || !antwortet(dmPat->ibdbZelkova)) {
        debugOutput(QStringLiteral("Verbindung zur Datenbank nicht da!"));
        keineVerbindung(QStringLiteral("Die Verbindung zur Datenbank konnte nicht hergestellt werden!"));
        return {};
    }
    if (!antwortet(dmPat->ibdbDestZelkova)) {
        // A destination that went away meanwhile gets one new connection.
        debugOutput(QStringLiteral("ZielDB antwortet nicht!"));
        SetbDestAktiv(false);
        const quint64 boxesBefore = messagesShownOnThisThread();
        SetbDestAktiv(true);
        if (!bDestAktiv || !antwortet(dmPat->ibdbDestZelkova)) {
            if (messagesShownOnThisThread() == boxesBefore)
                keineVerbindung(
                    QStringLiteral("Die Verbindung zur Ziel-Datenbank konnte nicht hergestellt werden!"));
            return {};
        }
    }

    TPatient* patient = patDaten;
    if (awTyp == awEKGHL7) {
        debugOutput(QStringLiteral("AWT: HL7"));
        merged.reset(CheckAndChangeMergePatient(patDaten));
        if (merged) {
            patient = merged.get();
            PatMerged(keyText(merged->esPK.get()), merged->GetasAnzeigeName());
        }
    }

    // The patient's insert or refresh in the destination is committed only together with the
    // examination, after every check on the source has passed: a transfer refused on the way (the
    // examination deleted at another workstation meanwhile, its raw-data file missing) leaves the
    // destination as it was, neither a new patient nor values of one it holds changed.
    {
        fb::Transaction& zielTr = dmPat->ibtaDestDefault;
        ZielTransaktionEnde ende(&zielTr);
        if (zielTr.active())
            zielTr.commit();
        debugOutput(QStringLiteral("Vor GetCreateDestPatient"));
        dest = GetCreateDestPatient(*dmPat, patient, false);
        if (!dest) {
            debugOutput(QStringLiteral("Kein DestPatient"));
            return QString(asResult);
        }
        debugOutput(QStringLiteral("Nach GetCreateDestPatient"));
        if (!CheckMiniMergeStatus(usDaten, dest.get(), nModus))
            return QString(asResult);
        debugOutput(QStringLiteral("Nach CheckMiniMergeStatus"));

        EigenerAufruf eigener(*this);
        QScopedValueRollback<bool> offen(bZielPatientOffen_, true);
        asResult = KopiereNachArt(usDaten, dest.get());
    }

    if (asResult.isEmpty()) {
        debugOutput(QStringLiteral("Nach Uspeichern, asResult leer"));
        return QString(asResult);
    }
    debugOutput(QStringLiteral("Nach Uspeichern, asResult nicht leer"));

    // The marking: status and export flags in one transaction of the main database, committed only
    // when every write succeeded.
    usDaten->VFName(QStringLiteral("Status"))->vWert = QStringLiteral("A");
    fb::Transaction& tr = dmPat->ibtaDefault;
    auto zuruecknehmen = [&tr] {
        try {
            if (tr.active())
                tr.rollback();
        } catch (...) {
        }
    };
    try {
        if (tr.active())
            tr.commit();
        tr.start();
        // Known before the commit: a connection that loses the commit's answer can tell nothing more. The
        // examination's row, which the status write always writes, then tells the outcome by its version.
        const qint64 verbindung = ServerVerbindung();
        GeschriebeneZeile statusZeile{usDaten->asTabellenname, usDaten->esPK->asFeldName,
                                      keyText(usDaten->esPK.get()), 0, {}};
        if (const std::optional<qint64> v = zeilenVersion(dmPat->ibdbZelkova, tr, *usDaten))
            statusZeile.vorher.push_back(*v);
        bool bUpdateOK = false;
        {
            // The writes' own refusals would ask staff to save again ("es wurde nichts gespeichert"), while
            // the copy is committed in the destination already: a second transfer would make a second
            // copy. They are dropped; the one box after the rollback tells what happened.
            DeferredBoxes eigeneKaesten;
            bUpdateOK = usDaten->UpdateStatus(&dmPat->ibdbZelkova, &tr);
            for (TDBObject* r : exportRecords(usDaten)) {
                // A record the source does not hold (a training session stored with its edited results
                // only) has no row to flag; writing it would fail the whole marking.
                if (r == nullptr || !gespeichert(r))
                    continue;
                r->EsName(QStringLiteral("XDTExport"))->vWert = true;
                if (bUpdateOK)
                    bUpdateOK = r->UpdateInDB(&dmPat->ibdbZelkova, {}, &tr);
            }
            if (!bUpdateOK)
                eigeneKaesten.discard();
        }
        if (tr.active()) {
            if (bUpdateOK) {
                statusZeile.eigene = zeilenVersion(dmPat->ibdbZelkova, tr, *usDaten).value_or(0);
                debugOutput(QStringLiteral("bUpdateOK, Commit"));
                try {
                    tr.commit();
                } catch (const fb::CommitOutcomeUnknown& e) {
                    debugOutput(QStringLiteral("Kennzeichnung: Commit ohne Antwort: %1").arg(e.message()));
                    const bool gekennzeichnet =
                        KennzeichnungNachUnbeantwortetemCommit(*usDaten, *patient, statusZeile, verbindung);
                    // Found marked: what the marking wrote is the rows' own, as after a commit with an
                    // answer; otherwise the server has rolled it back already.
                    if (gekennzeichnet && tr.active())
                        tr.forgetCommitted();
                    else
                        zuruecknehmen();
                }
            } else {
                debugOutput(QStringLiteral("not bUpdateOK, Rollback"));
                tr.rollback();
            }
        }
        if (!bUpdateOK)
            showError(nichtGekennzeichnetText(*usDaten, *patient));
    } catch (const std::exception& e) {
        // The main database went away after the copy was committed in the destination. The copy
        // stays there with its source's creators and creation dates, by which the next transfer
        // recognises it; the source keeps its marks as they were. The host gets the copy's key, not
        // an exception. The engine's words would ask to repeat what was done (a second copy): they go to the
        // debug output, the box says what to do.
        zuruecknehmen();
        debugOutput(QStringLiteral("Kennzeichnung: %1").arg(messageOf(e)));
        showError(nichtGekennzeichnetText(*usDaten, *patient));
    } catch (...) {
        zuruecknehmen();
        throw;
    }
    pumpen();
    return QString(asResult);
}

// The copy of the examination's kind; the first class it is an instance of decides. The lactate test
// comes fifth here, directly after the rhythm ECG.
QString TExtDBKomplett::KopiereNachArt(TUntersuchung* usDaten, TPatient* patDest) {
    if (auto* u = dynamic_cast<TRuheEKGNK*>(usDaten))
        return SpeichereDestRuheEKGNK(u, patDest);
    if (auto* u = dynamic_cast<TRuheEKG*>(usDaten))
        return SpeichereDestRuheEKG(u, patDest);
    if (auto* u = dynamic_cast<TBelastungsEKG*>(usDaten))
        return SpeichereDestBelastungsEKG(u, patDest);
    if (auto* u = dynamic_cast<TRhythmusEKG*>(usDaten))
        return SpeichereDestRhythmusEKG(u, patDest);
    if (auto* u = dynamic_cast<TLaktatTest*>(usDaten))
        return SpeichereDestLaktatTest(u, patDest);
    if (auto* u = dynamic_cast<TRehaTraining*>(usDaten))
        return SpeichereDestRehaTraining(u, patDest);
    if (auto* u = dynamic_cast<TRTAuswertung*>(usDaten))
        return SpeichereDestRehaTrainingsAuswertung(u, patDest);
    if (auto* u = dynamic_cast<TLangzeitBlutdruckMessung*>(usDaten))
        return SpeichereDestLangzeitBlutdruckMessung(u, patDest);
    if (auto* u = dynamic_cast<TLangzeitEKG*>(usDaten))
        return SpeichereDestLangzeitEKG(u, patDest);
    if (auto* u = dynamic_cast<TSpirometrie*>(usDaten))
        return SpeichereDestSpirometrie(u, patDest);
    if (auto* u = dynamic_cast<TIPNTest*>(usDaten))
        return SpeichereDestIPNTest(u, patDest);
    if (auto* u = dynamic_cast<TArchivUntersuchung*>(usDaten))
        return SpeichereDestArchivUntersuchung(u, patDest);
    return {};
}

bool TExtDBKomplett::CheckMiniMergeStatus(TUntersuchung* usDaten, TPatient* patDest, int nModus) {
    if (usDaten == nullptr || patDest == nullptr)
        return false;
    if (nModus == 0)
        return true;
    bool bFragen = false;
    if (nModus == 1) {
        bFragen = usDaten->VFName(QStringLiteral("Status"))->vWert.toString() == QLatin1String("A");
    } else {
        if (!dmPat)
            return false;
        bool bFehler = false;
        bFragen = dmPat->CheckUntersuchungInDest(
            patDest->EsName(QStringLiteral("ExtID"))->vWert.toString(), usDaten->Ereignis->vWert.toString(),
            usDaten->VFName(QStringLiteral("CreateDatum"))->vWert.toDateTime(), &bFehler);
        // Not knowing whether the destination holds it already: no copy that may be a duplicate.
        if (bFehler)
            return false;
    }
    if (!bFragen)
        return true;
    // The window recommends not transferring: no window, or one that fails, transfers nothing.
    try {
        std::unique_ptr<MiniMergeUsWarnungWindow> fenster = createMiniMergeUsWarnung(this);
        return fenster && fenster->ShowModal() == IDOK;
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("CheckMiniMergeStatus: ") + messageOf(e));
    } catch (...) {
    }
    return false;
}

void TExtDBKomplett::SetzeExportFlag(TUntersuchung* usDaten, bool bWert) {
    if (usDaten == nullptr || !dmPat)
        return;
    ExklusiverVorgang vorgang(*this, "SetzeExportFlag");
    if (vorgang.abgelehnt())
        return;
    WriteInProgress schreibt;
    TDBObject* record = exportFlagRecord(usDaten);

    OhneAusnahme("SetzeExportFlag", [&] { ExportFlagSchreiben(usDaten, record, bWert); });
    pumpen();
}

void TExtDBKomplett::ExportFlagSchreiben(TUntersuchung* usDaten, TDBObject* record, bool bWert) {
    fb::Transaction& tr = dmPat->ibtaDefault;
    const bool bWarAktiv = tr.active();
    if (bWarAktiv)
        tr.commit();
    tr.start();
    auto abschluss = [&tr, bWarAktiv] {
        if (tr.active())
            tr.commit();
        if (bWarAktiv)
            tr.start();
    };
    try {
        // The flag is written with the patient's row held, as every write for him is: a delete of him at
        // another workstation that has already taken the record's row is waited for and then reported,
        // instead of meeting its uncommitted delete in the engine.
        const QString patient =
            record != nullptr && usDaten->FKPatient ? usDaten->FKPatient->vWert.toString() : QString();
        const QString was = QStringLiteral("Die Untersuchung wurde nicht für den Export gekennzeichnet");
        if (!patient.isEmpty()) {
            switch (lockPatient(dmPat->ibdbZelkova, tr, patient, this)) {
            case PatientLock::Held:
                break;
            case PatientLock::Gone:
                record = nullptr;
                showError(was + QStringLiteral(": Der Patient ist nicht mehr in der Datenbank; er wurde "
                                               "inzwischen gelöscht."));
                break;
            case PatientLock::TimedOut:
                record = nullptr;
                showError(patientLockTimedOutText(was, patientForBox(dmPat->ibdbZelkova, tr, patient)));
                break;
            }
        }
        if (record != nullptr) {
            record->ReadFromDB(&dmPat->ibdbZelkova, &tr);
            record->EsName(QStringLiteral("XDTExport"))->vWert = bWert;
            record->UpdateInDB(&dmPat->ibdbZelkova, {}, &tr);
        }
    } catch (...) {
        // Nothing of a failed write stays: the flag is written whole or not at all.
        try {
            if (tr.active())
                tr.rollback();
            if (bWarAktiv)
                tr.start();
        } catch (...) {
        }
        throw;
    }
    abschluss();
}

// ---------------------------------------------------------------------------------------------------
// The per-kind copies

namespace {

template <typename T, T* (TExtDBKomplett::*Op)(QString, T*)>
std::function<TUntersuchung*(TExtDBKomplett&, const QString&, TUntersuchung*)> ladenMit() {
    return [](TExtDBKomplett& ext, const QString& key, TUntersuchung* into) -> TUntersuchung* {
        return (ext.*Op)(key, static_cast<T*>(into));
    };
}

} // namespace

QString TExtDBKomplett::KopiereInZiel(const DestKind& kind, TUntersuchung* usDaten, TPatient* patAkt) {
    ExklusiverVorgang vorgang(*this, kind.operation);
    if (vorgang.abgelehnt())
        return {};
    WriteInProgress schreibt;
    BusyCursor cursor;
    fb::Transaction* destTr = dmPat ? &dmPat->ibtaDestDefault : nullptr;
    QString asKey;
    QString asQuellKey;
    std::optional<Objektzustand> zustand;
    {
        ZielTransaktionEnde ende(destTr);

        // Reads the object back from the source under its key; when that gives nothing, the object
        // gets back what the copy changed.
        auto zuruecklesen = [&] {
            if (asQuellKey.isEmpty() || usDaten == nullptr)
                return;
            TUntersuchung* gelesen = nullptr;
            try {
                EigenerAufruf eigener(*this);
                gelesen = kind.laden(*this, asQuellKey, usDaten);
            } catch (const std::exception& e) {
                debugOutput(QString::fromLatin1(kind.operation) + QStringLiteral(": ") + messageOf(e));
            }
            if (gelesen == nullptr) {
                if (zustand)
                    zustand->wiederherstellen();
            } else if (gelesen != usDaten) {
                delete gelesen;
            }
        };

        // Undoes what the kind did outside the database while the copy can still fail before its commit.
        std::function<void()> rueckgaengig;
        try {
            if (usDaten == nullptr)
                throw EKeinUntersuchungsObjekt(nullMessageTransfer(kind.operation, kind.argument));
            if (patAkt == nullptr)
                throw EKeinPatientenObjekt(nullMessageTransfer(kind.operation, "patAkt"));
            if (!bDestAktiv || !dmPat)
                throw EKeineDatenbankVerbindung(
                    QStringLiteral("Verbindung zur Datenbank konnte nicht hergestellt werden!"));
            const QString asSource = keyText(usDaten->esPK.get());
            // An object read without its blobs would copy them empty: it is read in full first.
            if (usDaten->bNurParameterLaden) {
                usDaten->bNurParameterLaden = false;
                TUntersuchung* voll = nullptr;
                {
                    EigenerAufruf eigener(*this);
                    voll = kind.laden(*this, asSource, usDaten);
                }
                if (voll != usDaten) {
                    usDaten->bNurParameterLaden = true;
                    delete voll;
                    debugOutput(QStringLiteral("%1: %2 nicht vollständig gelesen")
                                    .arg(QString::fromLatin1(kind.operation), asSource));
                    throw Error(QStringLiteral("Die Untersuchung konnte nicht vollständig gelesen werden und "
                                               "wird nicht in die Ziel-Datenbank übertragen."));
                }
            }
            // Deleted at another workstation since it was loaded: a copy would bring back what the
            // source no longer holds, a Holter without the recording the delete took.
            if (!quelleGespeichert(dmPat->ibdbZelkova, *usDaten, asSource)) {
                debugOutput(QStringLiteral("%1: %2 nicht mehr in %3")
                                .arg(QString::fromLatin1(kind.operation), asSource, usDaten->asTabellenname));
                throw Error(QStringLiteral("Die Untersuchung wurde inzwischen gelöscht und wird nicht in die "
                                           "Ziel-Datenbank übertragen."));
            }
            asQuellKey = asSource;
            zustand.emplace(usDaten);

            usDaten->MakeNew();
            usDaten->edbUntersuchung = this;
            usDaten->SetedbAkt(this);
            usDaten->nProgressSleep = nSleepTime;
            usDaten->dmPatAkt = dmPat.get();
            const QString asPatSur = keyText(patAkt->esPK.get());
            usDaten->FKPatient->vWert = asPatSur;
            for (const auto& [teil, code] : kind.teile(usDaten))
                Stempel(teil, asPatSur, code);

            // The transfer's patient writes, still open, are committed with the examination.
            if (destTr->active() && !bZielPatientOffen_)
                destTr->commit();
            destTr->startIfInactive();
            // Known before the commit, and asked before the patient's row is held: a connection that loses
            // the commit's answer can tell nothing more.
            const qint64 zielVerbindung = fb::DatabaseInfo(dmPat->ibdbDestZelkova).attachmentId();
            std::function<void()> fertig;
            // The file goes first: the inserted reference names it. Copied, and the blobs packed, before
            // the destination's patient is held, which is held only for the writes: until the commit the
            // copy carries the mark of an unfinished copy (the destination's clean-up removes it when the
            // commit never happens), and a refusal below removes it (rueckgaengig, also in the catch).
            const bool abgelegt =
                !kind.vorInsert || kind.vorInsert(*this, usDaten, *destTr, rueckgaengig, fertig);
            std::unique_ptr<VorabVorbereitet> vorbereitet;
            if (abgelegt) {
                vorbereitet = VorabPacken(*usDaten, &dmPat->ibdbDestZelkova, destTr);
                // The destination's patient is held in the copy's transaction until its commit, as every
                // save holds its patient: the engine's row lock makes a workstation of the destination that
                // deletes him or saves for him wait for the copy or the copy for it, so the copy is never
                // filed under a patient deleted there meanwhile, nor refused because a save there is running.
                switch (lockPatient(dmPat->ibdbDestZelkova, *destTr, asPatSur, this)) {
                case PatientLock::Held:
                    break;
                case PatientLock::Gone: {
                    debugOutput(QStringLiteral("%1: Patient %2 nicht mehr in der ZielDB")
                                    .arg(QString::fromLatin1(kind.operation), asPatSur));
                    const QString wer = shownPatient(*patAkt);
                    throw Error(QStringLiteral(
                                    "Die Untersuchung wurde nicht in die Ziel-Datenbank übertragen: Der "
                                    "Patient%1 ist dort nicht mehr vorhanden; er wurde inzwischen gelöscht.")
                                    .arg(wer.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(wer)));
                }
                case PatientLock::TimedOut:
                    throw Error(patientLockTimedOutText(
                        QStringLiteral("Die Untersuchung wurde nicht in die Ziel-Datenbank übertragen"),
                        shownPatient(*patAkt)));
                }
            }
            if (!abgelegt) {
                if (destTr->active())
                    destTr->rollback();
                if (rueckgaengig)
                    std::exchange(rueckgaengig, {})();
            } else {
                asKey = usDaten->InsertIntoDBSur(&dmPat->ibdbDestZelkova, {}, destTr);
                const fb::Attachment* tadb = destTr->defaultDatabase();
                debugOutput(QStringLiteral("DBInsert: UPK: %1, DB: %2, TADB: %3")
                                .arg(asKey, dmPat->ibdbDestZelkova.databaseName(),
                                     tadb ? tadb->databaseName() : QString()));
            }
            if (asKey.isEmpty()) {
                if (destTr->active())
                    destTr->rollback();
                if (rueckgaengig)
                    std::exchange(rueckgaengig, {})();
            } else {
                zustand->erstellerZurueck();
                // Without its source's creators and creation dates the copy is not recognised as one by
                // the duplicate check: the copy fails instead of committing it so.
                const bool ok = kind.ersteller
                                    ? kind.ersteller(usDaten, &dmPat->ibdbDestZelkova, destTr)
                                    : usDaten->ChangeCreateUserDate(&dmPat->ibdbDestZelkova, destTr);
                if (!ok) {
                    asKey.clear();
                    if (destTr->active())
                        destTr->rollback();
                    if (rueckgaengig)
                        std::exchange(rueckgaengig, {})();
                } else if (destTr->active()) {
                    // From here a failure leaves the file, still marked unfinished for the destination:
                    // the commit may have reached it, and only the destination can tell.
                    rueckgaengig = {};
                    if (vorSpeicherCommit())
                        vorSpeicherCommit()();
                    try {
                        destTr->commit();
                    } catch (const fb::CommitOutcomeUnknown& e) {
                        debugOutput(QStringLiteral("%1: Commit ohne Antwort: %2")
                                        .arg(QString::fromLatin1(kind.operation), e.message()));
                        if (UebertragungNachUnbeantwortetemCommit(*usDaten, *patAkt, asKey, zielVerbindung)) {
                            // Found there: the copy is the destination's, as after a commit with an answer.
                            if (destTr->active())
                                destTr->forgetCommitted();
                        } else {
                            asKey.clear();
                        }
                    }
                    if (fertig && !asKey.isEmpty())
                        std::exchange(fertig, {})();
                }
            }
            zuruecklesen();
        } catch (const std::exception& e) {
            try {
                if (destTr != nullptr && destTr->active())
                    destTr->rollback();
            } catch (...) {
            }
            if (rueckgaengig)
                std::exchange(rueckgaengig, {})();
            showError(messageOf(e));
            asKey.clear();
            zuruecklesen();
        }
    }
    pumpen();
    return asKey;
}

// The copy's commit in the destination got no answer. Once the destination's server has let go of the
// connection that sent it, the copy's examination row tells the outcome: its key came from the
// destination's generator before the insert and is handed out never again, and the engine commits the copy
// whole or not at all and rolls back what an ended connection left open. True when the copy is there.
bool TExtDBKomplett::UebertragungNachUnbeantwortetemCommit(const TUntersuchung& usDaten,
                                                           const TPatient& patAkt, const QString& asKey,
                                                           qint64 alteVerbindung) {
    const Speicherstand stand = ZeileNachsehen(dmPat->ibdbDestZelkova, alteVerbindung,
                                               QStringLiteral("select count(*) from %1 where %2 = :SUR")
                                                   .arg(usDaten.asTabellenname, usDaten.esPK->asFeldName),
                                               asKey);
    debugOutput(QStringLiteral("Uebertragung: %1")
                    .arg(stand == Speicherstand::Gespeichert        ? QStringLiteral("übertragen")
                         : stand == Speicherstand::NichtGespeichert ? QStringLiteral("nicht übertragen")
                                                                    : QStringLiteral("unbekannt")));
    const auto [untersuchung, patient, desPatienten] = benannt(usDaten, patAkt);
    QString text = QString::fromUtf8("Die Verbindung zum Server der Ziel-Datenbank ist beim Abschließen der "
                                     "Übertragung unterbrochen worden. ");
    switch (stand) {
    case Speicherstand::Gespeichert:
        text += QString::fromUtf8("%1 %2 ist trotzdem vollständig in die Ziel-Datenbank übertragen; Sie "
                                  "brauchen sie nicht noch einmal zu übertragen.")
                    .arg(untersuchung, desPatienten);
        break;
    case Speicherstand::NichtGespeichert:
        text += QString::fromUtf8("%1 %2 wurde nicht in die Ziel-Datenbank übertragen. Bitte übertragen Sie "
                                  "sie erneut, sobald die Verbindung wieder steht.")
                    .arg(untersuchung, desPatienten);
        break;
    case Speicherstand::Unbekannt:
        text += QString::fromUtf8("Ob %1 %2 in die Ziel-Datenbank übertragen wurde, ist nicht bekannt. Bitte "
                                  "sehen Sie, sobald die Verbindung wieder steht, in der Ziel-Datenbank in "
                                  "den Untersuchungen %3 nach, ob sie dort steht, bevor Sie sie erneut "
                                  "übertragen.")
                    .arg(untersuchung.at(0).toLower() + untersuchung.mid(1), desPatienten,
                         patient.isEmpty() ? QStringLiteral("des Patienten")
                                           : QStringLiteral("des Patienten %1").arg(patient));
        break;
    }
    showError(text);
    return stand == Speicherstand::Gespeichert;
}

// The source's marking (status and export flags) after its copy was committed in the destination got no
// answer. Once the server has let go of the connection that sent it, the examination's row tells the
// outcome by its version: the marking's own (the engine's number of its transaction, given to no other)
// means the whole marking was committed, the version from before means none of it was (the engine commits
// whole or not at all and rolls back what an ended connection left open); another (a desk wrote the row
// since) leaves it unknown. True when marked.
bool TExtDBKomplett::KennzeichnungNachUnbeantwortetemCommit(const TUntersuchung& usDaten,
                                                            const TPatient& patAkt,
                                                            const GeschriebeneZeile& statusZeile,
                                                            qint64 alteVerbindung) {
    const Speicherstand stand =
        statusZeile.eigene == 0 || statusZeile.vorher.empty()
            ? Speicherstand::Unbekannt
            : UpdatestandKlaeren(alteVerbindung, usDaten, {statusZeile});
    debugOutput(QStringLiteral("Kennzeichnung: %1")
                    .arg(stand == Speicherstand::Gespeichert        ? QStringLiteral("gekennzeichnet")
                         : stand == Speicherstand::NichtGespeichert ? QStringLiteral("nicht gekennzeichnet")
                                                                    : QStringLiteral("unbekannt")));
    const auto [untersuchung, patient, desPatienten] = benannt(usDaten, patAkt);
    QString text = QString::fromUtf8("%1 %2 wurde in die Ziel-Datenbank übertragen. Die Verbindung zum "
                                     "Datenbankserver ist danach beim Abschließen der Kennzeichnung als "
                                     "übertragen unterbrochen worden. ")
                       .arg(untersuchung, desPatienten);
    switch (stand) {
    case Speicherstand::Gespeichert:
        text += QString::fromUtf8("Sie ist trotzdem in der Datenbank als übertragen gekennzeichnet.");
        break;
    case Speicherstand::NichtGespeichert:
        text += QString::fromUtf8("Sie ist in der Datenbank nicht als übertragen gekennzeichnet.");
        break;
    case Speicherstand::Unbekannt:
        text += QString::fromUtf8("Ob sie in der Datenbank als übertragen gekennzeichnet ist, ist nicht "
                                  "bekannt. Bitte sehen Sie, sobald die Verbindung wieder steht, in den "
                                  "Untersuchungen %1 nach.")
                    .arg(patient.isEmpty() ? QStringLiteral("des Patienten")
                                           : QStringLiteral("des Patienten %1").arg(patient));
        break;
    }
    showError(text);
    return stand == Speicherstand::Gespeichert;
}

QString TExtDBKomplett::SpeichereDestRuheEKG(TRuheEKG* rekgDaten, TPatient* patAkt) {
    static const DestKind kind{"SpeichereDestRuheEKG", "rekgDaten",
                               [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
                                   auto* x = static_cast<TRuheEKG*>(u);
                                   return {{x->uparAufn, QStringLiteral("UREKGPARAUFN")},
                                           {x->uparAusw, QStringLiteral("UREKGPARAUSW")},
                                           {x->blobSignal, QStringLiteral("UREKGSIGN")}};
                               },
                               ladenMit<TRuheEKG, &TExtDBKomplett::LadeRuheEKG>()};
    return KopiereInZiel(kind, rekgDaten, patAkt);
}

QString TExtDBKomplett::SpeichereDestRuheEKGNK(TRuheEKGNK* rekgnkDaten, TPatient* patAkt) {
    static const DestKind kind{"SpeichereDestRuheEKGNK", "rekgnkDaten",
                               [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
                                   auto* x = static_cast<TRuheEKGNK*>(u);
                                   return {{x->uparAufn, QStringLiteral("UREKGNKPARAUFN")},
                                           {x->uparAusw, QStringLiteral("UREKGNKPARAUSW")},
                                           {x->blobSignal, QStringLiteral("UREKGNKSIGN")},
                                           {x->blobXML, QStringLiteral("UREKGNKXML")},
                                           {x->blobVermessung, QStringLiteral("UREKGNKVERM")},
                                           {x->blobBefund, QStringLiteral("UREKGNKBEF")}};
                               },
                               ladenMit<TRuheEKGNK, &TExtDBKomplett::LadeRuheEKGNK>()};
    return KopiereInZiel(kind, rekgnkDaten, patAkt);
}

QString TExtDBKomplett::SpeichereDestBelastungsEKG(TBelastungsEKG* bekgDaten, TPatient* patAkt) {
    static const DestKind kind{"SpeichereDestBelastungsEKG", "bekgDaten",
                               [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
                                   auto* x = static_cast<TBelastungsEKG*>(u);
                                   return {{x->uparAufn, QStringLiteral("UBEKGPARAUFN")},
                                           {x->uparAusw, QStringLiteral("UBEKGPARAUSW")},
                                           {x->blobSignal, QStringLiteral("UBEKGSIGN")},
                                           {x->blobIKGSignal, QStringLiteral("UBIKGSIGN")},
                                           {x->utrDat, QStringLiteral("UBEKGTREND")},
                                           {x->ulastProfil, QStringLiteral("UBEKGLPROF")},
                                           {x->blobVermessung, QStringLiteral("UBEKGVERM")}};
                               },
                               ladenMit<TBelastungsEKG, &TExtDBKomplett::LadeBelastungsEKG>()};
    return KopiereInZiel(kind, bekgDaten, patAkt);
}

QString TExtDBKomplett::SpeichereDestRhythmusEKG(TRhythmusEKG* ryekgDaten, TPatient* patAkt) {
    static const DestKind kind{"SpeichereDestRhythmusEKG", "ryekgDaten",
                               [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
                                   auto* x = static_cast<TRhythmusEKG*>(u);
                                   return {{x->uparAufn, QStringLiteral("URYEKGPARAUFN")},
                                           {x->uparAusw, QStringLiteral("URYEKGPARAUSW")},
                                           {x->blobSignal, QStringLiteral("URYEKGSIGN")},
                                           {x->blobIKGSignal, QStringLiteral("URYIKGSIGN")},
                                           {x->utrDat, QStringLiteral("URYEKGTREND")},
                                           {x->blobVermessung, QStringLiteral("URYEKGVERM")}};
                               },
                               ladenMit<TRhythmusEKG, &TExtDBKomplett::LadeRhythmusEKG>()};
    return KopiereInZiel(kind, ryekgDaten, patAkt);
}

QString TExtDBKomplett::SpeichereDestLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten,
                                                              TPatient* patAkt) {
    static const DestKind kind{
        "SpeichereDestLangzeitBlutdruckMessung", "lbdmDaten",
        [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
            auto* x = static_cast<TLangzeitBlutdruckMessung*>(u);
            return {{x->lbdmParAufn, QStringLiteral("ULBDMPARAUFN")},
                    {x->lbdmParAusw, QStringLiteral("ULBDMPARAUSW")},
                    {x->bdMessdaten, QStringLiteral("ULBDMDAT")}};
        },
        ladenMit<TLangzeitBlutdruckMessung, &TExtDBKomplett::LadeLangzeitBlutdruckMessung>()};
    return KopiereInZiel(kind, lbdmDaten, patAkt);
}

QString TExtDBKomplett::SpeichereDestSpirometrie(TSpirometrie* spmDaten, TPatient* patAkt) {
    // The examination row alone: no sub-record, no code, no software stamp.
    static const DestKind kind{"SpeichereDestSpirometrie", "spmDaten",
                               [](TUntersuchung*) { return std::vector<std::pair<TDBObject*, QString>>{}; },
                               ladenMit<TSpirometrie, &TExtDBKomplett::LadeSpirometrie>()};
    return KopiereInZiel(kind, spmDaten, patAkt);
}

QString TExtDBKomplett::SpeichereDestIPNTest(TIPNTest* ipntDaten, TPatient* patAkt) {
    static const DestKind kind{"SpeichereDestIPNTest", "ipntDaten",
                               [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
                                   auto* x = static_cast<TIPNTest*>(u);
                                   return {{x->ipnParAufn, QStringLiteral("UIPNPARAUFN")},
                                           {x->ipnParAusw, QStringLiteral("UIPNPARAUSW")},
                                           {x->bdRohdaten, QStringLiteral("UIPNROH")},
                                           {x->utrdTrend, QStringLiteral("UIPNTREND")}};
                               },
                               ladenMit<TIPNTest, &TExtDBKomplett::LadeIPNTest>()};
    return KopiereInZiel(kind, ipntDaten, patAkt);
}

QString TExtDBKomplett::SpeichereDestLaktatTest(TLaktatTest* lktDaten, TPatient* patAkt) {
    // The load profile goes over as it was loaded.
    static const DestKind kind{"SpeichereDestLaktatTest", "lktDaten",
                               [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
                                   auto* x = static_cast<TLaktatTest*>(u);
                                   return {{x->uParAufn, QStringLiteral("ULAKTATPARAUFN")},
                                           {x->uParAusw, QStringLiteral("ULAKTATPARAUSW")},
                                           {x->bdRohdaten, QStringLiteral("ULAKTATROH")},
                                           {x->utrdTrend, QStringLiteral("ULAKTATTREND")},
                                           {x->ulpLastProfil, QStringLiteral("ULAKTATLP")}};
                               },
                               ladenMit<TLaktatTest, &TExtDBKomplett::LadeLaktatTest>()};
    return KopiereInZiel(kind, lktDaten, patAkt);
}

QString TExtDBKomplett::SpeichereDestArchivUntersuchung(TArchivUntersuchung* auDaten, TPatient* patAkt) {
    static const DestKind kind{"SpeichereDestArchivUntersuchung", "auDaten",
                               [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
                                   auto* x = static_cast<TArchivUntersuchung*>(u);
                                   return {{x->archivParAufn, QStringLiteral("UARCHIVPARAUFN")},
                                           {x->archivParAusw, QStringLiteral("UARCHIVPARAUSW")},
                                           {x->blobPDF, QStringLiteral("UARCHIVPDF")}};
                               },
                               ladenMit<TArchivUntersuchung, &TExtDBKomplett::LadeArchivUntersuchung>()};
    return KopiereInZiel(kind, auDaten, patAkt);
}

// Measured and edited records go over as loaded: the copy resets nothing.
QString TExtDBKomplett::SpeichereDestRehaTraining(TRehaTraining* rtrDaten, TPatient* patAkt) {
    static const DestKind kind{"SpeichereDestRehaTraining", "rtrDaten",
                               [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
                                   auto* x = static_cast<TRehaTraining*>(u);
                                   return {{x->utrKDat, QStringLiteral("URTRAINKDAT")},
                                           {x->utrEDat, QStringLiteral("URTRAINEDAT")},
                                           {x->utrEdEDat, QStringLiteral("URTRAINEDEDAT")},
                                           {x->utrTrDat, QStringLiteral("URTRAINTRDAT")},
                                           {x->utrEdTrDat, QStringLiteral("URTRAINEDTRDAT")},
                                           {x->blobEKG, QStringLiteral("URTRAINEKG")}};
                               },
                               ladenMit<TRehaTraining, &TExtDBKomplett::LadeRehaTraining>()};
    return KopiereInZiel(kind, rtrDaten, patAkt);
}

QString TExtDBKomplett::SpeichereDestRehaTrainingsAuswertung(TRTAuswertung* rtaDaten, TPatient* patAkt) {
    static const DestKind kind{"SpeichereDestRehaTrainingsAuswertung", "rtaDaten",
                               [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
                                   auto* x = static_cast<TRTAuswertung*>(u);
                                   return {{x->RTAPar, QStringLiteral("URTAUSWPAR")},
                                           {x->RTADat, QStringLiteral("URTAUSWDAT")},
                                           {x->RTABef, QStringLiteral("URTAUSWBEF")}};
                               },
                               ladenMit<TRTAuswertung, &TExtDBKomplett::LadeRehaTrainingsAuswertung>()};
    return KopiereInZiel(kind, rtaDaten, patAkt);
}

} // namespace orv
