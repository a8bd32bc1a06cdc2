/*
 * Draws a lamp from two prepared images, one per colour, and lets lit_ choose which is painted.
 * Value and Blink together decide whether a timer exists; each tick flips lit_ and repaints. A
 * change of colour or style rebuilds both images.
 */
#include "controls/ALed.h"

#include "controls/KitBitmaps.h"
#include "controls/KitTimer.h"

#include <QMouseEvent>
#include <QPainter>

namespace orv {

TALed::TALed(QWidget* parent) : QWidget(parent), VersionBlockB("TALed") {
    resize(16, 16);
    CreateLedBitmap();
}

TALed::~TALed() {
    ResetLedTimer();
    FreeLedBitmap();
}

// The table follows the order of TLEDStyle, as does the one in StyleSize: LEDVertical is index 4,
// giving "ALEDVT" and 14 by 22. A new style needs an entry in both.
QString TALed::StyleResource(TLEDStyle style) {
    static const char* const names[] = {"ALEDSM", "ALEDLG", "ALEDSQSM", "ALEDSQLG", "ALEDVT", "ALEDHZ"};
    return QLatin1String(names[style]);
}

QSize TALed::StyleSize(TLEDStyle style) {
    static const QSize sizes[] = {{16, 16}, {22, 22}, {16, 16}, {22, 22}, {14, 22}, {22, 14}};
    return sizes[style];
}

void TALed::FreeLedBitmap() {
    trueImage_ = QImage();
    falseImage_ = QImage();
}

// Both images come from the same bitmap and differ only in the colour filled in. The resize must
// come first because the fill point is taken from the widget's size.
void TALed::CreateLedBitmap() {
    FreeLedBitmap();
    resize(StyleSize(style_));
    trueImage_ = kitBitmap(StyleResource(style_)).convertToFormat(QImage::Format_RGB32);
    falseImage_ = kitBitmap(StyleResource(style_)).convertToFormat(QImage::Format_RGB32);
    // The fill starts at the centre of the control, which the style has just sized like the image.
    floodFillSurface(trueImage_, width() / 2, height() / 2, colorFromTColor(trueColor_).rgb());
    floodFillSurface(falseImage_, width() / 2, height() / 2, colorFromTColor(falseColor_).rgb());
}

void TALed::SetToTrueColor() {
    lit_ = true;
    repaint();
}

void TALed::SetToFalseColor() {
    lit_ = false;
    repaint();
}

// A running timer is left alone, so its phase isn't disturbed. A new one starts lit: at 1000 ms
// the lamp goes dark after one second and lights again after two.
void TALed::SetLedTimer() {
    if (timer_)
        return;
    lit_ = true;
    timer_ = new TTimer(this);
    timer_->SetInterval(interval_);
    timer_->OnTimer = [this] { OnLedTimer(); };
}

void TALed::ResetLedTimer() {
    delete timer_;
    timer_ = nullptr;
}

void TALed::OnLedTimer() {
    lit_ = !lit_;
    repaint();
    if (OnTimer)
        OnTimer(this);
}

// When switching off, the timer goes first, so no later tick can light the lamp again.
void TALed::ChangeValue(bool value) {
    if (value == value_)
        return;
    value_ = value;
    if (value_) {
        SetToTrueColor();
        if (blink_)
            SetLedTimer();
    } else {
        ResetLedTimer();
        SetToFalseColor();
    }
}

// The lamp first takes the steady phase that matches value_; a timer follows only if it is also
// on.
void TALed::ChangeBlink(bool value) {
    if (value == blink_)
        return;
    if (value_)
        SetToTrueColor();
    else
        SetToFalseColor();
    blink_ = value;
    if (blink_ && value_)
        SetLedTimer();
    else
        ResetLedTimer();
}

// Blinking is suspended while the images are rebuilt and then resumes from the lit phase. If it
// was off, both ChangeBlink steps do nothing, so update() is what shows the new colour.
void TALed::SetTrueColor(TColor value) {
    if (value == trueColor_)
        return;
    const bool remembered = blink_;
    if (remembered)
        ChangeBlink(false);
    trueColor_ = value;
    CreateLedBitmap();
    ChangeBlink(remembered);
    update();
}

void TALed::SetFalseColor(TColor value) {
    if (value == falseColor_)
        return;
    const bool remembered = blink_;
    if (remembered)
        ChangeBlink(false);
    falseColor_ = value;
    CreateLedBitmap();
    ChangeBlink(remembered);
    update();
}

// Without a timer the value is just kept for the next SetLedTimer.
void TALed::SetInterval(int ms) {
    interval_ = ms;
    if (timer_)
        timer_->SetInterval(ms);
}

void TALed::ChangeStyle(TLEDStyle value) {
    if (value == style_)
        return;
    style_ = value;
    CreateLedBitmap();
    update();
}

void TALed::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(QRect(0, 0, width(), height()), ShownImage());
}

void TALed::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TALed::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

// A click counts only if the left button is released inside the widget.
void TALed::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick(this);
}

} // namespace orv
