#include "records/edcPatient.h"

#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "records/edcPatADat.h"
#include "records/edcZuweiserAdr.h"

#include <QCoreApplication>
#include <QThread>

#include <vector>

namespace orv {

namespace {

const QString kNewSur = QStringLiteral("NEWSUR");
const QString kKeinPartner = QStringLiteral("*");
const QString kTagAuf = QStringLiteral("<Rhythmus>");
const QString kTagZu = QStringLiteral("</Rhythmus>");
constexpr int kStrFehler = 15101;

TPatTrKDatCreator& creatorSlot() {
    static TPatTrKDatCreator creator;
    return creator;
}

// A companion's own operation failed and showed its box: the patient's operation fails without a
// second one.
struct PartnerFehlgeschlagen {};

QString messageOf(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromLocal8Bit(e.what());
}

void errorBox(const QString& text) {
    messageService().messageBox(text, LoadStr(kStrFehler), MB_ICONERROR | MB_TASKMODAL);
}

// Lets the application handle its pending events and gives up the rest of the time slice, so the
// program stays responsive while the server works on a patient.
void nachrichtenVerarbeiten() {
    QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}

// The transaction of one patient operation: the caller's, or an own one that is rolled back unless
// committed and released in every case.
class PatientTransaction {
public:
    PatientTransaction(TDBObject& record, fb::Attachment* db, fb::Transaction* given) {
        bool created = false;
        tr_ = record.CheckCreateIBTransaction(db, given, created);
        if (created)
            own_.reset(tr_);
    }
    ~PatientTransaction() { rollback(); }
    PatientTransaction(const PatientTransaction&) = delete;
    PatientTransaction& operator=(const PatientTransaction&) = delete;

    fb::Transaction* get() const { return tr_; }
    bool own() const { return own_ != nullptr; }
    void startOwn() {
        if (own_ && !own_->active())
            own_->start();
    }
    void startAny() {
        if (tr_ && !tr_->active())
            tr_->start();
    }
    void commit() {
        if (own_ && own_->active())
            own_->commit();
    }
    void rollback() noexcept {
        try {
            if (own_ && own_->active())
                own_->rollback();
        } catch (...) {
        }
    }

private:
    fb::Transaction* tr_ = nullptr;
    std::unique_ptr<fb::Transaction> own_;
};

// Keys and new flags of the patient and its companions, put back after a failed insert so that no
// object describes a row that was rolled back.
class KeySnapshot {
public:
    explicit KeySnapshot(TPatient& p) {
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

QVariant nullDatum() {
    return QDateTime(tDateTimeEpoch(), QTime(0, 0));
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
    KeySnapshot before(*this);
    {
        nachrichtenVerarbeiten();
        PatientTransaction tx(*this, db, tr);
        try {
            TdmPat* dm = dmPatient();
            if (dm == nullptr)
                throw Error(QStringLiteral("TPatient::InsertIntoDBSur(): der Patient hat kein Datenmodul"));
            fb::Statement st(db, tx.get());
            st.setSql(slInsert.join(QLatin1Char('\n')));
            nachrichtenVerarbeiten();
            // A procedure runs only in a started transaction: an own one starts before the key batch.
            tx.startOwn();
            const QStringList keys = dm->GetNewSurrogates(3, db, tx.get());
            nachrichtenVerarbeiten();
            esPK->vWert = keys.at(0);
            BeforeWrite(db, tx.get());
            nachrichtenVerarbeiten();
            st.param(esPK->asParameterName).setString(keys.at(0));
            for (int i = 0; i < elEigenschaften->Count(); ++i) {
                TEigenschaft* e = elEigenschaften->Objects(i);
                if (!e->bBlob) {
                    st.param(e->asParameterName).setValue(e->vWert);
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
            st.prepare();
            st.execute();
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
            st.unprepare();
            bNeu = false;
            result = keys.at(0);
        } catch (const PartnerFehlgeschlagen&) {
            tx.rollback();
            before.restore();
        } catch (const std::exception& e) {
            tx.rollback();
            before.restore();
            errorBox(messageOf(e));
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
    {
        PatientTransaction tx(*this, db, tr);
        try {
            tx.startAny();
            const TDataSetList none;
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
            errorBox(messageOf(e));
        }
    }
    UpdateOther(datasets);
    return ok;
}

bool TPatient::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    PatientTransaction tx(*this, db, tr);
    const bool warNeu = bNeu;
    const QString diagnoseVorher = asDiagnose;
    try {
        tx.startOwn();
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
        const QDateTime dtGeburt = geburt.toDateTime();
        EsName(QStringLiteral("AktAlter"))->vWert = dtGeburt.isValid() && varType(geburt) == varDate
                                                        ? CalculateAge(dtGeburt.date(), QDate::currentDate())
                                                        : 0;

        bNotfall = false;
        if (TExtDB* ext = GetedbOwner())
            bNotfall = keyText(esPK.get()) == ext->GetPKNotfall(db);

        if (HasCompanions()) {
            TdmPat* dm = dmPatient();
            if (dm == nullptr)
                throw Error(QStringLiteral("TPatient::ReadFromDB(): der Patient hat kein Datenmodul"));
            auto partner = [&](TDBObject* p, fb::StoredProcedure& proc, const QString& output) {
                if (p == nullptr)
                    return;
                QString key;
                {
                    fb::ProcedureBinding binding(proc, db, tx.get());
                    proc.param(QStringLiteral("VCPATSUR_")).setString(keyText(esPK.get()));
                    proc.execProc();
                    const QVariant v = proc.output(output).asVariant();
                    key = v.isNull() ? QString() : v.toString();
                }
                if (key.isEmpty() || key == kKeinPartner) {
                    // Every stored patient gets its companion row on first read.
                    p->esPK->vWert = dm->GetNewSurrogate(db, tx.get());
                    p->FKName(QStringLiteral("FKPatient"))->vWert = keyText(esPK.get());
                    if (!p->InsertIntoDB(db, TDataSetList{}, tx.get()))
                        throw PartnerFehlgeschlagen{};
                } else {
                    p->esPK->vWert = key;
                    if (!p->ReadFromDB(db, tx.get()))
                        throw PartnerFehlgeschlagen{};
                }
            };
            partner(ptkdAkt.get(), dm->ibspGetPatTrKDatSur, QStringLiteral("VCPATTRKDATSUR_"));
            partner(padAkt.get(), dm->ibspGetPatADatSur, QStringLiteral("VCPATTRADATSUR_"));
        }
        AfterRead(db, tx.get());
        tx.commit();
        bNeu = false;
        return true;
    } catch (const PartnerFehlgeschlagen&) {
        tx.rollback();
    } catch (const std::exception& e) {
        tx.rollback();
        errorBox(messageOf(e));
    }
    return false;
}

bool TPatient::BeforeWrite(fb::Attachment*, fb::Transaction*) {
    TEigenschaft* e = EsName(QStringLiteral("Diagnose"));
    e->Clear();
    if (e->stAkt == nullptr)
        throw Error(QStringLiteral("TPatient: Diagnose hat keinen Inhalt"));
    const QByteArray bytes = toWin1252(asDiagnose);
    e->stAkt->seek(0);
    if (e->stAkt->write(bytes) != bytes.size())
        throw Error(QStringLiteral("TPatient: Diagnose kann nicht geschrieben werden"));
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
    esPK->vWert = kNewSur;
    bNeu = true;
    for (TDBObject* p : {ptkdAkt.get(), static_cast<TDBObject*>(padAkt.get())}) {
        if (p) {
            p->esPK->vWert = kNewSur;
            p->bNeu = true;
        }
    }
}

} // namespace orv
