/*
 * Checks the lamp control TALed from a new lamp, through the bitmaps behind its styles, to changes
 * of value, blink, colour, style and size. Colours are read at the centre pixel of the shown
 * image; a flood fill from the centre of each style's bitmap proves that this point belongs to one
 * connected face. Blinking is driven either by the real timer with a short interval or by direct
 * calls of OnLedTimer, which make the number of phases exact.
 */
#include "controls/ALed.h"
#include "controls/KitBitmaps.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace orv;

namespace {

QRgb centre(const TALed& led) {
    const QImage& img = led.ShownImage();
    return img.pixel(img.width() / 2, img.height() / 2);
}

} // namespace

TEST(ALed, NewLampIsSmallAndShowsTheFalseColour) {
    TALed led;
    EXPECT_EQ(led.size(), QSize(16, 16));
    EXPECT_FALSE(led.Lit());
    EXPECT_EQ(centre(led), QColor(192, 192, 192).rgb());
    EXPECT_TRUE(led.Blink());
    EXPECT_EQ(led.Interval(), 1000);
    EXPECT_EQ(led.asVersionString(),
              QStringLiteral("ALed                                 2.00.000     09.04.2020"));
}

TEST(ALed, EveryStyleHasItsSizeAndAConnectedLimeFaceAroundTheCentre) {
    for (int s = TALed::LEDSmall; s <= TALed::LEDHorizontal; ++s) {
        const auto style = TALed::TLEDStyle(s);
        // RGB32 pixels read back with alpha 0xFF, so they can be compared with full constants such
        // as 0xFF00FF00.
        QImage img = kitBitmap(TALed::StyleResource(style)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(img.size(), TALed::StyleSize(style)) << s;
        const int limeBefore = [&] {
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    n += img.pixel(x, y) == 0xFF00FF00;
            return n;
        }();
        // Lime left after the blue fill was not connected to the centre. The check that limeBefore
        // is above 0 keeps a bitmap without any lime from passing.
        floodFillSurface(img, img.width() / 2, img.height() / 2, 0xFF0000FF);
        int limeAfter = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                limeAfter += img.pixel(x, y) == 0xFF00FF00;
        EXPECT_GT(limeBefore, 0) << s;
        EXPECT_EQ(limeAfter, 0) << "face must be one connected area, style " << s;
        EXPECT_EQ(img.pixel(0, 0), 0xFFFFFFFF) << s;
        EXPECT_EQ(img.pixel(img.width() - 1, img.height() - 1), 0xFF808080) << s;
    }
}

TEST(ALed, ValueShowsTrueColourAndBlinkAlternatesPerInterval) {
    TALed led;
    led.SetInterval(10);
    // The low byte is red: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    led.SetTrueColor(0x00336699);
    int phases = 0;
    led.OnTimer = [&](QObject*) { ++phases; };
    led.ChangeValue(true);
    EXPECT_TRUE(led.Lit());
    EXPECT_EQ(centre(led), QColor(0x99, 0x66, 0x33).rgb());
    EXPECT_TRUE(led.Blinking());
    QTRY_VERIFY_WITH_TIMEOUT(!led.Lit(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(led.Lit(), 5000);
    // A lower bound, because the 10 ms timer may fire more often than the polling above notices.
    EXPECT_GE(phases, 2);

    led.ChangeValue(false);
    EXPECT_FALSE(led.Blinking());
    EXPECT_FALSE(led.Lit());
}

TEST(ALed, TimerPhasesRaiseOnTimerOncePerChange) {
    TALed led;
    int phases = 0;
    led.OnTimer = [&](QObject*) { ++phases; };
    led.ChangeValue(true);
    // No event loop runs here, so the lamp's own timer cannot add a phase: the first call turns
    // the lit lamp off, the second on again.
    led.OnLedTimer();
    EXPECT_FALSE(led.Lit());
    led.OnLedTimer();
    EXPECT_TRUE(led.Lit());
    EXPECT_EQ(phases, 2);
}

TEST(ALed, SteadyTrueWithoutBlinkAndBlinkOnStartsLit) {
    TALed led;
    led.ChangeBlink(false);
    led.ChangeValue(true);
    EXPECT_FALSE(led.Blinking());
    EXPECT_TRUE(led.Lit());
    led.ChangeBlink(true);
    EXPECT_TRUE(led.Blinking());
    EXPECT_TRUE(led.Lit());
}

TEST(ALed, ColourChangeWhileBlinkingRestartsLitWithNewColourAndStyleSize) {
    TALed led;
    led.ChangeValue(true);
    led.OnLedTimer();
    ASSERT_FALSE(led.Lit());
    // An odd size is set first to show that the colour change brings back the style's 16 by 16.
    led.resize(40, 40);
    led.SetTrueColor(clRed);
    EXPECT_TRUE(led.Blinking());
    EXPECT_TRUE(led.Lit());
    EXPECT_EQ(centre(led), QColor(255, 0, 0).rgb());
    EXPECT_EQ(led.size(), QSize(16, 16));
}

TEST(ALed, StyleChangesTheSize) {
    TALed led;
    led.ChangeStyle(TALed::LEDVertical);
    EXPECT_EQ(led.size(), QSize(14, 22));
    led.ChangeStyle(TALed::LEDHorizontal);
    EXPECT_EQ(led.size(), QSize(22, 14));
}

TEST(ALed, ResizedLampStretchesItsImage) {
    TALed led;
    led.SetFalseColor(clBlue);
    led.resize(32, 32);
    const QImage shot = led.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(32, 32));
    EXPECT_EQ(QColor(shot.pixel(16, 16)), QColor(0, 0, 255));
}
