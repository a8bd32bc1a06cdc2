#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace orv {

class TPatient;

// The heart-rate calculator: a training target heart rate by one of four formulas (Karvonen,
// Lagerström, Hottenrott, ACSM) and an alarm heart rate from a linear rule, for the patient being
// edited. It remembers the formula, the list choices and the alarm rule in the settings
// "\SOFTWARE\Orvelle\ExtDB\HFCalculator" (read when made, written when freed, whatever the result).
class TfmHFCalc : public QDialog {
    Q_OBJECT
public:
    explicit TfmHFCalc(QWidget* parent = nullptr);
    ~TfmHFCalc() override;

    void SetPatient(TPatient* patient) { patient_ = patient; }
    // Centred on the screen, or at left and top.
    void Platzieren(bool zentriert, int left, int top);
    // 1 "&Übernehmen", 2 "Abbrechen".
    int ShowModal() { return exec(); }

    qint32 GetnTHF() const { return nTHF_; }
    qint32 GetnAlarmHF() const { return nAlarmHF_; }
    // False while the chosen formula has no factor (Lagerström with neither list chosen).
    bool HatTHF() const { return bTHF_; }
    // False while the alarm rule gives no plausible heart rate (0, as with an empty rule, or beyond the
    // alarm fields' range): the result label says it is not taken over.
    bool HatAlarmHF() const { return bAlarmHF_; }
    // The range of a plausible alarm heart rate (1/min), that of the editor's alarm fields without 0.
    static constexpr qint32 kAlarmHFMin = 1;
    static constexpr qint32 kAlarmHFMax = 300;

    // R(x): x as a single-precision value, halves away from the whole part upward for positive values,
    // toward zero for negative ones.
    static qint32 R(double x);
    // The C library's text-to-integer reading: leading blanks, a sign, digits; no digits give 0.
    static qint32 atoi(const QString& text);

    void FormShow();
    void Berechnen();
    void cbxLStrom1Change();
    void cbxLStrom2Change();
    void Button1Click();
    void Button2Click();
    void bbtnOKClick() { done(1); }
    void bbtnCancelClick() { done(2); }

public slots:
    void reject() override { bbtnCancelClick(); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LadeEinstellungen();
    void SpeichereEinstellungen();
    // The slope as the locale reads it: an empty text gives 0; false when the text is no number.
    bool steigung(float* value) const;

    TPatient* patient_ = nullptr;
    int nAlter_ = 0;
    bool bWeiblich_ = true;
    qint32 nTHF_ = 0;
    qint32 nAlarmHF_ = 0;
    bool bTHF_ = false;
    bool bAlarmHF_ = false;

    QTabWidget* pcFormel_ = nullptr;
    QComboBox* cbxKarvonen_ = nullptr;
    QComboBox* cbxLStrom1_ = nullptr;
    QComboBox* cbxLStrom2_ = nullptr;
    QComboBox* cbxLFi_ = nullptr;
    QComboBox* cbxTZi_ = nullptr;
    QComboBox* cbxGFi_ = nullptr;
    QComboBox* cbxACSM_ = nullptr;
    QLabel* lbGFi_ = nullptr;
    QLineEdit* edHFmax_ = nullptr;
    QLineEdit* edRP_ = nullptr;
    QLineEdit* edSteigung_ = nullptr;
    QLineEdit* edOff_ = nullptr;
    QLabel* lbTHF_ = nullptr;
    QLabel* lbAlarmHF_ = nullptr;
    QMetaObject::Connection lStrom1Handler_;
    QMetaObject::Connection lStrom2Handler_;
};

} // namespace orv
