#pragma once

#include "training/PatTrKDatWindows.h"

#include <QDialog>

class QLineEdit;

namespace orv {

// "Autorisierung erforderlich!": asks for the pass phrase before protected training key data are
// stored. The window holds no pass phrase; the record compares what was typed.
class TfmPasswordDlg : public QDialog, public PasswordDialog {
    Q_OBJECT
public:
    explicit TfmPasswordDlg(QWidget* parent = nullptr);
    ~TfmPasswordDlg() override;

    // PasswordDialog
    int ShowModal() override;
    QString Password() const override;

    void OKBtnClick() { done(1); }
    void CancelBtnClick() { done(2); }

public slots:
    void reject() override { CancelBtnClick(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* edPassword_ = nullptr;
};

} // namespace orv
