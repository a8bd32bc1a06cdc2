#pragma once

#include <QColor>

class QApplication;
class QString;

namespace orv {

// One look for every window of the program: the windows' dark grey with white text and the grey of the
// framework buttons, white edit fields with black text, on the Fusion style, so that the standard
// dialogs (message boxes, file and colour dialogs, the print preview) look like the program's own
// windows and every column title reads white on the button grey. The program sets it once at start,
// before its first window.
// It also sets the application font to the program's sans family (shellFontFamily).
void applyShellLook(QApplication& app);

// The family a font name of the window definitions is drawn in. The windows are laid out for the
// metrics of "Arial", "MS Sans Serif" and "Tahoma" (and of "Courier New" for fixed-pitch texts); left to
// the desktop's font configuration these names become whatever it aliases them to (Nimbus Sans on a
// machine with the printing fonts, with taller lines), and labels lose their lower edge. So the program
// asks for an installed family with those metrics by its own name: Liberation Sans or Arimo (Liberation
// Mono or Cousine), else DejaVu. An empty name and the generic sans names give the sans family; other
// names, and every name while no GUI application exists, are returned as given.
QString shellFontFamily(const QString& name);

// The face of a page tab. The captions keep the colours of the window definitions (the chosen tab's
// maroon and bold, the others black, or maroon throughout), which do not read on the windows' greys
// (1.2:1 on the dark, 3:1 on the button grey): the tabs are light, the chosen one lightest.
QColor shellTabColour(bool chosen);

} // namespace orv
