#pragma once

#include "controls/KitTypes.h"
#include "holter/LZEKGEinstellungen.h"

#include <QDialog>
#include <QLineEdit>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QTabWidget;
class QWidget;

namespace orv {

class TMultiCheckBox;
class TSuperButton;

// A number edit with a display format: the value is kept as a double and shown formatted while the
// edit has no focus (",0" whole numbers with thousands separators, ",0.0" one decimal; German
// separators: "1.234", "2,5"); with the focus the plain number is shown for typing. Only a number can
// be typed ("," or "." as the decimal separator); an empty text is 0. The value shown rounded keeps its
// fraction until the user types another.
class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    enum Format { Whole, OneDecimal };
    explicit NumberEdit(Format format, QWidget* parent = nullptr);

    // The value; one the user typed is held to the edit's range.
    double value() const;
    void setValue(double value);
    // What the user may enter: no sign below a minimum of 0, and a typed value leaves the edit (and is
    // read) within [minimum, maximum]. A value set by the program is taken as it is.
    void setRange(double minimum, double maximum);
    // The value cut toward zero, limited to the int range.
    int wholeValue() const;
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    Format format() const { return format_; }
    // A typed value outside the range is put into it and shown; announced through corrected. True when
    // it was.
    bool commitTyped();
    // What the window calls the field when it says that its value was corrected.
    QString caption;

    // The text of a value in a display format.
    static QString formatted(double value, Format format);

signals:
    // The focus left the edit (the value of the typed text is kept and shown formatted).
    void exited();
    // A typed value was put into the range; the value shows what was typed.
    void corrected(double typed);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showValue();

    Format format_;
    double value_ = 0;
    double minimum_ = -1e300;
    double maximum_ = 1e300;
    bool typed_ = false;
};

// "Analyse-Einstellungen": the analysis parameters, the automatic-strip events and limits and the
// recording start of a long-term ECG. The window stores nothing: the database component's edit
// operation fills it through the four set operations and, after OK, reads it back through the four
// read operations.
class TfmLZEKGAnParNeu : public QDialog, public LZEKGAnParDialog {
    Q_OBJECT
public:
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit TfmLZEKGAnParNeu(QWidget* parent = nullptr);
    ~TfmLZEKGAnParNeu() override;

    // LZEKGAnParDialog
    void SetbAIVR(bool value) override { bAIVR = value; }
    void SetzeAnalyseParameter(int nKanaele, int nAnalyseKanal, int nReferenzKanal, int nTachykardieSchlaege,
                               int nBradykardieSchlaege, int nTachykardieHF, int nBradykardieHF, int nVTachHF,
                               int nSTachHF, double dPause1, double dPause2, double dPause3, bool bKeineSAusw,
                               double dVVorzeit, double dSVorzeit, bool bBeginnZeigen, TDateTime dtBeginn,
                               bool bHES, bool bHESVerfuegbar) override;
    void LeseAnalyseParameter(int& nKanaele, int& nAnalyseKanal, int& nReferenzKanal,
                              int& nTachykardieSchlaege, int& nBradykardieSchlaege, int& nTachykardieHF,
                              int& nBradykardieHF, int& nVTachHF, int& nSTachHF, double& dPause1,
                              double& dPause2, double& dPause3, bool& bKeineSAusw, double& dVVorzeit,
                              double& dSVorzeit, bool& bBeginnGezeigt, TDateTime& dtBeginn,
                              bool& bHES) override;
    void SetzeStreifenAuswahl(TEKGEreignisArten arten) override;
    void LeseStreifenAuswahl(TEKGEreignisArten& arten) override;
    void SetzeStreifenGrenzen(int nStrMax, int nStrMaxST, int nStrMaxProInt, int nStrMaxGlBezProInt,
                              int nStrMaxGlBez, int nStrMinAbstGlBez) override;
    void LeseStreifenGrenzen(int& nStrMax, int& nStrMaxST, int& nStrMaxProInt, int& nStrMaxGlBezProInt,
                             int& nStrMaxGlBez, int& nStrMinAbstGlBez) override;
    void SetzeVorgabe(bool bGesetzt, bool bSichtbar) override;
    bool LeseVorgabe() override;
    int ShowModal() override;

    // Handlers
    void FormShow();
    void bbtnOKClick();
    void bbtnCancelClick();
    void bbtnAlleClick();
    void bbtnKeineClick();
    void cbKeineSVESAuswClick();
    void rgAnalyseArtClick();
    void cedTachyKardieExit();
    void cedBradyKardieExit();

    // The analysis kind: 0 Standard, 1 HES, -1 none chosen.
    int AnalyseArt() const;
    void SetAnalyseArt(int index);

    bool bAIVR = false;
    bool bHESVerfuegbar = false;
    // The plausible heart-rate range the rate edits are held in (0: that side is free).
    qint32 nUntereHFGrenze = 0;
    qint32 nObereHFGrenze = 0;
    TDateTime dtAufzBeginn = 0;
    TColor clLabelDisabled = 13684944;
    TColor clLabelEnabled = clWhite;

    QTabWidget* pcAnalyse = nullptr;
    QCheckBox* cbxVorgabe = nullptr;
    QGroupBox* gbAufzBeginn = nullptr;
    QLineEdit* dedBeginn = nullptr;
    QLineEdit* medBeginnUhrzeit = nullptr;
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void buildAnalysePage(QWidget* page);
    void buildEreignissePage(QWidget* page);
    void buildStreifenPage(QWidget* page);
    // True when the rate was outside the plausible range and was put into it (and the window says so).
    bool clampHF(NumberEdit* edit);
    // Says in the window that the value of an edit, `vorher` before, was put into [minimum, maximum].
    void bereichKorrigiert(NumberEdit* edit, double vorher, double minimum, double maximum);
    void setLabelColor(QLabel* label, TColor color);
    QCheckBox* box(const char* name) const;
    NumberEdit* edit(const char* name) const;
    template <typename F> void guarded(F&& handler);

    QGroupBox* rgAnalyseArt_ = nullptr;
    QButtonGroup* rgAnalyseArtButtons_ = nullptr;
    QGroupBox* gbAuswertung_ = nullptr;
    QComboBox* cbxAnKanal_ = nullptr;
    QComboBox* cbxRefKanal_ = nullptr;
    QCheckBox* cbKeineSVESAusw_ = nullptr;
    QGroupBox* gbSV_ = nullptr;
    QList<QLabel*> svLabels_;
    QList<QLabel*> auswertungLabels_;
    QLabel* lbBereichKorrigiert_ = nullptr;
    // The rate edit whose typed value leaving it has just put into the edit's range, with what was typed:
    // the plausibility clamp that follows reports from that value.
    NumberEdit* korrigiertesFeld_ = nullptr;
    double korrigiertVon_ = 0;
};

// Lets the database component's Holter settings operation open this window.
void installLZEKGAnParDialog();

} // namespace orv
