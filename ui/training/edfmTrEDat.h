#pragma once

#include "training/TrEDatWindow.h"
#include "ui/patient/FindingsDialog.h"

class QComboBox;

namespace orv {

class TUTrEDat;

// The findings window of one training session (caption "Training", 687 by 509): the findings window of
// the examinations with the patient's subjective exertion on the Borg scale 6 to 20 or on the modified
// scale (gbBorg; the two lists one over the other, only the scale in use visible), the text-module
// pop-up with "Textbausteine" only, and "&Hilfe" shown without action. The record fills it, shows it and
// reads it back; OK closes only when the record's mandatory fields are filled. Enter anywhere is OK,
// the rich edits included, and Escape cancels.
//
// Every control carries its object name; the tests find them by it.
class TfmTrEDatForm : public FindingsDialog, public TfmTrEDat {
    Q_OBJECT
public:
    explicit TfmTrEDatForm(QWidget* owner = nullptr);
    ~TfmTrEDatForm() override;

    // Empties the single-line edits and takes the choice from the Borg lists (the texts stay).
    virtual void EditFelderLeeren();
    // "am" and "durch" with their edits enabled exactly when "Befundet" is ticked; ticking it on a
    // session without a findings date puts in the current date and time (a stored date stays).
    virtual void BefundetAnzeigen();

    // The session the findings belong to and its database component; null without one.
    TUntersuchung* GetUntersuchung() const override;
    TExtDB* GetedbUntersuchung() const override;

    void cbxBefundetClick() override;

protected:
    void NeuenRecordLeeren() override { EditFelderLeeren(); }
    void showEvent(QShowEvent* event) override;

private:
    QGroupBox* gbBorg = nullptr;
    QComboBox* cbxBorgOrg = nullptr;
    QComboBox* cbxBorgMod = nullptr;
};

// Installs the factory through which the session results make their findings window.
void installTrEDatWindow();

} // namespace orv
