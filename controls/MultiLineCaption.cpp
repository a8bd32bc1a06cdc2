/*
 * Mirrors a button's text into a label that can wrap. The button remains the source of the text:
 * sync and both measuring methods compare it with the label and copy it when they differ, so no
 * change signal is needed.
 */
#include "controls/MultiLineCaption.h"

#include <QAbstractButton>
#include <QLabel>

namespace orv {

namespace {
QString captionText(const QAbstractButton* button) {
    QString text = button->text();
    // The button keeps its & markers, while the label shows "Fi&le" as "File".
    text.remove(QLatin1Char('&'));
    return text;
}
} // namespace

// The label is a child of the button, so the button deletes it.
MultiLineCaption::MultiLineCaption(QAbstractButton* button, int alignment)
    : button_(button), label_(new QLabel(button)) {
    label_->setObjectName(QStringLiteral("lbCaption"));
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::Alignment(alignment));
    label_->setWordWrap(true);
}

void MultiLineCaption::setMultiLine(bool value) {
    label_->setWordWrap(value);
}

void MultiLineCaption::sync(const QRect& area) {
    const QString text = captionText(button_);
    // The buttons call this while painting, where setting unchanged values could cause needless
    // layout and repaint work.
    if (label_->text() != text)
        label_->setText(text);
    if (label_->geometry() != area)
        label_->setGeometry(area);
}

QSize MultiLineCaption::labelSizeHint() const {
    // A layout can ask for sizes before the first sync, so the text is brought up to date here as
    // well.
    if (label_->text() != captionText(button_))
        label_->setText(captionText(button_));
    return label_->sizeHint();
}

int MultiLineCaption::labelHeightForWidth(int width) const {
    if (label_->text() != captionText(button_))
        label_->setText(captionText(button_));
    return label_->wordWrap() ? label_->heightForWidth(qMax(1, width)) : label_->sizeHint().height();
}

} // namespace orv
