#pragma once

#include "db/ComponentOwner.h"

#include <QDialog>

namespace orv {

class TfrTrGrAusw;
class TSuperButton;

// "Trainingsgruppen": the modal dialog in which the user picks one training group from the embedded
// group list. Enter and "&Auswählen" close it with OK (1), Escape and "&Schließen" with cancel (2); the
// opener takes field 0 of the frame's current row.
class TfmTrGrAuswahl : public QDialog, public OwnedComponent {
    Q_OBJECT
public:
    // owner: the database component that opens the window. It is stored before the frame is built,
    // whose constructor already looks the component up.
    explicit TfmTrGrAuswahl(QObject* owner);
    ~TfmTrGrAuswahl() override;

    QObject* Owner() const override { return owner_; }

    void FormShow();
    void bbtnScreenClick();
    void bbtnCloseClick();
    void bbtnDruckenClick();

    QWidget* Panel1 = nullptr;
    TfrTrGrAusw* frTrGrAusw = nullptr;
    TSuperButton* bbtnScreen = nullptr;
    TSuperButton* bbtnClose = nullptr;
    TSuperButton* bbtnDrucken = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window as wide as its frame, which "Details" widens and narrows.
    void frameBreiteFolgen();
    template <typename Fn> void geschuetzt(Fn&& fn);

    QObject* owner_;
};

// The group selection window as the database component sees it (installed by installTrainingWindows).
void installTrGrAuswahlWindow();

} // namespace orv
