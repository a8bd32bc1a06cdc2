#include "controls/ExtDBNavigator.h"
#include "controls/KitBitmaps.h"
#include "platform/MessageService.h"
#include "tests/support/FakeDataSet.h"

#include <gtest/gtest.h>

using namespace orv;
using orv::test::FakeDataSet;

namespace {

FakeDataSet threeRecords() {
    return FakeDataSet({QStringLiteral("NAME")},
                       {{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
}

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
    data.next();
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("1111111001"));
    data.last();
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("1100111001"));
    data.edit();
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("1100110111"));
    data.post();
    data.setCanModify(false);
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("1100000000"));
    data.setActive(false);
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("0000000000"));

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
    EXPECT_EQ(clicked.size(), 9);
}

TEST(ExtDBNavigator, DeleteAsksFirstAndCancelKeepsTheRecord) {
    RecordingMessageService boxes;
    TExtDBNavigator nav;
    auto data = threeRecords();
    nav.SetDataSource(&data);
    boxes.queueAnswer(IDCANCEL);
    nav.Button(nbDelete)->click();
    EXPECT_EQ(data.count(), 3);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Datensatz löschen?"));
    EXPECT_EQ(boxes.last().flags, MB_OKCANCEL | MB_ICONQUESTION);
    boxes.queueAnswer(IDOK);
    nav.Button(nbDelete)->click();
    EXPECT_EQ(data.count(), 2);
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
        auto data = threeRecords();
        nav.SetDataSource(&data);
        data.next();
        ASSERT_EQ(enabledButtons(nav), QStringLiteral("1111111001"));
    }
    EXPECT_EQ(nav.DataSource(), nullptr);
    EXPECT_EQ(enabledButtons(nav), QStringLiteral("0000000000"));
}
