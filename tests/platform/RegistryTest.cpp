/*
 * Exercises a settings store that keeps registry-like keys and typed values in one text file per
 * root. The earlier tests mostly work through Registry objects; the later ones put exact bytes on
 * disk with writeRaw, open keys over them, and compare the outcome with readRaw. The configuration
 * folder and the damage handler are set through static calls and so are shared by the Registry
 * objects of the process, which is why tests that change them put the earlier setting back. A
 * file's bytes must be closed or flushed to disk before a Registry is asked to read them.
 */
#include "platform/Registry.h"

#include "platform/DebugOutput.h"
#include "platform/Win1252.h"
#include "tests/support/ScopedConfigFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using orv::Registry;
using orv::RegistryError;
using orv::RegRoot;
using orv::RegType;

namespace {

// Googletest builds a new fixture object for each test, so keys and files made by one test are not
// found by the next.
class RegistryTest : public ::testing::Test {
protected:
    // Points the store at a folder of its own while the fixture lives and puts the earlier folder
    // back when it is destroyed. A Registry in a test body is a local variable, so it ends before
    // this member does.
    orv::test::ScopedConfigFolder folder;
};

TEST_F(RegistryTest, WrittenValuesReadBackWithTheirTypes) {
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true));
    reg.writeString("asServerName", "localhost/30500");
    reg.writeInteger("nPort", -30500);
    reg.writeBool("bAktiv", true);
    reg.writeFloat("fFaktor", 2.5);
    // The explicit length 3 is needed because the data begins with a NUL byte; measured as a C
    // string it would be empty and the test would prove nothing about binary content.
    reg.writeBinary("blDaten", QByteArray("\x00\x01\xff", 3));
    reg.writeString("asLeer", "");

    // A second object does the reading, so the values have to come from the shared store and not
    // from anything held only by the object that wrote them.
    Registry other;
    ASSERT_TRUE(other.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
    EXPECT_EQ(other.readString("asServerName"), "localhost/30500");
    EXPECT_EQ(other.readInteger("nPort"), -30500);
    EXPECT_TRUE(other.readBool("bAktiv"));
    // A bool has no type of its own in the store: it is written as the integer 1 for true, which
    // is why it also reads as an integer and reports RegType::Integer further down.
    EXPECT_EQ(other.readInteger("bAktiv"), 1);
    EXPECT_EQ(other.readFloat("fFaktor"), 2.5);
    // A float is kept as the 8 bytes of a double in a binary value. The number survives exactly,
    // but its reported type is Binary, so a caller cannot tell a float from other 8-byte data by
    // type.
    EXPECT_EQ(other.readBinary("fFaktor").size(), 8);
    EXPECT_EQ(other.readBinary("blDaten"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(other.readString("asLeer"), "");
    EXPECT_EQ(other.valueType("asServerName"), RegType::String);
    EXPECT_EQ(other.valueType("nPort"), RegType::Integer);
    EXPECT_EQ(other.valueType("bAktiv"), RegType::Integer);
    EXPECT_EQ(other.valueType("fFaktor"), RegType::Binary);
    // Asking for the type of a value that is not there gives Unknown, while the read methods throw
    // in the same situation. A caller can therefore probe with valueType without handling an
    // exception.
    EXPECT_EQ(other.valueType("fehlt"), RegType::Unknown);
}

TEST_F(RegistryTest, KeysAndValueNamesIgnoreCaseAndSurplusBackslashes) {
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB\\", true));
    reg.writeString("asServerName", "a");
    Registry other;
    // Differs from the first path in letter case, in the missing leading backslash, in a doubled
    // backslash and in the missing trailing one. No create flag is passed, so success means that
    // the existing key was matched.
    ASSERT_TRUE(other.openKey("Software\\\\orvelle\\EXTDB", false));
    // The path is reported in the spelling under which the key was created, not in the one used to
    // open it.
    EXPECT_EQ(other.currentPath(), "SOFTWARE\\Orvelle\\ExtDB");
    EXPECT_TRUE(other.valueExists("ASSERVERNAME"));
    other.writeString("ASSERVERNAME", "b");
    // Checks two things at once: a write through one object is visible through another that was
    // already open, and a name in other letters replaces the value instead of adding a second one.
    // The name list below still shows the first spelling and a single entry.
    EXPECT_EQ(reg.readString("asservername"), "b");
    EXPECT_EQ(reg.valueNames(), QStringList{"asServerName"});
}

TEST_F(RegistryTest, ReadOfMissingValueOrOtherTypeThrows) {
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\Test", true));
    // The text "12" and the number 12 look alike on purpose: no read converts between types, so a
    // text made of digits is still refused as an integer, and an integer as a text or a float.
    reg.writeString("text", "12");
    reg.writeInteger("number", 12);
    // Three bytes cannot be a double. readFloat accepts a binary value by its length, so this one
    // has the right stored type and is refused for its size alone.
    reg.writeBinary("three", "abc");
    EXPECT_THROW(reg.readInteger("text"), RegistryError);
    EXPECT_THROW(reg.readBool("text"), RegistryError);
    EXPECT_THROW(reg.readString("number"), RegistryError);
    EXPECT_THROW(reg.readFloat("number"), RegistryError);
    EXPECT_THROW(reg.readFloat("three"), RegistryError); // a binary value of other than 8 bytes
    EXPECT_THROW(reg.readBinary("text"), RegistryError);
    EXPECT_THROW(reg.readString("missing"), RegistryError);
    EXPECT_THROW(reg.readInteger("missing"), RegistryError);
}

TEST_F(RegistryTest, OpenWithoutCreateFailsForMissingKeyAndCreatesNothing) {
    Registry reg;
    EXPECT_FALSE(reg.openKey("\\SOFTWARE\\Orvelle\\Fehlt", false));
    EXPECT_FALSE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\Fehlt"));
    // Even the parent must not exist afterwards. An open that made the levels on its way down and
    // then failed at the last one would be caught here.
    EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Orvelle"));
    // A failed open must not leave an empty settings file behind either, so looking for a key has
    // no effect on disk.
    EXPECT_FALSE(QFile::exists(folder.path() + "/" + Registry::rootFileName(RegRoot::LocalMachine)));
}

TEST_F(RegistryTest, RelativeKeyIsBelowTheOpenKeyAndAbsoluteKeyIsNot) {
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true));
    // Without a leading backslash the name is taken below the key that is open, here giving
    // SOFTWARE\Orvelle\ExtDB\AltDB. The leading backslash in the next open starts again from the
    // root.
    ASSERT_TRUE(reg.openKey("AltDB", true));
    EXPECT_EQ(reg.currentPath(), "SOFTWARE\\Orvelle\\ExtDB\\AltDB");
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle", false));
    EXPECT_EQ(reg.currentPath(), "SOFTWARE\\Orvelle");
    // Needed before the next open: while SOFTWARE\Orvelle is open, the relative path would be
    // looked up below it as SOFTWARE\Orvelle\Software\Orvelle\ExtDB and not be found. With no key
    // open, a relative path starts at the root.
    reg.closeKey();
    ASSERT_TRUE(reg.openKey("Software\\Orvelle\\ExtDB", false));
    EXPECT_EQ(reg.currentPath(), "SOFTWARE\\Orvelle\\ExtDB");
}

TEST_F(RegistryTest, SubkeysListAndDeleteKeyRemovesTheWholeTree) {
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB\\AltDB\\Eins", true));
    reg.writeInteger("n", 1);
    // This key gets no value, yet it has to appear in the list of subkeys: a created key counts
    // even while it is empty.
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\Signalfilter", true));
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle", false));
    // The extra parentheses keep the macro from splitting the list at its comma; braces alone do
    // not protect a comma in a macro argument.
    EXPECT_EQ(reg.subKeyNames(), (QStringList{"ExtDB", "Signalfilter"}));
    // The name is relative to the open key and differs in case. Deleting takes the levels below
    // with it, so the value written in Eins at the start is gone too, without first being deleted
    // by hand.
    EXPECT_TRUE(reg.deleteKey("extdb"));
    EXPECT_EQ(reg.subKeyNames(), QStringList{"Signalfilter"});
    EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Orvelle\\ExtDB\\AltDB\\Eins"));
    // A second delete of the same key, now by absolute path, finds nothing and returns false
    // rather than throwing.
    EXPECT_FALSE(reg.deleteKey("\\SOFTWARE\\Orvelle\\ExtDB"));
}

TEST_F(RegistryTest, DeleteValueReportsWhetherItExisted) {
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\Test", true));
    reg.writeInteger("n", 1);
    // Deletes by a name in the other letter case. The result tells whether a value was there, so
    // the repeated call at the end returns false.
    EXPECT_TRUE(reg.deleteValue("N"));
    EXPECT_FALSE(reg.valueExists("n"));
    EXPECT_FALSE(reg.deleteValue("n"));
}

TEST_F(RegistryTest, WriteToReadOnlyKeyThrowsAndChangesNothing) {
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\Test", true));
    reg.writeInteger("n", 1);
    // Reopening the same key on the same object takes away the write access it had from the first
    // open. The rights belong to the latest open, not to the object or to the key.
    ASSERT_TRUE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\Test"));
    // The refusal has to come before anything is changed: the read at the end still finds 1, so
    // neither the new number nor the deletion took effect.
    EXPECT_THROW(reg.writeInteger("n", 2), RegistryError);
    EXPECT_THROW(reg.deleteValue("n"), RegistryError);
    EXPECT_EQ(reg.readInteger("n"), 1);
}

TEST_F(RegistryTest, RootsAreSeparateFiles) {
    Registry machine(RegRoot::LocalMachine);
    Registry user(RegRoot::CurrentUser);
    // Both roots use the same path and value name. If they shared storage, the user object would
    // find this key below, or its later write would replace the text "machine".
    ASSERT_TRUE(machine.openKey("\\Software\\Orvelle\\X", true));
    machine.writeString("v", "machine");
    EXPECT_FALSE(user.keyExists("\\Software\\Orvelle\\X"));
    ASSERT_TRUE(user.openKey("\\Software\\Orvelle\\X", true));
    user.writeString("v", "user");
    EXPECT_EQ(machine.readString("v"), "machine");
    // The file names are spelled out here instead of being taken from rootFileName, so a change of
    // naming that would orphan existing settings files fails this test.
    EXPECT_TRUE(QFile::exists(folder.path() + "/HKEY_LOCAL_MACHINE.ini"));
    EXPECT_TRUE(QFile::exists(folder.path() + "/HKEY_CURRENT_USER.ini"));
}

TEST_F(RegistryTest, TextsWithQuotesBackslashesAndLineBreaksSurviveTheFile) {
    // Each text holds something the line format itself uses or cannot hold raw: quotes,
    // backslashes, brackets, line breaks, a NUL, umlauts and outer blanks. The NUL text needs its
    // length of 9 (three letters, the NUL, five letters), since it would otherwise end after
    // "nul".
    const QString texts[] = {
        "C:\\Programme\\Orvelle\\DB\\zelkova.cdb", "\"quoted\" = [x]", "zwei\nZeilen\r\t",
        QString::fromUtf8("nul\0mitte", 9),        "Umlaute äöüß €",   "  Blanks  "};
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\Software\\Orvelle\\Texte", true));
    // The value names are made as awkward as the texts: each contains quotes and an equals sign
    // and ends in a backslash, which in the file stands right before the closing quote. A reader
    // that looked for the first quote or equals sign would cut the name short.
    for (int i = 0; i < int(std::size(texts)); ++i)
        reg.writeString(QString("v%1 \"name\" = \\").arg(i), texts[i]);
    orv::Registry reread;
    ASSERT_TRUE(reread.openKeyReadOnly("\\Software\\Orvelle\\Texte"));
    for (int i = 0; i < int(std::size(texts)); ++i)
        EXPECT_EQ(reread.readString(QString("v%1 \"name\" = \\").arg(i)), texts[i]) << i;
    // A key name with quotes, a line break and a closing bracket, the very characters that would
    // end a header line if written as they are. It comes back only if the header is escaped when
    // written and unescaped when read.
    ASSERT_TRUE(reg.openKey("\\Software\\Orvelle\\\"Zeile\"\nzwei]", true));
    reg.writeInteger("n", 7);
    ASSERT_TRUE(reread.openKeyReadOnly("\\Software\\Orvelle\\\"Zeile\"\nzwei]"));
    EXPECT_EQ(reread.readInteger("n"), 7);
    // Returns to the first key after the save that added the odd one, to show that this header did
    // not spoil the lines around it.
    ASSERT_TRUE(reread.openKeyReadOnly("\\Software\\Orvelle\\Texte"));
    EXPECT_EQ(reread.readString(QString("v0 \"name\" = \\")), texts[0]);
}

TEST_F(RegistryTest, HandEditedFileIsReadAndBrokenLinesAreSkipped) {
    // mkpath also succeeds for a folder that already exists, so this works whether or not the
    // folder has been created.
    QDir().mkpath(folder.path());
    QFile file(folder.path() + "/HKEY_LOCAL_MACHINE.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header has a surplus backslash at both ends and CR LF line ends. The hex line holds the
    // double 2.5 with its lowest byte first: read from the end, 40 04 is sign 0, factor 2 and
    // fraction 1.25, and 2 * 1.25 = 2.5.
    file.write("; edited by hand\r\n"
               "[\\SOFTWARE\\Orvelle\\ExtDB\\]\r\n"
               "\"asServerName\"=\"server1\"\r\n"
               "\"nPort\"=int:3050\r\n"
               "\"kaputt\"=int:x\r\n"
               "garbage line\r\n"
               "\"fFaktor\"=hex:00,00,00,00,00,00,04,40\r\n");
    // Closing writes out what QFile still has buffered. The Registry below opens the file on its
    // own and could otherwise see it empty or cut short.
    file.close();
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
    EXPECT_EQ(reg.readString("asServerName"), "server1");
    EXPECT_EQ(reg.readInteger("nPort"), 3050);
    EXPECT_EQ(reg.readFloat("fFaktor"), 2.5);
    // A number that cannot be parsed leaves the value missing. It is not read as 0, which a caller
    // could not tell from a real setting.
    EXPECT_FALSE(reg.valueExists("kaputt"));
    // The file has a header for ExtDB only. The levels above it exist because they are part of its
    // path, without needing headers of their own.
    EXPECT_TRUE(reg.keyExists("\\SOFTWARE\\Orvelle"));
}

TEST_F(RegistryTest, ScopedConfigFolderRestoresThePreviousFolder) {
    const QString outer = Registry::configFolder();
    {
        orv::test::ScopedConfigFolder inner;
        // Makes sure that the inner scope really switched folders; otherwise the comparison after
        // the block would hold even if nothing had ever changed.
        EXPECT_EQ(Registry::configFolder(), inner.path());
    }
    EXPECT_EQ(Registry::configFolder(), outer);
}

} // namespace

namespace {

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    // Takes the earlier state before changing the variable: the members are initialised ahead of
    // the constructor body. A null value removes the variable, while an empty but non-null one
    // sets it to empty text.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. A string literal, as in the
    // uses below, does.
    const char* name_;
    // Kept apart from the old text because an unset variable and one set to empty text both give
    // an empty array. Without it the destructor would leave a variable defined that was not there
    // before.
    bool had_;
    QByteArray old_;
};

TEST(RegistryFolder, EnvironmentVariableNamesTheFolderElsePerUserConfigFolder) {
    // An empty override makes the store fall back to the environment. The call returns the
    // override that was in force, which is put back at the end so that later tests are not
    // affected.
    const QString override = Registry::setConfigFolder(QString());
    {
        // This variable names the folder itself and nothing is appended to it. In the next block,
        // by contrast, the per-user base folder gets "/orvelle" added.
        ScopedEnv dir("ORV_CONFIG_DIR", "/srv/orvelle/praxis");
        EXPECT_EQ(Registry::configFolder(), "/srv/orvelle/praxis");
    }
    {
        // ORV_CONFIG_DIR has to be removed here, since it would win over XDG_CONFIG_HOME if the
        // machine running the tests happens to set it. The block's end restores both variables
        // before the next case sets its own.
        ScopedEnv dir("ORV_CONFIG_DIR", QByteArray());
        ScopedEnv xdg("XDG_CONFIG_HOME", "/home/arzt/.cfg");
        EXPECT_EQ(Registry::configFolder(), "/home/arzt/.cfg/orvelle");
    }
    {
        ScopedEnv dir("ORV_CONFIG_DIR", QByteArray());
        ScopedEnv xdg("XDG_CONFIG_HOME", QByteArray());
        EXPECT_EQ(Registry::configFolder(), QDir::homePath() + "/.config/orvelle");
    }
    Registry::setConfigFolder(override);
}

} // namespace

namespace {

// The registry's limits of a key path: levels, and characters of one level's name.
constexpr int kMaxKeyDepth = 512;

// Works the path out anew at each call, so it follows a test that moves the configuration folder
// halfway. A result kept from before such a move would name the old file.
QString rootFile() {
    return Registry::configFolder() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
}

// Replaces the root file with exactly these bytes, with no conversion of line ends. The file is
// closed on return, so a Registry may read it at once. The asserts need a void function, and when
// one fails it leaves only this helper, not the calling test.
void writeRaw(const QByteArray& content) {
    QDir().mkpath(Registry::configFolder());
    QFile file(rootFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// A file that cannot be opened gives the same empty result as an empty one, so tests that care
// about the difference check existence separately. Opened without text mode, so CR LF pairs are
// compared as they stand.
QByteArray readRaw(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns bare file names, which callers join to the configuration folder.
// Registry::setAsideFiles, compared with it further down, returns full paths instead.
QStringList setAsideFiles() {
    return QDir(Registry::configFolder())
        .entryList({Registry::rootFileName(RegRoot::LocalMachine) + ".damaged-*"}, QDir::Files);
}

} // namespace

TEST_F(RegistryTest, UnreadableLinesStayInTheFileAtEverySave) {
    // (A broken key header is no such line: the file is set aside, see below.)
    const QByteArray unreadable[] = {
        "\"vor jedem Schluessel\"=int:1", // a value before any key
        "\"kaputt\"=int:x",               // an integer that is none
        "garbage line",                   // anything else
        "\"DBFile\"=dword:00000005",      // another program's notation
    };
    writeRaw("; edited by hand\n" + unreadable[0] +
             "\n[SOFTWARE\\Orvelle\\ExtDB]\n\"asServerName\"=\"s1\"\n" + unreadable[1] + "\n" +
             unreadable[2] + "\n" + unreadable[3] + "\n[SOFTWARE\\Orvelle\\Other]\n\"n\"=int:2\n");
    // The second round starts from the file that the first one saved. A line lost, moved into the
    // wrong text or written twice by one save would still be wrong, or be worse, after the next.
    for (int round = 0; round < 2; ++round) {
        Registry reg;
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", false));
        EXPECT_EQ(reg.readString("asServerName"), round == 0 ? "s1" : "s2");
        reg.writeString("asServerName", "s2");
        reg.writeInteger("nNeu", round);
        const QByteArray saved = readRaw(rootFile());
        // The line ends on both sides make this a count of whole lines. Exactly one is wanted: 0
        // would mean that the save dropped the line, 2 that it was added again. The comment at the
        // top of the file gives the first line the break it needs before it.
        for (const QByteArray& line : unreadable)
            EXPECT_EQ(saved.count("\n" + line + "\n"), 1) << line.constData() << "\n" << saved.constData();
        Registry other;
        ASSERT_TRUE(other.openKeyReadOnly("\\SOFTWARE\\Orvelle\\Other"));
        EXPECT_EQ(other.readInteger("n"), 2);
    }
    EXPECT_TRUE(setAsideFiles().isEmpty());
}

// The program tells which line of a key it cannot read and why; the numbers follow the file through a
// save, and lines are removed only when asked, after a copy of the file as it stood.
TEST_F(RegistryTest, UnreadableLinesAreToldWithTheirNumberNameAndCause) {
    const QByteArray original = "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxis\"\r\n"
                                "DBFile=/daten/zelkova.cdb\r\n\"UNCDBFile\"=\"/daten/zel\r\n"
                                "\"nCompLevel\"=int:drei\r\n\"Protocol\"=qword:0\r\n"
                                "[SOFTWARE\\Orvelle\\Other]\r\nkaputt\r\n";
    writeRaw(original);
    // Opens the key afresh at each call, so it shows the file's state at that moment. EXPECT is
    // used inside because a failing ASSERT returns without a value, which a lambda returning a
    // list cannot do.
    const auto told = [](const char* key) {
        Registry reg;
        EXPECT_TRUE(reg.openKeyReadOnly(key));
        QStringList lines;
        for (const orv::UnreadableLine& line : reg.unreadableLines())
            lines << QStringLiteral("%1 %2: %3").arg(line.number).arg(line.name, line.cause);
        return lines;
    };
    // Numbers count from 1 over the whole file, headers included: the ExtDB header is 1,
    // ServerName 2, DBFile 3. The faulty line of the Other key is not listed, because each key
    // tells only of its own lines.
    EXPECT_EQ(told("\\SOFTWARE\\Orvelle\\ExtDB"),
              (QStringList{"3 DBFile: der Wertname steht nicht in Anführungszeichen",
                           "4 UNCDBFile: der Text ist nicht abgeschlossen",
                           "5 nCompLevel: nach \u201Eint:\u201C steht keine ganze Zahl",
                           "6 Protocol: der Wert steht weder in Anführungszeichen noch als \u201Eint:\u201C, "
                           "\u201Edword:\u201C oder \u201Ehex:\u201C"}));
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", false));
        reg.writeString("asRawFilePath", "/daten/RAW/");
    }
    // The file as written now: every line as it was, the new value after the last line of its key.
    QByteArray expected = original;
    expected.insert(expected.indexOf("[SOFTWARE\\Orvelle\\Other]"), "\"asRawFilePath\"=\"/daten/RAW/\"\r\n");
    EXPECT_EQ(readRaw(rootFile()), expected);
    const QStringList lines = told("\\SOFTWARE\\Orvelle\\ExtDB");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("3 DBFile")) << lines[0].toStdString();
    EXPECT_TRUE(lines[3].startsWith("6 Protocol")) << lines[3].toStdString();

    const QByteArray before = readRaw(rootFile());
    // The copy has to be made before the removal below, since that is the step that loses text.
    // The second argument becomes part of the copy's name, and the full path is returned.
    const QString copy = Registry::keepCopy(RegRoot::LocalMachine, "unreadable");
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith("HKEY_LOCAL_MACHINE.ini.unreadable-"));
    EXPECT_EQ(readRaw(copy), before);
    EXPECT_TRUE(Registry().removeUnreadableLines({"\\SOFTWARE\\Orvelle\\ExtDB"}));
    // Nothing is left to remove after the first call, so the result changes to false. It reports
    // whether lines were removed, not whether the request was valid.
    EXPECT_FALSE(Registry().removeUnreadableLines({"\\SOFTWARE\\Orvelle\\ExtDB"}));
    EXPECT_EQ(told("\\SOFTWARE\\Orvelle\\ExtDB"), QStringList());
    EXPECT_EQ(told("\\SOFTWARE\\Orvelle\\Other").size(), 1) << "other keys keep theirs";
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
    EXPECT_EQ(reg.readString("ServerName"), "praxis");
}

// A password written by hand in the settings: a registry export's escapes (\" and \\) are read as it
// writes them; a "\" before any other character is no text the file can mean, so the line is told as
// unreadable (naming the way to write it) instead of being read as another password than the one written.
TEST_F(RegistryTest, APasswordIsReadAsARegistryExportWritesItOrToldAsUnreadable) {
    // In the file, the first value uses both escapes, which yield one quote and one backslash. The
    // equals sign in it is part of the text. The last value has a doubled backslash before an "n",
    // which must give a backslash and the letter and not a line break.
    writeRaw("[SOFTWARE\\Orvelle\\ExtDB]\r\n"
             "\"DMPassword\"=\"pw\\\"x\\\\y=\xC3\xA4\"\r\n"
             "\"WizardPassword\"=\"a\\qb\"\r\n"
             "\"UpdatePassword\"=\"C:\\\\daten\\\\neu\"\r\n");
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
    EXPECT_EQ(reg.readString("DMPassword"), QString::fromUtf8("pw\"x\\y=\u00e4"));
    EXPECT_EQ(reg.readString("UpdatePassword"), "C:\\daten\\neu");
    EXPECT_FALSE(reg.valueExists("WizardPassword"));
    QStringList lines;
    for (const orv::UnreadableLine& line : reg.unreadableLines())
        lines << QStringLiteral("%1 %2: %3").arg(line.number).arg(line.name, line.cause);
    EXPECT_EQ(lines, QStringList{"3 WizardPassword: nach \u201E\\\u201C steht \u201Eq\u201C (ein \u201E\\\u201C "
                                 "im Text wird \u201E\\\\\u201C geschrieben)"});
}

// Files of other editors and copy tools: lines ended by CR alone, byte-order marks repeated where files were
// joined. Every line is read as it was meant.
TEST_F(RegistryTest, LineEndsAndByteOrderMarksOfOtherEditorsAreRead) {
    const QByteArray bom = "\xEF\xBB\xBF";
    // The five contents mean the same thing: key A with x and y, key B with z. They differ only in
    // line ends and marks, so one set of checks serves them all. In the last case a mark stands
    // before a value line as well as before headers.
    const std::pair<const char*, QByteArray> cases[] = {
        {"CR", "[A]\r\"x\"=\"1\"\r\"y\"=int:2\r[B]\r\"z\"=\"3\"\r"},
        {"CR LF", "[A]\r\n\"x\"=\"1\"\r\n\"y\"=int:2\r\n[B]\r\n\"z\"=\"3\""},
        {"mixed", "[A]\n\"x\"=\"1\"\r\"y\"=int:2\r\n\r\n[B]\n\"z\"=\"3\"\n"},
        {"two marks", bom + bom + "[A]\n\"x\"=\"1\"\n\"y\"=int:2\n[B]\n\"z\"=\"3\"\n"},
        {"joined files", bom + "[A]\n\"x\"=\"1\"\n\"y\"=int:2\n" + bom + "[B]\n" + bom + "\"z\"=\"3\"\n"},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        writeRaw(content);
        Registry a;
        ASSERT_TRUE(a.openKeyReadOnly("\\A"));
        EXPECT_EQ(a.readString("x"), "1");
        EXPECT_EQ(a.readInteger("y"), 2);
        // A mark or a stray CR left stuck to a line would turn it into an unreadable one. This
        // catches that even for lines whose values are not read here.
        EXPECT_TRUE(a.unreadableLines().isEmpty());
        Registry b;
        ASSERT_TRUE(b.openKeyReadOnly("\\B"));
        EXPECT_EQ(b.readString("z"), "3");
        EXPECT_TRUE(b.unreadableLines().isEmpty());
    }
}

// What a file set aside as damaged still holds can be read for the user to start from; what cannot be
// read, and the values below a header that cannot be, are passed over.
TEST_F(RegistryTest, SalvageReadsWhatADamagedFileStillHolds) {
    const QString file = Registry::configFolder() + "/beiseite.ini";
    QDir().mkpath(Registry::configFolder());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The 300 NUL bytes have no line end after them, so they stand directly in front of the
    // Protocol name on the same line. That value is still expected, so the NULs must not make the
    // reader give up on the rest of the line.
    f.write("[SOFTWARE\\Orvelle\\ExtDB]\n\"ServerName\"=\"praxis/3050\"\n" + QByteArray(300, '\0') +
            "\"Protocol\"=int:0\nDBFile=/x\n\"UNCDBFile\"=\"/daten/zelkova.cdb\"\n[SOFTWARE\\Orvelle\\ExtDB\n"
            "\"asRawFilePath\"=\"/woanders/\"\n");
    f.close();
    // The key path is matched without regard to case, and the result is filed under names in lower
    // case, which is why the lookups below use "servername" and not the file's spelling.
    const QHash<QString, QVariant> values = Registry::salvageValues(file, "\\software\\orvelle\\extdb");
    EXPECT_EQ(values.value("servername").toString(), "praxis/3050");
    EXPECT_EQ(values.value("protocol").toInt(), 0);
    // toInt also gives 0 for a value that is absent, so the check before this one proves little
    // alone. The stored type shows that an integer was really read.
    EXPECT_EQ(values.value("protocol").typeId(), QMetaType::Int);
    EXPECT_EQ(values.value("uncdbfile").toString(), "/daten/zelkova.cdb");
    EXPECT_FALSE(values.contains("dbfile"));
    // The broken header ends the ExtDB key for the reader. If it were merely skipped, the value
    // below it would be credited to ExtDB although it may have belonged elsewhere.
    EXPECT_FALSE(values.contains("asrawfilepath")) << "below a header that cannot be read";
    EXPECT_TRUE(Registry::salvageValues(file + ".fehlt", "\\SOFTWARE").isEmpty());
}

// Settings kept elsewhere through a link (a share): a save replaces the file it points to and leaves the
// link; a damaged file behind a link is left where it is, not set aside.
TEST_F(RegistryTest, SettingsBehindALinkAreWrittenThroughItAndTheLinkStays) {
    const QString target = Registry::configFolder() + "/share/HKEY_LOCAL_MACHINE.ini";
    QDir().mkpath(QFileInfo(target).path());
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"/daten/zelkova.cdb\"\n");
    }
    // The settings name itself is now a symbolic link. A save that renamed a new file over this
    // name would replace the link and leave the shared file with its old content.
    ASSERT_TRUE(QFile::link(target, rootFile()));
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", false));
        EXPECT_EQ(reg.readString("DBFile"), "/daten/zelkova.cdb");
        reg.writeString("ServerName", "praxis");
    }
    EXPECT_EQ(QFileInfo(rootFile()).symLinkTarget(), target);
    EXPECT_TRUE(readRaw(target).contains("\"ServerName\"=\"praxis\"")) << readRaw(target).constData();
    // The store can go on in memory when a file is not usable. This rules that out, so the new
    // value is known to have gone to disk through the link.
    EXPECT_FALSE(Registry::isKeptInMemory(RegRoot::LocalMachine));

    // Switches to a second folder for the rest of the test, so rootFile() now names a file there.
    // It is declared after the fixture's folder and destroyed before it, which restores the
    // folders in the right order.
    orv::test::ScopedConfigFolder other;
    const QString damaged = other.path() + "/share.ini";
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SOFTWARE\\Orvelle\\ExtDB]\n" + QByteArray(64, '\0'));
    }
    ASSERT_TRUE(QFile::link(damaged, rootFile()));
    // A handler that ignores its text stands in while the damage is found. The call hands back the
    // one it replaces, which is put back as soon as the read is done.
    const auto previous = Registry::setDamageHandler([](const QString&) {});
    Registry reg;
    EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Orvelle\\ExtDB"));
    Registry::setDamageHandler(previous);
    EXPECT_EQ(QFileInfo(rootFile()).symLinkTarget(), damaged);
    // The file still has its 89 bytes: 25 for the header line with its line break and 64 NULs.
    // Nothing was cut off or rewritten.
    EXPECT_EQ(readRaw(damaged).size(), 64 + 25);
    EXPECT_TRUE(QDir(other.path()).entryList({"*.damaged-*"}, QDir::Files).isEmpty());
    EXPECT_TRUE(Registry::readTrouble(RegRoot::LocalMachine).cause.contains("Verweis"));
}

TEST_F(RegistryTest, DamagedFileIsSetAsideAndTheRootStartsEmpty) {
    const QByteArray good = "[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"/daten/zelkova.cdb\"\n";
    struct Case {
        const char* what;
        QByteArray content;
    };
    // Each content must be refused as a whole although several contain a perfectly readable key.
    // The limits are passed by one where that can be shown: "k\" 512 times plus a last "k" makes
    // 513 levels against 512, and 256 characters stand against the 255 that a segment may have.
    const Case cases[] = {
        {"NUL block of a crash", good + QByteArray(4096, '\0')},
        {"a 50 MB line", good + QByteArray(50 * 1024 * 1024, 'x')},
        {"a 3 MB line", good + "\"a\"=\"" + QByteArray(3 * 1024 * 1024, 'x') + "\"\n"},
        {"a 1 MB key name", "[" + QByteArray(1024 * 1024, 'k') + "]\n" + good},
        {"a 20000-character value name", good + "\"" + QByteArray(20000, 'n') + "\"=int:1\n"},
        {"a key 513 levels deep", "[" + QByteArray("k\\").repeated(512) + "k]\n" + good},
        {"a key segment of 256 characters", "[SOFTWARE\\" + QByteArray(256, 's') + "]\n" + good},
        // The values below a header that cannot be read would be missing, and the program would write its
        // defaults beside them.
        {"a key header without its bracket", "[SOFTWARE\\Orvelle\\ExtDB\n\"ServerName\"=\"praxisserver\"\n"},
        {"a key header with a broken quote",
         "[\"SOFTWARE\\Orvelle\\ExtDB]\n\"ServerName\"=\"praxisserver\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what earlier cases set aside, so that the count of exactly one below belongs to
        // this case.
        for (const QString& old : setAsideFiles())
            QFile::remove(Registry::configFolder() + "/" + old);
        writeRaw(c.content);
        QStringList told;
        // The handler writes into a local list by reference, so it must be replaced again before
        // that list goes out of scope. This happens right after the two accesses.
        const auto previous = Registry::setDamageHandler([&told](const QString& text) { told << text; });
        Registry reg;
        EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Orvelle\\ExtDB"));
        EXPECT_FALSE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
        Registry::setDamageHandler(previous);
        // Both calls above met the same damage, but the user is told once. The first access moves
        // the file away, and the second finds an empty root.
        ASSERT_EQ(told.size(), 1);
        const QStringList aside = setAsideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(told[0].contains(aside[0])) << told[0].toStdString();
        // What the program tells when the settings leave its database unknown: the file, its damage and
        // where it went.
        const Registry::ReadTrouble trouble = Registry::readTrouble(RegRoot::LocalMachine);
        // The trouble stays available after the handler has run, with the same text that was
        // shown. Its cause is the beginning of that text, so a later message can repeat the reason
        // without saying where the file went.
        EXPECT_EQ(trouble.told, told[0]);
        EXPECT_TRUE(told[0].startsWith(trouble.cause)) << trouble.cause.toStdString();
        EXPECT_EQ(Registry::setAsideFiles(RegRoot::LocalMachine),
                  QStringList{Registry::configFolder() + "/" + aside[0]});
        // The damage can be worked out again from the set-aside file alone, without relying on
        // what this run remembers about it.
        EXPECT_FALSE(Registry::damageOf(Registry::configFolder() + "/" + aside[0]).isEmpty());
        EXPECT_EQ(readRaw(Registry::configFolder() + "/" + aside[0]), c.content) << "kept, never changed";
        // The damaged file has been moved, not copied, and no empty one has taken its place. A new
        // file appears only with the write below.
        EXPECT_FALSE(QFile::exists(rootFile()));
        // The program goes on with a fresh file.
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true));
        reg.writeString("DBFile", "neu");
        EXPECT_EQ(reg.readString("DBFile"), "neu");
        // The fresh file is sound, so writing and reading it must not set anything aside again.
        EXPECT_EQ(setAsideFiles().size(), 1);
    }
}

TEST_F(RegistryTest, NewSettingsFileIsPrivateAlsoInAnOpenFolder) {
    QDir().mkpath(folder.path());
    // Gives the folder mode 0755, so that others can list and enter it. The privacy of the new
    // file then rests on its own mode and not on the folder's.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                         QFileDevice::ExeOther));
    Registry reg(RegRoot::CurrentUser);
    ASSERT_TRUE(reg.openKey("\\Software\\Orvelle", true));
    reg.writeString("DMPassword", "geheim");
    struct stat st {};
    ASSERT_EQ(
        ::stat(
            QFile::encodeName(folder.path() + "/" + Registry::rootFileName(RegRoot::CurrentUser)).constData(),
            &st),
        0);
    // Masks out the file type and compares only the permission bits. 0600 means read and write for
    // the owner and nothing for anybody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
}

// A settings file made by hand under the usual umask (0644) that holds a password, in a folder others may
// read: both are narrowed to their user at the first read, and the debug output says so. A file without a
// password keeps its mode.
TEST_F(RegistryTest, APasswordInAFileOthersMayReadNarrowsFileAndFolderToTheUser) {
    // stat follows symbolic links, so this gives the mode of the file behind a name. If stat fails
    // the result is 0, which matches none of the expected modes and so shows up as a failure.
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    for (const bool password : {false, true}) {
        SCOPED_TRACE(password ? "with a password" : "without");
        const QString file = folder.path() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"/daten/zelkova.cdb\"\n") +
                (password ? "\"UpdatePassword\"=\"geheim\"\n" : ""));
        f.close();
        // Sets both modes explicitly in each round. Creating a file applies the umask of the
        // machine, and opening an existing one keeps its mode, so neither would dependably give
        // 0644.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
        // Has to exist before the key is opened: the narrowing and its message happen during the
        // read, and output from before the capture began would be missed.
        orv::DebugOutputCapture debug;
        Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
        EXPECT_EQ(reg.readString("DBFile"), "/daten/zelkova.cdb");
        EXPECT_EQ(modeOf(file), password ? 0600u : 0644u) << std::oct << modeOf(file);
        EXPECT_EQ(modeOf(folder.path()), password ? 0700u : 0755u) << std::oct << modeOf(folder.path());
        const QString told = debug.texts().join('\n');
        // Both parts of the message are expected together with the password and neither without
        // it, so one comparison covers both rounds.
        EXPECT_EQ(told.contains(file + " holds a password") && told.contains("narrowed to 0600"), password)
            << told.toStdString();
    }
}

// A password file reached through a link: the file itself is narrowed, the target of a symbolic link (which
// stays a link) or the one file behind every name of a hard link; a file of another user is only told of.
TEST_F(RegistryTest, APasswordFileReachedThroughALinkIsNarrowedItselfAndAnotherUsersIsToldOf) {
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    const struct {
        const char* name;
        bool symbolic;
        bool anothers;
    } cases[] = {
        {"symbolic link", true, false},
        {"hard link", false, false},
        {"symbolic link to another user's file", true, true},
        {"hard link of another user's file", false, true},
    };
    // May be null on a system without such an account. The cases that need it are then skipped,
    // just as they are for an ordinary user.
    const passwd* nobody = ::getpwnam("nobody");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.anothers && (::geteuid() != 0 || nobody == nullptr))
            continue; // only root can give a file to another user
        QTemporaryDir share;
        ASSERT_TRUE(share.isValid());
        const QString real = share.path() + "/praxis.ini";
        const QString name = folder.path() + "/" + Registry::rootFileName(RegRoot::LocalMachine);
        // The name must be free before a link can be made under it. Removing a symbolic link takes
        // away the link and leaves the file it points to.
        QFile::remove(name);
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The case's own name is stored as the DBFile value, so the read below proves that this
        // round's file was read and not content remembered from the round before.
        f.write(QByteArray("[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"") + c.name +
                "\"\n\"UpdatePassword\"=\"geheim\"\n");
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0644), 0);
        if (c.anothers) {
            // A group of -1 leaves the group as it is, so only the owner changes. These cases run
            // as root, who could change the mode of another user's file, so the unchanged 0644
            // below shows a decision of the store and not a refused call.
            ASSERT_EQ(::chown(QFile::encodeName(real).constData(), nobody->pw_uid, gid_t(-1)), 0);
        }
        if (c.symbolic) {
            ASSERT_TRUE(QFile::link(real, name));
        } else {
            // A hard link can only be made within one file system. Both names are then equal, and
            // neither of them is a link in the sense of isSymLink.
            ASSERT_EQ(::link(QFile::encodeName(real).constData(), QFile::encodeName(name).constData()), 0);
        }
        orv::DebugOutputCapture debug;
        Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
        EXPECT_EQ(reg.readString("DBFile"), c.name);
        EXPECT_EQ(modeOf(real), c.anothers ? 0644u : 0600u) << std::oct << modeOf(real);
        // Narrowing must act on the file behind the name. Had the store put a new file in its
        // place, the symbolic link would be gone here.
        EXPECT_EQ(QFileInfo(name).isSymLink(), c.symbolic);
        const QString told = debug.texts().join('\n');
        EXPECT_TRUE(told.contains(" holds a password")) << told.toStdString();
        EXPECT_TRUE(
            told.contains(c.anothers ? "is not this user's and is left as it is" : "narrowed to 0600"))
            << told.toStdString();
        reg.closeKey();
        QFile::remove(name);
    }
}

TEST_F(RegistryTest, ReadSettingTellsMissingReadAndWrongTypeApart) {
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true));
    reg.writeString("DBFile", "/d.cdb");
    reg.writeInteger("nCompLevel", 5);
    // Taken after the two writes, so the comparison at the end covers only the readSetting calls
    // and shows that reading a mistyped setting does not correct or rewrite it.
    const QByteArray before = readRaw(rootFile());
    orv::DebugOutputCapture debug;
    QString text = "vorher";
    qint32 number = -1;
    bool flag = true;
    // The type asked for follows from the pointer passed: text, 32-bit integer or bool. The
    // variable is filled only when the result is Read.
    EXPECT_EQ(reg.readSetting("DBFile", &text), orv::SettingRead::Read);
    EXPECT_EQ(text, "/d.cdb");
    EXPECT_EQ(reg.readSetting("nCompLevel", &number), orv::SettingRead::Read);
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(debug.texts().isEmpty());
    // Puts the starting values back so that the checks below can tell an untouched variable from
    // one set to a default. The flag starts as true for the same reason, since a reset would make
    // it false.
    text = "vorher";
    number = -1;
    EXPECT_EQ(reg.readSetting("nCompLevel", &text), orv::SettingRead::WrongType);
    EXPECT_EQ(reg.readSetting("DBFile", &number), orv::SettingRead::WrongType);
    EXPECT_EQ(reg.readSetting("DBFile", &flag), orv::SettingRead::WrongType);
    EXPECT_EQ(reg.readSetting("fehlt", &number), orv::SettingRead::Missing);
    EXPECT_EQ(text, "vorher");
    EXPECT_EQ(number, -1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(reg.readSetting("DBFile", &number), orv::SettingRead::WrongType);
    EXPECT_EQ(reg.readSetting("nCompLevel", &text), orv::SettingRead::WrongType);
    // Five reads above asked for the wrong type, three of DBFile and two of nCompLevel, which
    // makes two settings and therefore two lines. The missing setting adds none, because absence
    // is an ordinary state.
    EXPECT_EQ(debug.texts().size(), 2) << "one line per mistyped setting and run, however often it is read:\n"
                                       << debug.texts().join('\n').toStdString();
    EXPECT_EQ(readRaw(rootFile()), before);
}

TEST_F(RegistryTest, KeysAtTheDepthAndSegmentLimitsReadAndWriteBackOnce) {
    // Keys of the registry's greatest depth and segment length, 20 of them as in a file built to exhaust
    // the store: each path is read once, and saving writes each key once, not once per level.
    QByteArray content;
    // Each path has exactly 512 levels: the K segment and levels 1 to 511. Level 1 uses the full
    // 255 characters and the others 40, which makes about 21 KB a path and some 420 KB for the
    // file. The segments are plain letters, so no bracket or backslash disturbs the path.
    for (int i = 0; i < 20; ++i) {
        QByteArray path = "K" + QByteArray::number(i);
        for (int level = 1; level < kMaxKeyDepth; ++level)
            path += "\\" + QByteArray(level == 1 ? 255 : 40, char('a' + level % 26));
        content += "[" + path + "]\n\"n\"=int:" + QByteArray::number(i) + "\n";
    }
    writeRaw(content);
    Registry reg;
    // Cuts the first path out of its header: it starts after the opening bracket and stops before
    // the first closing one, so its length is the position of that bracket minus 1.
    const QString deep = QString::fromLatin1(content.mid(1, content.indexOf(']') - 1));
    ASSERT_TRUE(reg.openKeyReadOnly("\\" + deep));
    EXPECT_EQ(reg.readInteger("n"), 0);
    // K19 has no header of its own and exists only as the top level of the last path. It can be
    // opened without the create flag all the same.
    ASSERT_TRUE(reg.openKey("\\K19", false));
    ASSERT_TRUE(reg.openKey("\\Neu", true));
    reg.writeInteger("x", 1);
    // The margin of 200 bytes leaves room for the new key and its one value. Writing out the
    // parent levels as headers of their own would add far more than that for even a single path.
    EXPECT_LT(readRaw(rootFile()).size(), content.size() + 200);
    EXPECT_TRUE(setAsideFiles().isEmpty());
    // Beyond the limits no key is made.
    EXPECT_FALSE(reg.openKey("\\" + QString(256, 'z'), true));
    // 512 times "t\" and a last "t" make 513 levels, one too many. The request fails with false
    // rather than throwing, as does the 256-character name before it.
    EXPECT_FALSE(reg.openKey("\\" + QString("t\\").repeated(kMaxKeyDepth) + "t", true));
}

TEST_F(RegistryTest, WindowsCodePageFileIsReadWithItsValues) {
    // An umlaut saved by an editor in the Windows code page: the file is that code page's text.
    writeRaw("[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxis-m\xfcller\"\r\n"
             "\"DBFile\"=\"/daten/\x80uro.cdb\"\r\n");
    QStringList told;
    const auto previous = Registry::setDamageHandler([&told](const QString& text) { told << text; });
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", false));
    EXPECT_EQ(reg.readString("ServerName"), QString::fromUtf8("praxis-m\u00fcller"));
    EXPECT_EQ(reg.readString("DBFile"), QString::fromUtf8("/daten/\u20acuro.cdb"));
    reg.writeInteger("nCompLevel", 3);
    Registry::setDamageHandler(previous);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(setAsideFiles().isEmpty());
    // Reads after the save made by the integer write, so the umlaut has to survive being written
    // back and not only the first read.
    Registry again;
    ASSERT_TRUE(again.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
    EXPECT_EQ(again.readString("ServerName"), QString::fromUtf8("praxis-m\u00fcller"));
}

TEST_F(RegistryTest, EachLineIsReadInTheEncodingItIsValidInAndAByteOrderMarkIsSkipped) {
    struct Expected {
        const char* key;
        const char* name;
        QString value;
    };
    struct Case {
        const char* what;
        QByteArray content;
        std::vector<Expected> values;
    };
    const QString praxis = QString::fromUtf8("Praxis M\u00fcller");
    // Some literals are split right after a hex escape. A C++ hex escape takes in every hex digit
    // that follows, so the "b" of "bersicht" would otherwise become part of the escape for the
    // byte 9C.
    const Case cases[] = {
        // An editor's UTF-8 file with its mark, the database key first, and one umlaut typed in the
        // Windows code page: the practice server is read, never a second key of defaults beside it.
        {"a byte-order mark and one Windows-1252 byte",
         "\xEF\xBB\xBF[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver\"\r\n\"Protocol\"=int:0\r\n"
         "\"DBFile\"=\"/daten/zelkova.cdb\"\r\n[SOFTWARE\\Orvelle\\Praxis]\r\n\"Name\"=\"Praxis M\xFC"
         "ller\"\r\n",
         {{"SOFTWARE\\Orvelle\\ExtDB", "ServerName", "praxisserver"},
          {"SOFTWARE\\Orvelle\\ExtDB", "DBFile", "/daten/zelkova.cdb"},
          {"SOFTWARE\\Orvelle\\Praxis", "Name", praxis}}},
        {"a byte-order mark before a UTF-8 file",
         "\xEF\xBB\xBF[SOFTWARE\\Orvelle\\ExtDB]\n\"ServerName\"=\"praxisserver\"\n"
         "[SOFTWARE\\Orvelle\\Praxis]\n\"Name\"=\"Praxis M\xC3\xBCller\"\n",
         {{"SOFTWARE\\Orvelle\\ExtDB", "ServerName", "praxisserver"},
          {"SOFTWARE\\Orvelle\\Praxis", "Name", praxis}}},
        // Every UTF-8 umlaut stays itself beside the one line in the code page.
        {"a UTF-8 file with one Windows-1252 byte",
         "[SOFTWARE\\Orvelle\\Praxis]\n\"Name\"=\"Praxis M\xC3\xBCller\"\n\"Arzt\"=\"Dr. J\xC3\xBCrgen "
         "Gro\xC3\x9F\"\n\"Ort\"=\"K\xC3\xB6ln \xE2\x82\xAC \xC3\x84rzte\"\n\"Fach\"=\"Kardiologie f\xFCr "
         "Erwachsene\"\n[SOFTWARE\\Orvelle\\\xC3\x9C"
         "bersicht]\n\"Titel\"=\"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\"\n",
         {{"SOFTWARE\\Orvelle\\Praxis", "Name", praxis},
          {"SOFTWARE\\Orvelle\\Praxis", "Arzt", QString::fromUtf8("Dr. J\u00fcrgen Gro\u00df")},
          {"SOFTWARE\\Orvelle\\Praxis", "Ort", QString::fromUtf8("K\u00f6ln \u20ac \u00c4rzte")},
          {"SOFTWARE\\Orvelle\\Praxis", "Fach", QString::fromUtf8("Kardiologie f\u00fcr Erwachsene")},
          {"SOFTWARE\\Orvelle\\\u00dcbersicht", "Titel",
           QString::fromUtf8("\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc\u00df")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeRaw(c.content);
        QStringList told;
        const auto previous = Registry::setDamageHandler([&told](const QString& text) { told << text; });
        // Used once before the save and once after it, with a fresh object for each value. The
        // assert inside leaves only the lambda, so the test goes on to the checks of the saved
        // file.
        const auto expectValues = [&c] {
            for (const Expected& e : c.values) {
                Registry reg;
                ASSERT_TRUE(reg.openKeyReadOnly(QString::fromUtf8(e.key))) << e.key << " " << e.name;
                EXPECT_EQ(reg.readString(e.name), e.value) << e.key << " " << e.name;
            }
        };
        expectValues();
        // The next save adds its value and keeps every line as it was read, byte for byte, each in its
        // encoding.
        Registry reg;
        // The create flag is needed because the last case has no ExtDB key. For the others it
        // opens the one that exists, and a second one beside it is not wanted.
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true));
        reg.writeInteger("nCompLevel", 3);
        Registry::setDamageHandler(previous);
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        EXPECT_TRUE(setAsideFiles().isEmpty());
        const QByteArray saved = readRaw(rootFile());
        EXPECT_TRUE(saved.contains("\"nCompLevel\"=int:3")) << saved.constData();
        // Splitting at LF leaves a CR at the end of each piece, so the line ends are compared too,
        // and the first piece still carries its byte-order mark. The empty piece after the final
        // LF is contained in anything.
        for (const QByteArray& line : c.content.split('\n'))
            EXPECT_TRUE(saved.contains(line)) << line.constData();
        expectValues();
    }
}

// No byte sets a settings file aside: each well-formed UTF-8 sequence is read as UTF-8, every other byte as
// Windows-1252, the five bytes that code page leaves undefined as the control characters Windows reads
// them as. A value keeps its characters through the next save (the file is written in UTF-8), and so its
// Windows-1252 bytes, in which the database and the binary formats store it.
TEST_F(RegistryTest, EveryByteIsReadAndAValueKeepsItsWindows1252BytesThroughASave) {
    struct Case {
        const char* what;
        QByteArray bytes; // the value as the editor saved it
        QString read;
        QByteArray win1252; // the value in the code page; null when it has no such form
    };
    // The expected texts follow one rule, byte by byte. For "Gr E2 82" followed by the quote, E2
    // announces two more bytes but only one comes, so E2 is read alone as U+00E2 and 82 as U+201A.
    // The last case mixes in a character that Windows-1252 lacks, so its third column is null.
    const Case cases[] = {
        {"the DOS code page's \u00fc (0x81), undefined in Windows-1252", "Praxis M\x81ller",
         QString::fromUtf16(u"Praxis M\u0081ller"), "Praxis M\x81ller"},
        {"the five undefined bytes", "\x81\x8D\x8F\x90\x9D",
         QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D"), "\x81\x8D\x8F\x90\x9D"},
        {"a UTF-8 \u00fc and a Windows-1252 \u00df in one line",
         "D\xC3\xBCsseldorf, Stra\xDF"
         "e",
         QString::fromUtf8("D\u00fcsseldorf, Stra\u00dfe"),
         "D\xFCsseldorf, Stra\xDF"
         "e"},
        {"the undefined byte after a UTF-8 umlaut", "J\xC3\xBCrgen M\x81ller",
         QString::fromUtf16(u"J\u00fcrgen M\u0081ller"), "J\xFCrgen M\x81ller"},
        {"a control character in a Windows-1252 line", "M\xFC\x01", QString::fromUtf16(u"M\u00fc\u0001"),
         "M\xFC\x01"},
        {"a UTF-8 lead byte before ASCII", "\xC3(", QString::fromUtf16(u"\u00c3("), "\xC3("},
        {"a UTF-8 sequence cut short by the quote", "Gr\xE2\x82", QString::fromUtf16(u"Gr\u00e2\u201a"),
         "Gr\xE2\x82"},
        {"an overlong form of \"/\"", "\xC0\xAF", QString::fromUtf16(u"\u00c0\u00af"), "\xC0\xAF"},
        {"an encoded surrogate", "\xED\xA0\x80", QString::fromUtf16(u"\u00ed\u00a0\u20ac"), "\xED\xA0\x80"},
        {"a sequence above U+10FFFF", "\xF4\x90\x80\x80", QString::fromUtf16(u"\u00f4\u0090\u20ac\u20ac"),
         "\xF4\x90\x80\x80"},
        {"bytes no UTF-8 sequence begins with", "\xF8\xFE\xFF", QString::fromUtf16(u"\u00f8\u00fe\u00ff"),
         "\xF8\xFE\xFF"},
        {"a four-byte UTF-8 character beside a Windows-1252 \u20ac", "\xF0\x9F\x98\x80 \x80",
         QString::fromUtf8("\U0001F600 \u20ac"), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& old : setAsideFiles())
            QFile::remove(Registry::configFolder() + "/" + old);
        writeRaw(
            "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver\"\r\n[SOFTWARE\\Orvelle\\Praxis]\r\n"
            "\"Name\"=\"" +
            c.bytes + "\"\r\n");
        QStringList told;
        {
            const auto previous = Registry::setDamageHandler([&told](const QString& text) { told << text; });
            // The guard restores the handler at the end of the block even when an assert leaves
            // the test early. Otherwise the handler would keep a reference to a list that no
            // longer exists.
            const auto restore = qScopeGuard([&previous] { Registry::setDamageHandler(previous); });
            Registry reg;
            ASSERT_TRUE(reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\Praxis")) << told.join('\n').toStdString();
            EXPECT_EQ(reg.readString("Name"), c.read);
            // Writes to a different key than the one holding the odd bytes. The whole file is
            // saved, so the Name value has to come through a save that did not concern it.
            ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", false));
            EXPECT_EQ(reg.readString("ServerName"), "praxisserver");
            reg.writeInteger("nCompLevel", 3); // the next save writes the file in UTF-8
        }
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        EXPECT_TRUE(setAsideFiles().isEmpty());
        Registry again;
        ASSERT_TRUE(again.openKeyReadOnly("\\SOFTWARE\\Orvelle\\Praxis"));
        const QString back = again.readString("Name");
        EXPECT_EQ(back, c.read);
        if (!c.win1252.isNull()) {
            bool ok = false;
            // Turns the text read after the save back into code page bytes. For the mixed line
            // both the UTF-8 umlaut and the single byte come out as one byte each, so the result
            // is shorter than the text in the file. The flag tells that no character had to be
            // given up.
            EXPECT_EQ(orv::toWin1252(back, &ok), c.win1252);
            EXPECT_TRUE(ok);
        }
    }
}

TEST_F(RegistryTest, WhatIsNoFileIsToldOnceAndLeftAsItIsWhileTheRunUsesDefaults) {
    // The maker sets up one obstacle in place of the settings file or its folder. It returns
    // nothing, so its asserts are allowed, but a failure there ends only the maker and the test
    // carries on.
    struct Case {
        const char* what;
        std::function<void(const QString& folder, const QString& file)> make;
        const char* named; // the path the user is told of, relative to the configuration folder's parent
    };
    const Case cases[] = {
        {"a FIFO",
         [](const QString&, const QString& file) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
         },
         "/HKEY_LOCAL_MACHINE.ini"},
        {"a folder", [](const QString&, const QString& file) { ASSERT_TRUE(QDir().mkpath(file)); },
         "/HKEY_LOCAL_MACHINE.ini"},
        // Settings kept on a share that is not mounted: the link is never replaced by a file.
        {"a link to nothing",
         [](const QString& folder, const QString& file) {
             ASSERT_TRUE(QFile::link(folder + "/share/HKEY_LOCAL_MACHINE.ini", file));
         },
         "/HKEY_LOCAL_MACHINE.ini"},
        {"a file in place of the folder",
         [](const QString& folder, const QString&) {
             QFile f(folder);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("keine Einstellungen");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orv::test::ScopedConfigFolder scoped;
        // A folder one level down is used so that a case can put a plain file where the
        // configuration folder should be. The scoped object remembers the setting from before and
        // restores it at the end of the round.
        const QString folder = scoped.path() + "/config";
        Registry::setConfigFolder(folder);
        QDir().mkpath(QFileInfo(folder).path());
        if (std::string(c.what) != "a file in place of the folder")
            QDir().mkpath(folder);
        c.make(folder, rootFile());
        QFileInfo before(QString(folder + c.named));
        const bool wasDir = before.isDir();
        // Only a regular file is read. Opening a FIFO for reading would wait for a writer that
        // never comes, and the dangling link has no content at all.
        const QByteArray content = before.isFile() ? readRaw(before.filePath()) : QByteArray();
        QStringList told;
        const auto previous = Registry::setDamageHandler([&told](const QString& text) { told << text; });
        Registry reg;
        EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Orvelle\\ExtDB"));
        // Creating a key and writing to it must work although nothing can be saved, and the value
        // must read back. The program can thus run on with what it has while the disk stays
        // untouched.
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true));
        reg.writeString("DBFile", "/daten/zelkova.cdb");
        EXPECT_EQ(reg.readString("DBFile"), "/daten/zelkova.cdb");
        Registry::setDamageHandler(previous);
        // Four uses of the store met the same obstacle, but only one message reaches the user. It
        // names the obstacle itself: the settings path, or the folder when that is the part that
        // is wrong.
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told[0].contains(folder + c.named)) << told[0].toStdString();
        // A new object is used because QFileInfo may keep what it learned earlier; asking the
        // first one again could repeat the state from before the writes.
        QFileInfo after(QString(folder + c.named));
        EXPECT_EQ(after.isDir(), wasDir);
        if (after.isFile()) {
            EXPECT_EQ(readRaw(after.filePath()), content);
        }
        struct stat st {};
        if (std::string(c.what) == "a FIFO") {
            ASSERT_EQ(::stat(QFile::encodeName(rootFile()).constData(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
        if (std::string(c.what) == "a link to nothing") {
            EXPECT_EQ(QFileInfo(rootFile()).symLinkTarget(), folder + "/share/HKEY_LOCAL_MACHINE.ini");
            // The missing target folder must not be created. Otherwise the settings would land in
            // a local folder at the place where the share is to be mounted, and be hidden once it
            // is.
            EXPECT_FALSE(QFileInfo::exists(folder + "/share"));
            EXPECT_FALSE(Registry::readTrouble(RegRoot::LocalMachine).cause.isEmpty());
        }
        EXPECT_TRUE(QDir(folder).entryList({"*.damaged-*"}, QDir::Files).isEmpty());
    }
}

namespace {

// A registry export (what an administrator copies from another workstation) and headers that are almost
// right. Read as meant: the export's version line, the hive before the key path, "dword:" and "hex(n):"
// values (wrapped over lines), comments, blanks around the path. Other keys are not the configuration
// key, and the store tells where their database values stand.
TEST_F(RegistryTest, RegistryExportsAreReadAsMeantAndKeysNotMatchedAreFound) {
    // "/daten/zelkova.cdb" as a hex(2) value (UTF-16 with terminator), wrapped as regedit wraps it.
    const QByteArray hexFile = "hex(2):2f,00,64,00,61,00,74,00,65,00,6e,00,2f,00,7a,00,65,00,6c,00,\\\r\n"
                               "  6b,00,6f,00,76,00,61,00,2e,00,63,00,64,00,62,00,00,00";
    // Written as a registry export would have them, with the number as dword. The hex(2) text
    // built above holds the same path as two bytes per character, low byte first; its last two
    // zero bytes are the terminator and must not become part of the value.
    const QByteArray values = "\"ServerName\"=\"praxisserver/3050\"\r\n\"Protocol\"=dword:00000000\r\n"
                              "\"DBFile\"=\"/daten/zelkova.cdb\"\r\n";
    struct Row {
        const char* what;
        QByteArray content;
        bool asMeant;
    };
    // The last column says whether the header counts as the configuration key. A hive name and
    // blanks at the ends of the path are overlooked, while forward slashes, an additional level, a
    // quoted path with single backslashes or another hive lead to a different key.
    const Row rows[] = {
        {"an export",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\r\n" +
             values,
         true},
        {"an old export", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\r\n" + values,
         true},
        {"comments and a hex(2) text",
         "; Praxis\r\n[SOFTWARE\\Orvelle\\ExtDB]\r\n; Server\r\n\"ServerName\"=\"praxisserver/3050\"\r\n"
         "\"Protocol\"=hex(4):00,00,00,00\r\n\"DBFile\"=" +
             hexFile + "\r\n",
         true},
        {"a leading blank", "[ SOFTWARE\\Orvelle\\ExtDB]\r\n" + values, true},
        {"a trailing blank", "[SOFTWARE\\Orvelle\\ExtDB ]\r\n" + values, true},
        {"forward slashes", "[SOFTWARE/Orvelle/ExtDB]\r\n" + values, false},
        {"a Wow6432Node path", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Orvelle\\ExtDB]\r\n" + values,
         false},
        {"a quoted header with single backslashes", "[\"SOFTWARE\\Orvelle\\ExtDB\"]\r\n" + values, false},
        {"the other hive", "[HKEY_CURRENT_USER\\SOFTWARE\\Orvelle\\ExtDB]\r\n" + values, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeRaw(row.content);
        Registry reg;
        const bool found = reg.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB");
        EXPECT_EQ(found, row.asMeant);
        // Searches the whole root by value name and reports the key that each one was found in.
        // The names are passed in lower case and come back in the file's spelling, which helps to
        // find settings that stand under a wrong header.
        const QList<Registry::NamedValue> named =
            Registry::valuesNamed(RegRoot::LocalMachine, {"dbfile", "servername", "protocol"});
        ASSERT_EQ(named.size(), 3);
        // The third entry is DBFile although it was asked for first: the results follow the order
        // of the lines in the file and not that of the request.
        EXPECT_EQ(named[2].name, "DBFile");
        if (!row.asMeant) {
            EXPECT_NE(named[2].key.toCaseFolded(), QString("software\\orvelle\\extdb"));
            continue;
        }
        // The key comes back without the hive and without the blanks that some of the headers
        // have, in the same form for each accepted row.
        EXPECT_EQ(named[2].key, "SOFTWARE\\Orvelle\\ExtDB");
        EXPECT_EQ(reg.readString("ServerName"), "praxisserver/3050");
        EXPECT_EQ(reg.readInteger("Protocol"), 0);
        EXPECT_EQ(reg.readString("DBFile"), "/daten/zelkova.cdb");
        EXPECT_TRUE(reg.unreadableLines().isEmpty());
    }
}

// regedit writes its exports in UTF-16 with a byte-order mark: such a file is read as meant, and a write
// keeps it in UTF-16, its mark and line ends, and every line it does not change.
QByteArray utf16(const QString& text, bool littleEndian) {
    QByteArray out;
    // The mark U+FEFF is put in front and encoded like the rest, so the byte order shows in it: FF
    // FE for little-endian, FE FF for big-endian. A character such as U+00FC becomes FC 00 in the
    // first and 00 FC in the second.
    for (const QChar c : QString(QChar(0xFEFF)) + text) {
        const char lo = char(c.unicode() & 0xFF);
        const char hi = char(c.unicode() >> 8);
        out.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
    }
    return out;
}

TEST_F(RegistryTest, AUtf16ExportIsReadAsMeantAndWrittenBackInUtf16) {
    // The export is built from a head and a rest with the ServerName line between them. The
    // expected file after the write can then be put together from the same two parts, with only
    // that line replaced.
    const QString head = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\r\n");
    const QString rest = QStringLiteral("\"Protocol\"=dword:00000000\r\n\"DBFile\"=\"/daten/zelkova.cdb\"\r\n"
                                        "\"UNCDBFile\"=\"/mnt/praxis/zelkova.cdb\"\r\n"
                                        "; Praxis Dr. Müller\r\n\"Praxis\"=\"Dr. Müller, Görlitz\"\r\n");
    const QString exported = head + "\"ServerName\"=\"praxisserver/3050\"\r\n" + rest;
    for (const bool littleEndian : {true, false}) {
        SCOPED_TRACE(littleEndian ? "little-endian" : "big-endian");
        writeRaw(utf16(exported, littleEndian));
        QStringList told;
        const auto previous = Registry::setDamageHandler([&told](const QString& text) { told << text; });
        const auto restore = qScopeGuard([&previous] { Registry::setDamageHandler(previous); });
        {
            Registry reg;
            ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", false));
            EXPECT_EQ(reg.readString("ServerName"), "praxisserver/3050");
            EXPECT_EQ(reg.readInteger("Protocol"), 0);
            EXPECT_EQ(reg.readString("DBFile"), "/daten/zelkova.cdb");
            EXPECT_EQ(reg.readString("UNCDBFile"), "/mnt/praxis/zelkova.cdb");
            EXPECT_EQ(reg.readString("Praxis"), QStringLiteral("Dr. Müller, Görlitz"));
            EXPECT_TRUE(reg.unreadableLines().isEmpty());
            // Compared before the first write, so opening a key with write access is also shown
            // not to convert or tidy up the file.
            EXPECT_EQ(readRaw(rootFile()), utf16(exported, littleEndian)) << "reading changes nothing";

            reg.writeString("ServerName", "neuserver/3050");
            reg.writeString("asRawFilePath", QStringLiteral("/mnt/praxis/Rohdaten Größe/"));
        }
        // The changed value stays on its line and the new one follows the last line of the key.
        // Both are compared in the file's own encoding, so a save that added UTF-8 bytes would
        // fail.
        const QString written = head + "\"ServerName\"=\"neuserver/3050\"\r\n" + rest +
                                QStringLiteral("\"asRawFilePath\"=\"/mnt/praxis/Rohdaten Größe/\"\r\n");
        // Compares hex text instead of raw bytes, so that a failure prints something readable in
        // which a missing mark or swapped bytes can be seen.
        EXPECT_EQ(readRaw(rootFile()).toHex(' ').toStdString(),
                  utf16(written, littleEndian).toHex(' ').toStdString());
        Registry again;
        ASSERT_TRUE(again.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
        EXPECT_EQ(again.readString("ServerName"), "neuserver/3050");
        EXPECT_EQ(again.readString("Praxis"), QStringLiteral("Dr. Müller, Görlitz"));
        EXPECT_EQ(again.readString("asRawFilePath"), QStringLiteral("/mnt/praxis/Rohdaten Größe/"));
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        EXPECT_EQ(setAsideFiles(), QStringList{});
    }
}

// A rewrite changes the lines it concerns and keeps every other byte: comments of both kinds, blank lines,
// the line ends of the file, the order of the keys, and a key given twice (the later line is the one that
// counts, and the one changed). A deleted value goes with all its lines.
TEST_F(RegistryTest, RewritesKeepEveryLineTheyDoNotChange) {
    struct Row {
        const char* what;
        QByteArray before;
        // Called with a Registry that has the ExtDB key open for writing. The function makes the
        // change, and the test then compares the whole file with the expected bytes.
        std::function<void(Registry&)> change;
        QByteArray after;
    };
    const QByteArray head =
        "; Praxis Dr. M\r\n# Server seit 2019: altserver\r\n\r\n[SOFTWARE\\Orvelle\\ExtDB]\r\n";
    // A key given twice is one key for the store. A change goes to the later line, which is the
    // one that counts, and a new value is added after the last occurrence. A deletion must remove
    // both lines, since the earlier one would come back into force if only the later were taken
    // out.
    const Row rows[] = {
        {"a changed value, CR LF",
         head + "\"ServerName\"=\"altserver\"\r\n\"DBFile\"=\"/daten/"
                "zelkova.cdb\"\r\n\r\n[SOFTWARE\\Orvelle\\Other]\r\n"
                "\"n\"=int:2\r\n",
         [](Registry& r) { r.writeString("ServerName", "neuserver"); },
         head + "\"ServerName\"=\"neuserver\"\r\n\"DBFile\"=\"/daten/"
                "zelkova.cdb\"\r\n\r\n[SOFTWARE\\Orvelle\\Other]\r\n"
                "\"n\"=int:2\r\n"},
        {"a new value after the key's last line, CR only",
         "[SOFTWARE\\Orvelle\\ExtDB]\r\"DBFile\"=\"/d/z.cdb\"\r; danach\r[A]\r\"x\"=\"1\"",
         [](Registry& r) { r.writeInteger("nCompLevel", 3); },
         "[SOFTWARE\\Orvelle\\ExtDB]\r\"DBFile\"=\"/d/z.cdb\"\r\"nCompLevel\"=int:3\r; "
         "danach\r[A]\r\"x\"=\"1\""},
        {"a key given twice",
         "[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"/erst.cdb\"\n\"ServerName\"=\"a\"\n[A]\n\"x\"=\"1\"\n"
         "[software\\orvelle\\extdb]\n\"DBFile\"=\"/dann.cdb\"\n",
         [](Registry& r) {
             EXPECT_EQ(r.readString("DBFile"), "/dann.cdb");
             r.writeString("DBFile", "/neu.cdb");
             r.writeString("UNCDBFile", "/neu.cdb");
         },
         "[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"/erst.cdb\"\n\"ServerName\"=\"a\"\n[A]\n\"x\"=\"1\"\n"
         "[software\\orvelle\\extdb]\n\"DBFile\"=\"/neu.cdb\"\n\"UNCDBFile\"=\"/neu.cdb\"\n"},
        {"a deleted value given twice",
         "[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"/erst.cdb\"\n; "
         "x\n\"DBFile\"=\"/dann.cdb\"\n\"ServerName\"=\"a\"\n",
         [](Registry& r) { EXPECT_TRUE(r.deleteValue("DBFile")); },
         "[SOFTWARE\\Orvelle\\ExtDB]\n; x\n\"ServerName\"=\"a\"\n"},
        {"an export keeps its notation",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\r\n"
         "\"Protocol\"=dword:00000002\r\n",
         [](Registry& r) { r.writeInteger("Protocol", 0); },
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\ExtDB]\r\n"
         "\"Protocol\"=dword:00000000\r\n"},
        {"a new key at the end", "; nur ein Kommentar\r\n[A]\r\n\"x\"=\"1\"\r\n",
         [](Registry&) {
             // Uses a second object to make another key. The expected file also has an empty ExtDB
             // header, because the test opens that key with the create flag before calling the
             // change, and each new header is set off by a blank line.
             Registry other;
             ASSERT_TRUE(other.openKey("\\SOFTWARE\\Orvelle\\Neu", true));
             other.writeString("y", "2");
         },
         "; nur ein Kommentar\r\n[A]\r\n\"x\"=\"1\"\r\n\r\n[SOFTWARE\\Orvelle\\ExtDB]\r\n\r\n"
         "[SOFTWARE\\Orvelle\\Neu]\r\n\"y\"=\"2\"\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeRaw(row.before);
        Registry reg;
        // The create flag matters only for the last row, which has no ExtDB key at first. In the
        // other rows it opens what exists, and their expected files show no additional header.
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true));
        row.change(reg);
        EXPECT_EQ(readRaw(rootFile()).toStdString(), row.after.toStdString());
    }
}

// A settings file with a second name (a hard link) is written in place: both names see the change, and
// the copy made before is gone once the write is whole.
TEST_F(RegistryTest, AHardLinkedFileIsWrittenInPlaceAndStaysLinked) {
    const QByteArray before = "; Praxis\r\n[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"alt\"\r\n";
    writeRaw(before);
    const QString other = Registry::configFolder() + "/zweiter-name.ini";
    // Two names for one file. Replacing the file by renaming a new one over the first name would
    // leave the second name with the old content, and the two would drift apart.
    ASSERT_EQ(::link(QFile::encodeName(rootFile()).constData(), QFile::encodeName(other).constData()), 0);
    {
        Registry reg;
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", false));
        reg.writeString("ServerName", "neu");
    }
    const QByteArray after = "; Praxis\r\n[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"neu\"\r\n";
    EXPECT_EQ(readRaw(rootFile()), after);
    EXPECT_EQ(readRaw(other), after);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &st), 0);
    // Two links on the second name show that it still shares its file with the first. Equal
    // content alone would also be found in two separate files.
    EXPECT_EQ(st.st_nlink, 2u);
    // Looks for leftovers of the write under any of the temporary names. Hidden files are
    // included, since a name beginning with a dot would otherwise escape the listing.
    EXPECT_EQ(QDir(Registry::configFolder())
                  .entryList({"*.before-write*", "*.tmp", "*.tmp-*"}, QDir::Files | QDir::Hidden),
              QStringList());
}

// Another program changes the settings right after this one wrote and read them, in the same tick of the
// clock as far as the machine allows, to a value of the same length (the file keeps its size): in place, in
// place with its modification time put back, or by a new file renamed over it. Every such change is read,
// however soon after the write; the status a read right after a write relies on settles only where no
// later change can carry it again.
TEST_F(RegistryTest, AChangeByAnotherProgramRightAfterAWriteIsRead) {
    enum class Change { InPlace, InPlaceTimeKept, Renamed };
    const Change changes[] = {Change::InPlace, Change::InPlaceTimeKept, Change::Renamed};
    for (const Change change : changes) {
        // Whether a change falls into the same clock tick depends on timing, so each kind is tried
        // 20 times to make a missed change likely to show.
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << "change " << int(change) << " round " << round);
            Registry reg;
            ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", true));
            // The number is padded to two digits, so "eigen07" and "fremd07" are both seven
            // characters. The file keeps its size, and a check by size alone could not notice the
            // change.
            const QString own = QStringLiteral("eigen%1").arg(round, 2, 10, QLatin1Char('0'));
            reg.writeString("ServerName", own);
            // The read right after the write gives the store the chance to remember the file's
            // state. Without it the later read might look at the disk anyway and the test would
            // prove little.
            ASSERT_EQ(reg.readString("ServerName"), own);
            QByteArray content = readRaw(rootFile());
            content.replace(own.toLatin1(),
                            QStringLiteral("fremd%1").arg(round, 2, 10, QLatin1Char('0')).toLatin1());
            struct stat before {};
            ASSERT_EQ(::stat(QFile::encodeName(rootFile()).constData(), &before), 0);
            if (change == Change::Renamed) {
                const QString replacement = rootFile() + ".neu";
                QFile file(replacement);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                ASSERT_EQ(file.write(content), content.size());
                file.close();
                // The rename puts a different file under the name in one step. Its times may equal
                // those of the old one, but it is another file with another inode number.
                ASSERT_TRUE(::rename(QFile::encodeName(replacement).constData(),
                                     QFile::encodeName(rootFile()).constData()) == 0);
            } else {
                QFile file(rootFile());
                // Opening for reading and writing does not empty the file, so the bytes are
                // overwritten where they stand and the file stays the same one. Write-only mode
                // would cut it to zero length first.
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_EQ(file.write(content), content.size());
                // Must come before the times are set: bytes still buffered would be written at
                // closing and move the modification time forward again.
                file.close();
                if (change == Change::InPlaceTimeKept) {
                    // The order is fixed by utimensat: access time first, then modification time.
                    // The call cannot set the inode's change time, which the system updates by
                    // itself, so size and modification time match the earlier state while that one
                    // moves on.
                    const timespec times[2] = {before.st_atim, before.st_mtim};
                    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(rootFile()).constData(), times, 0), 0);
                }
            }
            // A new object reads the file while the first is still alive. Getting the old text
            // here would mean that the shared state was taken as current although the file had
            // changed.
            Registry reader;
            ASSERT_TRUE(reader.openKeyReadOnly("\\SOFTWARE\\Orvelle\\ExtDB"));
            EXPECT_EQ(reader.readString("ServerName"),
                      QStringLiteral("fremd%1").arg(round, 2, 10, QLatin1Char('0')));
        }
    }
}

} // namespace
