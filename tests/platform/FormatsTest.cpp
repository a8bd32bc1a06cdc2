/*
 * Pins down the conversions at the edge of the program: Windows-1252 text, day-number dates,
 * German number and date formats, little-endian binary streams and temporary files. Most tests
 * convert a value there and back and also compare one direction with fixed bytes or text, because
 * two matching mistakes would cancel out in a round trip. The stream tests set strict reads, which
 * throw, against clamped ones, which return what is left. Tests that change the time zone or the
 * temporary folder put it back, as both settings hold for the whole process.
 */
#include "platform/BinaryStream.h"
#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "platform/LocalTimeZone.h"
#include "platform/TempFile.h"
#include "platform/Win1252.h"
#include "tests/support/ScopedTimeZone.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

#include <ctime>

#include <gtest/gtest.h>

namespace {

// ---- Windows-1252 -----------------------------------------------------------------------------------

TEST(Win1252, EveryByteValueRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    bool ok = false;
    EXPECT_EQ(orv::toWin1252(orv::fromWin1252(all), &ok), all);
    EXPECT_TRUE(ok);
}

TEST(Win1252, NonAsciiCharactersMapToTheirCodePageBytes) {
    EXPECT_EQ(orv::fromWin1252("\x80\x84\x9f\xe4\xdf"), QString::fromUtf8("€„Ÿäß"));
    // These five bytes have no character in the code page. They become the control characters of
    // the same value, which is what lets all 256 bytes survive the round trip.
    EXPECT_EQ(orv::fromWin1252("\x81\x8d\x8f\x90\x9d"),
              QString::fromUtf16(u"\u0081\u008d\u008f\u0090\u009d"));
    // The letter e is written as \x65 because a plain e after \xdf would be read as a further
    // digit of that escape.
    EXPECT_EQ(orv::toWin1252(QString::fromUtf8("Grüße €")), QByteArray("Gr\xfc\xdf\x65 \x80"));
}

TEST(Win1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    bool ok = true;
    // One character gives one question mark, even the emoji, which takes two UTF-16 units. U+0080
    // is lost too, since byte 0x80 stands for the euro sign. ok starts as true, so the false must
    // come from the call.
    EXPECT_EQ(orv::toWin1252(QString::fromUtf8("a\u4e2db\U0001F600c\u0080"), &ok), QByteArray("a?b?c?"));
    EXPECT_FALSE(ok);
}

// ---- TDateTime --------------------------------------------------------------------------------------

TEST(DateTime, KnownValues) {
    struct Case {
        double value;
        QDateTime when;
    };
    // The value counts days from 30 December 1899, and its fraction is the time of day. For
    // negative values the fraction still counts forward: -1.25 is day -1, 29 December, plus a
    // quarter of a day, so 06:00 and not 18:00 of the day before.
    const Case cases[] = {
        {0.0, orv::wallClock(QDate(1899, 12, 30), QTime(0, 0))},
        {2.0, orv::wallClock(QDate(1900, 1, 1), QTime(0, 0))},
        {-1.25, orv::wallClock(QDate(1899, 12, 29), QTime(6, 0))},
        {35065.5, orv::wallClock(QDate(1996, 1, 1), QTime(12, 0))},
        {44852.378506944445, orv::wallClock(QDate(2022, 10, 18), QTime(9, 5, 3))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orv::fromTDateTime(c.value), c.when) << c.value;
        EXPECT_NEAR(orv::toTDateTime(c.when), c.value, 1e-9) << c.value;
    }
}

TEST(DateTime, MillisecondsRoundTripAndAlmostMidnightRoundsToTheNextDay) {
    const QDateTime when = orv::wallClock(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
    EXPECT_EQ(orv::fromTDateTime(orv::toTDateTime(when)), when);
    // The value is about 9 microseconds short of day 2 and is rounded before it is split into day
    // and time. The negative one becomes -2.0, which is 28 December; taking its parts separately
    // would end up next to 30 December.
    EXPECT_EQ(orv::fromTDateTime(1.9999999999), orv::wallClock(QDate(1900, 1, 1), QTime(0, 0)));
    EXPECT_EQ(orv::fromTDateTime(-1.9999999999), orv::wallClock(QDate(1899, 12, 28), QTime(0, 0)));
}

// Wall-clock values are the date and time as written, whatever the local zone skips or repeats; only
// the current time is the local clock's.
TEST(DateTime, WallClockValuesIgnoreTheLocalZonesChanges) {
    const orv::test::ScopedTimeZone zone(orv::test::kGermanTimeZone);
    // In Germany the clock goes from 02:00 to 03:00 on the first date, so 02:30 does not exist
    // there. On the second the hour from 02:00 to 03:00 comes twice.
    const QDate spring(2024, 3, 31);
    const QDate autumn(2024, 10, 27);
    const QDateTime skipped = orv::wallClock(spring, QTime(2, 30));
    ASSERT_TRUE(skipped.isValid());
    EXPECT_EQ(skipped.date(), spring);
    EXPECT_EQ(skipped.time(), QTime(2, 30));
    EXPECT_EQ(orv::fromTDateTime(orv::toTDateTime(spring, QTime(2, 30))), skipped);
    EXPECT_EQ(orv::wallClock(QDateTime(spring, QTime(2, 30))), skipped);
    EXPECT_EQ(orv::wallClockFromString(QStringLiteral("31.03.2024 02:30:00"),
                                       QStringLiteral("dd.MM.yyyy hh:mm:ss")),
              skipped);
    // The text has to fill the whole format; a date without its time gives an invalid value, not
    // midnight.
    EXPECT_FALSE(orv::wallClockFromString(QStringLiteral("31.03.2024"), QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                     .isValid());
    EXPECT_EQ(orv::wallClockFromVariant(QVariant(QDateTime(spring, QTime(2, 30)))), skipped);
    EXPECT_EQ(orv::wallClockFromVariant(QStringLiteral("2024-03-31T02:30:00")), skipped);
    EXPECT_EQ(orv::wallClockFromVariant(QVariant(spring)), orv::wallClock(spring, QTime(0, 0)));
    // A time alone is put on day 0 of the day-number scale, so converting it gives a pure
    // fraction. A date alone gets midnight.
    EXPECT_EQ(orv::wallClockFromVariant(QVariant(QTime(2, 30))),
              orv::wallClock(orv::tDateTimeEpoch(), QTime(2, 30)));
    // A plain number is not taken as a day number.
    EXPECT_FALSE(orv::wallClockFromVariant(QVariant(5)).isValid());
    EXPECT_FALSE(orv::wallClock(QDateTime()).isValid());

    // The repeated hour: by the clock, 02:30 is half an hour after 02:00 and before 02:45.
    EXPECT_EQ(orv::wallClock(autumn, QTime(2, 0)).secsTo(orv::wallClock(autumn, QTime(2, 30))), 1800);
    EXPECT_LT(orv::wallClock(autumn, QTime(2, 30)), orv::wallClock(autumn, QTime(2, 45)));
    // A day of 23 clock hours in spring still counts 24 by the clock.
    EXPECT_EQ(orv::wallClock(spring).secsTo(orv::wallClock(spring.addDays(1))), 86400);

    // Now is the local clock, not UTC (an hour or two apart in Germany).
    const QDateTime local = QDateTime::currentDateTime();
    const QDateTime now = orv::nowWallClock();
    // The two clock readings are taken one after the other, so up to two seconds between them are
    // allowed; a mix-up with UTC would show as 3600 or more.
    EXPECT_LE(std::abs(orv::wallClock(local.date(), local.time()).secsTo(now)), 2);
    // The difference is in days, and the factor 86400 turns it into seconds for the same limit.
    EXPECT_LE(std::abs(orv::toTDateTime(local.date(), local.time()) - orv::nowTDateTime()) * 86400.0, 2.0);
}

// ---- German formats ---------------------------------------------------------------------------------

TEST(DateTime, LocalZoneKeptLoadedOnlyWhenNoZoneIsGiven) {
    const QByteArray before = qgetenv("TZ");
    // An empty TZ and a missing one are different states, so the text alone is not enough to
    // restore it.
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    // The instant a local time means in the system's zone, the one the program runs in without TZ.
    qunsetenv("TZ");
    ::tzset();
    // Taken while TZ is unset, as the reference for the check that naming the zone file leaves the
    // meaning of local times unchanged.
    const qint64 instant = QDateTime(QDate(2026, 7, 1), QTime(12, 0)).toMSecsSinceEpoch();

    orv::keepLocalTimeZoneLoaded();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    // The same zone: local date-times mean the same instants as before.
    EXPECT_EQ(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).toMSecsSinceEpoch(), instant);

    // A zone given from outside has to stay as it is.
    qputenv("TZ", "Europe/Berlin");
    orv::keepLocalTimeZoneLoaded();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("Europe/Berlin"));

    // The checks above are EXPECTs, which do not leave the test, so this is reached even after a
    // failure. tzset makes the C library read the variable again.
    if (wasSet)
        qputenv("TZ", before);
    else
        qunsetenv("TZ");
    ::tzset();
}

TEST(GermanFormat, NumbersDatesAndTimesAreGermanWhateverTheLocale) {
    EXPECT_EQ(orv::de::formatFloat(2.5, 2), "2,50");
    // The number of places is fixed and digits beyond it are rounded away: -0.125 with one place
    // is -0,1.
    EXPECT_EQ(orv::de::formatFloat(-0.125, 1), "-0,1");
    // No thousands separators are written, in keeping with the parser below, which refuses them.
    EXPECT_EQ(orv::de::formatFloat(1234567.0, 0), "1234567");
    EXPECT_EQ(orv::de::formatFloat(2.5), "2,5");
    EXPECT_EQ(orv::de::formatDate(QDate(2022, 10, 7)), "07.10.2022");
    EXPECT_EQ(orv::de::formatTime(QTime(9, 5, 3)), "09:05:03");
    EXPECT_EQ(orv::de::formatDateTime(orv::wallClock(QDate(2020, 5, 8), QTime(14, 0))),
              "08.05.2020 14:00:00");
    // Leading zeros may be missing, but another field order and days that do not exist are
    // refused, not shifted into the next month.
    EXPECT_EQ(orv::de::parseDate("7.10.2022"), QDate(2022, 10, 7));
    EXPECT_FALSE(orv::de::parseDate("2022-10-07").isValid());
    EXPECT_FALSE(orv::de::parseDate("31.02.2022").isValid());
    EXPECT_EQ(orv::de::parseTime("9:05"), QTime(9, 5));
    bool ok = false;
    EXPECT_EQ(orv::de::parseFloat("-3,75", &ok), -3.75);
    EXPECT_TRUE(ok);
    // A grouping dot makes the whole text invalid. The result is then 0.0, so a caller has to look
    // at ok to tell this from a real zero.
    EXPECT_EQ(orv::de::parseFloat("1.000,5", &ok), 0.0);
    EXPECT_FALSE(ok);
}

// ---- binary streams ---------------------------------------------------------------------------------

TEST(BinaryStream, ValuesAndStringsRoundTripLittleEndian) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    orv::BinaryWriter w(&buffer);
    w.writeInt32(-2);
    w.writeUInt16(0x1234);
    w.writeDouble(2.5);
    w.writeString(QString::fromUtf8("RV24 Grüße"));
    w.writeBool(true);
    EXPECT_EQ(buffer.data().left(6), QByteArray("\xfe\xff\xff\xff\x34\x12", 6));
    // The string starts at 4 + 2 + 8 = 14 with its length. That is 10, one byte per character in
    // Windows-1252; UTF-8 would need 12 for the same text.
    EXPECT_EQ(buffer.data().mid(14, 4), QByteArray("\x0a\x00\x00\x00", 4));

    buffer.seek(0);
    orv::BinaryReader r(&buffer);
    EXPECT_EQ(r.readInt32(), -2);
    EXPECT_EQ(r.readUInt16(), 0x1234);
    EXPECT_EQ(r.readDouble(), 2.5);
    EXPECT_EQ(r.readString(), QString::fromUtf8("RV24 Grüße"));
    EXPECT_TRUE(r.readBool());
    EXPECT_TRUE(r.atEnd());
    // Reading past the end throws, so a zero that is returned was really in the stream.
    EXPECT_THROW(r.readInt8(), orv::StreamError);
}

// Builds a string whose length field and actual content are chosen independently of each other.
QByteArray stringWithClaimedLength(qint32 claimed, const QByteArray& present) {
    QByteArray data(4, '\0');
    qToLittleEndian<qint32>(claimed, data.data());
    return data + present;
}

TEST(BinaryStream, ShortDataFailsStrictlyAndClampedReadsYieldWhatRemains) {
    // A length field claiming 2 GB over three real bytes: no read may try to allocate it.
    QByteArray data = stringWithClaimedLength(0x7fffffff, "abc");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    orv::BinaryReader strict(&buffer);
    EXPECT_THROW(strict.readByteString(), orv::StreamError);

    // The strict read has already moved past the length field, so the next reader must start again
    // from the front.
    buffer.seek(0);
    orv::BinaryReader clamped(&buffer);
    EXPECT_EQ(clamped.readByteStringClamped(), "abc");
    EXPECT_TRUE(clamped.atEnd());
    EXPECT_EQ(clamped.readByteStringClamped(), ""); // not even a length left

    buffer.seek(0);
    // Raw bytes have no length field of their own: all 7 bytes come back, the 4 of the length
    // field included.
    EXPECT_EQ(orv::BinaryReader(&buffer).readBytesClamped(100), data);
    buffer.seek(0);
    EXPECT_THROW(orv::BinaryReader(&buffer).readBytes(100), orv::StreamError);
}

// A strict read treats a negative length as damage and throws; the clamped read takes it as an
// empty string even though six bytes follow.
TEST(BinaryStream, NegativeLengthIsAnError) {
    QByteArray data = stringWithClaimedLength(-5, "abcdef");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_THROW(orv::BinaryReader(&buffer).readByteString(), orv::StreamError);
    buffer.seek(0);
    EXPECT_EQ(orv::BinaryReader(&buffer).readByteStringClamped(), "");
}

// ---- temporary files --------------------------------------------------------------------------------

class TempFileTest : public ::testing::Test {
protected:
    // The folder lies one level below the test's directory and does not exist yet, so the code
    // under test has to create it, and the permissions checked later are its own doing.
    void SetUp() override { orv::setTempFolder(dir.path() + "/private"); }
    void TearDown() override { orv::setTempFolder(QString()); }
    QTemporaryDir dir;
};

TEST_F(TempFileTest, NamesHaveTagTimestampGuidPartAndTmpExtension) {
    // The stamp itself goes down to milliseconds and has 17 digits. File names carry the 14 digits
    // down to the second and rely on the eight hexadecimal digits to tell files of the same second
    // apart.
    EXPECT_EQ(orv::Zeitstempel(orv::wallClock(QDate(2022, 10, 18), QTime(9, 5, 3, 7))), "20221018090503007");
    const QString name = QFileInfo(orv::makeTempFileName("EDB")).fileName();
    EXPECT_TRUE(QRegularExpression("^EDB\\d{14}[0-9a-f]{8}\\.TMP$").match(name).hasMatch())
        << name.toStdString();
    auto pdf = orv::createTempFile("AUP", ".PDF");
    const QString pdfName = QFileInfo(pdf->fileName()).fileName();
    EXPECT_TRUE(QRegularExpression("^AUP\\d{14}[0-9a-f]{8}\\.PDF$").match(pdfName).hasMatch())
        << pdfName.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pdf->fileName()).constData(), &st), 0);
    // Only the owner may read or write the file. The permission bits are taken from the file
    // system, as that is what other users of the machine meet.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TempFileTest, FilesAreNewEmptyPrivateAndInAPrivateFolder) {
    auto first = orv::createTempFile("UZP");
    auto second = orv::createTempFile("UZP");
    ASSERT_TRUE(first->isOpen());
    EXPECT_NE(first->fileName(), second->fileName());
    EXPECT_EQ(first->size(), 0);
    EXPECT_EQ(first->write("x"), 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first->fileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(orv::tempFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QFileInfo(first->fileName()).absolutePath(), orv::tempFolder());
}

// Files of runs cut short go at the next start; a file held by anyone (here: this process, through
// descriptors of its own) stays, as do files the clean-up does not know and fresh archives, which are
// written by name before they can be held.
TEST_F(TempFileTest, LeftoverValueFilesNobodyHoldsAreRemoved) {
    // The helper below creates files by path and needs the folder to exist after this call.
    const QString folder = orv::tempFolder();
    auto make = [&folder](const QString& name, qint64 secondsOld) {
        const QString path = folder + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("patient data");
        f.close();
        // The time is set back after closing, since writing would make the file new again.
        const timeval when[2] = {{::time(nullptr) - secondsOld, 0}, {::time(nullptr) - secondsOld, 0}};
        ::utimes(QFile::encodeName(path).constData(), when);
        return path;
    };
    // Value files (.TMP) go at any age once nobody holds them, so an age of 0 is enough. Archives
    // must also be old: 3600 seconds is, 10 is not. An archive name with a further suffix counts
    // as an archive, while the PDF and the text file stay although they are just as old.
    const struct {
        const char* name;
        qint64 secondsOld;
        bool held;
        bool stays;
    } cases[] = {
        {"EDB20261215020000aaaaaaaa.TMP", 0, false, false},
        {"UZP20261215020000bbbbbbbb.TMP", 0, false, false},
        {"EDZ20261215020000cccccccc.ZIP", 3600, false, false},
        {"EDZ20261215020000dddddddd.ZIP.Xy12Zq", 3600, false, false},
        {"EDB20261215020000eeeeeeee.TMP", 0, true, true},
        {"UZP20261215020000ffffffff.TMP", 3600, true, true},
        {"EDZ20261215020000aaaabbbb.ZIP", 3600, true, true},
        {"EDZ20261215020000ccccdddd.ZIP", 10, false, true},
        {"AUP20261215020000eeeeffff.PDF", 3600, false, true},
        {"notes.txt", 3600, false, true},
    };
    // The holds must live until after the first clean-up; a hold that ends lets go of its file.
    std::vector<orv::TempFileHold> holds;
    for (const auto& c : cases) {
        const QString path = make(c.name, c.secondsOld);
        if (c.held)
            holds.emplace_back(path);
    }
    auto created = orv::createTempFile("EDB");
    int expectedRemoved = 0;
    for (const auto& c : cases)
        expectedRemoved += c.stays ? 0 : 1;

    EXPECT_EQ(orv::removeLeftoverTempFiles(), expectedRemoved);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(folder + "/" + c.name), c.stays) << c.name;
    // The open file returned by createTempFile protects itself without a separate hold.
    EXPECT_TRUE(QFileInfo::exists(created->fileName()));

    holds.clear();
    created.reset();
    // The four are the three files held before and the one from createTempFile, which is still on
    // disk after being closed. The archive of 10 seconds stays a second time because of its age.
    EXPECT_EQ(orv::removeLeftoverTempFiles(), 4);
}

TEST_F(TempFileTest, AFolderThatIsALinkIsRefused) {
    // The link points to an existing folder the test can write to, so the refusal can come from
    // nothing but the link itself.
    ASSERT_TRUE(QFile::link(dir.path(), dir.path() + "/link"));
    orv::setTempFolder(dir.path() + "/link");
    EXPECT_THROW(orv::createTempFile("EDB"), orv::TempFileError);
}

} // namespace
