#pragma once

#include "db/PatientLock.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace orv {

// The window of a save that waits for another workstation: the status text, the seconds waited out of
// the most the wait takes, and "Abbrechen" (not for a wait that cannot be given up). It blocks the other
// windows of the program while it is shown, so that nothing else is started on the database meanwhile, and it
// is repainted while the wait lasts.
class LockWaitDialog : public QDialog, public LockWaitWindow {
    Q_OBJECT
public:
    LockWaitDialog(const QString& text, int bound, QWidget* parent = nullptr);
    ~LockWaitDialog() override;

    void Gewartet(int seconds) override;
    bool Abgebrochen() const override { return abgebrochen_; }
    void AbbrechenAnbieten(bool angeboten) override;

protected:
    // The close box gives the wait up, as "Abbrechen" does.
    void reject() override;

private:
    int bound_;
    bool abgebrochen_ = false;
    bool angeboten_ = true;
    QLabel* lblGewartet_ = nullptr;
    QPushButton* btnAbbrechen_ = nullptr;
};

// Installs the factory through which the waiting logic shows the window.
void installLockWaitDialog();

} // namespace orv
