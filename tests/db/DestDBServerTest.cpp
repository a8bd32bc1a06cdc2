// The destination connection against the isolated server: the connect with its progress window, and a
// refused login that shows no password.
#include "db/eddmPatient.h"
#include "platform/MessageService.h"
#include "tests/db/DataModuleTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::test;

namespace destdbservertest {
namespace {

using DestDBOnServer = FbServerTest;

TEST_F(DestDBOnServer, ConnectWithProgressAndARefusedLogin) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    RecordingConnectWindows windows;
    FakeOwner owner;
    owner.miniMerge = true;
    owner.varlo = true;
    TdmPat dm(&owner);
    ASSERT_TRUE(dm.ConnectDestDB(serverDb().databaseName(), serverDb().user(), serverDb().password(), true))
        << (boxes.count() ? boxes.last().text.toStdString() : std::string());
    EXPECT_TRUE(dm.ibdbDestZelkova.connected());
    EXPECT_FALSE(dm.ibdbZelkova.connected());
    ASSERT_EQ(windows.windows().size(), 1u);
    const auto& w = *windows.windows().front();
    EXPECT_TRUE(w.varlo);
    EXPECT_TRUE(w.shown);
    EXPECT_TRUE(w.hidden);
    EXPECT_EQ(w.progress, (std::vector<int>{30, 70, 100}));
    dm.DisconnectDestDB();
    EXPECT_FALSE(dm.ibdbDestZelkova.connected());

    // Without progress no window; a wrong password is refused by the server and shown without itself.
    EXPECT_FALSE(
        dm.ConnectDestDB(serverDb().databaseName(), serverDb().user(), QStringLiteral("Falsch4711"), false));
    EXPECT_FALSE(dm.ibdbDestZelkova.connected());
    EXPECT_EQ(windows.windows().size(), 1u);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_FALSE(boxes.last().text.contains(QStringLiteral("Falsch4711")));
    EXPECT_TRUE(dm.ConnectDestDB(serverDb().databaseName(), serverDb().user(), serverDb().password(), false));
}

} // namespace

} // namespace destdbservertest
