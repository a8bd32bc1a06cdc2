#pragma once

namespace orv::test {

// Test programs run side by side (ctest -j). Each one therefore works in folders of its own, made fresh
// when it starts and removed when it ends: settings (ORV_CONFIG_DIR), per-user data (XDG_DATA_HOME),
// temporary files (TMPDIR) and the runtime folder (XDG_RUNTIME_DIR), which holds the lock files of named
// mutexes and of the embedded database engine. So one program's settings (a raw-data folder, a database)
// never reach another, and a named mutex another program holds (the single-instance guard, "HESMUTEX")
// never blocks it. Whatever the program starts (a child run of itself, a crash helper, the program
// binary) inherits the folders through the environment; ORV_TEST_FOLDERS names them, and a test program
// started with it set to an existing folder keeps the folders it was given. A test that starts a child
// with an environment of its own makes and names the child's folders itself.
// Called by the test mains before anything else. Ends the process when the folders cannot be made.
void useOwnFolders(const char* program);

} // namespace orv::test
