#pragma once

#include "db/BelegungWindow.h"
#include "db/ConnectionValues.h"
#include "db/DatabaseLogin.h"
#include "db/DataModuleOwner.h"
#include "db/DBEnums.h"
#include "db/DBMultifile.h"
#include "db/LoadProfileSetLink.h"
#include "db/RehaEinheit.h"
#include "db/SchemaUpdateLink.h"
#include "ecg/EKGAnal.h"
#include "ecg/HESInterpretation.h"
#include "ecg/SignalFilter.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "platform/VersionBlock.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QBuffer;

namespace orv {

namespace fb {
class Attachment;
class Transaction;
} // namespace fb

class TdmPat;
class TDBMultiFile;
class TDBObject;

// Records and windows of other subsystems the component's operations name. Their bodies live with those
// subsystems (see "Slots filled in by other subsystems" below).
class TUntersuchung;
class TPatient;
class TPatTrKDat;
class TLastProfil;
class TLastProfile;
class TRuheEKG;
class TRuheEKGNK;
class TBelastungsEKG;
class TRhythmusEKG;
class TRehaTraining;
class TRTAuswertung;
class TLangzeitEKG;
class TLangzeitBlutdruckMessung;
class TSpirometrie;
class TIPNTest;
class TLaktatTest;
class TArchivUntersuchung;
class TTrGruppe;
class TZuweiserAdressen;
class TTrainingsBereichsList;
class TUserList;
class TfrUAusw;
class THESInterpretation;
// Argument blocks of the Holter settings and the Holter import; the long-term ECG subsystem defines them.
struct TLZEKGAnalyseParameterSatz;
struct TLZEKGStreifenAuswahl;
struct TLZEKGEditParameter;
struct TLZEKGImportDaten;

// Buttons of the examination selection dialog.
enum _TUADlgButton {
    uadbSchliessen = 0,
    uadbAuswaehlen = 1,
    uadbHilfe = 2,
    uadbLoeschen = 3,
    uadbEditieren = 4,
    uadbAnzeigen = 5,
    uadbDrucken = 6,
    uadbXDTExp = 7
};
// A set of _TUADlgButton, one bit per ordinal.
using TUADlgButtons = quint8;
constexpr TUADlgButtons uadbBit(_TUADlgButton b) {
    return static_cast<TUADlgButtons>(1u << static_cast<unsigned>(b));
}

using TNotifyHandler = std::function<void(QObject* Sender)>;

// The host's closure events; Sender is the component.
using TDBObjectChangedEvent = std::function<void(QObject* Sender, TDBObject* dboObject)>;
using TDBProgressEvent =
    std::function<void(QObject* Sender, const QString& asString1, const QString& asString2,
                       const QString& asString3, int nProzent)>;
using TDBUntersuchungLadenEvent = std::function<void(QObject* Sender, const QString& asPK, bool& bCanLoad)>;
using TUntersuchungRequestEvent =
    std::function<void(QObject* Sender, TUntersuchung* usRequest, bool& bHandled)>;
using TBefundDruckenEvent = std::function<void(QObject* Sender, TPatient* patPrint, TUntersuchung* usPrint)>;
using TREStatusEvent =
    std::function<void(QObject* Sender, int nPlatznummer, _TRehaEinheitTyp& retGeraet,
                       _TRehaEinheitStatus& resZustand, QString& asPatientenKey, QString& asPatientenName)>;
using TREGeraetRequestEvent =
    std::function<void(QObject* Sender, int nPlatznummer, _TRehaEinheitTyp& retGeraet)>;
using TTrainingsDatenChangedEvent =
    std::function<void(QObject* Sender, QString asPatSur, TPatTrKDat* ptkdAkt)>;
using TPatSurEvent = std::function<void(QObject* Sender, QString asPatSur)>;
using TGruppeChangedEvent = std::function<void(QObject* Sender, int nLaufZeit, QString asGruppenName)>;
using TChipKarteEvent = std::function<void(QObject* Sender, QString asPatName, QString asPatSur,
                                           quint32 unCCID, int nFormLeft, int nFormTop)>;
using TPatMergedEvent = std::function<void(QObject* Sender, QString asSurrogat, QString asPatAnzeigeName)>;

// The dialog "Datenbank auswählen" (TfmAskAltDB), as the component sees it. The window layer implements
// it and installs a factory; without one no alternative database can be chosen (as if cancelled).
class AskAltDBDialog {
public:
    virtual ~AskAltDBDialog() = default;
    // Shows the dialog modally; true when it was closed with OK.
    virtual bool Execute() = 0;
    // The chosen row: connection string, description and raw-data folder.
    virtual QString GetasDBName() const = 0;
    virtual QString GetasBeschreibung() const = 0;
    virtual QString GetasRAWPath() const = 0;
};
// The hourglass of the record operations: called with true when their work starts and with false when it
// ends, on every way out. The window layer installs it; without one nothing is shown.
using BusyCursorHook = std::function<void(bool busy)>;
BusyCursorHook setBusyCursorHook(BusyCursorHook hook);

class TExtDB;
using AskAltDBDialogFactory = std::function<std::unique_ptr<AskAltDBDialog>(TExtDB* owner)>;
// Installs the factory for the process (an empty function: none); returns the one installed before.
AskAltDBDialogFactory setAskAltDBDialogFactory(AskAltDBDialogFactory factory);

// The clinical database component: it owns the data module, keeps the connection settings in the
// configuration store (key "\SOFTWARE\Orvelle\ExtDB"), connects on demand, runs generic record
// operations, texts, system parameters, progress and change events, and writes its version line.
//
// Slots filled in by other subsystems: the examination, transfer, dialog and Holter operations are
// declared here in their fixed order; until the subsystem that owns one overrides it (the complete
// component derives from this class), the body reports "not available yet" in the error box and
// returns the operation's failure value.
//
// Configuration on Linux: the embedded engine is the default. Protocol Local means a database file opened
// in-process; a first start writes the embedded default file, and the first connect creates it. Settings
// that name anything of a database but no usable database file never do: the database is then unknown
// (unknownDatabase) until one is chosen.
class TExtDB : public QObject, public VersionBlockA, public DataModuleOwner, public SystemParameterMarks {
public:
    // Reads the configuration at once, so a component made at run time carries it.
    explicit TExtDB(QObject* owner = nullptr);
    ~TExtDB() override;
    TExtDB(const TExtDB&) = delete;
    TExtDB& operator=(const TExtDB&) = delete;

    // ---- Loading from a window definition ----
    // The window definition starts assigning stored properties: the guarded setters ignore values until
    // Loaded, which reads the configuration again and saves the normalised settings.
    void BeginLoading() { bLoading_ = true; }
    bool IsLoading() const { return bLoading_; }
    virtual void Loaded();

    // ---- Overridable operations, in their fixed order ----
    virtual void DBObjectChanged(TDBObject* dboObject);
    virtual void PatMerged(QString asSurrogat, QString asPatAnzeigeName);
    virtual void DBUntersuchungLaden(const QString& asPK, bool& bCanLoad);
    virtual void SpeichereRegistry_Intern(RegRoot hkRoot, const QString& asKey);
    virtual void LadeRegistry_Intern(RegRoot hkRoot, const QString& asKey);
    virtual void SpeichereRegistry();
    virtual void CopyExistingRegOnVistaFromUser();
    virtual void CopyExistingRegOnVistaFromMachine();
    virtual void UpdateAndSaveProperties();
    virtual QString XDTGetPKPatient(QString asPatNr, bool bIntern);
    virtual void XDTGetPKUntersuchung(QString asExtPatNr, QString asXDTGVK, QString asDatum,
                                      QString& asPKPatient, QString& asPKUntersuchung, QString& asEreignis,
                                      bool bExakteZeit);
    virtual QString XDTGVK2UKuerzel(QString asXDTGVK);
    virtual QString UKuerzel2XDTGVK(QString asUKuerzel);
    virtual void LadeRegistry();
    virtual TPatient* PatientAuswaehlen();
    virtual TRuheEKG* LadeRuheEKG(QString asPK, TRuheEKG* rekgDaten);
    virtual TRuheEKGNK* LadeRuheEKGNK(QString asPK, TRuheEKGNK* rekgnkDaten);
    virtual TRehaTraining* LadeRehaTraining(QString asPK, TRehaTraining* rtrDaten);
    virtual TBelastungsEKG* LadeBelastungsEKG(QString asPK, TBelastungsEKG* bekgDaten);
    virtual TRhythmusEKG* LadeRhythmusEKG(QString asPK, TRhythmusEKG* ryekgDaten);
    virtual TRTAuswertung* LadeRehaTrainingsAuswertung(QString asPK, TRTAuswertung* rtaDaten);
    virtual TLangzeitEKG* LadeLangzeitEKG(const QString& asPK, TLangzeitEKG* lzekgDaten);
    virtual TLangzeitBlutdruckMessung* LadeLangzeitBlutdruckMessung(QString asPK,
                                                                    TLangzeitBlutdruckMessung* lbdmDaten);
    virtual TSpirometrie* LadeSpirometrie(QString asPK, TSpirometrie* spmDaten);
    virtual TIPNTest* LadeIPNTest(QString asPK, TIPNTest* ipntDaten);
    virtual TLaktatTest* LadeLaktatTest(QString asPK, TLaktatTest* lktDaten);
    virtual TArchivUntersuchung* LadeArchivUntersuchung(QString asPK, TArchivUntersuchung* auDaten);
    virtual TLastProfil* LadeLastprofil(int nProfil);
    virtual TUntersuchung* UntersuchungAuswaehlen(QString asPatPK, QString asCaptionPrefix,
                                                  QString asNotfallZielPK, bool bNotfall);
    virtual TRehaTraining* TrainingAuswaehlen(QString asPatPK);
    virtual bool UAuswahlFrameAnzeigen(TfrUAusw*& frUAusw, QObject* woHost, int nLeft, int nTop,
                                       QString asPatPK, bool bNotfall, bool bEditieren, bool bLoeschen,
                                       bool bHinweis, TNotifyHandler OnDblClick, TNotifyHandler OnResize);
    virtual void UAuswahlFrameLoeschen(TfrUAusw*& frUAusw);
    virtual QString SpeichereUntersuchung(TUntersuchung* usDaten, TPatient* patDaten, TLastProfil* lpDaten);
    virtual QString SpeichereRuheEKG(TRuheEKG* rekgDaten, TPatient* patDaten);
    virtual QString SpeichereRuheEKGNK(TRuheEKGNK* rekgnkDaten, TPatient* patDaten);
    virtual QString SpeichereBelastungsEKG(TBelastungsEKG* bekgDaten, TPatient* patDaten,
                                           TLastProfil* lpDaten);
    virtual QString SpeichereRhythmusEKG(TRhythmusEKG* ryekgDaten, TPatient* patDaten);
    virtual QString SpeichereRehaTraining(TRehaTraining* rtrDaten, TPatient* patDaten);
    virtual QString SpeichereRehaTrainingsAuswertung(TRTAuswertung* rtaDaten, TPatient* patDaten);
    virtual QString SpeichereLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten,
                                                      TPatient* patDaten);
    virtual QString SpeichereLangzeitEKG(TLangzeitEKG* lzekgDaten, TPatient* patDaten);
    virtual QString SpeichereSpirometrie(TSpirometrie* spmDaten, TPatient* patDaten);
    virtual QString SpeichereIPNTest(TIPNTest* ipntDaten, TPatient* patDaten);
    virtual QString SpeichereLaktatTest(TLaktatTest* lktDaten, TPatient* patDaten, TLastProfil* lpDaten);
    virtual QString SpeichereArchivUntersuchung(TArchivUntersuchung* auDaten, TPatient* patDaten);
    virtual QString SpeichereDestUntersuchung(TUntersuchung* usDaten, TPatient* patDaten, int nModus);
    virtual QString SpeichereDestRuheEKG(TRuheEKG* rekgDaten, TPatient* patDaten);
    virtual QString SpeichereDestRuheEKGNK(TRuheEKGNK* rekgnkDaten, TPatient* patDaten);
    virtual QString SpeichereDestBelastungsEKG(TBelastungsEKG* bekgDaten, TPatient* patDaten);
    virtual QString SpeichereDestRhythmusEKG(TRhythmusEKG* ryekgDaten, TPatient* patDaten);
    virtual QString SpeichereDestRehaTraining(TRehaTraining* rtrDaten, TPatient* patDaten);
    virtual QString SpeichereDestLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten,
                                                          TPatient* patDaten);
    virtual QString SpeichereDestRehaTrainingsAuswertung(TRTAuswertung* rtaDaten, TPatient* patDaten);
    virtual QString SpeichereDestLangzeitEKG(TLangzeitEKG* lzekgDaten, TPatient* patDaten);
    virtual QString SpeichereDestSpirometrie(TSpirometrie* spmDaten, TPatient* patDaten);
    virtual QString SpeichereDestIPNTest(TIPNTest* ipntDaten, TPatient* patDaten);
    virtual QString SpeichereDestLaktatTest(TLaktatTest* lktDaten, TPatient* patDaten);
    virtual QString SpeichereDestArchivUntersuchung(TArchivUntersuchung* auDaten, TPatient* patDaten);
    virtual bool UpdateUntersuchung(TUntersuchung* usDaten);
    virtual bool UpdateRehaTraining(TRehaTraining* rtrDaten);
    virtual bool UpdateRuheEKG(TRuheEKG* rekgDaten);
    virtual bool UpdateRuheEKGNK(TRuheEKGNK* rekgnkDaten);
    virtual bool UpdateBelastungsEKG(TBelastungsEKG* bekgDaten);
    virtual bool UpdateRhythmusEKG(TRhythmusEKG* ryekgDaten);
    virtual bool UpdateRehaTrainingsAuswertung(TRTAuswertung* rtaDaten);
    virtual bool UpdateLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten);
    virtual bool UpdateLangzeitEKG(TLangzeitEKG* lzekgDaten);
    virtual bool UpdateSpirometrie(TSpirometrie* spmDaten);
    virtual bool UpdateIPNTest(TIPNTest* ipntDaten);
    virtual bool UpdateLaktatTest(TLaktatTest* lktDaten);
    virtual bool UpdateArchivUntersuchung(TArchivUntersuchung* auDaten);
    virtual void DiagnostikDatenChanged(QString asPatSur);
    virtual void TrainingsDatenChanged(QString asPatSur, TPatTrKDat* ptkdAkt);
    virtual void TrainingsDatenExport(QString asPatSur);
    virtual TLangzeitEKG* ErzeugeLangzeitEKG(TPatient* patDaten, const TLZEKGImportDaten& daten);
    virtual int Edit(TDBObject* dboObject);
    virtual bool EditAndSaveToDB(TDBObject* dboObject, fb::Transaction* ibtaTransaction, bool bLesen);
    virtual bool SaveToDB(TDBObject* dboObject);
    virtual bool ReadFromDB(TDBObject* dboObject);
    virtual bool UntersuchungLoeschen(QString asPK);
    virtual QString InsertIntoDBSur(TDBObject* dboObject);
    virtual bool EditLastProfile(int nAnzahlProfile, int nProfil);
    virtual QString GetText(QString asKuerzel, bool bLang, QString asSprache);
    int GetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                     int nDefault) override;
    virtual QString GetSysParString(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                                    QString asDefault);
    virtual double GetSysParDouble(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                                   double dDefault);
    // A new stream that the caller frees; never null. The default may be null and is only copied.
    virtual QBuffer* GetSysParBlob(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                                   QBuffer* msDefault);
    bool SetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                      int nValue) override;
    virtual bool SetSysParString(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                                 QString asValue);
    virtual bool SetSysParDouble(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                                 double dValue);
    virtual bool SetSysParBlob(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                               QBuffer* msValue);
    virtual TUntersuchung* UntersuchungDirektLaden(QString asPK, QString asEreignis, bool bNurParameter);
    virtual void UntersuchungDrucken(QString asPK, QString asEreignis);
    virtual void UntersuchungXDTExportieren(QString asPK, QString asEreignis);
    virtual bool UntersuchungKommentieren(TUntersuchung* usDaten, fb::Transaction* ibtaTransaction,
                                          bool bLesen);
    void DBProgress(const QString& asString1, const QString& asString2, const QString& asString3,
                    int nProzent) override;
    virtual void REStatusRequest(int nPlatznummer, _TRehaEinheitTyp& retGeraet,
                                 _TRehaEinheitStatus& resZustand, QString& asPatientenKey,
                                 QString& asPatientenName);
    virtual void REStatusChanged(int nPlatznummer, _TRehaEinheitTyp& retGeraet,
                                 _TRehaEinheitStatus& resZustand, QString& asPatientenKey,
                                 QString& asPatientenName);
    virtual void REGeraetRequest(int nPlatznummer, _TRehaEinheitTyp& retGeraet);
    virtual void GruppeChanged(int nLaufZeit, QString asGruppenName);
    void PatRecordUpdated(const QString& asPatSur) override;
    void PatRecordInserted(const QString& asPatSur) override;
    void PatRecordDeleted(const QString& asPatSur) override;
    void PatTrKDatRecordUpdated(const QString& asPatSur) override;
    void PatTrKDatRecordInserted(const QString& asPatSur) override;
    void PatTrKDatRecordDeleted(const QString& asPatSur) override;
    virtual QString SpeichereNotfallEKG(TRuheEKG* rekgDaten);
    virtual TPatient* LadePatient(QString asPK);
    virtual TTrGruppe* TrGruppeAuswaehlen(int nPlaetze);
    virtual bool REBelegung(int nPlaetze, int nLeft, int nTop);
    virtual void DruckeBefund(TPatient* patDaten, TUntersuchung* usDaten, QString asPraxisName,
                              QString asPraxisStrasse, QString asPraxisOrt, QString asPraxisTelefon,
                              QString asFusszeile, bool bVorschau, int nDruckerIndex);
    virtual void ChipKarteSchreiben(QString asPatName, QString asPatSur, quint32 unCCID, int nFormLeft,
                                    int nFormTop);
    virtual void EKGZuordnen(QString asPatName, QString asPatSur, quint32 unCCID, int nFormLeft,
                             int nFormTop);
    virtual TPatient* LadePatientCCID(quint32 unCCID);
    virtual QString GetPKPatientCCID(quint32 unCCID);
    virtual TRTAuswertung* ErzeugeRehaAuswertung(TPatient* patDaten);
    virtual TRTAuswertung* ErzeugeRehaAuswertung(TPatient* patDaten, TDateTime dtVon, TDateTime dtBis,
                                                 QString asTrainingsArten, bool bNurSpeicher);
    virtual TRTAuswertung* ErzeugeRehaAuswertung(QString asAnzeigeName, QString asPatSur);
    virtual TRTAuswertung* ErzeugeRehaAuswertung(QString asAnzeigeName, QString asPatSur, TDateTime dtVon,
                                                 TDateTime dtBis, QString asTrainingsArten, bool bNurSpeicher,
                                                 bool bAutomatisch);
    virtual bool NeueLBDMVorhanden(QString asPatSur, QString& asPKUntersuchung);
    virtual TZuweiserAdressen* LoadZuweiserAdressen();
    virtual void SaveZuweiserAdressen(TZuweiserAdressen* zaListe, bool bListeBehalten);
    virtual TArchivUntersuchung* ErzeugeArchivUntersuchung(TUntersuchung* usQuelle, QString documentFile);
    virtual TArchivUntersuchung* ErzeugeArchivUntersuchung(QString asEreignis, QString documentFile,
                                                           TDateTime dtBeginn, TDateTime dtEnde);
    virtual QString GetTextBausteine(QString asText, QString asSprache);
    virtual TPatient* GetMergePatientDest(TPatient* patDaten);
    virtual bool CheckMiniMergeStatus(TUntersuchung* usDaten, TPatient* patDest, int nModus);
    virtual TPatient* CheckAndChangeMergePatient(TPatient* patDaten);
    virtual void SetzeExportFlag(TUntersuchung* usDaten, bool bWert);
    virtual bool EditLZEKGAnalyseParameter(TLZEKGEditParameter& parameter);
    virtual bool LZEKGStreifenAuswahlInRegistrySchreiben(const TLZEKGStreifenAuswahl& auswahl);
    virtual bool LZEKGAnalyseParameterInRegistrySchreiben(const TLZEKGAnalyseParameterSatz& parameter);
    virtual bool LZEKGStreifenAuswahlAusRegistryLesen(TLZEKGStreifenAuswahl& auswahl);
    virtual bool LZEKGAnalyseParameterAusRegistryLesen(TLZEKGAnalyseParameterSatz& parameter);
    // Findings print request: the patient loaded by key and the examination (the caller's) handed to
    // OnBefundDrucken; nothing is loaded without a handler.
    virtual void BefundDrucken(QString asPatPK, TUntersuchung* usDaten);
    // A patient's examinations of every kind; -1 empty key, -2 not connected, -3 the count failed,
    // -4 no data module.
    virtual int UntersuchungsAnzahl(QString asPatSur);
    // Mode 1 the examination, 2 the examination and then the patient when none is left, 3 the patient.
    virtual bool UntersuchungPatientLoeschen(QString asUPK, QString asPatPK, int nModus);
    virtual bool PatientLoeschen(QString asPatPK);
    // The training zones of a language (empty: asTxtSprache, then "D"): the window's modal result, or
    // a new list the caller frees (null on failure).
    virtual int EditTrainingsBereiche(QString asSprache);
    virtual TTrainingsBereichsList* GetTrainingsBereiche(QString asSprache);
    // The examination key of the patient's training whose key data record exactly that start; empty
    // when there is none.
    QString GetPKTrPatBeginn(QString asPatSur, TDateTime dtBeginn);
    // The users attached to the database, kept by the data module; null without one.
    TUserList* GetulUser();
    // A new temporary file name with the tag, as the blobs make them.
    QString GetNewTempFileName(QString asTag);
    // Version block "ExtDB", "4.00.019", "2022-10-07"; the setters ignore what they are given.
    QString GetasVersion() const override;
    QString GetasVersionDate() const override;
    QString GetasVersionName() const override;
    QString GetasVersionString() const override;
    void SetasVersion(const QString& value) override;
    void SetasVersionDate(const QString& value) override;
    void SetasVersionName(const QString& value) override;
    void SetasVersionString(const QString& value) override;

    // ---- Connecting ----
    bool GetbAktiv() const { return bAktiv; }
    void SetbAktiv(bool bValue);
    // A connection that broke or stopped answering during an earlier operation (fb::Attachment::lost) is
    // let go of and made anew, so that the operation starting now does not fail on it as well: the
    // recording a host still holds is stored by its next try. True when it had to connect anew (whether
    // that worked shows bAktiv; a failure has been shown).
    bool VerloreneVerbindungErneuern();
    // Lists a save had read in its own transaction and could not read again over the connection it lost
    // (closed, showing nothing rather than an examination never stored): read again, in a transaction of
    // the new connection, once the component has connected anew. `patList` the patient list, `uList` the
    // examination list.
    void ListenBeimVerbindenLesen(bool patList, bool uList);
    // A call of the data module's connection waits for the database while the window's events run, and
    // this is the window's thread, on which those events come: what they ask of the component must not
    // take the connection down or up in the middle of the waiting operation (its own calls on the
    // connection are refused by the engine layer meanwhile).
    bool VerbindungWartet() const;
    QString GetasDBName() const;
    void SetasDBName(const QString&) {}
    QString GetasAltDBName();
    bool GetSingleContainer() override;
    void SetSingleContainer(bool bValue);
    int CheckFilesAndSetSingleContainer();
    // Drive tests. An absolute Linux path's drive is the file system it lies on (a network file system
    // such as NFS or CIFS is a remote drive); relative and UNC paths have no drive.
    bool IsNTFS(const QString& asRoot) const;
    bool ExtractDrive(const QString& asPath, QString& asRoot) const;
    int TestFileSystem(const QString& asPath) const;
    int TestDriveType(const QString& asPath) const;
    int TestDTFS(const QString& asPath) const;
    bool GetDatabaseInfo(qint32* pnUsers, qint32* pnLastContainerSize, qint32* pnPageSize,
                         qint32* pnFileCount, qint32* pnAllocation, qint32* pnNextStartPage,
                         qint32* pnPagesPerGB);
    // The key of the emergency patient in db (null: the main database); the database creates that patient
    // when it is missing. Empty on any failure, without a message.
    QString GetPKNotfall(fb::Attachment* db = nullptr);
    QString GetasDBVersion() const;
    int GetDBFileCount();

    // ---- Generic record operations, texts, version line ----
    void EVI(QStringList* slInfo, int nLevel);

    // ---- Properties ----
    QString GetasServerName() const { return asServerName_; }
    void SetasServerName(const QString& value);
    QString GetasDBFile() const { return asDBFile_; }
    void SetasDBFile(const QString& value);
    QString GetasUNCFileName() const { return asUNCFileName_; }
    void SetasUNCFileName(const QString& value);
    QString GetasLocalName() const { return asLocalName_; }
    void SetasLocalName(const QString&) {}
    TProtocol GetibpProtocol() const { return ibpProtocol_; }
    void SetibpProtocol(TProtocol value);
    bool GetbNetzwerkFaehig() const { return bNetzwerkFaehig_; }
    void SetbNetzwerkFaehig(bool value);
    qint32 GetnMaxMemoryStreamSize() const { return nMaxMemoryStreamSize_; }
    void SetnMaxMemoryStreamSize(qint32 value);
    qint32 GetnCompLevel() const { return nCompLevel_; }
    void SetnCompLevel(qint32 value);
    QString GetasRawFilePath() const override { return asRawFilePath_; }
    void SetasRawFilePath(const QString& value);
    qint32 GetnDBDriveFreeDiscSpaceMB();
    void SetnDBDriveFreeDiscSpaceMB(qint32) {}
    // Creates the data module when it is missing.
    fb::Attachment* GetAktibdbZelkova();
    TdmPat* GetdmPat() const { return dmPat.get(); }

    // RawDataSettings
    bool GetbUseAltDB() const override { return bUseAltDB; }
    QString GetasAltDBRAWPath() const override { return asAltDBRAWPath; }
    QString rawDataDatabaseIdentity() const override { return databaseIdentity_; }
    // DBComponentLink
    TExtDB* extDB() override { return this; }
    // DataModuleOwner
    bool GetbTolbrin() const override { return bTolbrin; }
    bool GetbVARLO() const override { return bVARLO; }
    bool GetbMiniMerge() const override { return bMiniMerge; }
    QString GetasSoftwareName() const override { return asSoftwareName; }
    std::unique_ptr<SchemaUpdate> CreateSchemaUpdate(const QString& databaseName,
                                                     bool bStartLocalIB) override;

    // The default files: below the program's folder when it is writable, otherwise below the per-user data
    // folder ($XDG_DATA_HOME/Orvelle). Tests point the base folder elsewhere (empty: back to the rule).
    static QString defaultDataFolder();
    static QString setDefaultDataFolderForTesting(const QString& folder);
    static QString defaultDBFile();
    static QString defaultDestDBFile();
    // A file of this computer as the settings name it: a relative path lies below the program's folder
    // (the base folder of the default files), whatever the current folder is; anything else as it is.
    static QString fileOnThisComputer(const QString& file);
    // The raw-data folder the settings give a database file when none is configured: the folder of the
    // file as the workstations reach it, followed by "RAW/".
    static QString defaultRawFolder(const QString& uncDatabaseFile);
    // True when that folder is there. It is never made here: a file at the database's path proves
    // nothing (a byte copy, any file, a share not mounted), and raw data in a local folder of the same
    // name would reach no other workstation. The administrator makes and marks a server database's
    // folder; the embedded database's own folder is made and marked at its connect (rawFolderRefusal).
    static bool makeDefaultRawFolder(const QString& uncDatabaseFile);
    // True when the configured raw-data folder is there; never made here either (see above).
    static bool makeRawFolder(const QString& folder, const QString& uncDatabaseFile);
    // Whether the raw-data folder `folder` is the one of the database `identity` connected over `db`
    // (see rawfolder::claim): empty when its marker names the database, else the German sentence saying
    // why raw data may not go there. Only the folder beside a file this computer's embedded engine opened
    // is made and marked here.
    QString rawFolderRefusal(fb::Attachment& db, const QString& identity, const QString& folder);
    // Staff chose `folder` in the database selection. A choice by path marks nothing (the next start
    // would take whatever local folder has that path): the administrator marks the folder. Removes the
    // pending choice earlier releases kept in the machine's settings.
    void markRawFolderChosen(const QString& folder);
    // Whether raw files may be read (and deleted) in `folder` for the database connected last: empty when
    // its marker names that database (or it is proven and marked now, as by rawFolderRefusal), else the
    // German sentence why not. Looked at anew every time: a share unmounted since the last look leaves
    // its path empty or gone, and a recording there is not missing, nor may its queued delete be dropped.
    QString rawFolderReadRefusal(const QString& folder);
    // The configuration key.
    static QString configKey() { return QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"); }

    // ---- A database that is not known ----
    // Why the database this computer works on is not known; empty when the settings name a usable
    // database file, or name nothing of a database at all (a first start, which makes the default
    // database): no machine settings file, or one without the configuration key. Unknown are: the
    // configuration key that names no server, protocol or database file (a copy broken off after its line,
    // the passwords alone), a settings file that is there but cannot be read (no permission, a link to a
    // share that is not mounted, ...), one set aside as damaged (in this run or an earlier one) with no
    // database stored since, an empty one, an unreadable line in a database key ("\SOFTWARE\Orvelle\ExtDB"
    // with the destination values, and its "\AltDB"), a key that names a server, protocol or file but no
    // readable database file, and a database file that is no file name (a connection string, a UNC path, an
    // empty text). Names the file, the line and the cause, and where the earlier settings are.
    static QString databaseUnknownBecause();
    // The text for the user: the cause, that no database is opened or made until one is chosen in the
    // database selection, and what staff should do.
    static QString unknownDatabaseMessage(const QString& cause);
    // While the database is unknown: the connection values its settings still hold readably (in the
    // settings file or in the newest file set aside), for the database selection to start from. A
    // database file written as a connection string gives its server and file.
    ConnectionValues readableConnection() const { return readableConnection_; }
    // The cause while this component's database is unknown (found when it reads its configuration),
    // empty otherwise. Meanwhile it connects to nothing, and connection values given to it are kept in
    // memory, not stored: neither a connection test of the wizard nor a restored copy names the database.
    QString unknownDatabase() const { return unknownDatabase_; }
    // The database selection was confirmed: the connection values given since become this component's
    // database and are stored, and the component may connect. Nothing to do while the database is known.
    void confirmChosenConnection();

    // ---- Published fields ----
    // The database login handed to the data module at connect: the program's login from the settings
    // ("DMUser", "DMPassword") unless the host sets another.
    QString asUserName;
    QString asPassWord;
    bool bStartLocalIB = false;
    bool bShowConnectProgress = false;
    bool bShowConnectProgressDest = false;
    bool bCheckAndCreateFiles = false;
    // Linked components belong to the host; one the host destroys reads as null here.
    QPointer<TDBMultiFile> dbmfExtDB;
    bool bUseAltDB = false;
    bool bAskAltDB = false;
    TAnwendung awTyp = awKeine;
    QString asSoftwareName;
    qint32 nMajorVersion = 0;
    qint32 nMinorVersion = 0;
    qint32 nBuild = 0;
    QString asTxtSprache;
    bool bGenExtId = false;
    TUADlgButtons uadbSchaltflaechen = 0;
    TDBColor colPatVerw = 0;
    TDBColor colUAusw = 0;
    TDBColor colTrAusw = 0;
    TDBColor colTrGrAusw = 0;
    qint32 nSleepTime = 0;
    bool bLPBeimStartLaden = false;
    bool bBelegungsFormBeimStartErzeugen = false;
    bool bRehaBelegungEinzelReserviert = false;
    bool bRehaBelegungGruppeReserviert = false;
    bool bRehaBelegungGruppen = false;
    bool bTolbrin = false;
    bool bVARLO = false;
    bool bLZEKGStatOrgSave = false;
    bool bLZEKGEStatOrgSave = false;
    bool bLZEKGCKSave = false;
    bool bLZEKGAIVR = false;
    bool bLZEKGKanInvSave = false;
    // Linked analysis components of the host's window; a component the host destroys reads as null here.
    QPointer<TEKGAnalyse> ekgaEKGAnalyse;
    QPointer<TEKGAnalyse> ekgaEKGAnalyseReferenz;
    QPointer<TEKGAnalyse> ekgaPlaus1;
    QPointer<TEKGAnalyse> ekgaPlaus2;
    QPointer<TEKGAnalyse> ekgaPlaus3;
    QPointer<TSignalFilter> sfLZEKGK;
    QPointer<TSignalFilter> sfLZEKGTP;
    QPointer<THESInterpretation> hlsAnalyse;
    bool bMiniMerge = false;
    QString asDestDBFile;
    QString asUNCDestDBFileName;
    QString asDestServerName;
    TProtocol ibpDestProtocol = TCP;
    QString asDestRawFilePath;

    // ---- Events ----
    TDBObjectChangedEvent OnDBObjectChanged;
    TDBProgressEvent OnDBProgress;
    TDBUntersuchungLadenEvent OnDBUntersuchungLaden;
    TUntersuchungRequestEvent OnUntersuchungDrucken;
    TUntersuchungRequestEvent OnUntersuchungXDTExportieren;
    TBefundDruckenEvent OnBefundDrucken;
    TREStatusEvent OnREStatusRequest;
    TREStatusEvent OnREStatusChanged;
    TREGeraetRequestEvent OnREGeraetRequest;
    TTrainingsDatenChangedEvent OnTrainingsDatenChanged;
    TPatSurEvent OnTrainingsDatenExport;
    TPatSurEvent OnDiagnostikDatenChanged;
    TGruppeChangedEvent OnGruppeChanged;
    TChipKarteEvent OnChipKarteSchreiben;
    TChipKarteEvent OnEKGZuordnen;
    TPatMergedEvent OnPatMerged;
    TPatSurEvent OnPatRecordUpdated;
    TPatSurEvent OnPatRecordInserted;
    TPatSurEvent OnPatRecordDeleted;
    TPatSurEvent OnPatTrKDatRecordUpdated;
    TPatSurEvent OnPatTrKDatRecordInserted;
    TPatSurEvent OnPatTrKDatRecordDeleted;

    // ---- State ----
    bool bAktiv = false;
    qint32 nDBVersionMajor = 0;
    qint32 nDBVersionMinor = 0;
    qint32 nDBVersionBuild = 0;
    QString asDBVersionDatum;
    QString asDBVersionFile;
    bool bDoNotCheckCreateFiles = false;
    QString asAltDBDefaultName;
    QString asAltDBDefaultBeschreibung;
    QString asAltDBDefaultRAWPath;
    QString asAltDBName;
    QString asAltDBBeschreibung;
    QString asAltDBRAWPath;

    std::unique_ptr<TdmPat> dmPat;
    // The set of the load profiles, made at connect when bLPBeimStartLaden is set and freed at
    // disconnect (the training library supplies it). The occupancy window kept from the connect, when
    // one was made then; REBelegung uses it in place of one of its own.
    std::unique_ptr<LoadProfileSet> lpLastProfile;
    std::unique_ptr<BelegungWindow> fmBelegung;

protected:
    // Reports an operation whose body another subsystem supplies; the box names the operation.
    void notAvailableYet(const char* operation) const;
    // Makes the data module where there is none yet (the system-parameter store needs it).
    void ensureDataModule();

private:
    // The bracket of the single-container operations: a short attachment of its own to the configured
    // database, so the shared connection and its open work are never touched.
    std::unique_ptr<fb::Attachment> attachConfigured() const;
    // The lists ListenBeimVerbindenLesen named, read again after a connect; each only while closed (one
    // opened meanwhile shows what its opener read).
    void listenNachVerbindungLesen();
    bool patListBeimVerbinden_ = false;
    bool uListBeimVerbinden_ = false;
    void readConfigurationKey(Registry& reg);
    // The values that name the database (server, protocol, files, start flag) and its raw-data folder,
    // with their defaults and write-backs; read only while the database is known.
    void readConnectionValues(Registry& reg);
    void readRawFilePath(Registry& reg);
    // The database is opened by the embedded engine or by a server on this computer.
    bool databaseOnThisComputer() const;
    // The raw-data folder is the default one the load derived beside the UNC database file, and this
    // workstation neither has that folder nor reached the file: it is used (a creation that needs it is
    // refused) but not stored while it is not there, so each start looks again. Stored, it would count
    // as configured and be made with its parents, on the local disk. A folder assigned is stored.
    bool rawFolderUnstored_ = false;
    template <class T> bool readOrKeep(Registry& reg, const QString& name, T* field, const T& defaultValue);
    // Values of the configuration key stored with another type than their own: read as their defaults
    // and left out of every save until the program is given a value for them.
    QSet<QString> keptStored_;
    QString unknownDatabase_;
    ConnectionValues readableConnection_;
    static ConnectionValues readConnectionStillReadable();
    // While the configuration is read: what it writes are defaults and values derived from the stored
    // ones, which a settings file that cannot take them loses nothing of.
    bool loadingSettings_ = false;
    void readAltDBKey(RegRoot hkRoot, const QString& asKey);
    void serverReset(Registry& reg);
    void destReset(Registry& reg);
    // Creates the missing default database; `created` tells whether this call made it.
    bool createDefaultDatabaseIfNeeded(const QString& databaseName, bool& created);
    // The last act of a first start, once the connect (with the update of a full connect) has gone
    // through and before anything else is written: switches the new default database's forced writes
    // on and removes its unfinished mark. Until then the next start takes it for a creation cut short
    // and creates it again. A step the update left undone runs again at the next connect as usual.
    void finishCreatedDatabase(const QString& databaseName);
    void configureDefaultDatabaseProbe(fb::Attachment& probe, const QString& databaseName) const;
    DatabaseLogin componentLogin() const { return {asUserName, asPassWord, QString()}; }
    // Attaches to the database once and lets go again; a failure is shown and answers false.
    bool probeDatabase(const QString& databaseName);

    QString asServerName_;
    QString asDBFile_;
    QString asUNCFileName_;
    QString asLocalName_;
    TProtocol ibpProtocol_ = TCP;
    bool bNetzwerkFaehig_ = true;
    qint32 nMaxMemoryStreamSize_ = 0;
    qint32 nCompLevel_ = 0;
    QString asRawFilePath_;
    bool bLoading_ = false;
    // Read (or given) at every connect; kept while disconnected, for the copies a creation makes then.
    QString databaseIdentity_;
};

} // namespace orv
