#include <gtest/gtest.h>
#include <QCoreApplication>

#include "tests/support/FirebirdProcessSupport.h"
#include "tests/support/TestProgramFolders.h"

// Test main for logic tests: a core application object, so queued signals and
// timers work, and no widgets.
int main(int argc, char** argv) {
    // First: its folders are removed at exit only after the database engine has shut down.
    orv::test::useOwnFolders(argv[0]);
    orv::test::shutDownFirebirdAtExit();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return orv::test::endTestProgram(RUN_ALL_TESTS());
}
