#include <gtest/gtest.h>
#include <QApplication>

#include "tests/support/FirebirdProcessSupport.h"

// Test main for windows and controls: a widget application on the offscreen platform
// unless the caller chose another one (a screenshot run under Xvfb uses "xcb").
int main(int argc, char** argv) {
    orv::test::shutDownFirebirdAtExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
