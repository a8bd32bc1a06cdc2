#pragma once

#include "db/DBEnums.h"

#include <QDialog>

class QScrollArea;

namespace orv {

class TDBObject;
class TSuperButton;

// The template of the host programs' record-edit dialogs: a scroll box for the derived dialog's edit
// controls and the buttons OK, cancel, undo and help. Enter anywhere acts as OK and Escape as cancel;
// OK closes only once the record's mandatory fields are filled.
class TfmDBOObject : public QDialog {
    Q_OBJECT
public:
    explicit TfmDBOObject(QWidget* parent = nullptr);
    ~TfmDBOObject() override;

    virtual void SetawTyp(TAnwendung a);
    // Clears every edit, spin edit and memo of the window; combo boxes lose their choice.
    virtual void EditFelderLeeren();

    void bbtnOKClick(QObject* Sender);
    void bbtnCancelClick(QObject* Sender);
    // A new record gets its controls cleared, a stored one refilled from its values.
    void bbtnUndoClick(QObject* Sender);

    TAnwendung awTyp = awKeine;
    // The record being edited; set by the derived dialog, not owned.
    TDBObject* dboObject = nullptr;

    QScrollArea* ScrollBox1 = nullptr;
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;
    TSuperButton* bbtnUndo = nullptr;
    TSuperButton* bbtnHelp = nullptr;

public slots:
    // The close check: with a record and the result OK the window closes only when its
    // MussFelderChecken passes.
    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace orv
