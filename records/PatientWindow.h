#pragma once

#include "db/DBEnums.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace orv {

class TExtDB;
class TPatient;

// The patient dialog (TfmPatient) and the patient frame (TfrPatient) as the patient record drives them.
// Both carry the same controls under the same object names (edExtID, edName, cbxGeschlecht,
// jvdedGebDatum, ...); the last examination is the edit edLetzteU in the dialog and the label lbLetzteU
// in the frame. Logic reaches the windows only through these interfaces; the window layer implements
// them and installs the factories.
class PatientWindowBase {
public:
    virtual ~PatientWindowBase() = default;
    // The control of that object name; null when the window has none.
    virtual QObject* control(const QString& name) = 0;
    // The patient shown (its undo, referrer and anamnesis buttons work on it); not owned.
    virtual void setPatient(TPatient* patient) = 0;
    // Whether external IDs are generated (bold label; an empty external ID gets a new one when shown).
    virtual void SetbGenExtId(bool bGenExtId) = 0;
};

// The modal dialog: lives only while TPatient::Edit runs.
class PatientDialog : public PatientWindowBase {
public:
    // Sets the dialog up once for the application kind (labels, hidden controls).
    virtual void SetawTyp(TAnwendung awTyp) = 0;
    // Centred on the screen when left or top is below -999998 (no stored position), else at left and
    // top on the desktop.
    virtual void place(int left, int top) = 0;
    // 1 OK, 2 cancel; closing with OK is refused while the patient's MussFelderChecken fails.
    virtual int ShowModal() = 0;
};

// The frame a host program embeds in a window of its own. Its OK, cancel, undo and help buttons call
// the events the patient hands it; its own undo button restores the fields by itself.
class PatientFrame : public PatientWindowBase {
public:
    struct Events {
        std::function<void()> onOK;
        std::function<void()> onCancel;
        std::function<void()> onUndo;
        std::function<void()> onHelp;
    };
    using ResizeHandler = std::function<void(PatientFrame* sender)>;

    // Clears all edits, memos and choices.
    virtual void FelderLoeschen() = 0;
    // Applies the stored "Details" state to size and scroll bars (and stores it).
    virtual void ErweitertAnwenden() = 0;
    // Puts the frame into the host's control (a widget of the host window).
    virtual void setParentControl(QObject* parent) = 0;
    virtual void move(int left, int top) = 0;
    virtual void setResizeHandler(ResizeHandler handler) = 0;
    virtual void setEvents(Events events) = 0;
};

using PatientDialogFactory = std::function<std::unique_ptr<PatientDialog>()>;
// owner: the patient's database component (may be null); patient: the patient it shows.
using PatientFrameFactory = std::function<std::unique_ptr<PatientFrame>(TExtDB* owner, TPatient* patient)>;

// Install the factory for the process (an empty function: none) and return the one installed before.
PatientDialogFactory setPatientDialogFactory(PatientDialogFactory factory);
PatientFrameFactory setPatientFrameFactory(PatientFrameFactory factory);
// A new, unshown window from the installed factory, or null when none is installed.
std::unique_ptr<PatientDialog> createPatientDialog();
std::unique_ptr<PatientFrame> createPatientFrame(TExtDB* owner, TPatient* patient);

} // namespace orv
