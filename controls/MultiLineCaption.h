#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QRect;
class QSize;

namespace orv {

// Qt's buttons draw their caption on one line. The kit's multi-line buttons keep the caption as the
// button's text and show it in a word-wrapping label child ("lbCaption") that lets mouse input
// through to the button; the button itself paints everything but the text.
class MultiLineCaption {
public:
    MultiLineCaption(QAbstractButton* button, int alignment);

    QLabel* label() const { return label_; }
    void setMultiLine(bool value);
    // Copies the button's text into the label and places it inside `area`.
    void sync(const QRect& area);
    // The label's natural size, and its height at a width (wrapped when multi-line).
    QSize labelSizeHint() const;
    int labelHeightForWidth(int width) const;

private:
    QAbstractButton* button_;
    QLabel* label_;
};

} // namespace orv
