// Training zones: the sorted list, its ownership, and the description wrapped by a rich edit.
#include "controls/QtTextLayout.h"
#include "training/edcTrainingsBereich.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTextEdit>

#include <memory>
#include <stdexcept>

namespace orv::test::trainingsbereichtest {
namespace {

// Exercises TTrainingsBereichsList and TTrainingsBereich::FormatBeschreibung. The list tests
// compare the order after Sort through this helper, which shows a null entry as -1, and check what
// happens to zones when the list goes away. The wrapping tests install a text layout service for
// the whole process, let the zone lay out its text in a control of a given width, and then look at
// slZeilen and at the control's restored width. The service must be set before FormatBeschreibung
// and withdrawn before it is destroyed.
QList<int> numbers(const TTrainingsBereichsList& list) {
    QList<int> out;
    for (int i = 0; i < list.Count(); ++i) {
        const TTrainingsBereich* z = list.GetTrainingsBereiche(i);
        out << (z ? z->nNummer : -1);
    }
    return out;
}

TEST(TrainingsBereich, ListSortsByNumberWithNullEntriesFirst) {
    TTrainingsBereichsList list(true);
    for (int n : {3, 1, 2})
        list.Add(new TTrainingsBereich(n, QStringLiteral("Zone %1").arg(n), 50, 60, QString(), 0));
    list.Sort();
    EXPECT_EQ(numbers(list), (QList<int>{1, 2, 3}));
    // With three entries, -1 and 3 lie just outside the valid range 0 to 2. The getter answers
    // null there, the same answer as for an empty entry.
    EXPECT_EQ(list.GetTrainingsBereiche(-1), nullptr);
    EXPECT_EQ(list.GetTrainingsBereiche(3), nullptr);

    // The zone numbered 0 shows that null sorts ahead of the lowest number used, rather than being
    // treated as 0.
    list.Add(nullptr);
    list.Add(new TTrainingsBereich(0, QString(), 0, 0, QString(), 0));
    list.Sort();
    EXPECT_EQ(numbers(list), (QList<int>{-1, 0, 1, 2, 3}));

    TTrainingsBereich a;
    TTrainingsBereich b;
    a.nNummer = 2;
    b.nNummer = 2;
    EXPECT_EQ(TrainingsBereichVergleich(&a, &b), 0);
    EXPECT_EQ(TrainingsBereichVergleich(nullptr, nullptr), 0);
    EXPECT_EQ(TrainingsBereichVergleich(nullptr, &a), -1);
    EXPECT_EQ(TrainingsBereichVergleich(&a, nullptr), 1);
}

TEST(TrainingsBereich, AListThatDoesNotOwnItsZonesLeavesThemAlive) {
    auto zone = std::make_unique<TTrainingsBereich>(1, QStringLiteral("Regeneration"), 50, 60,
                                                    QStringLiteral("locker"), 0x00FF00);
    {
        TTrainingsBereichsList list(false);
        list.Add(zone.get());
        list.Add(nullptr);
    }
    // Had the list deleted the zone when the block ended, this would read freed memory and the
    // unique_ptr would delete it a second time.
    EXPECT_EQ(zone->asBezeichnung, QStringLiteral("Regeneration")); // still alive (checked under ASan)
}

class FormatBeschreibungTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTextLayoutService(&service_);
        // 333 differs from the widths passed to FormatBeschreibung, so a width left behind cannot
        // pass for the restored one.
        edit_.resize(333, 120);
    }
    // TearDown runs before the fixture's members are destroyed, so the global pointer is cleared
    // while service_ still exists.
    void TearDown() override { setTextLayoutService(nullptr); }
    QtTextLayoutService service_;
    QTextEdit edit_;
};

TEST_F(FormatBeschreibungTest, TwoShortParagraphsAtAWideWidthGiveTwoLines) {
    TTrainingsBereich zone(1, QStringLiteral("GA1"), 60, 75, QStringLiteral("Locker.\nGrundlage."), 0);
    zone.FormatBeschreibung(&edit_, 800);
    EXPECT_EQ(zone.slZeilen, (QStringList{QStringLiteral("Locker."), QStringLiteral("Grundlage.")}));
    EXPECT_EQ(edit_.width(), 333); // the control's width comes back
}

TEST_F(FormatBeschreibungTest, ANarrowWidthWrapsIntoLinesNoWiderThanAllowedUnlessOneWordIs) {
    const QString text = QStringLiteral("Ausdauer im aeroben Bereich mit gleichmäßiger Belastung.\n"
                                        "Donaudampfschifffahrtsgesellschaftskapitän");
    TTrainingsBereich zone(2, QStringLiteral("GA2"), 75, 85, text, 0);
    const int width = 90;
    zone.FormatBeschreibung(&edit_, width);
    ASSERT_GT(zone.slZeilen.size(), 3);
    const QFontMetrics metrics(edit_.font());
    for (const QString& line : zone.slZeilen) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
        if (!line.contains(QLatin1Char(' ')) && line.size() > 10)
            continue; // a single word longer than the width is broken or stands alone
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    }
    // Every word is there once, in order.
    EXPECT_EQ(zone.slZeilen.join(QLatin1Char(' ')).simplified().remove(QLatin1Char(' ')),
              QString(text).remove(QLatin1Char(' ')).remove(QLatin1Char('\n')));
    EXPECT_EQ(edit_.width(), 333);
}

TEST_F(FormatBeschreibungTest, WithoutAControlTheLinesStayAsTheyWere) {
    TTrainingsBereich zone(3, QStringLiteral("EB"), 85, 95, QStringLiteral("neu"), 0);
    zone.slZeilen = QStringList{QStringLiteral("alt")};
    zone.FormatBeschreibung(nullptr, 200);
    EXPECT_EQ(zone.slZeilen, QStringList{QStringLiteral("alt")});
}

TEST(FormatBeschreibungFailure, TheControlGetsItsWidthBackAfterAFailure) {
    class Failing : public TextLayoutService {
    public:
        // The width lives in w and the control pointer is ignored, which is why a bare QObject
        // will do below.
        int width(QObject*) const override { return w; }
        void setWidth(QObject*, int value) override { w = value; }
        void setText(QObject*, const QString&) override {}
        QStringList displayLines(QObject*) const override { throw std::runtime_error("kein Layout"); }
        int w = 250;
    } failing;
    setTextLayoutService(&failing);
    QObject control;
    TTrainingsBereich zone(1, QString(), 0, 0, QStringLiteral("Text"), 0);
    zone.slZeilen = QStringList{QStringLiteral("bisher")};
    // The exception has to be caught inside this call, since nothing here catches it. A change of
    // w from 250 to 40 must be undone on that path too.
    zone.FormatBeschreibung(&control, 40);
    setTextLayoutService(nullptr);
    EXPECT_EQ(failing.w, 250);
    EXPECT_TRUE(zone.slZeilen.isEmpty()); // emptied before the lines were asked for; none came
}

} // namespace
} // namespace orv::test::trainingsbereichtest
