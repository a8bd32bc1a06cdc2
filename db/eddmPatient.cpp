/*
 * Opens and closes the main and the destination connection of the clinical database and runs
 * statements over them. The constructor ties the transactions, procedures and queries to one of
 * the two connections and sets logins, answer bounds and SQL texts, but opens nothing. ConnectDB
 * opens the main connection, either directly or through fullConnect with its container check and
 * schema update; ConnectDestDB keeps the destination open only if destSchemaCurrent accepts it.
 * Failures leave in two ways: the connects and checks show a box and return false, while the key
 * and version calls let the exception reach the caller.
 */
#include "db/eddmPatient.h"

#include "db/ConnectWindow.h"
#include "db/DatabaseLogin.h"
#include "db/DataModuleOwner.h"
#include "db/DBMultifile.h"
#include "db/edcuserlist.h"
#include "db/eddmUpdate.h"
#include "db/PatientLock.h"
#include "db/SchemaScripts.h"
#include "db/SchemaUpdateLink.h"
#include "fb/ConnectionString.h"
#include "fb/FbError.h"
#include "fb/HeldConnections.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <sys/statvfs.h>

#include <climits>

namespace orv {

namespace {

const QString kPatientConfigKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

// The host part of a server database name ("host/port:path", "host:path"); empty for a local file.
QString serverHost(const QString& databaseName) {
    if (schema::isLocalDatabaseName(databaseName))
        return QString();
    return fb::parseConnectionString(databaseName).server;
}

// Compares text and resolves no names: "LOCALHOST" matches through the lower-casing, but this
// machine's own network address does not and counts as a remote host.
bool isThisComputer(const QString& host) {
    const QString h = host.toLower();
    return h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1") ||
           h == QSysInfo::machineHostName().toLower();
}

// Free megabytes of the file system holding path; -2 when it cannot be asked.
qint32 freeMegabytes(const QString& path) {
    struct statvfs st {};
    // absolutePath() is the folder that holds the file, so the question goes to the folder.
    // encodeName gives the byte form of the name that the system call takes.
    const QByteArray native = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::statvfs(native.constData(), &st) != 0)
        return -2;
    // f_bavail counts the blocks open to ordinary processes, in units of f_frsize. The cast comes
    // before the multiplication to keep the product in 64 bits: 2621440 blocks of 4096 bytes are
    // 10737418240 bytes, which the next step turns into 10240 MB.
    const unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    const unsigned long long mb = bytes / (1024ull * 1024ull);
    // The cap keeps a very large file system from wrapping to a negative number, which
    // GetFreeDiscSpaceMB would hand on as if it were one of its error codes.
    return mb > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<qint32>(mb);
}

} // namespace

// Members are built in the order of their declaration in the class, whatever the order of this
// list. Both connections are declared ahead of the transactions, procedures and queries that take
// their addresses, so they exist first and are destroyed last; keep that order when adding a
// member.
TdmPat::TdmPat(DataModuleOwner* owner, QObject* parent)
    : QObject(parent), ibtaDefault(&ibdbZelkova), ibtaSys(&ibdbZelkova), ibtaXDT(&ibdbZelkova, QStringList()),
      ibtaTextBausteine(&ibdbZelkova), ibtaTrainingsBereiche(&ibdbZelkova), ibtaLastLoggedPK(&ibdbZelkova),
      ibtaGetCreateEmergency(&ibdbZelkova), ibtaStore(&ibdbZelkova), ibtaFiles(&ibdbZelkova, QStringList()),
      ibtaDestDefault(&ibdbDestZelkova), ibtaGetPatPKFallNrDest(&ibdbDestZelkova),
      ibtaUntersuchungSchonDrin(&ibdbDestZelkova),
      ibspGetSur(&ibdbZelkova, &ibtaSys, QStringLiteral("SPGETSUR_")),
      ibspGetPatTrKDatSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETPATTRKDATSUR_")),
      ibspGetPatADatSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETPATTRADATSUR_")),
      ibspGetUREKGSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETUREKGSUR_")),
      ibspGetUREKGNKSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETUREKGNKSUR_")),
      ibspGetUBEKGSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETUBEKGSUR_")),
      ibspGetURYEKGSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETURYEKGSUR_")),
      ibspGetArchivSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETARCHIVSUR_")),
      ibspGetLZEKGSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETLZEKGSUR_")),
      ibspGetLBDMSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETLBDMSUR_")),
      ibspGetIPNSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETIPNSUR_")),
      ibspGetLaktatSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETLAKTSTSUR_")),
      ibspGetURTrainSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETURTRAINSUR_")),
      ibspGetURTAuswSur(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPGETURTAUSWSUR_")),
      ibspGetText(&ibdbZelkova, &ibtaSys, QStringLiteral("SPGETTEXT_")),
      ibspGetSysParSur(&ibdbZelkova, &ibtaSys, QStringLiteral("SPGETSYSPARSUR_")),
      ibspGetDBVersion(&ibdbZelkova, &ibtaSys, QStringLiteral("SPGETDBVERSION_")),
      ibspGetCreateEmergency(&ibdbZelkova, &ibtaGetCreateEmergency, QStringLiteral("SPGETCREATEEMERGENCY_")),
      ibspChangeREKGPatient(&ibdbZelkova, &ibtaDefault, QStringLiteral("SPCHANGEREKGPATIENT_")),
      ibquPatList(&ibdbZelkova, &ibtaDefault), ibquUList(&ibdbZelkova, &ibtaDefault),
      ibquCCID(&ibdbZelkova, &ibtaDefault), ibquGetFreeDiscSpaceMB(&ibdbZelkova, &ibtaDefault),
      ibquFiles(&ibdbZelkova, &ibtaFiles), ibquLastLoggedPK(&ibdbZelkova, &ibtaLastLoggedPK),
      ibquGetPatPKFallNrDest(&ibdbDestZelkova, &ibtaGetPatPKFallNrDest),
      ibquUntersuchungSchonDrin(&ibdbDestZelkova, &ibtaUntersuchungSchonDrin), ibevReha(this),
      ibspGetSurMul_(&ibdbZelkova, &ibtaSys, QStringLiteral("SPGETSURMUL_")), owner_(owner) {
    // A starting value only: ConnectDB and fullConnect set the name they are given before they
    // open the connection.
    ibdbZelkova.setDatabaseName(QStringLiteral("c:\\zelkova\\zelkova.cdb"));
    applyLogin(ibdbZelkova, programLogin());
    ibdbZelkova.setDefaultTransaction(&ibtaDefault);
    ibdbZelkova.bStartLocalIB = false;
    applyLogin(ibdbDestZelkova, programLogin());
    ibdbDestZelkova.setDefaultTransaction(&ibtaDestDefault);
    ibdbZelkova.setAnswerBound(kServerAnswerBound);
    ibdbDestZelkova.setAnswerBound(kServerAnswerBound);
    // A row one of the component's connections holds is this program's for the others.
    fb::setHolder(ibdbZelkova, this);
    fb::setHolder(ibdbDestZelkova, this);
    // A call made from the window that waits for its answer keeps the window alive meanwhile.
    auto keepAlive = [this](fb::Attachment& db) {
        // db is captured by reference and names the member connection itself, so it stays valid
        // after keepAlive has returned. The bound is read when a wait begins, so a later
        // setAnswerBound is followed. Rounding up keeps part seconds: 1500 ms become 2 seconds,
        // where a plain cast would give 1.
        db.setAnswerWait([this, &db] {
            return serverAnswerWaitWindow(
                owner_, int(std::chrono::ceil<std::chrono::seconds>(db.answerBound()).count()));
        });
    };
    keepAlive(ibdbZelkova);
    keepAlive(ibdbDestZelkova);

    // With this text vcGebName_ and vcGeburtsOrt_ come back under their aliases vcTierName_ and
    // vcTierArt_, so a lookup by field name has to use the aliases.
    ibquPatList.setSql(QStringLiteral(
        "SELECT vcSurrogat_, vcName_, vcVorname_, vcName_ || vcVorname_ as vcHalterName_, vcGebName_ as "
        "vcTierName_, \n"
        "      vcGeburtsOrt_ as vcTierArt_, dtGebDatum_, nAktAlter_,  VCEXTID_, VCINTID_, VCGESCHLECHT_, "
        "dtLetzteUntersuchung_  \n"
        "from tbPatient_\n"
        "order by vcName_, vcVorname_"));
    ibquUList.setSql(QStringLiteral(
        "\nSELECT VCSURROGAT_, VCPATSUR_, VCEREIGNIS_, VCSTATUS_, DTCREATEDATUM_, BBEFUNDET_, BXDTEXP_, "
        "BPATHOLOGISCH_, \n"
        " BLBEFUND_, BLDIAGNOSE_, BLMEDIKATION_, BLKOMMENTAR_, VCTEXTKURZ_, VCTEXTLANG_ \n"
        "FROM spgetutrlist_(:vcSelPatSur_, :vcSprache_)\n"
        "order by vcTextKurz_,dtCreateDatum_"));
    // rdb$Database holds exactly one row, so one execution advances the generator by exactly 1.
    // Generators stand outside transaction control: a number once drawn is not given back by a
    // rollback, and gaps are normal.
    ibquCCID.setSql(QStringLiteral("select gen_id(genCCID_,1) from rdb$Database"));
    ibquGetFreeDiscSpaceMB.setSql(QStringLiteral("select getfreediskspacemb(:DBFile) from rdb$database;"));
    // rdb$files lists shadow files as well as the database's own additional files. Shadows carry a
    // number above 0, so the condition leaves them out of the count.
    ibquFiles.setSql(QStringLiteral(
        "select count(*) from rdb$files \nwhere rdb$shadow_number=0\nor rdb$shadow_number is null"));
    // Ascending log id: the mark is the highest id handed on, so the order is what makes the mark safe.
    ibquLastLoggedPK.setSql(QStringLiteral(
        "select k.log_tables_id, k.key_value from ibe$log_keys k inner join ibe$log_tables t on "
        "k.log_tables_id=t.id\n"
        "where t.table_name=upper(:TABLE_NAME) and t.operation = upper(:OP)  and "
        "t.id>:LOGTABLEIDLASTREAD\n"
        "order by k.log_tables_id"));

    ibquGetPatPKFallNrDest.setSql(
        QStringLiteral("select vcsurrogat_ \n  from tbPatient_ \n  where vcExtID_=:ExtID"));
    // The external ID is stored with the patient and the examination only points to its patient,
    // hence the join. The creation time is compared for equality: an examination stored with a
    // time that differs by a fraction of a second counts as not there.
    ibquUntersuchungSchonDrin.setSql(QStringLiteral(
        "select count(*)  from TBPATEREIGNIS_  e inner join tbpatient_ p on e.vcPatSur_=p.vcSurrogat_ "
        "where e.vcEreignis_= :EREIGNIS  and p.vcExtID_=:EXTID and e.dtCreateDatum_=:CREATEDATUM"));

    ibevReha.setDatabase(&ibdbZelkova);
    connect(&ibevReha, &fb::EventListener::eventAlert, this, &TdmPat::ibevRehaEventAlert);

    // dmPatCreate: the definition's connected state is never restored.
    ibdbZelkova.setConnected(false);
    // Building the list asks the server nothing. TUserList reads when a count is wanted and stays
    // empty while the connection is closed, so it can be created here before any connect.
    ulUser = std::make_unique<TUserList>(&ibdbiZelkova);
}

TdmPat::~TdmPat() {
    // dmPatDestroy; a failing disconnect must not leave the destructor.
    try {
        DisconnectDB();
    } catch (const std::exception&) {
    }
    // A try block of its own, so that a failure on the main connection does not keep the
    // destination from being closed.
    try {
        DisconnectDestDB();
    } catch (const std::exception&) {
    }
    // The list holds a bare pointer to ibdbiZelkova and is released while that member still
    // exists.
    ulUser.reset();
}

void TdmPat::DisconnectDB() {
    // Both lists read over ibdbZelkova, so their results are closed before the connection they
    // depend on.
    ibquUList.close();
    ibquPatList.close();
    ibdbZelkova.setConnected(false);
}

void TdmPat::DisconnectDestDB() {
    ibdbDestZelkova.setConnected(false);
}

bool TdmPat::ConnectDestDB(const QString& asDBName, const QString& asUserName, const QString& asPassWord,
                           bool bShowConnectProgress) {
    // This refusal is silent, unlike an exception further down, which is shown in the error box. A
    // caller that wants to tell the user why has to look at the owner's setting itself.
    if (owner_ == nullptr || !owner_->GetbMiniMerge())
        return false;
    std::unique_ptr<ConnectWindow> window;
    // Each way out calls this, and in the catch it comes before the error box so that the box does
    // not appear behind a progress window. An error from Hide is swallowed because the window must
    // be released either way; a second call finds no window and does nothing.
    auto closeWindow = [&window] {
        if (window) {
            try {
                window->Hide();
            } catch (...) {
            }
            window.reset();
        }
    };
    try {
        if (bShowConnectProgress) {
            window = createConnectWindow(owner_->GetbTolbrin(), owner_->GetbVARLO());
            if (window)
                window->Show();
            // Lets the window paint before the connect below blocks this thread.
            QCoreApplication::processEvents();
            progress(window.get(), 30);
        }
        // Name and login are taken up by the next connect, so the old connection has to go before
        // they are replaced.
        ibdbDestZelkova.setConnected(false);
        ibdbDestZelkova.setDatabaseName(asDBName);
        applyLogin(ibdbDestZelkova, {asUserName, asPassWord, QString()});
        if (bShowConnectProgress)
            progress(window.get(), 70);
        else
            QCoreApplication::processEvents();
        ibdbDestZelkova.setConnected(true);
        // The schema can be checked only once the login has worked. On a refusal the connection is
        // closed again, so that nothing can be copied into a destination that is behind;
        // destSchemaCurrent has already shown the reason by then.
        if (!destSchemaCurrent(asDBName, loginOf(ibdbDestZelkova), window.get())) {
            ibdbDestZelkova.setConnected(false);
            closeWindow();
            return false;
        }
        if (bShowConnectProgress)
            progress(window.get(), 100);
        const bool connected = ibdbDestZelkova.connected();
        closeWindow();
        return connected;
    } catch (const std::exception& e) {
        closeWindow();
        showError(messageOf(e));
        return false;
    }
}

// A destination nobody has opened with this release yet (made by the server tool, or by an older
// release) lacks what a copy writes into. Like a full connect, a workstation that may run the update
// brings it up to date, with the exclusive-access check, in the connect window; a destination still
// behind afterwards is refused before anything is copied, saying what to do.
bool TdmPat::destSchemaCurrent(const QString& asDBName, const DatabaseLogin& login, ConnectWindow* window) {
    // Made from the name and the login instead of the connection object, so the same marks can be
    // read before the update and again after it, although ibdbDestZelkova is closed and reopened
    // in between.
    DatabaseMarks marks(asDBName, login);
    // Built ahead because three paths show it: marks that cannot be read, a workstation that may
    // not update, and a schema still behind after the update.
    const QString refusal =
        QStringLiteral(
            "Die Ziel-Datenbank %1 ist nicht auf dem Stand dieses Programms: ihre Struktur wurde noch "
            "nicht aktualisiert. Es wird nichts übertragen.\n"
            "Bitte öffnen Sie die Ziel-Datenbank einmal mit diesem Programm an einem Arbeitsplatz des "
            "Administrators, in dessen Einstellungen das Wartungskennwort eingetragen ist, während "
            "kein anderer Arbeitsplatz sie geöffnet hat (Datenbankauswahl); danach kann übertragen "
            "werden.")
            .arg(asDBName);
    try {
        if (marks.schemaCurrent())
            return true;
    } catch (const std::exception& e) {
        // No system parameters at all: no clinical database of this program.
        debugOutput(QStringLiteral("Ziel-Datenbank %1: %2").arg(asDBName, messageOf(e)));
        showError(refusal);
        return false;
    }
    // Without a usable maintenance login the update is not tried. The destination is still
    // connected at this point; ConnectDestDB closes it when it gets false.
    if (!maintenanceLoginUsable(asDBName)) {
        showError(refusal);
        return false;
    }
    // The update needs this workstation's own attachment gone to find the database free.
    ibdbDestZelkova.setConnected(false);
    {
        // The block ends the lifetime of the update object before the destination is opened again
        // below.
        TdmUpdate update(&marks);
        update.ibdbMDUpdate.setDatabaseName(asDBName);
        fb::setHolder(update.ibdbMDUpdate, this);
        update.UpdateDatenbank(window);
    }
    ibdbDestZelkova.setConnected(true);
    // The marks in the database decide, not the end of UpdateDatenbank, which may return without
    // having changed anything. An exception from the update, the reconnect or this second look is
    // not caught here; it reaches ConnectDestDB, which closes the window and shows it.
    if (marks.schemaCurrent())
        return true;
    showError(refusal);
    return false;
}

bool TdmPat::CheckUntersuchungInDest(const QString& asExtID, const QString& asEreignis,
                                     const QDateTime& dtCreateDatum, bool* pbFehler) {
    // Cleared before anything can fail, so the caller need not initialise it. A false result means
    // "not there" only while this flag is still false.
    if (pbFehler)
        *pbFehler = false;
    fb::Statement& q = ibquUntersuchungSchonDrin;
    fb::Transaction& tr = ibtaUntersuchungSchonDrin;
    try {
        tr.startIfInactive();
        q.param(QStringLiteral("EXTID")).setString(asExtID);
        q.param(QStringLiteral("EREIGNIS")).setString(asEreignis);
        q.param(QStringLiteral("CREATEDATUM")).setValue(dtCreateDatum);
        q.execute();
        // A count query gives one row even when nothing matches, so the number decides and not the
        // presence of a row. The call to next() comes first because a field can be read only on a
        // fetched row.
        const bool drin = q.next() && q.field(0).asInteger() > 0;
        q.close();
        // Ends the transaction even if it was already running on entry, so no check leaves one
        // open on the destination. Work that has to outlast this call must therefore not share
        // ibtaUntersuchungSchonDrin.
        if (tr.active())
            tr.commit();
        return drin;
    } catch (const std::exception& e) {
        // Close and rollback are guarded separately: a failing close must not skip the rollback,
        // and neither may replace the first error, which is the one shown.
        try {
            q.close();
        } catch (const std::exception&) {
        }
        try {
            if (tr.active())
                tr.rollback();
        } catch (const std::exception&) {
        }
        showError(messageOf(e));
        if (pbFehler)
            *pbFehler = true;
        return false;
    }
}

// A null window is allowed and skips just the bar; events are processed all the same. Handlers of
// waiting events therefore run in the middle of a connect, so code that calls this must expect
// other program code to run between its steps.
void TdmPat::progress(ConnectWindow* window, int position) {
    if (window)
        window->SetProgress(position);
    QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}

bool TdmPat::ConnectDB(const QString& asDBName, const QString& asUserName, const QString& asPassWord,
                       bool bShowConnectProgress, bool bStartLocalIB, bool bCheckContainer,
                       TDBMultiFile* dbmf) {
    // The flag chooses the whole sequence and not merely the display: without it there is no
    // container check, no schema update and no trial read of the patient list.
    if (bShowConnectProgress)
        return fullConnect(asDBName, asUserName, asPassWord, bStartLocalIB, bCheckContainer, dbmf);
    try {
        ibdbZelkova.setConnected(false);
        ibdbZelkova.setDatabaseName(asDBName);
        ibdbZelkova.setConnected(true);
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

bool TdmPat::fullConnect(const QString& asDBName, const QString& asUserName, const QString& asPassWord,
                         bool bStartLocalIB, bool bCheckContainer, TDBMultiFile* dbmf) {
    const bool tolbrin = owner_ ? owner_->GetbTolbrin() : false;
    const bool varlo = owner_ ? owner_->GetbVARLO() : false;
    std::unique_ptr<ConnectWindow> window = createConnectWindow(tolbrin, varlo);
    auto closeWindow = [&window] {
        if (window) {
            try {
                window->Hide();
            } catch (...) {
            }
            window.reset();
        }
    };
    try {
        if (window)
            window->Show();
        progress(window.get(), 3);
        // Closed first for two reasons: name and login count from the next connect on, and the
        // schema update below wants the database free of this workstation's own attachment. The
        // connection is opened for work only after the update.
        ibdbZelkova.setConnected(false);
        ibdbZelkova.setDatabaseName(asDBName);
        ibdbZelkova.bStartLocalIB = bStartLocalIB;
        // An empty password removes its line; an empty user name takes the program's login, so the
        // connection never goes out under the operating-system user.
        applyLogin(ibdbZelkova, {asUserName, asPassWord, QString()});
        progress(window.get(), 7);
        // Comes after name and login are set, because dbmf is handed the connection object itself
        // and works with what it carries.
        if (bCheckContainer && dbmf) {
            dbmf->bSingleFile = owner_ ? owner_->GetSingleContainer() : false;
            dbmf->SetibdbMulti(&ibdbZelkova);
            dbmf->Execute();
            progress(window.get(), 10);
        }
        progress(window.get(), 15);
        if (owner_) {
            // The owner may return no update object, and then the connect goes on without one. The
            // object lives to the end of this block, so it is gone before the main connection
            // opens. The trigger call follows the update because it builds on the finished schema.
            std::unique_ptr<SchemaUpdate> update = owner_->CreateSchemaUpdate(asDBName, bStartLocalIB);
            if (update) {
                update->UpdateDatenbank(window.get());
                update->SetLogEventTrigger();
            }
        }
        ibdbZelkova.setConnected(true);
        // A trial read whose rows are not used: if the patient list cannot be read, the connect
        // fails here with a message instead of later at the first use of the list.
        ibquPatList.execute();
        ibquPatList.close();
        progress(window.get(), 99);
        progress(window.get(), 100);
        closeWindow();
        return true;
    } catch (const std::exception& e) {
        closeWindow();
        showError(messageOf(e));
        return false;
    }
}

qint32 TdmPat::GetNextCCID() {
    qint32 result = 0;
    try {
        // The number is drawn by this execution. Whatever fails afterwards, it stays used, and the
        // next call gives a higher one.
        ibquCCID.execute();
        if (!ibquCCID.next()) {
            debugOutput(QStringLiteral("GetNextCCID: genCCID_ lieferte keinen Wert"));
            throw Error(QStringLiteral("Die Datenbank hat keine neue Nummer vergeben."));
        }
        const qint64 value = ibquCCID.field(QStringLiteral("GEN_ID")).asInt64();
        // Generators are 64 bits wide and the result keeps the low 32. 4294967298 (2 to the power
        // of 32, plus 2) gives 2, and 2147483648 comes out as -2147483648, so a caller must not
        // take a negative number for an error; the error value is 0.
        result = static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(value) & 0xffffffffu));
    } catch (const std::exception& e) {
        showMessage(messageOf(e), QString(), MB_ICONERROR | MB_TASKMODAL);
        result = 0;
    }
    // Runs after success and failure alike. An error while closing is dropped, since it must not
    // cost the caller a number already drawn.
    try {
        ibquCCID.close();
    } catch (const std::exception&) {
    }
    return result;
}

bool TdmPat::GetDatabaseInfo(const QString& asDBName, const QString& asUserName, const QString& asPassWord,
                             TDBMultiFile* dbmf, qint32* pnUsers, qint32* pnLastContainerSize,
                             qint32* pnPageSize, qint32* pnFileCount, qint32* pnAllocation,
                             qint32* pnNextStartPage, qint32* pnPagesPerGB) {
    if (dbmf == nullptr)
        return false;
    try {
        dbmf->SetibdbMulti(&ibdbZelkova);
        dbmf->asUser = asUserName;
        dbmf->asPassword = asPassWord;
        // An open connection keeps its name. asDBName therefore counts only while the main
        // database is closed; otherwise it is left aside.
        if (!ibdbZelkova.connected())
            ibdbZelkova.setDatabaseName(asDBName);
        dbmf->GetDatabaseInfo();
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
    // The caller's variables are written only after the figures have been read, so after a false
    // result they still hold their old values.
    if (pnUsers)
        *pnUsers = dbmf->nUsers;
    if (pnLastContainerSize)
        *pnLastContainerSize = dbmf->nLastContainerSize;
    if (pnPageSize)
        *pnPageSize = dbmf->nPageSize;
    if (pnFileCount)
        *pnFileCount = dbmf->nFileCount;
    if (pnAllocation)
        *pnAllocation = dbmf->nAllocation;
    // Keeps the low 32 bits of the page number, by the same cut as in GetNextCCID.
    if (pnNextStartPage)
        *pnNextStartPage = static_cast<qint32>(static_cast<quint64>(dbmf->nNextStartPage) & 0xffffffffu);
    if (pnPagesPerGB)
        *pnPagesPerGB = dbmf->nPagesPerGB;
    return true;
}

qint32 TdmPat::GetFreeDiscSpaceMB() {
    if (!ibdbZelkova.connected())
        return -1;
    // Also the answer when the query below returns no row.
    qint32 result = -2;
    try {
        const QString file = ibdbiZelkova.databaseFileName();
        // The database in use: a name set meanwhile is only the one the next connect takes.
        const QString host = serverHost(ibdbZelkova.connectedDatabaseName());
        // The server function cannot know the free space; where the file lies on this computer the
        // program asks the file system itself.
        if (host.isEmpty() || isThisComputer(host)) {
            // The path is the one the server reports. freeMegabytes looks only at the folder, so
            // without the exists test a missing file would still get the figure of that folder's
            // disk.
            result = QFileInfo::exists(file) ? freeMegabytes(file) : -2;
        } else {
            ibquGetFreeDiscSpaceMB.param(QStringLiteral("DBFile")).setString(file);
            ibquGetFreeDiscSpaceMB.execute();
            if (ibquGetFreeDiscSpaceMB.next()) {
                const qint32 v = ibquGetFreeDiscSpaceMB.field(0).asInteger();
                // The server function reports its own failure as -1, which here already means "not
                // connected"; it is moved to -3 to keep the two apart.
                result = v == -1 ? -3 : v;
            }
        }
    } catch (const std::exception&) {
        result = -2;
    }
    try {
        ibquGetFreeDiscSpaceMB.close();
    } catch (const std::exception&) {
    }
    return result;
}

QStringList TdmPat::GetNewSurrogates(int nAnzahl, fb::Attachment* db, fb::Transaction* tr) {
    // Checked before the procedure is touched, since the count also decides which output fields
    // are read below.
    if (nAnzahl < 1 || nAnzahl > 10) {
        debugOutput(QStringLiteral("GetNewSurrogates: SPGETSURMUL_ liefert 1 bis 10 Schlüssel, nicht %1")
                        .arg(nAnzahl));
        throw Error(QStringLiteral("Die Datenbank kann nicht so viele neue Schlüssel auf einmal vergeben."));
    }
    fb::StoredProcedure& proc = ibspGetSurMul_;
    QStringList keys;
    // The two defaults apply independently. A caller that gives another database must give a
    // transaction of that database too, or the call would pair it with ibtaSys, which belongs to
    // the main connection. The binding lasts until the end of the function, so the outputs are
    // read while it still holds.
    fb::ProcedureBinding binding(proc, db ? db : &ibdbZelkova, tr ? tr : &ibtaSys);
    proc.param(QStringLiteral("NANZAHL_")).setInteger(nAnzahl);
    proc.execProc();
    // The outputs are numbered from 0: for nAnzahl = 3 they are VCNEWSUR0_, VCNEWSUR1_ and
    // VCNEWSUR2_.
    for (int i = 0; i < nAnzahl; ++i)
        keys << proc.output(QStringLiteral("VCNEWSUR%1_").arg(i)).asString();
    return keys;
}

QString TdmPat::GetNewSurrogate(fb::Attachment* db, fb::Transaction* tr) {
    fb::ProcedureBinding binding(ibspGetSur, db ? db : &ibdbZelkova, tr ? tr : &ibtaSys);
    // Nothing is committed here; ending the transaction that was used is left to the caller, as in
    // GetNewSurrogates.
    ibspGetSur.execProc();
    return ibspGetSur.output(QStringLiteral("VCNEWSUR_")).asString();
}

TDBVersion TdmPat::GetDBVersion() {
    TDBVersion v;
    // Remembers whether ibtaSys was idle on entry. Only a transaction started by this call is
    // ended below; one the caller already had running is neither committed nor rolled back, so the
    // caller's open work in it is kept.
    const bool started = !ibtaSys.active();
    ibtaSys.startIfInactive();
    try {
        ibspGetDBVersion.execProc();
        v.asFile = ibspGetDBVersion.output(QStringLiteral("VCFILE_")).asString();
        v.asDatum = ibspGetDBVersion.output(QStringLiteral("VCDATUM_")).asString();
        v.nMajor = ibspGetDBVersion.output(QStringLiteral("NMAJOR_")).asInteger();
        v.nMinor = ibspGetDBVersion.output(QStringLiteral("NMINOR_")).asInteger();
        v.nBuild = ibspGetDBVersion.output(QStringLiteral("NBUILD_")).asInteger();
    } catch (...) {
        // Rolled back before the error is passed on, so that a failed call does not leave ibtaSys
        // active; otherwise the next call would take it for a transaction of its caller and never
        // end it.
        if (started && ibtaSys.active())
            ibtaSys.rollback();
        throw;
    }
    if (started && ibtaSys.active())
        ibtaSys.commit();
    return v;
}

} // namespace orv
