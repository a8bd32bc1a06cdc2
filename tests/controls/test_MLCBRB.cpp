/*
 * Runs one shared check over a check box, a radio button and a push button whose long captions
 * wrap in a child label. Each test builds its control with the long text and hands it to the
 * helper, which compares the layout with wrapping on and then off. The remaining tests check that
 * the label does not get in the way of clicking or of radio button exclusivity.
 */
#include "controls/MLButton.h"
#include "controls/MLCBRB.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace orv;

namespace {

const QString kLong = QStringLiteral("Datenbank jetzt aktualisieren und danach das Programm neu starten, "
                                     "auch wenn andere Arbeitsplätze noch verbunden sind");

// Expects a control built with kLong and still in its initial multi-line state; it leaves the
// control single-line.
template <class Control> void expectCaptionWrapsOnlyWhileMultiLine(Control& c) {
    c.resize(180, 60);
    c.show();
    // Rendering the widget settles its pending layout, so the label has its final width before it
    // is measured.
    c.grab();
    QLabel* label = c.template findChild<QLabel*>(QStringLiteral("lbCaption"));
    // A failed ASSERT leaves only this helper; the calling test goes on with its version check.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), kLong);
    EXPECT_TRUE(c.MultiLine());
    EXPECT_TRUE(label->wordWrap());
    const int oneLine = label->fontMetrics().height();
    EXPECT_GT(label->heightForWidth(label->width()), 2 * oneLine) << "the caption wraps";
    EXPECT_TRUE(c.hasHeightForWidth());
    EXPECT_GT(c.heightForWidth(180), 2 * oneLine);

    c.SetMultiLine(false);
    EXPECT_FALSE(label->wordWrap());
    EXPECT_FALSE(c.hasHeightForWidth());
    EXPECT_LE(c.sizeHint().height(), 2 * oneLine);
    EXPECT_GT(c.sizeHint().width(), 300) << "one long line";
    // Setting the same value twice must not turn wrapping back on.
    c.SetMultiLine(false);
    EXPECT_FALSE(label->wordWrap());
}

} // namespace

TEST(MultiLineControls, CheckBoxCaptionWraps) {
    TMultiCheckBox c(kLong);
    expectCaptionWrapsOnlyWhileMultiLine(c);
    EXPECT_EQ(c.asVersionString(),
              QStringLiteral("MultiCheckBox                        2.00.000     09.04.2020"));
}

TEST(MultiLineControls, RadioButtonCaptionWraps) {
    TMultiRadioButton c(kLong);
    expectCaptionWrapsOnlyWhileMultiLine(c);
    EXPECT_EQ(c.asVersionName(), QStringLiteral("MultiRadioButton"));
}

TEST(MultiLineControls, PushButtonCaptionWraps) {
    TMultiLineBtn c(kLong);
    expectCaptionWrapsOnlyWhileMultiLine(c);
    EXPECT_EQ(c.asVersionString(),
              QStringLiteral("MultiLineBtn                         2.00.001     09.04.2020"));
}

TEST(MultiLineControls, ClickOnTheCaptionTogglesTheCheckBox) {
    TMultiCheckBox c(kLong);
    c.resize(180, 60);
    c.show();
    // At x 150 of 180 the click lands on the caption, well away from the indicator.
    QTest::mouseClick(&c, Qt::LeftButton, {}, QPoint(150, 30));
    EXPECT_TRUE(c.isChecked());
}

TEST(MultiLineControls, RadioButtonsOfOneParentStayExclusive) {
    // Qt makes radio buttons exclusive among siblings, so both need this parent, which also
    // deletes them.
    QWidget parent;
    auto* a = new TMultiRadioButton(QStringLiteral("a"), &parent);
    auto* b = new TMultiRadioButton(QStringLiteral("b"), &parent);
    a->setChecked(true);
    b->setChecked(true);
    EXPECT_FALSE(a->isChecked());
}
