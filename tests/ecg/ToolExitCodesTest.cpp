// The evaluation tools' exit codes, one rule for all of them: a help request exits 0 with the usage on
// standard output; an unknown option or a bad command line exits 2 with a message on standard error; input
// or output a tool cannot use exits 1 (abpm-eval: 2, as everything else it refuses); a finished run exits 0
// with its values on standard output.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

enum class Stream { Out, Err };

struct ExitCodeRow {
    const char* tool;
    QStringList args; // "@" stands for a scratch folder with rr.txt, abpm.txt and the regular file "file"
    int exitCode;
    Stream text; // the one stream that holds text
};

QString toolName(const char* path) {
    return QString::fromUtf8(path).section(QLatin1Char('/'), -1);
}

TEST(ToolExitCodes, EveryToolFollowsTheOneRule) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    {
        std::ofstream rr(folder + "/rr.txt");
        rr << "0\n";
        for (int i = 0; i < 900; ++i)
            rr << (i % 2 ? "0.8\n" : "0.82\n");
        std::ofstream(folder + "/abpm.txt") << "2024-05-01 10:00 120 80 60\n2024-05-01 23:00 110 70 55\n";
        std::ofstream(folder + "/file") << "a file where a folder is wanted\n";
    }
    const ExitCodeRow rows[] = {
        {ORV_EKG_EVAL, {"--help"}, 0, Stream::Out},
        {ORV_EKG_EVAL, {"-h"}, 0, Stream::Out},
        {ORV_EKG_EVAL, {}, 2, Stream::Err},
        {ORV_EKG_EVAL, {"@", "@/out", "r", "--bogus"}, 2, Stream::Err},
        {ORV_EKG_EVAL, {"--bogus", "@", "@/out", "r"}, 2, Stream::Err},
        {ORV_EKG_EVAL, {"@", "@/out", "r", "--signal"}, 2, Stream::Err},
        {ORV_EKG_EVAL, {"@", "@/out", "../r"}, 2, Stream::Err},
        {ORV_EKG_EVAL, {"@/missing", "@/out", "r"}, 1, Stream::Err},
        {ORV_EKG_EVAL, {"@/missing", "@/out"}, 1, Stream::Err},
        {ORV_EKG_EVAL, {"@", "@/file/out", "r"}, 1, Stream::Err},
        {ORV_HOLTER_EVAL, {"--help"}, 0, Stream::Out},
        {ORV_HOLTER_EVAL, {"-h"}, 0, Stream::Out},
        {ORV_HOLTER_EVAL, {}, 2, Stream::Err},
        {ORV_HOLTER_EVAL, {"@", "@/out", "r", "--bogus"}, 2, Stream::Err},
        {ORV_HOLTER_EVAL, {"@", "@/out", "r", "--db"}, 2, Stream::Err},
        {ORV_HOLTER_EVAL, {"--build-24h", "@"}, 2, Stream::Err},
        {ORV_HOLTER_EVAL, {"@", "@/out", "../r"}, 2, Stream::Err},
        {ORV_HOLTER_EVAL, {"@/missing", "@/out", "r"}, 1, Stream::Err},
        {ORV_HOLTER_EVAL, {"@/missing", "@/out"}, 1, Stream::Err},
        {ORV_HOLTER_EVAL, {"@", "@/file/out", "r"}, 1, Stream::Err},
        {ORV_HRV_TOOL, {"--help"}, 0, Stream::Out},
        {ORV_HRV_TOOL, {"-h"}, 0, Stream::Out},
        {ORV_HRV_TOOL, {}, 2, Stream::Err},
        {ORV_HRV_TOOL, {"--bogus"}, 2, Stream::Err},
        {ORV_HRV_TOOL, {"@/rr.txt", "--bogus"}, 2, Stream::Err},
        {ORV_HRV_TOOL, {"@/rr.txt", "--window", "9"}, 2, Stream::Err},
        {ORV_HRV_TOOL, {"@/missing.txt"}, 1, Stream::Err},
        {ORV_HRV_TOOL, {"@/rr.txt"}, 0, Stream::Out},
        {ORV_ABPM_EVAL, {"--help"}, 0, Stream::Out},
        {ORV_ABPM_EVAL, {"-h"}, 0, Stream::Out},
        {ORV_ABPM_EVAL, {}, 2, Stream::Err},
        {ORV_ABPM_EVAL, {"--bogus", "@/abpm.txt"}, 2, Stream::Err},
        {ORV_ABPM_EVAL, {"--day", "25:00", "@/abpm.txt"}, 2, Stream::Err},
        {ORV_ABPM_EVAL, {"@/missing.txt"}, 2, Stream::Err},
        {ORV_ABPM_EVAL, {"@/abpm.txt"}, 0, Stream::Out},
    };
    for (const ExitCodeRow& row : rows) {
        QStringList args;
        for (const QString& a : row.args)
            args << (a.startsWith(QLatin1Char('@')) ? dir.path() + a.mid(1) : a);
        const QString name = toolName(row.tool);
        SCOPED_TRACE((name + QLatin1Char(' ') + row.args.join(QLatin1Char(' '))).toStdString());
        QProcess p;
        p.start(QString::fromUtf8(row.tool), args);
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
        if (row.text == Stream::Out) {
            EXPECT_FALSE(out.isEmpty());
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
            if (row.args.value(0).startsWith(QLatin1Char('-'))) {
                EXPECT_TRUE(out.startsWith("usage: " + name.toUtf8() + ' ')) << out.toStdString();
            }
        } else {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            EXPECT_TRUE(err.contains(name.toUtf8())) << err.toStdString();
        }
    }
}

} // namespace
