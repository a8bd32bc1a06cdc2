#include "platform/VersionBlock.h"
#include "platform/EDTools.h"

#include <gtest/gtest.h>

namespace {

struct Line {
    const char* className;
    const char* line; // the report line body, byte for byte
};

// Name left-aligned in 30 columns, version and date right-aligned in 15 columns each.
const Line kLines[] = {
    {"TEVI", "EVI                                  2.00.000     2020-04-09"},
    {"TXPrint", "XPrint                               2.00.000     2020-04-09"},
    {"TSuperButton", "SuperButton                          2.00.001     2020-04-09"},
    {"TFlatLED", "FlatLED                              2.00.001     2020-04-09"},
    {"TFloatSpinEdit", "MyFloatSpinEdit                      2.00.000     2020-04-09"},
    {"TMultiCheckBox", "MultiCheckBox                        2.00.000     2020-04-09"},
    {"TMultiRadioButton", "MultiRadioButton                     2.00.000     2020-04-09"},
    {"TALed", "ALed                                 2.00.000     2020-04-09"},
    {"TExtDBGrid", "ExtDBGrid                            2.00.001     2020-04-09"},
    {"TMultiLineBtn", "MultiLineBtn                         2.00.001     2020-04-09"},
    {"TExtDBNavigator", "ExtDBNavigator                       1.00.000     09.01.2006"},
    {"TKvSysInf", "KvSysInf                             1.05.002     22.08.2002"},
    {"TMemStatus", "MemStatus                            1.11.000     30.09.2013"},
    {"TIBDatabaseStart", "IBDatabaseStart                      2.00.000     2020-04-09"},
    {"TDBMultiFile", "DBMultiFile                          1.04.000     2019-03-07"},
    {"TEDTools", "EDTools                              1.07.000     16.11.2001"},
    {"TExtDB", "ExtDB                                4.00.019     2022-10-07"},
    {"TZipMaster", "ZipMaster                            1.12.002     19.01.2010"},
    {"TSignalFilter", "SignalFilter                         2.00.000     2020-04-09"},
    {"TEKGAnalyse", "EKGAnalyse                           2.00.000     2020-04-09"},
    {"THESInterpretation", "HESInterpretation                    2.00.000     2020-04-09"},
    {"THRVCalculator", "HRVCalculator                        2.00.000     2020-04-09"},
    {"TMinComPort", "MinComPort                           2.00.000     2020-04-09"},
};

TEST(VersionBlock, EveryComponentsLineMatchesByteForByte) {
    ASSERT_EQ(orv::versionTable().size(), std::size(kLines));
    for (const Line& expected : kLines) {
        const auto& c = orv::versionConstants(expected.className);
        const QString line =
            orv::formatVersionString(QString::fromLatin1(c.versionName.data(), c.versionName.size()),
                                     orv::formatVersion(c.major, c.minor, c.build),
                                     QString::fromLatin1(c.versionDate.data(), c.versionDate.size()));
        EXPECT_EQ(line.toLatin1(), QByteArray(expected.line)) << expected.className;
        EXPECT_EQ(line.size(), 60);
    }
}

TEST(VersionBlock, UnknownClassIsRefused) {
    EXPECT_THROW(orv::versionConstants("TUnbekannt"), std::out_of_range);
}

} // namespace
