/*
 * Checks how a lamp chooses between two colour sets, each a fill and a border colour, and how
 * blinking swaps them. The status selects the set, and the timer is enabled while status and
 * blinking are both on. Where the order of phases matters, the tests step through it by calling
 * the tick handler directly; one test lets the real timer run.
 */
#include "controls/FlatLEDKomp.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace orv;

namespace {

// Gives the four colours distinct values, so a lamp that changed its fill but not its border
// satisfies neither showsTrue() nor showsFalse().
struct Lamp : TFlatLED {
    Lamp() {
        SetcolTrue(clLime);
        SetcolFalse(clRed);
        SetcolBorderTrue(clGreen);
        SetcolBorderFalse(clMaroon);
    }
    bool showsTrue() const { return BrushColor() == clLime && PenColor() == clGreen; }
    bool showsFalse() const { return BrushColor() == clRed && PenColor() == clMaroon; }
};

} // namespace

TEST(FlatLED, NewLampKeepsItsShapeColoursUntilTheStatusChanges) {
    TFlatLED led;
    EXPECT_EQ(led.nBlinkIntervall(), 500);
    EXPECT_EQ(led.BlinkTimer()->Interval(), 500);
    EXPECT_FALSE(led.BlinkTimer()->Enabled());
    led.SetcolFalse(clRed); // status false: the fill follows
    EXPECT_EQ(led.BrushColor(), clRed);
    led.SetcolTrue(clBlue); // status false: nothing visible
    EXPECT_EQ(led.BrushColor(), clRed);
    EXPECT_EQ(led.asVersionString(),
              QStringLiteral("FlatLED                              2.00.001     09.04.2020"));
}

TEST(FlatLED, BlinkTicksAlternateStartingWithTheTrueColours) {
    Lamp led;
    led.SetbBlink(true);
    led.SetbStatus(true);
    EXPECT_TRUE(led.showsTrue());
    EXPECT_TRUE(led.BlinkTimer()->IsRunning());
    // Turning the status on has already drawn the true colours, so the phases run true, true,
    // false, true over three ticks.
    led.timLEDTimer();
    EXPECT_TRUE(led.showsTrue()) << "first tick: no visible change";
    led.timLEDTimer();
    EXPECT_TRUE(led.showsFalse());
    led.timLEDTimer();
    EXPECT_TRUE(led.showsTrue());
}

TEST(FlatLED, StatusFalseStopsBlinkingAndTrueRestartsOnlyWithBlink) {
    Lamp led;
    led.SetbBlink(true);
    led.SetbStatus(true);
    led.SetbStatus(false);
    EXPECT_TRUE(led.showsFalse());
    EXPECT_FALSE(led.BlinkTimer()->Enabled());
    led.SetbStatus(true);
    EXPECT_TRUE(led.BlinkTimer()->Enabled());
    // Blinking goes off before the status is cycled, so the next change to true has to leave the
    // timer disabled.
    led.SetbBlink(false);
    led.SetbStatus(false);
    led.SetbStatus(true);
    EXPECT_FALSE(led.BlinkTimer()->Enabled());
    EXPECT_TRUE(led.showsTrue());
}

TEST(FlatLED, SwitchingBlinkOffInTheFalsePhaseShowsTheTrueColours) {
    Lamp led;
    led.SetbBlink(true);
    led.SetbStatus(true);
    // Two ticks are needed to reach the false phase, because the first one draws the true colours
    // again.
    led.timLEDTimer();
    led.timLEDTimer();
    ASSERT_TRUE(led.showsFalse());
    led.SetbBlink(false);
    EXPECT_TRUE(led.showsTrue());
    EXPECT_FALSE(led.BlinkTimer()->Enabled());
}

TEST(FlatLED, NewFalseColourWhileTrueShowsOnlyWhenStatusTurnsFalse) {
    Lamp led;
    led.SetbStatus(true);
    led.SetcolFalse(clYellow);
    EXPECT_EQ(led.BrushColor(), clLime);
    led.SetbStatus(false);
    EXPECT_EQ(led.BrushColor(), clYellow);
}

TEST(FlatLED, TimerBlinksWithAShortInterval) {
    Lamp led;
    // With 10 ms per tick the false colours are due after about 20 ms; the 5000 ms below are only
    // an upper limit for slow machines.
    led.SetnBlinkIntervall(10);
    led.SetbBlink(true);
    led.SetbStatus(true);
    // Second tick shows the false colours, the fourth the true ones again.
    QTRY_VERIFY_WITH_TIMEOUT(led.showsFalse(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(led.showsTrue(), 5000);
}

TEST(FlatLED, IntervalZeroStopsTheTicksAndLoadedAppliesTheStoredInterval) {
    Lamp led;
    led.SetbBlink(true);
    led.SetbStatus(true);
    // Interval 0 leaves Enabled() as it was but keeps the timer from running, so the two queries
    // differ here.
    led.SetnBlinkIntervall(0);
    EXPECT_TRUE(led.BlinkTimer()->Enabled());
    EXPECT_FALSE(led.BlinkTimer()->IsRunning());
    QTest::qWait(30);
    EXPECT_TRUE(led.showsTrue());

    led.BlinkTimer()->SetInterval(999); // as if the window had set the timer before the lamp's property
    // Loaded() writes the lamp's own interval over the timer's, so 999 becomes 0 again.
    led.Loaded();
    EXPECT_EQ(led.BlinkTimer()->Interval(), 0);
}

TEST(FlatLED, EviAppendsTheVersionLineWithLevelDashes) {
    TFlatLED led;
    QStringList list;
    led.EVI(&list, 3);
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].startsWith(QStringLiteral("--FlatLED ")));
    // A null list has to be accepted; the test passes if the call returns.
    led.EVI(nullptr, 1);
}
