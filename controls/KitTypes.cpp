/*
 * Converts between stored colour and font values and their Qt counterparts. TFont keeps just a
 * pixel Height; point sizes are computed from it and back through mulDiv, and toQFont hands the
 * absolute height to Qt.
 */
#include "controls/KitTypes.h"

#include "controls/ShellLook.h"

#include <QGuiApplication>
#include <QPalette>

#include <cstdlib>

namespace orv {

QColor colorFromTColor(TColor color) {
    // Only a high byte of exactly 0x80 reaches the palette, and a code without a case falls back
    // to the window colour.
    if ((color & 0xFF000000u) == 0x80000000u) {
        const QPalette pal = QGuiApplication::palette();
        switch (color) {
        case clMenu:
        case clBtnFace:
            return pal.color(QPalette::Button);
        case clWindow:
            return pal.color(QPalette::Base);
        case clWindowText: // the text of lists and edits, on clWindow
            return pal.color(QPalette::Text);
        case clBtnText: // the text on clBtnFace
            return pal.color(QPalette::ButtonText);
        case clHighlight:
            return pal.color(QPalette::Highlight);
        case clHighlightText:
            return pal.color(QPalette::HighlightedText);
        case clGrayText:
            return pal.color(QPalette::Disabled, QPalette::Text);
        default:
            return pal.color(QPalette::Window);
        }
    }
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

TColor tcolorFromColor(const QColor& color) {
    return TColor(color.red()) | (TColor(color.green()) << 8) | (TColor(color.blue()) << 16);
}

int mulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    const long long p = static_cast<long long>(a) * b;
    // Adds half the divisor to the absolute values before dividing and restores the sign
    // afterwards. A size of 8 at 96 per inch gives (768 + 36) / 72 = 11, stored as -11; reading it
    // back gives (792 + 48) / 96 = 8.
    const long long q = std::llabs(p) + std::llabs(static_cast<long long>(c)) / 2;
    const long long r = q / std::llabs(static_cast<long long>(c));
    return static_cast<int>(((p < 0) != (c < 0)) ? -r : r);
}

TFont::TFont(const QString& name, int size, TColor color, bool bold) : Name(name), Color(color), Bold(bold) {
    SetSize(size);
}

int TFont::Size() const {
    return -mulDiv(Height, 72, PixelsPerInch);
}

void TFont::SetSize(int size) {
    Height = -mulDiv(size, PixelsPerInch, 72);
}

QFont TFont::toQFont() const {
    QFont f(shellFontFamily(Name));
    // Qt needs a pixel size above 0, so a Height of 0 becomes 1.
    f.setPixelSize(qMax(1, std::abs(Height)));
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setUnderline(Underline);
    f.setStrikeOut(StrikeOut);
    if (FontPitch == fpFixed)
        f.setFixedPitch(true);
    return f;
}

} // namespace orv
