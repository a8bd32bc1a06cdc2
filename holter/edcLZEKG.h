#pragma once

#include "db/edcBlobDaten.h"
#include "ecg/HRVCalculator.h"
#include "holter/edcCKDaten.h"
#include "holter/edcEreignis.h"
#include "holter/edcKomplex.h"
#include "holter/edcLZEKGHES.h"
#include "holter/edcLZEKGPar.h"
#include "holter/edcPacerSpike.h"
#include "holter/LZEKGEinstellungen.h"
#include "holter/LZEKGHeader.h"
#include "platform/TempFile.h"
#include "records/edcUntersuchung.h"

#include <QByteArray>
#include <QFile>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

class TExtDB;
class TPatient;
class THESInterpretation;
class TEKGAnalyse;

// The long-term ECG (Holter) examination, kind "ULZEKG": the examination row and five sub-records
// (recording parameters, evaluation, raw signal, analysis blob, HES exchange record) stored together
// in one transaction under six keys of one key batch, and the in-memory state of the analysis: beats,
// templates, events, pacemaker spikes, statistics and HRV. The Holter settings are members of the
// record (TLZEKGEinstellungen), read when it is built.
//
// Built with an empty key and without data module and patient, the record serves as a holder of the
// settings (the analysis-parameter window reads the plausible heart-rate limits from one).
// Strip kinds: strips of events found by the analysis or set by hand.
enum _TLZEKGStreifenArt : quint8 { lzsaAuto = 1, lzsaManuell = 2 };

// The one-byte set of strip kinds, bit k for element k.
struct TLZEKGStreifenArten {
    quint8 bits = 0;
    TLZEKGStreifenArten() = default;
    TLZEKGStreifenArten(std::initializer_list<_TLZEKGStreifenArt> arten) {
        for (_TLZEKGStreifenArt a : arten)
            bits = quint8(bits | (1u << a));
    }
    bool Contains(_TLZEKGStreifenArt a) const { return (bits >> a) & 1u; }
};

// The interval series the HRV bridge hands to the calculator: positions, intervals and, for the RR
// series, the base-interval end indices. Lives for one hand-over.
struct TRPosDistArrays {
    std::vector<int> rpos;
    std::vector<int> dist;
    std::vector<int> endeIdx; // RR series only: base-interval count + 2 entries
    // The rows as the calculator takes them (row 2 null for the NN series). An empty series is handed
    // over as an empty row, never as a missing one, so the calculator drops what it held before.
    const int* const* Zeilen() {
        zeilen_ = {zeile(rpos), zeile(dist), endeIdx.empty() ? nullptr : endeIdx.data()};
        return zeilen_.data();
    }

private:
    static const int* zeile(const std::vector<int>& v) {
        static const int leer = 0;
        return v.empty() ? &leer : v.data();
    }
    std::array<const int*, 3> zeilen_{};
};

// Analysis steps, in the order of their values; the driver runs them in its own order.
enum _TLZEKGAnalyseTyp : quint8 {
    lzatKomplexe = 0,       // beat detection (own detection or HES run), then the gap check
    lzatSonderKomplexe = 1, // special-complex lists and events
    lzatHRV = 2,            // heart-rate variability
    lzatStatistik = 3,      // interval statistics
    lzatStatistikEdit = 4,  // edited statistics
    lzatStatistikTrend = 5, // trend statistics
    lzatStreifen = 6,       // strip list
    lzatEreignisse = 7      // event lists only, without new special-complex lists
};

// The one-byte set of analysis steps, bit n for step n.
struct TLZEKGAnalyseTypen {
    quint8 bits = 0;
    TLZEKGAnalyseTypen() = default;
    TLZEKGAnalyseTypen(std::initializer_list<_TLZEKGAnalyseTyp> typen) {
        for (_TLZEKGAnalyseTyp t : typen)
            bits = quint8(bits | (1u << t));
    }
    bool Contains(_TLZEKGAnalyseTyp t) const { return (bits >> t) & 1u; }
    void Exclude(_TLZEKGAnalyseTyp t) { bits = quint8(bits & ~(1u << t)); }
    bool operator==(const TLZEKGAnalyseTypen&) const = default;
};

class TLangzeitEKG : public TUntersuchung, public TLZEKGEinstellungen {
public:
    TLangzeitEKG(const QString& asPatSur, TdmPat* dmPat, TPatient* patient, bool bHESAnalyse);
    ~TLangzeitEKG() override;

    QString ClassName() const override { return QStringLiteral("TLangzeitEKG"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;

    void MakeNew() override;
    void writesUndone(fb::Transaction* tr) override;
    // Before every insert and update: the raw header and the analysis into their blobs. After a read:
    // raw header, pacemaker spikes and analysis back into the lists. Each step belongs to the part of
    // the analysis that owns it; until it is there the step has nothing to do.
    bool AfterReadNeu(fb::Attachment* db, fb::Transaction* tr) override;
    bool BeforeWriteNeu(fb::Attachment* db, fb::Transaction* tr) override;
    virtual bool RohdatenHeaderLesen();
    virtual bool PacerSpikesLesen();
    virtual bool RohdatenHeaderSchreiben();
    virtual bool AnalyseDatenVonBlobInListe();
    virtual bool AnalyseDatenVonListeInBlob();

    // Raw recording: header build, recorder-file import, tables, samples (edcLZEKGRohdaten.cpp).
    // The table writers and the import return false (or -1) after an error box; a recording whose
    // sample bytes do not fit the header's 32-bit byte counts is refused, never wrapped.
    virtual void SetzeHeaderSonderDatenAufnPar(const QString& asGeraet, int nRekorderTyp, qint64 nFileSize,
                                               TDateTime dtBeginn, TDateTime dtEnde, int nKanaele, int nBytes,
                                               int nRate, double dMVPerDigit, const int* pnEvents,
                                               int nEvents, const int* pnSpikes, int nSpikes,
                                               bool bHESAnalyse, int nTextBytes, int nMedZeiten);
    virtual void SetzeAufnahmeParameter(const QString& asGeraet, TDateTime dtBeginn, TDateTime dtEnde,
                                        int nKanaele, int nBytes, int nRate, double dMVPerDigit);
    void SetzeAufzeichnungsBeginn(TDateTime dtNeu);
    virtual int LoadFromFile(const QString& asFileName, int nUnbenutzt, bool bRohdatenFile);
    // A raw-data copy made by LoadFromFile stays marked unfinished until the examination that refers to
    // it is committed; the save calls this then. Without a mark nothing happens.
    void RohdatenFertig();
    // The save calls this in its transaction before the commit: the mark names the database the copy is
    // committed to. Raises orv::Error when it cannot; without a mark nothing happens.
    void RohdatenZuordnen(fb::Transaction& tr);
    // The creation gives the raw-data copy it made up after its save failed or was refused (see
    // schema::discardRawFile; db null when no save was tried). The record keeps its open file for
    // reading but can no longer be stored: its reference would name a file that is gone.
    void RohdatenVerwerfen(fb::Attachment* db);
    bool RohdatenVerworfen() const { return bRohdatenVerworfen_; }
    bool SetzePatEventData(const int* pnPositionen, int nAnzahl, const QStringList* slTexte);
    bool SetzePacerData(const int* pnPositionen, int nAnzahl);
    bool SetzeTCMedZeitData(const double* pdZeiten, int nAnzahl);
    bool PatEvents2EreignisListe();
    bool MedZeiten2Arrays();
    void SetzeMedIndArzt(const QString& asMedikation, const QString& asIndikation, const QString& asArzt);
    // Reads whole frames from nDatenOffset + nStart frames; the number of frames read.
    virtual int GetSamples(QIODevice* stream, int nKanaele, int nBytes, int nUnbenutzt, qint64 nDatenOffset,
                           qint64 nStart, int nAnzahl, unsigned char* puBuffer);
    bool GetMaxValues(QIODevice* stream, int nKanaele, int nBytes, qint64 nDatenOffset, qint64 nStart,
                      short* pnMax);
    virtual int GetnEndePos();
    void EntkoppeleRohdatenFile();
    void KoppeleRohdatenFile();
    TDateTime RPos2DateTime(int nPos) const;
    int DateTime2RPos(TDateTime dt) const;
    short lpfiltNeu(short x, short bInit);
    void InitFileStream();
    void CloseFileStream();
    // Whether a raw header read from a blob of nBlobBytes can be used: 1 or 2 bytes per point, a
    // channel, a positive rate and offsets inside the blob.
    static bool RohHeaderGueltig(const _TLZEKGRohHeaderV2& h, int nVersion, qint64 nBlobBytes);

    // The analysis driver (edcLZEKGAnalyse.cpp). Analyse runs the chosen steps in their fixed order (beats
    // and gap check, special complexes and events or events only, HRV, interval, edited and trend
    // statistics, strips) and always renews the findings text; once a guarded step failed the later
    // guarded ones are skipped and the result is false. The intervals are in seconds; bKeineSVorz goes
    // to the special-complex step.
    virtual bool Analyse(TLZEKGAnalyseTypen schritte, int nStatistikIntervall, int nTrendIntervall,
                         bool bKeineSVorz);
    // The analysis of an imported recording: the pacemaker spikes read from the raw header, then the
    // steps the setting lsStartAnalyse chooses with the settings' intervals. Callers do not use its result.
    virtual bool StartAnalyse();
    // The steps of a start for a value of lsStartAnalyse: 1 beats; 2 beats, events and strips; 3 also the
    // three statistics; 4 also the HRV; any other value none.
    static TLZEKGAnalyseTypen StartAnalyseSchritte(int nStartAnalyse);
    // The outside HES analysis (edcLZEKGHESAnalyse.cpp). HESAnalyse runs it on the raw recording with the
    // exchange files set out and imports its beat table; a run that failed (no engine, an engine error,
    // missing result tables, the lock not obtained, a setup error) imports nothing, keeps the tables the
    // exchange record had, shows why and gives false. The raw file and the exchange blobs are back in
    // their properties on every path. The arguments have no effect.
    virtual bool HESAnalyse(bool bUnbenutzt1, bool bUnbenutzt2);
    // Appends one beat per row of the beat table (".btf") to the main beat list, with the ST values of
    // the ST table (".stf"); reports nothing, a missing or empty table gives no beats.
    void HESBeatTable2KomplexListe();
    // The atrial fibrillation episodes of the event table (".etf") with their QT values (".qtf") as events
    // of the kinds in the set that have a HES code; false when none has one (no file is then opened) or
    // the tables cannot be read.
    virtual bool HESEreignisse2EreignisListe(TEKGEreignisArten arten);
    // Turns the suspected atrial fibrillation at the index of its list into a confirmed one.
    bool HESChangeCVFF2VFF(int index);
    // Pause before the HES run, in ms (tests shorten it).
    int nHESPauseMs = 2000;

    // Beat detection (edcLZEKGBDAC.cpp).
    virtual bool BDAC();
    void SetzeAuswerteParameter(int nAnalyseKanal, int nReferenzKanal, double dVorzeitProzent);
    // False (error box) when the analysed bytes do not fit the header's 32-bit byte count; the header is
    // then unchanged.
    bool SetzeAnalyseParameter(int nGesamtBytes, int nTachykardieSchlaege, int nBradykardieSchlaege,
                               int nTachykardieHF, int nBradykardieHF, int nVTachHFWert, int nSTachHF,
                               double dPause1, double dPause2, double dPause3, bool bKeineSAusw, int nKanaele,
                               int nAnalyseKanal, int nReferenzKanal, double dVVorzeit, double dSVorzeit,
                               TEKGEreignisArten ereignisArten, int nStrMax, int nStrMaxST, int nStrMaxProInt,
                               int nStrMaxGlBezProInt, int nStrMaxGlBez, int nStrMinAbstGlBez, int nBytes,
                               int nStart, int nEnde);
    bool Abschneiden(int nStart, int nEnde);
    void EreignisMarkerSetzen(int nVon, int nBis);
    void ResetSonderKomplexListen();
    void ResetHauptKomplexListe();
    void ResetAlleKomplexEreignisListen();
    int EKGAnalyeKomp2Index(TEKGAnalyse* analyse) const;
    void EKGAnalyseTemplComb(QObject* sender, int DT, int ST, int DC, int SC);
    void EKGAnalyseTemplShift(QObject* sender, int DT, int ST, int DC, int SC);
    void EKGAnalyseTemplClassSet(QObject* sender, int T, int CN);
    // Capacity of a list that holds nProTag entries per recording day: the days of the raw header,
    // never below 0 nor above what the recording's samples can hold.
    int KapazitaetProTag(double nProTag) const;

    // Event lists
    virtual void ResetEreignisListen();
    void ErzeugeEreignisListe();
    void AddSavedManualEvents();
    void EreignisseAufListenVerteilen();
    bool EreignisListeLoeschen(TEKGEreignisList* list);
    void VEreignisLoeschen(int k);
    void SEreignisLoeschen(int k);
    void SetnVTachHF(int value) { nVTachHF = value; }
    int GetnVTachHF() const { return nVTachHF; }
    // The list of one kind, null when there is none.
    TEKGEreignisList* EreignisListe(_TEKGEreignisArt kind) const;

    // Plausibility of events, pauses and the gap check (edcLZEKGPausen.cpp).
    virtual bool EreignisPlausibel(TEKGEreignis* e);
    // The classes of the 2n + 1 beats from e->nStart on ("#" where a beat or its predecessor is
    // missing); values, when given, receives the RR interval ending at each of them.
    QString EPRhythmus(const TEKGEreignis* e, int n, int* values);
    bool EPHFMinMax(TEKGEreignis* e);
    bool EPPause(const TEKGEreignis* e);
    void EPSTach(const TEKGEreignis* e);
    void RefreshEPParameter();
    virtual bool PausenErmitteln(bool bZweiterLauf, int nFortschrittBasis);
    virtual void ResetPausenListen();
    void ConfigureTCPausenCheck(const TDateTime* times, int count, double before, double after);
    virtual void TCPausenCheck();
    virtual bool LueckenPruefen(int nLauf, int nLaeufe, int& nLuecken, bool bNurZaehlen);
    virtual bool EPPauseQRSCheck(int i);
    bool CreatelekgklEPPausen();
    bool FreelekgklEPPausen();
    void ProcesslekgklEPPausen();
    virtual bool DeletePausenQRSCheckKomplexe();

    // One pass over the main beats marking premature ones (edcLZEKGVorzeitig.cpp); bKeineSVorz keeps
    // every beat from becoming supraventricular.
    virtual bool SKELEVorz(bool bKeineSVorz);

    // Template editing (edcLZEKGTemplates.cpp): the corrections a host makes to the beats' classes and
    // templates, keeping the main beat list, the special-complex lists and the template table in step.
    // The template table has a row for the categories N, S, V and U only; "A" and "P" beats belong to no
    // template. The forms taking a category convert it with Kat2Class. Each returns whether it ran;
    // null arguments give false without change.
    static char Kat2Class(_TKategorie kategorie);
    static _TKategorie Class2Kat(char klasse);
    TEKGKomplexList* Kat2SKList(_TKategorie kategorie) const;
    TEKGKomplexList* Class2SKList(char klasse) const;
    // The template list of a category (0 .. 3) and column (0 .. 54); null outside the table.
    TEKGKomplexList* templateList(_TKategorie kategorie, int nTemplate) const;
    // Moves the beat into template nTemplate of the new class (and its special list when the class changes).
    virtual bool ChangeKomplexTemplate(TEKGKomplex* beat, char klasse, int nTemplate);
    bool ChangeKomplexTemplate(TEKGKomplex* beat, _TKategorie kategorie, int nTemplate);
    // Splits the beat off into column 54 of the new class as its representative; nTemplate returns 54.
    virtual bool ChangeKomplexNewTemplate(TEKGKomplex* beat, char klasse, int& nTemplate);
    bool ChangeKomplexNewTemplate(TEKGKomplex* beat, _TKategorie kategorie, int& nTemplate);
    // Gives a whole template another class: the list moves to a free column of the new class (nTemplate
    // returns it, -1 with a message when the class has none). Asks first when many beats would change.
    virtual bool ChangeTemplateClass(TEKGKomplexList* liste, char klasse, int& nTemplate);
    bool ChangeTemplateClass(TEKGKomplexList* liste, _TKategorie kategorie, int& nTemplate);
    // Moves every beat of quelle into ziel (class and template of ziel's first beat); quelle stays free.
    virtual bool MergeTemplates(TEKGKomplexList* quelle, TEKGKomplexList* ziel);
    // Adds a beat the detection missed at nPos. The positions are absolute samples (a negative one or one on
    // the wrong side of nPos is taken from the neighbours or the default distance) and return the values
    // used; a negative nTemplate asks for a free column. ekgk must be null and returns the new beat.
    virtual bool AddKomplex(int nPos, int& nBegin, int& nEnd, int& nOnset, int& nOffset, int& nRR,
                            int& nBeginAbstand, int& nEndAbstand, bool& bVorzeitig, char& cKlasse,
                            int& nTemplate, TEKGKomplex*& ekgk);
    // Removes the beat from every list and frees it; its predecessor takes over its interval. With
    // bRepraesentantBehalten the template's representative index is left as it is.
    virtual bool DeleteKomplex(TEKGKomplex* beat, bool bRepraesentantBehalten);
    // Deletes every beat of the template, last first; the empty list stays in the table.
    virtual bool DeleteTemplate(TEKGKomplexList* liste);

    // Rhythm events (edcLZEKGEreignisse.cpp). The drivers run the event pass once or twice (bits of
    // nSVESClearMode); SKELEE is one pass: pauses, special-complex and template lists, extreme intervals
    // and rates, runs, group patterns, single premature beats, bradycardia and tachycardia episodes.
    virtual bool SonderKomplexEreignisListenErzeugen(bool bKeineSVorz);
    virtual bool EreignisListenErzeugen();
    virtual bool SonderKomplexOhneVzEreignisListenErzeugen();
    virtual bool SKELEE(bool bUnbenutzt, bool bNurEreignisse, bool bZweiterLauf, int nFortschrittBasis);
    bool SonderKomplexListenAuffuellen();
    bool RematchSRuns();
    bool PMSpikes2EreignisListe();
    // Mean heart rate (1/min) over the beat pairs k, k + 1 for k from nStart + nStartOffset - 1 up to
    // nEnde + nEndeOffset - 1, artefact pairs left out; 0 without a pair.
    virtual int GetEreignisHF(int nStart, int nEnde, int nStartOffset, int nEndeOffset);

    // Interval, trend and event statistics (edcLZEKGStatistik.cpp). A buffer holds count + 2 zeroed
    // records, record 0 the total; an empty buffer is no statistics. StatistikErzeugen replaces the
    // buffer and returns the record count (intervals + 1), 0 on invalid recording parameters.
    virtual int StatistikErzeugen(std::vector<_TLZEKGStatistik>& pStat, int nIntervallLaenge, bool bProgress,
                                  int nProgressStart, int nProgressEnde);
    // Record 0 from records 1 .. nLetzter; nLetzter (0 without records).
    int StatistikGesamtErzeugen(_TLZEKGStatistik* pStat, int nLetzter);
    int SampleNr2IntervallIndex(int nSampleNr, int nIntervallLaenge, bool bAbEins);
    int Ereignis2SampleNr(const TEKGEreignis* e) const;
    int Ereignis2IntervallNr(const TEKGEreignis* e, int nIntervallLaenge);
    static int ZeitMs2IntervallNr(int nZeitMs, int nIntervallMs);
    // Lowest and highest heart rate of each interval from the trend means (nArt 2: the edited statistics,
    // else the interval statistics). Always false.
    bool StatistikHFMinMaxAusStatistikTrend(int nArt);
    bool EKGEMinMaxHFAusTrend();
    bool EKGEMinMaxHF2StatEditGesamt();
    // Per-hour event statistics and the longest bigeminy and salvo episodes; the record count, 0 on
    // invalid parameters or failure.
    int EStatistikNeu(std::vector<_TTCEStatistik>& pEStat, std::vector<_TTCSVStatistikExt>& pSVExt,
                      int nIntervallLaenge);
    virtual int StatistikNeu(int nIntervall, bool bProgress, int nProgressEnde, int nProgressStart);
    virtual int StatistikTrendNeu(int nIntervall, bool bProgress, int nProgressEnde, int nProgressStart);
    virtual int StatistikEditNeu();
    virtual int StatistikOrgSaveNeu();
    int EStatistikAktuellNeu();
    int EStatistikOrgSaveNeu();

    // The analysis blob (edcLZEKGAnalyseBlob.cpp): a versioned header with the offsets of its sections,
    // then beats, events, the three statistics, HRV and, by version, the unedited statistics, the event
    // statistics and the rhythm check list. The version follows the save flags as nested levels: a flag
    // counts only with all flags of the lower versions set. The writer returns false when the header or
    // the beats cannot be written (the save then fails); a section that cannot be written is left out.
    // The section readers check every stored count against the bytes there; a section that fails is
    // rebuilt as if it were missing.
    virtual bool AnalyseHeaderLesen();
    bool StatistikSchreiben(const std::vector<_TLZEKGStatistik>& pStat, int nAnzahl, int nOffset,
                            QIODevice* stream, int nIntervall);
    bool StatistikLesen(std::vector<_TLZEKGStatistik>& pStat, qint32& nAnzahl, int nProgressEnde,
                        int nProgressStart, int nOffset, QIODevice* stream, qint32& nIntervall);
    bool EreignisseSchreiben(const TEKGEreignisList* liste, QIODevice* stream, int nOffset);
    // Replaces liste by the stored list (the old one is destroyed); on false liste is untouched when the
    // section carries another tag or version, and null when the stored list could not be read.
    bool EreignisseLesen(TEKGEreignisList*& liste, QIODevice* stream, int nOffset);
    bool HRVSchreiben(QIODevice* stream, int nOffset);
    bool HRVLesen(QIODevice* stream, int nOffset);
    bool TCEStatistikSchreiben(const std::vector<_TTCEStatistik>& pStat, int nAnzahl, int nOffset,
                               QIODevice* stream, int nIntervall);
    bool TCEStatistikLesen(std::vector<_TTCEStatistik>& pStat, qint32& nAnzahl, int nOffset,
                           QIODevice* stream, qint32& nIntervall);
    // The version the next save writes, from the save flags.
    int AnalyseVersion() const;
    // Whether an analysis of this record's recording, given by its first bytes as a read unpacks it,
    // holds nothing anyone computed or set: no beats, no events, no channel inverted, no analysis range
    // (the whole recording) and every other header setting as this record's read without the row built
    // it, whatever its version (an empty value neither). What these bytes cannot tell counts as computed.
    bool AnalyseOhneErgebnis(const QByteArray& anfang) const;
    // How many first bytes tell.
    static constexpr qint64 kAnalyseAnfang = 4096;
    // The rhythm check list read from the blob at nOffset (created with the record when there is none);
    // false, the list as it was, for a damaged section. An exception is shown in the error box.
    bool CKLLesen(QIODevice* stream, int nOffset);

    // Findings text (edcLZEKGBefund.cpp). The flag chooses the V and S counts of the first sentence: the
    // beats of all V and S events (true) or the beats of class V and S (false).
    QString ErzeugeBefundText(bool bEreignisSchlaege);
    QString GetasBefundText();
    QString GetasBefundTextE();
    // The text into the evaluation record's findings unless the examination is marked as reported.
    virtual void CreateLZEKGBefund(bool bE);

    // Statistics export (edcLZEKGStatistikASCII.cpp): header, one line per interval, "Gesamt". Fills and
    // returns liste when given (cleared first), else a new list the caller owns.
    QStringList* GetStatistikASCII(QStringList* liste);

    // Strip choice (edcLZEKGStreifen.cpp). The preselection marks the first event of every kind list
    // (and the patient events by setting); the strip list then takes the marked events of the chosen
    // strip kinds, or, in the fixed order of the host's report, with copies for strips printed twice.
    virtual bool StreifenListeErzeugen();
    virtual void ErzeugeStreifenToPrint(TLZEKGStreifenArten arten);
    virtual void ErzeugeTCStreifenToPrint(TLZEKGStreifenArten arten, int& nPatEventStreifen,
                                          int& nRestStreifen, const QString& asGR, const QString& asNS,
                                          bool bDebug, const QString& asKopiePrefix);

    // Properties
    int GetnKanalAnzahl();
    void SetnKanalAnzahl(int value);
    int GetnKanalZahl();
    void SetnKanalZahl(int value);
    int GetnAbtastRate();
    void SetnAbtastRate(int value);
    int GetnBytesProPunkt();
    void SetnBytesProPunkt(int value);
    int GetnAnalyseKanal() const { return AnalyseHeaderV4.nAnalyseKanal; }
    void SetnAnalyseKanal(int value);
    int GetnReferenzKanal() const { return AnalyseHeaderV4.nReferenzKanal; }
    void SetnReferenzKanal(int value);
    double GetdVorzeitProzent();
    void SetdVorzeitProzent(double value);
    double GetdFrueheVProzent() { return GetdVorzeitProzent(); }
    void SetdFrueheVProzent(double value) { SetdVorzeitProzent(value); }
    TDateTime GetdtUntersuchungsBeginn();
    void SetdtUntersuchungsBeginn(TDateTime value);
    TDateTime GetdtUntersuchungsEnde();
    void SetdtUntersuchungsEnde(TDateTime value);
    bool GetbHES();
    void SetbHES(bool value);
    QString GetasGeraet();
    void SetasGeraet(const QString& value);
    double GetdMVPerDigit() const { return dMVPerDigit; }
    void SetdMVPerDigit(double value) {
        if (value != dMVPerDigit)
            dMVPerDigit = value;
    }
    THESInterpretation* GethlsAnalyse();
    TExtDB* GetedbOwner() const;

    // floor(value * 10^digits + 0.5) / 10^digits.
    static double Runde(double value, int digits);

    // Time texts in German formats ("dd.MM.yyyy hh:mm:ss"); durations as h:mm:ss, hours not wrapped.
    QString GetasAufzeichnungsZeitraum() const;
    QString GetasAufzeichnungsDauer() const;
    QString GetasAufzeichnungsDatum() const;
    QString GetasAufzeichnungsUhrzeit() const;
    QString GetasAnalyseBeginn();
    QString GetasAnalyseEnde();
    QString GetasAnalyseZeitraum();
    QString GetasAnalyseDauer();
    static QString GetDauerAsString(TDateTime later, TDateTime earlier);
    QString GetasLimitSekBeginnEnde();

    // The analysis range in sample indices.
    int GetnStartIndex() const;
    int GetnEndeIndex() const;
    int GetnLimitSekBeginn();
    int GetnLimitSekEnde();
    int GetnLimitStatus() const;
    void SwitchLimit(bool on);
    int GetnGesamtSampleZahl() const;

    // Reports an HRV calculation's progress as the record's own.
    void HRVProgress(THRVCalculator* sender, const QString& s1, const QString& s2, const QString& s3,
                     int percent);

    // HRV bridge (edcLZEKGHRV.cpp): interval series of the main beat list for the HRV calculator.
    // NN arrays: position (ms) and NN interval (ms) of each pair of normal beats with rising positions.
    virtual std::unique_ptr<TRPosDistArrays> GetRPosNNDistArray(int& count);
    virtual void FreeRPosNNDistArray(std::unique_ptr<TRPosDistArrays>& arrays);
    // RR arrays: position and stored RR interval (ms) of each pair of normal beats (all: of beats that
    // are no artefacts), and the index of the last pair of each base interval of nBasisSek seconds;
    // nBasisAnzahl receives the number of base intervals.
    virtual std::unique_ptr<TRPosDistArrays> GetRPosRRDistArray(int& count, int nBasisSek, int& nBasisAnzahl,
                                                                bool bAlle);
    virtual void FreeRPosRRDistArray(std::unique_ptr<TRPosDistArrays>& arrays);
    // Hands both series to the calculator and runs the analysis; window and interval are kept only when
    // it succeeds. bHRVFehler tells the outcome.
    virtual bool HRVAnalyse(int nFenster, int nIntervallSek);
    // The alternative Poincaré data from the other choice of beats than the analysis takes.
    bool CalcPoincareAlternative();
    // The HRV interval selector; 0 and the current value change nothing. A new division rebuilds the
    // rhythm check list when it is saved.
    virtual void SetpciAkt(_TPCIntervall value);
    _TPCIntervall GetpciAkt() const { return pciAkt; }
    // The rhythm check list built anew on the calculator's current intervals (marks lost).
    bool CKLNeu();

    // The kind's declaration of the examination pattern.
    static const UntersuchungsArt& Art();

    // Members, in the order of their meaning for the analysis.
    qint32 nLpfY1 = 0;
    qint32 nLpfY2 = 0;
    std::array<qint16, 10> nLpfPuffer{};
    qint16 nLpfIndex = 0;
    bool bTCPausenCheck = false;
    std::unique_ptr<TEKGEreignisList> ekgelManuellGesichert;
    QString asRohdatenFileName;
    // The signal file, closed while the outside analysis reads it by name, still in use.
    TempFileHold rohdatenInUse_;
    bool bRohdatenFileLoeschen = false;
    bool bRohdatenFileReadOnly = false;
    qint32 nRohdatenFilePos = 0;

    TLZEKGParAufn* lzekgParAufn = nullptr;
    TLZEKGParAusw* lzekgParAusw = nullptr;
    TBlobDaten* bdSignal = nullptr;
    TBlobDaten* bdAnalyse = nullptr;
    TLZEKGHES* lzekgHES = nullptr;

    std::unique_ptr<TEKGKomplexList> ekgklHauptKomplexe; // owns every beat
    std::unique_ptr<TEKGKomplexList> ekgklSonderN;
    std::unique_ptr<TEKGKomplexList> ekgklSonderV;
    std::unique_ptr<TEKGKomplexList> ekgklSonderS;
    std::unique_ptr<TEKGKomplexList> ekgklSonderU;
    std::unique_ptr<TEKGKomplexList> ekgklSonderA;
    std::unique_ptr<TEKGKomplexList> ekgklSonderP;
    std::unique_ptr<TEKGKomplexListList> ekgkllTemplates;   // the 220 template lists
    std::unique_ptr<TEKGEreignisListList> ekgellEreignisse; // owns its lists; kind 0 owns the events
    std::unique_ptr<TPacerSpikeList> pslPacerSpikes;

    TDateTime dtAnalyseBeginn = 0;
    TDateTime dtAnalyseEnde = 0;
    bool bRohHeaderGelesen = false;

    std::vector<_TLZEKGStatistik> pStatistik; // room for 50 records from construction
    std::vector<_TLZEKGStatistik> pStatistikEdit;
    std::vector<_TLZEKGStatistik> pStatistikTrend;
    std::vector<_TLZEKGStatistik> pStatistikOrg;
    std::vector<_TTCEStatistik> pEStatistikOrg;
    std::vector<_TTCEStatistik> pEStatistikAktuell;
    std::vector<_TTCSVStatistikExt> pSVStatistikExt; // rebuilt with either event statistics
    qint32 nStatistik = 0;
    qint32 nStatistikEdit = 0;
    qint32 nStatistikTrend = 0;
    qint32 nStatistikOrg = 0;
    qint32 nEStatistikOrg = 0;
    qint32 nEStatistikIntervall = 3600;
    qint32 nEStatistikAktuell = 0;
    qint32 nStatistikIntervall = 0;
    qint32 nStatistikEditIntervall = 0;
    qint32 nStatistikTrendIntervall = 0;
    qint32 nStatistikOrgIntervall = 0;

    // Figures of the last findings text.
    bool bBefundVHF = false;
    std::array<qint32, 2> nBefundVHFAnzahl{};              // kinds 23, 24
    std::array<std::array<TDateTime, 2>, 2> dtBefundVHF{}; // longest, shortest
    std::array<std::array<qint32, 3>, 2> nBefundVHFMS{};   // longest, shortest, total
    std::array<bool, 3> bBefundTach{};                     // all, ventricular, supraventricular
    std::array<qint32, 3> nBefundTachAnzahl{};
    std::array<std::array<TDateTime, 2>, 3> dtBefundTach{};  // longest, fastest
    std::array<std::array<qint32, 5>, 3> nBefundTachWerte{}; // total, longest, fastest ms; their rates
    bool bBefundBrady = false;
    qint32 nBefundBradyAnzahl = 0;
    std::array<TDateTime, 2> dtBefundBrady{};  // longest, slowest
    std::array<qint32, 5> nBefundBradyWerte{}; // total, longest, slowest ms; their rates
    std::array<bool, 4> bBefundPaarSalve{};    // V pairs, S pairs, V salvos, S salvos
    std::array<qint32, 4> nBefundPaarSalveAnzahl{};
    _TLZEKGRohHeaderV1 RohHeaderV1{};
    _TLZEKGRohHeaderV2 RohHeaderV2{};
    std::array<unsigned char, 1024> HESHeader{};
    _TLZEKGAnalyseHeaderV4 AnalyseHeaderV4{};
    _TLZEKGAnalyseHeaderV5 AnalyseHeaderV5{};
    _TLZEKGAnalyseHeaderV5 AnalyseHeaderV6{};
    _TLZEKGAnalyseHeaderV7 AnalyseHeaderV7{};
    _TLZEKGAnalyseHeaderV7 AnalyseHeaderV8{};
    std::unique_ptr<THRVCalculator> hrvcHRV;
    std::unique_ptr<TCKDatenList> ckdlRhythmusCheck; // one item per HRV interval; null until built
    bool bHRVFehler = false;                         // the last HRV run or alternative Poincaré failed
    qint32 nHRVVersion = 0;                          // version of the stored HRV stream
    qint32 nHRVFenster = 0;                          // window kind of the last successful HRV run
    qint32 nHRVIntervallSek = 0;                     // its interval length in seconds
    std::unique_ptr<QStringList> slPatEventTexte;    // created on first use

    bool bLZEKGStatOrgSave = false;
    bool bLZEKGEStatOrgSave = false;
    bool bLZEKGCKSave = false;
    bool bLZEKGKanInvSave = false;
    bool bLZEKGAIVR = false;
    bool bKanal1Invertiert = false;
    bool bKanal2Invertiert = false;
    bool bKanal3Invertiert = false;
    _TPCIntervall pciAkt = 0;
    bool bStatCKS = false;
    bool bStatCKV = false;
    bool bStatCKSAlsN = false;
    bool bStatCKVAlsN = false;
    std::array<double, 25> dMedZeitTag{};
    std::array<double, 25> dMedZeitRelativ{};
    std::array<TDateTime, 25> dtMedZeit{};
    qint32 nMedZeitenGelesen = 0;
    qint32 nMedZeiten = 0;
    TPatient* patPatient = nullptr; // not owned
    double dMVPerDigit = 0;
    qint32 nVTachHF = 0;
    std::vector<int> pnKomplexRPos;
    std::vector<int> pnKomplexWert;

    // Raw recording and beat detection.
    std::unique_ptr<QFile> fsTest;
    std::array<TEKGKomplexList*, 5 * 55> lekgkAnalyseTemplate{}; // only during BDAC
    std::array<QString, 4 * 55> asTemplateKlasse;                // groups N, S, V, U
    qint32 nAnzahlTemplatesN = 0;
    qint32 nAnzahlTemplatesV = 0;
    qint32 nAnzahlTemplatesS = 0;
    qint32 nAnzahlTemplatesU = 0;
    qint32 nLZEKGSignalVorz = 1;
    struct TBDACSchlag {
        bool bPending = false;
        qint32 nLastBeat = 0;
        qint32 nRPos = 0;
        qint32 nCount = 0;
        qint32 nTyp = 0;
        qint32 nTemplate = 0;
        qint32 nOnset = 0;
        qint32 nOffset = 0;
        qint32 nBegin = 0;
        qint32 nEnd = 0;
        qint32 nIso = 0;
    };
    TBDACSchlag bdacA;
    TBDACSchlag bdacR;
    bool bRauschenA = false;
    bool bRauschenR = false;
    qint32 nAktSamplePos = 0;
    std::array<qint16, 2000> nSignalRing{};
    qint32 nSignalRingPos = 0;
    std::unique_ptr<QStringList> slLog;
    QString asLogFileName;

    // Pauses and the gap check.
    qint32 nEPPauseZaehler = 0;
    qint32 nQRSCheckKomplexe = 0;
    std::vector<TDateTime> pdtTCPausenZeiten;
    qint32 nTCPausenZeiten = 0;
    double dTCPausenVorSek = 0;
    double dTCPausenNachSek = 0;
    // One list per plausibility detector, only while the gap check runs; the lists do not own the beats.
    std::unique_ptr<std::array<std::unique_ptr<TEKGKomplexList>, 3>> lekgklEPPausen;

    // True while the record holds no blobs because it was read with bNurParameterLaden: an update then
    // writes the parameter and evaluation records only and leaves the stored blobs alone.
    bool bOhneBlobs = false;
    // True while the stored analysis could not be read (its reader refused it with its box): the lists
    // are empty, and the stored bytes are what is left of the analysis. Saves and copies keep them as
    // stored until an analysis run builds the beats anew.
    bool bAnalyseUnlesbar = false;

    // The analysis row this record added (or took over) in a transaction that has not ended yet; a
    // rollback of that transaction leaves the record without a row again (see analyseOhneZeile).
    class AnalyseZeileOffen;
    void analyseZeileOffen(fb::Transaction& tr);
    // The analysis has no row (yet): the next update adds it.
    void analyseOhneZeile();
    // The analysis part holds nothing read: an empty value, no row version.
    void analyseLeeren();
    // The read in progress found no analysis row: its end adds one.
    bool bAnalyseOhneZeileGelesen_ = false;
    // The read in progress found the analysis row holding nothing.
    bool bAnalyseLeerGelesen_ = false;
    // The analysis as a read that found none (no row, or a row holding nothing) left it: built from empty
    // lists; none after any other read.
    std::optional<QByteArray> analyseWieGelesen_;
    // The record holds the analysis as such a read left it: nothing was computed here since.
    bool analyseWieOhneZeileGelesen() const;
    // Adds the analysis row an update finds missing, or takes over an empty one; false when its write
    // failed (with its box).
    bool analyseZeileNachtragen(UntersuchungsSchritt& s);
    void analyseGeschrieben();
    // The analysis part took what another workstation stored: the lists show it.
    void analyseUebernommen();

private:
    std::unique_ptr<AnalyseZeileOffen> analyseZeileOffen_;
    // The lock on the unfinished mark of the raw-data copy this record made (see RohdatenFertig).
    std::unique_ptr<QFile> rohdatenMarke_;
    bool bRohdatenVerworfen_ = false;
    // A dropped event of a capped list leaves the all-events and strip lists before it is destroyed.
    void ereignisFreigeben(TEKGEreignis* event);
    // Takes an event out of the list of its kind, the all-events and the strip list, then destroys it.
    void ereignisZerstoeren(TEKGEreignis* event);
    // Takes the gap check's handlers out of the shared plausibility detectors it put them in.
    void plausibilitaetsHandlerLoesen();
    // Reads the section of nLaenge frames from sample nStart of every channel (values with the zero line
    // removed), frame by frame; the number of whole frames read.
    int signalAbschnitt(qint64 nStart, int nLaenge, std::vector<int>& werte);
    // Puts the beat into the special list of its class and, but for "A" and "P", into its template list.
    void sonderKomplexEinordnen(TEKGKomplex* k);
    // Files an event made by the event pass into the list of its kind and, with alle, into the
    // all-events list; without the lists that would hold it the event is destroyed. False then.
    bool ereignisAblegen(TEKGEreignis* e, bool alle);

    // The analysis into its blob; false when the header or the beats could not be written.
    bool analyseSchreiben();

    THESInterpretation* hlsAnalyse_ = nullptr; // cache, not owned
    // The shared plausibility detectors whose template events call this record (the gap check's).
    std::array<QPointer<TEKGAnalyse>, 3> plausMitHandler_;
    qint32 nBytesProPunkt_ = -1;
    qint32 nAbtastRate_ = 0;
    qint32 nKanalAnzahl_ = -1;
};

} // namespace orv
