#pragma once

#include "training/LastProfilWindows.h"
#include "ui/training/FreeList.h"

#include <QHash>
#include <QWidget>

#include <array>

class QAbstractButton;
class QTabWidget;

namespace orv {

class TExtDBGrid;
class TStringGrid;

// The load-profile frame: one load profile on eleven pages (general, bicycle profile, free bicycle
// stages, recovery phases, treadmill protocol, free treadmill load and recovery, alarm limits,
// blood-pressure schedule, free blood-pressure time points, lactate schedule). The bound record fills
// and reads the controls by object name; the frame decides what is shown and enabled.
class TfrLastprofil : public QWidget, public LastProfilFrame {
    Q_OBJECT
public:
    explicit TfrLastprofil(QWidget* parent = nullptr);
    ~TfrLastprofil() override;

    // LastProfilFrame
    QObject* Control(const QString& objectName) const override;
    TLastProfil* GetLastProfil() const override { return LastProfil_; }
    void SetLastProfil(TLastProfil* profile) override { LastProfil_ = profile; }
    void LadeFRFrei(QIODevice* stream) override;
    void SpeichereFRFrei(QIODevice* stream) override;
    void LadeLBDFrei(QIODevice* stream) override;
    void SpeichereLBDFrei(QIODevice* stream) override;
    void LadeEBDFrei(QIODevice* stream) override;
    void SpeichereEBDFrei(QIODevice* stream) override;
    void AnzeigeAktualisieren() override;
    void SetbAllgemeinSichtbar(bool value) override;
    bool GetbAllgemeinSichtbar() const override { return bAllgemeinSichtbar_; }
    void sgLBErholungExit() override;

    // Runs the handlers of the load form, the recovery phases and the alarm limits.
    virtual void ControlsAktualisieren();

    // The treadmill protocols of the bound record in the two grids; keep leaves the chosen recovery
    // values, otherwise every protocol's recovery values are reset to its own.
    void LBProfilAnzeigen(bool keep);
    // Normalises the text the recovery grid's editor shows in (col, row) and stores it in the record.
    void sgLBErholungGetEditText(int col, int row, QString& value);

    // The three free lists (stages; time points during load and during recovery).
    TFreeList& FRFreiLast() { return rxmdFRFreiLast_; }
    TFreeList& FreiLBD() { return rxmdFreiLBD_; }
    TFreeList& FreiEBD() { return rxmdFreiEBD_; }
    void FRFreiBereinigen() { rxmdFRFreiLast_.CleanStages(); }
    void LBDFreiBereinigen() { rxmdFreiLBD_.CleanTimePoints(); }
    void EBDFreiBereinigen() { rxmdFreiEBD_.CleanTimePoints(); }
    // Profile files of the free lists. DateiAuswaehlen: 0/1 stage list import/export, 2/3 load time
    // points, 4/5 recovery time points; the chosen file or empty.
    QString DateiAuswaehlen(int argument);
    bool ExportiereFRFrei(const QString& file);
    bool ExportiereLBDFrei(const QString& file);
    bool ExportiereEBDFrei(const QString& file);
    bool ImportiereFRFrei(const QString& file);
    bool ImportiereLBDFrei(const QString& file);
    bool ImportiereEBDFrei(const QString& file);
    void acImportFRFreiLastExecute();
    void acExportFRFreiLastExecute();
    void acImportLBDFreiExecute();
    void acExportLBDFreiExecute();
    void acImportEBDFreiExecute();
    void acExportEBDFreiExecute();
    void sbtnFRFreiAufwaertsClick() { rxmdFRFreiLast_.MoveUp(); }
    void sbtnFRFreiAbwaertsClick() { rxmdFRFreiLast_.MoveDown(); }

    // The click handlers the controls run.
    void LLaktatClick();
    void cbxErgospirometrieClick();
    void cbxErgospirometrieLBClick();
    void sbtnLBEVorgabeClick() { LBProfilAnzeigen(false); }

private:
    void build();
    void connectHandlers();
    QWidget* w(const char* name) const;
    bool sel(const char* name) const;
    void select(const char* name);
    void en(std::initializer_list<const char*> names, bool value);
    void vis(std::initializer_list<const char*> names, bool value);
    void showPage(const char* page, bool value);
    void E1Clicked();
    void E2Clicked();
    void AlarmClicked();
    void ergoMirror(bool fromBike);
    void writeRecoveryValue(int col, double value);
    int chosenProtocol() const;

    QHash<QString, QWidget*> byName_;
    TLastProfil* LastProfil_ = nullptr;
    bool bAllgemeinSichtbar_ = true;
    bool bSperre_ = false;

    QTabWidget* pcLP_ = nullptr;
    TStringGrid* sgLBBelastung_ = nullptr;
    TStringGrid* sgLBErholung_ = nullptr;
    TExtDBGrid* dbgFRLPFrei_ = nullptr;
    TExtDBGrid* dbgFreiLBD_ = nullptr;
    TExtDBGrid* dbgFreiEBD_ = nullptr;

    TFreeList rxmdFRFreiLast_{{QStringLiteral("rxmdFRFreiLastStufenNr"), QStringLiteral("rxmdFRFreiLastAnstiegszeit"),
                               QStringLiteral("rxmdFRFreiLastLast"), QStringLiteral("rxmdFRFreiLastDauer")},
                              0};
    TFreeList rxmdFreiLBD_{{QStringLiteral("rxmdFreiLBDNr"), QStringLiteral("rxmdFreiLBDZeitpunkt")}, -1};
    TFreeList rxmdFreiEBD_{{QStringLiteral("rxmdFreiEBDNr"), QStringLiteral("rxmdFreiEBDZeitpunkt")}, -1};
};

} // namespace orv
