#pragma once

#include "controls/KitTypes.h"

#include <QFrame>

namespace orv {

// The window framework's panel: a filled rectangle with an outer and an inner bevel and a caption of
// its own, drawn in the panel's font and alignment.
class TPanel : public QFrame {
    Q_OBJECT
public:
    enum TBevelCut { bvNone, bvLowered, bvRaised };

    explicit TPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    TColor color_ = clBtnFace;
    TFont font_;
    TAlignment alignment_ = taCenter;
    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
};

} // namespace orv
