/*
 * Checks how a single TEigenschaft is constructed, rounds its value and passes through a stream.
 * The stream tests set vWert and compare the bytes from written with a frame assembled by hand, or
 * feed such a frame to readInto and look at the value afterwards. A frame is an optional
 * length-prefixed name, then a type code, a length and the content, so changing the layout on one
 * side breaks these tests. A failed read shows up as false plus one message box, which is why
 * tests count the fixture's boxes. Blob properties additionally take their limits from the
 * registry.
 */
#include "db/edcEigenschaft.h"

#include "platform/DateTime.h"
#include "tests/db/PropsFixture.h"
#include "tests/support/ScopedTimeZone.h"

#include <QBuffer>
#include <QDateTime>

#include <cmath>

namespace orv::eigenschafttest {
namespace {

class EigenschaftTest : public test::PropsFixture {
protected:
    // The empty parameter name makes the property reuse the column, and resource id -1 makes its
    // caption the name, so tests built on this helper depend only on name, blob flag and decimals.
    static std::unique_ptr<TEigenschaft> property(const QString& name, bool blob = false, int decimals = 0) {
        return std::make_unique<TEigenschaft>(name, QStringLiteral("col_"), QString(), false, blob, -1,
                                              decimals, nullptr, nullptr, false);
    }

    // Gives the four bytes lowest first, whatever the byte order of the machine: 5 becomes 05 00
    // 00 00 and -1 becomes FF FF FF FF. The cast to unsigned keeps the shift free of sign
    // extension.
    static QByteArray le32(qint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((static_cast<quint32>(v) >> (8 * i)) & 0xFF);
        return b;
    }

    // Starts from an empty buffer on each call, so the result is exactly one frame. A failed write
    // is recorded with EXPECT_TRUE because the ASSERT macros cannot be used in a function that
    // returns a value.
    static QByteArray written(TEigenschaft& e, bool withName) {
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        EXPECT_TRUE(e.WriteToStream(&out, withName));
        return out.data();
    }

    // Hands back the reader's own result instead of asserting it, so the same helper serves the
    // tests that expect a failure.
    static bool readInto(TEigenschaft& e, const QByteArray& bytes, bool withName, bool check) {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        return e.LoadFromStream(&in, withName, check);
    }
};

TEST_F(EigenschaftTest, ConstructorTakesColumnAsParameterWhenParameterIsEmpty) {
    TEigenschaft e("Alter", "nAlter_", "", true, false, -1, 1, nullptr, nullptr, false);
    EXPECT_EQ(e.asParameterName, "nAlter_");
    EXPECT_EQ(e.asFeldName, "nAlter_");
    EXPECT_EQ(e.nNummer, -1);
    EXPECT_TRUE(e.bMussFeld);
    TEigenschaft f("Alter", "nAlter_", "pAlter", false, false, -1, 0, nullptr, nullptr, false);
    EXPECT_EQ(f.asParameterName, "pAlter");
}

// Both -1 and an id without a text fall back to the name, yet nResID still reports the id that was
// passed in. A default-constructed property differs from a fully constructed one: its number is 0,
// not -1, and the list treats the two differently when adding.
TEST_F(EigenschaftTest, CaptionComesFromStringTableElseFromName) {
    struct Case {
        int resId;
        QString caption;
    } cases[] = {{-1, "Alter"}, {999999, "Alter"}, {15316, "Der Rohdatendateiname fehlt!"}};
    for (const Case& c : cases) {
        TEigenschaft e("Alter", "nAlter_", "", false, false, c.resId, 0, nullptr, nullptr, false);
        EXPECT_EQ(e.asBezeichner, c.caption) << c.resId;
        EXPECT_EQ(e.nResID(), c.resId);
    }
    TEigenschaft plain;
    EXPECT_EQ(plain.asBezeichner, "");
    EXPECT_EQ(plain.nNummer, 0);
    EXPECT_EQ(plain.nResID(), -1);
}

// Only blob properties need the stream settings, so a plain one must neither load them nor create
// the key as a side effect.
TEST_F(EigenschaftTest, NonBlobPropertyLeavesConfigurationAlone) {
    auto e = property("Name");
    EXPECT_EQ(e->nMaxMemoryStreamSize, 0);
    EXPECT_EQ(e->nCompLevel, 0);
    Registry reg;
    EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Orvelle\\ExtDB"));
}

TEST_F(EigenschaftTest, BlobPropertyWritesDefaultsOnceAndReadsStoredValues) {
    {
        auto e = property("Inhalt", true);
        EXPECT_EQ(e->nCompLevel, 3);
        EXPECT_EQ(e->nMaxMemoryStreamSize, 524288);
    }
    Registry reg;
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Orvelle\\ExtDB", false));
    EXPECT_EQ(reg.readInteger("nCompLevel"), 3);
    EXPECT_EQ(reg.readInteger("nMaxMemoryStreamSize"), 524288);
    // Changing the stored values between two constructions shows that defaults fill only what is
    // missing: the second property must take 9 and 1000 and not put 3 and 524288 back.
    reg.writeInteger("nCompLevel", 9);
    reg.writeInteger("nMaxMemoryStreamSize", 1000);
    auto f = property("Inhalt", true);
    EXPECT_EQ(f->nCompLevel, 9);
    EXPECT_EQ(f->nMaxMemoryStreamSize, 1000);
}

// An empty QVariant and the null value have separate codes, and the integer widths are told apart,
// which matters because the stream writer picks its text form by this code. A QDate and a
// date-time share varDate.
TEST_F(EigenschaftTest, VariantTypeCodes) {
    struct Case {
        QVariant value;
        int code;
    } cases[] = {
        {QVariant(), varEmpty},
        {varNullValue(), varNull},
        {QVariant::fromValue<qint16>(2), varSmallint},
        {QVariant(42), varInteger},
        {QVariant(1.5f), varSingle},
        {QVariant(1.5), varDouble},
        {QVariant(wallClock(QDate(2022, 10, 18), QTime(9, 5))), varDate},
        {QVariant(QDate(2022, 10, 18)), varDate},
        {QVariant(true), varBoolean},
        {QVariant::fromValue<quint8>(7), varByte},
        {QVariant::fromValue<qint64>(7), varInt64},
        {QVariant(QStringLiteral("Text")), varString},
        {QVariant(QByteArray("x")), varByteArray},
    };
    for (const Case& c : cases)
        EXPECT_EQ(varType(c.value), c.code) << c.value.typeName();
}

// Halves go towards positive infinity, not away from zero: 2.5 gives 3 but -2.5 gives -2, and
// -2.25 with one decimal gives -2.2. Negative decimals round before the decimal point, so 1250
// with -2 gives 1300. Null and empty count as 0, true counts as -1, and text may use a comma or a
// point.
TEST_F(EigenschaftTest, RundenRoundsHalvesUpwardsAndYieldsAFloat) {
    struct Case {
        QVariant value;
        int decimals;
        double expected;
    } cases[] = {
        {varNullValue(), 2, 0.0},
        {QVariant(), 0, 0.0},
        {QVariant(7), 2, 7.0},
        {QVariant::fromValue<qint16>(-3), 0, -3.0},
        {QVariant(2.25), 1, 2.3},
        {QVariant(-2.25), 1, -2.2},
        {QVariant(2.5), 0, 3.0},
        {QVariant(-2.5), 0, -2.0},
        {QVariant(1234.5678), 2, 1234.57},
        {QVariant(1250.0), -2, 1300.0},
        {QVariant(QStringLiteral("2,45")), 1, 2.5},
        {QVariant(QStringLiteral("2.45")), 1, 2.5},
        {QVariant(true), 0, -1.0},
    };
    for (const Case& c : cases) {
        auto e = property("Wert", false, c.decimals);
        e->vWert = c.value;
        EXPECT_DOUBLE_EQ(e->Runden(), c.expected) << c.value.toString().toStdString();
        // Runden also stores its result in vWert, so even a null, an integer or a text is a double
        // afterwards.
        EXPECT_EQ(varType(e->vWert), varDouble);
        EXPECT_DOUBLE_EQ(e->vWert.toDouble(), c.expected);
    }
}

// Unlike the stream reader, which turns an unreadable integer text into 0, rounding must not
// replace bad text with a number.
TEST_F(EigenschaftTest, RundenOfATextThatIsNoNumberRaises) {
    auto e = property("Wert", false, 1);
    e->vWert = QStringLiteral("abc");
    EXPECT_THROW(e->Runden(), VariantConvertError);
}

TEST_F(EigenschaftTest, IntegerFrameWithName) {
    auto e = property("Alter");
    e->vWert = 42;
    // Name length 5, the name, type 3 for an integer, text length 2 and the digits: 4 + 5 + 4 + 4
    // + 2 = 19 bytes. Without the name the frame starts at the type and takes 10.
    const QByteArray expected = le32(5) + "Alter" + le32(3) + le32(2) + "42";
    EXPECT_EQ(written(*e, true), expected);
    EXPECT_EQ(written(*e, false), le32(3) + le32(2) + "42");

    auto back = property("Alter");
    ASSERT_TRUE(readInto(*back, expected, true, true));
    EXPECT_EQ(back->vWert, QVariant(42));
}

TEST_F(EigenschaftTest, BlobFrameCarriesSizeAndBytes) {
    auto e = property("Inhalt", true);
    // An empty blob still writes its marker -1 and a size of 0, so a reader always finds eight
    // bytes before any content.
    EXPECT_EQ(written(*e, false), le32(-1) + le32(0));
    // The frame is written straight after this, with no seek by the caller, and must still hold
    // all three bytes. On the reading side they arrive in msInhalt.
    e->stAkt->write("\x01\x02\x03", 3);
    const QByteArray expected = le32(-1) + le32(3) + QByteArray("\x01\x02\x03", 3);
    EXPECT_EQ(written(*e, false), expected);

    auto back = property("Inhalt", true);
    ASSERT_TRUE(readInto(*back, expected, false, false));
    EXPECT_EQ(back->msInhalt->data(), QByteArray("\x01\x02\x03", 3));
}

// Floats carry at most 15 significant digits with a decimal comma. 0.0001 is still written plainly
// while 0.00001 becomes 1E-5, and 16 digits before the comma also switch to an exponent. A single
// such as 0.1f is widened first, hence 0,100000001490116. Midnight drops the time, and negative
// zero loses its sign. Null, empty, 16-bit and 64-bit values write only their type code and a
// length of 0, so their content is not carried.
TEST_F(EigenschaftTest, ValueTextForms) {
    struct Case {
        QVariant value;
        int type;
        QByteArray text;
    } cases[] = {
        {QVariant(-17), 3, "-17"},
        {QVariant(2.5), 5, "2,5"},
        {QVariant(3.0), 5, "3"},
        {QVariant(-0.0), 5, "0"},
        {QVariant(0.1), 5, "0,1"},
        {QVariant(0.0001), 5, "0,0001"},
        {QVariant(0.00001), 5, "1E-5"},
        {QVariant(1.5e-7), 5, "1,5E-7"},
        {QVariant(1e20), 5, "1E20"},
        {QVariant(123456789012345.0), 5, "123456789012345"},
        {QVariant(1234567890123456.0), 5, "1,23456789012346E15"},
        {QVariant(1.0 / 3.0), 5, "0,333333333333333"},
        {QVariant(0.1f), 4, "0,100000001490116"},
        {QVariant(wallClock(QDate(2022, 10, 18), QTime(9, 5, 3))), 7, "18.10.2022 09:05:03"},
        {QVariant(wallClock(QDate(2022, 10, 18), QTime(0, 0))), 7, "18.10.2022"},
        {QVariant(QDate(2001, 2, 3)), 7, "03.02.2001"},
        {QVariant(true), 11, "TRUE"},
        {QVariant(false), 11, "FALSE"},
        {QVariant(QStringLiteral("Müller")), 256, "M\xFCller"},
        {varNullValue(), 1, ""},
        {QVariant(), 0, ""},
        {QVariant::fromValue<qint16>(5), 2, ""},
        {QVariant::fromValue<qint64>(5), 20, ""},
    };
    for (const Case& c : cases) {
        auto e = property("W");
        e->vWert = c.value;
        // The length counts encoded bytes, not characters of the source: the umlaut in Müller is
        // the single byte FC, which makes 6, where UTF-8 would need 7.
        EXPECT_EQ(written(*e, false), le32(c.type) + le32(static_cast<qint32>(c.text.size())) + c.text)
            << c.value.toString().toStdString();
    }
}

TEST_F(EigenschaftTest, ValuesReadBackAsWritten) {
    const QVariant values[] = {
        QVariant(-17),
        QVariant(2.5),
        QVariant(-0.125), // 15 digits carry no more than that: 1/3 comes back as 0,333333333333333
        QVariant(1e-300),
        QVariant(0.25f),
        QVariant(wallClock(QDate(2022, 10, 18), QTime(9, 5, 3))),
        QVariant(wallClock(QDate(1899, 12, 30), QTime(0, 0))),
        QVariant(true),
        QVariant(false),
        QVariant(QStringLiteral("Text mit Ümlauten")),
    };
    for (const QVariant& v : values) {
        auto e = property("W");
        e->vWert = v;
        auto back = property("W");
        ASSERT_TRUE(readInto(*back, written(*e, true), true, true)) << v.toString().toStdString();
        // QVariant compares numbers of different types by value, so equality alone would let a
        // float pass that came back as a double. The type has to be compared separately.
        EXPECT_EQ(back->vWert.metaType(), v.metaType());
        EXPECT_EQ(back->vWert, v);
    }
    EXPECT_EQ(boxes.count(), 0);
}

// A date-time in the half hour the German clocks skip, or in the hour they repeat, is written as the
// text of its date and time and read back as the same value; so is a local date-time a host assigned.
TEST_F(EigenschaftTest, DateTimesTheLocalZoneSkipsOrRepeatsStreamAsWritten) {
    // Has to be in force before the date-times below are made, because which hours are skipped or
    // repeated depends on the local zone.
    const test::ScopedTimeZone zone(test::kGermanTimeZone);
    const struct {
        QDate date;
        QTime time;
        QByteArray text;
    } cases[] = {
        {QDate(2024, 3, 31), QTime(2, 30), "31.03.2024 02:30:00"},
        {QDate(2024, 3, 31), QTime(1, 59), "31.03.2024 01:59:00"},
        {QDate(2024, 10, 27), QTime(2, 30), "27.10.2024 02:30:00"},
        {QDate(2024, 6, 1), QTime(12, 0), "01.06.2024 12:00:00"},
    };
    for (const auto& c : cases) {
        for (const QDateTime& value : {wallClock(c.date, c.time), QDateTime(c.date, c.time)}) {
            auto e = property("W");
            e->vWert = value;
            const QByteArray bytes = written(*e, false);
            EXPECT_EQ(bytes, le32(7) + le32(static_cast<qint32>(c.text.size())) + c.text)
                << c.text.toStdString();
            auto back = property("W");
            ASSERT_TRUE(readInto(*back, bytes, false, false));
            // The frame holds no zone, so both source forms read back as the same wall-clock
            // value.
            EXPECT_EQ(back->vWert, QVariant(wallClock(c.date, c.time))) << c.text.toStdString();
        }
    }
    EXPECT_EQ(boxes.count(), 0);
}

// The writer produces only the comma, but the reader also accepts a point and ignores surrounding
// blanks.
TEST_F(EigenschaftTest, ReaderTakesEitherDecimalSeparator) {
    for (const QByteArray& text : {QByteArray("2,5"), QByteArray("2.5"), QByteArray(" 2,5 ")}) {
        auto e = property("W");
        ASSERT_TRUE(readInto(*e, le32(5) + le32(static_cast<qint32>(text.size())) + text, false, false));
        EXPECT_EQ(e->vWert, QVariant(2.5));
    }
}

TEST_F(EigenschaftTest, ReaderTextRules) {
    struct Case {
        int type;
        QByteArray text;
        QVariant expected;
    } cases[] = {
        {11, "true", QVariant(false)}, // only the exact "TRUE" is true
        {11, "TRUE", QVariant(true)},
        {3, "12x", QVariant(0)},                  // no integer gives 0
        {1, "", QVariant(QStringLiteral("alt"))}, // null: the value stays
        {0, "", QVariant(QStringLiteral("alt"))},
        {7, "1.2.2003", QVariant(wallClock(QDate(2003, 2, 1), QTime(0, 0)))},
        {7, "01.02.2003 7:08", QVariant(wallClock(QDate(2003, 2, 1), QTime(7, 8)))},
    };
    for (const Case& c : cases) {
        auto e = property("W");
        // A recognisable old value makes it visible whether the reader replaced vWert or, as for
        // types 0 and 1, left it alone.
        e->vWert = QStringLiteral("alt");
        ASSERT_TRUE(
            readInto(*e, le32(c.type) + le32(static_cast<qint32>(c.text.size())) + c.text, false, false));
        EXPECT_EQ(e->vWert, c.expected) << c.type << " " << c.text.toStdString();
    }
}

// Each failure must give false and exactly one box. The name check is case-sensitive, unlike the
// lookup in the list. The date case declares 5 bytes for a 7-byte word, so the message quotes
// 'geste': only the declared length is read.
TEST_F(EigenschaftTest, UnreadableFramesShowTheErrorAndGiveFalse) {
    struct Case {
        const char* what;
        bool blob;
        bool withName;
        bool check;
        QByteArray bytes;
        QString box;
    } cases[] = {
        {"blob marker 5", true, false, false, le32(5) + le32(0),
         "Stream-Lesefehler: Datentyp erwartet: -1, gefunden 5"},
        {"name of another case", false, true, true, le32(5) + "alter" + le32(3) + le32(1) + "1",
         "Stream-Lesefehler: Eigenschaftsname erwartet: Alter, gefunden: alter"},
        {"float text", false, false, false, le32(5) + le32(3) + "abc",
         "'abc' ist kein gültiger Gleitkommawert"},
        {"date text", false, false, false, le32(7) + le32(5) + "gestern",
         "'geste' ist kein gültiges Datum und Uhrzeit"},
        {"negative text length", false, true, false, le32(-2) + "xx", ""},
        {"missing type", false, false, false, QByteArray("\x03\x00", 2), "Stream-Lesefehler"},
        {"truncated blob", true, false, false, le32(-1) + le32(10) + "abc", "Stream-Lesefehler"},
        {"negative blob length", true, false, false, le32(-1) + le32(-3), ""},
    };
    for (const Case& c : cases) {
        // Without clearing, the count of one box below would include those of earlier cases.
        boxes.clear();
        auto e = property("Alter", c.blob);
        EXPECT_FALSE(readInto(*e, c.bytes, c.withName, c.check)) << c.what;
        ASSERT_EQ(boxes.count(), 1) << c.what;
        EXPECT_EQ(boxes.last().caption, "Fehler");
        EXPECT_TRUE(boxes.last().flags & MB_ICONERROR);
        // An empty expected text means the wording is left open; the box, its caption and its icon
        // are still required.
        if (!c.box.isEmpty()) {
            EXPECT_EQ(boxes.last().text, c.box) << c.what;
        }
    }
}

// The name is still consumed when it is not compared; otherwise its bytes would be taken for the
// type code.
TEST_F(EigenschaftTest, NameIsSkippedWithoutCheck) {
    auto e = property("Alter");
    ASSERT_TRUE(readInto(*e, le32(5) + "alter" + le32(3) + le32(1) + "7", true, false));
    EXPECT_EQ(e->vWert, QVariant(7));
}

TEST_F(EigenschaftTest, TextFrameEndsAtZeroByteAndAtTheEndOfTheStream) {
    TEigenschaft framer;
    QString text;
    QBuffer in;
    // The first text ends at the zero byte, but all 5 declared bytes must be consumed, or the next
    // length would be read from "cd". The second frame declares 1000 bytes and has 4: text simply
    // ends with the stream, whereas a blob cut short is an error.
    in.setData(le32(5) + QByteArray("ab\0cd", 5) + le32(1000) + "rest");
    in.open(QIODevice::ReadOnly);
    ASSERT_TRUE(framer.StringFromStream(text, &in));
    EXPECT_EQ(text, "ab");
    ASSERT_TRUE(framer.StringFromStream(text, &in));
    EXPECT_EQ(text, "rest");
    EXPECT_TRUE(in.atEnd());
}

} // namespace
} // namespace orv::eigenschafttest
