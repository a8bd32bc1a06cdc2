/*
 * Looks up fixed numbers in the string table: known ones give their exact text, while unknown and
 * negative ones give an empty string.
 */
#include "platform/StringTable.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, KnownNumbersGiveTheirTextAndUnknownGiveEmpty) {
    EXPECT_EQ(orv::LoadStr(15101), "Fehler");
    EXPECT_EQ(orv::LoadStr(15102), "Hinweis");
    EXPECT_EQ(orv::LoadStr(17602), "Hinweis");
    EXPECT_EQ(orv::LoadStr(17630), QString::fromUtf8("Eine andere Instanz dieses Programmes läuft bereits!"));
    EXPECT_TRUE(orv::LoadStr(1).isEmpty());
    EXPECT_TRUE(orv::LoadStr(-1).isEmpty());
}

} // namespace
