/*
 * Paints a panel by itself, with background, bevels and caption taken from fields that the setters
 * store. A setter records its value and schedules a repaint through update(); the drawing happens
 * later in paintEvent, where each step works on the rectangle that the previous one left over.
 */
#include "controls/KitPanel.h"

#include <QPainter>

namespace orv {

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
    resize(185, 41);
}

void TPanel::SetCaption(const QString& value) {
    if (value != caption_) {
        caption_ = value;
        update();
    }
}

void TPanel::SetColor(TColor value) {
    color_ = value;
    update();
}

void TPanel::SetFont(const TFont& value) {
    font_ = value;
    update();
}

void TPanel::SetAlignment(TAlignment value) {
    alignment_ = value;
    update();
}

void TPanel::SetBevelOuter(TBevelCut value) {
    bevelOuter_ = value;
    update();
}

void TPanel::SetBevelInner(TBevelCut value) {
    bevelInner_ = value;
    update();
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, colorFromTColor(color_));
    // Captures r by reference: a drawn bevel uses up a one-pixel ring and leaves the rest to the
    // next step, while bvNone leaves r alone. At the default 185 by 41 with only the outer bevel,
    // the caption gets 183 by 39.
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone)
            return;
        const QColor light = colorFromTColor(clWhite);
        const QColor dark = colorFromTColor(clGray);
        const QColor topLeft = cut == bvRaised ? light : dark;
        const QColor bottomRight = cut == bvRaised ? dark : light;
        p.setPen(topLeft);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        // Drawn second, so this colour wins the two corner pixels that both line pairs share.
        p.setPen(bottomRight);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        r.adjust(1, 1, -1, -1);
    };
    bevel(bevelOuter_);
    bevel(bevelInner_);
    if (!caption_.isEmpty()) {
        p.setFont(font_.toQFont());
        p.setPen(font_.qcolor());
        const Qt::Alignment h = alignment_ == taLeftJustify    ? Qt::AlignLeft
                                : alignment_ == taRightJustify ? Qt::AlignRight
                                                               : Qt::AlignHCenter;
        p.drawText(r, int(h | Qt::AlignVCenter), caption_);
    }
}

} // namespace orv
