// The build's check that an optimised build compiles nothing below its level (cmake/OptimisationCheck.cmake),
// run on small projects that use the project's build settings: each lowered target or source is refused by
// name, what optimises as much or more is let through, and the signal loops' -O1 stays in the sanitizer
// build it is meant for.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace orv::optimisationleveltest {
namespace {

struct Case {
    const char* what;
    const char* buildType;
    const char* sanitize;        // ORV_SANITIZE
    const char* lines;           // after the library "eval" of a.cpp is declared
    const char* refusal;         // what the refusal names, or nullptr where the configuration must succeed
    const char* compiledWith;    // an option a.cpp's compile command must hold, or nullptr
    const char* compiledWithout; // one it must not hold, or nullptr
};

const Case kOptimisationCases[] = {
    {"the signal loops in a Release build", "Release", "ON", "orv_optimise_signal_loops(loops TARGET eval)\n",
     nullptr, "-O3", "-O1"},
    {"the signal loops in the sanitizer build", "Debug", "ON",
     "orv_optimise_signal_loops(loops TARGET eval)\n", nullptr, "-O1", nullptr},
    {"a target's own -O0", "RelWithDebInfo", "OFF", "target_compile_options(eval PRIVATE -O0)\n", "eval: -O0",
     nullptr, nullptr},
    {"a source's own -Og", "Release", "OFF",
     "set_source_files_properties(a.cpp PROPERTIES COMPILE_OPTIONS -Og)\n", "a.cpp): -Og", nullptr, nullptr},
    {"a source's flags", "Release", "OFF",
     "set_source_files_properties(a.cpp PROPERTIES COMPILE_FLAGS \"-g -O2\")\n", "a.cpp): -O2", nullptr,
     nullptr},
    {"an interface's -O1 for the Release build only", "Release", "OFF",
     "add_library(lowering INTERFACE)\ntarget_compile_options(lowering INTERFACE $<$<CONFIG:Release>:-O1>)\n",
     "lowering: -O1", nullptr, nullptr},
    {"more than the build type's level", "RelWithDebInfo", "OFF",
     "target_compile_options(eval PRIVATE -O3)\n", nullptr, "-O3", nullptr},
};

bool writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

TEST(OptimisationLevelTest, RefusesWhatCompilesBelowTheBuildTypesLevel) {
    for (const Case& c : kOptimisationCases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QByteArray project = QByteArray("cmake_minimum_required(VERSION 3.25)\n"
                                              "project(OptimisationLevels LANGUAGES CXX)\n"
                                              "set(CMAKE_EXPORT_COMPILE_COMMANDS ON)\n"
                                              "include(" ORV_SOURCE_DIR "/cmake/ProjectOptions.cmake)\n"
                                              "include(" ORV_SOURCE_DIR "/cmake/OptimisationCheck.cmake)\n"
                                              "add_library(eval STATIC a.cpp)\n") +
                                   c.lines + "orv_check_optimisation_levels()\n";
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("CMakeLists.txt")), project));
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("a.cpp")), "int eval() { return 1; }\n"));
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(ORV_CMAKE_COMMAND),
                    {QStringLiteral("-S"), dir.path(), QStringLiteral("-B"),
                     dir.filePath(QStringLiteral("build")), QStringLiteral("-G"),
                     QStringLiteral("Unix Makefiles"),
                     QStringLiteral("-DCMAKE_CXX_COMPILER=" ORV_CXX_COMPILER),
                     QStringLiteral("-DCMAKE_BUILD_TYPE=") + QLatin1String(c.buildType),
                     QStringLiteral("-DORV_SANITIZE=") + QLatin1String(c.sanitize)});
        ASSERT_TRUE(cmake.waitForFinished(120000));
        const QString out = QString::fromUtf8(cmake.readAll());
        if (c.refusal != nullptr) {
            EXPECT_NE(cmake.exitCode(), 0) << out.toStdString();
            EXPECT_TRUE(out.contains(QLatin1String(c.refusal))) << out.toStdString();
            continue;
        }
        ASSERT_EQ(cmake.exitCode(), 0) << out.toStdString();
        QFile commands(dir.filePath(QStringLiteral("build/compile_commands.json")));
        ASSERT_TRUE(commands.open(QIODevice::ReadOnly));
        const QString command = QString::fromUtf8(commands.readAll());
        const QStringList words = command.split(QLatin1Char(' '));
        if (c.compiledWith != nullptr)
            EXPECT_TRUE(words.contains(QLatin1String(c.compiledWith))) << command.toStdString();
        if (c.compiledWithout != nullptr)
            EXPECT_FALSE(words.contains(QLatin1String(c.compiledWithout))) << command.toStdString();
    }
}

} // namespace
} // namespace orv::optimisationleveltest
