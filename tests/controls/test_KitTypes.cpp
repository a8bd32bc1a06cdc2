#include "controls/KitTypes.h"

#include "controls/ShellLook.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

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

// The names of the window definitions are drawn in families the program chose among the installed ones,
// the Arial-metric one where there is one, never in what the desktop's configuration aliases them to.
TEST(KitTypes, FontNamesOfTheWindowsAreDrawnInTheProgramsInstalledFamilies) {
    const QStringList installed = QFontDatabase::families();
    const QString sans = shellFontFamily(QStringLiteral("Arial"));
    ASSERT_TRUE(installed.contains(sans)) << sans.toStdString();
    if (installed.contains(QStringLiteral("Liberation Sans"))) {
        EXPECT_EQ(sans, QStringLiteral("Liberation Sans"));
    }
    const QString mono = shellFontFamily(QStringLiteral("Courier New"));
    EXPECT_TRUE(installed.contains(mono)) << mono.toStdString();
    for (const char* name : {"Arial", "MS Sans Serif", "Tahoma", "Courier New", ""}) {
        TFont f(QString::fromLatin1(name), 8, clWhite);
        const QString family = QFontInfo(f.toQFont()).family();
        EXPECT_EQ(family, QLatin1String(name) == QLatin1String("Courier New") ? mono : sans) << name;
    }
    EXPECT_EQ(shellFontFamily(QStringLiteral("Symbol")), QStringLiteral("Symbol"));
}

// System colours follow their roles: with light text on dark windows and dark text in white lists (the
// shell's look) the text of lists stays dark and the text on the button face light.
TEST(KitTypes, SystemColoursFollowTheirRolesInADarkLook) {
    const QPalette before = QGuiApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(51, 51, 51));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, Qt::white);
    dark.setColor(QPalette::Text, Qt::black);
    dark.setColor(QPalette::Button, QColor(89, 89, 89));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QGuiApplication::setPalette(dark);
    const struct {
        TColor colour;
        QColor expected;
    } cases[] = {{clWindowText, Qt::black},
                 {clWindow, Qt::white},
                 {clBtnFace, QColor(89, 89, 89)},
                 {clBtnText, Qt::white}};
    for (const auto& c : cases)
        EXPECT_EQ(colorFromTColor(c.colour), c.expected) << std::hex << c.colour;
    QGuiApplication::setPalette(before);
}
