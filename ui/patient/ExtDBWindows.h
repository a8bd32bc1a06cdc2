#pragma once

namespace orv {

// Connects the database component to this window layer: the alternative-database dialog, the
// hourglass of its record operations, the findings report form, the anamnesis sheet, the Holter
// analysis settings, the findings window, the text modules, the examination selection, the patient dialog and frame, the lists placed in a host's window, the referrer window, the two merge questions and the stored format of every rich edit. The
// program calls it once at start.
void installExtDBWindows();

} // namespace orv
