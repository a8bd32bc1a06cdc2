#include <gtest/gtest.h>
#include <QCoreApplication>

#include "tests/support/FirebirdProcessSupport.h"

// Test main for logic tests: a core application object, so queued signals and
// timers work, and no widgets.
int main(int argc, char** argv) {
    orv::test::shutDownFirebirdAtExit();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
