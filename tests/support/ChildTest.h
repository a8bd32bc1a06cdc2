#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace orv::test {

// How a child run of this test program ended.
struct ChildTestRun {
    bool finished = false; // within the minute it is given
    int exitCode = -1;
    std::string output; // its standard output, for the failure message
};

// Runs this test program again with only `test` selected and `environment` added to its own, and
// waits up to a minute for it. A test that kills the program in the middle of a write does the write
// in such a child and looks at the database afterwards.
ChildTestRun runChildTest(const QString& test, const std::vector<std::pair<QString, QString>>& environment);

} // namespace orv::test
