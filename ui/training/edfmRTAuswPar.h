#pragma once

#include "training/RTAuswWindows.h"

#include <QDialog>
#include <QFrame>

class QStandardItemModel;
class QTableView;

namespace orv {

// The parameters of a new training evaluation: the patient's name, the period (two German date edits)
// and the twelve training kinds in the groups "Pulsgeregelt", "Lastgesteuert", "Laufband", "Stair" and
// "IDE". One builder fills the dialog and the frame alike; every control carries its object name.
void buildRTAuswParControls(QWidget* parent);

// The modal dialog "Neue Reha-Trainings-Auswertung" with OK (1) and "Abbrechen" (2).
class TfmRTAuswParForm : public QDialog, public TfmRTAuswPar {
    Q_OBJECT
public:
    explicit TfmRTAuswParForm(QWidget* owner = nullptr);
    QObject* control(const QString& name) override;
    void setRecord(TRTAuswPar* record) override { rtaPar = record; }
    int ShowModal() override { return exec(); }

    TRTAuswPar* rtaPar = nullptr;
};

// The same controls as a frame in a host's window, with "OK", "Abbrechen", "Rückgängig" and "Hilfe";
// OK and Cancel call the record's callbacks, "Rückgängig" refills the controls from the record.
class TfrRTAuswParFrame : public QFrame, public TfrRTAuswPar {
    Q_OBJECT
public:
    explicit TfrRTAuswParFrame(TRTAuswPar* record);
    QObject* control(const QString& name) override;
    void setRecord(TRTAuswPar* record) override { rtaPar = record; }
    void setParent(QObject* parent) override;
    void setPosition(int left, int top) override { move(left, top); }

    void btnUndoClick();

    TRTAuswPar* rtaPar = nullptr;
};

// The session list "Reha-Trainings-Auswertung Trainingsauswahl": the rows of the in-memory table jvmdRTA
// in the grid dbgRTA, the column "Aktiv" checkable; OK (1) and "Abbrechen" (2).
class TfmRTAuswForm : public QDialog, public TfmRTAusw {
    Q_OBJECT
public:
    explicit TfmRTAuswForm(QWidget* owner = nullptr);
    void clear() override;
    void append(const Zeile& zeile) override;
    int ShowModal() override { return exec(); }

    QStandardItemModel* jvmdRTA = nullptr;
    QTableView* dbgRTA = nullptr;
};

void installRTAuswWindows();

} // namespace orv
