#include <gtest/gtest.h>
#include <QApplication>

#include "tests/support/FirebirdProcessSupport.h"
#include "tests/support/TestProgramFolders.h"

// Test main for windows and controls: a widget application on the offscreen platform
// unless the caller chose another one (a screenshot run under Xvfb uses "xcb").
int main(int argc, char** argv) {
    // First: its folders are removed at exit only after the database engine has shut down.
    orv::test::useOwnFolders(argv[0]);
    orv::test::shutDownFirebirdAtExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return orv::test::endTestProgram(RUN_ALL_TESTS());
}
