// What the benchmark comparison (tools/bench-compare) reads of a benchmark program's JSON output: a plain
// run's time, and the median of a benchmark that repeats itself, also where the program reports only its
// aggregates (such a program was left out of the table without a word); the benchmarks' own counters
// beside the times; which programs run by default; and what it says of a program that did not build or a
// filter that matched nothing; the spread of the pairs in the table; and the base built with the tree's
// benchmarks.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace orv::benchcomparetest {
namespace {

// Runs `body` with the tool loaded as m; its standard output, trimmed.
QString mitTool(const QString& body, const QStringList& arguments = {}) {
    const QString script =
        QStringLiteral("import sys\nfrom importlib.machinery import SourceFileLoader\n"
                       "m = SourceFileLoader('bench_compare', sys.argv[1]).load_module()\n") +
        body;
    QProcess p;
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral("-c"), script, QStringLiteral(ORV_SOURCE_DIR "/tools/bench-compare")} +
                arguments);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString timesOf(const QString& jsonFile) {
    const QString script = QStringLiteral("import sys\nfrom importlib.machinery import SourceFileLoader\n"
                                          "m = SourceFileLoader('bench_compare', sys.argv[1]).load_module()\n"
                                          "for name, ms in sorted(m.times_of(sys.argv[2]).items()):\n"
                                          "    print('%s=%.3f' % (name, ms))\n");
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), script, QStringLiteral(ORV_SOURCE_DIR "/tools/bench-compare"), jsonFile});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(BenchCompare, ReadsPlainRunsAndTheMedianOfRepeatedOnes) {
    struct Case {
        const char* what;
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {"a plain run in microseconds",
         R"({"benchmarks": [{"name": "BM_Lade/iterations:3", "run_type": "iteration",
             "real_time": 1500.0, "time_unit": "us"}]})",
         "BM_Lade/iterations:3=1.500"},
        {"a repeated benchmark reporting its aggregates only",
         R"({"benchmarks": [
             {"name": "BM_Ins/repeats:3_mean", "run_name": "BM_Ins/repeats:3", "run_type": "aggregate",
              "aggregate_name": "mean", "real_time": 80.0, "time_unit": "ms"},
             {"name": "BM_Ins/repeats:3_median", "run_name": "BM_Ins/repeats:3", "run_type": "aggregate",
              "aggregate_name": "median", "real_time": 55.0, "time_unit": "ms"},
             {"name": "BM_Ins/repeats:3_stddev", "run_name": "BM_Ins/repeats:3", "run_type": "aggregate",
              "aggregate_name": "stddev", "real_time": 9.0, "time_unit": "ms"}]})",
         "BM_Ins/repeats:3=55.000"},
        {"a repeated benchmark reporting every repetition and its median",
         R"({"benchmarks": [
             {"name": "BM_Ins/repeats:2", "run_name": "BM_Ins/repeats:2", "run_type": "iteration",
              "real_time": 1.0, "time_unit": "s"},
             {"name": "BM_Ins/repeats:2", "run_name": "BM_Ins/repeats:2", "run_type": "iteration",
              "real_time": 3.0, "time_unit": "s"},
             {"name": "BM_Ins/repeats:2_median", "run_name": "BM_Ins/repeats:2", "run_type": "aggregate",
              "aggregate_name": "median", "real_time": 2.0, "time_unit": "s"}]})",
         "BM_Ins/repeats:2=2000.000"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(dir.filePath(QStringLiteral("out.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.json);
        f.close();
        EXPECT_EQ(timesOf(f.fileName()).toStdString(), c.expected);
    }
}

// Counters a benchmark sets (rates, counts, ratios) are compared beside the times; Google Benchmark's own
// fields are not counters.
TEST(BenchCompare, ReadsTheBenchmarksOwnCounters) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("out.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"benchmarks": [
        {"name": "BM_Transfer", "family_index": 0, "per_family_instance_index": 0, "run_name": "BM_Transfer",
         "run_type": "iteration", "repetitions": 1, "repetition_index": 0, "threads": 1, "iterations": 20,
         "real_time": 5.0, "cpu_time": 4.0, "time_unit": "ms", "saves/s": 66.5, "refused": 0},
        {"name": "BM_Zwei/repeats:2_median", "run_name": "BM_Zwei/repeats:2", "run_type": "aggregate",
         "aggregate_name": "median", "real_time": 2.0, "time_unit": "ms", "refused": 1.0},
        {"name": "BM_Zwei/repeats:2_mean", "run_name": "BM_Zwei/repeats:2", "run_type": "aggregate",
         "aggregate_name": "mean", "real_time": 2.5, "time_unit": "ms", "refused": 7.0}]})");
    f.close();
    EXPECT_EQ(mitTool(QStringLiteral("for k, v in sorted(m.counters_of(sys.argv[2]).items()):\n"
                                     "    print('%s=%g' % (k, v))\n"),
                      {f.fileName()})
                  .toStdString(),
              "BM_Transfer [refused]=0\nBM_Transfer [saves/s]=66.5\nBM_Zwei/repeats:2 [refused]=1");
}

// Without named programs the window and list benchmarks run whenever a path in db/, records/ or
// controls/ changed since the base; the tree declares them in bench/ui_patient and bench/ui_training.
TEST(BenchCompare, WindowAndListBenchmarksRunWhenTheirFoldersChanged) {
    struct Case {
        const char* changed;
        bool fenster;
    };
    const Case cases[] = {{"storage/extdbSpeichern.cpp", false},   {"db/edcDBObject.cpp", true},
                          {"records/edcPatient.cpp", true},        {"controls/extdbgrid.cpp", true},
                          {"dbtools/x.cpp tests/db/y.cpp", false}, {"", false}};
    const QString fenster = mitTool(
        QStringLiteral("import pathlib\nprint(','.join(m.window_programs(pathlib.Path(sys.argv[2]))))\n"),
        {QStringLiteral(ORV_SOURCE_DIR)});
    for (const char* name : {"db_lists", "ui_patient_patver", "ui_patient_uausw", "ui_training_lastprofile"})
        EXPECT_TRUE(fenster.split(QLatin1Char(',')).contains(QLatin1String(name)))
            << name << ": " << fenster.toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed);
        const QString programme =
            mitTool(QStringLiteral(
                        "print(','.join(m.default_programs(sys.argv[2].split(), ['db_lists', 'ui_x'])))\n"),
                    {QLatin1String(c.changed)});
        EXPECT_EQ(programme.toStdString(), c.fenster ? "storage,records_ruheekg,db_blob,db_lists,ui_x"
                                                     : "storage,records_ruheekg,db_blob");
    }
}

// A program that did not build is named with its side; a filter that matches nothing in a program is
// named with it, and one that matches nothing anywhere is a failure.
TEST(BenchCompare, SaysWhichProgramDidNotBuildAndWhereTheFilterMatchedNothing) {
    EXPECT_EQ(
        mitTool(QStringLiteral(
                    "print('|'.join(m.build_problems(['storage', 'ui_x'], ['storage'], ['ui_x'], 'abc')))\n"
                    "print('|'.join(m.build_problems(['storage'], None, [], 'abc')))\n"))
            .toStdString(),
        "bench_ui_x did not build in the base abc|bench_storage did not build in the tree\n"
        "bench_storage did not build in the tree");
    EXPECT_EQ(
        mitTool(QStringLiteral("n, f = m.filter_problems('BM_X', {'storage', 'db_lists'}, {'storage'})\n"
                               "print('|'.join(n), f)\n"
                               "n, f = m.filter_problems('BM_X', {'storage'}, set())\n"
                               "print('|'.join(n), f)\n"))
            .toStdString(),
        "the filter 'BM_X' matches no benchmark of bench_db_lists False\n"
        "the filter 'BM_X' matches no benchmark of bench_storage|the filter 'BM_X' matches no benchmark "
        "of any program run True");
}

// Each row gives the medians, their ratio and the spread of the interleaved pairs (the lowest and highest
// new/old of one pair); a benchmark that ran on one side only has no ratio and is named.
TEST(BenchCompare, TableGivesTheSpreadOfThePairsAndNamesOneSidedBenchmarks) {
    const QString out = mitTool(QStringLiteral(
        "v = {('storage', 'BM_A'): {'old': {0: 10.0, 1: 12.0, 2: 11.0}, 'new': {0: 11.0, 1: 12.0, 2: 13.2}},\n"
        "     ('storage', 'BM_Neu'): {'old': {}, 'new': {0: 5.0}}}\n"
        "for row in m.table(v, 'benchmark', 'old ms', 'new ms', '%.3f').splitlines()[1:]:\n"
        "    print(' '.join(row.split()))\n"
        "print('|'.join(m.one_sided(v, 'abc')))\n"));
    EXPECT_EQ(out.toStdString(),
              "storage BM_A 11.000 12.000 1.09 1.00-1.20\n"
              "storage BM_Neu - 5.000 - -\n"
              "BM_Neu (bench_storage) ran in the tree only, not in the base abc; --bench-of-tree builds the "
              "tree's benchmarks against the base");
}

// The window benchmarks draw off screen unless a display was chosen: without one, Qt ends them before
// their first benchmark and the comparison has no window figures.
TEST(BenchCompare, WindowBenchmarksRunOffScreenUnlessADisplayWasChosen) {
    EXPECT_EQ(mitTool(QStringLiteral("print(m.bench_environment({'HOME': '/h'})['QT_QPA_PLATFORM'], "
                                     "m.bench_environment({'QT_QPA_PLATFORM': 'xcb'})['QT_QPA_PLATFORM'])\n"))
                  .toStdString(),
              "offscreen xcb");
}

// With --bench-of-tree the base is built with the tree's bench/ folder: the copy holds exactly the
// tree's files (one the base has and the tree not is gone), and a file already equal is not written
// again, so that the build keeps its object.
TEST(BenchCompare, BenchOfTreeCopiesTheTreesBenchmarksOverTheBase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(dir.filePath(path)).path());
        QFile f(dir.filePath(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    write(QStringLiteral("tree/storage/Neu.cpp"), "neu");
    write(QStringLiteral("tree/storage/Gleich.cpp"), "gleich");
    write(QStringLiteral("base/storage/Gleich.cpp"), "gleich");
    write(QStringLiteral("base/storage/Neu.cpp"), "alt");
    write(QStringLiteral("base/alt/Weg.cpp"), "weg");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile gleich(dir.filePath(QStringLiteral("base/storage/Gleich.cpp")));
        ASSERT_TRUE(gleich.open(QIODevice::ReadWrite));
        ASSERT_TRUE(gleich.setFileTime(before, QFileDevice::FileModificationTime));
    }
    const QString out = mitTool(
        QStringLiteral("import pathlib\nbase = pathlib.Path(sys.argv[2])\n"
                       "m.mirror(pathlib.Path(sys.argv[3]), base)\n"
                       "for p in sorted(base.rglob('*')):\n"
                       "    print(p.relative_to(base), p.read_text() if p.is_file() else '')\n"
                       "print(m.parse(['--bench-of-tree', '--base', 'abc'])['bench_of_tree'], "
                       "m.parse([])['bench_of_tree'])\n"),
        {dir.filePath(QStringLiteral("base")), dir.filePath(QStringLiteral("tree"))});
    EXPECT_EQ(out.toStdString(), "storage \nstorage/Gleich.cpp gleich\nstorage/Neu.cpp neu\nTrue False");
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("base/storage/Gleich.cpp"))).lastModified().toSecsSinceEpoch(),
              before.toSecsSinceEpoch());
}

} // namespace
} // namespace orv::benchcomparetest
