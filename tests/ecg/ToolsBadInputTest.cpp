// The command-line tools on input no recording holds: each case ends with exit 1 and a message on stderr,
// never an abort, and within a memory bound (an address-space limit, or the sanitizer's RSS limit); a
// FIFO or a device in place of a record's file is refused, not waited on or read for ever.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int exitCode = -1;
    bool crashed = false;
    std::string err;
};

ToolRun runTool(const char* program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#if defined(ORV_SANITIZED_PROGRAMS)
    // The sanitizer reserves far more address space than it uses: bound the resident memory instead.
    env.insert("ASAN_OPTIONS",
               "hard_rss_limit_mb=400:max_allocation_size_mb=200:allocator_may_return_null=0");
#else
    p.setChildProcessModifier([] {
        const rlim_t limit = rlim_t(512) * 1024 * 1024;
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_AS, &r);
    });
#endif
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(program), args);
    ToolRun run;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        run.err = "did not finish within a minute";
        return run;
    }
    run.crashed = p.exitStatus() != QProcess::NormalExit;
    run.exitCode = p.exitCode();
    run.err = p.readAllStandardError().toStdString();
    return run;
}

void writeText(const QTemporaryDir& dir, const std::string& name, const std::string& text) {
    std::ofstream(dir.path().toStdString() + "/" + name, std::ios::binary) << text;
}

void link(const QTemporaryDir& dir, const std::string& name, const char* target) {
    ASSERT_TRUE(QFile::link(target, dir.path() + "/" + QString::fromStdString(name)));
}

// A FIFO nobody writes to: opening it to read waits for a writer.
void fifo(const QTemporaryDir& dir, const std::string& name) {
    ASSERT_EQ(::mkfifo((dir.path().toStdString() + "/" + name).c_str(), 0600), 0);
}

// MIT-format annotation bytes: `beats` N annotations one second (360 samples) apart.
std::string annotations(int beats, int gap = 360) {
    std::string b;
    for (int i = 0; i < beats; ++i) {
        const unsigned w = (1u << 10) | unsigned(gap & 0x3FF);
        b.push_back(char(w & 0xFF));
        b.push_back(char(w >> 8));
    }
    b.append(2, '\0');
    return b;
}

const std::string kSignalLine = "r.dat 212 200 11 1024 0 0 0 MLII\n";

} // namespace

TEST(ToolsBadInput, HrvToolRefusesImpossibleIntervalsAndTimes) {
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty file", "", "no time of the first beat"},
        {"negative first time", "-1\n0.8\n0.8\n", "first beat"},
        {"first time not a number", "nan\n0.8\n", "first beat is not a number"},
        {"first time infinite", "inf\n0.8\n", "first beat is not a number"},
        {"first time beyond int32 ms", "2147484\n0.8\n", "first beat"},
        {"first time absurd", "1e300\n0.8\n", "first beat"},
        {"zero interval", "0\n0.8\n0\n", "between 1 ms and one day"},
        {"interval rounding to 0 ms", "0\n0.0004\n", "between 1 ms and one day"},
        {"negative interval", "0\n0.8\n-0.5\n", "between 1 ms and one day"},
        {"interval not a number", "0\n0.8\nnan\n", "not a number"},
        {"infinite interval", "0\ninf\n", "not a number"},
        {"interval over a day", "0\n86400.001\n", "between 1 ms and one day"},
        {"interval of 1e300 s", "0\n1e300\n", "between 1 ms and one day"},
        {"position beyond int32 ms", "2147000\n300\n300\n", "beyond the millisecond range"},
        {"text after a number", "0\n0.8x\n", "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeText(dir, "rr.txt", c.file);
        const ToolRun r = runTool(ORV_HRV_TOOL, {dir.path() + "/rr.txt"});
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    QTemporaryDir dir;
    const ToolRun bad = runTool(ORV_HRV_TOOL, {dir.path() + "/missing.txt"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("cannot open"), std::string::npos) << bad.err;
    for (const QStringList& args :
         {QStringList{"--segment", "0"}, QStringList{"--segment", "x"}, QStringList{"--window", "7"}}) {
        const ToolRun r = runTool(ORV_HRV_TOOL, QStringList{dir.path() + "/missing.txt"} + args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
    }
}

// hrv-tool's file holds seconds; its usage says how the file looks, and a file in milliseconds (as many
// exports write RR intervals) is told as such rather than read as a beat every 13 minutes.
TEST(ToolsBadInput, HrvToolTellsTheFormatOfItsFile) {
    QProcess help;
    help.start(QString::fromUtf8(ORV_HRV_TOOL), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(60000));
    const QByteArray usage = help.readAllStandardOutput();
    EXPECT_EQ(help.exitCode(), 0);
    for (const char* said : {"first the time of the first beat in\nseconds",
                             "then each RR interval in seconds (0.8, not 800 ms)", "at most 48 hours"})
        EXPECT_TRUE(usage.contains(said)) << said << "\n" << usage.toStdString();

    auto series = [](int count, const char* a, const char* b) {
        std::string text = "0\n";
        for (int i = 0; i < count; ++i)
            text += std::string(i % 2 ? a : b) + "\n";
        return text;
    };
    struct Case {
        const char* name;
        std::string file;
        int exitCode;
        const char* message; // nullptr: no word of milliseconds
    } const cases[] = {
        {"a short series in milliseconds", series(200, "800", "812"), 1, "look like milliseconds"},
        {"a long series in milliseconds", series(1000, "800", "812"), 1, "look like milliseconds"},
        {"one interval in milliseconds", series(1, "800", "800"), 1, "look like milliseconds"},
        {"seconds with a pause of two minutes", series(200, "0.8", "0.82") + "120\n", 0, nullptr},
        {"seconds beyond 48 hours", series(3000, "60", "60"), 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeText(dir, "rr.txt", c.file);
        const ToolRun r = runTool(ORV_HRV_TOOL, {dir.path() + "/rr.txt"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.message != nullptr) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("the RR file holds seconds (0.8, not 800)"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("milliseconds"), std::string::npos) << r.err;
        }
    }
}

TEST(ToolsBadInput, EkgEvalRefusesDamagedRecordsWithinBoundedMemory) {
    struct Case {
        const char* name;
        std::string header; // r.hea, or empty for a link to /dev/zero
        const char* dat;    // r.dat: a device to link to, or nullptr for ten seconds of flat signal
        std::string ann;    // r.atr
        const char* message;
    };
    const std::string flat = "r 2 360 3600\n" + kSignalLine + kSignalLine;
    const std::vector<Case> cases = {
        {"header that never ends", "", nullptr, annotations(5), "not a regular file"},
        {"zero frequency", "r 1 0 3600\n" + kSignalLine, nullptr, annotations(5), "sampling frequency"},
        {"frequency not a number", "r 1 nan 3600\n" + kSignalLine, nullptr, annotations(5),
         "sampling frequency"},
        {"absurd frequency", "r 1 1e12 3600\n" + kSignalLine, nullptr, annotations(5), "sampling frequency"},
        {"no signals", "r 0 360 3600\n", nullptr, annotations(5), "signals"},
        {"a million signals", "r 1000000 360 3600\n" + kSignalLine, nullptr, annotations(5), "signals"},
        {"absurd length", "r 1 360 1e15\n" + kSignalLine, nullptr, annotations(5), "number of samples"},
        {"negative length", "r 1 360 -5\n" + kSignalLine, nullptr, annotations(5), "number of samples"},
        {"gain not a number", "r 1 360 3600\nr.dat 212 x 11 1024 0 0 0 MLII\n", nullptr, annotations(5),
         "gain"},
        {"two days at 100 kHz from a device", "r 1 100000 17280000000\n" + kSignalLine, "/dev/zero",
         annotations(5), "sample values"},
        {"two days of three signals at 360 Hz",
         "r 3 360 62208000\n" + kSignalLine + kSignalLine + kSignalLine, "/dev/zero", annotations(5),
         "sample values"},
        {"device without a declared length", "r 1 360\n" + kSignalLine, "/dev/zero", annotations(5),
         "not a regular file"},
        {"device of a declared length", "r 1 360 36000\n" + kSignalLine, "/dev/zero", annotations(5),
         "not a regular file"},
        {"far more beats than ten seconds hold", flat, nullptr, annotations(5000, 1), "more beats"},
        {"annotation file of endless modifiers", flat, nullptr, std::string(8 << 20, '\xF0'), "longer than"},
        {"truncated annotation file", flat, nullptr, std::string("\x00\xEC\x01", 3), "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        if (c.header.empty())
            link(dir, "r.hea", "/dev/zero");
        else
            writeText(dir, "r.hea", c.header);
        if (c.dat)
            link(dir, "r.dat", c.dat);
        else
            writeText(dir, "r.dat", std::string(3600 * 3, '\0'));
        writeText(dir, "r.atr", c.ann);
        const ToolRun r = runTool(ORV_EKG_EVAL, {dir.path(), dir.path() + "/out", "r"});
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A signal file longer than the header declares is read only that far, and the record is scored.
TEST(ToolsBadInput, EkgEvalReadsASignalFileOnlyAsFarAsTheHeaderDeclares) {
    QTemporaryDir dir;
    writeText(dir, "r.hea", "r 1 360 36000\n" + kSignalLine);
    writeText(dir, "r.dat", std::string(36000 * 3, '\0'));
    writeText(dir, "r.atr", annotations(0));
    const ToolRun r = runTool(ORV_EKG_EVAL, {dir.path(), dir.path() + "/out", "r"});
    EXPECT_FALSE(r.crashed) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const ToolRun start = runTool(ORV_EKG_EVAL, {dir.path(), dir.path() + "/out", "r", "--start", "36000"});
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_NE(start.err.find("beyond the record"), std::string::npos) << start.err;
    const ToolRun badSignal = runTool(ORV_EKG_EVAL, {dir.path(), dir.path() + "/out", "r", "--signal", "x"});
    EXPECT_EQ(badSignal.exitCode, 2);
    EXPECT_NE(badSignal.err.find("usage"), std::string::npos) << badSignal.err;
}

// Record names from the command line or RECORDS are bare names: nothing is read or written outside the
// record and output folders.
TEST(ToolsBadInput, EkgEvalRefusesRecordNamesWithAFolderPart) {
    for (const char* name : {"../r", "sub/r", "/tmp/r", "..", ".", "r\\x", "r\nx"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const ToolRun r = runTool(ORV_EKG_EVAL, {dir.path(), dir.path() + "/out", QString::fromUtf8(name)});
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("not a bare name"), std::string::npos) << r.err;
        EXPECT_FALSE(QFile::exists(dir.path() + "/out/" + QString::fromUtf8(name) + ".txt"));
    }
    QTemporaryDir dir;
    writeText(dir, "RECORDS", "100\n../../etc/passwd\n");
    const ToolRun listed = runTool(ORV_EKG_EVAL, {dir.path(), dir.path() + "/out"});
    EXPECT_EQ(listed.exitCode, 2) << listed.err;
    EXPECT_NE(listed.err.find("../../etc/passwd"), std::string::npos) << listed.err;
}

// An output file whose last writes fail (a full disk; here /dev/full in its place) is a record not written:
// ekg-eval and holter-eval check each file after its close, when a short file's bytes are written at all.
// The record is ten seconds of MIT-BIH record 100, read where the recordings are kept.
TEST(ToolsBadInput, RecordToolsTellAnOutputFileTheyCouldNotWrite) {
    const char* data = std::getenv("ORV_DATA_DIR");
    const std::string mitdb = std::string(data && *data ? data : "/work/shared/data") + "/mitdb";
    if (!QFileInfo::exists(QString::fromStdString(mitdb + "/100.dat")))
        GTEST_SKIP() << "no " << mitdb;
    struct Case {
        const char* tool;
        const char* file;
    } const cases[] = {
        {ORV_EKG_EVAL, "r.txt"},
        {ORV_HOLTER_EVAL, "r.txt"},
        {ORV_HOLTER_EVAL, "r.findings.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.file);
        QTemporaryDir dir;
        link(dir, "r.dat", (mitdb + "/100.dat").c_str());
        writeText(dir, "r.hea",
                  "r 2 360 3600\nr.dat 212 200 11 1024 995 0 0 MLII\nr.dat 212 200 11 1024 1011 0 0 V5\n");
        writeText(dir, "r.atr", std::string(2, '\0'));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
        link(dir, std::string("out/") + c.file, "/dev/full");
        const ToolRun r = runTool(c.tool, {dir.path(), dir.path() + "/out", "r"});
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write " + dir.path().toStdString() + "/out/" + c.file),
                  std::string::npos)
            << r.err;
    }
}

// A record's header, signal or annotation file that is a FIFO or a device: refused at once by ekg-eval.
TEST(ToolsBadInput, EkgEvalRefusesARecordFileThatIsNoRegularFile) {
    const std::string header = "r 1 360 3600\n" + kSignalLine;
    for (const char* name : {"r.hea", "r.dat", "r.atr"}) {
        for (const bool device : {false, true}) {
            SCOPED_TRACE(std::string(name) + (device ? " a device" : " a FIFO"));
            QTemporaryDir dir;
            const auto put = [&](const char* file, const std::string& text) {
                if (std::string(file) != name)
                    writeText(dir, file, text);
                else if (device)
                    link(dir, file, "/dev/zero");
                else
                    fifo(dir, file);
            };
            put("r.hea", header);
            put("r.dat", std::string(3600 * 3, '\0'));
            put("r.atr", annotations(5));
            const ToolRun r = runTool(ORV_EKG_EVAL, {dir.path(), dir.path() + "/out", "r"});
            EXPECT_FALSE(r.crashed) << r.err;
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
        }
    }
}

// hrv-tool on endless input: a device and streams of values end with a refusal once they are longer than
// the longest recording taken (48 hours, at most ten beats a second), within the memory bound.
TEST(ToolsBadInput, HrvToolRefusesEndlessInputWithinBoundedMemory) {
    struct Case {
        const char* name;
        QString command; // run by bash; TOOL is hrv-tool
        const char* message;
    } const cases[] = {
        {"a device", "\"$TOOL\" /dev/zero", "first beat is not a number"},
        {"an endless stream of normal intervals", "yes 0.8 | \"$TOOL\" /dev/stdin", "longer than 48 hours"},
        {"an endless stream of 1 ms intervals", "yes 0.001 | \"$TOOL\" /dev/stdin", "more intervals"},
        {"an endless number", "{ echo 0; tr '\\0' 1 </dev/zero; } | \"$TOOL\" /dev/stdin", "not a number"},
        {"endless blank space", "{ echo 0; yes ''; } | \"$TOOL\" /dev/stdin", "blank space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("TOOL", ORV_HRV_TOOL);
        const ToolRun r = runTool("/bin/bash", {"-c", c.command});
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Two days of intervals are still a recording.
    QTemporaryDir dir;
    std::string twoDays = "0\n";
    for (int i = 0; i < 2 * 24 * 60; ++i)
        twoDays += "60\n";
    writeText(dir, "rr.txt", twoDays);
    const ToolRun ok = runTool(ORV_HRV_TOOL, {dir.path() + "/rr.txt"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
}
