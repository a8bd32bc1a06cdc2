#pragma once

namespace orv {

// Connects the database component to this window layer: the alternative-database dialog and the
// hourglass of its record operations. The program calls it once at start.
void installExtDBWindows();

} // namespace orv
