/*
 * Tests TExtDBNavigator in both directions against a FakeDataSet: the state of the dataset decides
 * which buttons are enabled, and clicks on the buttons come back as calls that the dataset
 * records. Deleting also passes through a message box, whose answers are queued beforehand.
 * Further tests compare the glyphs with the kit's bitmaps when the colour set changes, and the
 * last one measures on rendered pixels whether a disabled button still shows its symbol.
 */
#include "controls/ExtDBNavigator.h"
#include "controls/KitBitmaps.h"
#include "controls/ShellLook.h"
#include "platform/MessageService.h"
#include "tests/support/FakeDataSet.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace orv;
using orv::test::FakeDataSet;

namespace {

FakeDataSet threeRecords() {
    return FakeDataSet({QStringLiteral("NAME")},
                       {{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
}

// Character i stands for button i, so a whole enabling state can be compared as one string. This
// relies on the TNavigateBtn values running from 0 to 9 in button order. isEnabled() also returns
// false when the navigator itself is disabled.
QString enabledButtons(const TExtDBNavigator& nav) {
    QString s;
    for (int i = 0; i < 10; ++i)
        s += nav.Button(TNavigateBtn(i))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

} // namespace

TEST(ExtDBNavigator, ButtonsCarryTheirObjectNamesAndGlyphSizes) {
    TExtDBNavigator nav;
    const char* names[] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                           "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
    for (int i = 0; i < 10; ++i) {
        TNavButton* b = nav.findChild<TNavButton*>(QLatin1String(names[i]));
        ASSERT_NE(b, nullptr) << names[i];
        EXPECT_EQ(b->Index(), i);
        // Prior and next have narrower glyphs, 20 pixels wide instead of 28; the height of 13
        // makes row 12 the bottom one.
        const QSize expected = (i == nbPrior || i == nbNext) ? QSize(20, 13) : QSize(28, 13);
        EXPECT_EQ(b->Glyph().size(), expected) << names[i];
        EXPECT_EQ(b->Glyph().pixel(0, 12), QColor(128, 128, 0).rgb()) << "olive background";
    }
    EXPECT_EQ(nav.asVersionString(),
              QStringLiteral("ExtDBNavigator                       1.00.000     09.01.2006"));
}

TEST(ExtDBNavigator, EnablingFollowsTheDatasetState) {
    TExtDBNavigator nav;
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("0000000000"));
    auto data = threeRecords();
    nav.SetDataSource(&data);
    // Just opened: BOF. first prior next last insert delete edit post cancel refresh
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("0011111001"));
    // The second of three records is neither the first nor the last, so all four moving buttons
    // are on.
    data.next();
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("1111111001"));
    data.last();
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("1100111001"));
    // Editing swaps the edit button for post and cancel: positions 6 to 8 go from 100 to 011,
    // while the moving buttons stay as they were.
    data.edit();
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("1100110111"));
    data.post();
    // Without the right to modify, insert, delete, edit and refresh all go off, but first and
    // prior still work from the last record.
    data.setCanModify(false);
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("1100000000"));
    data.setActive(false);
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("0000000000"));

    // With no records there is nothing to move to or delete; insert, edit and refresh remain.
    auto empty = FakeDataSet({QStringLiteral("NAME")}, {});
    nav.SetDataSource(&empty);
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("0000101001"));
    nav.setEnabled(false);
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("0000000000"));
}

TEST(ExtDBNavigator, ButtonsRunTheirDatasetActions) {
    TExtDBNavigator nav;
    auto data = threeRecords();
    nav.SetDataSource(&data);
    QList<TNavigateBtn> clicked;
    nav.OnClick = [&](QObject*, TNavigateBtn b) { clicked << b; };
    // The order matters, because click() does nothing on a disabled button. Last comes before
    // first since the dataset opens at its beginning, next must precede prior, edit enables
    // cancel, and insert enables post.
    nav.Button(nbLast)->click();
    nav.Button(nbFirst)->click();
    nav.Button(nbNext)->click();
    nav.Button(nbPrior)->click();
    nav.Button(nbEdit)->click();
    nav.Button(nbCancel)->click();
    nav.Button(nbInsert)->click();
    nav.Button(nbPost)->click();
    nav.Button(nbRefresh)->click();
    EXPECT_EQ(data.calls,
              QStringList({"last", "first", "next", "prior", "edit", "cancel", "insert", "post", "refresh"}));
    // Ten buttons without delete, which would ask first and has its own test.
    EXPECT_EQ(clicked.size(), 9);
}

TEST(ExtDBNavigator, DeleteAsksFirstAndCancelKeepsTheRecord) {
    RecordingMessageService boxes;
    TExtDBNavigator nav;
    auto data = threeRecords();
    nav.SetDataSource(&data);
    // The answer has to be queued before the click, because the question is asked and answered
    // within click() itself.
    boxes.queueAnswer(IDCANCEL);
    nav.Button(nbDelete)->click();
    EXPECT_EQ(data.count(), 3);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Datensatz löschen?"));
    EXPECT_EQ(boxes.last().flags, MB_OKCANCEL | MB_ICONQUESTION);
    boxes.queueAnswer(IDOK);
    nav.Button(nbDelete)->click();
    EXPECT_EQ(data.count(), 2);
    // With confirmation off the record goes without a question: the count of boxes stays at 2
    // while the records drop from 2 to 1.
    nav.ConfirmDelete = false;
    nav.Button(nbDelete)->click();
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(boxes.count(), 2);
}

TEST(ExtDBNavigator, ColourSetsLoadOnChangeOnlyAndBlackOnlyAfterAnotherColour) {
    TExtDBNavigator nav;
    const QImage builtIn = nav.Button(nbFirst)->Glyph();
    const QImage black = kitBitmap(QStringLiteral("BLACKFIRST"));
    ASSERT_NE(builtIn, black) << "built-in glyphs must differ from the BLACK set";

    // Setting black on a new navigator counts as no change, so the built-in glyphs stay. Only
    // after blue has been set does black load the BLACK bitmaps.
    nav.SetNavButtonColor(nbcBlack);
    EXPECT_EQ(nav.Button(nbFirst)->Glyph(), builtIn);
    nav.SetNavButtonColor(nbcBlue);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(nav.Button(TNavigateBtn(i))->Glyph(),
                  kitBitmap(TExtDBNavigator::GlyphResource(nbcBlue, TNavigateBtn(i))))
            << i;
    EXPECT_EQ(TExtDBNavigator::GlyphResource(nbcRed, nbRefresh), QStringLiteral("REDREFRESH"));
    nav.SetNavButtonColor(nbcBlack);
    EXPECT_EQ(nav.Button(nbFirst)->Glyph(), black);
    EXPECT_EQ(nav.Button(nbLast)->Glyph(), kitBitmap(QStringLiteral("BLACKLAST")));
}

TEST(ExtDBNavigator, GlyphSetsHaveTheirColours) {
    const struct {
        const char* name;
        QRgb main, edge;
    } sets[] = {{"BLACKDELETE", qRgb(0, 0, 0), qRgb(128, 128, 128)},
                {"BLUEDELETE", qRgb(0, 0, 128), qRgb(64, 0, 192)},
                {"REDDELETE", qRgb(128, 32, 0), qRgb(192, 64, 0)}};
    for (const auto& s : sets) {
        const QImage g = kitBitmap(QLatin1String(s.name)).convertToFormat(QImage::Format_RGB32);
        QSet<QRgb> colours;
        // Only the left half is sampled, columns 0 to 13 of a 28 pixel wide glyph, so a colour
        // found just in the right half does not count.
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width() / 2; ++x)
                colours.insert(g.pixel(x, y));
        EXPECT_TRUE(colours.contains(s.main)) << s.name;
        EXPECT_TRUE(colours.contains(s.edge)) << s.name;
    }
}

TEST(ExtDBNavigator, HiddenButtonsGetTheirGlyphsToo) {
    TExtDBNavigator nav;
    nav.SetVisibleButton(nbDelete, false);
    nav.SetNavButtonColor(nbcRed);
    EXPECT_FALSE(nav.VisibleButton(nbDelete));
    EXPECT_EQ(nav.Button(nbDelete)->Glyph(), kitBitmap(QStringLiteral("REDDELETE")));
}

TEST(ExtDBNavigator, DatasetGoingAwayDisablesEveryButton) {
    TExtDBNavigator nav;
    {
        // The inner block destroys the dataset while the navigator lives on. The navigator must
        // then drop its pointer and refresh its buttons, or the checks below would work with a
        // dangling source.
        auto data = threeRecords();
        nav.SetDataSource(&data);
        data.next();
        ASSERT_EQ(enabledButtons(nav), QStringLiteral("1111111001"));
    }
    EXPECT_EQ(nav.DataSource(), nullptr);
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("0000000000"));
}

namespace {

// Contrast ratio from relative luminance: 1 for equal colours, 21 for black against white,
// whichever comes first. The channels are made linear before weighting, and the added 0.05 keeps
// the divisor above zero.
double navContrast(QRgb a, QRgb b) {
    auto lum = [](QRgb c) {
        auto ch = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

// A navigator without data shows every button disabled: on the shell's grey buttons each still shows its
// whole symbol (the emboss of a silver button face left only bits of its white shadow).
TEST(ExtDBNavigator, DisabledButtonsShowTheirWholeSymbol) {
    const QPalette before = QApplication::palette();
    applyShellLook(*qApp);
    TExtDBNavigator nav;
    nav.resize(270, 25);
    nav.show();
    for (int i = 0; i < 10; ++i) {
        TNavButton* b = nav.Button(TNavigateBtn(i));
        ASSERT_FALSE(b->isEnabled());
        // The Normal pixmap is used although the button is disabled: its alpha gives the full
        // outline of the symbol, independent of how the disabled state is drawn.
        const QImage shape =
            b->icon().pixmap(b->iconSize(), QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage shown = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The same button without a symbol, to tell the symbol from the face's shading.
        QToolButton blank(&nav);
        // Same parent, geometry and enabled state, so that only the symbol can make the two
        // pictures differ.
        blank.setGeometry(b->geometry());
        blank.setEnabled(false);
        blank.show();
        const QImage face = blank.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(face.size(), shown.size());
        int total = 0;
        for (int y = 0; y < shape.height(); ++y)
            for (int x = 0; x < shape.width(); ++x)
                total += qAlpha(shape.pixel(x, y)) > 0;
        // The symbol where the button draws it: centred, give or take a pixel of rounding.
        const QPoint centred((shown.width() - shape.width()) / 2, (shown.height() - shape.height()) / 2);
        int best = 0;
        // Tries 25 offsets, up to 2 pixels each way, and keeps the best match, so that a slightly
        // shifted symbol is not taken for a missing one.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                int visible = 0;
                for (int y = 0; y < shape.height(); ++y)
                    for (int x = 0; x < shape.width(); ++x) {
                        const QPoint p = centred + QPoint(x + dx, y + dy);
                        // A pixel counts when it belongs to the symbol, lies inside the button and
                        // stands out from the blank face. The bounds test must come before the
                        // pixel() calls. Grey 128 on grey 192, for example, reaches about 2.17 and
                        // passes.
                        if (qAlpha(shape.pixel(x, y)) > 0 && shown.rect().contains(p) &&
                            navContrast(shown.pixel(p), face.pixel(p)) >= 2.0)
                            ++visible;
                    }
                best = std::max(best, visible);
            }
        // An empty symbol would meet the next check with 0 >= 0, so it is ruled out here.
        ASSERT_GT(total, 0) << b->objectName().toStdString();
        // At least nine tenths must be visible, computed in integers: of 50 symbol pixels, 45 are
        // enough (450 >= 450) and 44 are not.
        EXPECT_GE(best * 10, total * 9) << b->objectName().toStdString() << ": " << best << " of " << total;
    }
    QApplication::setPalette(before);
}
