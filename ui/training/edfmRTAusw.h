#pragma once

#include "db/DBEnums.h"
#include "platform/MemoryDataSet.h"
#include "training/RTAuswWindows.h"

#include <QDialog>

namespace orv {

class TExtDBGrid;
class TSuperButton;

// The session list "Reha-Trainings-Auswertung Trainingsauswahl": the in-memory table jvmdRTA in the data
// grid dbgRTA, its columns made from the fields; "Aktiv" is a check box a click or the space bar turns,
// "Uhrzeit", "Trainingsphasendauer" and "Trainingsart" cannot be edited. "&OK" gives 1 and "&Abbrechen" 2,
// "&Rückgängig" and "&Hilfe" do nothing; Enter is OK and Escape cancel wherever the focus is.
class TfmRTAuswForm : public QDialog, public TfmRTAusw {
    Q_OBJECT
public:
    explicit TfmRTAuswForm(QWidget* owner = nullptr);
    ~TfmRTAuswForm() override;
    MemoryDataSet& GetjvmdRTA() override { return jvmdRTA; }
    int ShowModal() override;
    // Nothing to reset in a list the caller fills; the application kind is only stored.
    virtual void EditFelderLeeren() {}
    virtual void SetawTyp(TAnwendung aw) { awTyp = aw; }

    void bbtnOKClick() { done(1); }
    void bbtnCancelClick() { done(2); }
    // Turns "Aktiv" of a shown session.
    void AktivUmschalten(int row);

    MemoryDataSet jvmdRTA;
    TExtDBGrid* dbgRTA = nullptr;
    TAnwendung awTyp = awKeine;

protected:
    void reject() override { bbtnCancelClick(); }

private:
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;
};

} // namespace orv
