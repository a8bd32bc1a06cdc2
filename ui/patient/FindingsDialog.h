#pragma once

#include "records/ParAuswWindow.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTextEdit;

namespace orv {

class TDBObject;
class TExtDB;
class TParAuswPopupMenu;
class TSuperButton;
class TUntersuchung;

// What the findings windows of examinations and of training sessions share: the dark window with the
// scroll box ScrollBox1, the four rich edits in their group boxes (Kommentar, Befund, Medikation,
// Diagnose) with the owner-drawn text-module pop-up pmTextbausteine ("Textbausteine"), the row
// "Befundet" / "am" / "durch" / "Pathologisch", the buttons "&Drucken", "&Rückgängig", "&Hilfe", "&OK"
// and "&Abbrechen", change tracking with the button states, print, undo, OK only with the record's
// mandatory fields filled, and Escape (and, where the window takes it, Enter) from every control. The
// windows place the controls and add their own.
class FindingsDialog : public QDialog, public virtual ParAuswWindow {
    Q_OBJECT
public:
    ~FindingsDialog() override;

    // ParAuswWindow
    QObject* control(const QString& name) override;
    void setRecord(TDBObject* record) override { dboAkt = record; }
    int ShowModal() override;
    void setReadOnly(const QString& controlName, bool readOnly) override;
    void setEnabled(const QString& controlName, bool enabled) override;

    // "&Rückgängig" only after a change, "&Drucken" only when one of the four texts holds something.
    virtual void KnoepfeAktualisieren();
    // The examination of the record being edited, null when there is none (print and text modules then
    // do nothing).
    virtual TUntersuchung* GetUntersuchung() const = 0;
    // That examination's database component, null without one.
    virtual TExtDB* GetedbUntersuchung() const;

    // The record being edited (not owned).
    TDBObject* dboAkt = nullptr;
    // The text field the pop-up was last opened on; null until then.
    QTextEdit* redAktiv = nullptr;
    // The user changed something since the window was filled.
    bool bGeaendert = false;

    // Handlers (public for the tests that drive the window).
    virtual void cbxBefundetClick() = 0;
    void cbxPathologischClick();
    void bbtnPrintClick();
    void bbtnUndoClick();
    void bbtnOKClick();
    void bbtnCancelClick();
    void miTextBausteineClick();
    // Opens the pop-up on a text field, which becomes the target of its insertions.
    void redContextPopup(QTextEdit* edit, const QPoint& pos);

protected:
    // enterIsOK: Enter anywhere performs "&OK" (else it stays a line break in the texts).
    FindingsDialog(QWidget* owner, const QString& objectName, const QString& caption, bool enterIsOK);

    // The five buttons on `parent`, 113 by 30 pixels, at the given top.
    void KnoepfeAnlegen(QWidget* parent, int top);
    // Every control made so far previews its keys through the window; the windows call it last.
    void TastenVorschau();
    // "am" and "durch" with their edits enabled exactly when "Befundet" is ticked; a ticked box without a
    // date gets the current date and time (a stored date stays).
    void BefundetZustand();
    // Empties the single-line edits, spin edits and plain memos and takes the choice from the combo boxes;
    // the rich edits keep their text.
    void EinfacheFelderLeeren();
    // What undo does to a record that was never stored.
    virtual void NeuenRecordLeeren() = 0;
    // Inserts at the caret of redAktiv (a CR LF becomes one line break); an empty text changes nothing.
    void insertAtCaret(const QString& text);
    // Runs a handler; an exception is shown in the "Fehler" box instead of leaving the event loop.
    bool guarded(const std::function<void()>& handler);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

    QScrollArea* ScrollBox1 = nullptr;
    QWidget* ScrollBox1Inhalt = nullptr;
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
    TParAuswPopupMenu* pmTextbausteine = nullptr;
    QAction* miTextBausteine = nullptr;
    TSuperButton* bbtnPrint = nullptr;
    TSuperButton* bbtnUndo = nullptr;
    TSuperButton* bbtnHelp = nullptr;
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;

private:
    QTextEdit* richEdit(QGroupBox*& box, const char* boxName, const char* name, const QString& caption);

    bool enterIsOK_;
};

} // namespace orv
