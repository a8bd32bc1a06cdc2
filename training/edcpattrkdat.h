#pragma once

#include "db/edcDBObject.h"
#include "training/PatTrKDatWindows.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace orv {

class TExtDB;
class TLastProfil;
class TPatient;

// The special performance test ("Leistungstest (Qarv)") as the Ergometrie blob stores it: exactly 28
// bytes, the tag "QARV" first.
struct TQarvLTRecord {
    char nTag[4];
    qint32 nAL;   // initial load, W
    qint32 nSH;   // step height, W
    qint32 nSD;   // step duration, min
    qint32 nMaxL; // maximum load, W
    quint8 bAGHF; // heart-rate abort criterion on (0 or 1)
    quint8 padding[3];
    qint32 nHF; // abort heart rate, 1/min; 0 or less: 220 minus the patient's age
};
static_assert(std::endian::native == std::endian::little);
static_assert(std::is_trivially_copyable_v<TQarvLTRecord> && std::is_standard_layout_v<TQarvLTRecord>);
static_assert(sizeof(TQarvLTRecord) == 28 && offsetof(TQarvLTRecord, bAGHF) == 20 &&
              offsetof(TQarvLTRecord, nHF) == 24);

// A patient's training prescription: the chosen training programme and the values of every programme
// (pulse- and load-controlled, treadmill, stair, free training with ECG monitoring, ergometry tests),
// alarm limits, the chip-card number, the heart-rate source, a free load profile and an ergometry
// prescription. One row of tbPatTrKDat_ per patient; the patient record makes, stores, reads and frees
// it. A new record takes its defaults from the settings "\SOFTWARE\Orvelle\ExtDB\Trainingskenndaten".
class TPatTrKDat : public TDBObject {
public:
    // Properties in declaration order (the column order of the statements).
    static constexpr int nPropertyCount = 47;
    static QString PropertyName(int index);
    static QString ColumnName(int index);

    explicit TPatTrKDat(TPatient* patient);
    ~TPatTrKDat() override;

    QString ClassName() const override { return QStringLiteral("TPatTrKDat"); }

    // The chooser or the full editor, then what may be stored: 1 store, 6 keep without storing, anything
    // else discard.
    int Edit() override;
    void EditFelderFuellen() override;
    bool EditFelderLesen() override;
    // The Ergometrie blob from the special-test record or the load profile, cut to what is written.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    // The free-ECG duration from the FreiesProfil trailer (appended when missing), then WerteAnpassen.
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;
    // By the patient it belongs to, whichever path writes it (also alone, from its own window).
    QString shownInBox() const override;
    QString windowLabel(const TEigenschaft& e) const override;

    // Configures the test-kind chooser that Edit shows while bSimpleDlg is set.
    virtual void SimpleDlgKonf(bool bSimple, int nTop, int nLeft, TPTKSButtons buttons);
    // Reads the settings; false reads everything (the constructor), true only the special-test values,
    // the conditional-saving switch and the heart-rate source settings. Errors go to the error box.
    virtual void LadeRegistry(bool bNurTestwerte);

    // The record's own database component, else that owning the patient's data module, else null.
    TExtDB* GetedbOwner() const;
    // The special-test record and the load profile from the Ergometrie blob, and the conditional-saving
    // switches. False when the blob has no stream.
    bool WerteAnpassen();

    // The pass phrase of conditional saving (setting "BedingtesSpeichernPasswort", written with its
    // default when missing). Never logged or shown.
    static QString BedingtesSpeichernPasswort();

    TPatient* patOwner = nullptr;
    std::unique_ptr<TLastProfil> lpProfil;
    // The editor while Edit runs; a caller may hand one over before editing. Freed by Edit.
    std::unique_ptr<PatTrKDatEditor> fmPatTrKDatNeu;
    TQarvLTRecord QarvLT{};
    qint32 nFreiEKGDauerDefault = 0;
    qint32 nFreiEKGDauer = 0;

    bool bOKSichtbar = false;
    bool bSpeichernSichtbar = false;
    bool bBedingtesSpeichern = false;
    bool bTKBedingtesSpeichernAktiv = false;
    bool bFremdGeaendert = false;
    bool bNurFreiEKG = false;

    bool bSimpleDlg = false;
    int nSimpleDlgTop = 0;
    int nSimpleDlgLeft = 0;
    TPTKSButtons SimpleDlgButtons;

    bool bShowTPHFBest = false;
    qint32 nTPHFBest = 0;

    // The defaults of the first settings group in its order, as read at construction.
    static constexpr int nRegistryDefaults = 27;
    std::array<QVariant, nRegistryDefaults> RegistryDefaults;

private:
    QVariant registryDefault(const char* name) const;
    void stampSpeicherArt();
    int decide(int modalResult);
    void bindEditor(PatTrKDatEditor& editor);
    void unbindEditor();
};

// The patient's age and display name, and the database component owning its data module (null when
// there is none): what the training key data ask of their patient.
int patientAge(const TPatient* patient);
QString patientDisplayName(const TPatient* patient);
TExtDB* patientComponent(const TPatient* patient);

// Lets the patient record make its training key data (call once at program start).
void RegisterPatTrKDat();

// A training key data value as the key data window names it (also for the copy of them kept with a training
// session); empty where the window names none.
QString patTrKDatWindowLabel(const QString& property);

} // namespace orv
