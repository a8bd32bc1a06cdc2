#include "records/edcUntersuchung.h"

#include "db/RecordSnapshot.h"

#include "db/eddmPatient.h"
#include "db/PatientLock.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/WriteInProgress.h"

#include <algorithm>
#include <QCoreApplication>
#include <QThread>

namespace orv {

namespace {

// An examination as staff know it: its kind and the day it began.
QString shownExamination(const TUntersuchung& u, const QString& kind) {
    for (TDBObject* t : u.Teile()) {
        if (t == nullptr)
            continue;
        for (int i = 0; i < t->elEigenschaften->Count(); ++i) {
            if (t->elEigenschaften->Strings(i) != QLatin1String("UBeginn"))
                continue;
            // A begin never set is the zero of the stored dates (30.12.1899): no day staff know.
            const QDateTime begin = wallClockFromVariant(t->elEigenschaften->Objects(i)->vWert);
            if (begin.isValid() && begin.date() > QDate(1899, 12, 30))
                return QStringLiteral("%1 vom %2").arg(kind, de::formatDate(begin.date()));
        }
    }
    return kind;
}

const QString kNewSur = QStringLiteral("NEWSUR");
const QString kKeinTeil = QStringLiteral("*");
constexpr int kStrLoesche = 15135;
constexpr int kStrLade = 15136;
constexpr int kStrSpeichere = 15137;

// A sub-record's own operation failed and has shown its box: the examination's operation fails
// without a second one.
struct TeilFehlgeschlagen {};

std::unique_ptr<TEigenschaft> column(const QString& name, const QString& col, bool mandatory, bool blob) {
    return std::make_unique<TEigenschaft>(name, col, col, mandatory, blob, -1, 0, nullptr, nullptr, false);
}

// Keys and new flags of the examination and its sub-records, put back when an insert fails, so the
// objects describe no row that was rolled back and a second attempt starts as the first did.
class KeySnapshot {
public:
    explicit KeySnapshot(TUntersuchung& u) {
        save(u);
        for (TDBObject* t : u.Teile())
            save(*t);
    }
    void restore() {
        for (auto& [record, key, neu] : saved_) {
            record->esPK->vWert = key;
            record->bNeu = neu;
        }
    }

private:
    void save(TDBObject& r) { saved_.push_back({&r, r.esPK->vWert, r.bNeu}); }
    struct Entry {
        TDBObject* record;
        QVariant key;
        bool neu;
    };
    std::vector<Entry> saved_;
};

// The blob parts of an examination whose update holds the patient's row in `tr`: their rows are guarded
// by that lock (TDBObject::rowGuardedIn), so that an update that writes nothing into one leaves its row
// version as it is. What guarantees it is the engine's row lock on the patient, taken first and held to
// the commit by every writer of those rows: the saves and deletes of the examination (this pattern, the
// kinds' own update steps, the storage component's delete), the Holter read that adds its analysis row,
// the emergency ECG's assignment (both patients held), and a patient delete, whose triggers take the
// rows before his own row, which it can delete and commit only after this transaction ends. No program
// statement changes the status of an examination's event rows (the trigger that passes it on to the
// blob rows), and no tool writes those tables; a schema update is the administrator's step. One writer
// goes without the patient's row: the change of the creating user and date (ChangeCreateUserDate), which
// writes only those administrative columns, never one an update compares; a compare it meets finds the
// content as before, and a delete that knows the row by its version alone refuses after it (on the safe
// side). Not the examination's own row and its parameter parts: the transfer's marking and the findings
// editor write them without the patient's row.
class BlobTeileBewacht {
public:
    BlobTeileBewacht(const UntersuchungsArt& art, const std::vector<TDBObject*>& teile,
                     const fb::Transaction* tr) {
        if (tr == nullptr)
            return;
        for (size_t i = 0; i < teile.size() && i < art.teile.size(); ++i) {
            if (teile[i] == nullptr || !art.teile[i].bBlob)
                continue;
            teile[i]->rowGuardedIn = tr;
            bewacht_.push_back(teile[i]);
        }
    }
    ~BlobTeileBewacht() {
        for (TDBObject* t : bewacht_)
            t->rowGuardedIn = nullptr;
    }
    BlobTeileBewacht(const BlobTeileBewacht&) = delete;
    BlobTeileBewacht& operator=(const BlobTeileBewacht&) = delete;

private:
    std::vector<TDBObject*> bewacht_;
};

bool stillNew(const TDBObject* t) {
    const QString key = keyText(t->esPK.get());
    return key.isEmpty() || key == kNewSur || key == kKeinTeil;
}

} // namespace

void VorabPacken(const std::vector<TDBObject*>& records, const fb::Attachment* db) {
    for (TDBObject* r : records) {
        if (r == nullptr)
            continue;
        std::vector<int> which;
        const RecordRow row{r->asTabellenname, r->esPK->asFeldName, r->esPK->asParameterName,
                            keyText(r->esPK.get()), r->elEigenschaften.get()};
        const RecordSnapshot* snapshot = db != nullptr ? r->snapshot() : nullptr;
        if (snapshot != nullptr && snapshot->fits(row, db)) {
            which = snapshot->changedHere(row);
        } else {
            for (int i = 0; i < r->elEigenschaften->Count(); ++i)
                which.push_back(i);
        }
        for (int i : which) {
            TEigenschaft* e = r->elEigenschaften->Objects(i);
            try {
                e->packAhead();
            } catch (const std::exception& ex) {
                debugOutput(QStringLiteral("VorabPacken %1: %2").arg(e->asName, messageOf(ex)));
            }
        }
    }
}

VorabVorbereitet::~VorabVorbereitet() {
    u_->vorbereitung_ = TUntersuchung::Vorbereitung::Keine;
}

std::unique_ptr<VorabVorbereitet> VorabPacken(TUntersuchung& u, fb::Attachment* db, fb::Transaction* tr) {
    auto vorbereitet = std::make_unique<VorabVorbereitet>(u);
    try {
        u.vorbereitung_ = u.BeforeWriteNeu(db, tr) ? TUntersuchung::Vorbereitung::Erfolgt
                                                   : TUntersuchung::Vorbereitung::Fehlgeschlagen;
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("VorabPacken %1: %2").arg(u.ClassName(), messageOf(e)));
        u.vorbereitung_ = TUntersuchung::Vorbereitung::Keine;
    }
    std::vector<TDBObject*> records{&u};
    records.insert(records.end(), u.Teile().begin(), u.Teile().end());
    VorabPacken(records);
    return vorbereitet;
}

QString subRecordKey(const QVariant& output) {
    const QString key = output.isNull() ? QString() : output.toString();
    return key.isEmpty() ? kKeinTeil : key;
}

QString TUntersuchung::ArtText(const UntersuchungsArt& art) const {
    return LoadStr(art.nArtText);
}

void UntersuchungsSchritt::report(int percent) const {
    if (bOhneFortschritt) {
        QCoreApplication::processEvents();
        QThread::yieldCurrentThread();
        return;
    }
    u.DBProgress(asAktion, asArt, QString(), percent);
}

TUntersuchung::TUntersuchung(const QString& asPatSur, TdmPat* dmPat) : TDBObject(nullptr), dmPatAkt(dmPat) {
    asTabellenname = QStringLiteral("tbPatEreignis_");
    FKPatient = AddForeignKey(column(QStringLiteral("FKPatient"), QStringLiteral("vcPatSur_"), false, false));
    FKPatient->vWert = asPatSur;
    Ereignis = AddEigenschaft(column(QStringLiteral("Ereignis"), QStringLiteral("vcEreignis_"), true, false));
    Ereignis->vWert = QString();
    Divers = AddEigenschaft(column(QStringLiteral("Divers"), QStringLiteral("blDivers_"), false, true));
    BuildQuerySQL();
}

TUntersuchung::~TUntersuchung() {
    // Sub-records go in member order, before the row's own lists.
    lstChildren.clear();
    teile_.clear();
    for (int j : freigabe_)
        if (j >= 0 && static_cast<size_t>(j) < owned_.size())
            owned_[static_cast<size_t>(j)].reset();
    for (auto& t : owned_)
        t.reset();
}

void TUntersuchung::adoptTeil(std::unique_ptr<TDBObject> teil, const QString& asEreignis) {
    teil->FKName(QStringLiteral("FKPatient"))->vWert = FKPatient->vWert;
    teil->EsName(QStringLiteral("Ereignis"))->vWert = asEreignis;
    teile_.push_back(teil.get());
    lstChildren.append(teil.get());
    owned_.push_back(std::move(teil));
}

void TUntersuchung::DBProgress(const QString& s1, const QString& s2, const QString& s3, int percent) {
    if (edbUntersuchung)
        edbUntersuchung->DBProgress(s1, s2, s3, percent);
    QCoreApplication::processEvents();
    if (nProgressSleep > 0)
        QThread::msleep(static_cast<unsigned long>(nProgressSleep));
    else
        QThread::yieldCurrentThread();
}

bool TUntersuchung::BeforeWriteNeu(fb::Attachment*, fb::Transaction*) {
    return true;
}

bool TUntersuchung::AfterReadNeu(fb::Attachment*, fb::Transaction*) {
    return true;
}

void TUntersuchung::MakeNew() {
    esPK->vWert = kNewSur;
    bNeu = true;
    teileOhneInhalt_.clear();
    for (TDBObject* t : teile_) {
        t->esPK->vWert = kNewSur;
        t->bNeu = true;
    }
}

// The examination row, once: key, properties and foreign keys. Divers goes from its current content
// (memory or temporary file) as it is, so a large value kept in a file is stored whole.
void TUntersuchung::insertRow(fb::Attachment* db, fb::Transaction* tr) {
    // Kept prepared, as the parts' inserts are: preparing it (with the table's triggers) cost more than
    // the insert.
    auto leased = db->statementCache().take(*tr, slInsert.join(QLatin1Char('\n')));
    fb::Statement& st = *leased;
    st.param(esPK->asParameterName).setString(keyText(esPK.get()));
    auto bind = [&st](TEigenschaft* e) {
        if (!e->bBlob) {
            bindCheckedValue(st, e);
        } else if (e->stAkt == nullptr) {
            st.param(e->asParameterName).setNull();
        } else {
            e->stAkt->seek(0);
            st.param(e->asParameterName).setBlobFromDevice(*e->stAkt);
            e->stAkt->seek(0);
        }
    };
    for (int i = 0; i < elEigenschaften->Count(); ++i)
        bind(elEigenschaften->Objects(i));
    for (int i = 0; i < elForeignKeys->Count(); ++i)
        bind(elForeignKeys->Objects(i));
    st.execute();
}

QString TUntersuchung::PatternInsert(const UntersuchungsArt& art, fb::Attachment* db,
                                     const TDataSetList& datasets, fb::Transaction* tr) {
    UntersuchungsSchritt s{*this, db, tr, datasets, LoadStr(kStrSpeichere), ArtText(art), {}};
    s.bOhneFortschritt = art.bOhneFortschritt;
    if (art.bReportVorDBCheck)
        s.report(0);
    if (db == nullptr) {
        s.report(100);
        return QString();
    }
    if (!art.bReportVorDBCheck || art.bInsertNullWiederholen)
        s.report(0);
    QString result;
    KeySnapshot before(*this);
    WriteInProgress schreibt;
    {
        OperationTransaction tx(*this, db, tr);
        s.tr = tx.get();
        try {
            if (dmPatAkt == nullptr)
                throw Error(QStringLiteral("%1::InsertIntoDBSur(): Parameter dmPatAkt darf nicht NULL sein")
                                .arg(ClassName()));
            // Prepared ahead of the save's lock, or here.
            const Vorbereitung vorab = std::exchange(vorbereitung_, Vorbereitung::Keine);
            if (vorab == Vorbereitung::Fehlgeschlagen ||
                (vorab == Vorbereitung::Keine && !BeforeWriteNeu(db, tx.get())))
                throw TeilFehlgeschlagen{};
            if (art.nInsertVorbereitetProzent >= 0)
                s.report(art.nInsertVorbereitetProzent);
            // A procedure runs only in a started transaction: an own one starts before the key batch.
            tx.start();
            const QStringList keys = dmPatAkt->GetNewSurrogates(art.nKeys(), db, tx.get());
            s.report(art.nInsertKeysProzent);
            esPK->vWert = keys.at(0);
            if ((tx.own() || art.bInsertStartProzentImmer) && art.nInsertStartProzent >= 0)
                s.report(art.nInsertStartProzent);
            insertRow(db, tx.get());
            s.report(art.nInsertZeileProzent);
            for (size_t j = 0; j < art.teile.size(); ++j) {
                TDBObject* t = teile_.at(j);
                t->FKName(QStringLiteral("FKPatEreignis"))->vWert = keys.at(0);
                const int j2 = static_cast<int>(j);
                if (art.bTeilEigeneKeys) {
                    t->esPK->vWert = keys.at(1 + 2 * j2);
                    t->FKName(QStringLiteral("FKUEreignis"))->vWert = keys.at(2 + 2 * j2);
                } else {
                    t->FKName(QStringLiteral("FKUEreignis"))->vWert = keys.at(j2 + 1);
                }
                t->FKName(QStringLiteral("FKPatient"))->vWert = FKPatient->vWert;
                // The lists are reopened once, after the last sub-record: each reopen re-reads them,
                // and only the last one shows the whole examination.
                const bool letzter = j + 1 == art.teile.size();
                if (!t->InsertIntoDB(db, letzter ? datasets : TDataSetList{}, tx.get()))
                    throw TeilFehlgeschlagen{};
                s.report(art.teile[j].nInsertProzent);
            }
            if (tx.own()) {
                tx.commit();
                if (art.nInsertCommitProzent >= 0)
                    s.report(art.nInsertCommitProzent);
            }
            bNeu = false;
            result = keys.at(0);
        } catch (const TeilFehlgeschlagen&) {
            tx.rollback();
            before.restore();
        } catch (const std::exception& e) {
            tx.rollback();
            before.restore();
            if (!art.bOhneFehlerbox)
                showError(failureText(e, db, DbVorgang::Speichern, shownInBoxWithKind()));
        }
    }
    s.report(100);
    return result;
}

void TUntersuchung::ReadSubRecordKeys(const UntersuchungsArt& art, UntersuchungsSchritt& s) {
    s.keys.clear();
    if (art.teile.empty() && art.keyProcedure == nullptr)
        return; // a kind without sub-records has no key procedure
    if (dmPatAkt == nullptr || art.keyProcedure == nullptr)
        throw Error(
            QStringLiteral("%1::ReadFromDB(): Parameter dmPatAkt darf nicht NULL sein").arg(ClassName()));
    fb::StoredProcedure& proc = art.keyProcedure(*dmPatAkt);
    fb::ProcedureBinding binding(proc, s.db, s.tr);
    proc.param(QStringLiteral("VCPATEREIGNISSUR_")).setString(keyText(esPK.get()));
    proc.execProc();
    s.keys.clear();
    for (const UntersuchungsArt::Teil& t : art.teile)
        s.keys << subRecordKey(proc.output(t.asKeyOutput).asVariant());
}

bool TUntersuchung::ReadSubRecord(const UntersuchungsArt& art, UntersuchungsSchritt& s, int teil) {
    TDBObject* t = teile_.at(static_cast<size_t>(teil));
    t->esPK->vWert = s.keys.at(teil);
    // A box about a part read (a recording missing from the raw-data folder) names the examination as
    // staff see it: its kind and the date of the part read before.
    t->shownAs = shownExamination(*this, ArtText(art));
    if (art.vorTeilLesen)
        art.vorTeilLesen(s, teil);
    const bool ok = t->ReadFromDB(s.db, s.tr);
    if (art.nachTeilLesen)
        art.nachTeilLesen(s, teil);
    return ok;
}

// One select for every part asked: each part's row by its key, with its RDB$RECORD_VERSION.
std::vector<std::optional<qint64>> TUntersuchung::teilVersionen(const std::vector<int>& teile,
                                                                const QStringList& keys, fb::Attachment& db,
                                                                fb::Transaction& tr) const {
    std::vector<std::optional<qint64>> versionen(teile.size());
    QStringList selects;
    for (size_t i = 0; i < teile.size(); ++i) {
        const QString key = keys.value(teile[i]);
        if (key.isEmpty() || key == kKeinTeil)
            continue;
        const TDBObject& t = *teile_.at(static_cast<size_t>(teile[i]));
        selects << QStringLiteral("select %1, %2 from %3 where %4 = :K%1")
                       .arg(QString::number(i), RecordSnapshot::versionColumn(), t.asTabellenname,
                            t.esPK->asFeldName);
    }
    if (selects.isEmpty())
        return versionen;
    auto leased = db.statementCache().take(tr, selects.join(QStringLiteral("\nunion all\n")));
    fb::Statement& st = *leased;
    for (size_t i = 0; i < teile.size(); ++i) {
        const QString key = keys.value(teile[i]);
        if (!key.isEmpty() && key != kKeinTeil)
            st.param(QStringLiteral("K%1").arg(i)).setString(key);
    }
    st.execute();
    while (st.next())
        versionen.at(static_cast<size_t>(st.field(0).asInt64())) = st.field(1).asInt64();
    st.close();
    return versionen;
}

// The blob parts a parameters-only read left out have no values here to compare: the delete holds the
// patient's row (every write of his rows takes it first and holds it to its commit), so each part's key
// and row version stay as found here until the delete's commit. A part whose key (the key procedure's,
// as the read took it) or row version (RDB$RECORD_VERSION: the number of the transaction that last wrote
// the row, which only grows) is not what that read found was stored elsewhere since, and the delete
// would take it along unseen. A row only locked and committed elsewhere has a new version too: refused
// then as well, as the record cannot tell its content (an update that writes nothing into such a row
// does not lock it, see TDBObject::rowGuardedIn). A row added since a read that found none is looked
// at by the kind (a read adds an empty one): one that holds nothing anyone stored goes with the
// examination.
QStringList TUntersuchung::teileOhneInhaltGeaendert(const UntersuchungsArt& art, UntersuchungsSchritt& s) {
    if (teileOhneInhalt_.empty())
        return {};
    ReadSubRecordKeys(art, s);
    std::vector<int> teile;
    for (const TeilOhneInhalt& t : teileOhneInhalt_)
        teile.push_back(t.teil);
    const std::vector<std::optional<qint64>> jetzt = teilVersionen(teile, s.keys, *s.db, *s.tr);
    QStringList lines;
    for (size_t i = 0; i < teileOhneInhalt_.size(); ++i) {
        const TeilOhneInhalt& t = teileOhneInhalt_[i];
        const QString key = s.keys.value(t.teil);
        if (key == t.key && jetzt[i] == t.version)
            continue;
        const bool ohneZeileGelesen = t.key.isEmpty() || t.key == kKeinTeil;
        if (ohneZeileGelesen && jetzt[i] && art.teilZeileLeer && art.teilZeileLeer(s, t.teil, key))
            continue;
        lines << QStringLiteral("%1: dort gespeichert")
                     .arg(teile_.at(static_cast<size_t>(t.teil))->recordKindName());
    }
    return lines;
}

bool TUntersuchung::PatternRead(const UntersuchungsArt& art, fb::Attachment* db, fb::Transaction* tr) {
    const TDataSetList none;
    UntersuchungsSchritt s{*this, db, tr, none, LoadStr(kStrLade), ArtText(art), {}};
    s.bOhneFortschritt = art.bOhneFortschritt;
    if (art.bReportVorDBCheck)
        s.report(0);
    if (db == nullptr) {
        s.report(100);
        return false;
    }
    bool ok = false;
    {
        OperationTransaction tx(*this, db, tr);
        if (!art.bLesenSchreibt)
            tx.readOnly();
        s.tr = tx.get();
        s.bEigeneTransaktion = tx.own();
        if (!art.bReportVorDBCheck && art.bLeseNullProzent)
            s.report(0);
        try {
            tx.start();
            s.report(art.nLeseStartProzent);
            ReadSubRecordKeys(art, s);
            if (art.nLeseKeysProzent >= 0)
                s.report(art.nLeseKeysProzent);
            if (art.zeileLesen) {
                if (!art.zeileLesen(s))
                    throw TeilFehlgeschlagen{};
            } else {
                if (!TDBObject::ReadFromDB(db, tx.get()))
                    throw TeilFehlgeschlagen{};
                if (art.zeileGelesen)
                    art.zeileGelesen(s);
                s.report(art.nLeseZeileProzent);
            }
            teileOhneInhalt_.clear();
            std::vector<int> ausgelassen;
            for (const UntersuchungsArt::LeseSchritt& step : art.leseReihenfolge) {
                const bool blob = art.teile.at(static_cast<size_t>(step.nTeil)).bBlob;
                if (bNurParameterLaden && blob && !step.bAuchNurParameter) {
                    ausgelassen.push_back(step.nTeil);
                    continue;
                }
                if (!ReadSubRecord(art, s, step.nTeil))
                    throw TeilFehlgeschlagen{};
                if (blob && art.bLeseBlobNachrichten)
                    QCoreApplication::processEvents();
                s.report(bNurParameterLaden && step.nProzentNurParameter >= 0 ? step.nProzentNurParameter
                                                                              : step.nProzent);
            }
            if (!ausgelassen.empty()) {
                const std::vector<std::optional<qint64>> versionen =
                    teilVersionen(ausgelassen, s.keys, *db, *s.tr);
                for (size_t i = 0; i < ausgelassen.size(); ++i)
                    teileOhneInhalt_.push_back({ausgelassen[i], s.keys.value(ausgelassen[i]), versionen[i]});
            }
            if (art.vorLeseCommit)
                art.vorLeseCommit(s);
            tx.commit();
            // The row read has cleared the new flag when it found the examination; a key that names
            // none leaves the record new.
            ok = AfterReadNeu(db, tx.get()) || art.bAfterReadNeuNurMelden;
        } catch (const TeilFehlgeschlagen&) {
            tx.rollback();
        } catch (const std::exception& e) {
            tx.rollback();
            ok = false;
            if (!art.bOhneFehlerbox)
                showError(failureText(e, db, DbVorgang::Laden, shownInBoxWithKind()));
        }
    }
    if (art.leseAbschluss)
        art.leseAbschluss(s, ok);
    s.report(100);
    return ok;
}

bool TUntersuchung::PatientInzwischenGeloescht(fb::Attachment* db) {
    const QString patient = keyText(FKPatient);
    const QString key = keyText(esPK.get());
    if (patient.isEmpty() || key.isEmpty() || db == nullptr || db->lost() || bPatientWartenAbgelaufen_)
        return false;
    fb::Transaction tr(db);
    try {
        tr.start();
        const bool gone =
            lockRow(*db, tr, asTabellenname, esPK->asFeldName, key, edbUntersuchung) == PatientLock::Gone &&
            lockPatient(*db, tr, patient, edbUntersuchung) == PatientLock::Gone;
        tr.rollback();
        return gone;
    } catch (const std::exception& e) {
        try {
            if (tr.active())
                tr.rollback();
        } catch (const std::exception&) {
        }
        debugOutput(QStringLiteral("Update: Patient nach abgelehntem Speichern nicht geprüft: ") +
                    messageOf(e));
        return false;
    }
}

void TUntersuchung::setShownPatient(const QString& wer) {
    shownPatient_ = wer;
    shownPatientFor_ = keyText(esPK.get());
}

QString TUntersuchung::shownPatient() const {
    return shownPatientFor_ == keyText(esPK.get()) ? shownPatient_ : QString();
}

namespace {

QString desPatienten(const QString& wer) {
    return QStringLiteral("des Patienten \u201E%1\u201C").arg(wer);
}

// Whether the record's row is there as the latest committed state has it (a reading transaction of its
// own, whatever the caller's sees).
bool rowStoredNow(fb::Attachment& db, const TDBObject& record) {
    fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
    tr.start();
    fb::Statement st(&db, &tr);
    st.setSql(QStringLiteral("select 1 from %1 where %2 = :SUR")
                  .arg(record.asTabellenname, record.esPK->asFeldName));
    st.param(QStringLiteral("SUR")).setString(keyText(record.esPK.get()));
    st.execute();
    const bool stored = st.next();
    st.close();
    tr.commit();
    return stored;
}

} // namespace

QString TUntersuchung::shownInBox() const {
    const QString wer = shownPatient();
    if (wer.isEmpty())
        return shownAs;
    return shownAs.isEmpty() ? desPatienten(wer) : shownAs + QLatin1Char(' ') + desPatienten(wer);
}

QString TUntersuchung::quotedInBox() const {
    const QString wer = shownPatient();
    if (wer.isEmpty() || shownAs.isEmpty())
        return TDBObject::quotedInBox();
    return QStringLiteral("\u201E%1\u201C ").arg(shownAs) + desPatienten(wer);
}

QString TUntersuchung::PatientGeloeschtText() const {
    return QStringLiteral(
               "Die Untersuchung %1 wurde nicht gespeichert: Ihr Patient wurde inzwischen gelöscht.")
        .arg(shownAs);
}

bool TUntersuchung::PatternUpdate(const UntersuchungsArt& art, fb::Attachment* db,
                                  const TDataSetList& datasets, fb::Transaction* tr) {
    UntersuchungsSchritt s{*this, db, tr, datasets, LoadStr(kStrSpeichere), ArtText(art), {}};
    s.bOhneFortschritt = art.bOhneFortschritt;
    if (art.bReportVorDBCheck || art.bUpdateNullVorDBCheck)
        s.report(0);
    if (db == nullptr) {
        s.report(100);
        return false;
    }
    bool ok = false;
    bPatientWartenAbgelaufen_ = false;
    WriteInProgress schreibt;
    {
        // A refusal is shown once the rows, the patient's among them, are free again.
        DeferredBoxes boxes;
        OperationTransaction tx(*this, db, tr);
        s.tr = tx.get();
        if (!art.bReportVorDBCheck)
            s.report(0);
        try {
            if (!BeforeWriteNeu(db, tx.get()))
                throw TeilFehlgeschlagen{};
            shownAs = shownExamination(*this, ArtText(art));
            for (TDBObject* t : teile_)
                if (t)
                    t->shownAs = shownAs;
            // Packing the changed blobs takes seconds for a large recording: done before the patient's
            // lock is taken, the lock is held only for the writes.
            if (!art.updateSchreiben) {
                std::vector<TDBObject*> geschrieben;
                for (const UntersuchungsArt::UpdateSchritt& step : art.updateMenge) {
                    TDBObject* t = step.nTeil < 0 ? this : teile_.at(static_cast<size_t>(step.nTeil));
                    if (t == this || !stillNew(t))
                        geschrieben.push_back(t);
                }
                VorabPacken(geschrieben, db);
            }
            tx.start();
            tx.undoable();
            // The parts' triggers write the patient's row (his last examination date): another
            // workstation's save of the patient holds it until its commit, and the update waits for it.
            const QString patient = keyText(FKPatient);
            const PatientLock gesperrt = !patient.isEmpty() && tx.get()->active()
                                             ? lockPatient(*db, *tx.get(), patient, edbAkt)
                                             : PatientLock::Gone;
            if (gesperrt == PatientLock::TimedOut) {
                bPatientWartenAbgelaufen_ = true;
                throw Error(
                    patientLockTimedOutText(QStringLiteral("Die Untersuchung wurde nicht gespeichert"),
                                            patientForBox(*db, *tx.get(), patient)));
            }
            const BlobTeileBewacht bewacht(art, teile_, gesperrt == PatientLock::Held ? tx.get() : nullptr);
            s.report(art.nUpdateStartProzent);
            if (art.updateSchreiben) {
                if (!art.updateSchreiben(s))
                    throw TeilFehlgeschlagen{};
            } else {
                for (const UntersuchungsArt::UpdateSchritt& step : art.updateMenge) {
                    if (step.nTeil < 0) {
                        if (!TDBObject::UpdateInDB(db, datasets, tx.get()))
                            throw TeilFehlgeschlagen{};
                    } else {
                        // A sub-record the database does not hold yet (no row found, or never read)
                        // has nothing to update; it keeps its key and state.
                        TDBObject* t = teile_.at(static_cast<size_t>(step.nTeil));
                        if (!stillNew(t) && !t->UpdateInDB(db, datasets, tx.get()))
                            throw TeilFehlgeschlagen{};
                    }
                    if (step.nProzentDanach >= 0)
                        s.report(step.nProzentDanach);
                }
            }
            tx.commit();
            bNeu = false;
            ok = true;
        } catch (const TeilFehlgeschlagen&) {
            tx.rollback();
        } catch (const std::exception& e) {
            tx.rollback();
            if (!art.bOhneFehlerbox)
                showError(failureText(e, db, DbVorgang::Speichern, shownInBoxWithKind()));
        }
        // Only an own transaction has ended here; a caller's ends with the caller, who asks then.
        if (!ok && tx.own() && PatientInzwischenGeloescht(db)) {
            boxes.discard();
            if (!art.bOhneFehlerbox)
                showError(PatientGeloeschtText());
        }
    }
    // A part refused because another workstation changed it meanwhile has taken what is stored for the
    // values that conflicted; what the other parts wrote is rolled back and stays typed here, so the
    // next save writes it.
    UpdateOther(datasets);
    s.report(100);
    return ok;
}

bool TUntersuchung::PatternDelete(const UntersuchungsArt& art, fb::Attachment* db,
                                  const TDataSetList& datasets, fb::Transaction* tr) {
    const TDataSetList none;
    UntersuchungsSchritt s{*this, db, tr, none, LoadStr(kStrLoesche), ArtText(art), {}};
    s.bOhneFortschritt = art.bOhneFortschritt;
    s.report(30);
    if (db == nullptr) {
        const bool ok = TDBObject::DeleteFromDB(db, datasets, tr);
        s.report(100);
        return ok;
    }
    shownAs = shownExamination(*this, ArtText(art));
    bool ok = false;
    QString refusal;
    std::vector<TDBObject*> refused;
    {
        // Refusals are shown once the rows are free again.
        DeferredBoxes boxes;
        WriteInProgress schreibt;
        OperationTransaction tx(*this, db, tr);
        QString patient;
        try {
            tx.start();
            tx.undoable();
            // The patient's row first, as every write of his examinations takes it: a delete of the
            // patient at another workstation, not yet committed, has taken this examination's rows too,
            // and the parts' locked compare below would meet them and refuse. Held, his row makes that
            // delete wait for this one; waited for, that delete has taken the examination with him, and
            // the compare and the delete below find its rows gone, as wanted.
            patient = keyText(FKPatient);
            QStringList changed;
            // What another workstation stored that this record does not take into what it shows.
            QStringList nichtGezeigt;
            // Deleted elsewhere with its patient: nothing is left to delete.
            bool schonGeloescht = false;
            for (int versuch = 1;; ++versuch) {
                const PatientLock patientLock =
                    patient.isEmpty() ? PatientLock::Held : lockPatient(*db, *tx.get(), patient, edbAkt);
                if (patientLock == PatientLock::TimedOut)
                    throw Error(
                        patientLockTimedOutText(QStringLiteral("Die Untersuchung wurde nicht gelöscht"),
                                                patientForBox(*db, *tx.get(), patient)));
                // What guarantees it: the engine. His row is gone by a committed delete, whose triggers
                // took his examinations in the same transaction; where this one's row is gone as well, as
                // read committed sees it, that delete took all of it. A caller's snapshot could not even
                // touch those rows: each would meet the engine's conflict.
                if (patientLock == PatientLock::Gone && !rowStoredNow(*db, *this)) {
                    schonGeloescht = true;
                    break;
                }
                try {
                    // The examination is its row, its parts and its findings: it goes only while each
                    // part read here holds what was read (the row is compared by the record base). A
                    // part still at the version read here goes at once, by a delete naming that version;
                    // any other is locked and compared until the delete. A refusal after takes back
                    // whatever went (the transaction, or its savepoint, goes back).
                    for (TDBObject* t : teile_) {
                        if (t == nullptr)
                            continue;
                        if (t->deletableBeforeItsWhole() && t->deleteIfUnchangedSinceRead(db, tx.get()))
                            continue;
                        const QStringList lines = t->lockChangedSinceRead(db, tx.get());
                        if (lines.isEmpty())
                            continue;
                        refused.push_back(t);
                        // A part staff know by the name of its only value is named once.
                        const QString kind = t->recordKindName();
                        for (const QString& line : lines)
                            changed << (line.startsWith(kind + QLatin1Char(':'))
                                            ? line
                                            : kind + QStringLiteral(" \u2013 ") + line);
                    }
                    s.tr = tx.get();
                    nichtGezeigt = teileOhneInhaltGeaendert(art, s);
                    if (art.loeschenGeaendert)
                        nichtGezeigt << art.loeschenGeaendert(s);
                    changed << nichtGezeigt;
                    break;
                } catch (const fb::FbError& e) {
                    // A part another transaction holds while this one holds the patient's row belongs to
                    // a write that did not take his row first: a delete of the patient, whose triggers
                    // took his examinations before the delete met his row, and which now waits for this
                    // transaction as this one waits for it, until the engine ends one of them. His row
                    // is given back (the savepoint, or the own transaction, goes back) so that the delete
                    // ends, and taken again: that waits for the delete and finds the rows gone.
                    if (!e.isLockConflict() || patient.isEmpty() || versuch >= 3)
                        throw;
                    debugOutput(QStringLiteral("Löschen: Teile der Untersuchung %1 gesperrt, erneut")
                                    .arg(keyText(esPK.get())));
                    tx.rollback();
                    refused.clear();
                    changed.clear();
                    nichtGezeigt.clear();
                    tx.start();
                    tx.undoable();
                }
            }
            if (schonGeloescht) {
                ok = true;
                tx.commit();
            } else if (!changed.isEmpty()) {
                const QString weiter =
                    nichtGezeigt.isEmpty()
                        ? QStringLiteral("Diese Werte zeigen jetzt, was dort gespeichert wurde. Bitte prüfen "
                                         "Sie sie und löschen Sie erneut, wenn es dabei bleibt.")
                        : QStringLiteral("Bitte öffnen Sie die Untersuchung erneut, um zu sehen, was dort "
                                         "gespeichert wurde, und löschen Sie erneut, wenn es dabei bleibt.");
                refusal = QStringLiteral("\u201EUntersuchung\u201C (%1) wurde inzwischen an anderer "
                                         "Stelle geändert:\n%2\n\nEs wurde nichts gelöscht. %3")
                              .arg(shownAs, changed.join(QLatin1Char('\n')), weiter);
                tx.rollback();
            } else {
                // The examination's row at the version read here goes with one delete naming that
                // version, in this transaction as it stands: the record base's delete would open a
                // savepoint of its own around the same statement, two more answers of the database for
                // each delete. What guarantees it is the engine, as for the parts: it compares the row's
                // RDB$RECORD_VERSION in the delete itself. A row at another version (or a delete the
                // engine refused) takes the record base's way, which locks, compares and refuses or
                // deletes, as before.
                bool gone = false;
                if (!rowLockedBeforeItsDelete()) {
                    try {
                        gone = deleteIfUnchangedSinceRead(db, tx.get());
                    } catch (const fb::FbError& e) {
                        // Held by another transaction: the handler below says so and names the patient,
                        // as for a part.
                        if (e.isLockConflict())
                            throw;
                        // The failed statement undid itself; the record base's way meets the same and
                        // says it in its own box.
                        debugOutput(QStringLiteral("Löschen: %1").arg(e.message()));
                    }
                }
                // The record base's box for a row another transaction holds would not name the patient:
                // the row is locked here first, so that such a hold reaches the handler below. Taken, it
                // is this transaction's own for the record base's compare and delete.
                if (!gone) {
                    fb::Statement lock(db, tx.get());
                    lock.setSql(QStringLiteral("select %1 from %2 where %1 = :SUR with lock")
                                    .arg(esPK->asFeldName, asTabellenname));
                    lock.param(QStringLiteral("SUR")).setString(keyText(esPK.get()));
                    lock.execute();
                    lock.next();
                    lock.close();
                }
                ok = gone || TDBObject::DeleteFromDB(db, none, tx.get());
                if (ok)
                    tx.commit();
                else
                    tx.rollback();
            }
        } catch (const std::exception& e) {
            // Refused for a row another transaction holds: the box names the examination's patient too,
            // read while this transaction can still read (only then; a delete that goes needs no name).
            if (const auto* fe = dynamic_cast<const fb::FbError*>(&e);
                fe != nullptr && fe->isLockConflict() && !fe->isConnectionLost() && !db->lost() &&
                shownPatient().isEmpty() && !patient.isEmpty() && tx.get() != nullptr && tx.get()->active()) {
                if (const QString wer = patientForBox(*db, *tx.get(), patient); wer != patient)
                    setShownPatient(wer);
            }
            tx.rollback();
            ok = false;
            showError(failureText(e, db, DbVorgang::Loeschen, shownInBoxWithKind()));
        }
    }
    if (!refusal.isEmpty()) {
        showError(refusal);
        s.tr = nullptr;
        for (TDBObject* t : refused) {
            t->takeChangedSinceRead(db);
            if (art.teilUebernommen)
                art.teilUebernommen(s, *t);
        }
    }
    UpdateOther(datasets);
    s.report(100);
    return ok;
}

bool TUntersuchung::PatternDelete(const UntersuchungsArt& art, fb::Attachment* db, DataSet* dataset,
                                  fb::Transaction* tr) {
    const TDataSetList none;
    UntersuchungsSchritt s{*this, db, tr, none, LoadStr(kStrLoesche), ArtText(art), {}};
    s.bOhneFortschritt = art.bOhneFortschritt;
    s.report(30);
    // The record base wraps the dataset and calls the kind's list variant.
    const bool ok = TDBObject::DeleteFromDB(db, dataset, tr);
    s.report(100);
    return ok;
}

bool TUntersuchung::PatternChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    if (!TDBObject::ChangeCreateUserDate(db, tr))
        return false;
    for (TDBObject* t : teile_)
        if (!t->ChangeCreateUserDate(db, tr))
            return false;
    return true;
}

bool TUntersuchung::PatternChangeCreateUserDate(const UntersuchungsArt& art, fb::Attachment* db,
                                                fb::Transaction* tr) {
    if (art.aendernReihenfolge.empty())
        return PatternChangeCreateUserDate(db, tr);
    if (db == nullptr || !TDBObject::ChangeCreateUserDate(db, tr))
        return false;
    for (int j : art.aendernReihenfolge)
        if (!teile_.at(static_cast<size_t>(j))->ChangeCreateUserDate(db, tr))
            return false;
    return true;
}

bool TUntersuchung::UpdateStatus(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    OperationTransaction tx(*this, db, tr);
    try {
        fb::Statement st(db, tx.get());
        // The status is a parameter: whatever it holds, it can change nothing but vcStatus_.
        st.setSql(QStringLiteral("update ") + asTabellenname + QStringLiteral("\nset vcStatus_ = :Status\n") +
                  QStringLiteral("where ") + esPK->asFeldName + QStringLiteral(" =  :Sur"));
        tx.start();
        fb::runWithLockConflictRetry(nLockConflictRetries, nLockConflictRetrySleep, [&] {
            st.unprepare();
            st.param(QStringLiteral("Status")).setString(VFName(QStringLiteral("Status"))->vWert.toString());
            st.param(QStringLiteral("Sur")).setString(keyText(esPK.get()));
            st.prepare();
            st.execute();
        });
        if (st.rowsAffected() == 0)
            throw ERowDeletedMeanwhile(asTabellenname, keyText(esPK.get()));
        st.unprepare();
        tx.commit();
        bNeu = false;
        return true;
    } catch (const ERowDeletedMeanwhile& e) {
        tx.rollback();
        showError(deletedMeanwhileText(e.table, e.key));
        return false;
    } catch (const std::exception& e) {
        tx.rollback();
        showError(failureText(e, db, DbVorgang::Speichern, shownInBoxWithKind()));
        return false;
    }
}

} // namespace orv
