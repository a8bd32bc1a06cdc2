#pragma once

#include "controls/KitTypes.h"
#include "platform/VersionBlock.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace orv {

class TTimer;

// Bitmap lamp: a small picture of a light-emitting diode whose face shows TrueColor while Value is set
// and FalseColor otherwise, blinking while it is on when Blink is set.
class TALed : public QWidget, public VersionBlockB {
    Q_OBJECT
public:
    enum TLEDStyle { LEDSmall, LEDLarge, LEDSqSmall, LEDSqLarge, LEDVertical, LEDHorizontal };

    explicit TALed(QWidget* parent = nullptr);
    ~TALed() override;

    TColor TrueColor() const { return trueColor_; }
    void SetTrueColor(TColor value);
    TColor FalseColor() const { return falseColor_; }
    void SetFalseColor(TColor value);
    bool Blink() const { return blink_; }
    void ChangeBlink(bool value);
    bool Value() const { return value_; }
    void ChangeValue(bool value);
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    TLEDStyle LEDStyle() const { return style_; }
    void ChangeStyle(TLEDStyle value);

    // True while the true-colour image is the one shown.
    bool Lit() const { return lit_; }
    // True while a blink timer exists.
    bool Blinking() const { return timer_ != nullptr; }
    // The image of the shown phase.
    const QImage& ShownImage() const { return lit_ ? trueImage_ : falseImage_; }
    // The style's resource name and size.
    static QString StyleResource(TLEDStyle style);
    static QSize StyleSize(TLEDStyle style);

    // One blink phase change, as the timer runs it.
    void OnLedTimer();

    TNotifyEvent OnTimer;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CreateLedBitmap();
    void FreeLedBitmap();
    void SetToTrueColor();
    void SetToFalseColor();
    void SetLedTimer();
    void ResetLedTimer();

    QImage trueImage_;
    QImage falseImage_;
    TTimer* timer_ = nullptr;
    bool lit_ = false;
    TColor trueColor_ = clLime;
    TColor falseColor_ = clSilver;
    bool blink_ = true;
    bool value_ = false;
    int interval_ = 1000;
    TLEDStyle style_ = LEDSmall;
};

} // namespace orv
