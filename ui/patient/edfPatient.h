#pragma once

#include "records/PatientWindow.h"
#include "ui/patient/PatientMasterData.h"

#include <QDialog>

namespace orv {

// The modal patient dialog "Patient": one patient's master data in a scroll box of a compact (420)
// and a detailed (888) width, with undo, OK and cancel under it. The patient record binds its
// properties to the controls, fills them, shows the dialog and reads them back; the dialog stores
// nothing but its "Details" state. Enter confirms and Escape cancels wherever the focus is; closing
// with OK is refused while a mandatory field is empty.
//
// Every control carries its object name; the tests find them by it.
class TfmPatient : public QDialog, public PatientDialog {
    Q_OBJECT
public:
    explicit TfmPatient(QWidget* owner = nullptr);
    ~TfmPatient() override;

    // PatientDialog
    QObject* control(const QString& name) override { return form_.control(name); }
    void setPatient(TPatient* patient) override { form_.patAkt = patient; }
    void SetbGenExtId(bool bGenExtId) override { form_.SetbGenExtId(bGenExtId); }
    void SetawTyp(TAnwendung awTyp) override { form_.SetawTyp(awTyp); }
    void place(int left, int top) override;
    int ShowModal() override;

    TAnwendung awTyp() const { return form_.awTyp; }
    bool bGenExtId() const { return form_.bGenExtId; }
    TPatient* patAkt() const { return form_.patAkt; }

    virtual void FelderLoeschen() { form_.FelderLoeschen(); }
    // Applies the "Details" state: client width 888 or 420, centred again when the dialog centres
    // itself, and the state stored.
    void ErweitertAnwenden();

    // Handlers.
    void FormShow();
    // Whether the dialog may close with the result it is closing with.
    bool FormCloseQuery(int result);
    void sbtnErweitertClick();
    void bbtnOKClick();
    void bbtnCancelClick();

    PatientMasterData& form() { return form_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void reject() override;

private:
    PatientMasterData form_;
    bool centred_ = true;
};

// Installs the factory through which the patient record makes its dialog.
void installPatientDialog();

} // namespace orv
