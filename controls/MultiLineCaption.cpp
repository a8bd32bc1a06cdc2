#include "controls/MultiLineCaption.h"

#include <QAbstractButton>
#include <QLabel>

namespace orv {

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
    QString text = button_->text();
    text.remove(QLatin1Char('&'));
    if (label_->text() != text)
        label_->setText(text);
    if (label_->geometry() != area)
        label_->setGeometry(area);
}

QSize MultiLineCaption::labelSize(int width) const {
    if (!label_->wordWrap())
        return label_->sizeHint();
    return {width, label_->heightForWidth(width)};
}

} // namespace orv
