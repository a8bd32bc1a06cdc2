#pragma once

#include "training/PatTrKDatWindows.h"
#include "ui/training/FreeList.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace orv {

class TCategoryButtons;
class TExtDBGrid;
class TfrLastprofil;
class TJvSpinEdit;
class TPatTrKDat;

// The training-parameter editor: one page per training programme, chosen in the category bar on the
// left; the values several programmes share are kept equal on every page while the user types and while
// the record fills the window. The record binds, fills, shows and reads the window back (it decides what
// is stored); the window itself reads and writes no database.
class TfmPatTrKDatNeu : public QDialog, public PatTrKDatEditor {
    Q_OBJECT
public:
    // The programme pages by their abbreviation (the infix of their control names).
    enum Seite { PSS, PI, PRI, LK, LI, LRI, LB, LBPSS, FRLP, STKG, FreiEKG, nSeiten };

    explicit TfmPatTrKDatNeu(QWidget* parent = nullptr);
    ~TfmPatTrKDatNeu() override;

    // PatTrKDatEditor
    QObject* Control(const QString& objectName) const override;
    void SetawTyp(TAnwendung aw) override { awTyp = aw; }
    void SetPatTrKDat(TPatTrKDat* record) override { PatTrKDat = record; }
    void SetCaption(const QString& caption) override { setWindowTitle(caption); }
    LastProfilFrame* frLastprofil() override;
    bool GetbEinheitenAbgleich() const override { return bEinheitenAbgleich; }
    void SetbEinheitenAbgleich(bool value) override { bEinheitenAbgleich = value; }
    void LadeFreiesProfil(QIODevice* stream) override;
    void SpeichereFreiesProfil(QIODevice* stream) override;
    void Platzieren(bool zentriert, int left, int top) override;
    int ShowModal() override;

    virtual void SpinEditSelectAll(QObject* sender);
    // The treadmill distance, and the load-impulse page's load limit as the setting allows.
    virtual void LBStreckeAnzeigen();
    // Empties the window's own plain inputs: the distance, the step-kind legend, the heart-rate source.
    virtual void EditFelderLeeren();

    void FormShow();
    void LadeEinstellungen();
    // Whether the window may close with that result (the record's mandatory fields for 1 only).
    bool FormCloseQuery(int modalResult);

    void bbtnOKClick();
    void bbtnSaveClick();
    void bbtnCancelClick();
    void bbtnUndoClick();
    void bbtnHFCalcClick();
    void CategoryButtons1ButtonClicked(int category, int item);

    // The spin edits of the pages: click and entry select all; Backspace and Delete select all and are
    // swallowed; a value of 0 or below becomes 0 (a higher minimum then shows).
    void JvSpinEditClick(QObject* sender);
    void JvSpinEditEnter(QObject* sender);
    // True when the key is swallowed.
    bool JvSpinEdittKeyUp(QObject* sender, int key);
    void JvSpinEditArrowClick(QObject* sender);

    // Page synchronisation: copies every shared value of the page into the other pages.
    void SeitenAbgleich(Seite seite);
    void csePSSChange() { SeitenAbgleich(PSS); }
    void csePIChange() { SeitenAbgleich(PI); }
    void csePRIChange() { SeitenAbgleich(PRI); }
    void cseLKChange() { SeitenAbgleich(LK); }
    void cseLIChange() { SeitenAbgleich(LI); }
    void cseLRIChange() { SeitenAbgleich(LRI); }
    void cseLBChange() { SeitenAbgleich(LB); }
    void cseLBPSSChange() { SeitenAbgleich(LBPSS); }
    void cseFRLPBDChange() { SeitenAbgleich(FRLP); }
    void tsStairKonstantChange() { SeitenAbgleich(STKG); }
    void cseFreiEKGTPDauerChange();
    // The IDE stop boxes follow the one clicked.
    void cbxIDEClick(QCheckBox* sender);

    // The free training profile. Step kinds: 0 rest before training (step 1 only), 1 normal step,
    // 2 recovery (last step only, not step 1).
    TFreeList& FreiLast() { return rxmdFreiLast_; }
    // Corrects the kind of the current row (runs before every post).
    virtual void FreiStufenArtPruefen();
    // Drops the steps whose rise time, load and duration are all 0 and numbers the rest 1..n.
    void FreiProfilBereinigen();
    void tsLastFreiEnter();
    void sbtnAufwaertsClick() { rxmdFreiLast_.MoveUp(); }
    void sbtnAbwaertsClick() { rxmdFreiLast_.MoveDown(); }
    void cbxBDMLastStufeClick();
    // kind 6 opens, 7 saves; the chosen file or empty.
    QString TRFDateiWaehlen(int kind);
    bool SpeichereTRF(const QString& file);
    bool LadeTRF(const QString& file);
    void acTRBFFreiImportExecute();
    void acTRBFFreiExportExecute();

    // floor(x * 10^decimals + 0.5) / 10^decimals.
    static double Runden(int decimals, double value);

    bool bSeitenAbgleich = false;
    bool bEinheitenAbgleich = false;
    TAnwendung awTyp = awKeine;
    TPatTrKDat* PatTrKDat = nullptr;
    bool bLILastReduktionErlaubt = false;
    bool bShowTPHFBest = false;
    qint32 nTPHFBest = 0;

    TJvSpinEdit* spin(const char* name) const;
    TfrLastprofil* frame() const { return frLastprofil_; }
    TCategoryButtons* categoryButtons() const { return CategoryButtons1_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void reject() override;

private:
    struct SpeedPair;
    void build();
    void connectHandlers();
    void close(int modalResult);
    void streckeAktualisieren();
    void speedChanged(TJvSpinEdit* from, TJvSpinEdit* to, double factor, Seite seite);

    QHash<QString, QObject*> byName_;
    QTabWidget* pcProgramme_ = nullptr;
    TCategoryButtons* CategoryButtons1_ = nullptr;
    TfrLastprofil* frLastprofil_ = nullptr;
    QLineEdit* edLBStrecke_ = nullptr;
    QPlainTextEdit* memHin_ = nullptr;
    QComboBox* cbxHFBest_ = nullptr;
    std::vector<std::vector<std::pair<Seite, TJvSpinEdit*>>> gruppen_;
    std::vector<QCheckBox*> ideBoxes_;
    bool ideSperre_ = false;
    bool bZentriert_ = true;

    void dbEditsAnzeigen();

    // The free profile's steps: number, rise time, load, duration, kind.
    TFreeList rxmdFreiLast_{{QStringLiteral("rxmdFreiLastStufenNr"), QStringLiteral("rxmdFreiLastAnstiegszeit"),
                             QStringLiteral("rxmdFreiLastLast"), QStringLiteral("rxmdFreiLastDauer"),
                             QStringLiteral("rxmdFreiLastStufenArt")},
                            0};
    TExtDBGrid* dbgLPFrei_ = nullptr;
    std::array<QLineEdit*, 3> dbEdits_{};
    int dbEditsWatch_ = 0;
};

// Installs the factories through which the training key data make the editor, the test-kind chooser
// and the pass-phrase dialog.
void installPatTrKDatWindows();

} // namespace orv
