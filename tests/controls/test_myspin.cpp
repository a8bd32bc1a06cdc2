#include "controls/myspin.h"

#include <QApplication>
#include <QFocusEvent>

#include <gtest/gtest.h>

using namespace orv;

namespace {

void leave(TFloatSpinEdit& e) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&e, &out);
}

struct TreadmillSpeed : TFloatSpinEdit {
    TreadmillSpeed() {
        MinFloatValue = 0.0;
        MaxFloatValue = 30.0;
        FloatIncrement = 0.1;
    }
};

} // namespace

TEST(FloatSpinEdit, FreshEditShowsZeroAndStepsByOne) {
    TFloatSpinEdit e;
    EXPECT_EQ(e.Text(), QStringLiteral("0.0"));
    EXPECT_EQ(e.GetFloatValue(), 0.0);
    e.UpClick(&e);
    EXPECT_EQ(e.Text(), QStringLiteral("1"));
    e.DownClick(&e);
    EXPECT_EQ(e.Text(), QStringLiteral("0"));
    e.stepBy(-2); // equal bounds: no range, negatives allowed
    EXPECT_EQ(e.GetFloatValue(), -2.0);
    EXPECT_EQ(e.asVersionName(), QStringLiteral("MyFloatSpinEdit"));
}

TEST(FloatSpinEdit, StepsClampToTheRangeAndWriteTheSumWithFifteenDigits) {
    TreadmillSpeed e;
    e.SetText(QStringLiteral("29,95"));
    e.UpClick(&e);
    EXPECT_EQ(e.Text(), QStringLiteral("30"));
    e.SetText(QStringLiteral("0,1"));
    e.FloatIncrement = 0.2;
    e.UpClick(&e);
    EXPECT_EQ(e.Text(), QStringLiteral("0,3"));
}

TEST(FloatSpinEdit, LeavingTheFieldClampsTypedValues) {
    const struct {
        const char* typed;
        const char* after;
    } cases[] = {{"45", "30"}, {"-3", "0"}, {"12,5", "12,5"}, {"2.5", "2.5"}};
    for (const auto& c : cases) {
        TreadmillSpeed e;
        e.SetText(QLatin1String(c.typed));
        leave(e);
        EXPECT_EQ(e.Text(), QLatin1String(c.after)) << c.typed;
    }
}

TEST(FloatSpinEdit, BothDecimalSeparatorsReadAsTheDecimalPoint) {
    TreadmillSpeed e;
    e.SetText(QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(e.GetFloatValue(), 2.5);
    e.SetText(QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(e.GetFloatValue(), 2.5);
    e.SetFloatValue(7.25);
    EXPECT_EQ(e.Text(), QStringLiteral("7,25"));
}

TEST(FloatSpinEdit, UnreadableTextCountsAsTheMinimum) {
    TreadmillSpeed e;
    e.MinFloatValue = 5.0;
    e.SetText(QStringLiteral("abc"));
    EXPECT_EQ(e.GetFloatValue(), 5.0);
    e.FloatIncrement = 1.0;
    e.UpClick(&e);
    EXPECT_EQ(e.Text(), QStringLiteral("6"));
}

TEST(FloatSpinEdit, ReadOnlyEditKeepsItsTextOnBothButtons) {
    TreadmillSpeed e;
    e.SetText(QStringLiteral("3"));
    e.SetReadOnly(true);
    e.stepBy(1);
    e.stepBy(-1);
    EXPECT_EQ(e.Text(), QStringLiteral("3"));
}
