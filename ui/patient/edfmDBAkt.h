#pragma once

#include "db/DBAktDialog.h"

#include <QDialog>

namespace orv {

class TMultiRadioButton;
class TSuperButton;

// "Datenbankaktualisierung": the structure of the database must be updated and the suite's other
// programs must be closed on every workstation. The user retries (6), goes on without the update (7)
// or ends the program (2); OK without a choice keeps the dialog open, the close box means "end".
class TfmDBAkt : public QDialog, public DBAktDialog {
    Q_OBJECT
public:
    explicit TfmDBAkt(QWidget* parent = nullptr);

    // DBAktDialog: shows the dialog modally with the recommended choice checked.
    int ShowModal() override;

    void bbtnOKClick();

    TMultiRadioButton* mrbAkt = nullptr;
    TMultiRadioButton* mrbKeineAkt = nullptr;
    TMultiRadioButton* mrbEnde = nullptr;
    TSuperButton* bbtnOK = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool closingByResult_ = false;
};

// Lets the schema update ask for exclusive access with this dialog.
void installDBAktDialog();

} // namespace orv
