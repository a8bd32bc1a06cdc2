#pragma once

#include "controls/KitTimer.h"
#include "controls/KitTypes.h"
#include "platform/VersionBlock.h"

#include <QWidget>

namespace orv {

// The framework's shape control: a figure drawn with a brush (fill) and a pen (border).
class TShape : public QWidget {
    Q_OBJECT
public:
    enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };
    enum TBrushStyle { bsSolid, bsClear };

    explicit TShape(QWidget* parent = nullptr);

    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType value);
    TColor BrushColor() const { return brushColor_; }
    void SetBrushColor(TColor value);
    TBrushStyle BrushStyle() const { return brushStyle_; }
    void SetBrushStyle(TBrushStyle value);
    TColor PenColor() const { return penColor_; }
    void SetPenColor(TColor value);
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int value);

    QSize sizeHint() const override { return {65, 65}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TShapeType shape_ = stRectangle;
    TColor brushColor_ = clWhite;
    TBrushStyle brushStyle_ = bsSolid;
    TColor penColor_ = clBlack;
    int penWidth_ = 1;
};

// Flat status lamp: the fill and border colours show a boolean status; while the status is true
// the lamp can blink.
class TFlatLED : public TShape, public VersionBlockA {
    Q_OBJECT
public:
    explicit TFlatLED(QWidget* parent = nullptr);
    ~TFlatLED() override;

    // Applies the stored blink period to the timer once the window's settings are in place.
    virtual void Loaded();

    TColor colTrue() const { return colTrue_; }
    TColor colFalse() const { return colFalse_; }
    TColor colBorderTrue() const { return colBorderTrue_; }
    TColor colBorderFalse() const { return colBorderFalse_; }
    bool bStatus() const { return bStatus_; }
    bool bBlink() const { return bBlink_; }
    int nBlinkIntervall() const { return nBlinkIntervall_; }

    virtual void SetcolTrue(TColor value);
    virtual void SetcolFalse(TColor value);
    virtual void SetcolBorderTrue(TColor value);
    virtual void SetcolBorderFalse(TColor value);
    virtual void SetbStatus(bool value);
    virtual void SetbBlink(bool value);
    virtual void SetnBlinkIntervall(int ms);

    // The blink timer's tick; public so that callers of the message loop-free tests can drive it.
    void timLEDTimer();
    TTimer* BlinkTimer() const { return timLED_; }

private:
    TTimer* timLED_ = nullptr;
    bool blinkPhase_ = false;
    TColor colTrue_ = clBlack;
    TColor colFalse_ = clBlack;
    TColor colBorderTrue_ = clBlack;
    TColor colBorderFalse_ = clBlack;
    bool bStatus_ = false;
    bool bBlink_ = false;
    int nBlinkIntervall_ = 500;
};

} // namespace orv
