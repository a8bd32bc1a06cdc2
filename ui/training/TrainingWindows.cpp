#include "ui/training/TrainingWindows.h"

#include "ui/training/edflastprofil.h"
#include "ui/training/edfmChipCard.h"
#include "ui/training/edfmTrEDat.h"

namespace orv {

void installTrainingWindows() {
    installChipCardWindow();
    installLastProfileWindow();
    installTrEDatWindow();
}

} // namespace orv
