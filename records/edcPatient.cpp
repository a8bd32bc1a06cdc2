#include "records/edcPatient.h"

#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/PatientLock.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/EditControls.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "platform/WriteInProgress.h"
#include "records/edcPatADat.h"
#include "records/edcZuweiserAdr.h"
#include "records/PatientWindow.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <optional>
#include <vector>

namespace orv {

namespace {

// A fault of the program rather than of the data: the technical part goes to the debug output, staff are
// told what did not happen.
Error patientInternerFehler(const QString& technisch, const QString& text) {
    debugOutput(technisch);
    return Error(text);
}

const QString kPatientNewSur = QStringLiteral("NEWSUR");
const QString kKeinPartner = QStringLiteral("*");
const QString kTagAuf = QStringLiteral("<Rhythmus>");
const QString kTagZu = QStringLiteral("</Rhythmus>");
constexpr int kStrFehler = 15101;
constexpr int kStrGebDatumUngueltig = 15127;
constexpr int kStrGeschlechtFehlt = 15128;
constexpr int kStrNotfallNichtLoeschen = 15503;
constexpr int kPatientModalOK = 1;
constexpr int kFrameOK = 1;
constexpr int kFrameAbbruch = 2;

TPatTrKDatCreator& creatorSlot() {
    static TPatTrKDatCreator creator;
    return creator;
}

// A companion's own operation failed and showed its box: the patient's operation fails without a
// second one.
struct PartnerFehlgeschlagen {};

// The patient's examinations, each key with its row's version, read in `tr`, sorted.
std::vector<std::pair<QString, qint64>> untersuchungenMitVersion(fb::Attachment& db, fb::Transaction& tr,
                                                                 const QString& patient) {
    std::vector<std::pair<QString, qint64>> rows;
    auto st = db.statementCache().take(tr, QStringLiteral("select VCSURROGAT_, RDB$RECORD_VERSION from "
                                                          "TBPATEREIGNIS_ where VCPATSUR_ = :SUR"));
    st->param(QStringLiteral("SUR")).setString(patient);
    st->execute();
    while (st->next())
        rows.emplace_back(st->field(0).asString(), st->field(1).asVariant().toLongLong());
    st->close();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Whether `tr` holds the patient's row already: it wrote or locked it, so the version it sees is its own.
bool haeltPatientenzeile(fb::Attachment& db, fb::Transaction& tr, const QString& patient) {
    auto st = db.statementCache().take(tr, QStringLiteral("select RDB$RECORD_VERSION, CURRENT_TRANSACTION "
                                                          "from TBPATIENT_ where VCSURROGAT_ = :SUR"));
    st->param(QStringLiteral("SUR")).setString(patient);
    st->execute();
    const bool eigen =
        st->next() && st->field(0).asVariant().toLongLong() == st->field(1).asVariant().toLongLong();
    st->close();
    return eigen;
}

void errorBoxPatient(const QString& text) {
    messageService().messageBox(text, LoadStr(kStrFehler), MB_ICONERROR | MB_TASKMODAL);
}

// Lets the application handle its pending events and gives up the rest of the time slice, so the
// program stays responsive while the server works on a patient.
void nachrichtenVerarbeiten() {
    QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}

// Keys and new flags of the patient and its companions, put back after a failed insert so that no
// object describes a row that was rolled back.
class PatientKeySnapshot {
public:
    explicit PatientKeySnapshot(TPatient& p) {
        add(&p, nullptr);
        for (TDBObject* r : {p.ptkdAkt.get(), static_cast<TDBObject*>(p.padAkt.get())})
            if (r)
                add(r, r->FKName(QStringLiteral("FKPatient")));
    }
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
    void add(TDBObject* r, TEigenschaft* fk) {
        saved_.push_back({r, r->esPK->vWert, r->bNeu, fk, fk ? fk->vWert : QVariant()});
    }
    std::vector<Entry> saved_;
};

QByteArray blobContent(TEigenschaft* e) {
    if (e->stAkt == nullptr)
        return {};
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

std::unique_ptr<TEigenschaft> spalte(const QString& name, const QString& column, int resId, bool mandatory,
                                     bool blob, const QVariant& value) {
    auto e = std::make_unique<TEigenschaft>(name, column, column, mandatory, blob, resId, 0, nullptr, nullptr,
                                            false);
    if (!blob)
        e->vWert = value;
    return e;
}

// The patient window's label of each value (without its access key).
constexpr PropertyCaption kPatientCaptions[] = {
    {u"ExtID", u"Externe ID"},
    {u"IntID", u"Interne ID"},
    {u"GebName", u"Geburtsname"},
    {u"AktAlter", u"Alter"},
    {u"Geburtsort", u"Geburtsort"},
    {u"PLZ", u"PLZ"},
    {u"Wohnort", u"Wohnort"},
    {u"Strasse", u"Strasse"},
    {u"Telefon", u"Telefon"},
    {u"Fax", u"Fax"},
    {u"Ethnik", u"Ethnik"},
    {u"Muttersprache", u"Muttersprache"},
    {u"VersicherungsNr", u"Versicherungs-Nr."},
    {u"KassenNr", u"Station / Zimmer"},
    {u"Kasse", u"Kasse"},
    {u"VStatus", u"Status"},
    {u"AktGewicht", u"Akt. Gewicht"},
    {u"AktGroesse", u"Akt. Größe"},
    {u"Bemerkung", u"Bemerkung"},
    {u"Diabetikertyp", u"Diabetiker-Typ"},
    {u"Medikation", u"Medikation"},
    {u"Diagnose", u"Diagnostik"},
    {u"IDEP", u"IDEp"},
    {u"DatumLetzteU", u"Letzte Untersuchung"},
    {u"Zuweiser", u"Zuweiser"},
    {u"Aufnahme", u"Aufnahmedatum"},
    {u"Entlassung", u"Entlassdatum"},
    {u"Auftragsnummer", u"Auftragsnummer"},
    {u"Bemerkung2", u"Bemerkung 2"},
};

QVariant nullDatum() {
    return wallClock(tDateTimeEpoch());
}

} // namespace

void SetPatTrKDatCreator(TPatTrKDatCreator creator) {
    creatorSlot() = std::move(creator);
}

bool PatTrKDatCreatorRegistered() {
    return static_cast<bool>(creatorSlot());
}

TPatient::TPatient(TAnwendung awTypArg, TdmPat* dm, bool bGenExtIdArg)
    : TDBObject(dm), awTyp(awTypArg), bGenExtId(bGenExtIdArg),
      zal_(std::make_unique<ZuweiserListeOfPatient>()) {
    asTabellenname = QStringLiteral("tbPatient_");
    struct Spalte {
        const char16_t* name;
        const char16_t* column;
        int resId;
        bool mandatory;
        bool blob;
        QVariant value;
    };
    const QString text;
    const Spalte spalten[] = {
        {u"ExtID", u"vcExtID_", -1, false, false, text},
        {u"IntID", u"vcIntID_", -1, false, false, text},
        {u"Name", u"vcName_", 15183, true, false, text},
        {u"Vorname", u"vcVorname_", 15184, true, false, text},
        {u"GebName", u"vcGebName_", -1, false, false, text},
        {u"Geschlecht", u"vcGeschlecht_", 15186, true, false, text},
        {u"GebDatum", u"dtGebDatum_", 15185, true, false, nullDatum()},
        {u"AktAlter", u"nAktAlter_", -1, false, false, QVariant(0)},
        {u"Geburtsort", u"vcGeburtsort_", -1, false, false, text},
        {u"PLZ", u"vcPLZ_", -1, false, false, text},
        {u"Wohnort", u"vcWohnort_", -1, false, false, text},
        {u"Strasse", u"vcStrasse_", -1, false, false, text},
        {u"Telefon", u"vcTelefon_", -1, false, false, text},
        {u"Fax", u"vcFax_", -1, false, false, text},
        {u"Ethnik", u"vcEthnik_", -1, false, false, text},
        {u"Muttersprache", u"vcMuttersprache_", -1, false, false, text},
        {u"VersicherungsNr", u"vcVersicherungsNr_", -1, false, false, text},
        {u"KassenNr", u"vcKassenNr_", -1, false, false, text},
        {u"Kasse", u"vcKasse_", -1, false, false, text},
        {u"VStatus", u"vcVStatus_", -1, false, false, text},
        {u"AktGewicht", u"fAktGewicht_", -1, true, false, QVariant(0.0)},
        {u"AktGroesse", u"fAktGroesse_", -1, true, false, QVariant(0.0)},
        {u"Bemerkung", u"vcBemerkung_", -1, false, false, text},
        {u"Diabetikertyp", u"vcDiabetikerTyp_", -1, false, false, text},
        {u"Medikation", u"blMedikation_", -1, false, true, QVariant()},
        {u"Diagnose", u"blDiagnose_", -1, false, true, QVariant()},
        {u"IDEP", u"fIDEP_", -1, false, false, QVariant(0.0f)},
        {u"DatumLetzteU", u"dtLetzteUntersuchung_", -1, false, false, nullDatum()},
        {u"Zuweiser", u"vcZuweiserSur_", -1, false, false, text},
        {u"Aufnahme", u"dtAufnahme_", -1, false, false, nullDatum()},
        {u"Entlassung", u"dtEntlassung_", -1, false, false, nullDatum()},
        {u"Auftragsnummer", u"vcAuftragsNummer_", -1, false, false, text},
        {u"Bemerkung2", u"vcBemerkung2_", -1, false, false, text},
    };
    for (const Spalte& s : spalten)
        AddEigenschaft(spalte(QString::fromUtf16(s.name), QString::fromUtf16(s.column), s.resId, s.mandatory,
                              s.blob, s.value));
    EsName(QStringLiteral("GebDatum"))->asFormat = QStringLiteral("dd.MM.yyyy");
    EsName(QStringLiteral("DatumLetzteU"))->asFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

    if (awTyp == awVetEKG) {
        // The veterinary program keeps the animal in the person's columns; captions stay.
        EsName(QStringLiteral("GebName"))->asName = QStringLiteral("Tiername");
        EsName(QStringLiteral("Geburtsort"))->asName = QStringLiteral("Tierart");
        TEigenschaft* position = EsName(QStringLiteral("Diabetikertyp"));
        position->asName = QStringLiteral("Position");
        position->bMussFeld = true;
        // Its window labels them by the animal's words.
        for (TEigenschaft* e :
             {EsName(QStringLiteral("Tiername")), EsName(QStringLiteral("Tierart")), position})
            e->windowCaption = e->asName;
    }
    BuildQuerySQL();

    if (HasCompanions()) {
        if (const TPatTrKDatCreator& create = creatorSlot())
            ptkdAkt = create(this);
        padAkt = std::make_unique<TPatADat>(this);
    }
}

TPatient::~TPatient() = default;

bool TPatient::HasCompanions() const {
    return awTyp >= awKeine && awTyp <= awEKGHL7;
}

TdmPat* TPatient::dmPatient() const {
    return dynamic_cast<TdmPat*>(dmPat);
}

TExtDB* TPatient::GetedbOwner() const {
    TdmPat* dm = dmPatient();
    if (dm == nullptr || dm->owner() == nullptr)
        return nullptr;
    return dm->owner()->extDB();
}

// ---------------------------------------------------------------------------------------------------
// Persistence

bool TPatient::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}

QString TPatient::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    if (db == nullptr)
        return QString();
    QString result;
    PatientKeySnapshot before(*this);
    WriteInProgress schreibt;
    {
        nachrichtenVerarbeiten();
        OperationTransaction tx(*this, db, tr);
        try {
            TdmPat* dm = dmPatient();
            if (dm == nullptr)
                throw patientInternerFehler(QStringLiteral("TPatient::InsertIntoDBSur: kein Datenmodul"),
                                            QStringLiteral("Der Patient kann nicht gespeichert werden."));
            // A procedure runs only in a started transaction: an own one starts before the key batch.
            tx.start();
            const QStringList keys = dm->GetNewSurrogates(3, db, tx.get());
            nachrichtenVerarbeiten();
            esPK->vWert = keys.at(0);
            BeforeWrite(db, tx.get());
            nachrichtenVerarbeiten();
            {
                // Kept prepared on the attachment, as every record's insert: preparing it (with the table's
                // triggers) cost more than the insert itself. Every parameter is bound anew below.
                auto leased = db->statementCache().take(*tx.get(), slInsert.join(QLatin1Char('\n')));
                fb::Statement& st = *leased;
                st.param(esPK->asParameterName).setString(keys.at(0));
                for (int i = 0; i < elEigenschaften->Count(); ++i) {
                    TEigenschaft* e = elEigenschaften->Objects(i);
                    if (!e->bBlob) {
                        bindCheckedValue(st, e);
                        continue;
                    }
                    QIODevice* content = e->blobToStore();
                    if (content == nullptr) {
                        st.param(e->asParameterName).setNull();
                    } else {
                        content->seek(0);
                        st.param(e->asParameterName).setBlobFromDevice(*content);
                        e->DeleteZipFile();
                        if (e->stAkt)
                            e->stAkt->seek(0);
                    }
                }
                st.execute();
            }
            nachrichtenVerarbeiten();
            if (HasCompanions()) {
                const TDataSetList none;
                auto partner = [&](TDBObject* p, const QString& key) {
                    if (p == nullptr)
                        return;
                    p->esPK->vWert = key;
                    p->FKName(QStringLiteral("FKPatient"))->vWert = keys.at(0);
                    if (!p->InsertIntoDB(db, none, tx.get()))
                        throw PartnerFehlgeschlagen{};
                    nachrichtenVerarbeiten();
                };
                partner(ptkdAkt.get(), keys.at(1));
                partner(padAkt.get(), keys.at(2));
            }
            tx.commit();
            bNeu = false;
            result = keys.at(0);
        } catch (const PartnerFehlgeschlagen&) {
            tx.rollback();
            before.restore();
        } catch (const std::exception& e) {
            tx.rollback();
            before.restore();
            errorBoxPatient(failureText(e, db, DbVorgang::Speichern, shownInBoxWithKind()));
        }
    }
    if (!result.isEmpty())
        UpdateOther(datasets);
    return result;
}

bool TPatient::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    bool ok = false;
    WriteInProgress schreibt;
    {
        // Refusals are shown once his row is free again (the savepoint gone back to, or the own
        // transaction rolled back).
        DeferredBoxes boxes;
        OperationTransaction tx(*this, db, tr);
        try {
            tx.startAny();
            tx.undoable();
            // A long examination save of this patient at another workstation holds his row until its
            // commit: the master data wait for it instead of being refused. A patient gone meanwhile is
            // told by the update itself.
            if (lockPatient(*db, *tx.get(), keyText(esPK.get()), edbAkt) == PatientLock::TimedOut)
                throw Error(
                    patientLockTimedOutText(QStringLiteral("Die Patientendaten wurden nicht gespeichert"),
                                            patientForBox(*db, *tx.get(), keyText(esPK.get()))));
            const TDataSetList none;
            shownAs = shownPatient(*this);
            for (TDBObject* p :
                 {static_cast<TDBObject*>(ptkdAkt.get()), static_cast<TDBObject*>(padAkt.get())})
                if (p)
                    p->shownAs = shownAs;
            // Each of the three shows its own failure.
            if (!TDBObject::UpdateInDB(db, none, tx.get()))
                throw PartnerFehlgeschlagen{};
            if (HasCompanions()) {
                if (ptkdAkt && !ptkdAkt->UpdateInDB(db, none, tx.get()))
                    throw PartnerFehlgeschlagen{};
                if (padAkt && !padAkt->UpdateInDB(db, none, tx.get()))
                    throw PartnerFehlgeschlagen{};
            }
            tx.commit();
            bNeu = false;
            ok = true;
        } catch (const PartnerFehlgeschlagen&) {
            tx.rollback();
        } catch (const std::exception& e) {
            tx.rollback();
            errorBoxPatient(failureText(e, db, DbVorgang::Speichern, shownInBoxWithKind()));
        }
    }
    // A part refused because another workstation changed it meanwhile has taken what is stored for the
    // values that conflicted; what the other parts wrote is rolled back and stays typed here, so the
    // next save writes it.
    UpdateOther(datasets);
    return ok;
}

bool TPatient::RefusedAsChangedElsewhere() const {
    return changedElsewhere() || (ptkdAkt && ptkdAkt->changedElsewhere()) ||
           (padAkt && padAkt->changedElsewhere());
}

bool TPatient::MayBeDeleted(fb::Attachment* db) {
    // The emergency patient holds every emergency ECG not yet assigned; the database would delete them
    // with him. The database compares keys without trailing blanks, and so does this check.
    TExtDB* ext = ownerExtDB();
    if (ext == nullptr)
        ext = GetedbOwner();
    const QString notfall = ext && db ? ext->GetPKNotfall(db).trimmed() : QString();
    if (notfall.isEmpty()) {
        errorBoxPatient(
            QStringLiteral("Der Notfall-Patient kann nicht ermittelt werden. Der Patient wird nicht "
                           "gelöscht, denn er könnte der Notfall-Patient sein."));
        return false;
    }
    if (keyText(esPK.get()).trimmed() == notfall) {
        showHint(LoadStr(kStrNotfallNichtLoeschen));
        return false;
    }
    return true;
}

bool TPatient::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    if (!MayBeDeleted(db)) {
        UpdateOther(datasets);
        return false;
    }
    // A save of an examination holds the patient's row locked until its commit, and the delete's
    // trigger would not see the rows it has written so far: the delete takes the same lock first and
    // waits for the save, so that the delete then takes the saved examination with the patient.
    // Refusals are shown once his row is free again.
    std::optional<DeferredBoxes> boxes(std::in_place);
    OperationTransaction tx(*this, db, tr);
    QString refusal;
    try {
        tx.start();
        tx.undoable();
        if (lockPatient(*db, *tx.get(), keyText(esPK.get()), edbAkt) == PatientLock::TimedOut) {
            const QString wer = patientForBox(*db, *tx.get(), keyText(esPK.get()));
            tx.rollback();
            boxes.reset();
            UpdateOther(datasets);
            errorBoxPatient(
                QStringLiteral("Der Patient \u201E%1\u201C wird gerade an anderer Stelle "
                               "geschrieben (seine Daten oder eine Untersuchung werden gespeichert). "
                               "Er wurde nicht gelöscht; bitte versuchen Sie es in einem Moment "
                               "erneut.")
                    .arg(wer));
            return false;
        }
        // What this workstation read of him goes only while it is what is stored: his companions, and
        // the list of his examinations, compared under his row's lock, which every save of an
        // examination of his takes first.
        const QStringList changed = companionsChangedSinceRead(db, tx.get());
        const std::optional<int> untersuchungen = examinationsChangedSinceRead(db, tx.get());
        if (!changed.isEmpty() || !untersuchungen || *untersuchungen > 0) {
            shownAs = shownPatient(*this);
            QStringList lines = changed;
            if (untersuchungen && *untersuchungen > 0)
                lines << (*untersuchungen == 1
                              ? QStringLiteral("Eine Untersuchung wurde dort gespeichert oder geändert.")
                              : QStringLiteral("%1 Untersuchungen wurden dort gespeichert oder geändert.")
                                    .arg(*untersuchungen));
            const QString nichtGeprueft =
                QStringLiteral("Ob an anderer Stelle inzwischen Untersuchungen des Patienten "
                               "gespeichert oder geändert wurden, konnte nicht geprüft werden.");
            if (lines.isEmpty()) {
                refusal =
                    QStringLiteral("Der Patient \u201E%1\u201C wurde nicht gelöscht. %2\n\nBitte öffnen "
                                   "Sie ihn erneut, prüfen Sie seine Untersuchungen und löschen Sie erneut, "
                                   "wenn es dabei bleibt.")
                        .arg(shownInBox(), nichtGeprueft);
            } else {
                if (!untersuchungen)
                    lines << nichtGeprueft;
                refusal =
                    QStringLiteral("Der Patient \u201E%1\u201C wurde inzwischen an anderer "
                                   "Stelle geändert:\n%2\n\nEr wurde nicht gelöscht. Bitte "
                                   "öffnen Sie ihn erneut, prüfen Sie es und löschen Sie erneut, wenn es "
                                   "dabei bleibt.")
                        .arg(shownInBox(), lines.join(QLatin1Char('\n')));
            }
        }
    } catch (const std::exception& e) {
        tx.rollback();
        boxes.reset();
        UpdateOther(datasets);
        errorBoxPatient(failureText(e, db, DbVorgang::Loeschen, shownInBoxWithKind()));
        return false;
    }
    if (!refusal.isEmpty()) {
        tx.rollback();
        boxes.reset();
        errorBoxPatient(refusal);
        for (TDBObject* p : {static_cast<TDBObject*>(ptkdAkt.get()), static_cast<TDBObject*>(padAkt.get())})
            if (p)
                p->takeChangedSinceRead(db);
        UpdateOther(datasets);
        return false;
    }
    // The lists are read again once the delete has committed.
    bool ok = TDBObject::DeleteFromDB(db, TDataSetList{}, tx.get());
    if (ok) {
        try {
            tx.commit();
        } catch (const std::exception& e) {
            tx.rollback();
            errorBoxPatient(failureText(e, db, DbVorgang::Loeschen, shownInBoxWithKind()));
            ok = false;
        }
    } else {
        tx.rollback();
    }
    boxes.reset();
    UpdateOther(datasets);
    return ok;
}

QStringList TPatient::companionsChangedSinceRead(fb::Attachment* db, fb::Transaction* tr) {
    QStringList lines;
    if (!HasCompanions())
        return lines;
    for (TDBObject* p : {static_cast<TDBObject*>(ptkdAkt.get()), static_cast<TDBObject*>(padAkt.get())}) {
        if (p == nullptr)
            continue;
        for (const QString& line : p->lockChangedSinceRead(db, tr))
            lines << p->recordKindName() + QStringLiteral(" \u2013 ") + line;
    }
    return lines;
}

std::optional<int> TPatient::examinationsChangedSinceRead(fb::Attachment* db, fb::Transaction* tr) const {
    if (untersuchungenGelesenIn_.isEmpty() || untersuchungenGelesenIn_ != db->connectedDatabaseName())
        return 0;
    // A key read here with the version read here is the examination as seen here; a key not read here, or
    // one whose row has another version now, was added or written since. One deleted since is not counted:
    // nothing of it goes unseen.
    const auto jetzt = untersuchungenMitVersion(*db, *tr, keyText(esPK.get()));
    // Read in another life of the database (an earlier state was put back over the path since), or the
    // engine did not tell its life: whether any of his examinations is as seen here cannot be told. With
    // none stored, nothing of his goes unseen.
    if (!untersuchungenGelesenLeben_.holdsOn(*db))
        return jetzt.empty() ? std::optional<int>(0) : std::nullopt;
    int anders = 0;
    for (const auto& zeile : jetzt)
        if (!std::binary_search(untersuchungenGelesen_.begin(), untersuchungenGelesen_.end(), zeile))
            ++anders;
    return anders;
}

void TPatient::writesUndone(fb::Transaction* tr) {
    TDBObject::writesUndone(tr);
    for (TDBObject* p : {static_cast<TDBObject*>(ptkdAkt.get()), static_cast<TDBObject*>(padAkt.get())})
        if (p)
            p->writesUndone(tr);
}

bool TPatient::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    OperationTransaction tx(*this, db, tr);
    const bool warNeu = bNeu;
    const QString diagnoseVorher = asDiagnose;
    try {
        tx.start();
        // The base clears the new flag only when it finds the row.
        bNeu = true;
        if (!TDBObject::ReadFromDB(db, tx.get())) {
            bNeu = warNeu;
            throw PartnerFehlgeschlagen{}; // shown by the base
        }
        const bool gefunden = !bNeu;
        if (!gefunden) {
            // No row: the values stay as they were, the text of an unsaved rhythm choice included.
            asDiagnose = diagnoseVorher;
            tx.commit();
            return true;
        }

        const QVariant geburt = EsName(QStringLiteral("GebDatum"))->vWert;
        const QDateTime dtGeburt = wallClockFromVariant(geburt);
        EsName(QStringLiteral("AktAlter"))->vWert = dtGeburt.isValid() && varType(geburt) == varDate
                                                        ? CalculateAge(dtGeburt.date(), QDate::currentDate())
                                                        : 0;

        bNotfall = false;
        if (TExtDB* ext = GetedbOwner())
            bNotfall = keyText(esPK.get()) == ext->GetPKNotfall(db);

        bool geloeschtInzwischen = false;
        if (HasCompanions()) {
            TdmPat* dm = dmPatient();
            if (dm == nullptr)
                throw patientInternerFehler(QStringLiteral("TPatient::ReadFromDB: kein Datenmodul"),
                                            QStringLiteral("Der Patient kann nicht gelesen werden."));
            // `slot` holds the companion, `frisch` makes a new one with the settings' defaults (null when
            // this program cannot make one).
            auto partner = [&](auto& slot, auto frisch, fb::StoredProcedure& proc, const QString& output) {
                if (slot == nullptr)
                    return;
                auto gespeicherterPartner = [&](fb::Transaction* t) {
                    fb::ProcedureBinding binding(proc, db, t);
                    proc.param(QStringLiteral("VCPATSUR_")).setString(keyText(esPK.get()));
                    proc.execProc();
                    const QVariant v = proc.output(output).asVariant();
                    const QString k = v.isNull() ? QString() : v.toString();
                    return k == kKeinPartner ? QString() : k;
                };
                QString key = gespeicherterPartner(tx.get());
                if (!key.isEmpty()) {
                    slot->esPK->vWert = key;
                    if (!slot->ReadFromDB(db, tx.get()))
                        throw PartnerFehlgeschlagen{};
                    return;
                }
                // The row is added only while the patient's row is held: a delete of the patient at
                // another workstation would not see it and leave it naming no patient. The lock is held
                // in a short transaction of its own that commits at once, not in the caller's, which a
                // window keeps open while staff read and type: another workstation would wait for him
                // all that time. Only a transaction that holds his row already (it wrote or locked it)
                // adds the row itself.
                std::unique_ptr<fb::Transaction> eigene;
                fb::Transaction* t = tx.get();
                if (!tx.own() && !haeltPatientenzeile(*db, *tx.get(), keyText(esPK.get()))) {
                    eigene = std::make_unique<fb::Transaction>(db);
                    eigene->start();
                    t = eigene.get();
                }
                // Under the lock another workstation opening the same patient may have added it already.
                const PatientLock lock = lockPatient(*db, *t, keyText(esPK.get()), edbAkt);
                if (lock == PatientLock::TimedOut)
                    throw Error(patientLockTimedOutText(QStringLiteral("Der Patient wurde nicht geöffnet"),
                                                        patientForBox(*db, *t, keyText(esPK.get()))));
                if (lock == PatientLock::Gone) {
                    geloeschtInzwischen = true;
                    return;
                }
                key = gespeicherterPartner(t);
                if (key.isEmpty()) {
                    // Every stored patient gets its companion row on first read (a patient of another
                    // program of the family, or one stored before training was used). The row is made as
                    // for a new patient: a companion that belongs to a patient already (this record was
                    // read for another one before) would hand that one's values on.
                    decltype(frisch()) neu;
                    if (!keyText(slot->FKName(QStringLiteral("FKPatient"))).isEmpty())
                        neu = frisch();
                    TDBObject* p = neu ? neu.get() : slot.get();
                    p->esPK->vWert = dm->GetNewSurrogate(db, t);
                    p->FKName(QStringLiteral("FKPatient"))->vWert = keyText(esPK.get());
                    if (!p->InsertIntoDB(db, TDataSetList{}, t))
                        throw PartnerFehlgeschlagen{};
                    if (neu)
                        slot = std::move(neu);
                    // The new row is read back like any stored one, so that the companion is prepared
                    // for editing from what was just written: without this the training-parameter
                    // editor of such a patient offers no way to take its values over.
                } else {
                    slot->esPK->vWert = key;
                }
                if (!slot->ReadFromDB(db, t))
                    throw PartnerFehlgeschlagen{};
                if (eigene)
                    eigene->commit();
            };
            partner(
                ptkdAkt,
                [this] {
                    const TPatTrKDatCreator& create = creatorSlot();
                    return create ? create(this) : std::unique_ptr<TDBObject>();
                },
                dm->ibspGetPatTrKDatSur, QStringLiteral("VCPATTRKDATSUR_"));
            partner(
                padAkt, [this] { return std::make_unique<TPatADat>(this); }, dm->ibspGetPatADatSur,
                QStringLiteral("VCPATTRADATSUR_"));
        }
        // What a delete of him here must find unchanged, read with him.
        untersuchungenGelesen_ = untersuchungenMitVersion(*db, *tx.get(), keyText(esPK.get()));
        untersuchungenGelesenIn_ = db->connectedDatabaseName();
        untersuchungenGelesenLeben_ = fb::DatabaseLife::of(*db);
        for (const auto& zeile : untersuchungenGelesen_)
            untersuchungenGelesenLeben_.saw(zeile.second);
        AfterRead(db, tx.get());
        tx.commit();
        // Deleted at another workstation while it was read: read as not stored.
        bNeu = geloeschtInzwischen;
        return true;
    } catch (const PartnerFehlgeschlagen&) {
        tx.rollback();
    } catch (const std::exception& e) {
        tx.rollback();
        errorBoxPatient(failureText(e, db, DbVorgang::Laden, shownInBoxWithKind()));
    }
    return false;
}

bool TPatient::BeforeWrite(fb::Attachment*, fb::Transaction*) {
    TEigenschaft* e = EsName(QStringLiteral("Diagnose"));
    e->Clear();
    if (e->stAkt == nullptr)
        throw patientInternerFehler(
            QStringLiteral("TPatient::BeforeWrite: Diagnose ohne Inhalt"),
            QStringLiteral("Die Diagnosen des Patienten können nicht gespeichert werden."));
    const QByteArray bytes = toWin1252(asDiagnose);
    e->stAkt->seek(0);
    if (e->stAkt->write(bytes) != bytes.size())
        throw patientInternerFehler(
            QStringLiteral("TPatient::BeforeWrite: Diagnose nicht geschrieben"),
            QStringLiteral("Die Diagnosen des Patienten können nicht gespeichert werden."));
    e->stAkt->seek(0);
    return true;
}

bool TPatient::AfterRead(fb::Attachment*, fb::Transaction*) {
    TEigenschaft* zuweiser = EsName(QStringLiteral("Zuweiser"));
    if (varType(zuweiser->vWert) != varString)
        zuweiser->vWert = QString();
    QByteArray bytes = blobContent(EsName(QStringLiteral("Diagnose")));
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    asDiagnose = fromWin1252(bytes);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Names, age, rhythm, referrers

QString TPatient::GetasAnzeigeName() {
    auto wert = [this](const char* name) { return EsName(QLatin1String(name))->vWert.toString(); };
    const QString personName = wert("Name") + QStringLiteral(", ") + wert("Vorname");
    switch (awTyp) {
    case awKeine:
    case awEKG:
    case awReha:
    case awEKGHL7:
        return bNotfall ? wert("Name") : personName;
    case awVetEKG:
        return bNotfall ? wert("Name")
                        : wert("Tiername") + QStringLiteral(" (") + personName + QStringLiteral(")");
    }
    return personName;
}

int TPatient::CalculateAge(const QDate& dtGeburt, const QDate& dtBezug) {
    int alter = dtBezug.year() - dtGeburt.year();
    if (dtGeburt.month() > dtBezug.month() ||
        (dtGeburt.month() == dtBezug.month() && dtGeburt.day() > dtBezug.day()))
        --alter;
    return alter;
}

int TPatient::CalculateAge(double dtGeburt, double dtBezug) {
    return CalculateAge(dateFromTDateTime(dtGeburt), dateFromTDateTime(dtBezug));
}

void TPatient::SetnRhythmus(int nRhythmus) {
    const QString tag = kTagAuf + QString::number(nRhythmus) + kTagZu;
    const qsizetype s = asDiagnose.indexOf(kTagAuf);
    const qsizetype e = asDiagnose.indexOf(kTagZu);
    if (s >= 0 && e >= s + kTagAuf.size())
        asDiagnose = asDiagnose.left(s) + tag + asDiagnose.mid(e + kTagZu.size());
    else
        // Without a complete tag pair the tag goes first and all of the previous text stays after it.
        asDiagnose = tag + asDiagnose;
}

int TPatient::GetnRhythmus() const {
    const qsizetype s = asDiagnose.indexOf(kTagAuf);
    const qsizetype e = asDiagnose.indexOf(kTagZu);
    if (s < 0 || e < 0)
        return 0;
    const qsizetype laenge = e - s - kTagAuf.size();
    if (laenge < 0)
        return 0;
    bool ok = false;
    const int code = asDiagnose.mid(s + kTagAuf.size(), laenge).toInt(&ok);
    return ok ? code : 0;
}

TZuweiserAdressen* TPatient::GetzalAkt() {
    return zal_->Get(dmPatient());
}

void TPatient::FreeZuweiser() {
    zal_->Free();
}

void TPatient::MakeNew() {
    esPK->vWert = kPatientNewSur;
    bNeu = true;
    for (TDBObject* p : {ptkdAkt.get(), static_cast<TDBObject*>(padAkt.get())}) {
        if (p) {
            p->esPK->vWert = kPatientNewSur;
            p->bNeu = true;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Editing: the patient dialog and the embedded frame

namespace {

// Property (by the name it was registered under) and the control it is bound to; the veterinary kind
// finds GebName and Geburtsort under their new names, and binds no diabetic type and no IDEp.
struct Bindung {
    const char16_t* property;
    const char16_t* control;
    bool auchVet;
};
constexpr Bindung kBindungen[] = {
    {u"ExtID", u"edExtID", true},
    {u"IntID", u"edIntID", true},
    {u"Name", u"edName", true},
    {u"Vorname", u"edVorname", true},
    {u"AktGewicht", u"edAktGewicht", true},
    {u"AktAlter", u"edAktAlter", true},
    {u"PLZ", u"edPLZ", true},
    {u"Wohnort", u"edWohnort", true},
    {u"Strasse", u"edStrasse", true},
    {u"Telefon", u"edTelefon", true},
    {u"Fax", u"edFax", true},
    {u"Ethnik", u"edEthnik", true},
    {u"Muttersprache", u"edMuttersprache", true},
    {u"VersicherungsNr", u"edVersicherungsNr", true},
    {u"KassenNr", u"edKassenNr", true},
    {u"Kasse", u"edKasse", true},
    {u"VStatus", u"edVStatus", true},
    {u"AktGroesse", u"edAktGroesse", true},
    {u"Bemerkung", u"memBemerkung", true},
    {u"Zuweiser", u"edZwSur", true},
    {u"Auftragsnummer", u"edAuftragsNummer", true},
    {u"Bemerkung2", u"memBemerkung2", true},
    {u"GebName", u"edGebName", true},
    {u"Geburtsort", u"edGeburtsort", true},
    {u"Diabetikertyp", u"edDiabetikerTyp", false},
    {u"IDEP", u"edIDEp", false},
};

// Items of cbxGeschlecht: männlich, weiblich, unbekannt, unbestimmt, divers.
const QString kGeschlechter[] = {QStringLiteral("M"), QStringLiteral("W"), QStringLiteral("U"),
                                 QStringLiteral("X"), QStringLiteral("D")};

int geschlechtItem(const QString& wert) {
    // Other programs may store the letter in lower case; it must not turn into "unbekannt".
    const QChar c = wert.isEmpty() ? QChar() : wert.at(0).toUpper();
    if (c == u'M')
        return 0;
    if (c == u'W')
        return 1;
    if (c == u'X')
        return 3;
    if (c == u'D')
        return 4;
    return 2;
}

// A date value that counts as none: no value at all, NULL, or day 0 (30.12.1899 0:00).
bool ohneDatum(const QVariant& v) {
    const int t = varType(v);
    if (t == varEmpty || t == varNull)
        return true;
    const QDateTime dt = wallClockFromVariant(v);
    return !dt.isValid() || toTDateTime(dt) == 0.0;
}

// "dd.mm.yyyy hh:nn[:ss]" or "dd.mm.yyyy" as date and time; invalid when the text is no such date.
QDateTime datumAusText(const QString& text) {
    const QStringList teile = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (teile.isEmpty() || teile.size() > 2)
        return {};
    const QDate d = de::parseDate(teile[0]);
    const QTime t = teile.size() > 1 ? de::parseTime(teile[1]) : QTime(0, 0);
    return wallClock(d, t);
}

} // namespace

QString shownPatient(const TPatient& p) {
    const auto value = [&p](const char* name) -> const QVariant& {
        return p.elEigenschaften->EigenschaftPerName(QLatin1String(name))->vWert;
    };
    QString shown = value("Name").toString().trimmed();
    const QString first = value("Vorname").toString().trimmed();
    // A record that only carries a key (never read) names nobody; its birth date is day 0.
    if (shown.isEmpty() && first.isEmpty())
        return {};
    if (!first.isEmpty())
        shown += shown.isEmpty() ? first : QStringLiteral(", ") + first;
    const QVariant& born = value("GebDatum");
    if (!ohneDatum(born))
        shown += QStringLiteral(", geb. ") + de::formatDate(wallClockFromVariant(born).date());
    return shown;
}

QString patientWindowLabel(const QString& property) {
    return captionIn(kPatientCaptions, property);
}

QString TPatient::windowLabel(const TEigenschaft& e) const {
    return patientWindowLabel(e.asName);
}

QString TPatient::shownInBox() const {
    const QString shown = shownPatient(*this);
    return shown.isEmpty() ? shownAs : shown;
}

PatientWindowBase* TPatient::editWindow() const {
    if (bFrameModus)
        return frPatient;
    return fmPatient.get();
}

QObject* TPatient::editControl(const char* name) const {
    PatientWindowBase* w = editWindow();
    return w ? w->control(QLatin1String(name)) : nullptr;
}

void TPatient::bindControls(PatientWindowBase* window) {
    unbindControls();
    for (const Bindung& b : kBindungen) {
        if (awTyp == awVetEKG && !b.auchVet)
            continue;
        EsName(QString::fromUtf16(b.property))->ctlEdit = window->control(QString::fromUtf16(b.control));
    }
}

void TPatient::unbindControls() {
    for (int i = 0; i < elEigenschaften->Count(); ++i)
        elEigenschaften->Objects(i)->ctlEdit = nullptr;
}

void TPatient::EditFelderFuellen() {
    TDBObject::EditFelderFuellen();
    TEigenschaft* zuweiser = EsName(QStringLiteral("Zuweiser"));
    if (varType(zuweiser->vWert) != varString)
        zuweiser->vWert = QString();
    EditControlAccess* access = editControlAccess();
    if (!access || !editWindow())
        return;

    if (QObject* c = editControl("cedZuweiser")) {
        if (TZuweiserAdressen* liste = GetzalAkt()) {
            if (TZuweiserAdresse* adr = liste->GetZuweiserAdressenBySurrogat(zuweiser->vWert.toString()))
                access->setText(c, adr->MatchCode);
        }
    }
    if (QObject* c = editControl("cbxRhythmus"))
        access->setItemIndex(c, GetnRhythmus());
    if (QObject* c = editControl("cbxGeschlecht"))
        access->setItemIndex(c, geschlechtItem(EsName(QStringLiteral("Geschlecht"))->vWert.toString()));
    if (QObject* c = editControl(bFrameModus ? "lbLetzteU" : "edLetzteU")) {
        const QVariant& letzte = EsName(QStringLiteral("DatumLetzteU"))->vWert;
        access->setText(c, ohneDatum(letzte) ? QStringLiteral("-")
                                             : de::formatDateTime(wallClockFromVariant(letzte)));
    }
    const std::pair<const char*, const char*> daten[] = {
        {"GebDatum", "jvdedGebDatum"}, {"Aufnahme", "jvdedAufnahme"}, {"Entlassung", "jvdedEntlassung"}};
    for (const auto& [property, control] : daten) {
        if (QObject* c = editControl(control)) {
            const QVariant& v = EsName(QLatin1String(property))->vWert;
            access->setText(c, ohneDatum(v) ? QString() : de::formatDate(wallClockFromVariant(v).date()));
        }
    }
    if (QObject* c = editControl("memDiagnostik"))
        access->setText(c, padAkt ? padAkt->GetasDiagnostik() : QString());
}

bool TPatient::EditFelderLesen() {
    EditControlAccess* access = editControlAccess();
    if (!access || !editWindow())
        return TDBObject::EditFelderLesen();
    bool ok = true;

    if (QObject* c = editControl("cbxRhythmus")) {
        const int item = access->itemIndex(c);
        SetnRhythmus(item < 0 ? -1 : item);
    }

    bool geschlechtOk = true;
    if (QObject* c = editControl("cbxGeschlecht")) {
        const int item = access->itemIndex(c);
        if (item >= 0 && item < 5) {
            EsName(QStringLiteral("Geschlecht"))->vWert = kGeschlechter[item];
        } else {
            EsName(QStringLiteral("Geschlecht"))->vWert = QString();
            errorBoxPatient(LoadStr(kStrGeschlechtFehlt));
            geschlechtOk = false;
        }
    }
    if (!geschlechtOk)
        ok = false;
    else if (!TDBObject::EditFelderLesen())
        ok = false;

    if (QObject* c = editControl("jvdedGebDatum")) {
        // A text that is no date counts as a day in 1886, which the year check refuses.
        QDateTime geburt = datumAusText(access->text(c));
        if (!geburt.isValid())
            geburt = fromTDateTime(-5000);
        // Whole days: today is accepted at any time of day, tomorrow never.
        if (geburt.date() > QDate::currentDate() || geburt.date().year() < 1890) {
            errorBoxPatient(LoadStr(kStrGebDatumUngueltig));
            ok = false;
        } else {
            EsName(QStringLiteral("GebDatum"))->vWert = geburt;
        }
    }

    const std::pair<const char*, const char*> daten[] = {{"Aufnahme", "jvdedAufnahme"},
                                                         {"Entlassung", "jvdedEntlassung"}};
    for (const auto& [property, control] : daten) {
        if (QObject* c = editControl(control)) {
            const QDateTime dt = datumAusText(access->text(c));
            EsName(QLatin1String(property))->vWert = dt.isValid() ? dt : nullDatum();
        }
    }
    return ok;
}

int TPatient::Edit() {
    // A frame edit cannot go on beside the dialog; the frame itself stays with its host.
    bFrameModus = false;
    bEditPending = false;
    int result = 0;
    // A dialog already open (Edit called again from within it) is used and left to its opener.
    const bool eigenerDialog = !fmPatient;
    try {
        if (eigenerDialog) {
            fmPatient = createPatientDialog();
            if (!fmPatient)
                return 0;
            fmPatient->SetawTyp(awTyp);
        }
        PatientDialog* dialog = fmPatient.get();
        dialog->SetbGenExtId(bGenExtId);
        dialog->setPatient(this);
        bindControls(dialog);
        EditFelderFuellen();
        dialog->place(nEditLeft, nEditTop);
        for (;;) {
            result = dialog->ShowModal();
            if (result != kPatientModalOK || EditFelderLesen())
                break;
        }
    } catch (const std::exception& e) {
        errorBoxPatient(messageOf(e));
    }
    if (eigenerDialog) {
        // The bindings point into the dialog: they go with it.
        unbindControls();
        fmPatient.reset();
    }
    return result;
}

bool TPatient::EditFrameAnzeigen(PatientFrame*& frame, QObject* parent, int left, int top,
                                 EditFinishedHandler onEditFinished,
                                 std::function<void(PatientFrame*)> onResize) {
    std::unique_ptr<PatientFrame> neu;
    try {
        if (frame) {
            frame->FelderLoeschen();
            frame->setPatient(this);
        }
        if (!parent)
            return false;
        PatientFrame* f = frame;
        if (!f) {
            neu = createPatientFrame(GetedbOwner(), this);
            if (!neu)
                return false;
            f = neu.get();
        }
        f->setPatient(this);
        f->setParentControl(parent);
        f->move(left, top);
        if (onEditFinished)
            OnEditFinished = std::move(onEditFinished);
        if (onResize)
            f->setResizeHandler(std::move(onResize));
        if (frPatient && frPatient != f) {
            // The frame shown before goes, with what was bound to it and the edit pending in it.
            PatientFrame* alt = frPatient;
            frPatient = nullptr;
            unbindControls();
            bFrameModus = false;
            bEditPending = false;
            delete alt;
        }
        neu.release();
        frPatient = f;
        frame = f;
        f->ErweitertAnwenden();
        return true;
    } catch (const std::exception& e) {
        errorBoxPatient(messageOf(e));
        return false;
    }
}

bool TPatient::FrameEdit() {
    if (!frPatient)
        return false;
    try {
        frPatient->SetbGenExtId(bGenExtId);
        frPatient->setEvents({[this] { FrameOKBtnClick(); }, [this] { FrameCancelBtnClick(); },
                              [this] { FrameUndoBtnClick(); }, [this] { FrameHelpBtnClick(); }});
        bFrameModus = true;
        frPatient->setPatient(this);
        bindControls(frPatient);
        EditFelderFuellen();
        return true;
    } catch (const std::exception& e) {
        bFrameModus = false;
        errorBoxPatient(messageOf(e));
        return false;
    }
}

bool TPatient::FrameEditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, bool bLesen,
                                    fb::Transaction* tr) {
    ibdbFrame = db;
    dslFrame = datasets;
    ibtrFrame = tr;
    bEditPending = true;
    if (bLesen)
        ReadFromDB(db, tr);
    // Without a frame nothing can finish the edit: none stays pending.
    if (!FrameEdit()) {
        bEditPending = false;
        return false;
    }
    return true;
}

bool TPatient::FrameEditAndSaveToDB(fb::Attachment* db, DataSet* dataset, bool bLesen, fb::Transaction* tr) {
    TDataSetList datasets;
    if (dataset)
        datasets.append(dataset);
    return FrameEditAndSaveToDB(db, datasets, bLesen, tr);
}

void TPatient::FrameOKBtnClick(QObject*) {
    // A refused read-back or a failed save (shown by the save) keeps the edit pending, so the user can
    // correct the input and press OK again.
    if (bEditPending && EditFelderLesen()) {
        if (SaveToDB(ibdbFrame, dslFrame, ibtrFrame)) {
            bEditPending = false;
            dslFrame.clear();
        } else if (RefusedAsChangedElsewhere()) {
            // The save was refused: the values that conflicted show what is stored now, the other
            // input stays, and the edit stays open to be saved again.
            EditFelderFuellen();
        }
    }
    EditFinished(kFrameOK);
}

void TPatient::FrameCancelBtnClick(QObject*) {
    if (bEditPending) {
        ReadFromDB(ibdbFrame, ibtrFrame);
        EditFelderFuellen();
        bEditPending = false;
        dslFrame.clear();
    }
    EditFinished(kFrameAbbruch);
}

void TPatient::FrameUndoBtnClick(QObject*) {}

void TPatient::FrameHelpBtnClick(QObject*) {}

void TPatient::EditFrameLoeschen(PatientFrame*& frame) {
    if (frame && frame == frPatient) {
        frPatient = nullptr;
        unbindControls();
        bFrameModus = false;
        bEditPending = false;
        dslFrame.clear();
    }
    try {
        delete frame;
    } catch (...) {
        // A frame that fails while going away is gone all the same.
    }
    frame = nullptr;
}

void TPatient::EditFinished(int result) {
    if (OnEditFinished)
        OnEditFinished(this, result);
}

} // namespace orv
