#pragma once

namespace orv {

// Connects the training logic to this window layer: every training window registers its factory here.
// The program calls it once at start, beside installExtDBWindows.
void installTrainingWindows();

} // namespace orv
