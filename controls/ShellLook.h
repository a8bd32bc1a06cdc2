#pragma once

class QApplication;

namespace orv {

// One look for every window of the program: the windows' dark grey with white text and the grey of the
// framework buttons, white edit fields with black text, on the Fusion style, so that the standard
// dialogs (message boxes, file and colour dialogs, the print preview) look like the program's own
// windows and every column title reads white on the button grey. The program sets it once at start,
// before its first window.
void applyShellLook(QApplication& app);

} // namespace orv
