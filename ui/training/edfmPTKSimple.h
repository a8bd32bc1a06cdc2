#pragma once

#include "training/PatTrKDatWindows.h"

#include <QDialog>

namespace orv {

class TSuperButton;

// The test-kind chooser: a small borderless window of five test kinds and "Abbrechen"; the training key
// data turn the button's result into the training kind. Only the kinds in ErlaubteButtons can be chosen.
class TfmPatTrKDatSimple : public QDialog, public PatTrKDatChooser {
    Q_OBJECT
public:
    explicit TfmPatTrKDatSimple(QWidget* parent = nullptr);

    // PatTrKDatChooser
    void SetPosition(int top, int left) override { move(left, top); }
    void SetSimpleButtons(TPTKSButtons buttons) override { ErlaubteButtons = buttons; }
    int ShowModal() override { return exec(); }

    TPTKSButtons ErlaubteButtons;

    void FormShow();
    void mlbtnPSSFRClick() { done(6); }
    void mlbtnPSSLBClick() { done(7); }
    void mlbtnLTFRClick() { done(4); }
    void mlbtnLTLBClick() { done(5); }
    void mlbtnIPNClick() { done(1); }
    void mlbtnCancelClick() { done(2); }

public slots:
    void reject() override { mlbtnCancelClick(); }

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace orv
