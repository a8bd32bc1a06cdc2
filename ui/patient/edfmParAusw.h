#pragma once

#include "records/ParAuswWindow.h"

#include <QDialog>
#include <QMenu>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QScrollArea;
class QTextEdit;
class QWidget;

namespace orv {

class TDBObject;
class TExtDB;
class TLangzeitEKG;
class TSuperButton;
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
class TfmParAusw : public QDialog, public ParAuswWindow {
    Q_OBJECT
public:
    explicit TfmParAusw(QWidget* owner = nullptr);
    ~TfmParAusw() override;

    // ParAuswWindow
    QObject* control(const QString& name) override;
    void setRecord(TDBObject* record) override { dboAkt = record; }
    int ShowModal() override;
    void setReadOnly(const QString& controlName, bool readOnly) override;
    void setEnabled(const QString& controlName, bool enabled) override;

    // The settings under "\SOFTWARE\Orvelle\ExtDB", missing values written with their default.
    virtual void LadeEinstellungen();
    // The four group boxes two by two over the scroll box, all visible and unaligned.
    virtual void FelderAnordnen();
    // "am" and "durch" follow "Befundet"; a ticked box without a date gets the current date and time.
    virtual void BefundetGeaendert();
    // Empties the single-line edits, spin edits and plain memos and takes the choice from the combo
    // boxes; the rich edits keep their text.
    virtual void FelderLoeschen();

    // "&Rückgängig" only after a change, "&Drucken" only when one of the four texts holds something.
    void KnoepfeAktualisieren();
    // The examination of the record being edited (for the ECG, training-evaluation, blood-pressure and
    // Holter findings), null otherwise.
    TUntersuchung* GetUntersuchung() const;
    // That examination's database component, null without one.
    TExtDB* GetedbUntersuchung() const;
    // The patient's anamnesis texts at the caret: 1 diagnoses, 2 medication, 3 examinations.
    void AnamneseEinfuegen(int nArt);

    // The record being edited (not owned).
    TDBObject* dboAkt = nullptr;
    int nKMBDFormMax = 1;
    bool bKMBDFeldMax = true;
    bool bDiagnostikButton = false;
    // The text field the pop-up was last opened on; null until then.
    QTextEdit* redAktiv = nullptr;
    bool bGeaendert = false;

    // Handlers (public for the tests that drive the window).
    void cbxBefundetClick();
    void cbxPathologischClick();
    void bbtnPrintClick();
    void bbtnUndoClick();
    void bbtnOKClick();
    void bbtnCancelClick();
    void miTextBausteineClick();
    void miLZEKGZusClick();
    void miAnamDiagClick() { AnamneseEinfuegen(1); }
    void miAnamMedikClick() { AnamneseEinfuegen(2); }
    void miAnamBefundClick() { AnamneseEinfuegen(3); }
    // A double click on a text field: enlarges its field or brings back all four.
    void redDblClick(QTextEdit* edit);
    // A double click on the window or a click on the button panel: maximized and normal in turn.
    void FormDblClick();
    // Opens the pop-up on a text field, which becomes the target of its insertions.
    void redContextPopup(QTextEdit* edit, const QPoint& pos);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void reject() override;

private:
    QTextEdit* richEdit(QWidget* parent, QGroupBox*& box, const char* boxName, const char* name,
                        const QString& caption);
    void insertAtCaret(const QString& text);
    QGroupBox* boxOf(const QTextEdit* edit) const;
    bool guarded(const std::function<void()>& handler);

    QScrollArea* ScrollBox1 = nullptr;
    QWidget* ScrollBox1Inhalt = nullptr;
    QWidget* panButtons = nullptr;
    QGroupBox* gbKommentar = nullptr;
    QGroupBox* gbBefund = nullptr;
    QGroupBox* gbMedikation = nullptr;
    QGroupBox* gbDiagnose = nullptr;
    QTextEdit* redKommentar = nullptr;
    QTextEdit* redBefund = nullptr;
    QTextEdit* redMedikation = nullptr;
    QTextEdit* redDiagnose = nullptr;
    QCheckBox* cbxBefundet = nullptr;
    QCheckBox* cbxPathologisch = nullptr;
    QLabel* lbAm = nullptr;
    QLabel* lbDurch = nullptr;
    QLineEdit* edBefundetAm = nullptr;
    QLineEdit* edBefundetDurch = nullptr;
    QLabel* lbZustand = nullptr;
    QComboBox* cbxZustand = nullptr;
    TParAuswPopupMenu* pmTextbausteine = nullptr;
    QAction* miTextBausteine = nullptr;
    QAction* miLZEKGZus = nullptr;
    QAction* miAnamDiag = nullptr;
    QAction* miAnamMedik = nullptr;
    QAction* miAnamBefund = nullptr;
    TSuperButton* bbtnHelp = nullptr;
    TSuperButton* bbtnPrint = nullptr;
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;
    TSuperButton* bbtnUndo = nullptr;
};

// Installs the factory through which the findings records make their window.
void installParAuswWindow();

} // namespace orv
