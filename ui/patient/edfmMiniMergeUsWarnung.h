#pragma once

#include "storage/extdbKomplett.h"
#include "ui/patient/MergeFrageDialog.h"

class QRadioButton;

namespace orv {

// The question "Hinweis" before an examination is transferred into the central database again:
// transfer again (OK) or not (cancel, recommended and selected on show). Choosing either radio button
// closes at once with its answer; Enter presses "OK"; the close box gives cancel.
class TfmMiniMergeUsWarnung : public TMergeFrageDialog, public MiniMergeUsWarnungWindow {
    Q_OBJECT
public:
    explicit TfmMiniMergeUsWarnung(TExtDB* owner = nullptr);
    ~TfmMiniMergeUsWarnung() override;

    int ShowModal() override { return exec(); }

    void FormShow() override;

private:
    QRadioButton* rbtnExport_ = nullptr;
    QRadioButton* rbtnNoExport_ = nullptr;
};

// Installs the factory through which the database component asks the question.
void installMiniMergeUsWarnung();

} // namespace orv
