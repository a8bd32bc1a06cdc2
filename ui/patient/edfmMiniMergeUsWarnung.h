#pragma once

#include "storage/extdbKomplett.h"

#include <QDialog>

class QRadioButton;

namespace orv {

class TSuperButton;

// The question "Hinweis" before an examination is transferred into the central database again:
// transfer again (OK) or not (cancel, recommended and selected on show). Choosing either radio button
// closes at once with its answer; Enter presses "OK"; the close box gives cancel.
class TfmMiniMergeUsWarnung : public QDialog, public MiniMergeUsWarnungWindow {
    Q_OBJECT
public:
    explicit TfmMiniMergeUsWarnung(TExtDB* owner = nullptr);
    ~TfmMiniMergeUsWarnung() override;

    int ShowModal() override { return exec(); }

    void FormShow();
    void bbtnOKClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QRadioButton* rbtnExport_ = nullptr;
    QRadioButton* rbtnNoExport_ = nullptr;
    TSuperButton* bbtnOK_ = nullptr;
};

// Installs the factory through which the database component asks the question.
void installMiniMergeUsWarnung();

} // namespace orv
