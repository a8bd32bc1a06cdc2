#pragma once

#include "training/TrEDatWindow.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QTextEdit;

namespace orv {

class TDBObject;
class TSuperButton;
class TUTrEDat;
class TUntersuchung;

// The findings window of one training session (caption "Training"): the four findings texts (comment,
// findings, medication, diagnosis) with text modules on their context menu, findings done with date and
// reporter, the pathological flag, and the patient's subjective exertion on the Borg scale 6 to 20 or on
// the modified scale, the two lists one over the other. The record fills it, shows it and reads it back;
// OK closes only when the record's mandatory fields are filled. Enter anywhere is OK, Escape cancels.
//
// Every control carries its object name; the tests find them by it.
class TfmTrEDatForm : public QDialog, public TfmTrEDat {
    Q_OBJECT
public:
    explicit TfmTrEDatForm(QWidget* owner = nullptr);
    ~TfmTrEDatForm() override;

    // ParAuswWindow
    QObject* control(const QString& name) override;
    void setRecord(TDBObject* record) override { dboAkt = record; }
    int ShowModal() override;
    void setReadOnly(const QString& controlName, bool readOnly) override;
    void setEnabled(const QString& controlName, bool enabled) override;

    // Empties the single-line edits and takes the choice from the Borg lists (the texts stay).
    virtual void EditFelderLeeren();
    // "am" and "durch" with their edits enabled exactly when "Befundet" is ticked; ticking it on a
    // session without a findings date puts in the current date and time.
    virtual void BefundetAnzeigen();
    // "Rückgängig" only after a change, "Drucken" only when one of the four texts holds something.
    virtual void KnoepfeAktualisieren();

    // The session's database component (text modules), null without one.
    // The session the findings belong to and its database component; null without one.
    TUntersuchung* GetUntersuchung() const;
    TExtDB* GetedbUntersuchung() const;

    // The record being edited (not owned).
    TDBObject* dboAkt = nullptr;
    // The text field the text-module menu was last opened on.
    QTextEdit* redAktiv = nullptr;
    // The user changed something since the window was filled.
    bool bGeaendert = false;

    // Handlers (public for the tests that drive the window).
    void cbxBefundetClick();
    void cbxPathologischClick();
    void bbtnPrintClick();
    void bbtnUndoClick();
    void bbtnOKClick();
    void bbtnCancelClick();
    void miTextBausteineClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    QTextEdit* richEdit(QWidget* parent, const char* box, const char* name, const QString& caption, int x,
                        int y, int w, int h);
    void openTextModules(QTextEdit* edit, const QPoint& pos);

    QScrollArea* ScrollBox1 = nullptr;
    QTextEdit* redBefund = nullptr;
    QTextEdit* redDiagnose = nullptr;
    QTextEdit* redMedikation = nullptr;
    QTextEdit* redKommentar = nullptr;
    QCheckBox* cbxBefundet = nullptr;
    QCheckBox* cbxPathologisch = nullptr;
    QLabel* lbAm = nullptr;
    QLabel* lbDurch = nullptr;
    QLineEdit* edBefundetAm = nullptr;
    QLineEdit* edBefundetDurch = nullptr;
    QGroupBox* gbBorg = nullptr;
    QComboBox* cbxBorgOrg = nullptr;
    QComboBox* cbxBorgMod = nullptr;
    QMenu* pmTextbausteine = nullptr;
    TSuperButton* bbtnPrint = nullptr;
    TSuperButton* bbtnUndo = nullptr;
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;
    TSuperButton* bbtnHelp = nullptr;
};

// Installs the factory through which the session results make their findings window.
void installTrEDatWindow();

} // namespace orv
