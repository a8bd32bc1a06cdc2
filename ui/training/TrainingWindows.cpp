#include "ui/training/TrainingWindows.h"

#include "ui/training/edfmChipCard.h"

namespace orv {

void installTrainingWindows() {
    installChipCardWindow();
}

} // namespace orv
