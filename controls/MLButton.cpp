/*
 * Draws a push button without its text and lets a MultiLineCaption label show the text on top.
 * Resizing and painting pass captionRect to sync, and the size methods add room around what the
 * label asks for.
 */
#include "controls/MLButton.h"

#include <QLabel>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace orv {

TMultiLineBtn::TMultiLineBtn(QWidget* parent)
    : QPushButton(parent), VersionBlockB("TMultiLineBtn"), caption_(this, Qt::AlignCenter) {
    multiLine_ = true;
}

TMultiLineBtn::TMultiLineBtn(const QString& caption, QWidget* parent) : TMultiLineBtn(parent) {
    setText(caption);
    caption_.sync(captionRect());
}

void TMultiLineBtn::SetMultiLine(bool value) {
    if (value == multiLine_)
        return;
    multiLine_ = value;
    // Wrapping lives in the label and in multiLine_, so both change together.
    caption_.setMultiLine(value);
    updateGeometry();
    update();
}

QRect TMultiLineBtn::captionRect() const {
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) / 2 + 2;
    return rect().adjusted(margin, 2, -margin, -2);
}

QSize TMultiLineBtn::sizeHint() const {
    const QSize base = QPushButton::sizeHint();
    return {base.width(), qMax(base.height(), caption_.labelSizeHint().height() + 4)};
}

bool TMultiLineBtn::hasHeightForWidth() const {
    return multiLine_;
}

int TMultiLineBtn::heightForWidth(int width) const {
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) / 2 + 2;
    // Mirrors captionRect: its side margins come off the width, and its 2 pixels above and below
    // come back as 4.
    return qMax(QPushButton::sizeHint().height(), caption_.labelHeightForWidth(width - 2 * margin) + 4);
}

void TMultiLineBtn::paintEvent(QPaintEvent*) {
    // A setText call does not touch the label itself; the repaint it causes brings the label up to
    // date here.
    caption_.sync(captionRect());
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Otherwise the style would draw the text a second time beneath the label.
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButton, opt);
}

void TMultiLineBtn::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    caption_.sync(captionRect());
}

} // namespace orv
