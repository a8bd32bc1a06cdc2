/*
 * Hooks the training windows up to the logic that opens them. installTrainingWindows runs the
 * install functions of the window modules one after the other and then adds the text-layout
 * service; it has to run before the logic asks for a window.
 */
#include "ui/training/TrainingWindows.h"

#include "controls/QtTextLayout.h"
#include "ui/training/edflastprofil.h"
#include "ui/training/edfmBelegung.h"
#include "ui/training/edfmChipCard.h"
#include "ui/training/edfmRTAuswPar.h"
#include "ui/training/edfmTrainingsBereiche.h"
#include "ui/training/edfmTrGrAuswahl.h"
#include "ui/training/edfmTrEDat.h"
#include "ui/training/edfmTrGruppe.h"
#include "ui/training/edfPatTrKDatNeu.h"

namespace orv {

void installTrainingWindows() {
    installChipCardWindow();
    installLastProfileWindow();
    installTrEDatWindow();
    installPatTrKDatWindows();
    installRTAuswWindows();
    installTrainingsBereicheWindow();
    installTrGrAuswahlWindow();
    installBelegungWindow();
    installTrGruppeWindow();
    // The wrapping of a zone's description into the lines a rich edit shows.
    installQtTextLayoutService();
}

} // namespace orv
