#pragma once

#include "db/extdb.h"

#include <QDialog>

class QTableWidget;

namespace orv {

class TSuperButton;

// "Datenbank auswählen": the list of alternative databases of this workstation (configuration key
// "\SOFTWARE\Orvelle\ExtDB\AltDB": "nAltDBCount" and the numbered "asAltDBBeschreibung%02i",
// "asAltDBName%02i", "asAltDBRAWPath%02i"), one row each; OK takes the current row.
class TfmAskAltDB : public QDialog, public AskAltDBDialog {
    Q_OBJECT
public:
    explicit TfmAskAltDB(QWidget* parent = nullptr);

    // AskAltDBDialog
    bool Execute() override;
    QString GetasDBName() const override { return asDBName; }
    QString GetasBeschreibung() const override { return asBeschreibung; }
    QString GetasRAWPath() const override { return asRAWPath; }

    // Fills the grid from the configuration (the window does it when it is shown).
    void FormShow();
    void btnOKClick();
    void btnCancelClick();

    QTableWidget* sgDB = nullptr;
    TSuperButton* btnOK = nullptr;
    TSuperButton* btnCancel = nullptr;

    QString asDBName;
    QString asBeschreibung;
    QString asRAWPath;
    qint32 nAnzahl = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setRowCount(int rows);
    bool filled_ = false;
};

// Lets the database component open this window when the user is to choose the alternative database.
void installAskAltDBDialog();

} // namespace orv
