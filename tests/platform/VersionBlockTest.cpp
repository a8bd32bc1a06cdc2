/*
 * Pins down the fixed-width version lines that components contribute to a report, and the number
 * parsing of TEDTools. A class name selects a component's constants, the format functions turn
 * them into a line, and EVI appends that line to a list, indented by level. Two small families of
 * sample classes run this through the base classes, one of them with an overridden getter. The
 * expected table and the program's own table must have the same size and names.
 */
#include "platform/VersionBlock.h"
#include "platform/EDTools.h"

#include <gtest/gtest.h>

namespace {

// Pairs the class name used for the lookup with the line expected from it.
struct Line {
    const char* className;
    const char* line; // the report line body, byte for byte
};

// Name left-aligned in 30 columns, version and date right-aligned in 15 columns each; every date in the
// German form staff read, whichever form the component keeps.
const Line kLines[] = {
    {"TEVI", "EVI                                  2.00.000     09.04.2020"},
    {"TXPrint", "XPrint                               2.00.000     09.04.2020"},
    {"TSuperButton", "SuperButton                          2.00.001     09.04.2020"},
    {"TFlatLED", "FlatLED                              2.00.001     09.04.2020"},
    {"TFloatSpinEdit", "MyFloatSpinEdit                      2.00.000     09.04.2020"},
    {"TMultiCheckBox", "MultiCheckBox                        2.00.000     09.04.2020"},
    {"TMultiRadioButton", "MultiRadioButton                     2.00.000     09.04.2020"},
    {"TALed", "ALed                                 2.00.000     09.04.2020"},
    {"TExtDBGrid", "ExtDBGrid                            2.00.001     09.04.2020"},
    {"TMultiLineBtn", "MultiLineBtn                         2.00.001     09.04.2020"},
    {"TExtDBNavigator", "ExtDBNavigator                       1.00.000     09.01.2006"},
    {"TKvSysInf", "KvSysInf                             1.05.002     22.08.2002"},
    {"TMemStatus", "MemStatus                            1.11.000     30.09.2013"},
    {"TIBDatabaseStart", "IBDatabaseStart                      2.00.000     09.04.2020"},
    {"TDBMultiFile", "DBMultiFile                          1.04.000     07.03.2019"},
    {"TEDTools", "EDTools                              1.07.000     16.11.2001"},
    {"TExtDB", "ExtDB                                4.00.019     07.10.2022"},
    {"TZipMaster", "ZipMaster                            1.12.002     19.01.2010"},
    {"TSignalFilter", "SignalFilter                         2.00.000     09.04.2020"},
    {"TEKGAnalyse", "EKGAnalyse                           2.00.000     09.04.2020"},
    {"THESInterpretation", "HESInterpretation                    2.00.000     09.04.2020"},
    {"THRVCalculator", "HRVCalculator                        2.00.000     09.04.2020"},
    {"TMinComPort", "MinComPort                           2.00.000     09.04.2020"},
};

TEST(VersionBlock, EveryComponentsLineMatchesByteForByte) {
    // Equal sizes, together with a lookup for each expected name, keep a component from being
    // added to the program's table without a line here.
    ASSERT_EQ(orv::versionTable().size(), std::size(kLines));
    for (const Line& expected : kLines) {
        const auto& c = orv::versionConstants(expected.className);
        const QString line =
            orv::formatVersionString(QString::fromLatin1(c.versionName.data(), c.versionName.size()),
                                     orv::formatVersion(c.major, c.minor, c.build),
                                     QString::fromLatin1(c.versionDate.data(), c.versionDate.size()));
        EXPECT_EQ(line.toLatin1(), QByteArray(expected.line)) << expected.className;
        // The three columns add up to 30 + 15 + 15 = 60 characters.
        EXPECT_EQ(line.size(), 60);
    }
}

TEST(VersionBlock, ReportDatesAreGermanWhateverFormTheComponentKeeps) {
    // Only a real date in year-month-day form is turned round. "2020-13-40" has the form but no
    // such month or day, so it comes back unchanged, as do German dates, empty text and words.
    const struct {
        const char* kept;
        const char* shown;
    } cases[] = {{"2020-04-09", "09.04.2020"},
                 {"16.11.2001", "16.11.2001"},
                 {"2020-13-40", "2020-13-40"},
                 {"", ""},
                 {"irgendwann", "irgendwann"}};
    for (const auto& c : cases)
        EXPECT_EQ(orv::shownVersionDate(QString::fromLatin1(c.kept)), QString::fromLatin1(c.shown)) << c.kept;
}

TEST(VersionBlock, HostModuleVersionHasALeadingBlank) {
    // The blank belongs to the value, and the date is handed out as kept, not in the German form
    // of the report lines.
    EXPECT_EQ(orv::hostModuleVersion(), " 2.00.004");
    EXPECT_EQ(orv::hostModuleVersionDate(), "2020-05-08");
}

TEST(VersionBlock, UnknownClassIsRefused) {
    EXPECT_THROW(orv::versionConstants("TUnbekannt"), std::out_of_range);
}

} // namespace

namespace {

class SampleA : public orv::VersionBlockA {
public:
    SampleA() : VersionBlockA("TFlatLED") {}
};

// A descendant that overrides a getter: the line follows, because it is built through the slots.
class RenamedA : public orv::VersionBlockA {
public:
    // Uses the same constants as SampleA, so a difference in the line can come only from the
    // override.
    RenamedA() : VersionBlockA("TFlatLED") {}
    QString GetasVersionName() const override { return "Umbenannt"; }
};

class SampleB : public orv::VersionBlockB {
public:
    SampleB() : VersionBlockB("TXPrint") {}
};

TEST(VersionBlock, SettersIgnoreAssignedValues) {
    // The setters can be called but change nothing: the getters go on giving the constants of
    // TFlatLED.
    SampleA a;
    a.SetasVersion("9.99.999");
    a.SetasVersionDate("2016-09-27");
    a.SetasVersionName("Alt");
    a.SetasVersionString("irgendwas");
    EXPECT_EQ(a.asVersion(), "2.00.001");
    EXPECT_EQ(a.asVersionDate(), "2020-04-09");
    EXPECT_EQ(a.asVersionName(), "FlatLED");
    SampleB b;
    b.SetasVersion("1.11.001");
    EXPECT_EQ(b.asVersion(), "2.00.000");
}

TEST(VersionBlock, FormALineIsBuiltThroughTheOverridableGetters) {
    RenamedA a;
    // The blanks in the expected text show that the overriding name is padded to the name column
    // like one from the table.
    EXPECT_TRUE(a.asVersionString().startsWith("Umbenannt                     "));
}

TEST(VersionBlock, EviAppendsLevelMinusOneDashesAndNothingWithoutAList) {
    SampleA a;
    QStringList list;
    // Level 1 adds no dash and level 3 adds two; the level 2 call further down adds one.
    a.EVI(&list, 1);
    a.EVI(&list, 3);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], a.asVersionString());
    EXPECT_EQ(list[1], "--" + a.asVersionString());
    // A null list has to be accepted quietly.
    a.EVI(nullptr, 2);
    SampleB().EVI(&list, 2);
    EXPECT_EQ(list.last(), "-" + SampleB().asVersionString());
}

TEST(VersionBlock, LongFieldsAreCutAndShortOnesPadded) {
    // A name of 35 letters is cut to 30, and each one-character field gets 14 blanks before it to
    // fill its 15 columns.
    EXPECT_EQ(orv::formatVersionString(QString(35, 'N'), "1", "2"),
              QString(30, 'N') + QString(14, ' ') + "1" + QString(14, ' ') + "2");
    // The 19 digits lose their last four. Taking the left 45 characters leaves the date column out
    // of the comparison.
    EXPECT_EQ(orv::formatVersionString("ABC", "1234567890123456789", "x").left(45),
              "ABC" + QString(27, ' ') + "123456789012345");
    // The minor number is padded to two digits and the build to three, so 2, 0, 1 becomes
    // 2.00.001.
    EXPECT_EQ(orv::formatVersion(2, 0, 1), "2.00.001");
    EXPECT_EQ(orv::formatVersion(4, 0, 19), "4.00.019");
}

TEST(EDTools, HasItsVersionBlock) {
    orv::TEDTools tools;
    EXPECT_EQ(tools.asVersionString(), "EDTools                              1.07.000     16.11.2001");
}

// One text with the result expected from each of the two conversions, which can differ for the
// same input.
struct Conversion {
    const char* text;
    qint32 asInt;
    double asFloat;
};

TEST(EDTools, BothSeparatorsAreDecimalAndEverythingUnreadableGivesZero) {
    // Integers are cut toward zero: "2,9" gives 2 and "-2,9" gives -2. The cut comes before the
    // range check, so "-2147483648,7" still fits. That limit is written as -2147483647 - 1 because
    // 2147483648 by itself does not fit an int.
    const Conversion cases[] = {
        {"2,9", 2, 2.9},
        {"-2,9", -2, -2.9},
        {"2.5", 2, 2.5},
        {"2,5", 2, 2.5},
        {" 17 ", 17, 17.0},
        {"+3", 3, 3.0},
        {",5", 0, 0.5},
        {"1e3", 1000, 1000.0},
        {"2147483647", 2147483647, 2147483647.0},
        {"-2147483648,7", -2147483647 - 1, -2147483648.7},
        {"2147483648", 0, 2147483648.0}, // beyond int32: 0 as an integer, fine as a float
        {"1.234,5", 0, 0.0},             // both separators
        {"1,2,3", 0, 0.0},
        {"abc", 0, 0.0},
        {"12abc", 0, 0.0},
        {"", 0, 0.0},
        {"NaN", 0, 0.0},
        {"inf", 0, 0.0},
        {"1e400", 0, 0.0},
    };
    orv::TEDTools tools;
    for (const Conversion& c : cases) {
        // One object converts the whole list, so a text that gives zero must not affect the next
        // one.
        EXPECT_EQ(tools.StrToIntEx(c.text), c.asInt) << c.text;
        EXPECT_DOUBLE_EQ(tools.StrToFloatEx(c.text), c.asFloat) << c.text;
    }
}

} // namespace
