#include "controls/KitTypes.h"

#include <gtest/gtest.h>

using namespace orv;

TEST(KitTypes, TColorKeepsRedInTheLowByte) {
    EXPECT_EQ(colorFromTColor(0x00336699), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(colorFromTColor(5855577), QColor(0x59, 0x59, 0x59));
    EXPECT_EQ(colorFromTColor(clNavy), QColor(0, 0, 128));
    EXPECT_EQ(tcolorFromColor(QColor(0x12, 0x34, 0x56)), TColor(0x563412));
}

TEST(KitTypes, FontSizeAndHeightConvertThroughPixelsPerInch) {
    TFont f(QStringLiteral("MS Sans Serif"), 8, clWhite);
    EXPECT_EQ(f.Height, -11);
    EXPECT_EQ(f.Size(), 8);
    f.PixelsPerInch = 600;
    f.SetSize(12);
    EXPECT_EQ(f.Height, -100);
    EXPECT_EQ(mulDiv(-11, 72, 96), -8);
    EXPECT_EQ(mulDiv(5, 3, 2), 8); // halves round away from zero
}
