// The exit codes of every tool in tools/, one rule for all of them: a help request exits 0 with the usage on
// standard output; an unknown option or a bad command line (also a missing option value) exits 2 with a
// message on standard error; a tool that cannot run (a module, a program or a file it needs is missing)
// says so and exits 2, never with the code that means "differ" or "clash found"; input or output a tool
// cannot use exits 1 (abpm-eval: 2, as everything else it refuses); a finished run exits 0 with its values
// on standard output. Rows that would build or start something are left to the tools' own tests.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

namespace {

enum class Stream { Out, Err };

// How a tool is started: a program of the build, or a script of tools/ through its interpreter.
struct Tool {
    QString name; // as the tool names itself in its usage and messages
    QStringList command;
};

struct ExitCodeRow {
    Tool tool;
    QStringList args; // "@" stands for a scratch folder (see below)
    int exitCode;
    Stream text;                // the one stream that holds text
    const char* said = nullptr; // what that text must hold besides the tool's name
    QStringList environment{};  // NAME=VALUE, "@" after the "=" as in args
};

QString scratch(const QString& text, const QString& folder) {
    return text.startsWith(QLatin1Char('@')) ? folder + text.mid(1) : text;
}

Tool program(const char* path) {
    const QString file = QString::fromUtf8(path);
    return {file.section(QLatin1Char('/'), -1), {file}};
}

Tool bashScript(const char* path) {
    const QString file = QStringLiteral(ORV_SOURCE_DIR "/tools/") + QLatin1String(path);
    return {file.section(QLatin1Char('/'), -1), {QStringLiteral("bash"), file}};
}

// Debian's python3, whose modules the scripts name (another python3 may come first in PATH).
Tool pythonScript(const char* path) {
    const QString file = QStringLiteral(ORV_SOURCE_DIR "/tools/") + QLatin1String(path);
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    return {file.section(QLatin1Char('/'), -1), {python, file}};
}

TEST(ToolExitCodes, EveryToolFollowsTheOneRule) {
    // The scratch folder: rr.txt, abpm.txt, the regular file "file", and module folders in which numpy or
    // scipy cannot be imported, as on a machine without them.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("no-numpy")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("no-scipy/scipy")));
    {
        std::ofstream rr(folder + "/rr.txt");
        rr << "0\n";
        for (int i = 0; i < 900; ++i)
            rr << (i % 2 ? "0.8\n" : "0.82\n");
        // Fewer intervals than the analysis needs (100).
        std::ofstream shortRr(folder + "/short.txt");
        shortRr << "0\n";
        for (int i = 0; i < 99; ++i)
            shortRr << "0.8\n";
        std::ofstream(folder + "/abpm.txt") << "2024-05-01 10:00 120 80 60\n2024-05-01 23:00 110 70 55\n";
        std::ofstream(folder + "/file") << "a file where a folder is wanted\n";
        std::ofstream(folder + "/no-numpy/numpy.py") << "raise ImportError('No module named numpy')\n";
        std::ofstream(folder + "/no-scipy/scipy/__init__.py")
            << "raise ImportError('No module named scipy')\n";
    }
    // A PATH without Firebird's isql: the one program the server tool takes from PATH before it looks
    // for isql is there.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("no-isql")));
    ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable(QStringLiteral("dirname")),
                            dir.filePath(QStringLiteral("no-isql/dirname"))));
    const Tool ekgEval = program(ORV_EKG_EVAL);
    const Tool holterEval = program(ORV_HOLTER_EVAL);
    const Tool hrvTool = program(ORV_HRV_TOOL);
    const Tool abpmEval = program(ORV_ABPM_EVAL);
    const Tool abpmReference = pythonScript("abpm-reference/abpm_reference.py");
    const Tool abpmCompare = pythonScript("abpm-reference/compare.py");
    const Tool hrvReference = pythonScript("hrv-reference/hrv_reference.py");
    const Tool hrvCompare = pythonScript("hrv-reference/compare.py");
    const Tool filterDesign = pythonScript("filter-design/design_600hz_tables.py");
    const Tool unityNames = pythonScript("check-unity-names");
    const Tool firebirdServer = bashScript("firebird-server");
    const Tool createServerDatabase = bashScript("create-server-database");
    const Tool upgradeServerDatabase = bashScript("upgrade-server-database");
    const Tool installProgram = bashScript("install-program");
    const Tool windowGallery = bashScript("window-gallery");
    const Tool runEvaluations = bashScript("run-evaluations");
    // The server tool's rows end before it looks at a root; had one gone on, it would find none here.
    const QStringList ownRoot{QStringLiteral("ORV_FB_ROOT=@/fbroot")};
    const QStringList noNumpy{QStringLiteral("PYTHONPATH=@/no-numpy")};
    const ExitCodeRow rows[] = {
        {ekgEval, {"--help"}, 0, Stream::Out},
        {ekgEval, {"-h"}, 0, Stream::Out},
        {ekgEval, {}, 2, Stream::Err},
        {ekgEval, {"@", "@/out", "r", "--bogus"}, 2, Stream::Err},
        {ekgEval, {"--bogus", "@", "@/out", "r"}, 2, Stream::Err},
        {ekgEval, {"@", "@/out", "r", "--signal"}, 2, Stream::Err},
        {ekgEval, {"@", "@/out", "../r"}, 2, Stream::Err},
        {ekgEval, {"@/missing", "@/out", "r"}, 1, Stream::Err},
        {ekgEval, {"@/missing", "@/out"}, 1, Stream::Err},
        {ekgEval, {"@", "@/file/out", "r"}, 1, Stream::Err},
        {holterEval, {"--help"}, 0, Stream::Out},
        {holterEval, {"-h"}, 0, Stream::Out},
        {holterEval, {}, 2, Stream::Err},
        {holterEval, {"@", "@/out", "r", "--bogus"}, 2, Stream::Err},
        {holterEval, {"@", "@/out", "r", "--db"}, 2, Stream::Err},
        {holterEval, {"--build-24h", "@"}, 2, Stream::Err},
        {holterEval, {"@", "@/out", "../r"}, 2, Stream::Err},
        {holterEval, {"@/missing", "@/out", "r"}, 1, Stream::Err},
        {holterEval, {"@/missing", "@/out"}, 1, Stream::Err},
        {holterEval, {"@", "@/file/out", "r"}, 1, Stream::Err},
        {hrvTool, {"--help"}, 0, Stream::Out},
        {hrvTool, {"-h"}, 0, Stream::Out},
        {hrvTool, {}, 2, Stream::Err, "no RR file given"},
        {hrvTool, {"--bogus"}, 2, Stream::Err, "unknown option --bogus"},
        {hrvTool, {"--window", "1", "@/rr.txt"}, 2, Stream::Err, "the RR file comes before --window"},
        {hrvTool, {"@/rr.txt", "--bogus"}, 2, Stream::Err, "unknown option --bogus"},
        {hrvTool, {"@/rr.txt", "--window", "9"}, 2, Stream::Err, "--window takes 0 to 3, not 9"},
        {hrvTool, {"@/rr.txt", "--segment"}, 2, Stream::Err, "--segment needs a value"},
        {hrvTool, {"@/rr.txt", "@/rr.txt"}, 2, Stream::Err, "one RR file only"},
        {hrvTool, {"@/missing.txt"}, 1, Stream::Err, "cannot open"},
        {hrvTool, {"@"}, 1, Stream::Err, "is a folder"},
        {hrvTool, {"@/rr.txt"}, 0, Stream::Out},
        {abpmEval, {"--help"}, 0, Stream::Out},
        {abpmEval, {"-h"}, 0, Stream::Out},
        {abpmEval, {}, 2, Stream::Err},
        {abpmEval, {"--bogus", "@/abpm.txt"}, 2, Stream::Err},
        {abpmEval, {"--day", "25:00", "@/abpm.txt"}, 2, Stream::Err},
        {abpmEval, {"@/abpm.txt", "--limit"}, 2, Stream::Err, "--limit needs a value"},
        {abpmEval, {"@/missing.txt"}, 2, Stream::Err},
        {abpmEval, {"@/abpm.txt"}, 0, Stream::Out},
        {abpmReference, {"--help"}, 0, Stream::Out},
        {abpmReference, {"--bogus", "@/abpm.txt"}, 2, Stream::Err},
        {abpmReference, {"--limit", "nSysGwMorgen=3", "@/abpm.txt"}, 2, Stream::Err},
        {abpmReference, {"@/abpm.txt", "--day"}, 2, Stream::Err, "--day needs a value"},
        {abpmReference, {"@/missing.txt"}, 2, Stream::Err},
        {abpmReference, {"@/abpm.txt"}, 0, Stream::Out},
        {abpmCompare, {"--help"}, 0, Stream::Out},
        {abpmCompare, {}, 2, Stream::Err},
        {abpmCompare, {"--tool", "/nonexistent"}, 2, Stream::Err, "cannot run"},
        {hrvReference, {"--help"}, 0, Stream::Out},
        {hrvReference, {"@/missing.txt"}, 2, Stream::Err, "cannot run"},
        // Which python lacks numpy and what to install: the python3 first in PATH is not always Debian's.
        {hrvReference, {"@/rr.txt"}, 2, Stream::Err, "python3 has no numpy", noNumpy},
        {hrvReference, {"@/short.txt"}, 2, Stream::Err, "fewer than 100 intervals"},
        {hrvReference, {"@/rr.txt", "--window", "9"}, 2, Stream::Err, "--window"},
        {hrvReference, {"@/rr.txt", "--segment", "0"}, 2, Stream::Err, "--segment"},
        {hrvReference, {"@/rr.txt"}, 0, Stream::Out},
        {hrvCompare, {"--help"}, 0, Stream::Out},
        {hrvCompare, {"--tool", "/nonexistent"}, 2, Stream::Err, "cannot run"},
        {hrvCompare, {"--tool", ORV_HRV_TOOL}, 2, Stream::Err, "python3 has no numpy", noNumpy},
        {filterDesign, {"--help"}, 0, Stream::Out},
        {filterDesign, {"--bogus"}, 2, Stream::Err},
        {filterDesign, {"--check"}, 2, Stream::Err, "scipy", {"PYTHONPATH=@/no-scipy"}},
        {unityNames, {"--help"}, 0, Stream::Out},
        {unityNames, {"-h"}, 0, Stream::Out},
        {unityNames, {}, 2, Stream::Err},
        {unityNames, {"--bogus"}, 2, Stream::Err, "unknown option --bogus"},
        {unityNames, {"--files", "@/missing.cpp"}, 2, Stream::Err, "cannot run"},
        {firebirdServer, {"--help"}, 0, Stream::Out, nullptr, ownRoot},
        {firebirdServer, {"-h"}, 0, Stream::Out, nullptr, ownRoot},
        {firebirdServer, {"start", "--help"}, 0, Stream::Out, "usage: firebird-server ", ownRoot},
        {firebirdServer, {"stop", "--help"}, 0, Stream::Out, "usage: firebird-server ", ownRoot},
        {firebirdServer, {"status", "-h"}, 0, Stream::Out, "usage: firebird-server ", ownRoot},
        {firebirdServer, {}, 2, Stream::Err, "no command", ownRoot},
        {firebirdServer, {"--bogus"}, 2, Stream::Err, "unknown option --bogus", ownRoot},
        {firebirdServer, {"restart"}, 2, Stream::Err, "unknown command restart", ownRoot},
        {firebirdServer, {"status", "now"}, 2, Stream::Err, "takes no further argument", ownRoot},
        {firebirdServer,
         {"status"},
         2,
         Stream::Err,
         "ORV_FB_PORT 'x1' is no port",
         {"ORV_FB_ROOT=@/fbroot", "ORV_FB_PORT=x1"}},
        {firebirdServer,
         {"start"},
         2,
         Stream::Err,
         "ORV_FB_PORT '65536' is no port",
         {"ORV_FB_ROOT=@/fbroot", "ORV_FB_PORT=65536"}},
        {createServerDatabase, {"--help"}, 0, Stream::Out},
        {createServerDatabase, {"-h"}, 0, Stream::Out},
        {createServerDatabase, {}, 2, Stream::Err, "no database file given"},
        {createServerDatabase, {"--server"}, 2, Stream::Err, "--server needs a value"},
        {createServerDatabase,
         {"--server", "--passwords", "@/file", "@/x.cdb"},
         2,
         Stream::Err,
         "--server needs a value"},
        {createServerDatabase, {"--bogus", "@/x.cdb"}, 2, Stream::Err, "unknown option --bogus"},
        {createServerDatabase, {"@/x.cdb", "@/y.cdb"}, 2, Stream::Err, "one database file only"},
        {{createServerDatabase.name, {QStringLiteral("/bin/bash"), createServerDatabase.command.at(1)}},
         {"@/x.cdb"},
         2,
         Stream::Err,
         "isql-fb is missing",
         {"PATH=@/no-isql"}},
        {upgradeServerDatabase, {"--help"}, 0, Stream::Out},
        {upgradeServerDatabase, {"-h"}, 0, Stream::Out},
        {upgradeServerDatabase, {}, 2, Stream::Err, "give the old and the new database file"},
        {upgradeServerDatabase, {"@/x.cdb"}, 2, Stream::Err, "give the old and the new database file"},
        {upgradeServerDatabase, {"--passwords"}, 2, Stream::Err, "--passwords needs a value"},
        {upgradeServerDatabase, {"--bogus", "@/x.cdb", "@/y.cdb"}, 2, Stream::Err, "unknown option --bogus"},
        {upgradeServerDatabase, {"@/x.cdb", "@/x.cdb"}, 2, Stream::Err, "another file than the old one"},
        {{upgradeServerDatabase.name, {QStringLiteral("/bin/bash"), upgradeServerDatabase.command.at(1)}},
         {"@/x.cdb", "@/y.cdb"},
         2,
         Stream::Err,
         "isql-fb is missing",
         {"PATH=@/no-isql"}},
        {installProgram, {"--help"}, 0, Stream::Out},
        {installProgram, {"-h"}, 0, Stream::Out},
        {installProgram, {}, 2, Stream::Err},
        {installProgram, {"@"}, 2, Stream::Err},
        {installProgram, {"--bogus", "@", "@/program"}, 2, Stream::Err, "unknown option --bogus"},
        {installProgram, {"@", "@/program"}, 1, Stream::Err, "no program built"},
        {windowGallery, {"--help"}, 0, Stream::Out},
        {windowGallery, {"-h"}, 0, Stream::Out},
        {windowGallery, {}, 2, Stream::Err},
        {windowGallery, {"--bogus"}, 2, Stream::Err, "unknown option --bogus"},
        {windowGallery, {"@/a", "@/b"}, 2, Stream::Err},
#ifdef ORV_WINDOW_GALLERY
        {program(ORV_WINDOW_GALLERY), {"--help"}, 0, Stream::Out},
        {program(ORV_WINDOW_GALLERY), {"--bogus"}, 2, Stream::Err, "unknown option --bogus"},
#endif
        {runEvaluations, {"--help"}, 0, Stream::Out},
        {runEvaluations, {}, 2, Stream::Err},
        {runEvaluations, {"--bogus", "@"}, 2, Stream::Err},
        {bashScript("evaluations/abpm.sh"), {"--help"}, 0, Stream::Out},
        {bashScript("evaluations/ekg.sh"), {"--help"}, 0, Stream::Out},
        {bashScript("evaluations/holter.sh"), {"--help"}, 0, Stream::Out},
        {bashScript("evaluations/hrv.sh"), {"--help"}, 0, Stream::Out},
        {bashScript("evaluations/hrv.sh"), {"@"}, 2, Stream::Err},
        {bashScript("setup"), {"--help"}, 0, Stream::Out},
        {bashScript("setup"), {"--bogus"}, 2, Stream::Err},
        {bashScript("run-tests"), {"--help"}, 0, Stream::Out},
        {bashScript("run-tests"), {"--bogus"}, 2, Stream::Err},
        {bashScript("run-program"), {"--help"}, 0, Stream::Out},
    };
    for (const ExitCodeRow& row : rows) {
        QStringList args = row.tool.command.mid(1);
        for (const QString& a : row.args)
            args << scratch(a, dir.path());
        SCOPED_TRACE((row.tool.name + QLatin1Char(' ') + row.args.join(QLatin1Char(' ')) + QLatin1Char(' ') +
                      row.environment.join(QLatin1Char(' ')))
                         .toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& variable : row.environment)
            environment.insert(variable.section(QLatin1Char('='), 0, 0),
                               scratch(variable.section(QLatin1Char('='), 1), dir.path()));
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(row.tool.command.first(), args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "did not finish within a minute";
            continue;
        }
        const QByteArray out = p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();
        ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), row.exitCode) << err.toStdString();
        const QByteArray& text = row.text == Stream::Out ? out : err;
        if (row.text == Stream::Out) {
            EXPECT_FALSE(out.isEmpty());
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
            if (row.args.value(0).startsWith(QLatin1Char('-'))) {
                EXPECT_TRUE(out.startsWith("usage: " + row.tool.name.toUtf8() + ' ')) << out.toStdString();
            }
        } else {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            EXPECT_TRUE(err.contains(row.tool.name.toUtf8())) << err.toStdString();
            EXPECT_FALSE(err.contains("Traceback")) << err.toStdString();
        }
        if (row.said != nullptr) {
            EXPECT_TRUE(text.contains(row.said)) << text.toStdString();
        }
    }
}

// Results a tool could not write are no success: standard output on a full disk (/dev/full) or into a pipe
// whose reader has gone ends every tool that writes results with a message on standard error and its code
// for output it cannot use (1 for ekg-eval, holter-eval and hrv-tool, 2 for the others, as when they
// cannot run), also for a help request; never 0, and never death by SIGPIPE without a word. Runs that would
// need a recording, a module or a build the machine may lack, or that would build or start something, are
// represented by their usage.
TEST(ToolExitCodes, ResultsThatCannotBeWrittenAreNoSuccess) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        std::ofstream rr(dir.path().toStdString() + "/rr.txt");
        rr << "0\n";
        for (int i = 0; i < 900; ++i)
            rr << (i % 2 ? "0.8\n" : "0.82\n");
        std::ofstream(dir.path().toStdString() + "/abpm.txt")
            << "2024-05-01 10:00 120 80 60\n2024-05-01 23:00 110 70 55\n";
        // A record of ten seconds of flat signal without beats: ekg-eval scores it and prints its table.
        std::ofstream(dir.path().toStdString() + "/r.hea")
            << "r 1 360 3600\nr.dat 212 200 11 1024 0 0 0 MLII\n";
        std::ofstream(dir.path().toStdString() + "/r.dat", std::ios::binary) << std::string(3600 * 3, '\0');
        std::ofstream(dir.path().toStdString() + "/r.atr", std::ios::binary) << std::string(2, '\0');
        std::ofstream(dir.path().toStdString() + "/settings.ini")
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"/daten/zelkova.cdb\"\n";
    }
    enum class Into { FullDisk, ClosedPipe };
    struct Row {
        Tool tool;
        QStringList args; // "@" stands for the scratch folder
        int exitCode;
        Into into = Into::FullDisk;
    } const rows[] = {
        {program(ORV_ABPM_EVAL), {"@/abpm.txt"}, 2},
        {program(ORV_ABPM_EVAL), {"--hist", "@/abpm.txt"}, 2},
        {program(ORV_ABPM_EVAL), {"--help"}, 2},
        {program(ORV_HRV_TOOL), {"@/rr.txt"}, 1},
        {program(ORV_HRV_TOOL), {"@/rr.txt", "--segments"}, 1},
        {program(ORV_HRV_TOOL), {"--help"}, 1},
        {program(ORV_EKG_EVAL), {"@", "@/out", "r"}, 1},
        {program(ORV_EKG_EVAL), {"--help"}, 1},
        {program(ORV_HOLTER_EVAL), {"--help"}, 1},
#ifdef ORV_WINDOW_GALLERY
        {program(ORV_WINDOW_GALLERY), {"--help"}, 2},
#endif
        {pythonScript("abpm-reference/abpm_reference.py"), {"@/abpm.txt"}, 2},
        {pythonScript("abpm-reference/abpm_reference.py"), {"--hist", "@/abpm.txt"}, 2},
        {pythonScript("abpm-reference/abpm_reference.py"), {"--help"}, 2},
        {pythonScript("abpm-reference/compare.py"), {"--help"}, 2},
        {pythonScript("hrv-reference/hrv_reference.py"), {"--help"}, 2},
        {pythonScript("hrv-reference/compare.py"), {"--help"}, 2},
        {pythonScript("filter-design/design_600hz_tables.py"), {"--help"}, 2},
        {pythonScript("check-unity-names"), {"--help"}, 2},
        {bashScript("window-gallery"), {"--help"}, 2},
        {bashScript("run-evaluations"), {"--help"}, 2},
        {bashScript("evaluations/abpm.sh"), {"--help"}, 2},
        {bashScript("evaluations/hrv.sh"), {"--help"}, 2},
        {bashScript("evaluations/ekg.sh"), {"@", "@"}, 2},    // no recordings: "skipped"
        {bashScript("evaluations/holter.sh"), {"@", "@"}, 2}, // the same
        {bashScript("setup"), {"--help"}, 2},
        {bashScript("run-program"), {"--help"}, 2},
        {bashScript("install-program"), {"--help"}, 2},
        {bashScript("firebird-server"), {"--help"}, 2},
        {bashScript("create-server-database"), {"--help"}, 2},
        {bashScript("run-tests"), {"--help"}, 2},
        {program(ORV_SETTINGS_VALUES), {"--help"}, 2},
        {program(ORV_SETTINGS_VALUES), {"@/settings.ini"}, 2},
        {program(ORV_ABPM_EVAL), {"@/abpm.txt"}, 2, Into::ClosedPipe},
        {program(ORV_HRV_TOOL), {"@/rr.txt"}, 1, Into::ClosedPipe},
        {program(ORV_HRV_TOOL), {"@/rr.txt", "--segments"}, 1, Into::ClosedPipe},
        {program(ORV_EKG_EVAL), {"@", "@/out-pipe", "r"}, 1, Into::ClosedPipe},
        {program(ORV_HOLTER_EVAL), {"--help"}, 1, Into::ClosedPipe},
        {program(ORV_SETTINGS_VALUES), {"@/settings.ini"}, 2, Into::ClosedPipe},
#ifdef ORV_WINDOW_GALLERY
        {program(ORV_WINDOW_GALLERY), {"--help"}, 2, Into::ClosedPipe},
#endif
        {pythonScript("abpm-reference/abpm_reference.py"), {"@/abpm.txt"}, 2, Into::ClosedPipe},
        {bashScript("run-evaluations"), {"--help"}, 2, Into::ClosedPipe},
        {bashScript("setup"), {"--help"}, 2, Into::ClosedPipe},
        {bashScript("create-server-database"), {"--help"}, 2, Into::ClosedPipe},
    };
    for (const Row& row : rows) {
        QStringList args = row.tool.command.mid(1);
        for (const QString& a : row.args)
            args << scratch(a, dir.path());
        SCOPED_TRACE((row.tool.name + QLatin1Char(' ') + row.args.join(QLatin1Char(' ')) +
                      (row.into == Into::ClosedPipe ? " into a closed pipe" : " onto a full disk"))
                         .toStdString());
        QProcess p;
        int pipeEnds[2] = {-1, -1};
        if (row.into == Into::FullDisk) {
            p.setStandardOutputFile(QStringLiteral("/dev/full"));
        } else {
            // A pipe whose read end is closed before the tool starts: its first write meets no reader.
            ASSERT_EQ(::pipe(pipeEnds), 0);
            ::close(pipeEnds[0]);
            const int writeEnd = pipeEnds[1];
            p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        }
        p.start(row.tool.command.first(), args);
        if (pipeEnds[1] >= 0)
            ::close(pipeEnds[1]);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "did not finish within a minute";
            continue;
        }
        const QByteArray err = p.readAllStandardError();
        ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), row.exitCode) << err.toStdString();
        EXPECT_TRUE(err.contains(row.tool.name.toUtf8() + ": cannot write the results to standard output"))
            << err.toStdString();
        EXPECT_FALSE(err.contains("Traceback")) << err.toStdString();
    }
}

} // namespace
