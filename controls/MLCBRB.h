/*
 * Declares a check box and a radio button built alike: each keeps its text in the Qt base class,
 * shows it through its own caption label, and overrides measuring, painting and hit testing to fit
 * that label. The overrides exist once per class, so a change to one has to be repeated in the
 * other to keep them alike.
 */
#pragma once

#include "controls/MultiLineCaption.h"
#include "platform/VersionBlock.h"

#include <QCheckBox>
#include <QRadioButton>

namespace orv {

// Check box whose caption wraps onto several lines while MultiLine is set.
class TMultiCheckBox : public QCheckBox, public VersionBlockB {
    Q_OBJECT
public:
    explicit TMultiCheckBox(QWidget* parent = nullptr);
    TMultiCheckBox(const QString& caption, QWidget* parent = nullptr);

    bool MultiLine() const { return multiLine_; }
    void SetMultiLine(bool value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // Has no width when the widget is narrower than the indicator and its spacing.
    QRect captionRect() const;

    MultiLineCaption caption_;
    // Kept equal to the label's word wrap by SetMultiLine.
    bool multiLine_ = true;
};

// Radio button whose caption wraps onto several lines while MultiLine is set.
class TMultiRadioButton : public QRadioButton, public VersionBlockB {
    Q_OBJECT
public:
    explicit TMultiRadioButton(QWidget* parent = nullptr);
    TMultiRadioButton(const QString& caption, QWidget* parent = nullptr);

    bool MultiLine() const { return multiLine_; }
    void SetMultiLine(bool value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    // Once wrapping is off, the width no longer affects the result.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRect captionRect() const;

    MultiLineCaption caption_;
    bool multiLine_ = true;
};

} // namespace orv
