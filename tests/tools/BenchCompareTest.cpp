// What the benchmark comparison (tools/bench-compare) reads of a benchmark program's JSON output: a plain
// run's time, and the median of a benchmark that repeats itself, also where the program reports only its
// aggregates (such a program was left out of the table without a word).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace orv::benchcomparetest {
namespace {

QString timesOf(const QString& jsonFile) {
    const QString script =
        QStringLiteral("import sys\nfrom importlib.machinery import SourceFileLoader\n"
                       "m = SourceFileLoader('bench_compare', sys.argv[1]).load_module()\n"
                       "for name, ms in sorted(m.times_of(sys.argv[2]).items()):\n"
                       "    print('%s=%.3f' % (name, ms))\n");
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script,
                                        QStringLiteral(ORV_SOURCE_DIR "/tools/bench-compare"), jsonFile});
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

} // namespace
} // namespace orv::benchcomparetest
