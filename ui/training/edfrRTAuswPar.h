#pragma once

#include "ui/training/edfmRTAuswPar.h"

#include <QFrame>

class QToolButton;

namespace orv {

// The parameter controls as a frame in a host's window, with the buttons "&Rückgängig", "&OK",
// "&Abbrechen" and "&Hilfe" (flat, colour 5855577, white text). OK and Cancel call the callbacks the
// record installs, each only when installed; "&Rückgängig" refills the controls itself (the defaults for
// a new record, else the stored values); the undo and help callbacks are kept but not called.
class TfrRTAuswParFrame : public QFrame, public TfrRTAuswPar, public RTAuswParFelder {
    Q_OBJECT
public:
    explicit TfrRTAuswParFrame(TRTAuswPar* record = nullptr);
    QObject* control(const QString& name) override;
    void setRecord(TRTAuswPar* record) override { rtaPar = record; }
    void setParent(QObject* parent) override;
    void setPosition(int left, int top) override { move(left, top); }

    void btnUndoClick() { Rueckgaengig(rtaPar); }
    void btnOKClick();
    void btnCancelClick();

    // The record being edited (not owned).
    TRTAuswPar* rtaPar = nullptr;

protected:
    void FelderAusRecord(TRTAuswPar& record) override;
};

} // namespace orv
