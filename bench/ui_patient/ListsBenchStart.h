#pragma once

#include <QString>

#include <functional>

namespace orv {
class TExtDBKomplett;
namespace fb {
class Attachment;
}

// The practice's whole database that bench_db_lists builds (run it once first).
inline const QString kListsBenchDatabase = QStringLiteral("/tmp/orv-lists-bench/lists.fdb");

// Start-up of the window benchmarks on that database, as the program starts: the time zone kept
// loaded, the application, a private configuration folder, the complete component connected. prepare
// (if given) runs first on an attachment of its own (data a benchmark adds once), configure on the
// component before it connects. While the benchmarks run, edb points at the component. Returns the
// process exit code.
int runListsBenchmarks(int& argc, char** argv, TExtDBKomplett*& edb,
                       const std::function<void(fb::Attachment&)>& prepare = {},
                       const std::function<void(TExtDBKomplett&)>& configure = {});

} // namespace orv
