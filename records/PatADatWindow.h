#pragma once

#include "records/edcPatADat.h"

#include <QString>

#include <functional>
#include <memory>

namespace orv {

// The anamnesis sheet (TfmPatADat) as its record drives it: the record tells it which record it
// edits, gives it its caption and place, fills it from the four stored records, shows it modally
// (1 OK, 2 cancel), reads it back and asks it for the three summary texts, which it builds from its
// controls. Logic reaches the sheet only through this interface; the window layer implements it and
// installs a factory.
class PatADatWindow {
public:
    virtual ~PatADatWindow() = default;

    // The record being edited or rendered (its undo refills the sheet through it); not owned.
    virtual void setRecord(TPatADat* record) = 0;
    virtual void setCaption(const QString& caption) = 0;
    // Centred on the screen when left or top is below -999998 (no stored position), else at left
    // and top on the desktop.
    virtual void place(int left, int top) = 0;
    virtual int ShowModal() = 0;

    // Sets the controls from the records, in the order diagnoses, medication, echocardiography,
    // exercise ECG; no diagnoses record leaves those controls alone.
    virtual void FelderFuellen(const TDiagnosenStruct* diagnosen, const TMedikamenteStruct& medikamente,
                               const TBEKGStruct& bekg, const TEchoStruct& echo) = 0;
    // Writes the controls into the records, same order. Raises Error, having written nothing, when a
    // text cannot be stored (the message names the field).
    virtual void FelderLesen(TDiagnosenStruct* diagnosen, TMedikamenteStruct& medikamente, TBEKGStruct& bekg,
                             TEchoStruct& echo) = 0;

    // The summaries, from the current state of the controls; empty when nothing of them is ticked.
    virtual QString ErzeugeDiagnosenText() = 0;
    virtual QString ErzeugeMedikationText() = 0;
    virtual QString ErzeugeUntersuchungenText() = 0;
};

using PatADatWindowFactory = std::function<std::unique_ptr<PatADatWindow>()>;

// Installs the factory for the process (an empty function: none) and returns the one installed before.
PatADatWindowFactory setPatADatWindowFactory(PatADatWindowFactory factory);
// A new, unshown sheet from the installed factory, or null when none is installed.
std::unique_ptr<PatADatWindow> createPatADatWindow();

} // namespace orv
