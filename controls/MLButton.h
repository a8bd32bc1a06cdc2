/*
 * Declares a push button that combines Qt's button behaviour with a caption label: the text stays
 * in the button, while size hints and painting go through caption_.
 */
#pragma once

#include "controls/MultiLineCaption.h"
#include "platform/VersionBlock.h"

#include <QPushButton>

namespace orv {

// Push button whose caption wraps onto several lines while MultiLine is set.
class TMultiLineBtn : public QPushButton, public VersionBlockB {
    Q_OBJECT
public:
    explicit TMultiLineBtn(QWidget* parent = nullptr);
    TMultiLineBtn(const QString& caption, QWidget* parent = nullptr);

    bool MultiLine() const { return multiLine_; }
    void SetMultiLine(bool value);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The area inside the button's margins that the label fills.
    QRect captionRect() const;

    MultiLineCaption caption_;
    // Has to agree with the label's word wrap; SetMultiLine changes both.
    bool multiLine_ = true;
};

} // namespace orv
