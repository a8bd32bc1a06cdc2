#include "ui/training/TrainingWindows.h"

#include "ui/training/edfmChipCard.h"
#include "ui/training/edflastprofil.h"

namespace orv {

void installTrainingWindows() {
    installChipCardWindow();
    installLastProfileWindow();
}

} // namespace orv
