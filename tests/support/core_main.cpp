#include <QCoreApplication>
#include <gtest/gtest.h>

// Test main for logic tests: a core application object, so queued signals and
// timers work, and no widgets.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
