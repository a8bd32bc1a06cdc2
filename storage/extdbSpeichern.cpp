// Saving new examinations: the dispatcher, the save pattern with its two guard styles, and the per-kind
// saves with their sub-record stamps.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/ListSort.h"
#include "db/PatientLock.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/WriteInProgress.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "records/edcULastProfil.h"
#include "storage/StorageInternal.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"

#include <QCoreApplication>
#include <QtEndian>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace orv {

namespace {

const QString kNewSur = QStringLiteral("NEWSUR");

QString nullMessage(const char* operation, const char* argument) {
    return QString::fromLatin1(operation) + QStringLiteral("(): Parameter ") + QString::fromLatin1(argument) +
           QStringLiteral(" darf nicht NULL sein");
}

QString keinVerbindungText() {
    return QStringLiteral("Verbindung zur Datenbank konnte nicht hergestellt werden!");
}

// The transaction a save started: committed only when the save has its key, rolled back on every other
// way out, also when an exception passes, so the next operation's "commit an active transaction" never
// makes a half-written examination permanent.
class SaveTransaction {
public:
    explicit SaveTransaction(fb::Transaction& tr) : tr_(tr) {}
    ~SaveTransaction() {
        try {
            if (tr_.active())
                tr_.rollback();
        } catch (...) {
        }
    }
    SaveTransaction(const SaveTransaction&) = delete;
    SaveTransaction& operator=(const SaveTransaction&) = delete;

private:
    fb::Transaction& tr_;
};

// The host's lists after a save that stored nothing. The save reads the examination list, and its insert
// the patient list too, in the save's own transaction, which sees the rows it wrote; a save that then ends
// without storing them (refused at its commit, a part refused, its commit found not stored, an error on
// the way) would leave lists showing an examination that is not in the database, and a list it closed to
// change its order closed. Ended after the save's transaction, on every way out: each such list is closed
// and read again in a transaction started after that end, which sees only what was committed (the
// engine's read-committed isolation). Over a lost connection nothing can be read: the lists stay closed,
// showing nothing rather than rows that were never stored, and the component reads them again when it
// connects anew.
class ListenNachSpeichern {
public:
    explicit ListenNachSpeichern(TExtDB& component, TdmPat& dm)
        : component_(component), dm_(dm), uListOffen_(dm.mdUList.active()) {}
    ~ListenNachSpeichern() {
        if (gespeichert_)
            return;
        const bool patList = eingefuegt_ && dm_.mdPatList.active();
        const bool uList = uListOffen_ || dm_.mdUList.active();
        std::vector<FbQueryModel*> listen;
        if (patList)
            listen.push_back(&dm_.mdPatList);
        if (uList)
            listen.push_back(&dm_.mdUList);
        if (dm_.ibdbZelkova.connected() && !dm_.ibdbZelkova.lost()) {
            readListsAgain(listen, QStringLiteral("Liste nach dem Speichern"));
            return;
        }
        for (FbQueryModel* liste : listen) {
            try {
                liste->close();
            } catch (const std::exception& e) {
                debugOutput(QStringLiteral("Liste nach dem Speichern: %1").arg(messageOf(e)));
            } catch (...) {
                debugOutput(QStringLiteral("Liste nach dem Speichern: unbekannter Fehler"));
            }
        }
        component_.ListenBeimVerbindenLesen(patList, uList);
    }
    ListenNachSpeichern(const ListenNachSpeichern&) = delete;
    ListenNachSpeichern& operator=(const ListenNachSpeichern&) = delete;

    bool uListOffen() const { return uListOffen_; }
    // The insert wrote every row and read the lists again in the save's transaction.
    void eingefuegt() { eingefuegt_ = true; }
    // Committed (or found committed): the lists read in the save's transaction show what is stored.
    void gespeichert() { gespeichert_ = true; }

private:
    TExtDB& component_;
    TdmPat& dm_;
    const bool uListOffen_;
    bool eingefuegt_ = false;
    bool gespeichert_ = false;
};

// A whole number of a weight or height: the nearest, halves to the even neighbour; no value counts 0.
qint32 ganzzahlig(TEigenschaft* e) {
    if (e == nullptr || !e->vWert.isValid() || e->vWert.isNull())
        return 0;
    bool ok = false;
    const double d = e->vWert.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return 0;
    const double r = std::nearbyint(d);
    if (r <= static_cast<double>(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    if (r >= static_cast<double>(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return static_cast<qint32>(r);
}

// Creator and creation date of a record, remembered before an insert and put back after it.
struct Ersteller {
    TDBObject* record;
    QVariant user;
    QVariant datum;
};

std::vector<Ersteller> merkeErsteller(const std::vector<TDBObject*>& records) {
    std::vector<Ersteller> out;
    for (TDBObject* r : records)
        out.push_back({r, r->VFName(QStringLiteral("CreateUser"))->vWert,
                       r->VFName(QStringLiteral("CreateDatum"))->vWert});
    return out;
}

void setzeErsteller(const std::vector<Ersteller>& saved) {
    for (const Ersteller& e : saved) {
        e.record->VFName(QStringLiteral("CreateUser"))->vWert = e.user;
        e.record->VFName(QStringLiteral("CreateDatum"))->vWert = e.datum;
    }
}

} // namespace

void TExtDBKomplett::Stempel(TDBObject* teil, const QString& asPatSur, const QString& asEreignis) const {
    if (teil == nullptr)
        return;
    teil->FKName(QStringLiteral("FKPatient"))->vWert = asPatSur;
    teil->EsName(QStringLiteral("Ereignis"))->vWert = asEreignis;
    teil->EsName(QStringLiteral("SWName"))->vWert = asSoftwareName;
    teil->EsName(QStringLiteral("SWVersion"))->vWert = GetasSoftwareVersion();
}

void TExtDBKomplett::SchreibeDivers(TUntersuchung* usDaten, TPatient* patDaten) {
    if (usDaten == nullptr || patDaten == nullptr || usDaten->Divers == nullptr ||
        usDaten->Divers->stAkt == nullptr)
        return;
    QByteArray bytes(12, '\0');
    qToLittleEndian<qint32>(1, bytes.data());
    qToLittleEndian<qint32>(ganzzahlig(patDaten->EsName(QStringLiteral("AktGewicht"))), bytes.data() + 4);
    qToLittleEndian<qint32>(ganzzahlig(patDaten->EsName(QStringLiteral("AktGroesse"))), bytes.data() + 8);
    QIODevice* s = usDaten->Divers->stAkt;
    if (!s->isOpen())
        s->open(QIODevice::ReadWrite);
    s->seek(0);
    s->write(bytes);
    s->seek(0);
}

// ---------------------------------------------------------------------------------------------------
// The dispatcher

QString TExtDBKomplett::SpeichereUntersuchung(TUntersuchung* usDaten, TPatient* patDaten,
                                              TLastProfil* lpDaten) {
    if (usDaten == nullptr)
        return {};
    ExklusiverVorgang vorgang(*this, "SpeichereUntersuchung");
    if (vorgang.abgelehnt())
        return {};
    TPatient* patient = patDaten;
    std::unique_ptr<TPatient> ziel;
    if (patient != nullptr) {
        if (awTyp == awEKGHL7) {
            ziel.reset(CheckAndChangeMergePatient(patient));
            if (ziel) {
                patient = ziel.get();
                PatMerged(keyText(ziel->esPK.get()), ziel->GetasAnzeigeName());
            }
        }
        SchreibeDivers(usDaten, patient);
    }

    EigenerAufruf eigener(*this);
    // The first class the examination is an instance of decides; TRuheEKGNK derives from TRuheEKG.
    if (auto* u = dynamic_cast<TRuheEKGNK*>(usDaten))
        return SpeichereRuheEKGNK(u, patient);
    if (auto* u = dynamic_cast<TRuheEKG*>(usDaten))
        return SpeichereRuheEKG(u, patient);
    if (auto* u = dynamic_cast<TBelastungsEKG*>(usDaten))
        return SpeichereBelastungsEKG(u, patient, lpDaten);
    if (auto* u = dynamic_cast<TRhythmusEKG*>(usDaten))
        return SpeichereRhythmusEKG(u, patient);
    if (auto* u = dynamic_cast<TRehaTraining*>(usDaten))
        return SpeichereRehaTraining(u, patient);
    if (auto* u = dynamic_cast<TRTAuswertung*>(usDaten))
        return SpeichereRehaTrainingsAuswertung(u, patient);
    if (auto* u = dynamic_cast<TLangzeitBlutdruckMessung*>(usDaten))
        return SpeichereLangzeitBlutdruckMessung(u, patient);
    if (auto* u = dynamic_cast<TLangzeitEKG*>(usDaten))
        return SpeichereLangzeitEKG(u, patient);
    if (auto* u = dynamic_cast<TSpirometrie*>(usDaten))
        return SpeichereSpirometrie(u, patient);
    if (auto* u = dynamic_cast<TIPNTest*>(usDaten))
        return SpeichereIPNTest(u, patient);
    if (auto* u = dynamic_cast<TLaktatTest*>(usDaten))
        return SpeichereLaktatTest(u, patient, lpDaten);
    if (auto* u = dynamic_cast<TArchivUntersuchung*>(usDaten))
        return SpeichereArchivUntersuchung(u, patient);
    return {};
}

// ---------------------------------------------------------------------------------------------------
// The save pattern

QString TExtDBKomplett::Speichere(const SaveKind& kind, TUntersuchung* usDaten, TPatient* patDaten,
                                  const SaveSteps& steps) {
    ExklusiverVorgang vorgang(*this, kind.operation);
    if (vorgang.abgelehnt())
        return {};
    WriteInProgress schreibt;
    QString key;
    // Every style ends here with its box: an argument error of style A as much as a connection lost
    // while the save waited or wrote; the examination stays with the caller for the next try.
    OhneAusnahme(kind.operation, [&] {
        if (kind.guard == SaveGuard::A || kind.guard == SaveGuard::AThenB) {
            if (patDaten == nullptr)
                return;
            OnDemand verbindung(*this, OnDemand::KeepStateOnException);
            if (!verbindung.connected())
                return;
            if (kind.guard == SaveGuard::A) {
                std::optional<BusyCursor> cursor(std::in_place);
                if (usDaten == nullptr)
                    throw EKeinUntersuchungsObjekt(nullMessage(kind.operation, kind.argument));
                if (steps.nachUntersuchungsTest)
                    steps.nachUntersuchungsTest();
                key = SpeichereGemeinsam(kind, usDaten, patDaten, steps, [&cursor] { cursor.reset(); });
                return;
            }
            // Style B's guard inside the connection made here: a failure puts the connection state back.
            BusyCursor cursor;
            OhneAusnahme(kind.operation, [&] {
                if (usDaten == nullptr)
                    throw EKeinUntersuchungsObjekt(nullMessage(kind.operation, kind.argument));
                key = SpeichereGemeinsam(kind, usDaten, patDaten, steps, {});
            });
            return;
        }

        BusyCursor cursor;
        if (usDaten == nullptr)
            throw EKeinUntersuchungsObjekt(nullMessage(kind.operation, kind.argument));
        if (patDaten == nullptr)
            throw EKeinPatientenObjekt(nullMessage(kind.operation, "patAkt"));
        if (steps.vorVerbinden)
            steps.vorVerbinden();
        OnDemand verbindung(*this, OnDemand::KeepStateOnException);
        if (!verbindung.connected()) {
            if (kind.guard == SaveGuard::B)
                throw EKeineDatenbankVerbindung(keinVerbindungText());
            return;
        }
        key = SpeichereGemeinsam(kind, usDaten, patDaten, steps, {});
    });
    return key;
}

QString TExtDBKomplett::SpeichereGemeinsam(const SaveKind& kind, TUntersuchung* usDaten, TPatient* patDaten,
                                           const SaveSteps& steps, std::function<void()> cursorEnde) {
    usDaten->edbUntersuchung = this;
    usDaten->nProgressSleep = nSleepTime;
    usDaten->dmPatAkt = dmPat.get();
    if (steps.nachKomponente)
        steps.nachKomponente();
    const QString asPatSur = keyText(patDaten->esPK.get());
    usDaten->FKPatient->vWert = asPatSur;
    if (steps.stempel)
        steps.stempel(asPatSur);

    fb::Transaction& tr = kind.bStore ? dmPat->ibtaStore : dmPat->ibtaDefault;
    // Before the save's transaction: ends after it on every way out.
    ListenNachSpeichern listen(*this, *dmPat);
    if (tr.active())
        tr.commit();
    tr.start();
    SaveTransaction ende(tr);
    // Known before the commit: a connection that loses the commit's answer can tell nothing more.
    const qint64 verbindung = ServerVerbindung();

    // Set after the save's transaction started, so that reopening the examination list reads in it
    // instead of starting a transaction of its own (each start is a synchronous header-page write). The
    // examination list is read once, after the save's rows are written (the insert reopens the lists after
    // its last part), not before them too.
    dmPat->SetUListSQLOhneLesen({ulsDatum, ulsText, ulsKeine, ulsBefundet});
    const TDataSetList datasets{&dmPat->mdPatList, &dmPat->mdUList};

    // Packing the blobs takes seconds for a large recording: done before the patient's lock is taken,
    // the lock is held only for the writes.
    const auto vorbereitet = VorabPacken(*usDaten, &dmPat->ibdbZelkova, &tr);

    QString key;
    // The patient's row is locked just before the first insert, not earlier: the inserts' triggers
    // change rows of the patient (his training key data) that a delete running beside them changes too.
    if (PatientGespeichert(kind.operation, asPatSur, patDaten, tr)) {
        key = usDaten->InsertIntoDBSur(&dmPat->ibdbZelkova, datasets, &tr);
        if (!key.isEmpty())
            listen.eingefuegt();
        if (cursorEnde)
            cursorEnde();
        if (!key.isEmpty() && steps.nachInsert && !steps.nachInsert(tr))
            key.clear();
        // A kind without parts reopens no list in its insert: an open list is read here, in the save's
        // transaction, so that it shows the examination just saved. Without a key the lists are read
        // again once the save's transaction has ended.
        if (!key.isEmpty() && listen.uListOffen() && (usDaten->Teile().empty() || !dmPat->mdUList.active())) {
            dmPat->mdUList.close();
            dmPat->UListOeffnen();
        }
        if (!key.isEmpty() && tr.active() && vorSpeicherCommit())
            vorSpeicherCommit()();
    } else if (cursorEnde) {
        cursorEnde();
    }

    if (tr.active()) {
        if (key.isEmpty()) {
            tr.rollback();
        } else {
            try {
                tr.commit();
            } catch (const fb::CommitOutcomeUnknown& e) {
                debugOutput(QStringLiteral("%1: Commit ohne Antwort: %2")
                                .arg(QString::fromLatin1(kind.operation), e.message()));
                const QString gespeichert =
                    NachUnbeantwortetemCommit(kind.operation, usDaten, patDaten, key, verbindung);
                // Found stored: what the save wrote is the rows' own, as after a commit with an answer (a
                // rollback of the transaction would make the next edit here write every column anew).
                if (!gespeichert.isEmpty()) {
                    listen.gespeichert();
                    if (tr.active())
                        tr.forgetCommitted();
                }
                return gespeichert;
            }
        }
    }
    if (!key.isEmpty())
        listen.gespeichert();
    QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
    return key;
}

// Neither the patient delete's trigger nor a count sees rows another transaction has not committed: a
// save and a delete of its patient running side by side would leave rows that name no patient. The save
// therefore holds the patient's row locked until its end. A delete that came first is seen here as the
// row gone (committed) or waited for (still running); one that comes later waits for this commit and
// then takes the new rows with the patient.
bool TExtDBKomplett::PatientGespeichert(const char* operation, const QString& asPatSur, TPatient* patDaten,
                                        fb::Transaction& tr) {
    const QString shown = patDaten != nullptr ? shownPatient(*patDaten) : QString();
    // Staff are told the patient by name; which operation met which key is for the debug output.
    const QString inQuotes = shown.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(shown);
    if (asPatSur.isEmpty() || asPatSur == kNewSur) {
        debugOutput(QStringLiteral("%1: Patient \"%2\" nicht gespeichert")
                        .arg(QString::fromLatin1(operation), asPatSur));
        showError(LoadStr(storage_detail::kStrPatientFehlt).arg(inQuotes));
        return false;
    }
    switch (lockPatient(dmPat->ibdbZelkova, tr, asPatSur, this)) {
    case PatientLock::Held:
        return true;
    case PatientLock::Gone:
        debugOutput(QStringLiteral("%1: Patient %2 nicht mehr vorhanden")
                        .arg(QString::fromLatin1(operation), asPatSur));
        showError(LoadStr(storage_detail::kStrPatientGeloescht).arg(inQuotes));
        return false;
    case PatientLock::TimedOut:
        debugOutput(QStringLiteral("%1: Patient %2 gesperrt").arg(QString::fromLatin1(operation), asPatSur));
        showError(patientLockTimedOutText(QStringLiteral("Die Untersuchung wurde nicht gespeichert"),
                                          shown.isEmpty() ? patientForBox(dmPat->ibdbZelkova, tr, asPatSur)
                                                          : shown));
        return false;
    }
    return false;
}

std::function<void()>& TExtDBKomplett::vorSpeicherCommit() {
    static std::function<void()> hook;
    return hook;
}

void TExtDBKomplett::setBeforeSaveCommitForTesting(std::function<void()> hook) {
    vorSpeicherCommit() = std::move(hook);
}

// ---------------------------------------------------------------------------------------------------
// The kinds

QString TExtDBKomplett::SpeichereRuheEKG(TRuheEKG* rekgDaten, TPatient* patDaten) {
    SaveSteps steps;
    steps.stempel = [this, rekgDaten](const QString& pat) {
        Stempel(rekgDaten->uparAufn, pat, QStringLiteral("UREKGPARAUFN"));
        Stempel(rekgDaten->uparAusw, pat, QStringLiteral("UREKGPARAUSW"));
        Stempel(rekgDaten->blobSignal, pat, QStringLiteral("UREKGSIGN"));
    };
    return Speichere({"SpeichereRuheEKG", "rekgDaten", SaveGuard::A}, rekgDaten, patDaten, steps);
}

QString TExtDBKomplett::SpeichereRuheEKGNK(TRuheEKGNK* rekgnkDaten, TPatient* patDaten) {
    SaveSteps steps;
    steps.stempel = [this, rekgnkDaten](const QString& pat) {
        Stempel(rekgnkDaten->uparAufn, pat, QStringLiteral("UREKGNKPARAUFN"));
        Stempel(rekgnkDaten->uparAusw, pat, QStringLiteral("UREKGNKPARAUSW"));
        Stempel(rekgnkDaten->blobSignal, pat, QStringLiteral("UREKGNKSIGN"));
        Stempel(rekgnkDaten->blobXML, pat, QStringLiteral("UREKGNKXML"));
        Stempel(rekgnkDaten->blobVermessung, pat, QStringLiteral("UREKGNKVERM"));
        Stempel(rekgnkDaten->blobBefund, pat, QStringLiteral("UREKGNKBEF"));
    };
    return Speichere({"SpeichereRuheEKGNK", "rekgnkDaten", SaveGuard::A}, rekgnkDaten, patDaten, steps);
}

QString TExtDBKomplett::SpeichereBelastungsEKG(TBelastungsEKG* bekgDaten, TPatient* patDaten,
                                               TLastProfil* lpDaten) {
    SaveSteps steps;
    steps.vorVerbinden = [lpDaten] {
        if (lpDaten == nullptr)
            throw EKeinLastProfilObjekt(nullMessage("SpeichereBelastungsEKG", "lpAkt"));
    };
    steps.stempel = [this, bekgDaten, lpDaten](const QString& pat) {
        Stempel(bekgDaten->uparAufn, pat, QStringLiteral("UBEKGPARAUFN"));
        Stempel(bekgDaten->uparAusw, pat, QStringLiteral("UBEKGPARAUSW"));
        Stempel(bekgDaten->blobSignal, pat, QStringLiteral("UBEKGSIGN"));
        Stempel(bekgDaten->blobIKGSignal, pat, QStringLiteral("UBIKGSIGN"));
        Stempel(bekgDaten->utrDat, pat, QStringLiteral("UBEKGTREND"));
        // The stored profile is the one used for this examination.
        if (bekgDaten->ulastProfil)
            bekgDaten->ulastProfil->CopyFrom(lpDaten, false, true);
        Stempel(bekgDaten->ulastProfil, pat, QStringLiteral("UBEKGLPROF"));
        Stempel(bekgDaten->blobVermessung, pat, QStringLiteral("UBEKGVERM"));
    };
    return Speichere({"SpeichereBelastungsEKG", "bekgDaten", SaveGuard::B}, bekgDaten, patDaten, steps);
}

QString TExtDBKomplett::SpeichereRhythmusEKG(TRhythmusEKG* ryekgDaten, TPatient* patDaten) {
    SaveSteps steps;
    steps.stempel = [this, ryekgDaten](const QString& pat) {
        Stempel(ryekgDaten->uparAufn, pat, QStringLiteral("URYEKGPARAUFN"));
        Stempel(ryekgDaten->uparAusw, pat, QStringLiteral("URYEKGPARAUSW"));
        Stempel(ryekgDaten->blobSignal, pat, QStringLiteral("URYEKGSIGN"));
        Stempel(ryekgDaten->blobIKGSignal, pat, QStringLiteral("URYIKGSIGN"));
        Stempel(ryekgDaten->utrDat, pat, QStringLiteral("URYEKGTREND"));
        Stempel(ryekgDaten->blobVermessung, pat, QStringLiteral("URYEKGVERM"));
    };
    return Speichere({"SpeichereRhythmusEKG", "ryekgDaten", SaveGuard::B}, ryekgDaten, patDaten, steps);
}

QString TExtDBKomplett::SpeichereLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten,
                                                          TPatient* patDaten) {
    SaveSteps steps;
    steps.stempel = [this, lbdmDaten](const QString& pat) {
        Stempel(lbdmDaten->lbdmParAufn, pat, QStringLiteral("ULBDMPARAUFN"));
        Stempel(lbdmDaten->lbdmParAusw, pat, QStringLiteral("ULBDMPARAUSW"));
        Stempel(lbdmDaten->bdMessdaten, pat, QStringLiteral("ULBDMDAT"));
    };
    return Speichere({"SpeichereLangzeitBlutdruckMessung", "lbdmDaten", SaveGuard::BQuiet}, lbdmDaten,
                     patDaten, steps);
}

QString TExtDBKomplett::SpeichereSpirometrie(TSpirometrie* spmDaten, TPatient* patDaten) {
    return Speichere({"SpeichereSpirometrie", "spmDaten", SaveGuard::A}, spmDaten, patDaten, SaveSteps{});
}

QString TExtDBKomplett::SpeichereIPNTest(TIPNTest* ipntDaten, TPatient* patDaten) {
    auto ersteller = std::make_shared<std::vector<Ersteller>>();
    SaveSteps steps;
    steps.nachKomponente = [ipntDaten, ersteller] {
        *ersteller = merkeErsteller({ipntDaten, ipntDaten->ipnParAufn, ipntDaten->ipnParAusw,
                                     ipntDaten->bdRohdaten, ipntDaten->utrdTrend});
    };
    steps.stempel = [this, ipntDaten](const QString& pat) {
        Stempel(ipntDaten->ipnParAufn, pat, QStringLiteral("UIPNPARAUFN"));
        Stempel(ipntDaten->ipnParAusw, pat, QStringLiteral("UIPNPARAUSW"));
        Stempel(ipntDaten->bdRohdaten, pat, QStringLiteral("UIPNROH"));
        Stempel(ipntDaten->utrdTrend, pat, QStringLiteral("UIPNTREND"));
    };
    steps.nachInsert = [this, ipntDaten, ersteller](fb::Transaction& tr) {
        if (!ipntDaten->bCreateUserDateBehalten || !tr.active())
            return true;
        setzeErsteller(*ersteller);
        // A failed write-back would commit rows with the wrong creators: the save fails instead.
        return ipntDaten->ChangeCreateUserDate(&dmPat->ibdbZelkova, &tr);
    };
    return Speichere({"SpeichereIPNTest", "ipntDaten", SaveGuard::AThenB}, ipntDaten, patDaten, steps);
}

QString TExtDBKomplett::SpeichereLaktatTest(TLaktatTest* lktDaten, TPatient* patDaten, TLastProfil* lpDaten) {
    auto profil = std::make_shared<TLastProfil*>(lpDaten);
    SaveSteps steps;
    steps.nachUntersuchungsTest = [patDaten, profil] {
        if (*profil != nullptr)
            return;
        // The patient's training prescription holds the profile the test was run with.
        if (auto* kdat = dynamic_cast<TPatTrKDat*>(patDaten->ptkdAkt.get()))
            *profil = kdat->lpProfil.get();
        if (*profil == nullptr)
            throw EKeinLastProfilObjekt(nullMessage("SpeichereLaktatTest", "lpAkt"));
    };
    steps.stempel = [this, lktDaten, profil](const QString& pat) {
        Stempel(lktDaten->uParAufn, pat, QStringLiteral("ULAKTATPARAUFN"));
        Stempel(lktDaten->uParAusw, pat, QStringLiteral("ULAKTATPARAUSW"));
        Stempel(lktDaten->bdRohdaten, pat, QStringLiteral("ULAKTATROH"));
        Stempel(lktDaten->utrdTrend, pat, QStringLiteral("ULAKTATTREND"));
        if (lktDaten->ulpLastProfil)
            lktDaten->ulpLastProfil->CopyFrom(*profil, false, true);
        Stempel(lktDaten->ulpLastProfil, pat, QStringLiteral("ULAKTATLP"));
    };
    return Speichere({"SpeichereLaktatTest", "lktDaten", SaveGuard::A}, lktDaten, patDaten, steps);
}

QString TExtDBKomplett::SpeichereArchivUntersuchung(TArchivUntersuchung* auDaten, TPatient* patDaten) {
    SaveSteps steps;
    steps.stempel = [this, auDaten](const QString& pat) {
        Stempel(auDaten->archivParAufn, pat, QStringLiteral("UARCHIVPARAUFN"));
        Stempel(auDaten->archivParAusw, pat, QStringLiteral("UARCHIVPARAUSW"));
        Stempel(auDaten->blobPDF, pat, QStringLiteral("UARCHIVPDF"));
    };
    return Speichere({"SpeichereArchivUntersuchung", "auDaten", SaveGuard::A}, auDaten, patDaten, steps);
}

} // namespace orv
