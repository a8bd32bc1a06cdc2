/*
 * Draws a simple figure and builds a two-state lamp on it. TShape repaints itself when one of its
 * properties really changes, so TFlatLED only has to pass it a fill and a border colour. The
 * lamp's status picks the colour pair, and a timer swaps the pairs while both status and blinking
 * are on. The ticks change the colours shown, never the status itself.
 */
#include "controls/FlatLEDKomp.h"

#include <QPainter>

namespace orv {

TShape::TShape(QWidget* parent) : QWidget(parent) {
    resize(65, 65);
}

void TShape::SetShape(TShapeType value) {
    if (value != shape_) {
        shape_ = value;
        update();
    }
}

void TShape::SetBrushColor(TColor value) {
    if (value != brushColor_) {
        brushColor_ = value;
        update();
    }
}

void TShape::SetBrushStyle(TBrushStyle value) {
    if (value != brushStyle_) {
        brushStyle_ = value;
        update();
    }
}

void TShape::SetPenColor(TColor value) {
    if (value != penColor_) {
        penColor_ = value;
        update();
    }
}

void TShape::SetPenWidth(int value) {
    if (value != penWidth_) {
        penWidth_ = value;
        update();
    }
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Relies on the enum's order: from stRoundRect on the figures have curves and need smoothing,
    // while rectangle and square keep hard edges.
    p.setRenderHint(QPainter::Antialiasing, shape_ >= stRoundRect);
    QPen pen(colorFromTColor(penColor_));
    pen.setWidth(penWidth_);
    pen.setJoinStyle(Qt::MiterJoin);
    // Qt draws a pen of width 0 as a one-pixel line, so no border has to be asked for with NoPen.
    p.setPen(penWidth_ > 0 ? pen : QPen(Qt::NoPen));
    p.setBrush(brushStyle_ == bsSolid ? QBrush(colorFromTColor(brushColor_)) : QBrush(Qt::NoBrush));

    const int half = penWidth_ / 2;
    int x = half, y = half;
    int w = width() - penWidth_, h = height() - penWidth_;
    if (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle) {
        // The largest square that fits, centred. In a widget of 65 x 41 with a pen of 1, w is 64
        // and h is 40, so side is 40 and x moves right by 12.
        const int side = qMin(w, h);
        x += (w - side) / 2;
        y += (h - side) / 2;
        w = h = side;
    }
    // The half pixel puts the middle of a one-pixel line on pixel centres, which keeps it from
    // smearing over two rows when smoothed.
    const QRectF r(x + 0.5, y + 0.5, w - (penWidth_ > 0 ? 1 : 0), h - (penWidth_ > 0 ? 1 : 0));
    switch (shape_) {
    case stRectangle:
    case stSquare:
        p.drawRect(r);
        break;
    case stRoundRect:
    case stRoundSquare: {
        // A quarter of the shorter side, so 40 gives a radius of 10.
        const qreal radius = qMin(w, h) / 4.0;
        p.drawRoundedRect(r, radius, radius);
        break;
    }
    case stEllipse:
    case stCircle:
        p.drawEllipse(r);
        break;
    }
}

TFlatLED::TFlatLED(QWidget* parent) : TShape(parent), VersionBlockA("TFlatLED") {
    if (!timLED_) {
        timLED_ = new TTimer(this);
        // The timer stays off until status and blinking are both true.
        timLED_->SetEnabled(false);
        timLED_->SetInterval(500);
        nBlinkIntervall_ = 500;
        timLED_->OnTimer = [this] { timLEDTimer(); };
    }
}

TFlatLED::~TFlatLED() {
    if (timLED_)
        timLED_->SetEnabled(false);
}

void TFlatLED::Loaded() {
    timLED_->SetInterval(nBlinkIntervall_);
}

void TFlatLED::SetcolTrue(TColor value) {
    if (value == colTrue_)
        return;
    colTrue_ = value;
    // A colour of the state not being shown is only stored; SetbStatus or the next tick brings it
    // up.
    if (bStatus_)
        SetBrushColor(value);
}

void TFlatLED::SetcolFalse(TColor value) {
    if (value == colFalse_)
        return;
    colFalse_ = value;
    if (!bStatus_)
        SetBrushColor(value);
}

void TFlatLED::SetcolBorderTrue(TColor value) {
    if (value == colBorderTrue_)
        return;
    colBorderTrue_ = value;
    if (bStatus_)
        SetPenColor(value);
}

void TFlatLED::SetcolBorderFalse(TColor value) {
    if (value == colBorderFalse_)
        return;
    colBorderFalse_ = value;
    if (!bStatus_)
        SetPenColor(value);
}

void TFlatLED::SetbStatus(bool value) {
    if (value == bStatus_)
        return;
    bStatus_ = value;
    if (value) {
        SetBrushColor(colTrue_);
        SetPenColor(colBorderTrue_);
        // The status can be set before or after blinking: here the timer starts if blinking was
        // already on, and SetbBlink covers the other order.
        if (bBlink_)
            timLED_->SetEnabled(true);
    } else {
        SetBrushColor(colFalse_);
        SetPenColor(colBorderFalse_);
        timLED_->SetEnabled(false);
    }
}

void TFlatLED::SetbBlink(bool value) {
    if (value == bBlink_)
        return;
    bBlink_ = value;
    timLED_->SetEnabled(bBlink_ && bStatus_);
    // The last tick may have left the colours of the opposite state, so the steady ones are put
    // back.
    if (!bBlink_) {
        SetBrushColor(bStatus_ ? colTrue_ : colFalse_);
        SetPenColor(bStatus_ ? colBorderTrue_ : colBorderFalse_);
    }
}

void TFlatLED::SetnBlinkIntervall(int ms) {
    nBlinkIntervall_ = ms;
    timLED_->SetInterval(ms);
}

void TFlatLED::timLEDTimer() {
    // One tick is half a blink, so a full cycle at 500 ms takes 1000 ms.
    blinkPhase_ = !blinkPhase_;
    if (blinkPhase_) {
        SetBrushColor(colTrue_);
        SetPenColor(colBorderTrue_);
    } else {
        SetBrushColor(colFalse_);
        SetPenColor(colBorderFalse_);
    }
}

} // namespace orv
