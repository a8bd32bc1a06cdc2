#pragma once

#include "db/DBEnums.h"
#include "db/edcDBObject.h"
#include "db/FbQueryModel.h"
#include "db/ListSort.h"
#include "fb/DatabaseInfo.h"
#include "fb/EventListener.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "fb/ZtIBDatabaseStartUnit.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace orv {

class ConnectWindow;
struct DatabaseLogin;
class DataModuleOwner;
class TDBMultiFile;
class TUserList;

// What SPGETDBVERSION_ tells about the database.
struct TDBVersion {
    QString asFile;
    QString asDatum;
    qint32 nMajor = 0;
    qint32 nMinor = 0;
    qint32 nBuild = 0;
};

// The data module of the clinical database: the main connection and the destination connection, the
// named transactions, the stored procedures that hand out keys and find the keys of an examination's
// sub-records, the list queries and the change-log reader. One exists per database component, which
// owns it; records keep a pointer to it and run their statements over its connection and procedures.
//
// The components are public members named as the windows and records know them. Every stored
// procedure is bound to ibdbZelkova and its transaction; a caller that works in another database or
// transaction rebinds it for the call with fb::ProcedureBinding.
class TdmPat : public QObject, public DBKeySource {
    Q_OBJECT
public:
    // The login the stored parameters carry until a full connect sets another: the user "EKG" and the
    // password of the setting "DMPassword" under "\SOFTWARE\Orvelle\ExtDB" (both values read, never
    // written; the user name likewise from "DMUser").
    explicit TdmPat(DataModuleOwner* owner = nullptr, QObject* parent = nullptr);
    ~TdmPat() override;
    TdmPat(const TdmPat&) = delete;
    TdmPat& operator=(const TdmPat&) = delete;

    DataModuleOwner* owner() const { return owner_; }

    // Connects the main database. With bShowConnectProgress the full sequence: the connect window,
    // the login, the container check (when bCheckContainer and a container component is given), the
    // schema update of the owner, the connect and one opening of the patient list. Without it only the
    // database name is set and the connection re-opened with the login it holds. Failures are shown in
    // the error box and give false.
    virtual bool ConnectDB(const QString& asDBName, const QString& asUserName, const QString& asPassWord,
                           bool bShowConnectProgress, bool bStartLocalIB, bool bCheckContainer,
                           TDBMultiFile* dbmf);
    // Closes the examination list, the patient list and the main connection (its open transactions are
    // rolled back, nothing is committed on anyone's behalf).
    void DisconnectDB();
    // Connects the destination database, only when the owner uses one (bMiniMerge); the login given
    // replaces the one the connection carries (an empty user name: the program's login). With
    // bShowConnectProgress through the connect window (30, 70, 100). No container check, schema update
    // or local-server start. Failures are shown in the error box and give false.
    virtual bool ConnectDestDB(const QString& asDBName, const QString& asUserName, const QString& asPassWord,
                               bool bShowConnectProgress);
    // Closes the destination connection.
    virtual void DisconnectDestDB();
    // Whether the destination holds an examination of the kind and creation time for a patient with the
    // external ID. A failed check is shown in the error box and answers false; pbFehler (when given)
    // tells it from "not there".
    bool CheckUntersuchungInDest(const QString& asExtID, const QString& asEreignis,
                                 const QDateTime& dtCreateDatum, bool* pbFehler = nullptr);

    // The next chip-card number (generator genCCID_, low 32 bits); 0 after an error (shown).
    qint32 GetNextCCID();
    // Figures of the database through the container component; null pointers are skipped.
    bool GetDatabaseInfo(const QString& asDBName, const QString& asUserName, const QString& asPassWord,
                         TDBMultiFile* dbmf, qint32* pnUsers, qint32* pnLastContainerSize, qint32* pnPageSize,
                         qint32* pnFileCount, qint32* pnAllocation, qint32* pnNextStartPage,
                         qint32* pnPagesPerGB);
    // Free megabytes on the disk of the database: -1 not connected, -2 not known (a remote server
    // without the server function, or an error), -3 the server function failed.
    qint32 GetFreeDiscSpaceMB();

    // nAnzahl (1 to 10) new keys from SPGETSURMUL_, in order, in the given database and transaction
    // (the main connection and ibtaSys when not given). Raises on failure.
    QStringList GetNewSurrogates(int nAnzahl, fb::Attachment* db = nullptr, fb::Transaction* tr = nullptr);
    // One new key from SPGETSUR_ (same binding rule). Raises on failure.
    QString GetNewSurrogate(fb::Attachment* db = nullptr, fb::Transaction* tr = nullptr);
    // SPGETDBVERSION_ in ibtaSys (committed afterwards when this call started it). Raises on failure.
    TDBVersion GetDBVersion();

    // The change log: reads the log rows of the event's table and operation after the last one this
    // client handed on, in ascending log id, and hands each to the owner. Returns the key of the last
    // row handed on; empty when none was or on failure (shown in the error box).
    QString ReadChangeLog(const QString& asEventName, const QString& asClientName);

    // DBKeySource
    fb::StoredProcedure& ibspGetSurMul() override { return ibspGetSurMul_; }

    // How long one call of the connections below may go without an answer from the server before it is
    // cancelled (fb::Attachment::setAnswerBound). None of their calls waits for another workstation
    // beyond this (the transactions do not wait, or wait under it; the patient lock's wait has a watch
    // of its own), so a working server answers each within moments, a blob segment or the commit of a
    // large examination included; one that has given no answer in this time has stopped answering (its
    // process halted, the network cut). As long as the default wait for another workstation, which
    // staff already know as the longest the program makes them wait.
    static constexpr std::chrono::seconds kServerAnswerBound{30};

    // Connections
    fb::TIBDatabaseStart ibdbZelkova;
    fb::TIBDatabaseStart ibdbDestZelkova;
    fb::DatabaseInfo ibdbiZelkova{ibdbZelkova};

    // Transactions ("rc": read_committed, rec_version, nowait; ibtaXDT and ibtaFiles: server default)
    fb::Transaction ibtaDefault;
    fb::Transaction ibtaSys;
    fb::Transaction ibtaXDT;
    fb::Transaction ibtaTextBausteine;
    fb::Transaction ibtaTrainingsBereiche;
    fb::Transaction ibtaLastLoggedPK;
    fb::Transaction ibtaGetCreateEmergency;
    fb::Transaction ibtaStore;
    fb::Transaction ibtaFiles;
    fb::Transaction ibtaDestDefault;
    fb::Transaction ibtaGetPatPKFallNrDest;
    fb::Transaction ibtaUntersuchungSchonDrin;

    // Stored procedures
    fb::StoredProcedure ibspGetSur;
    fb::StoredProcedure ibspGetPatTrKDatSur;
    fb::StoredProcedure ibspGetPatADatSur;
    fb::StoredProcedure ibspGetUREKGSur;
    fb::StoredProcedure ibspGetUREKGNKSur;
    fb::StoredProcedure ibspGetUBEKGSur;
    fb::StoredProcedure ibspGetURYEKGSur;
    fb::StoredProcedure ibspGetArchivSur;
    fb::StoredProcedure ibspGetLZEKGSur;
    fb::StoredProcedure ibspGetLBDMSur;
    fb::StoredProcedure ibspGetIPNSur;
    fb::StoredProcedure ibspGetLaktatSur;
    fb::StoredProcedure ibspGetURTrainSur;
    fb::StoredProcedure ibspGetURTAuswSur;
    fb::StoredProcedure ibspGetText;
    fb::StoredProcedure ibspGetSysParSur;
    fb::StoredProcedure ibspGetDBVersion;
    fb::StoredProcedure ibspGetCreateEmergency;
    fb::StoredProcedure ibspChangeREKGPatient;

    // Queries
    fb::Statement ibquPatList;
    fb::Statement ibquUList;
    fb::Statement ibquCCID;
    fb::Statement ibquGetFreeDiscSpaceMB;
    fb::Statement ibquFiles;
    fb::Statement ibquLastLoggedPK;
    // Destination lookups (on ibtaGetPatPKFallNrDest and ibtaUntersuchungSchonDrin).
    fb::Statement ibquGetPatPKFallNrDest;
    fb::Statement ibquUntersuchungSchonDrin;

    // The change log's database events: created unregistered and without names; a host that wants the
    // change log sets the six names and registers them once the main connection is open.
    fb::EventListener ibevReha;

    // The users attached to the main database, over ibdbiZelkova; the database component hands it out.
    std::unique_ptr<TUserList> ulUser;

    TAnwendung awTyp = awKeine;
    TDBColor colUAusw = 0;
    qint32 nAnzahlTrainingsBereiche = 0;

    // The six change-log events in the order of the dispatch table.
    static const QStringList& changeLogEventNames();

    // ---- Lists, searches, lookups, text modules and training zones ----------------------------------
    // (eddmPatientLists.cpp, eddmPatientLookups.cpp). Every value a user or another system gives is a
    // bound parameter; the statement texts hold no typed text.

    // The list statements. Each keeps its list's open state: a list that was open is opened again with
    // the new statement, a closed one stays closed. SetPatListSQL and SetTrGrListSQL let a failing
    // reopen reach the caller; SetUListSQL and SetTrListSQL show it (empty caption) and leave the list
    // closed. SetPatListSQL raises for a search text that WIN1252 cannot hold.
    virtual void SetPatListSQL(const QList<TPatListSort>& sort, bool bFilter, TPatListSort search,
                               const QString& asSuchText);
    virtual void SetUListSQL(const QList<TUListSort>& sort);
    // The examination list's statement set as SetUListSQL sets it, without reading the list: an open list
    // stays open as it is while the text is the same, and is closed when the text changes. For a save,
    // which reads the list once its rows are written instead of before them too.
    void SetUListSQLOhneLesen(const QList<TUListSort>& sort);
    // Opens the examination list; a failure is shown as SetUListSQL shows it, and the list stays closed.
    void UListOeffnen();
    virtual void SetTrListSQL(const QList<TTrListSort>& sort);
    virtual void SetTrGrListSQL(const QList<TTrGrListSort>& sort);
    // Whether SPGETUTRLIST_ exists, and whether it takes the language (VCSPRACHE_). Raise on failure.
    virtual bool SPUTrListVorhanden();
    virtual bool SPUTrListMitSprache();
    // Case variants of a German search text (see the list code for the rule).
    static QStringList GetUmlautVarianten(const QString& asText);
    // The calculated fields: "dd.mm.yyyy hh:nn:ss" of the latest examination or "---"; the short
    // weekday name of 1 (Sunday) to 7 (Saturday) or "***".
    static QString LetzteUntersuchungText(const QVariant& dtLetzteUntersuchung);
    static QString WochentagText(const QVariant& nWochentag);
    // Language of the list and lookup texts: the owning database component's asTxtSprache.
    QString TxtSprache() const;

    // Lookups: empty keys (and false) on failure; all but FindNeueLBDM show the failure (empty caption).
    void XDTSucheUntersuchung(const QString& asExtID, const QString& asEreignis, const QString& asDatum,
                              QString& asPatPK, QString& asUPK, QString& asUEreignis, bool bTimeStamp);
    QString GetPatPKExtID(const QString& asExtID);
    QString GetPatPKIntID(const QString& asIntID);
    QString GetPatPKCCID(qint32 nCCID);
    virtual bool FindNeueLBDM(const QString& asPatPK, QString& asUPK);
    QString FindTrainingPatBeginn(const QString& asPatPK, const QDateTime& dtBeginn);

    // Text modules and training zones, each open in its own transaction from open to close.
    virtual bool OpenTextBausteine(const QString& asSprache);
    virtual bool CloseTextBausteine();
    void ibdsTextBausteineBeforePost(FbQueryModel& dataSet);
    bool OpenTrainingsBereiche(const QString& asSprache);
    bool CloseTrainingsBereiche();
    bool ClearTrainingsBereiche();
    void CountTrainingsBereiche();
    void ibdsTrainingsBereicheBeforePost(FbQueryModel& dataSet);

    // The lists as the grids show them (models over ibquPatList and ibquUList, and own queries).
    FbQueryModel mdPatList{ibquPatList};
    DataSource dsPatList{&mdPatList};
    FbQueryModel mdUList{ibquUList};
    DataSource dsUList{&mdUList};
    FbQueryModel ibquTrList{&ibdbZelkova, &ibtaDefault};
    DataSource dsTrList{&ibquTrList};
    FbQueryModel ibquTrGrList{&ibdbZelkova, &ibtaDefault};
    DataSource dsTrGrList{&ibquTrGrList};
    // Counts read by the list windows (integer field COUNT; parameter vcSelPatSur_).
    fb::Statement ibquUCount{&ibdbZelkova, &ibtaDefault};
    fb::Statement ibquTrCount{&ibdbZelkova, &ibtaDefault};
    fb::Statement ibquTrGrCount{&ibdbZelkova, &ibtaDefault};
    fb::Statement ibquFindSPUTRList{&ibdbZelkova, &ibtaSys};
    fb::Statement ibquFindParSpracheSPUTrList{&ibdbZelkova, &ibtaSys};
    // Lookups
    FbQueryModel ibquXDTPatUs{&ibdbZelkova, &ibtaXDT};
    fb::Statement ibquXDTPatUsCount{&ibdbZelkova, &ibtaXDT};
    fb::Statement ibquXDTPat{&ibdbZelkova, &ibtaXDT};
    fb::Statement ibquIntPatID{&ibdbZelkova, &ibtaXDT};
    fb::Statement ibquPatCCID{&ibdbZelkova, &ibtaDefault};
    fb::Statement ibquFindLBDMNeu{&ibdbZelkova, &ibtaSys};
    fb::Statement ibquTrainingPatBeginn{&ibdbZelkova, &ibtaDefault};
    // Text modules and training zones
    FbQueryModel ibdsTextBausteine{&ibdbZelkova, &ibtaTextBausteine};
    DataSource dsTextBausteine{&ibdsTextBausteine};
    FbQueryModel ibdsTrainingsBereiche{&ibdbZelkova, &ibtaTrainingsBereiche};
    DataSource dsTrainingsBereiche{&ibdsTrainingsBereiche};
    fb::Statement ibsqlClearTrainingsBereiche{&ibdbZelkova, &ibtaTrainingsBereiche};
    fb::Statement ibquCountTrB{&ibdbZelkova, &ibtaTrainingsBereiche};

private:
    // Gives the lists and lookups their statements, fields and handlers once the members above exist.
    struct ListSetup {
        explicit ListSetup(TdmPat* dm) { dm->setupLists(); }
    };
    void setupLists();
    void setupLookups();
    ListSetup listSetup_{this};
    // What the two SPGETUTRLIST_ probes found, kept for the connection they ran on: every save sets the
    // examination list's statement, and each probe costs a transaction of its own (a synchronous
    // write of the header page under forced writes).
    struct UListProbe {
        quint64 connection = 0;
        bool withProcedure = false;
        bool withLanguage = false;
    };
    UListProbe uListProbe_;
    // ---- end of lists, searches and lookups ----------------------------------------------------------

public:
public slots:
    void ibevRehaEventAlert(const QString& eventName, int eventCount);

private:
    void progress(ConnectWindow* window, int position);
    bool fullConnect(const QString& asDBName, const QString& asUserName, const QString& asPassWord,
                     bool bStartLocalIB, bool bCheckContainer, TDBMultiFile* dbmf);
    // True when the destination's schema is current, after bringing it up to date where this workstation
    // may; otherwise a box says why nothing is copied and what to do. Leaves the destination connected.
    bool destSchemaCurrent(const QString& asDBName, const DatabaseLogin& login, ConnectWindow* window);
    fb::StoredProcedure ibspGetSurMul_;
    DataModuleOwner* owner_;
};

} // namespace orv
