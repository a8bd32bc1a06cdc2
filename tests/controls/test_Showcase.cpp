/*
 * Builds the controls together in one real window and checks that each listed name can be found in
 * it, then does a smaller check on the system and memory windows and measures how a caption font
 * shrinks. The first test creates the widgets as children of the window, shows it, waits until it
 * is exposed and only then searches and, if asked, grabs a picture. Pictures depend on
 * ORV_SHOWCASE_PNG alone: without it nothing is written and the other checks still run. The window
 * owns its child widgets, so the tests delete none of them by hand.
 */
#include "controls/ALed.h"
#include "controls/CategoryButtons.h"
#include "controls/extdbgrid.h"
#include "controls/ExtDBNavigator.h"
#include "controls/FlatLEDKomp.h"
#include "controls/fsysinfo.h"
#include "controls/Memkomp.h"
#include "controls/MLButton.h"
#include "controls/MLCBRB.h"
#include "controls/msfmMemory.h"
#include "controls/myspin.h"
#include "controls/SuperButtonKomp.h"
#include "controls/SysInfoKomp.h"
#include "tests/support/FakeDataSet.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace orv;

// One window with every control of the kit, found again by object name. With ORV_SHOWCASE_PNG set
// the window is also saved as a picture (run under Xvfb with QT_QPA_PLATFORM=xcb to look at it).
TEST(Showcase, WindowWithEveryControlFindsThemByName) {
    QWidget window;
    window.setObjectName(QStringLiteral("fmShowcase"));
    window.resize(640, 420);

    // Three buttons side by side give the up, pressed and disabled looks in one row for
    // comparison.
    auto* up = new TSuperButton(&window);
    up->setObjectName(QStringLiteral("sbUp"));
    up->setGeometry(10, 10, 90, 30);
    up->SetCaption(QStringLiteral("Speichern"));
    up->Loaded();
    auto* down = new TSuperButton(&window);
    down->setObjectName(QStringLiteral("sbDown"));
    down->setGeometry(110, 10, 90, 30);
    down->SetCaption(QStringLiteral("Gedrückt"));
    down->SetGroupIndex(1);
    down->SetDown(true);
    auto* off = new TSuperButton(&window);
    off->setObjectName(QStringLiteral("sbDisabled"));
    off->setGeometry(210, 10, 90, 30);
    off->SetCaption(QStringLiteral("Gesperrt"));
    off->SetEnabled(false);

    auto* flat = new TFlatLED(&window);
    flat->setObjectName(QStringLiteral("ledFlat"));
    flat->setGeometry(310, 12, 25, 25);
    flat->SetShape(TShape::stCircle);
    flat->SetcolTrue(clLime);
    flat->SetcolBorderTrue(clGreen);
    flat->SetbStatus(true);
    const TALed::TLEDStyle styles[] = {TALed::LEDSmall,   TALed::LEDLarge,    TALed::LEDSqSmall,
                                       TALed::LEDSqLarge, TALed::LEDVertical, TALed::LEDHorizontal};
    // The six styles sit 30 pixels apart, from x = 350 for aled0 to x = 500 for aled5. Even
    // indexes (0, 2 and 4) are set to steady and lit; the odd ones keep the state they were
    // created with.
    for (int i = 0; i < 6; ++i) {
        auto* led = new TALed(&window);
        led->setObjectName(QStringLiteral("aled%1").arg(i));
        led->ChangeStyle(styles[i]);
        led->move(350 + i * 30, 14);
        if (i % 2 == 0) {
            led->ChangeBlink(false);
            led->ChangeValue(true);
        }
    }

    auto* spin = new TFloatSpinEdit(&window);
    spin->setObjectName(QStringLiteral("seSpeed"));
    spin->setGeometry(10, 50, 90, 24);
    spin->MaxFloatValue = 30.0;
    spin->FloatIncrement = 0.1;
    spin->SetFloatValue(4.5);

    // About seventy characters do not fit on one line of 200 pixels at usual font sizes, so the
    // caption has to wrap within the 44 pixels of height.
    auto* check = new TMultiCheckBox(
        QStringLiteral("Datenbank aktualisieren, auch wenn andere Arbeitsplätze verbunden sind"), &window);
    check->setObjectName(QStringLiteral("cbMulti"));
    check->setGeometry(110, 46, 200, 44);
    auto* radio = new TMultiRadioButton(
        QStringLiteral("Ohne Aktualisierung weiterarbeiten und später erinnern"), &window);
    radio->setObjectName(QStringLiteral("rbMulti"));
    radio->setGeometry(320, 46, 200, 44);
    auto* mlb = new TMultiLineBtn(QStringLiteral("Programm beenden und neu starten"), &window);
    mlb->setObjectName(QStringLiteral("btnMulti"));
    mlb->setGeometry(530, 46, 100, 44);

    // The test keeps ownership of the data set; the grid and the navigators only receive a bare
    // pointer through data.get().
    auto data = std::make_unique<orv::test::FakeDataSet>(
        QStringList{QStringLiteral("NAME"), QStringLiteral("VORNAME"), QStringLiteral("ORT")},
        QList<QVariantList>{{QStringLiteral("Adler"), QStringLiteral("Anna"), QStringLiteral("Bonn")},
                            {QStringLiteral("Berg"), QStringLiteral("Bernd"), QStringLiteral("Celle")},
                            {QStringLiteral("Cramer"), QStringLiteral("Clara"), QStringLiteral("Aachen")}});
    auto* grid = new TExtDBGrid(&window);
    grid->setObjectName(QStringLiteral("grdPatients"));
    grid->setGeometry(10, 100, 400, 150);
    grid->SetDataSource(data.get());
    grid->bSortOnTitleClick = true;
    grid->bDrawSortArrow = true;
    // The sort field must match a column name of the data set. The rows are already in NAME order
    // (Adler, Berg, Cramer), so the sort arrow agrees with what the grid shows.
    grid->SetstrSortFieldName(QStringLiteral("NAME"));
    auto* nav = new TExtDBNavigator(&window);
    nav->setObjectName(QStringLiteral("navPatients"));
    nav->setGeometry(10, 260, 280, 25);
    nav->SetDataSource(data.get());
    // This navigator gets no data source, so the window also holds one that is not bound to data.
    auto* blue = new TExtDBNavigator(&window);
    blue->setObjectName(QStringLiteral("navBlue"));
    blue->setGeometry(10, 290, 280, 25);
    blue->SetNavButtonColor(nbcBlue);
    auto* red = new TExtDBNavigator(&window);
    red->setObjectName(QStringLiteral("navRed"));
    red->setGeometry(10, 320, 280, 25);
    red->SetDataSource(data.get());
    red->SetNavButtonColor(nbcRed);
    // Moving the cursor after the controls are bound exercises them with a data set that changes
    // under them, not just with its starting record.
    data->next();

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The names must match the setObjectName calls above. Of the six LEDs only the first and the
    // last are looked up. The name is added to the message because the loop shares one
    // expectation.
    for (const char* name :
         {"sbUp", "sbDown", "sbDisabled", "ledFlat", "aled0", "aled5", "seSpeed", "cbMulti", "rbMulti",
          "btnMulti", "grdPatients", "navPatients", "navBlue", "navRed"})
        EXPECT_NE(window.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;

    const QByteArray target = qgetenv("ORV_SHOWCASE_PNG");
    if (!target.isEmpty()) {
        // Runs the event loop for 200 ms so that pending paint events are handled before the
        // picture is taken.
        QTest::qWait(200);
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(target)));
    }
}

// The two information windows on this workstation, saved beside the showcase picture when asked.
TEST(Showcase, InformationWindowsOfThisWorkstation) {
    // No probe is passed, so the values come from the machine running the test. That is why the
    // version text is only checked for not being empty.
    TKvSysInf info;
    TfmSysInfo window(&info);
    EXPECT_FALSE(info.asOSVersion.isEmpty());
    TMemStatus memory;
    memory.Show();
    EXPECT_TRUE(memory.Window()->isVisible());
    const QString target = QString::fromLocal8Bit(qgetenv("ORV_SHOWCASE_PNG"));
    if (!target.isEmpty()) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        // replace() changes the string it is called on, so each picture starts from a copy of the
        // target: kit.png gives kit-sysinfo.png and kit-memory.png. The target has to contain .png
        // for the three names to differ.
        EXPECT_TRUE(window.grab().save(
            QString(target).replace(QStringLiteral(".png"), QStringLiteral("-sysinfo.png"))));
        EXPECT_TRUE(memory.Window()->grab().save(
            QString(target).replace(QStringLiteral(".png"), QStringLiteral("-memory.png"))));
    }
}

// An item caption keeps the bold font while its words fit and gets smaller, never cut, when a single
// word is wider than the room.
TEST(CategoryButtons, ItemCaptionShrinksOnlyForAWordWiderThanTheRoom) {
    QFont bold;
    // The size is set in pixels because pixelSize() returns -1 for a font set in points, and the
    // comparison below relies on it.
    bold.setPixelSize(12);
    bold.setBold(true);
    // Measured at run time, so the widths in the cases follow whatever font is installed.
    const int konstant = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Konstantprogramm"));
    // Two pixels to spare keep the full size; eight too few force a smaller font. The third
    // caption has the same narrow room, but its longest word is far shorter than Konstantprogramm,
    // so it keeps the full size however wide the whole text is.
    const struct {
        const char* text;
        int width;
        bool smaller;
    } cases[] = {
        {"Konstantprogramm", konstant + 2, false},
        {"Konstantprogramm", konstant - 8, true},
        {"Puls Steady State", konstant - 8, false},
    };
    for (const auto& c : cases) {
        const QFont f = TCategoryButtons::ItemCaptionFont(bold, QLatin1String(c.text), c.width);
        EXPECT_EQ(f.pixelSize() < bold.pixelSize(), c.smaller) << c.text << " " << c.width;
        // Checked word by word, since the caption may break at spaces but not within a word.
        for (const QString& word : QString::fromLatin1(c.text).split(QLatin1Char(' ')))
            EXPECT_LE(QFontMetrics(f).horizontalAdvance(word), c.width) << c.text;
    }
}
