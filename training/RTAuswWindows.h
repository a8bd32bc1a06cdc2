#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace orv {

class MemoryDataSet;
class TExtDB;
class TRTAuswPar;

// The controls the parameter record of a training evaluation drives, by object name: the label
// lbPatName, the date edits dedBeginn and dedEnde, and one check box per training kind (cbxPSS,
// cbxPImpuls, cbxPRampenIntervall, cbxLKonstant, cbxLImpuls, cbxLRampenIntervall, cbxFLP, cbxLBKonstant,
// cbxLBPSS, cbxStairKG, cbxIDEA, cbxIDEB). Logic reaches the windows only through these interfaces; the
// training windows implement them and install the factories.
class RTAuswParControls {
public:
    virtual ~RTAuswParControls() = default;
    // The control of that object name; null when there is none.
    virtual QObject* control(const QString& name) = 0;
    virtual void setRecord(TRTAuswPar* record) = 0;
};

// The dialog "Neue Reha-Trainings-Auswertung": shown modally it returns its modal result (1 OK).
class TfmRTAuswPar : public RTAuswParControls {
public:
    virtual int ShowModal() = 0;
};

// The same controls as a frame a host embeds in a window of its own. Its OK and Cancel buttons call
// their callbacks when assigned; its own Undo button refills the controls.
class TfrRTAuswPar : public RTAuswParControls {
public:
    // A frame freed by its host (its parent window closing, say) tells the record that edits it, so
    // that the record never reaches for it again.
    ~TfrRTAuswPar() override;

    using Callback = std::function<void(QObject* sender)>;
    // Embeds the frame in `parent` (a widget of the host) at left/top.
    virtual void setParent(QObject* parent) = 0;
    virtual void setPosition(int left, int top) = 0;

    Callback OnOKClick;
    Callback OnCancelClick;
    Callback OnUndoClick;
    Callback OnHelpClick;
    // The record whose handlers the callbacks are (not owned); set and cleared by that record.
    TRTAuswPar* rtaBearbeiter = nullptr;
};

// The session list "Reha-Trainings-Auswertung Trainingsauswahl" of an evaluation's content: the caller
// fills the window's in-memory table jvmdRTA (open and empty when the window is made) with the fields
// "Nummer" (64-bit integer), "Datum", "Uhrzeit", "Trainingsphasendauer", "Trainingsart" (texts of 20, the
// last three read-only) and "Aktiv" (boolean); shown modally the window returns its modal result.
class TfmRTAusw {
public:
    virtual ~TfmRTAusw() = default;
    virtual MemoryDataSet& GetjvmdRTA() = 0;
    virtual int ShowModal() = 0;
};

using TfmRTAuswParFactory = std::function<std::unique_ptr<TfmRTAuswPar>()>;
// The frame belongs to the host's window once embedded; EditFrameLoeschen frees it.
using TfrRTAuswParFactory = std::function<TfrRTAuswPar*(TExtDB* owner, TRTAuswPar* record)>;
using TfmRTAuswFactory = std::function<std::unique_ptr<TfmRTAusw>()>;

// Install a factory for the process (an empty function: none) and return the one installed before.
TfmRTAuswParFactory setTfmRTAuswParFactory(TfmRTAuswParFactory factory);
TfrRTAuswParFactory setTfrRTAuswParFactory(TfrRTAuswParFactory factory);
TfmRTAuswFactory setTfmRTAuswFactory(TfmRTAuswFactory factory);
// A new window from the installed factory, or null when none is installed.
std::unique_ptr<TfmRTAuswPar> createTfmRTAuswPar();
TfrRTAuswPar* createTfrRTAuswPar(TExtDB* owner, TRTAuswPar* record);
std::unique_ptr<TfmRTAusw> createTfmRTAusw();

} // namespace orv
