#pragma once

#include "db/edcDBObject.h"
#include "db/extdb.h"
#include "db/ExtDBSettings.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orv {

class DataSet;
class RepBefundForm;
class TEigenschaft;
class TfrPatVerw;
class TfrRTAuswPar;

// Argument errors of the save operations; they carry only their message.
class EKeinUntersuchungsObjekt : public Error {
public:
    explicit EKeinUntersuchungsObjekt(const QString& message) : Error(message) {}
};
class EKeinPatientenObjekt : public Error {
public:
    explicit EKeinPatientenObjekt(const QString& message) : Error(message) {}
};
class EKeinLastProfilObjekt : public Error {
public:
    explicit EKeinLastProfilObjekt(const QString& message) : Error(message) {}
};
class EKeineDatenbankVerbindung : public Error {
public:
    explicit EKeineDatenbankVerbindung(const QString& message) : Error(message) {}
};

// The warning "Hinweis" that a patient was merged into another record (TfmMergePatWarnung), as the
// component sees it. The window layer implements it and installs a factory (installExtDBWindows);
// without one no examination is redirected.
class MergePatWarnungWindow {
public:
    virtual ~MergePatWarnungWindow() = default;
    // Shows the window modally; 1 (OK) when the examination is to go to the new record.
    virtual int ShowModal() = 0;
};
// Makes the window: owner, the obsolete (old) record and the record it was merged into (new).
using MergePatWarnungFactory =
    std::function<std::unique_ptr<MergePatWarnungWindow>(TExtDB* owner, TPatient* patAlt, TPatient* patNeu)>;
// Installs the factory for the process (an empty function: none); returns the one installed before.
MergePatWarnungFactory setMergePatWarnungFactory(MergePatWarnungFactory factory);

// The question "Untersuchung bereits übertragen" before an examination is transferred into the
// destination database again (TfmMiniMergeUsWarnung), as the component sees it. The window layer
// implements it and installs a factory (installExtDBWindows); without one a due question answers
// "do not transfer", which the window recommends.
class MiniMergeUsWarnungWindow {
public:
    virtual ~MiniMergeUsWarnungWindow() = default;
    // Shows the window modally; 1 (OK) when the examination is to be transferred again.
    virtual int ShowModal() = 0;
};
using MiniMergeUsWarnungFactory = std::function<std::unique_ptr<MiniMergeUsWarnungWindow>(TExtDB* owner)>;
// Installs the factory for the process (an empty function: none); returns the one installed before.
MiniMergeUsWarnungFactory setMiniMergeUsWarnungFactory(MiniMergeUsWarnungFactory factory);

// The text-module window (TfmTextBausteine), as the component sees it: made with the component, the
// language and the data module, it edits a text with the stored text modules. The patient windows
// implement it and install a factory; without one GetTextBausteine gives the text back unchanged.
class TextBausteineWindow {
public:
    virtual ~TextBausteineWindow() = default;
    // The text the window starts with (its result memo).
    virtual void SetErgebnis(const QString& asText) = 0;
    virtual QString GetErgebnis() const = 0;
    // Shows the window modally; 1 (OK) when the result is to be taken.
    virtual int ShowModal() = 0;
};
using TextBausteineWindowFactory = std::function<std::unique_ptr<TextBausteineWindow>(
    TExtDB* owner, const QString& asSprache, TdmPat* dmPat)>;
TextBausteineWindowFactory setTextBausteineWindowFactory(TextBausteineWindowFactory factory);

// The training-zone window (TfmTrainingsBereiche): made with the component, the language and the data
// module; it edits and stores the zones itself. The training windows install the factory; without one
// EditTrainingsBereiche opens nothing and gives 0.
class TrainingsBereicheWindow {
public:
    virtual ~TrainingsBereicheWindow() = default;
    virtual int ShowModal() = 0;
};
using TrainingsBereicheWindowFactory = std::function<std::unique_ptr<TrainingsBereicheWindow>(
    TExtDB* owner, const QString& asSprache, TdmPat* dmPat)>;
TrainingsBereicheWindowFactory setTrainingsBereicheWindowFactory(TrainingsBereicheWindowFactory factory);

// The complete database component: the examination storage operations on top of the component's core.
// Operations not made real here keep the core's answer.
//
// Exclusive operations. A save pumps events while it writes (progress reports, the merge question); an
// operation started from such an event that commits or restarts the transaction the save writes in
// would make a half-written examination permanent. Operations that work in the component's shared
// transactions therefore run under ExklusiverVorgang: one entered while another runs is refused with
// an error box and its failure value. The component's own nested calls announce themselves with
// EigenerAufruf and are let through; operations with transactions of their own need neither.
class TExtDBKomplett : public TExtDB {
public:
    // Runs hook in every save that has written its rows, and every examination's update and delete, just
    // before the commit: the point where two workstations' operations on one patient meet.
    static void setBeforeSaveCommitForTesting(std::function<void()> hook);

    explicit TExtDBKomplett(QObject* owner = nullptr);
    ~TExtDBKomplett() override;

    QString SpeichereUntersuchung(TUntersuchung* usDaten, TPatient* patDaten, TLastProfil* lpDaten) override;
    QString SpeichereRuheEKG(TRuheEKG* rekgDaten, TPatient* patDaten) override;
    QString SpeichereRuheEKGNK(TRuheEKGNK* rekgnkDaten, TPatient* patDaten) override;
    QString SpeichereBelastungsEKG(TBelastungsEKG* bekgDaten, TPatient* patDaten,
                                   TLastProfil* lpDaten) override;
    QString SpeichereRhythmusEKG(TRhythmusEKG* ryekgDaten, TPatient* patDaten) override;
    QString SpeichereLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten,
                                              TPatient* patDaten) override;
    QString SpeichereLangzeitEKG(TLangzeitEKG* lbdmDaten, TPatient* patDaten) override;
    QString SpeichereSpirometrie(TSpirometrie* spmDaten, TPatient* patDaten) override;
    QString SpeichereIPNTest(TIPNTest* ipntDaten, TPatient* patDaten) override;
    QString SpeichereLaktatTest(TLaktatTest* lktDaten, TPatient* patDaten, TLastProfil* lpDaten) override;
    QString SpeichereArchivUntersuchung(TArchivUntersuchung* auDaten, TPatient* patDaten) override;

    // Typed loads: into the record handed in or a new one. Null for an empty key, a refused call or a
    // failed read; a record handed in is never freed here (compare the result with it).
    TRuheEKG* LadeRuheEKG(QString asPK, TRuheEKG* rekgDaten) override;
    TRuheEKGNK* LadeRuheEKGNK(QString asPK, TRuheEKGNK* rekgnkDaten) override;
    TBelastungsEKG* LadeBelastungsEKG(QString asPK, TBelastungsEKG* bekgDaten) override;
    TRhythmusEKG* LadeRhythmusEKG(QString asPK, TRhythmusEKG* ryekgDaten) override;
    TLangzeitBlutdruckMessung* LadeLangzeitBlutdruckMessung(QString asPK,
                                                            TLangzeitBlutdruckMessung* lbdmDaten) override;
    // Also copies the component's Holter flags into the record, all but bLZEKGKanInvSave.
    TLangzeitEKG* LadeLangzeitEKG(const QString& asPK, TLangzeitEKG* lzekgDaten) override;
    TSpirometrie* LadeSpirometrie(QString asPK, TSpirometrie* spmDaten) override;
    TIPNTest* LadeIPNTest(QString asPK, TIPNTest* ipntDaten) override;
    TLaktatTest* LadeLaktatTest(QString asPK, TLaktatTest* lktDaten) override;
    TArchivUntersuchung* LadeArchivUntersuchung(QString asPK, TArchivUntersuchung* auDaten) override;

    // Training sessions and evaluations (extdbRehaTraining.cpp). The session and the evaluation save
    // in the data module's store transaction; the updates write the edited copies of a session, the
    // parameters and content of an evaluation.
    QString SpeichereRehaTraining(TRehaTraining* rtrDaten, TPatient* patDaten) override;
    QString SpeichereRehaTrainingsAuswertung(TRTAuswertung* rtaDaten, TPatient* patDaten) override;
    TRehaTraining* LadeRehaTraining(QString asPK, TRehaTraining* rtrDaten) override;
    TRTAuswertung* LadeRehaTrainingsAuswertung(QString asPK, TRTAuswertung* rtaDaten) override;
    bool UpdateRehaTraining(TRehaTraining* rtrDaten) override;
    bool UpdateRehaTrainingsAuswertung(TRTAuswertung* rtaDaten) override;
    QString SpeichereDestRehaTraining(TRehaTraining* rtrDaten, TPatient* patAkt) override;
    QString SpeichereDestRehaTrainingsAuswertung(TRTAuswertung* rtaDaten, TPatient* patAkt) override;
    // Creating an evaluation: for a patient object (null: the patient selection) or a key, through the
    // parameter dialog or over a given period. Null when nothing was created; no evaluation row is
    // then left. The caller owns the evaluation; with bNurSpeicher it is not stored.
    TRTAuswertung* ErzeugeRehaAuswertung(TPatient* patDaten) override;
    TRTAuswertung* ErzeugeRehaAuswertung(TPatient* patDaten, TDateTime dtVon, TDateTime dtBis,
                                         QString asTrainingsArten, bool bNurSpeicher) override;
    TRTAuswertung* ErzeugeRehaAuswertung(QString asAnzeigeName, QString asPatSur) override;
    TRTAuswertung* ErzeugeRehaAuswertung(QString asAnzeigeName, QString asPatSur, TDateTime dtVon,
                                         TDateTime dtBis, QString asTrainingsArten, bool bNurSpeicher,
                                         bool bAutomatisch) override;
    // Through the parameter frame embedded in parent: true once the frame is shown; the callback then
    // receives the evaluation (and owns it) when the user ends the frame. False for an empty key or
    // when nothing could be stored or shown (an error is shown in the box).
    bool ErzeugeRehaAuswertungFrame(QString asAnzeigeName, QString asPatSur, TfrRTAuswPar*& frame,
                                    QObject* parent, int left, int top,
                                    std::function<void(QObject*, TRTAuswertung*, bool)> callback,
                                    bool bTemporaer);

    // Transfer into the destination database (extdbTransfer.cpp).
    QString SpeichereDestUntersuchung(TUntersuchung* usDaten, TPatient* patDaten, int nModus) override;
    QString SpeichereDestRuheEKG(TRuheEKG* rekgDaten, TPatient* patAkt) override;
    QString SpeichereDestRuheEKGNK(TRuheEKGNK* rekgnkDaten, TPatient* patAkt) override;
    QString SpeichereDestBelastungsEKG(TBelastungsEKG* bekgDaten, TPatient* patAkt) override;
    QString SpeichereDestRhythmusEKG(TRhythmusEKG* ryekgDaten, TPatient* patAkt) override;
    QString SpeichereDestLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten,
                                                  TPatient* patAkt) override;
    // With the raw-data file its signal refers to, copied into asDestRawFilePath before the
    // destination commits.
    QString SpeichereDestLangzeitEKG(TLangzeitEKG* lbdmDaten, TPatient* patAkt) override;
    QString SpeichereDestSpirometrie(TSpirometrie* spmDaten, TPatient* patAkt) override;
    QString SpeichereDestIPNTest(TIPNTest* ipntDaten, TPatient* patAkt) override;
    QString SpeichereDestLaktatTest(TLaktatTest* lktDaten, TPatient* patAkt) override;
    QString SpeichereDestArchivUntersuchung(TArchivUntersuchung* auDaten, TPatient* patAkt) override;
    bool CheckMiniMergeStatus(TUntersuchung* usDaten, TPatient* patDest, int nModus) override;
    void SetzeExportFlag(TUntersuchung* usDaten, bool bWert) override;

    // The destination connection string by ibpDestProtocol; assigning one changes nothing.
    QString GetasDestDBName() const;
    void SetasDestDBName(const QString&) {}
    // Connects (true) or disconnects (false) the destination database. Nothing while the component is
    // loading or has no data module; a failure is shown under "Fehler" and leaves bDestAktiv as it was.
    void SetbDestAktiv(bool bValue);
    // The destination is connected; set only by SetbDestAktiv.
    bool bDestAktiv = false;

    // Loads an examination known by key and code, after the host's OnDBUntersuchungLaden has not
    // vetoed it; the record class follows the code and awTyp. The record reads in a transaction of its
    // own. Null for a veto, a code without a class here, or a failed read.
    TUntersuchung* UntersuchungDirektLaden(QString asPK, QString asEreignis, bool bNurParameter) override;

    // Updates: stamp the sub-records the kind's update concerns, then write in the default transaction
    // (open work committed first), committed on success and rolled back on every other way out. The
    // connection state is put back afterwards. True when the examination was written and committed.
    bool UpdateUntersuchung(TUntersuchung* usDaten) override;
    bool UpdateRuheEKG(TRuheEKG* rekgDaten) override;
    bool UpdateRuheEKGNK(TRuheEKGNK* rekgnkDaten) override;
    bool UpdateBelastungsEKG(TBelastungsEKG* bekgDaten) override;
    bool UpdateRhythmusEKG(TRhythmusEKG* ryekgDaten) override;
    bool UpdateLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten) override;
    bool UpdateLangzeitEKG(TLangzeitEKG* lzekgDaten) override;
    bool UpdateSpirometrie(TSpirometrie* spmDaten) override;
    bool UpdateIPNTest(TIPNTest* ipntDaten) override;
    bool UpdateLaktatTest(TLaktatTest* lktDaten) override;
    bool UpdateArchivUntersuchung(TArchivUntersuchung* auDaten) override;

    TPatient* LadePatient(QString asPK) override;
    // The selection windows (connected on demand, the state put back): the record of the chosen row,
    // read, or null (cancelled, a row without key, or a read that failed or found no row: hint 15114).
    TPatient* PatientAuswaehlen() override;
    TTrGruppe* TrGruppeAuswaehlen(int nPlaetze) override;
    // The examination (or, in a rehabilitation host, training) selection: null at once for an empty
    // patient key; the hint 15116, 15134 or 15122 when the patient has none; the chosen row loaded
    // completely through the direct load. A failing count or window is shown; a cancel is silent.
    TUntersuchung* UntersuchungAuswaehlen(QString asPatPK, QString asCaptionPrefix, QString asNotfallZielPK,
                                          bool bNotfall) override;
    // The training selection of a rehabilitation host: only a training comes back; null without a
    // window under any other application kind.
    TRehaTraining* TrainingAuswaehlen(QString asPatPK) override;
    TPatient* GetMergePatientDest(TPatient* patDaten) override;
    TPatient* CheckAndChangeMergePatient(TPatient* patDaten) override;

    // The lists a host places in its own window (extdbEingebettet.cpp). The frames are owned by the
    // component (freed with it at the latest) and parented to the host's control.
    using TPatientEvent = std::function<void(QObject* Sender, TPatient* patDaten)>;
    // Places the patient list on parent: the host's frame reused or a new one stored into frPatVerw; the
    // eight flags give the visibility of the edit, new, delete, parameter, chip-card, ECG, export and
    // help buttons; OnDblClick (when given) replaces the grid's double click; OnPatAuswahl receives the
    // key of every row that becomes current. OnPatient is not used. False without parent or after the
    // error box (the frame then stays stored).
    bool PatAuswahlFrameAnzeigen(TfrPatVerw*& frPatVerw, QObject* parent, int nLeft, int nTop, bool bEdit,
                                 bool bNeu, bool bLoeschen, bool bParameter, bool bChipKarte, bool bEKG,
                                 bool bParamExport, bool bHilfe, TNotifyHandler OnDblClick,
                                 TPatSurEvent OnPatAuswahl, TPatientEvent OnPatient);
    // The patient list's after-scroll handler: the emergency-patient rule and the host's callback for
    // the frame placed last.
    void ibquPatListAfterScroll(DataSet* DataSet);
    void PatAuswahlFrameLoeschen(TfrPatVerw*& frPatVerw);
    // The examination (training) list of a patient on woHost, connected on demand; a component that had
    // to connect stays connected while the list shows. False, with the reference null, when it cannot
    // be shown; when no connection can be made a frame the host passed in stays (its list closed) and a
    // frame made by this call is freed.
    bool UAuswahlFrameAnzeigen(TfrUAusw*& frUAusw, QObject* woHost, int nLeft, int nTop, QString asPatPK,
                               bool bNotfall, bool bEditieren, bool bLoeschen, bool bHinweis,
                               TNotifyHandler OnDblClick, TNotifyHandler OnResize) override;
    void UAuswahlFrameLoeschen(TfrUAusw*& frUAusw) override;

    // The patient list frame placed last, the emergency patient's key, the grid's double click as
    // placed and the host's callback.
    TfrPatVerw* frPatAuswahl = nullptr;
    QString asPKNotfall;
    TNotifyHandler OnPatListDblClick;
    TPatSurEvent OnPatAuswahlGeaendert;

    // The findings report of an examination (extdbBefundReport.cpp): the filled form, owned by the
    // caller, or null (no patient or examination, a kind without findings texts, or a failure shown in
    // the box). An empty footer becomes asSoftwareName, a blank and the component version.
    std::unique_ptr<RepBefundForm> ErzeugeBefundReport(TPatient* patDaten, TUntersuchung* usDaten,
                                                       QString asPraxisName, QString asPraxisStrasse,
                                                       QString asPraxisOrt, QString asPraxisTelefon,
                                                       QString asFusszeile);
    // Previews or prints it on the printer of that index (negative: the form's own) and frees it.
    void DruckeBefund(TPatient* patDaten, TUntersuchung* usDaten, QString asPraxisName,
                      QString asPraxisStrasse, QString asPraxisOrt, QString asPraxisTelefon,
                      QString asFusszeile, bool bVorschau, int nDruckerIndex) override;

    // Emergency ECG, print, export and findings requests.
    QString SpeichereNotfallEKG(TRuheEKG* rekgDaten) override;

    // What a workstation saw of an examination's row: the patient it names, its kind and date, and the
    // version the engine gave the row (RDB$RECORD_VERSION, the number of the transaction that wrote it).
    struct UntersuchungsStand {
        QString patient; // empty: there was no such row
        QString ereignis;
        QDateTime datum;
        qint64 version = -1;
    };
    // Reads it committed, in a transaction of its own that holds nothing; an empty stand when there is
    // no such row or it cannot be read.
    UntersuchungsStand UntersuchungsStandLesen(const QString& asUSur);
    // Files the emergency ECG asEKGSur, which this workstation saw as `gesehen`, under the patient
    // asZielPatSur (asZielName: as staff chose him). In one transaction of its own it holds the
    // emergency patient's row and the target's (waiting the bounded time as the saves do), checks that
    // the ECG's row is still the one seen and still names the emergency patient, and moves it with all
    // its rows. True when moved and committed; otherwise one German box says why and nothing moved.
    bool NotfallEKGZuordnen(const QString& asEKGSur, const UntersuchungsStand& gesehen,
                            const QString& asZielPatSur, const QString& asZielName);

    // What a workstation saw of a patient's chip card: the number his training key data held when it
    // read them (0: no card).
    struct ChipKartenStand {
        qint32 nummer = 0;
    };
    // Stores nNummer as the chip-card number of the patient asPatSur (asAnzeigeName: as staff see him),
    // whose card this workstation saw as `gesehen`. In a transaction of its own it holds the patient's
    // row (waiting the bounded time as the saves do) and checks under that lock that his training key
    // data still hold the number seen: a card another workstation gave him meanwhile stays valid. True
    // when stored and committed; otherwise one German box, beginning with `wasNicht` (what was not done),
    // names the patient and says why, and nothing changed.
    bool ChipKarteSpeichern(const QString& asPatSur, const QString& asAnzeigeName,
                            const ChipKartenStand& gesehen, qint32 nNummer,
                            const QString& wasNicht = QString());
    // Where a chip-card store stands when the hook of setChipKarteSchrittForTesting runs: its patient's
    // row held, before the card is read; and the card read, before it is written.
    enum class ChipKartenSchritt { PatientGehalten, KarteGelesen };
    // Runs hook at each of those points of every chip-card store (tests only): the gaps where a writer
    // outside this component could commit.
    static void setChipKarteSchrittForTesting(std::function<void(ChipKartenSchritt)> hook);

    // What a workstation saw of a training group: its name and its places as its list shows them.
    struct TrGruppenStand {
        QString name;
        QStringList keys;  // one entry per place, empty for a free place
        QStringList namen; // the names the places show
    };
    // The stand from the group list's columns (VCNAME_, BLPATIENTENKEYS_, BLPATIENTENNAMEN_).
    static TrGruppenStand TrGruppenStandAus(const QString& name, const QByteArray& keys,
                                            const QByteArray& namen);
    // Deletes the training group asGrSur, which this workstation saw as `gesehen`. In a transaction of
    // its own it takes the group's row lock and deletes only while the row still holds the name and the
    // places seen; a group another workstation changed meanwhile is kept, and one German box names it
    // and what changed (a place's patient by name and birth date). True when deleted and committed, or
    // when the group was already gone.
    bool TrGruppeLoeschen(const QString& asGrSur, const TrGruppenStand& gesehen);
    void BefundDrucken(QString asPatPK, TUntersuchung* usDaten) override;
    void UntersuchungDrucken(QString asPK, QString asEreignis) override;
    void UntersuchungXDTExportieren(QString asPK, QString asEreignis) override;
    bool UntersuchungKommentieren(TUntersuchung* usDaten, fb::Transaction* ibtaTransaction,
                                  bool bLesen) override;

    // XDT codes and lookups.
    QString XDTGVK2UKuerzel(QString asXDTGVK) override;
    QString UKuerzel2XDTGVK(QString asUKuerzel) override;
    QString XDTGetPKPatient(QString asPatNr, bool bIntern) override;
    void XDTGetPKUntersuchung(QString asExtPatNr, QString asXDTGVK, QString asDatum, QString& asPKPatient,
                              QString& asPKUntersuchung, QString& asEreignis, bool bExakteZeit) override;

    // Training places, chip cards, unread blood-pressure measurements, text modules and training zones.
    bool REBelegung(int nPlaetze, int nLeft, int nTop) override;
    TPatient* LadePatientCCID(quint32 unCCID) override;
    QString GetPKPatientCCID(quint32 unCCID) override;
    bool NeueLBDMVorhanden(QString asPatSur, QString& asPKUntersuchung) override;
    QString GetTextBausteine(QString asText, QString asSprache) override;
    int EditTrainingsBereiche(QString asSprache) override;
    TTrainingsBereichsList* GetTrainingsBereiche(QString asSprache) override;

    // Counting and deleting. Every committed delete is followed by the removal of the raw-data files
    // its blob rows left behind.
    int UntersuchungsAnzahl(QString asPatSur) override;
    bool UntersuchungLoeschen(QString asPK) override;
    bool UntersuchungPatientLoeschen(QString asUPK, QString asPatPK, int nModus) override;
    bool PatientLoeschen(QString asPatPK) override;

    // The referrer list, one blob of the system parameters.
    TZuweiserAdressen* LoadZuweiserAdressen() override;
    void SaveZuweiserAdressen(TZuweiserAdressen* zaListe, bool bListeBehalten) override;

    // Archived examinations built in memory (the caller stores and frees them); null on failure.
    TArchivUntersuchung* ErzeugeArchivUntersuchung(TUntersuchung* usQuelle, QString documentFile) override;
    TArchivUntersuchung* ErzeugeArchivUntersuchung(QString asEreignis, QString documentFile,
                                                   TDateTime dtBeginn, TDateTime dtEnde) override;

    // A long-term ECG from a recorder file: imported, analysed and stored for the patient. The recorder
    // file is removed only once the examination is stored; when it is not, the file stays and the
    // returned record keeps the key "NEWSUR". Null when the file cannot be read or the sample format
    // is refused (box). The caller owns the record.
    TLangzeitEKG* ErzeugeLangzeitEKG(TPatient* patDaten, const TLZEKGImportDaten& daten) override;

    // The language of the text modules and training zones: the one given, else asTxtSprache, else "D".
    QString Sprache(const QString& asSprache) const;
    // The raw-data folder in use (the alternative database's when that one is open).
    QString RohdatenOrdner() const;

    bool EditLZEKGAnalyseParameter(TLZEKGEditParameter& parameter) override;
    bool LZEKGStreifenAuswahlInRegistrySchreiben(const TLZEKGStreifenAuswahl& auswahl) override;
    bool LZEKGAnalyseParameterInRegistrySchreiben(const TLZEKGAnalyseParameterSatz& parameter) override;
    bool LZEKGStreifenAuswahlAusRegistryLesen(TLZEKGStreifenAuswahl& auswahl) override;
    bool LZEKGAnalyseParameterAusRegistryLesen(TLZEKGAnalyseParameterSatz& parameter) override;

    // The saving software's version: nMajorVersion, nMinorVersion, nBuild as "%i.%02i.%03i".
    QString GetasSoftwareVersion() const;

    // Writes the patient's current weight and height into the examination's Divers content: int32 1,
    // weight, height (little-endian), from position 0 without truncating. A value without number counts
    // 0; halves go to the even neighbour. Nothing without a Divers content stream.
    static void SchreibeDivers(TUntersuchung* usDaten, TPatient* patDaten);

    // The key of the merge target in a patient's Archiv text: between the first "<PZPK>" and the first
    // "</PZPK>" after it; empty when there is none.
    static QString MergeZielSchluessel(const QString& asArchiv);

    // Whether an exclusive operation is running (a save writing, a merge question open).
    bool ExklusiverVorgangLaeuft() const { return nExklusivTiefe_ > 0; }

    // The box of a connection to the server lost in the middle of an operation.
    static QString VerbindungUnterbrochenText(DbVorgang vorgang = DbVorgang::Speichern);

protected:
    // The guard of every public operation: a host program gets the operation's failure value and the
    // box, never an exception of the layers below. Runs body; false when it threw (the box shown). A
    // connection lost on the way is let go of, so that the next operation connects anew and the record
    // the host still holds can be saved then.
    bool OhneAusnahme(const char* operation, const std::function<void()>& body,
                      DbVorgang vorgang = DbVorgang::Speichern);
    // The connection broke, or a call was cancelled because the server gave no answer within its bound
    // (TdmPat::kServerAnswerBound): it counts as lost.
    bool KeineAntwort() const;
    // For a failure a lower layer has already turned into its failure value: when the connection was lost
    // on the way, shows the box of the lost connection (true); false otherwise.
    bool VerbindungVerlorenMelden(DbVorgang vorgang = DbVorgang::Speichern);

    // Scope of an exclusive operation (see the class comment). When refused, the box has been shown and
    // the operation returns its failure value at once.
    class ExklusiverVorgang {
    public:
        ExklusiverVorgang(TExtDBKomplett& component, const char* operation);
        ~ExklusiverVorgang();
        ExklusiverVorgang(const ExklusiverVorgang&) = delete;
        ExklusiverVorgang& operator=(const ExklusiverVorgang&) = delete;
        bool abgelehnt() const { return !entered_; }

    private:
        TExtDBKomplett& component_;
        bool entered_ = false;
        // The records an operation builds read the component's settings once.
        ExtDBSettingsScope settings_;
    };
    // Announces the component's own call of another exclusive operation from inside one: the next
    // ExklusiverVorgang entered while it lives is let through.
    class EigenerAufruf {
    public:
        explicit EigenerAufruf(TExtDBKomplett& component);
        ~EigenerAufruf();
        EigenerAufruf(const EigenerAufruf&) = delete;
        EigenerAufruf& operator=(const EigenerAufruf&) = delete;

    private:
        TExtDBKomplett& component_;
        bool previous_;
    };

    // Removes the raw-data files the committed deletes queued; failures only go to the debug output.
    void RohdatenAufraeumen();
    // Removes the raw-data copies of Holter creations that were cut short before their commit.
    void UnfertigeRohdatenEntfernen();
    // The body of ErzeugeLangzeitEKG, which may throw.
    TLangzeitEKG* ErzeugeLangzeitEKGUngeschuetzt(TPatient* patDaten, const TLZEKGImportDaten& d);
    // A Holter creation whose save failed removes the raw-data copy it made.
    void RohkopieAufgeben(TLangzeitEKG& lzekg);

    // A new evaluation of a patient, attached to the component and stamped with the software.
    virtual std::unique_ptr<TRTAuswertung> NeueRehaAuswertung(const QString& asAnzeigeName,
                                                              const QString& asPatSur);

    // Sets the sub-record stamp: patient key, code, software name and version.
    void Stempel(TDBObject* teil, const QString& asPatSur, const QString& asEreignis) const;

private:
    // Set while a transfer's per-kind copy runs: the destination's default transaction holds the
    // patient's insert or refresh, which the copy commits together with the examination.
    bool bZielPatientOffen_ = false;
    struct SaveKind;
    struct SaveSteps;
    // The save pattern of the per-kind operations, for one kind.
    QString Speichere(const SaveKind& kind, TUntersuchung* usDaten, TPatient* patDaten,
                      const SaveSteps& steps);
    // Mode 2 of UntersuchungPatientLoeschen: the examination, and its patient when nothing is left.
    bool UntersuchungUndLeerenPatientenLoeschen(const QString& asUPK, const QString& asPatPK);
    // The save's check that the patient key names a stored patient, taking his row's lock in the
    // save's transaction, waiting for another workstation's (the box when not). The box names the patient
    // by `patDaten` (may be null: then by what the database holds of him).
    bool PatientGespeichert(const char* operation, const QString& asPatSur, TPatient* patDaten,
                            fb::Transaction& tr);
    // Run by a save, an examination's update or delete, that has written everything, just before its
    // commit (tests only).
    static std::function<void()>& vorSpeicherCommit();
    // What a save whose commit got no answer left in the database.
    enum class Speicherstand { Gespeichert, NichtGespeichert, Unbekannt };
    // Looks, over a connection of its own, whether the row of `satz` (its key made before the insert) is
    // in the database, once the server has let go of the connection `alteVerbindung` (its number) that
    // sent the commit; Unbekannt when the server cannot be reached or keeps that connection.
    Speicherstand SpeicherstandKlaeren(qint64 alteVerbindung, const TDBObject& satz) const;
    // The same for a deleted row: not there means deleted; empty when not known.
    static std::optional<bool> GeloeschtLaut(Speicherstand zeile) {
        if (zeile == Speicherstand::Unbekannt)
            return std::nullopt;
        return zeile == Speicherstand::NichtGespeichert;
    }
    // The same look for any row: `zaehlen` counts, by the parameter :SUR bound to `key`, the rows the
    // commit would have left; Gespeichert when it counts one or more.
    Speicherstand ZeileNachsehen(qint64 alteVerbindung, const QString& zaehlen, const QString& key) const;
    // The same in the database of `db` (the destination's for a transfer); `weitere` binds further text
    // parameters of `zaehlen` by name.
    Speicherstand ZeileNachsehen(fb::Attachment& db, qint64 alteVerbindung, const QString& zaehlen,
                                 const QString& key,
                                 const std::vector<std::pair<QString, QString>>& weitere = {}) const;
    // A chip card's or a group delete's commit that got no answer: the box says what the database holds.
    // True when the card is stored, or the group deleted.
    bool KarteNachUnbeantwortetemCommit(const QString& asPatSur, const QString& asAnzeigeName, qint32 nNummer,
                                        qint64 alteVerbindung);
    bool GruppeNachUnbeantwortetemCommit(const QString& asGrSur, const QString& name, qint64 alteVerbindung);
    // A save's commit that got no answer: the box says what the database holds (stored, not stored, or
    // not known), the lost connection is let go of, and the key is returned only when stored.
    QString NachUnbeantwortetemCommit(const char* operation, TUntersuchung* usDaten, TPatient* patDaten,
                                      const QString& key, qint64 alteVerbindung);
    // A row an update locked or wrote in its transaction, with the row's version there (the transaction's
    // own number) and the committed versions known before it.
    struct GeschriebeneZeile {
        QString tabelle;
        QString schluesselSpalte;
        QString schluessel;
        qint64 eigene = 0;
        std::vector<qint64> vorher;
    };
    // The rows of the examination and its parts that `tr` locked or wrote, taken before its commit.
    static std::vector<GeschriebeneZeile> GeschriebeneZeilen(const TUntersuchung& usDaten,
                                                             const fb::Transaction& tr);
    // What an update whose commit got no answer left in the database, by the versions of `zeilen`.
    Speicherstand UpdatestandKlaeren(qint64 alteVerbindung, const TUntersuchung& usDaten,
                                     const std::vector<GeschriebeneZeile>& zeilen) const;
    // An update's commit that got no answer: the box says whether the changes are stored, not stored or
    // not known; true only when stored.
    bool NachUnbeantwortetemUpdate(const char* operation, const TUntersuchung& usDaten,
                                   const std::vector<GeschriebeneZeile>& zeilen, qint64 alteVerbindung);
    // An examination's delete whose commit got no answer: the box, naming it as satz.shownAs and its patient
    // as `wer` (both as staff know them, may be empty), says whether its row is gone (deleted), still there
    // (not deleted) or not known; true only when deleted.
    bool NachUnbeantwortetemLoeschen(const TDBObject& satz, const QString& wer, qint64 alteVerbindung);
    // A transfer's copy whose commit in the destination got no answer: the box says whether the copy (its
    // examination's key `asKey` there) is in the destination; true when it is.
    bool UebertragungNachUnbeantwortetemCommit(const TUntersuchung& usDaten, const TPatient& patAkt,
                                               const QString& asKey, qint64 alteVerbindung);
    // An emergency ECG's assignment whose commit got no answer: the box says whether the ECG (`ekg`, as
    // staff know it) now belongs to the patient `ziel` (his key `asZielPatSur`), does not, or whether that
    // is not known; true only when it does.
    bool NotfallEkgNachUnbeantwortetemCommit(const QString& asEKGSur, const QString& ekg,
                                             const QString& asZielPatSur, const QString& ziel,
                                             qint64 alteVerbindung);
    // The source's marking after a transfer, whose commit got no answer: the box says whether the
    // examination is marked as transferred, is not, or whether that is not known, by the version of its row
    // (`statusZeile`); true only when marked.
    bool KennzeichnungNachUnbeantwortetemCommit(const TUntersuchung& usDaten, const TPatient& patAkt,
                                                const GeschriebeneZeile& statusZeile, qint64 alteVerbindung);
    // The same for a patient's delete; `wer` names him as staff know him.
    bool PatientNachUnbeantwortetemLoeschen(const TDBObject& patient, const QString& wer,
                                            qint64 alteVerbindung);
    // The server's number of the data module's connection, asked once per connect.
    qint64 ServerVerbindung();
    QString SpeichereGemeinsam(const SaveKind& kind, TUntersuchung* usDaten, TPatient* patDaten,
                               const SaveSteps& steps, std::function<void()> cursorEnde);

    // The common path of the typed loads (the record made by make when none is handed in).
    template <typename T, typename Make>
    T* LadeTyp(const char* operation, const QString& asPK, T* daten, Make make);
    // The record class of the direct load for a code under awTyp; null when none.
    std::unique_ptr<TUntersuchung> DirektLadenRecord(const QString& asEreignis) const;

    // The common path of the typed updates: the stamps, given as (sub-record, code) pairs.
    bool Aktualisiere(const char* operation, TUntersuchung* usDaten,
                      std::initializer_list<std::pair<TDBObject*, const char*>> stempel);
    // The update's stamp: code, software name and version (keys and patient stay).
    void UpdateStempel(TDBObject* teil, const QString& asEreignis) const;

    struct DestKind;
    // The copy into the destination database, for one kind.
    QString KopiereInZiel(const DestKind& kind, TUntersuchung* usDaten, TPatient* patAkt);
    QString KopiereNachArt(TUntersuchung* usDaten, TPatient* patDest);
    // The body of SetzeExportFlag, which may throw.
    void ExportFlagSchreiben(TUntersuchung* usDaten, TDBObject* record, bool bWert);
    // The merge and store of SaveZuweiserAdressen, which may throw.
    void ZuweiserAdressenSchreiben(TZuweiserAdressen* zaListe, bool bListeBehalten);
    // The copy's raw-data file step of a long-term ECG: the recording gets a file of its own in the
    // destination folder, which the signal then names; false (after the box) when it could not be made.
    // rueckgaengig removes that file, fertig lets go of its mark once the copy is committed.
    bool LZEKGRohdatenKopieren(TLangzeitEKG* lzekgDaten, fb::Transaction& zielTr,
                               std::function<void()>& rueckgaengig, std::function<void()>& fertig);

    // The common path of the interactive and the period form of ErzeugeRehaAuswertung: the evaluation
    // stored in the data module's transaction given, its content built by inhalt, all of it committed
    // or nothing.
    std::unique_ptr<TRTAuswertung> ErzeugeRehaAuswertungIn(
        const QString& asAnzeigeName, const QString& asPatSur, fb::Transaction TdmPat::*transaktion,
        bool bWiederStarten,
        const std::function<bool(TRTAuswertung&, fb::Attachment*, fb::Transaction*)>& inhalt);

    // Frames this component made for hosts, freed with it.
    struct EigenerRahmen {
        QPointer<QObject> objekt;
        std::function<void()> freigeben;
    };
    void RahmenMerken(QObject* rahmen, std::function<void()> freigeben);
    void RahmenFreigeben();

    int nExklusivTiefe_ = 0;
    bool bEigenerAufruf_ = false;
    quint64 nVerbindungFuerNummer_ = 0; // the connect the server's number below belongs to
    qint64 nServerVerbindung_ = 0;
    QPointer<QObject> frPatAuswahlObjekt_;
    std::vector<EigenerRahmen> eigeneRahmen_;
};

} // namespace orv
