/*
 * Draws check boxes and radio buttons without their text and places a caption label beside the
 * indicator. Both classes follow the same path: captionOffset finds where the text starts,
 * captionRect turns that into the label's area, and sync copies text and area into the label on
 * resize and paint. They differ in the style metrics and the control element they ask for.
 */
#include "controls/MLCBRB.h"

#include <QLabel>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace orv {

namespace {

constexpr int kLeftAligned = Qt::AlignLeft | Qt::AlignVCenter;

// Indicator plus spacing: where the caption starts.
int captionOffset(const QWidget* w, bool radio) {
    const QStyle* s = w->style();
    // Asks the style instead of assuming a size, as indicators differ between styles; radio
    // buttons have metrics of their own.
    const int indicator =
        s->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w);
    const int spacing = s->pixelMetric(
        radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
    return indicator + spacing;
}

} // namespace

TMultiCheckBox::TMultiCheckBox(QWidget* parent)
    : QCheckBox(parent), VersionBlockB("TMultiCheckBox"), caption_(this, kLeftAligned) {
    multiLine_ = true;
}

TMultiCheckBox::TMultiCheckBox(const QString& caption, QWidget* parent) : TMultiCheckBox(parent) {
    setText(caption);
    caption_.sync(captionRect());
}

void TMultiCheckBox::SetMultiLine(bool value) {
    if (value == multiLine_)
        return;
    multiLine_ = value;
    // The label decides how heights are measured, while hasHeightForWidth reads the field; both
    // must change before updateGeometry makes the layout ask again.
    caption_.setMultiLine(value);
    updateGeometry();
    update();
}

QRect TMultiCheckBox::captionRect() const {
    const int x = captionOffset(this, false);
    // With an offset of 19, a width of 120 leaves 101 for the text; a widget narrower than the
    // offset gets a width of 0 instead of a negative one.
    return {x, 0, qMax(0, width() - x), height()};
}

QSize TMultiCheckBox::sizeHint() const {
    const int x = captionOffset(this, false);
    const QSize label = caption_.labelSizeHint();
    return {x + label.width(), qMax(QCheckBox::sizeHint().height(), label.height())};
}

QSize TMultiCheckBox::minimumSizeHint() const {
    return QCheckBox::minimumSizeHint();
}

bool TMultiCheckBox::hasHeightForWidth() const {
    return multiLine_;
}

int TMultiCheckBox::heightForWidth(int width) const {
    const int x = captionOffset(this, false);
    return qMax(QCheckBox::sizeHint().height(), caption_.labelHeightForWidth(width - x));
}

void TMultiCheckBox::paintEvent(QPaintEvent*) {
    // Picks up text set since the last paint, because setText reaches only the button.
    caption_.sync(captionRect());
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    p.drawControl(QStyle::CE_CheckBox, opt);
}

void TMultiCheckBox::resizeEvent(QResizeEvent* event) {
    QCheckBox::resizeEvent(event);
    caption_.sync(captionRect());
}

bool TMultiCheckBox::hitButton(const QPoint& pos) const {
    // Takes the whole widget as click area, so wrapped lines and the space beside them toggle the
    // box too.
    return rect().contains(pos);
}

TMultiRadioButton::TMultiRadioButton(QWidget* parent)
    : QRadioButton(parent), VersionBlockB("TMultiRadioButton"), caption_(this, kLeftAligned) {
    multiLine_ = true;
}

TMultiRadioButton::TMultiRadioButton(const QString& caption, QWidget* parent) : TMultiRadioButton(parent) {
    setText(caption);
    // The delegated constructor ran before the text was set, so the label has to be filled here.
    caption_.sync(captionRect());
}

void TMultiRadioButton::SetMultiLine(bool value) {
    if (value == multiLine_)
        return;
    multiLine_ = value;
    caption_.setMultiLine(value);
    updateGeometry();
    update();
}

QRect TMultiRadioButton::captionRect() const {
    const int x = captionOffset(this, true);
    return {x, 0, qMax(0, width() - x), height()};
}

QSize TMultiRadioButton::sizeHint() const {
    const int x = captionOffset(this, true);
    const QSize label = caption_.labelSizeHint();
    // Unlike the push button, no padding is added to the label's height, since captionRect spans
    // the full height of the widget.
    return {x + label.width(), qMax(QRadioButton::sizeHint().height(), label.height())};
}

QSize TMultiRadioButton::minimumSizeHint() const {
    return QRadioButton::minimumSizeHint();
}

bool TMultiRadioButton::hasHeightForWidth() const {
    return multiLine_;
}

int TMultiRadioButton::heightForWidth(int width) const {
    const int x = captionOffset(this, true);
    return qMax(QRadioButton::sizeHint().height(), caption_.labelHeightForWidth(width - x));
}

void TMultiRadioButton::paintEvent(QPaintEvent*) {
    caption_.sync(captionRect());
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // With the text cleared, the style draws no caption of its own under the label.
    opt.text.clear();
    p.drawControl(QStyle::CE_RadioButton, opt);
}

void TMultiRadioButton::resizeEvent(QResizeEvent* event) {
    QRadioButton::resizeEvent(event);
    caption_.sync(captionRect());
}

bool TMultiRadioButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

} // namespace orv
