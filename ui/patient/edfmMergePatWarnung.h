#pragma once

#include "storage/extdbKomplett.h"
#include "ui/patient/MergeFrageDialog.h"

class QLabel;
class QRadioButton;

namespace orv {

class TPatient;

// The question "Hinweis" before an examination is stored for a patient whose record was merged into
// another one: the old and the new patient, and whether the examination goes to the new record (OK)
// or stays with the old one (cancel). Choosing the old record closes at once; Enter presses "OK";
// the close box gives cancel.
class TfmMergePatWarnung : public TMergeFrageDialog, public MergePatWarnungWindow {
    Q_OBJECT
public:
    // owner: the database component (not a widget; the dialog has no parent). Neither patient is owned.
    TfmMergePatWarnung(TExtDB* owner, TPatient* patAlt, TPatient* patNeu);
    ~TfmMergePatWarnung() override;

    int ShowModal() override { return exec(); }

    // The line a patient is shown with: display name, birth date, internal ID and case number; empty
    // parts where the patient has no value. Never raises.
    static QString PatientenZeile(TPatient* patient);

    void FormShow() override;

private:
    TPatient* patAlt_;
    TPatient* patNeu_;
    QLabel* lbPatSrc_ = nullptr;
    QLabel* lbPatDest_ = nullptr;
    QRadioButton* rbtnDestPat_ = nullptr;
    QRadioButton* rbtnSrcPat_ = nullptr;
};

// Installs the factory through which the database component asks the question.
void installMergePatWarnung();

} // namespace orv
