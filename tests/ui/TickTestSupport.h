#pragma once

// Whether a ticked check box can be told from an unticked one: the box is rendered both ways, as the
// window's palette and style sheets draw it, and the two pictures are compared pixel by pixel.
#include "controls/ShellLook.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orv::test {

// The program's look (its style and palette) while it lives, so that ticks are judged as the program
// shows them; the test program's palette comes back afterwards.
class ProgramLook {
public:
    ProgramLook() : palette_(QApplication::palette()) { applyShellLook(*qApp); }
    ~ProgramLook() { QApplication::setPalette(palette_); }
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

private:
    QPalette palette_;
};

// Relative luminance of a colour on the sRGB scale (0 black, 1 white).
inline double tickLuminance(QRgb rgb) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

// Contrast ratio of two colours, 1 (the same) to 21 (black on white).
inline double tickContrast(QRgb a, QRgb b) {
    const double la = tickLuminance(a);
    const double lb = tickLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels at which the ticked box stands out against its unticked picture by at least the contrast
// that a graphical object needs to be seen (3:1). The box is left as it was.
inline int plainTickPixels(QCheckBox* box) {
    const Qt::CheckState before = box->checkState();
    box->setCheckState(Qt::Unchecked);
    const QImage off = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    box->setCheckState(Qt::Checked);
    const QImage on = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    box->setCheckState(before);
    int plain = 0;
    for (int y = 0; y < std::min(on.height(), off.height()); ++y)
        for (int x = 0; x < std::min(on.width(), off.width()); ++x)
            if (tickContrast(on.pixel(x, y), off.pixel(x, y)) >= 3.0)
                ++plain;
    return plain;
}

// The check boxes below `window` whose tick cannot plainly be seen (fewer than a handful of pixels
// stand out), by object name; hidden boxes are rendered as well, as they look once shown.
inline QStringList unseenTicks(QWidget& window) {
    QStringList unseen;
    for (QCheckBox* box : window.findChildren<QCheckBox*>())
        if (plainTickPixels(box) < 6)
            unseen << box->objectName();
    return unseen;
}

} // namespace orv::test
