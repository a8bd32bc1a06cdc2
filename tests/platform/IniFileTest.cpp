/*
 * Pins down the bytes an IniFile writes and the values it reads back, with each test working in a
 * temporary folder of its own. Written text is compared with the file on disk while the IniFile
 * object is still alive, so a write must have reached the file by the time it returns. Reading is
 * checked on entries the class wrote itself and on a file put together by hand.
 */
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Opens without QIODevice::Text so that CRLF line ends stay visible to the comparison. A file that
// cannot be opened gives the same empty array as an empty file.
QByteArray fileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(IniFile, WritesKeepFirstWrittenOrderAndSpellingAndReplaceInPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    IniFile ini(path);
    ini.writeString(QStringLiteral("Port.COMPort"), QStringLiteral("Parity"), QStringLiteral("Odd"));
    ini.writeInteger(QStringLiteral("Other"), QStringLiteral("x"), -5);
    ini.writeBool(QStringLiteral("port.comport"), QStringLiteral("XonXoffIn"), true);
    // Section and key are matched without regard to case, so Odd is replaced where it stands and
    // the spelling Parity stays. The leading blank and the quotes belong to the value.
    ini.writeString(QStringLiteral("PORT.COMPORT"), QStringLiteral("PARITY"), QStringLiteral(" Even \"q\""));
    EXPECT_EQ(fileContent(path), QByteArray("[Port.COMPort]\r\nParity= Even \"q\"\r\nXonXoffIn=1\r\n\r\n"
                                            "[Other]\r\nx=-5\r\n"));
    EXPECT_EQ(ini.readString(QStringLiteral("port.comport"), QStringLiteral("parity"), {}),
              QStringLiteral(" Even \"q\""));
    EXPECT_EQ(ini.readSection(QStringLiteral("Port.ComPort")),
              QStringList({QStringLiteral("Parity"), QStringLiteral("XonXoffIn")}));
    EXPECT_TRUE(ini.sectionExists(QStringLiteral("other")));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("Other"), QStringLiteral("y")));
}

TEST(IniFile, ReadersFallBackToTheDefault) {
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("missing.ini")));
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
    ini.writeString(QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("12x"));
    ini.writeString(QStringLiteral("S"), QStringLiteral("m"), QStringLiteral(" 42 "));
    ini.writeString(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("0"));
    // "12x" is not a whole number, so the default 7 comes back, while the blanks around 42 are
    // ignored.
    EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("n"), 7), 7);
    EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("m"), 7), 42);
    EXPECT_FALSE(ini.readBool(QStringLiteral("S"), QStringLiteral("b"), true));
    EXPECT_TRUE(ini.readBool(QStringLiteral("S"), QStringLiteral("none"), true));
}

TEST(IniFile, ReadsFilesWrittenElsewhere) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The literal is split because a hex escape takes in all hex digits that follow, and the e of
    // Grüße is one. FC and DF are ü and ß in Latin-1.
    f.write("; comment\r\n[ Sec ]\r\n  Key = Gr\xFC\xDF"
            "e\r\n[Next]\nKey=2\n");
    f.close();
    IniFile ini(path);
    // Blanks around section and key names are dropped, but the one after the equals sign is kept.
    EXPECT_EQ(ini.readString(QStringLiteral("sec"), QStringLiteral("key"), {}), QStringLiteral(" Grüße"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("next"), QStringLiteral("key"), 0), 2);
    ini.writeString(QStringLiteral("Sec"), QStringLiteral("New"), QStringLiteral("v"));
    EXPECT_EQ(ini.readSection(QStringLiteral("sec")),
              QStringList({QStringLiteral("Key"), QStringLiteral("New")}));
}

TEST(IniFile, RefusesWhatWouldBreakALine) {
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("x.ini")));
    EXPECT_THROW(ini.writeString(QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("v")),
                 IniFileError);
    // Written as it stands, this value would open a section X on the next line.
    EXPECT_THROW(ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1\n[X]")),
                 IniFileError);
    EXPECT_THROW(ini.writeString(QStringLiteral("S]"), QStringLiteral("k"), QStringLiteral("v")),
                 IniFileError);
    EXPECT_THROW(IniFile(dir.filePath(QStringLiteral("no/such/dir.ini")))
                     .writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")),
                 IniFileError);
}

} // namespace
} // namespace orv
