#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QObject;

namespace orv {

// A colour as the window definitions store it: 0x00BBGGRR (red in the low byte). Values with the
// high byte 0x80 name a system colour (clBtnFace and friends) and are resolved through the palette.
using TColor = quint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMenu = 0x80000004;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clHighlight = 0x8000000D;
constexpr TColor clHighlightText = 0x8000000E;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clGrayText = 0x80000011;
constexpr TColor clBtnText = 0x80000012;

// 0x00BBGGRR -> QColor. System colours come from the application palette.
QColor colorFromTColor(TColor color);
// QColor -> 0x00BBGGRR (alpha dropped).
TColor tcolorFromColor(const QColor& color);

// The font object of the window definitions: name, height in pixels (negative: character height
// without internal leading, as the definitions store it), the pixels per inch the size is measured
// with, a colour of its own, styles and pitch. Size and height convert through PixelsPerInch exactly
// as the original font object does (rounded MulDiv).
class TFont {
public:
    enum Pitch { fpDefault, fpVariable, fpFixed };

    QString Name = QStringLiteral("MS Sans Serif");
    int Height = -11;
    int PixelsPerInch = 96;
    TColor Color = clWindowText;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    Pitch FontPitch = fpDefault;
    int Charset = 1; // DEFAULT_CHARSET
    int Orientation = 0;

    TFont() = default;
    TFont(const QString& name, int size, TColor color, bool bold = false);

    int Size() const;
    void SetSize(int size);

    // The font for drawing: pixel size |Height| in the painter's units.
    QFont toQFont() const;
    QColor qcolor() const { return colorFromTColor(Color); }

    bool operator==(const TFont&) const = default;
};

// Rounded a * b / c like the Windows MulDiv (halves away from zero); -1 when c is 0.
int mulDiv(int a, int b, int c);

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// A closure event: one handler or none, called with the object that raises it.
using TNotifyEvent = std::function<void(QObject* Sender)>;

} // namespace orv
