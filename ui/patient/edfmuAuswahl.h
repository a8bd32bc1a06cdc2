#pragma once

#include "db/ComponentOwner.h"
#include "db/extdb.h"
#include "db/UAuswWindow.h"

#include <QDialog>

class QFrame;
class QWidget;

namespace orv {

class TfrUAusw;
class TSuperButton;

// The modal window (caption "Untersuchungsauswahl") in which the user picks one examination or training
// of a patient from the list frame frUAusw: show, print, send to the practice system and close, or, in
// emergency mode, assign the chosen emergency ECG to the target patient. The database component makes
// it for its examination selection and the data module for an ambiguous XDT request; the opener reads
// the chosen row from the frame. Enter shows, Escape closes, whether or not these buttons are visible.
class TfmUAusw : public QDialog, public UAuswWindow, public OwnedComponent {
    Q_OBJECT
public:
    // Without buttons, name, target or emergency mode.
    explicit TfmUAusw(QObject* owner);
    TfmUAusw(QObject* owner, TUADlgButtons buttons, const QString& asName, const QString& asZielPatSur,
             bool bNotfallEKG);
    ~TfmUAusw() override;

    QObject* Owner() const override { return owner_; }

    // UAuswWindow
    void SetFrameDataModule(TdmPat* dmPat, TAnwendung awTyp) override;
    void SetColor(TDBColor color) override;
    int ShowModal() override;
    QString GridColumnText(int column) const override;

    TUADlgButtons Schaltflaechen = 0;
    QString asPatName;
    QString asZielPatSur;
    bool bNotfallEKG = false;

    // Handlers (public for the tests).
    void FormShow();
    void bbtnScreenClick();
    void bbtnCloseClick();
    void bbtnDruckenClick();
    void bbtnXDTExportClick();
    void bbtnNotfallEKGClick();
    void frUAuswdbgUListDblClick();
    void frUAuswResize();

    TfrUAusw* frUAusw = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel5 = nullptr;
    TSuperButton* bbtnNotfallEKG = nullptr;
    TSuperButton* bbtnScreen = nullptr;
    TSuperButton* bbtnClose = nullptr;
    TSuperButton* bbtnDrucken = nullptr;
    TSuperButton* bbtnXDTExport = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    bool hat(_TUADlgButton b) const { return (Schaltflaechen & uadbBit(b)) != 0; }
    void zurueckZurZeile(const QString& key);
    // The patient key the list names for its current row; empty without one.
    QString listedPatient() const;

    QObject* owner_;
    QFrame* linie_ = nullptr;
};

// Installs the factory through which the database component and the data module make the window.
void installUAuswWindow();

} // namespace orv
