#pragma once

#include "ui/patient/FindingsDialog.h"

#include <QDialog>
#include <QMenu>

class QComboBox;
class QGroupBox;
class QLabel;
class QPainter;
class QTextEdit;
class QWidget;

namespace orv {

class TLangzeitEKG;
class TUntersuchung;

// The pop-up of the four text fields, drawn in the window's colours: every item goes through
// miAnamBefundDrawItem.
class TParAuswPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TParAuswPopupMenu(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One pop-up item: grey when selected, else the window colour; the caption in white on one line,
// vertically centred, 5 pixels from the left; a caption "-" is a white line 3 pixels inside the left
// and right edges at half height.
void miAnamBefundDrawItem(QPainter& canvas, const QRect& rect, const QString& caption, bool selected);

// The findings summary of a Holter examination as the pop-up item "LZEKG-Zusammenfassung" inserts it.
QString LZEKGZusammenfassung(TLangzeitEKG& lzekg);

// The findings window (caption "Untersuchung") in which a physician writes the findings of one
// examination: comment, findings, medication and diagnosis as rich text, findings done with date and
// reporter, and the pathological flag. A findings record fills it, shows it and reads it back on OK; the
// window stores nothing. Its pop-up adds text modules, the Holter summary and the texts of the patient's
// anamnesis sheet; its buttons print, undo, take (only when the record's mandatory fields are filled)
// and cancel. Escape cancels; Enter stays a line break in the text fields.
//
// Every control carries its object name; the tests find them by it.
class TfmParAusw : public FindingsDialog {
    Q_OBJECT
public:
    explicit TfmParAusw(QWidget* owner = nullptr);
    ~TfmParAusw() override;

    // The settings under "\SOFTWARE\Orvelle\ExtDB", missing values written with their default.
    virtual void LadeEinstellungen();
    // The four group boxes two by two over the scroll box, all visible and unaligned.
    virtual void FelderAnordnen();
    // "am" and "durch" follow "Befundet"; a ticked box without a date gets the current date and time.
    virtual void BefundetGeaendert();
    // Empties the single-line edits, spin edits and plain memos and takes the choice from the combo
    // boxes; the rich edits keep their text.
    virtual void FelderLoeschen();

    // The examination of the record being edited (for the ECG, training-evaluation, blood-pressure and
    // Holter findings), null otherwise.
    TUntersuchung* GetUntersuchung() const override;
    // The patient's anamnesis texts at the caret: 1 diagnoses, 2 medication, 3 examinations.
    void AnamneseEinfuegen(int nArt);

    int nKMBDFormMax = 1;
    bool bKMBDFeldMax = true;
    bool bDiagnostikButton = false;

    // Handlers (public for the tests that drive the window).
    void cbxBefundetClick() override;
    void miLZEKGZusClick();
    void miAnamDiagClick() { AnamneseEinfuegen(1); }
    void miAnamMedikClick() { AnamneseEinfuegen(2); }
    void miAnamBefundClick() { AnamneseEinfuegen(3); }
    // A double click on a text field: enlarges its field or brings back all four.
    void redDblClick(QTextEdit* edit);
    // A double click on the window or a click on the button panel: maximized and normal in turn.
    void FormDblClick();

protected:
    void NeuenRecordLeeren() override { FelderLoeschen(); }
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QGroupBox* boxOf(const QTextEdit* edit) const;

    QWidget* panButtons = nullptr;
    QLabel* lbZustand = nullptr;
    QComboBox* cbxZustand = nullptr;
    QAction* miLZEKGZus = nullptr;
    QAction* miAnamDiag = nullptr;
    QAction* miAnamMedik = nullptr;
    QAction* miAnamBefund = nullptr;
};

// Installs the factory through which the findings records make their window.
void installParAuswWindow();

} // namespace orv
