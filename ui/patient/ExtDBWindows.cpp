/*
 * Registers this layer's dialogs, windows and frames with the code that opens them, one install
 * call each, and adds a hook for the busy cursor. Nothing is opened here; the calls only have to
 * run before the first window is asked for.
 */
#include "ui/patient/ExtDBWindows.h"

#include "controls/QtRichText.h"
#include "db/extdb.h"
#include "ui/patient/EingebetteteRahmen.h"
#include "ui/patient/LockWaitDialog.h"
#include "ui/patient/edfmAskAltDB.h"
#include "ui/patient/edfmLZEKGAnParNeu.h"
#include "ui/patient/edfmMergePatWarnung.h"
#include "ui/patient/edfmMiniMergeUsWarnung.h"
#include "ui/patient/edfmParAusw.h"
#include "ui/patient/edfmPatADat.h"
#include "ui/patient/edfmpatverw.h"
#include "ui/patient/edfmRepBefund.h"
#include "ui/patient/edfmTextBausteine.h"
#include "ui/patient/edfmuAuswahl.h"
#include "ui/patient/edfmZuweiser.h"
#include "ui/patient/edfPatient.h"
#include "ui/patient/edfrPatient.h"

#include <QApplication>
#include <QCursor>

namespace orv {

void installExtDBWindows() {
    installAskAltDBDialog();
    installQtRichTextConverter();
    installRepBefundForm();
    installPatADatWindow();
    installLZEKGAnParDialog();
    installParAuswWindow();
    installTextBausteineWindow();
    installPatVerWindow();
    installUAuswWindow();
    installMergePatWarnung();
    installMiniMergeUsWarnung();
    installZuweiserDialog();
    installPatientDialog();
    installPatientFrame();
    installEingebetteteRahmen();
    installLockWaitDialog();
    // Qt keeps override cursors on a stack, so each call with true needs its own call with false:
    // after two with true and one with false the hourglass is still shown.
    setBusyCursorHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QApplication::restoreOverrideCursor();
    });
}

} // namespace orv
