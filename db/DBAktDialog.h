#pragma once

#include <functional>
#include <memory>

namespace orv {

// The exclusive-access dialog of the schema update (TfmDBAkt): it asks the user to close the suite's
// other programs and returns what to do. Logic reaches it only through this interface; the window
// layer implements it and installs a factory.
class DBAktDialog {
public:
    // Modal results of ShowModal.
    enum : int {
        ResultNone = 0,     // nothing chosen: the dialog is shown again
        ResultQuit = 2,     // end the program (also the close box)
        ResultRetry = 6,    // others have been closed: count again
        ResultContinue = 7, // go on without the update
    };
    virtual ~DBAktDialog() = default;
    virtual int ShowModal() = 0;
};

using DBAktDialogFactory = std::function<std::unique_ptr<DBAktDialog>()>;

// Installs the factory for the process (an empty function: none) and returns the one installed before.
DBAktDialogFactory setDBAktDialogFactory(DBAktDialogFactory factory);
// A new dialog from the installed factory, or null when none is installed.
std::unique_ptr<DBAktDialog> createDBAktDialog();

} // namespace orv
