// The database component: construction, loading, properties, events, generic record operations, texts
// and the version line.
#include "db/extdb.h"

#include "db/edcDBObject.h"
#include "db/eddmPatient.h"
#include "db/eddmUpdate.h"
#include "db/extdbInternal.h"
#include "db/PatientLock.h"
#include "db/ZipComponent.h"
#include "ecg/HRVCalculator.h"
#include "fb/HeldConnections.h"
#include "platform/DebugOutput.h"
#include "platform/EDTools.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

namespace orv {

namespace {

std::mutex& factoryMutexExtdb() {
    static std::mutex m;
    return m;
}
AskAltDBDialogFactory& askAltDBFactory() {
    static AskAltDBDialogFactory f;
    return f;
}
BusyCursorHook& busyCursorHook() {
    static BusyCursorHook h;
    return h;
}
QString& defaultDataFolderOverride() {
    static QString folder;
    return folder;
}

} // namespace

namespace extdb_detail {

std::unique_ptr<AskAltDBDialog> createAskAltDBDialog(TExtDB* owner) {
    AskAltDBDialogFactory factory;
    {
        std::lock_guard lock(factoryMutexExtdb());
        factory = askAltDBFactory();
    }
    return factory ? factory(owner) : nullptr;
}

} // namespace extdb_detail

OnDemand::OnDemand(TExtDB& component, Restore restore)
    : component_(component), wasActive_(component.bAktiv), restore_(restore),
      exceptionsAtStart_(std::uncaught_exceptions()) {
    if (component_.VerloreneVerbindungErneuern()) {
        // Connected anew, or not (the box shown): the state is put back to what it is now.
        wasActive_ = component_.bAktiv;
        return;
    }
    if (!wasActive_)
        component_.SetbAktiv(true);
}

OnDemand::~OnDemand() {
    if (restore_ == KeepStateOnException && std::uncaught_exceptions() > exceptionsAtStart_)
        return;
    component_.SetbAktiv(wasActive_);
}

bool OnDemand::connected() const {
    return component_.bAktiv;
}

BusyCursor::BusyCursor() {
    {
        std::lock_guard lock(factoryMutexExtdb());
        hook_ = busyCursorHook();
    }
    if (hook_)
        hook_(true);
}

BusyCursor::~BusyCursor() {
    if (hook_)
        hook_(false);
}

BusyCursorHook setBusyCursorHook(BusyCursorHook hook) {
    std::lock_guard lock(factoryMutexExtdb());
    std::swap(busyCursorHook(), hook);
    return hook;
}

AskAltDBDialogFactory setAskAltDBDialogFactory(AskAltDBDialogFactory factory) {
    std::lock_guard lock(factoryMutexExtdb());
    std::swap(askAltDBFactory(), factory);
    return factory;
}

// ---------------------------------------------------------------------------------------------------
// Construction and loading

TExtDB::TExtDB(QObject* owner) : QObject(owner), VersionBlockA("TExtDB") {
    dmPat = std::make_unique<TdmPat>(this);
    const DatabaseLogin login = programLogin();
    asUserName = login.user;
    asPassWord = login.password;
    bNetzwerkFaehig_ = true;
    LadeRegistry();
}

TExtDB::~TExtDB() {
    // The load-profile set works through the data module, so it goes before it; the data module goes
    // next: its records and statements must not outlive the component's settings.
    fmBelegung.reset();
    lpLastProfile.reset();
    dmPat.reset();
}

void TExtDB::ensureDataModule() {
    if (!dmPat)
        dmPat = std::make_unique<TdmPat>(this);
}

void TExtDB::Loaded() {
    bLoading_ = false;
    LadeRegistry();
    UpdateAndSaveProperties();
    ensureDataModule();
    dmPat->awTyp = awTyp;
    dmPat->colUAusw = colUAusw;
}

fb::Attachment* TExtDB::GetAktibdbZelkova() {
    ensureDataModule();
    return &dmPat->ibdbZelkova;
}

qint32 TExtDB::GetnDBDriveFreeDiscSpaceMB() {
    if (!bAktiv || !dmPat)
        return -1;
    return dmPat->GetFreeDiscSpaceMB();
}

std::unique_ptr<SchemaUpdate> TExtDB::CreateSchemaUpdate(const QString& databaseName,
                                                         bool bStartLocalIBFlag) {
    auto update = std::make_unique<TdmUpdate>(this);
    update->ibdbMDUpdate.setDatabaseName(databaseName);
    // Its maintenance connection is one of the component's, as its main connection.
    fb::setHolder(update->ibdbMDUpdate, fb::holderOf(*GetAktibdbZelkova()));
    update->ibdbMDUpdate.bStartLocalIB = bStartLocalIBFlag;
    return update;
}

// ---------------------------------------------------------------------------------------------------
// Default files

QString TExtDB::setDefaultDataFolderForTesting(const QString& folder) {
    std::lock_guard lock(factoryMutexExtdb());
    QString previous = defaultDataFolderOverride();
    defaultDataFolderOverride() = folder;
    return previous;
}

QString TExtDB::defaultDataFolder() {
    {
        std::lock_guard lock(factoryMutexExtdb());
        if (!defaultDataFolderOverride().isEmpty()) {
            QString f = defaultDataFolderOverride();
            return f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
        }
    }
    // Installed below /usr the program folder is read-only; the per-user data folder takes its place.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!program.isEmpty()) {
        const QFileInfo info(program);
        if (info.isDir() && info.isWritable())
            return info.absoluteFilePath() + QLatin1Char('/');
    }
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base =
            QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Orvelle/");
}

QString TExtDB::defaultDBFile() {
    return defaultDataFolder() + QStringLiteral("DB/zelkova.cdb");
}

QString TExtDB::fileOnThisComputer(const QString& file) {
    if (file.isEmpty() || QDir::isAbsolutePath(file) || file.startsWith(QStringLiteral("\\\\")) ||
        (file.size() > 2 && file[1] == QLatin1Char(':') && file[0].isLetter()))
        return file;
    return QDir::cleanPath(defaultDataFolder() + file);
}

QString TExtDB::defaultDestDBFile() {
    return defaultDataFolder() + QStringLiteral("DBDest/zelkova.cdb");
}

// ---------------------------------------------------------------------------------------------------
// Guarded setters: a window definition's stored values never override the configuration store.

void TExtDB::SetasServerName(const QString& value) {
    if (bLoading_)
        return;
    asServerName_ = value;
    keptStored_.remove(QStringLiteral("ServerName"));
    UpdateAndSaveProperties();
}

void TExtDB::SetasDBFile(const QString& value) {
    if (bLoading_)
        return;
    asDBFile_ = value;
    keptStored_.remove(QStringLiteral("DBFile"));
    UpdateAndSaveProperties();
}

void TExtDB::SetasUNCFileName(const QString& value) {
    if (bLoading_)
        return;
    asUNCFileName_ = value;
    keptStored_.remove(QStringLiteral("UNCDBFile"));
    UpdateAndSaveProperties();
}

void TExtDB::SetibpProtocol(TProtocol value) {
    if (bLoading_)
        return;
    ibpProtocol_ = value;
    keptStored_.remove(QStringLiteral("Protocol"));
    UpdateAndSaveProperties();
}

void TExtDB::SetnMaxMemoryStreamSize(qint32 value) {
    if (bLoading_)
        return;
    nMaxMemoryStreamSize_ = value;
    keptStored_.remove(QStringLiteral("nMaxMemoryStreamSize"));
    UpdateAndSaveProperties();
}

void TExtDB::SetnCompLevel(qint32 value) {
    if (bLoading_)
        return;
    if (value > 9)
        value = 9;
    if (value < 0)
        value = 3;
    nCompLevel_ = value;
    keptStored_.remove(QStringLiteral("nCompLevel"));
    UpdateAndSaveProperties();
}

void TExtDB::SetasRawFilePath(const QString& value) {
    if (bLoading_)
        return;
    // The folder the load derived, given back unchanged (as the database selection restores what it
    // read), is still not configured.
    if (value != asRawFilePath_)
        rawFolderUnstored_ = false;
    asRawFilePath_ = value;
    keptStored_.remove(QStringLiteral("asRawFilePath"));
    UpdateAndSaveProperties();
}

void TExtDB::SetbNetzwerkFaehig(bool value) {
    bNetzwerkFaehig_ = value;
    UpdateAndSaveProperties();
}

// ---------------------------------------------------------------------------------------------------
// Version block

QString TExtDB::GetasVersion() const {
    return VersionBlockA::GetasVersion();
}
QString TExtDB::GetasVersionDate() const {
    return VersionBlockA::GetasVersionDate();
}
QString TExtDB::GetasVersionName() const {
    return VersionBlockA::GetasVersionName();
}
QString TExtDB::GetasVersionString() const {
    return VersionBlockA::GetasVersionString();
}
void TExtDB::SetasVersion(const QString&) {}
void TExtDB::SetasVersionDate(const QString&) {}
void TExtDB::SetasVersionName(const QString&) {}
void TExtDB::SetasVersionString(const QString&) {}

void TExtDB::EVI(QStringList* slInfo, int nLevel) {
    if (!slInfo)
        return;
    appendVersionLine(slInfo, nLevel, GetasVersionString());
    // Each auxiliary component is made only to ask for its line. The printer wrapper and the spin edit
    // are window classes this library cannot make; their version blocks are the same table rows.
    TEDTools().EVI(slInfo, nLevel + 1);
    VersionBlockB("TXPrint").EVI(slInfo, nLevel + 1);
    ZipComponent().EVI(slInfo, nLevel + 1);
    VersionBlockB("TFloatSpinEdit").EVI(slInfo, nLevel + 1);
    {
        THRVCalculator hrv(this);
        hrv.EVI(slInfo, nLevel + 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// Events

void TExtDB::DBObjectChanged(TDBObject* dboObject) {
    if (OnDBObjectChanged)
        OnDBObjectChanged(this, dboObject);
}

void TExtDB::DBProgress(const QString& asString1, const QString& asString2, const QString& asString3,
                        int nProzent) {
    if (OnDBProgress)
        OnDBProgress(this, asString1, asString2, asString3, nProzent);
}

void TExtDB::DBUntersuchungLaden(const QString& asPK, bool& bCanLoad) {
    if (OnDBUntersuchungLaden)
        OnDBUntersuchungLaden(this, asPK, bCanLoad);
}

void TExtDB::PatRecordUpdated(const QString& asPatSur) {
    if (OnPatRecordUpdated)
        OnPatRecordUpdated(this, asPatSur);
}
void TExtDB::PatRecordInserted(const QString& asPatSur) {
    if (OnPatRecordInserted)
        OnPatRecordInserted(this, asPatSur);
}
void TExtDB::PatRecordDeleted(const QString& asPatSur) {
    if (OnPatRecordDeleted)
        OnPatRecordDeleted(this, asPatSur);
}
void TExtDB::PatTrKDatRecordUpdated(const QString& asPatSur) {
    if (OnPatTrKDatRecordUpdated)
        OnPatTrKDatRecordUpdated(this, asPatSur);
}
void TExtDB::PatTrKDatRecordInserted(const QString& asPatSur) {
    if (OnPatTrKDatRecordInserted)
        OnPatTrKDatRecordInserted(this, asPatSur);
}
void TExtDB::PatTrKDatRecordDeleted(const QString& asPatSur) {
    if (OnPatTrKDatRecordDeleted)
        OnPatTrKDatRecordDeleted(this, asPatSur);
}

// Host events the windows raise through the component; each passes its arguments on unchanged.
void TExtDB::PatMerged(QString asSurrogat, QString asPatAnzeigeName) {
    if (OnPatMerged)
        OnPatMerged(this, asSurrogat, asPatAnzeigeName);
}
void TExtDB::DiagnostikDatenChanged(QString asPatSur) {
    if (OnDiagnostikDatenChanged)
        OnDiagnostikDatenChanged(this, asPatSur);
}
void TExtDB::TrainingsDatenChanged(QString asPatSur, TPatTrKDat* ptkdAkt) {
    if (OnTrainingsDatenChanged)
        OnTrainingsDatenChanged(this, asPatSur, ptkdAkt);
}
void TExtDB::TrainingsDatenExport(QString asPatSur) {
    if (OnTrainingsDatenExport)
        OnTrainingsDatenExport(this, asPatSur);
}
void TExtDB::REStatusRequest(int nPlatznummer, _TRehaEinheitTyp& retGeraet, _TRehaEinheitStatus& resZustand,
                             QString& asPatientenKey, QString& asPatientenName) {
    if (OnREStatusRequest)
        OnREStatusRequest(this, nPlatznummer, retGeraet, resZustand, asPatientenKey, asPatientenName);
}
void TExtDB::REStatusChanged(int nPlatznummer, _TRehaEinheitTyp& retGeraet, _TRehaEinheitStatus& resZustand,
                             QString& asPatientenKey, QString& asPatientenName) {
    if (OnREStatusChanged)
        OnREStatusChanged(this, nPlatznummer, retGeraet, resZustand, asPatientenKey, asPatientenName);
}
void TExtDB::REGeraetRequest(int nPlatznummer, _TRehaEinheitTyp& retGeraet) {
    if (OnREGeraetRequest)
        OnREGeraetRequest(this, nPlatznummer, retGeraet);
}
void TExtDB::GruppeChanged(int nLaufZeit, QString asGruppenName) {
    if (OnGruppeChanged)
        OnGruppeChanged(this, nLaufZeit, asGruppenName);
}
void TExtDB::ChipKarteSchreiben(QString asPatName, QString asPatSur, quint32 unCCID, int nFormLeft,
                                int nFormTop) {
    if (OnChipKarteSchreiben)
        OnChipKarteSchreiben(this, asPatName, asPatSur, unCCID, nFormLeft, nFormTop);
}
void TExtDB::EKGZuordnen(QString asPatName, QString asPatSur, quint32 unCCID, int nFormLeft, int nFormTop) {
    if (OnEKGZuordnen)
        OnEKGZuordnen(this, asPatName, asPatSur, unCCID, nFormLeft, nFormTop);
}

// ---------------------------------------------------------------------------------------------------
// Generic record operations

namespace {

// A patient record reads and inserts its sub-records with the keys of the component's data module.
void bindPatientToDataModule(TDBObject* record, TdmPat* dm) {
    if (record->ClassName() == QLatin1String("TPatient"))
        record->dmPat = dm;
}

} // namespace

int TExtDB::Edit(TDBObject* dboObject) {
    if (!dboObject)
        return 0;
    const int result = dboObject->Edit();
    if (result == 1)
        DBObjectChanged(dboObject);
    return result;
}

bool TExtDB::EditAndSaveToDB(TDBObject* dboObject, fb::Transaction* ibtaTransaction, bool bLesen) {
    bool defaultWasOpen = false;
    bool result = false;
    {
        OnDemand onDemand(*this);
        if (!onDemand.connected())
            return false;
        if (!dboObject)
            return false;
        fb::Transaction& ibtaDefault = dmPat->ibtaDefault;
        const bool own = ibtaTransaction == nullptr;
        fb::Transaction* tr = ibtaTransaction;
        try {
            if (own) {
                if (ibtaDefault.active()) {
                    ibtaDefault.commit();
                    defaultWasOpen = true;
                }
                ibtaDefault.start();
                tr = &ibtaDefault;
            }
            result = dboObject->EditAndSaveToDB(&dmPat->ibdbZelkova, TDataSetList{}, tr, bLesen);
            if (tr->active()) {
                if (result)
                    own ? tr->commit() : tr->commitRetaining();
                else
                    own ? tr->rollback() : tr->rollbackRetaining();
            }
        } catch (const std::exception& e) {
            showError(messageOf(e));
            result = false;
            try {
                if (own && tr && tr->active())
                    tr->rollback();
            } catch (const std::exception&) {
            }
        }
    }
    if (defaultWasOpen && dmPat && dmPat->ibdbZelkova.connected() && !dmPat->ibtaDefault.active()) {
        try {
            dmPat->ibtaDefault.start();
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
    }
    return result;
}

namespace {

// What was not saved, as staff know the record: an examination as such, anything else by its kind.
QString notSavedText(const TDBObject& record) {
    const QString kind = record.recordKindName();
    if (kind == QLatin1String("Untersuchung"))
        return QStringLiteral("Die Untersuchung wurde nicht gespeichert");
    return QStringLiteral("\u201E%1\u201C wurde nicht gespeichert").arg(kind);
}

// A record of a patient is written only while his row is held (the engine's row lock, until the commit).
// For a new record: a delete of him at another workstation that committed before would otherwise leave
// the new rows naming nobody, since its trigger never saw them, and one still running would meet the
// insert and refuse it at once instead of being waited for. For a stored one: every other write of his
// data by key (a chip card given in the patient list) takes his row first and then reads what it builds
// on, so it waits for this save and reads what it stored instead of replacing it. The patient is the one
// the record's own foreign keys name; a record of no patient (a system parameter) is stored as before.
// Takes the row in `tr` (active) and returns true; otherwise rolls `tr` back, so that nothing of this
// workstation is held while the box is shown, says why, and returns false. `operation` names the caller
// in the debug output.
bool lockRecordsPatient(TExtDB& component, TDBObject* dboObject, fb::Transaction& tr, const char* operation) {
    QString patient;
    for (int i = 0; dboObject->elForeignKeys && i < dboObject->elForeignKeys->Count(); ++i)
        if (dboObject->elForeignKeys->Strings(i).compare(QLatin1String("FKPatient"), Qt::CaseInsensitive) ==
            0)
            patient = keyText(dboObject->elForeignKeys->Objects(i));
    if (patient.isEmpty())
        return true;
    fb::Attachment& db = component.dmPat->ibdbZelkova;
    const PatientLock lock = lockPatient(db, tr, patient, &component);
    if (lock == PatientLock::Held)
        return true;
    debugOutput(QStringLiteral("%1: Patient %2 %3")
                    .arg(QString::fromLatin1(operation), patient,
                         lock == PatientLock::Gone ? QStringLiteral("nicht mehr vorhanden")
                                                   : QStringLiteral("gesperrt")));
    const QString was = notSavedText(*dboObject);
    const QString text =
        lock == PatientLock::Gone
            ? was + QStringLiteral(": Der Patient ist nicht mehr in der Datenbank; er wurde inzwischen "
                                   "gelöscht.")
            : patientLockTimedOutText(was, patientForBox(db, tr, patient));
    tr.rollback();
    showError(text);
    return false;
}

// SaveToDB and ReadFromDB share their shape: an open default transaction is committed first and started
// again at the end; the record works in a fresh default transaction that ends with its answer.
template <class Work> bool inDefaultTransaction(TExtDB& c, Work&& work) {
    bool defaultWasOpen = false;
    bool result = false;
    {
        OnDemand onDemand(c);
        if (!onDemand.connected())
            return false;
        BusyCursor busy;
        fb::Transaction& tr = c.dmPat->ibtaDefault;
        try {
            if (tr.active()) {
                tr.commit();
                defaultWasOpen = true;
            }
            tr.start();
            result = work(&c.dmPat->ibdbZelkova, &tr);
            if (tr.active()) {
                if (result)
                    tr.commit();
                else
                    tr.rollback();
            }
        } catch (const std::exception& e) {
            showError(messageOf(e));
            result = false;
            try {
                if (tr.active())
                    tr.rollback();
            } catch (const std::exception&) {
            }
        }
    }
    if (defaultWasOpen && c.dmPat && c.dmPat->ibdbZelkova.connected() && !c.dmPat->ibtaDefault.active()) {
        try {
            c.dmPat->ibtaDefault.start();
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
    }
    return result;
}

} // namespace

bool TExtDB::SaveToDB(TDBObject* dboObject) {
    if (!dboObject) {
        // Connecting is still tried first, as every public operation does; the record's absence decides.
        OnDemand onDemand(*this);
        return false;
    }
    return inDefaultTransaction(*this, [this, dboObject](fb::Attachment* db, fb::Transaction* tr) {
        // Its patient's row first, as InsertIntoDBSur and every write of his data by key take it.
        if (!lockRecordsPatient(*this, dboObject, *tr, "SaveToDB"))
            return false;
        return dboObject->SaveToDB(db, TDataSetList{}, tr);
    });
}

bool TExtDB::ReadFromDB(TDBObject* dboObject) {
    if (!dboObject) {
        OnDemand onDemand(*this);
        return false;
    }
    return inDefaultTransaction(*this, [this, dboObject](fb::Attachment* db, fb::Transaction* tr) {
        bindPatientToDataModule(dboObject, dmPat.get());
        return dboObject->ReadFromDB(db, tr);
    });
}

QString TExtDB::InsertIntoDBSur(TDBObject* dboObject) {
    QString key;
    OnDemand onDemand(*this);
    if (!onDemand.connected() || !dboObject)
        return key;
    BusyCursor busy;
    fb::Transaction& tr = dmPat->ibtaDefault;
    try {
        bindPatientToDataModule(dboObject, dmPat.get());
        if (tr.active())
            tr.commit();
        tr.start();
        if (!lockRecordsPatient(*this, dboObject, tr, "InsertIntoDBSur"))
            return key;
        key = dboObject->InsertIntoDBSur(&dmPat->ibdbZelkova, TDataSetList{}, &tr);
        if (tr.active()) {
            if (key.isEmpty())
                tr.rollback();
            else
                tr.commit();
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
        key.clear();
        try {
            if (tr.active())
                tr.rollback();
        } catch (const std::exception&) {
        }
    }
    return key;
}

// ---------------------------------------------------------------------------------------------------
// Texts

QString TExtDB::GetText(QString asKuerzel, bool bLang, QString asSprache) {
    if (asKuerzel.isEmpty())
        return {};
    QString language = asSprache;
    if (language.isEmpty())
        language = asTxtSprache;
    if (language.isEmpty())
        language = QStringLiteral("D");
    ensureDataModule();
    fb::Transaction& sys = dmPat->ibtaSys;
    QString result;
    try {
        sys.startIfInactive();
        fb::StoredProcedure& proc = dmPat->ibspGetText;
        fb::ProcedureBinding binding(proc, &dmPat->ibdbZelkova, &sys);
        proc.param(QStringLiteral("VCPSPRACHE_")).setString(language);
        proc.param(QStringLiteral("VCPKUERZEL_")).setString(asKuerzel);
        proc.execProc();
        result = proc.output(bLang ? QStringLiteral("VCTXTLANG_") : QStringLiteral("VCTXTKURZ_")).asString();
    } catch (...) {
        try {
            if (sys.active())
                sys.rollback();
        } catch (...) {
        }
        throw;
    }
    if (sys.active())
        sys.rollback();
    if (result == QLatin1String("*"))
        result.clear();
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Load profiles

namespace {

LoadProfileSetFactory& loadProfileSetFactory() {
    static LoadProfileSetFactory factory;
    return factory;
}

} // namespace

LoadProfileSetFactory setLoadProfileSetFactory(LoadProfileSetFactory factory) {
    std::lock_guard lock(factoryMutexExtdb());
    return std::exchange(loadProfileSetFactory(), std::move(factory));
}

std::unique_ptr<LoadProfileSet> createLoadProfileSet(TdmPat* dm) {
    LoadProfileSetFactory factory;
    {
        std::lock_guard lock(factoryMutexExtdb());
        factory = loadProfileSetFactory();
    }
    return factory ? factory(dm) : nullptr;
}

bool TExtDB::EditLastProfile(int nAnzahlProfile, int nProfil) {
    const int count = std::clamp(nAnzahlProfile, 1, 20);
    const int selected = std::clamp(nProfil, 1, count);
    bool result = false;
    OnDemand onDemand(*this);
    if (!onDemand.connected())
        return false;
    // A set of our own is made only now that the database is connected: made before, it would read
    // nothing, and the user would edit default profiles in place of the stored ones.
    std::unique_ptr<LoadProfileSet> own;
    LoadProfileSet* set = lpLastProfile.get();
    if (!set) {
        own = createLoadProfileSet(dmPat.get());
        if (!own) {
            notAvailableYet("EditLastProfile");
            return false;
        }
        own->SetComponent(this);
        set = own.get();
    }
    fb::Transaction& tr = dmPat->ibtaDefault;
    try {
        if (tr.active())
            tr.commit();
        tr.start();
        result = set->EditProfiles(&dmPat->ibdbZelkova, &tr, count, selected);
        if (tr.active()) {
            if (result)
                tr.commit();
            else
                tr.rollback();
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
        result = false;
        try {
            if (tr.active())
                tr.rollback();
        } catch (const std::exception&) {
        }
    }
    return result;
}

TLastProfil* TExtDB::LadeLastprofil(int nProfil) {
    std::unique_ptr<LoadProfileSet> own;
    LoadProfileSet* set = lpLastProfile.get();
    if (!set) {
        ensureDataModule();
        own = createLoadProfileSet(dmPat.get());
        if (!own) {
            notAvailableYet("LadeLastprofil");
            return nullptr;
        }
        own->SetComponent(this);
        // A set that could not read the table (its box has said why) holds default profiles; handing
        // one out would put the patient under a load nobody prescribed.
        if (!own->ProfilesRead())
            return nullptr;
        set = own.get();
    }
    return set->CopyProfile(nProfil);
}

void TExtDB::notAvailableYet(const char* operation) const {
    debugOutput(QStringLiteral("%1: noch nicht verfügbar").arg(QString::fromLatin1(operation)));
    showError(LoadStr(extdb_detail::kStrNichtVerfuegbar));
}

} // namespace orv
