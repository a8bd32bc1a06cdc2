#pragma once

#include <initializer_list>

#include "holter/edcEreignis.h"
#include "platform/DateTime.h"

#include <QString>

#include <functional>
#include <memory>

namespace orv {

class TExtDB;

// The Holter analysis settings of the configuration store (HKEY_LOCAL_MACHINE), one member per value,
// each named as its value. A Holter record carries them and reads them once, when it is built.
struct TLZEKGEinstellungen {
    // Reads the keys Log, Basis, Analyse, "\SOFTWARE\Orvelle\Brivel\Einstellungen" and Streifen in this
    // order, writing every missing value back with its default at once. A value stored with another
    // type, or one that cannot be written back, takes its default for this record (the stored value is
    // left alone) and the result is false; reading goes on either way. Values that would hang the
    // analysis, divide by zero or index outside a buffer are used as their defaults.
    bool LoadRegistry();
    // Reads the named values of the Basis key again, in the order given, each as LoadRegistry reads it
    // (a missing value gets its default, written back). Errors are ignored: the member keeps what it had.
    void LeseBasisWerte(std::initializer_list<const char*> namen);
    // The same for values of the Analyse key.
    void LeseAnalyseWerte(std::initializer_list<const char*> namen);

    // Key "Software\Orvelle\Log\LZEKGDebug"
    QString asLogFileDir;
    qint32 nLogLevel = 0;
    // Key "\SOFTWARE\Orvelle\Ravenn24\Einstellungen\Basis"
    bool bLZEKGDebug = false;
    qint32 nPatEventDauer = 0;
    qint32 nMinPatEventTimeDiff = 0;
    bool bTemplateWarnung = false;
    qint32 nMaxSchlagOhneTemplateWarnung = 0;
    bool bEreignisHFMeanRR = false;
    qint32 nLZEKGReadBufferSize = 0;
    qint32 nLZEKGAnzahlMittelung = 0;
    qint32 nDSFaktor = 0;
    qint32 nMaxEreignisse = 0;
    qint32 nBradykardieDauer = 0;
    qint32 nRauschLevel = 0;
    qint32 nRauschBufferLen = 0;
    qint32 nRauschGrenzFrequenz = 0;
    qint32 nTPGrenzFrequenz100 = 0;
    qint32 nTPPhasenVerschiebung = 0;
    bool bArtefaktMarkierung = false;
    qint32 nPlsbMaxHF = 0;
    qint32 nPlsbMinHF = 0;
    qint32 nRauschHysterese = 0;
    qint32 nSFidIntv100 = 0;
    qint32 nEPHFMaxUmg = 0;
    qint32 nEPHFMaxSDMeanProz100 = 0;
    qint32 nSVorzSDMeanProz100 = 0;
    bool bEPPauseRangeCheck = false;
    bool bEPPauseQRSCheck = false;
    bool bEPPauseQRSCheckValidierung = false;
    qint32 nEPPauseQRSVorlauf1000 = 0;
    qint32 nEPPauseQrsOffsetBeginn1000 = 0;
    qint32 nEPPauseQrsOffsetEnde1000 = 0;
    bool bEPPauseMaxDauerCheck = false;
    qint32 nEPPauseMaxDauerMS = 0;
    bool bEPPauseStreuungCheck = false;
    qint32 nEPPauseSattProz100 = 0;
    qint32 nEPPauseSattZeitProz100 = 0;
    qint32 nEPPauseAmplDigits = 0;
    qint32 nDatrixOben = 0;
    qint32 nDatrixUnten = 0;
    qint32 nSYS350Unten = 0;
    qint32 nSVESSalvLimit = 0;
    qint32 nSVESClearMode = 0;
    // Read by the gap check only, at every run.
    qint32 nEPPauseQRSMinLaenge1000 = 2000;
    // Key "\SOFTWARE\Orvelle\Ravenn24\Einstellungen\Analyse"
    bool bLZEKGEKGEMinMaxHF2StatEditGesamt = false;
    bool bStatGesamtHFMinMaxAusTrend = false;
    bool bEKGEMinMaxHFAusTrend = false;
    bool bOverwriteEKGMinMaxHFSettings = false;
    bool bLZEKGRaenderAbschneiden = false;
    qint32 nLZEKGStatistikIntervallLaenge = 0;
    qint32 nLZEKGStatistikTrendIntervallLaenge = 0;
    qint32 nTachZwischenSchlaege = 0;
    qint32 nTachHFInt = 0;
    qint32 nBradyZwischenSchlaege = 0;
    qint8 lsStartAnalyse = 0; // analysis steps of a start: one signed byte
    qint32 nBradyHFInt = 0;
    bool bDLPNNRR = false;
    // Key "\SOFTWARE\Orvelle\Brivel\Einstellungen"
    qint32 LZEKGFensterHRV = 0;
    // Key "\SOFTWARE\Orvelle\Ravenn24\Einstellungen\Streifen"
    bool bPreselectPatEventsForPrinting = false;

    // The default of asLogFileDir: "Log" in the program's folder when that folder is writable, else in
    // the per-user data folder ($XDG_DATA_HOME/Orvelle).
    static QString DefaultLogFileDir();
};

// The key paths of the Holter settings.
namespace lzekg_keys {
inline const QString kLog = QStringLiteral("Software\\Orvelle\\Log\\LZEKGDebug");
inline const QString kBasis = QStringLiteral("\\SOFTWARE\\Orvelle\\Ravenn24\\Einstellungen\\Basis");
inline const QString kAnalyse = QStringLiteral("\\SOFTWARE\\Orvelle\\Ravenn24\\Einstellungen\\Analyse");
inline const QString kBrivel = QStringLiteral("\\SOFTWARE\\Orvelle\\Brivel\\Einstellungen");
inline const QString kStreifen = QStringLiteral("\\SOFTWARE\\Orvelle\\Ravenn24\\Einstellungen\\Streifen");
} // namespace lzekg_keys

// The analysis parameters a host keeps for new Holter examinations (the database component's
// operations 3 and 5; parameters 1 to 15 and the HES flag of the edit operation).
struct TLZEKGAnalyseParameterSatz {
    int nKanalAnzahl = 0; // only read: not stored
    int nAnalyseKanal = 0;
    int nReferenzKanal = 0;
    int nTachykardieSchlaege = 0;
    int nBradykardieSchlaege = 0;
    int nTachykardieHF = 0;
    int nBradykardieHF = 0;
    int nVTachHF = 0;
    int nSTachHF = 0;
    double dPause1Dauer = 0; // seconds
    double dPause2Dauer = 0;
    double dPause3Dauer = 0;
    bool bKeineSAusw = false; // written, never read back
    double dVVorzeitProzent = 0;
    double dSVorzeitProzent = 0;
    bool bHES = false;
};

// The automatic-strip selection: the event kinds and the six strip limits.
struct TLZEKGStreifenAuswahl {
    TEKGEreignisArten ereignisArten;
    int nStrMax = 0;
    int nStrMaxST = 0;
    int nStrMaxProInt = 0;
    int nStrMaxGlBezProInt = 0;
    int nStrMaxGlBez = 0;
    int nStrMinAbstGlBez = 0;
};

// The 28 parameters of the edit operation.
struct TLZEKGEditParameter {
    TLZEKGAnalyseParameterSatz analyse; // 1 to 15 and 26 (bHES)
    TLZEKGStreifenAuswahl streifen;     // 16 to 22
    bool bVorgabe = false;              // 23: store the values as the defaults
    bool bVorgabeAnbieten = false;      // 24
    TDateTime dtAufnahmeBeginn = 0;     // 25
    bool bAufnahmeBeginnZeigen = false; // 27
    bool bHESVerfuegbar = false;        // 28
};

// The two-channel correction of the analysis and reference channel (three-channel numbers on a
// two-channel recording); any other channel count leaves both alone.
void LZEKGKanalKorrektur(int nKanalAnzahl, int& nAnalyseKanal, int& nReferenzKanal);

// The database component's Holter settings operations.
bool LZEKGStreifenAuswahlInRegistrySchreiben(const TLZEKGStreifenAuswahl& auswahl);
bool LZEKGAnalyseParameterInRegistrySchreiben(const TLZEKGAnalyseParameterSatz& parameter);
bool LZEKGStreifenAuswahlAusRegistryLesen(TLZEKGStreifenAuswahl& auswahl);
bool LZEKGAnalyseParameterAusRegistryLesen(TLZEKGAnalyseParameterSatz& parameter);
// Lets the user edit the parameters in the analysis-parameter window (owned by the component, which
// also gives its AIVR option); true after OK. With the default box offered and ticked the edited
// values become the stored defaults.
bool EditLZEKGAnalyseParameter(TExtDB* owner, bool bAIVR, TLZEKGEditParameter& parameter);

// The Holter analysis-parameter window "Analyse-Einstellungen" (TfmLZEKGAnParNeu) as the edit
// operation drives it. The window layer implements it and installs a factory.
class LZEKGAnParDialog {
public:
    virtual ~LZEKGAnParDialog() = default;
    // Labels the longest-ventricular-run box "AIVR".
    virtual void SetbAIVR(bool value) = 0;
    virtual void SetzeAnalyseParameter(int nKanaele, int nAnalyseKanal, int nReferenzKanal,
                                       int nTachykardieSchlaege, int nBradykardieSchlaege, int nTachykardieHF,
                                       int nBradykardieHF, int nVTachHF, int nSTachHF, double dPause1,
                                       double dPause2, double dPause3, bool bKeineSAusw, double dVVorzeit,
                                       double dSVorzeit, bool bBeginnZeigen, TDateTime dtBeginn, bool bHES,
                                       bool bHESVerfuegbar) = 0;
    virtual void LeseAnalyseParameter(int& nKanaele, int& nAnalyseKanal, int& nReferenzKanal,
                                      int& nTachykardieSchlaege, int& nBradykardieSchlaege,
                                      int& nTachykardieHF, int& nBradykardieHF, int& nVTachHF, int& nSTachHF,
                                      double& dPause1, double& dPause2, double& dPause3, bool& bKeineSAusw,
                                      double& dVVorzeit, double& dSVorzeit, bool& bBeginnGezeigt,
                                      TDateTime& dtBeginn, bool& bHES) = 0;
    virtual void SetzeStreifenAuswahl(TEKGEreignisArten arten) = 0;
    virtual void LeseStreifenAuswahl(TEKGEreignisArten& arten) = 0;
    virtual void SetzeStreifenGrenzen(int nStrMax, int nStrMaxST, int nStrMaxProInt, int nStrMaxGlBezProInt,
                                      int nStrMaxGlBez, int nStrMinAbstGlBez) = 0;
    virtual void LeseStreifenGrenzen(int& nStrMax, int& nStrMaxST, int& nStrMaxProInt,
                                     int& nStrMaxGlBezProInt, int& nStrMaxGlBez, int& nStrMinAbstGlBez) = 0;
    virtual void SetzeVorgabe(bool bGesetzt, bool bSichtbar) = 0;
    virtual bool LeseVorgabe() = 0;
    // The modal result: 1 for OK.
    virtual int ShowModal() = 0;
};

using LZEKGAnParDialogFactory = std::function<std::unique_ptr<LZEKGAnParDialog>(TExtDB* owner)>;
// Installs the factory for the process (an empty function: none); returns the one installed before.
LZEKGAnParDialogFactory setLZEKGAnParDialogFactory(LZEKGAnParDialogFactory factory);

} // namespace orv
