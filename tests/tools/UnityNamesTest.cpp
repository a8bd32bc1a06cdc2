// The name-clash check of the unity builds (tools/check-unity-names) on pairs of small sources: each
// planted clash is found, and what may stand in two files of one compilation is let through.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace orv::unitynamestest {
namespace {

// Runs the checker as a separate process on two small sources at a time and judges it by exit code
// and output. One table drives one test: each row's texts are written to Eins.cpp and Zwei.cpp,
// and the script gets just these two through --files, in that order. A row with a text in reported
// demands exit code 1 and that text in the output; a row with nullptr demands exit code 0. The
// sources are not compiled here, so they may name types such as QLabel without declaring them.
struct Case {
    const char* what;
    // The order of the two sources counts: the same pair of pick functions stands in the table
    // both ways round, and the expected message swaps "external linkage" and "file-locally" with
    // it.
    const char* first;
    const char* second;
    // Compared as a part of the output. The quotes belong to it: 'pick' does not match a report
    // about 'orv::pick', so the namespace is checked too.
    const char* reported; // the text the check prints, or nullptr where it must find nothing
};

// The rows with nullptr guard against false alarms and matter as much as the others. What a clash
// does: choose() calls pick(5) and gets 6 when only pick(long) is in sight, but 5 once an earlier
// file's pick(int) shares the compilation, because int matches exactly. In the nested case a call
// inside orv::detail stops at the inner property and no longer reaches the outer one. Sibling
// namespaces do not see each other, so equal names there are let through.
const Case kUnityNameCases[] = {
    {"an overload of another file's helper, which a later call may silently pick",
     "namespace orv { namespace { void setTextColor(QLabel* l, TColor c) { paint(l, c); } } }",
     "namespace orv {\nnamespace {\nvoid setTextColor(QWidget* w, const QColor& c) {}\n} // namespace\n}",
     "'orv::setTextColor'"},
    {"static functions at namespace scope", "static QString errnoText() { return {}; }",
     "static QString errnoText(int e) { return QString::number(e); }", "'errnoText'"},
    {"a helper of a nested namespace hiding an outer one",
     "namespace orv::detail { namespace { int property(); } }",
     "namespace orv { namespace { int property(int x) { return x; } } }", "'orv::detail::property'"},
    {"constants and types", "namespace { constexpr int kLimit = 3; }", "namespace { const int kLimit{4}; }",
     "'kLimit'"},
    {"enumerators of an unscoped enum", "namespace { enum Farbe { Rot, Gruen }; }",
     "namespace { int Gruen = 1; }", "'Gruen'"},
    {"a using-directive of our own namespace", "namespace orv { namespace anamnese { enum X { A }; } }",
     "namespace orv { using namespace anamnese; }", "using namespace anamnese;"},
    // `static` among the other specifiers, in any order, and after attributes and template headers.
    {"`static inline` against `inline static`", "static inline int scaled(int v) { return v * 2; }",
     "inline static int scaled(long v) { return int(v) * 3; }", "'scaled'"},
    {"`[[maybe_unused]] static`", "[[maybe_unused]] static int channelOf(int lead) { return lead; }",
     "static int channelOf(long lead) { return int(lead); }", "'channelOf'"},
    {"`constexpr static`", "constexpr static int twice(int v) { return 2 * v; }",
     "static double twice(double v) { return 2 * v; }", "'twice'"},
    {"`static` after the type", "QString static errnoText() { return {}; }",
     "static QString errnoText(int e) { return QString::number(e); }", "'errnoText'"},
    {"a static function template", "template <typename T> static T clampTo(T v) { return v; }",
     "static int clampTo(int v) { return v; }", "'clampTo'"},
    {"an attribute in an anonymous namespace", "namespace { [[nodiscard]] int parse(const QString& s); }",
     "namespace { int parse(const QByteArray& b) { return b.size(); } }", "'parse'"},
    // A file-local name against one another source gives external linkage: in the later file a call of
    // that function may silently reach the overload of the earlier file.
    {"an anonymous helper against a later file's function of the project namespace",
     "namespace orv { namespace { int pick(int i) { return i; } } }",
     "namespace orv {\nint pick(long l) { return int(l) + 1; }\nint choose() { return pick(5); }\n}",
     "'orv::pick' is declared with external linkage here and 'orv::pick' file-locally"},
    {"an anonymous helper against a later file's function defined under its qualified name",
     "namespace orv { namespace { int pick(int i) { return i; } } }",
     "int orv::pick(long l) { return int(l) + 1; }",
     "'orv::pick' is declared with external linkage here and 'orv::pick' file-locally"},
    {"a static helper against a later file's global function", "static int pick(int i) { return i; }",
     "int pick(long l);\nint choose() { return pick(5); }",
     "'pick' is declared with external linkage here and 'pick' file-locally"},
    {"an earlier file's function against a later anonymous helper",
     "namespace orv { int pick(long l) { return int(l); } }",
     "namespace orv { namespace { int pick(int i) { return i; } } }",
     "'orv::pick' is declared file-locally here and 'orv::pick' with external linkage"},
    {"a function and a helper of the same name in sibling namespaces",
     "namespace orv::eins { namespace { int pick(int i) { return i; } } }",
     "namespace orv::zwei { int pick(long l) { return int(l); } }", nullptr},
    {"a member defined under its class's name, statics inside classes and functions, and operators",
     "namespace orv { namespace { int size(int); int calls; struct B {}; } }",
     "namespace orv { struct Foo { static int calls; int size() const; };\n"
     "int Foo::size() const { static int calls = 0; return ++calls; }\n"
     "bool operator<(const Foo& a, const B& b); }",
     nullptr},
    {"helpers in namespaces named after their files", "namespace { namespace eins { int content(); } }",
     "namespace { namespace zwei { int content(); } }", nullptr},
    {"members of classes and qualified definitions",
     "namespace { struct A { int size() const; }; }\nint orv::Foo::size() const { return 1; }",
     "namespace { struct B { int size() const { return 2; } }; }\nint orv::Bar::size() const { return 3; }",
     nullptr},
    {"names inside function bodies, strings and comments",
     "namespace { void f() { int kLimit = 1; const char* s = \"static int g();\"; } }",
     "// static int kLimit;\nnamespace { void h() { auto kLimit = 2; } }", nullptr},
    {"the standard library's and Qt's namespaces", "using namespace std::chrono_literals;",
     "using namespace Qt::StringLiterals;", nullptr},
};

TEST(UnityNamesTest, FindsEveryPlantedClashAndNothingElse) {
    // One folder serves all rows; the two files are written anew for each.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : kUnityNameCases) {
        SCOPED_TRACE(c.what);
        const QString a = dir.filePath(QStringLiteral("Eins.cpp"));
        const QString b = dir.filePath(QStringLiteral("Zwei.cpp"));
        // Each file starts out empty, so nothing of a longer text from the row before stays
        // behind. The QFile is destroyed at the end of each pass, which flushes and closes it
        // before the check reads it.
        for (const auto& [path, text] : {std::pair{a, c.first}, std::pair{b, c.second}}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
        QProcess check;
        // Started through python3 by name, so the script needs no execute permission.
        check.start(QStringLiteral("python3"), {QStringLiteral(ORV_SOURCE_DIR "/tools/check-unity-names"),
                                                QStringLiteral("--files"), a, b});
        // False when the process could not start or ran longer than 60 seconds. This ends the
        // whole test, whereas the expectations below let the remaining rows run.
        ASSERT_TRUE(check.waitForFinished(60000));
        const QString out = QString::fromUtf8(check.readAllStandardOutput());
        if (c.reported != nullptr) {
            // Python also exits with 1 on an uncaught exception, so the code alone would not prove
            // a clash was found; the expected text has to be in the output too.
            EXPECT_EQ(check.exitCode(), 1) << out.toStdString();
            EXPECT_TRUE(out.contains(QLatin1String(c.reported))) << out.toStdString();
        } else {
            // The output is not compared here; it is only printed on failure, to show what was
            // wrongly reported.
            EXPECT_EQ(check.exitCode(), 0) << out.toStdString();
        }
    }
}

} // namespace
} // namespace orv::unitynamestest
