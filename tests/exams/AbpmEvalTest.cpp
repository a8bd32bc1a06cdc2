// abpm-eval on the golden series (tests/data/abpm) and on input it must refuse with exit code 2.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

namespace {

// What one run of the tool left behind. exitCode is -1 unless the process ended normally, so a
// crash cannot pass for the 0 or the 2 that the tests look for.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool once to its end and collects its exit code and both output streams. The input goes
// to the tool's standard input, so it matters only to calls whose arguments hold "-"; the others
// leave it empty.
ToolRun abpmEval(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral(ORV_ABPM_EVAL), args);
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    // Done even when nothing was written: closing gives the tool its end of input once the pending
    // bytes are out. Without it a tool reading "-" would wait for more until the 30 seconds are
    // over.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes of a literal that holds NUL bytes, without the literal's terminating one.
template <std::size_t N> QByteArray bytes(const char (&text)[N]) {
    // N counts the terminating NUL, hence N - 1: bytes("\0\n") has N = 3 and gives two bytes, the
    // NUL and the line end. A QByteArray built from the bare pointer would stop at the first NUL
    // and be empty.
    return QByteArray(text, N - 1);
}

const QString kData = QStringLiteral(ORV_TEST_DATA_DIR "/abpm");

TEST(AbpmEval, SmallSeriesGivesTheCheckedOutput) {
    const ToolRun r = abpmEval({"--limit", "nSysGwTag=140", "--limit", "nDiasGwTag=85", "--limit",
                                "nPulsGwNacht=58", "--hist", kData + "/small.txt"});
    // Fatal, because comparing the output of a refused run says little; the tool's own message is
    // shown instead.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, fileBytes(kData + "/small.expected"));
    // The same series from standard input.
    const ToolRun piped = abpmEval(
        {"--limit", "nSysGwTag=140", "--limit", "nDiasGwTag=85", "--limit", "nPulsGwNacht=58", "--hist", "-"},
        fileBytes(kData + "/small.txt"));
    // Compared with the first run and not with the file: what counts here is that a path and "-"
    // lead to the same bytes.
    EXPECT_EQ(piped.out, r.out);
}

// Series recorded while the German clocks changed, evaluated under that zone: begin and end as the
// recorder wrote them (a reading in the half hour skipped in spring, two at the same time in the hour
// repeated in autumn) and the readings split into day and night by their written times.
TEST(AbpmEval, SeriesOverTheClockChangesKeepTheirWrittenTimes) {
    // Stands before the loop because the zone has to be in force when abpmEval starts the tool,
    // and for both cases.
    const orv::test::ScopedTimeZone zone(orv::test::kGermanTimeZone);
    // In the spring series only 10:00 falls into the day, which gives 1 and 3; the begin must stay
    // 02:30 although that time did not exist. In the autumn series 12:00 is the day reading, and
    // both readings at 02:30 count for the night, so neither is dropped as a duplicate.
    struct Case {
        QByteArray input;
        QByteArray expected;
    } const cases[] = {
        {"2024-03-31 02:30 130 80 60\n2024-03-31 10:00 140 85 70\n2024-03-31 23:30 120 75 55\n"
         "2024-04-01 01:59 118 70 52\n",
         "nAnzahlTag=1\nnAnzahlNacht=3\ndtAnfangsZeitpunkt=2024-03-31 02:30:00\n"
         "dtEndeZeitpunkt=2024-04-01 01:59:00\n"},
        {"2024-10-26 12:00 140 85 70\n2024-10-27 01:45 120 75 55\n2024-10-27 02:30 118 70 52\n"
         "2024-10-27 02:30 116 68 50\n",
         "nAnzahlTag=1\nnAnzahlNacht=3\ndtAnfangsZeitpunkt=2024-10-26 12:00:00\n"
         "dtEndeZeitpunkt=2024-10-27 02:30:00\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = abpmEval({"-"}, c.input);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QByteArray picked;
        // Only the two counts and the lines starting with "dt" are kept, in the order of the
        // output. split() takes the line ends away, so each kept line gets its own back; the empty
        // piece after the last line end matches no prefix.
        for (const QByteArray& line : r.out.split('\n'))
            if (line.startsWith("nAnzahlTag=") || line.startsWith("nAnzahlNacht=") || line.startsWith("dt"))
                picked += line + '\n';
        EXPECT_EQ(picked, c.expected) << c.input.toStdString();
    }
}

TEST(AbpmEval, RefusesWhatItCannotReadWithExitCodeTwo) {
    QByteArray many;
    // One reading a minute from 00:00 on; the last, i = 350, is at 05:50. All times are valid and
    // different, so the number of readings is the only thing left to refuse.
    for (int i = 0; i < 351; ++i)
        many += QStringLiteral("2024-05-01 %1:%2 120 80 60\n")
                    .arg(i / 60 % 24, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .toLatin1();
    // Each case is meant to hold one thing to refuse. The endless and oversized ones hold no
    // reading at all: 32768 comment lines of 64 bytes make 2 MiB of text.
    struct Case {
        const char* what;
        QStringList args;
        QByteArray input;
        // Stays null where the wording is left open; then the exit code, the empty output and the
        // start of the message are checked.
        const char* said = nullptr; // what the message must hold beside the tool's name
    } const cases[] = {
        {"351 readings", {"-"}, many},
        {"no date", {"-"}, "10:00 120 80 60\n"},
        {"bad time", {"-"}, "2024-05-01 25:00 120 80 60\n"},
        {"too few fields", {"-"}, "2024-05-01 10:00 120 80\n"},
        {"not a number", {"-"}, "2024-05-01 10:00 120 8O 60\n"},
        {"exclusion mark 2", {"-"}, "2024-05-01 10:00 120 80 60 2\n"},
        {"unknown limit",
         {"--limit", "nSysGwMorgen=3", "-"},
         "2024-05-01 10:00 120 80 60\n",
         "nSysGwTag, nSysGwNacht, nSysGwGesamt, nDiasGwTag, nDiasGwNacht, nDiasGwGesamt, nPulsGwTag, "
         "nPulsGwNacht, nPulsGwGesamt"},
        {"unknown limit is told as unknown",
         {"--limit", "nSysGwMorgen=3", "-"},
         "2024-05-01 10:00 120 80 60\n",
         "--limit: unknown limit 'nSysGwMorgen'"},
        {"negative limit",
         {"--limit", "nSysGwTag=-5", "-"},
         "2024-05-01 10:00 120 80 60\n",
         "--limit: nSysGwTag -5 is outside 0 to 300"},
        {"limit above any reading",
         {"--limit", "nPulsGwNacht=301", "-"},
         "2024-05-01 10:00 120 80 60\n",
         "--limit: nPulsGwNacht 301 is outside 0 to 300"},
        {"limit that is no number",
         {"--limit", "nSysGwTag=hoch", "-"},
         "2024-05-01 10:00 120 80 60\n",
         "--limit: the value of 'nSysGwTag=hoch' is not a whole number"},
        {"bad phase start", {"--day", "6 Uhr", "-"}, "2024-05-01 10:00 120 80 60\n"},
        {"systolic of int32's least value",
         {"-"},
         "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 -2147483648 80 60\n"},
        {"systolic of 999 mmHg", {"-"}, "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 999 80 60\n"},
        {"diastolic below 0", {"-"}, "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 120 -1 60\n"},
        {"heart rate of 301", {"-"}, "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 120 80 301\n"},
        {"systolic, diastolic and heart rate of 0",
         {"-"},
         "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 0 0 0\n"},
        {"systolic and diastolic of 0", {"-"}, "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 0 0 60\n"},
        {"diastolic of 0", {"-"}, "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 120 0 60\n"},
        {"heart rate of 0", {"-"}, "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 120 80 0\n"},
        {"excluded diastolic below 0", {"-"}, "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 0 -1 0 1\n"},
        {"excluded systolic of 301", {"-"}, "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 301 0 0 1\n"},
        {"only excluded readings",
         {"-"},
         "2024-05-01 10:00 120 80 60 1\n2024-05-01 10:15 125 82 61 1\n",
         "all readings are excluded (2); there is no reading to evaluate"},
        {"diastolic above the systolic", {"-"}, "2024-05-01 10:00 120 80 60\n2024-05-01 10:15 80 81 60\n"},
        {"no readings, only a comment", {"-"}, "# leer\n\n"},
        {"no readings from a device", {"/dev/zero"}, {}},
        {"a line that never ends", {"-"}, QByteArray(100000, 'x')},
        {"more text than any series", {"-"}, ("# " + QByteArray(61, 'k') + "\n").repeated(32768)},
        {"missing file", {"/nonexistent/abpm.txt"}, {}},
        {"no input", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = abpmEval(c.args, c.input);
        EXPECT_EQ(r.exitCode, 2);
        // A refusal leaves standard output empty, so a caller cannot take half a result for a
        // whole one.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.startsWith("abpm-eval: ")) << r.err.toStdString();
        if (c.said != nullptr) {
            EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
        }
        if (QByteArray(c.what).contains("systolic") || QByteArray(c.what).contains("diastolic") ||
            QByteArray(c.what).contains("heart rate")) {
            EXPECT_TRUE(r.err.contains("line 2:")) << r.err.toStdString();
        }
    }
    // The ends of the range are readings, and of the limits' range limits.
    const ToolRun limits = abpmEval({"--limit", "nSysGwTag=0", "--limit", "nDiasGwNacht=300", "-"},
                                    "2024-05-01 10:00 120 80 60\n");
    EXPECT_EQ(limits.exitCode, 0) << limits.err.toStdString();
    // The line end in front ties the match to a whole line; it works because the output begins
    // with another line, nAnzahlRoh.
    EXPECT_TRUE(limits.out.contains("\nnDiasGwNacht=300\n")) << limits.out.toStdString();
    // The three readings put systolic, diastolic and heart rate at both 1 and 300. Two of them
    // also have equal systolic and diastolic, which is accepted, while 80 over 81 in the cases
    // above is refused.
    const ToolRun edges =
        abpmEval({"-"}, "2024-05-01 10:00 300 1 300\n2024-05-01 10:15 1 1 300\n2024-05-01 10:30 300 300 1\n");
    EXPECT_EQ(edges.exitCode, 0) << edges.err.toStdString();
    // Exactly 350 readings are fine.
    const ToolRun ok = abpmEval({"-"}, many.left(many.lastIndexOf('\n', many.size() - 2) + 1));
    // The series is cut after its last line but one: searching from size - 2 skips the final line
    // end. With 27 bytes a line, 9477 bytes shrink to 9450, which is 350 lines.
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.startsWith("nAnzahlRoh=350\n"));
    // Standard input that never ends.
    QProcess endless;
    // abpmEval() always closes the input, so an endless one needs a process of its own with the
    // device as its standard input. The tool has to stop reading by itself.
    endless.setStandardInputFile(QStringLiteral("/dev/zero"));
    endless.start(QStringLiteral(ORV_ABPM_EVAL), {QStringLiteral("-")});
    if (!endless.waitForFinished(30000)) {
        // Killed and waited for, so that the process is gone before its exit code is read and the
        // QProcess destroyed. The failure added below does not end the test.
        endless.kill();
        endless.waitForFinished();
        ADD_FAILURE() << "abpm-eval did not end on standard input from /dev/zero";
    }
    EXPECT_EQ(endless.exitCode(), 2);
    EXPECT_TRUE(endless.readAllStandardError().startsWith("abpm-eval: "));
}

// The input is read alike from a pipe, a file named on the command line and a file on standard input: a
// NUL byte anywhere makes its line one that cannot be read, never the end of the input or of the line.
TEST(AbpmEval, NulByteIsALineThatCannotBeReadWhereverTheInputComesFrom) {
    QByteArray day;
    for (int h = 8; h < 15; ++h)
        day += QStringLiteral("2024-05-01 %1:00 130 85 70\n").arg(h, 2, 10, QLatin1Char('0')).toLatin1();
    const QByteArray night = "2024-05-01 23:00 110 70 60\n2024-05-02 02:00 105 68 58\n";
    // In the second case the NUL stands before the mark 1. If the line ended there, the excluded
    // 180/95 would be read as a valid reading and change the result unnoticed.
    struct Case {
        const char* what;
        QByteArray input;
        // The line the message must name. It is 1 where the comment comes first, and 8 also for
        // the last case, whose line is a single NUL without a line end.
        int line;
    } const cases[] = {
        {"a line that is a NUL byte", day + bytes("\0\n") + night, 8},
        {"a NUL byte before the exclusion mark", day + bytes("2024-05-01 15:00 180 95 80\0 1\n") + night, 8},
        {"a NUL byte in a comment", bytes("# Messreihe\0\n") + day, 1},
        {"a NUL byte at the end without a line end", day + bytes("\0"), 8},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.path() + QStringLiteral("/series.txt");
        {
            // The inner block closes the file, and so writes it out, before any tool run opens it.
            // The path is the same for every case, hence Truncate.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.input);
        }
        // The third way in: the tool still gets "-", but its standard input is the file itself and
        // not a pipe. abpmEval() offers no such redirection, so the ToolRun is put together by
        // hand below.
        QProcess redirected;
        redirected.setStandardInputFile(path);
        redirected.start(QStringLiteral(ORV_ABPM_EVAL), {QStringLiteral("-")});
        redirected.waitForFinished(30000);
        const std::pair<const char*, ToolRun> runs[] = {
            {"pipe", abpmEval({"-"}, c.input)},
            {"file argument", abpmEval({path})},
            {"file on standard input",
             {redirected.exitStatus() == QProcess::NormalExit ? redirected.exitCode() : -1,
              redirected.readAllStandardOutput(), redirected.readAllStandardError()}},
        };
        for (const auto& [how, r] : runs) {
            SCOPED_TRACE(how);
            EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("abpm-eval: line %1: ").arg(c.line).toUtf8()))
                << r.err.toStdString();
        }
    }
}

// A failed measurement the recorder marks as excluded may hold 0 for what it did not measure, and an
// implausible one a diastolic above its systolic: it is kept as a reading, as the record keeps it, and
// evaluated nowhere, so the output is that of the series without it but for the count of readings, also when
// it comes first or last.
TEST(AbpmEval, ExcludedReadingsMayHoldNoValuesAndAreEvaluatedNowhere) {
    const QByteArray valid = "2024-05-01 09:00 140 90 70\n2024-05-01 14:00 130 85 72\n"
                             "2024-05-01 23:00 110 70 60\n2024-05-02 03:00 115 72 58\n";
    const ToolRun plain = abpmEval({"--hist", "-"}, valid);
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // Fatal, because the comparison further down replaces exactly this line; without it the
    // replacement would do nothing.
    ASSERT_TRUE(plain.out.startsWith("nAnzahlRoh=4\n"));
    // One before all valid readings, one after them and three between, the last of these with 120
    // over a systolic of 80.
    const QByteArray excluded[] = {"2024-05-01 07:00 0 0 0 1\n", "2024-05-01 12:00 120 80 0 1\n",
                                   "2024-05-01 13:00 0 85 0 1\n", "2024-05-01 13:30 80 120 60 1\n",
                                   "2024-05-02 05:00 0 0 0 1\n"};
    // Keeps the series in time order: left() ends before the reading of 14:00 and mid() goes on
    // with it, so three excluded readings land between 09:00 and 14:00.
    const QByteArray withExcluded = excluded[0] + valid.left(valid.indexOf("2024-05-01 14")) + excluded[1] +
                                    excluded[2] + excluded[3] + valid.mid(valid.indexOf("2024-05-01 14")) +
                                    excluded[4];
    const ToolRun r = abpmEval({"--hist", "-"}, withExcluded);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The copy is needed because replace() changes the array it is called on. 4 valid and 5
    // excluded readings make 9, and no other byte of the output may differ.
    EXPECT_EQ(r.out, QByteArray(plain.out).replace("nAnzahlRoh=4\n", "nAnzahlRoh=9\n"));
    EXPECT_TRUE(r.out.contains("\nnAnzahlGesamt=4\n")) << r.out.toStdString();
    // 58 is the heart rate of 03:00. An evaluated 0 from an excluded reading would be the minimum
    // instead.
    EXPECT_TRUE(r.out.contains("\nnPulsMinGesamt=58\n")) << r.out.toStdString();
    // Not 07:00, the time of the excluded first reading; likewise the end below is not 05:00.
    EXPECT_TRUE(r.out.contains("\ndtAnfangsZeitpunkt=2024-05-01 09:00:00\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\ndtEndeZeitpunkt=2024-05-02 03:00:00\n")) << r.out.toStdString();
}

// Without day or without night readings the night-to-day change and the dipping compare nothing: "not
// defined", not the record's -100 (no night) or 0 (no day).
TEST(AbpmEval, NightToDayChangeIsNotDefinedWithoutDayOrNightReadings) {
    const QByteArray day = "2024-05-01 10:00 140 90 70\n2024-05-01 14:00 130 85 72\n";
    const QByteArray night = "2024-05-01 23:00 110 70 60\n2024-05-02 03:00 115 72 58\n";
    for (const QByteArray& series : {day, night}) {
        SCOPED_TRACE(series.toStdString());
        const ToolRun r = abpmEval({"-"}, series);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // All seven values that need both halves of the day are asked for, in each series.
        for (const char* k : {"dSysNachtZuTag", "dDiasNachtZuTag", "dPulsNachtZuTag", "dipSys", "dipClassSys",
                              "dipDias", "dipClassDias"})
            EXPECT_TRUE(r.out.contains(QByteArray("\n") + k + "=not defined\n")) << k << r.out.toStdString();
    }
    const ToolRun both = abpmEval({"-"}, day + night);
    ASSERT_EQ(both.exitCode, 0) << both.err.toStdString();
    EXPECT_FALSE(both.out.contains("not defined")) << both.out.toStdString();
    // The systolic mean falls from 135 by day to 112.5 by night, a drop of about 16.7 percent.
    EXPECT_TRUE(both.out.contains("\ndipClassSys=dipper\n")) << both.out.toStdString();
}

} // namespace
