#pragma once

#include "db/DBEnums.h"
#include "training/RTAuswWindows.h"

#include <QDate>
#include <QDialog>

#include <functional>

namespace orv {

class TSuperButton;

// The parameters of a new training evaluation: the patient's name (bold), the period (two date edits in
// the German short date format, group "Zeitraum") and the twelve training kinds in the groups
// "Pulsgeregelt", "Lastgesteuert", "Laufband", "IDE" and "Stair", white on the training windows' dark
// background. One builder makes them for the dialog and the frame alike; every control carries its
// object name.
void buildRTAuswParControls(QWidget* parent);

// What the dialog and the frame do alike with those controls.
class RTAuswParFelder {
public:
    explicit RTAuswParFelder(QWidget* host) : host_(host) {}
    virtual ~RTAuswParFelder() = default;

    // Stores the application kind; nothing else depends on it here.
    virtual void SetawTyp(TAnwendung aw) { awTyp = aw; }
    // The defaults: dedBeginn today minus "RTADefBeginnOffset", every other date edit today minus
    // "RTADefEndeOffset" (missing values written back with 28 and 0; both 0 when the settings key cannot
    // be opened); plain edits, spin edits and memos emptied, combo boxes without choice, check boxes off.
    virtual void EditFelderLeeren();
    // "&Rückgängig": a new record gets the defaults, a stored one its stored period and kinds again.
    void Rueckgaengig(TRTAuswPar* record);

    TAnwendung awTyp = awKeine;
    // Today, for the default period (the tests fix it).
    std::function<QDate()> fnHeute = [] { return QDate::currentDate(); };

protected:
    // Fills the controls from a stored record; the dialog and the frame reach them differently.
    virtual void FelderAusRecord(TRTAuswPar& record) = 0;

private:
    QWidget* host_;
};

// The modal dialog "Neue Reha-Trainings-Auswertung" with "&Rückgängig", "&OK" (1; closes only when the
// record's mandatory fields are filled), "&Abbrechen" (2) and the invisible "&Hilfe". Enter is OK and
// Escape cancel wherever the focus is.
class TfmRTAuswParForm : public QDialog, public TfmRTAuswPar, public RTAuswParFelder {
    Q_OBJECT
public:
    explicit TfmRTAuswParForm(QWidget* owner = nullptr);
    QObject* control(const QString& name) override;
    void setRecord(TRTAuswPar* record) override { rtaPar = record; }
    int ShowModal() override;

    void bbtnUndoClick() { Rueckgaengig(rtaPar); }
    void bbtnOKClick();
    void bbtnCancelClick() { done(2); }

    // The record being edited (not owned).
    TRTAuswPar* rtaPar = nullptr;

protected:
    void FelderAusRecord(TRTAuswPar& record) override;
    void reject() override { bbtnCancelClick(); }

private:
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;
};

// Installs the factories of the parameter dialog, the parameter frame and the session list.
void installRTAuswWindows();

} // namespace orv
