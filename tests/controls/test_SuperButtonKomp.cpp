/*
 * Tests a button made of a panel, a label that carries the caption and a surface that takes the
 * mouse. State is set on the button and the result is read from the label's palette, font and
 * geometry, from the panel's bevel or, in the last test, from painted pixels. Clicks go to the
 * inner surface, as a user's would, while Click() calls the button directly. Two states are kept
 * apart throughout: whether the surface is pressed, and whether the look has been updated to
 * match.
 */
#include "controls/SuperButtonKomp.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace orv;

namespace {

// Reads the palette of the inner label, not painted pixels, so it works on a button that has never
// been shown.
QColor labelTextColour(const TSuperButton& b) {
    return b.lbSuper()->palette().color(QPalette::WindowText);
}
QColor labelBackground(const TSuperButton& b) {
    return b.lbSuper()->palette().color(QPalette::Window);
}

// Qt holds back the resize event of a hidden widget until it is shown, and the surface takes its
// size from that event. Showing first therefore gives the click a surface of the right size.
void clickSurface(TSuperButton& b) {
    b.show();
    QTest::mouseClick(b.jvtbSuper(), Qt::LeftButton);
}

} // namespace

TEST(SuperButton, NewButtonHasDefaultsAndUpFontAfterLoaded) {
    TSuperButton b;
    b.Loaded();
    EXPECT_EQ(b.GetCaption(), QString());
    // 5855577 is 0x595959, a dark grey. Its three bytes are equal, so this value alone does not
    // reveal the byte order of a TColor.
    EXPECT_EQ(b.Color(), TColor(5855577));
    EXPECT_EQ(labelBackground(b), colorFromTColor(5855577));
    EXPECT_EQ(b.Font().Name, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(b.Font().Size(), 8);
    EXPECT_FALSE(b.Font().Bold);
    EXPECT_EQ(labelTextColour(b), QColor(255, 255, 255));
    EXPECT_EQ(b.BevelOuter(), TPanel::bvNone);
    EXPECT_EQ(b.lbSuper()->objectName(), QStringLiteral("lbSuper"));
    EXPECT_EQ(b.jvtbSuper()->objectName(), QStringLiteral("jvtbSuper"));
    EXPECT_TRUE(b.GetWordWrap());
    EXPECT_EQ(b.GetAlignment(), taCenter);
    EXPECT_EQ(b.GetLayout(), tlCenter);
    // Compared character by character, so the padding between the columns is part of the expected
    // text.
    EXPECT_EQ(b.asVersionString(),
              QStringLiteral("SuperButton                          2.00.001     09.04.2020"));
}

TEST(SuperButton, DisablingUsesDisabledColoursAndFontAndEnablingRestoresUpOrDown) {
    TSuperButton b;
    b.Loaded();
    b.SetEnabled(false);
    // 7960953 is 0x797979, and the font colour 13684944 below is 0xD0D0D0, the same grey that is
    // read back from the label.
    EXPECT_EQ(b.Color(), TColor(7960953));
    EXPECT_EQ(labelBackground(b), colorFromTColor(7960953));
    EXPECT_EQ(b.Font().Color, TColor(13684944));
    EXPECT_EQ(labelTextColour(b), QColor(0xD0, 0xD0, 0xD0));

    b.SetEnabled(true);
    EXPECT_EQ(b.Color(), TColor(5855577));
    EXPECT_EQ(labelTextColour(b), QColor(255, 255, 255));
    EXPECT_FALSE(b.lbSuper()->font().bold());

    // The pressed state has to survive being disabled: enabling again must bring back the bold
    // down font, not the up font.
    b.SetDown(true);
    b.SetEnabled(false);
    b.SetEnabled(true);
    EXPECT_TRUE(b.lbSuper()->font().bold());
}

TEST(SuperButton, PanelColoursApplyAtOnceOnlyForTheCurrentState) {
    TSuperButton b;
    b.SetEnabledPanelColor(0x00336699);
    // A TColor stores blue, green and red from the high byte to the low one. 0x00336699 is
    // therefore blue 0x33, green 0x66 and red 0x99, which QColor takes in the reverse order.
    EXPECT_EQ(labelBackground(b), QColor(0x99, 0x66, 0x33));
    b.SetDisabledPanelColor(0x000000FF);
    EXPECT_EQ(b.Color(), TColor(0x00336699)) << "disabled colour must not show on an enabled button";
    b.SetEnabled(false);
    EXPECT_EQ(labelBackground(b), QColor(255, 0, 0));
}

TEST(SuperButton, FontColourPropertiesColourNothing) {
    TSuperButton b;
    b.Loaded();
    // The setters only store their value. The label stays white when enabled and 0xD0D0D0 when
    // disabled, and the stored colour can still be read back.
    b.SetEnabledFontColor(0x0000FF);
    b.SetDisabledFontColor(0x00FF00);
    EXPECT_EQ(labelTextColour(b), QColor(255, 255, 255));
    b.SetEnabled(false);
    EXPECT_EQ(labelTextColour(b), QColor(0xD0, 0xD0, 0xD0));
    EXPECT_EQ(b.EnabledFontColor(), TColor(0x0000FF));
}

TEST(SuperButton, DownLowersTheInnerBevelAndBoldsTheCaption) {
    TSuperButton b;
    b.Loaded();
    b.SetDown(true);
    EXPECT_TRUE(b.GetDown());
    EXPECT_EQ(b.BevelInner(), TPanel::bvLowered);
    EXPECT_TRUE(b.lbSuper()->font().bold());
    b.SetDown(false);
    EXPECT_EQ(b.BevelInner(), TPanel::bvNone);
    EXPECT_FALSE(b.lbSuper()->font().bold());
}

TEST(SuperButton, GroupedClickPressesTheSurfaceButBevelFollowsOnlyWhenDownIsAssigned) {
    TSuperButton b;
    b.resize(75, 25);
    b.Loaded();
    // With a group the surface latches. The three clicks below run: up to down, down stays down,
    // then down to up once AllowAllUp is set. The handler is called for each of them, including
    // the one that changes nothing.
    b.SetGroupIndex(1);
    int clicks = 0;
    QObject* sender = nullptr;
    b.SetOnClick([&](QObject* s) {
        ++clicks;
        sender = s;
    });

    clickSurface(b);
    EXPECT_EQ(clicks, 1);
    // The handler receives the inner surface as sender, not the button itself; a handler that
    // compares senders has to know this.
    EXPECT_EQ(sender, b.jvtbSuper());
    EXPECT_TRUE(b.GetDown());
    EXPECT_EQ(b.BevelInner(), TPanel::bvNone) << "look changes only when Down is assigned";
    EXPECT_FALSE(b.lbSuper()->font().bold());

    // Assigns the value the button already has. The setter must still apply the look, so it cannot
    // return early when the value is unchanged.
    b.SetDown(b.GetDown());
    EXPECT_EQ(b.BevelInner(), TPanel::bvLowered);

    clickSurface(b);
    EXPECT_TRUE(b.GetDown()) << "without AllowAllUp a pressed grouped button stays down";
    b.SetAllowAllUp(true);
    clickSurface(b);
    EXPECT_FALSE(b.GetDown());
    EXPECT_EQ(clicks, 3);
}

TEST(SuperButton, UngroupedClickNeverStaysDown) {
    TSuperButton b;
    b.resize(75, 25);
    int clicks = 0;
    b.SetOnClick([&](QObject*) { ++clicks; });
    clickSurface(b);
    EXPECT_EQ(clicks, 1);
    // The group index is left at its default here, so the surface springs back after the click.
    EXPECT_FALSE(b.GetDown());
}

TEST(SuperButton, DisabledButtonTakesNoClicks) {
    TSuperButton b;
    b.resize(75, 25);
    int clicks = 0;
    b.SetOnClick([&](QObject*) { ++clicks; });
    b.SetEnabled(false);
    clickSurface(b);
    EXPECT_EQ(clicks, 0);
    b.Click(); // a key mapped to the button still reaches the handler
    EXPECT_EQ(clicks, 1);
}

TEST(SuperButton, CaptionLivesInTheLabelAndReadingClearsThePanelCaption) {
    TSuperButton b;
    b.SetCaption(QStringLiteral("Speichern"));
    EXPECT_EQ(b.lbSuper()->text(), QStringLiteral("Speichern"));
    // The qualified call goes past the button's own setter and puts text into the panel
    // underneath.
    b.TPanel::SetCaption(QStringLiteral("direct"));
    // The order matters: it is this read of the caption that empties the panel's text, which the
    // next line checks.
    EXPECT_EQ(b.GetCaption(), QStringLiteral("Speichern"));
    EXPECT_EQ(b.TPanel::Caption(), QString());
}

TEST(SuperButton, ResizePlacesTheLabelWithAFivePixelMargin) {
    TSuperButton b;
    // Shown before resizing, so the resize event arrives at once and the geometry can be checked
    // directly afterwards.
    b.show();
    b.resize(75, 25);
    // Five pixels are taken off each side: 75 - 10 = 65 wide and 25 - 10 = 15 high. The surface
    // covers the whole button.
    EXPECT_EQ(b.lbSuper()->geometry(), QRect(5, 5, 65, 15));
    EXPECT_EQ(b.jvtbSuper()->geometry(), QRect(0, 0, 75, 25));
}

TEST(SuperButton, ActionSetsTheCaptionAndNoActionKeepsThePrevious) {
    TSuperButton b;
    QAction action(QStringLiteral("Drucken"));
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    b.SetAction(&action);
    EXPECT_EQ(b.GetCaption(), QStringLiteral("Drucken"));
    EXPECT_EQ(b.GetAction(), &action);
    // A null action is ignored: the earlier action stays assigned, and the click below still
    // triggers it once.
    b.SetAction(nullptr);
    EXPECT_EQ(b.GetAction(), &action);
    EXPECT_EQ(b.GetCaption(), QStringLiteral("Drucken"));
    b.Click();
    EXPECT_EQ(triggered, 1);
}

TEST(SuperButton, AlignmentAndLayoutGoToTheLabel) {
    TSuperButton b;
    b.SetAlignment(taLeftJustify);
    b.SetLayout(tlTop);
    // Horizontal and vertical placement are set separately but share one Qt flag value, so setting
    // the layout must keep the alignment.
    EXPECT_EQ(b.lbSuper()->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(b.GetAlignment(), taLeftJustify);
    EXPECT_EQ(b.GetLayout(), tlTop);
}

TEST(SuperButtonCaptionKey, AltWithTheMarkedKeyClicksTheButton) {
    QWidget window;
    auto* button = new orv::TSuperButton(&window);
    button->SetCaption(QStringLiteral("&Datenbank ..."));
    int clicks = 0;
    button->SetOnClick([&clicks](QObject*) { ++clicks; });
    window.show();
    // Qt delivers a shortcut only to the active window, so the window has to be active before
    // Alt+D is sent.
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    // A QLabel handles the key marked with & on behalf of its buddy, so this link is what leads
    // Alt+D to the surface.
    EXPECT_EQ(button->lbSuper()->buddy(), button->jvtbSuper());
}

// A button that is never enabled, disabled or loaded again shows its caption in the up font as well:
// buttons side by side share one font size.
TEST(SuperButton, CaptionHasTheUpFontFromTheStart) {
    TSuperButton plain;
    TSuperButton toggled;
    toggled.SetEnabled(false);
    toggled.SetEnabled(true);
    // The font has 8 points; at 96 dots per inch that is 8 * 96 / 72 = 10.67 pixels, rounded to
    // 11.
    EXPECT_EQ(plain.lbSuper()->font().pixelSize(), 11);
    EXPECT_EQ(plain.lbSuper()->font(), toggled.lbSuper()->font());
}

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear and then weighted. Black
// gives 0 and white gives 1.
double superButtonLuminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

// On a window in its own colour (the selection windows' button face) a button would read as a plain
// caption; on any other background it keeps its plain panel.
TEST(SuperButton, AButtonOnABackgroundOfItsOwnColourShowsItsEdge) {
    // The first background equals the button's default panel colour 0x595959, the second differs
    // from it, so each branch below runs once.
    for (const QColor background : {QColor(0x59, 0x59, 0x59), QColor(0x33, 0x33, 0x33)}) {
        QWidget window;
        window.resize(200, 60);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, background);
        window.setPalette(pal);
        window.setAutoFillBackground(true);
        auto* b = new TSuperButton(&window);
        b->SetCaption(QStringLiteral("An&zeigen"));
        b->setGeometry(20, 10, 140, 28);
        b->Loaded();
        window.show();
        const QImage picture = window.grab().toImage();
        // The button starts at x = 20, so this is its outermost pixel column. The point at x = 22
        // is already inside but still left of the label, which starts five pixels in, so no text
        // is hit.
        const QColor edge = picture.pixelColor(20, 24);
        const QColor inside = picture.pixelColor(22, 24);
        // Sorted by brightness because the ratio puts the lighter colour on top, whichever of the
        // two that is.
        const double lighter = std::max(superButtonLuminance(edge), superButtonLuminance(background));
        const double darker = std::min(superButtonLuminance(edge), superButtonLuminance(background));
        if (background == labelBackground(*b)) {
            // The grey 0x595959 has a luminance of about 0.10. A black edge would give 0.15 /
            // 0.05, just under 3.0, so the edge has to be lighter, with a luminance of about 0.40
            // or more.
            EXPECT_GE((lighter + 0.05) / (darker + 0.05), 3.0) << edge.name().toStdString();
        } else {
            EXPECT_EQ(edge, inside) << "no edge on another background: " << edge.name().toStdString();
        }
    }
}
