#pragma once

#include <QImage>
#include <QString>

namespace orv {

// The kit's bitmap resources, looked up by their resource names: the lamp images ("ALEDSM",
// "ALEDLG", "ALEDSQSM", "ALEDSQLG", "ALEDVT", "ALEDHZ"), the grid's row indicators ("DBGARROW",
// "DBEDIT", "DBINSERT", "DBMULTIDOT", "DBMULTIARROW") and the navigator glyphs (colour prefix
// "BLACK", "BLUE", "RED" plus the button suffix "FIRST" ... "REFRESH"; the prefix "DEFAULT" gives
// the navigator's built-in set). A null image for an unknown name.
//
// They are drawn here pixel by pixel rather than stored as files, so every colour is exact.
QImage kitBitmap(const QString& name);

// Fills the 4-connected area of pixels that have exactly the colour of (x, y) with `with`, like a
// surface-mode flood fill. Nothing happens when (x, y) lies outside or already has `with`.
void floodFillSurface(QImage& image, int x, int y, QRgb with);

} // namespace orv
