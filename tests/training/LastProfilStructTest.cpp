// The 1760-byte image of a load profile and the free-load entries beside it.
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orv::test::lastprofilstructtest {
namespace {

// A reference into the profile, for reading and assigning alike; the name must be known to EsName.
QVariant& value(TLastProfil& lp, const char* name) {
    return lp.EsName(QLatin1String(name))->vWert;
}

// Reads the whole stream from its start and rewinds it, so a check does not change what the
// profile reads next.
QByteArray blob(TLastProfil& lp, const char* name) {
    TEigenschaft* e = lp.EsName(QLatin1String(name));
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Clears first, so that shorter new bytes leave no tail of the old ones; an empty array therefore
// empties the blob. The position ends at 0, ready for FillStruct.
void setBlob(TLastProfil& lp, const char* name, const QByteArray& bytes) {
    TEigenschaft* e = lp.EsName(QLatin1String(name));
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Packs the values in the machine's own byte order, four bytes each, which is how at() reads them
// back. A free-load blob is a count followed by its entries in this form.
QByteArray ints(std::initializer_list<qint32> values) {
    QByteArray out;
    for (qint32 v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

// Copies the bytes out because an offset in a QByteArray need not be aligned for T. There is no
// bounds check; the offset plus the size of T must lie within the image.
template <class T> T at(const QByteArray& image, int offset) {
    T v;
    std::memcpy(&v, image.constData() + offset, sizeof v);
    return v;
}

class LastProfilStructTest : public ::testing::Test {
protected:
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
};

// The image splits the form into a code and a separate switch byte, so "BFRAMPE" and
// "BFRAMPE_SPIRO" both store 2 and differ only in byte 89. Taking the image back has to join the
// two again.
TEST_F(LastProfilStructTest, LoadFormCodeAndErgospirometryByteRoundTrip) {
    struct Case {
        const char* form;
        bool spiroSwitch;
        qint32 code;
        quint8 byte89;
        const char* back; // on a fresh profile
        bool backSwitch;
    };
    // Byte 89 follows the switch and not the text: "BFFREI" has no suffix, yet stores 1 when the
    // switch is on.
    const Case cases[] = {
        {"BFRAMPE", false, 2, 0, "BFRAMPE", false}, {"BFRAMPE_SPIRO", true, 2, 1, "BFRAMPE_SPIRO", true},
        {"BFSTUFE", false, 1, 0, "BFSTUFE", false}, {"BFSTUFE_SPIRO", true, 1, 1, "BFSTUFE_SPIRO", true},
        {"BFFREI", true, 3, 1, "BFFREI", true},     {"", false, 0, 0, "", false},
    };
    for (const Case& c : cases) {
        TLastProfil lp;
        value(lp, "Belastungsform") = QLatin1String(c.form);
        if (c.spiroSwitch)
            lp.SetbErgospirometrie(true);
        TLastProfilStruct lps;
        lp.FillStruct(&lps);
        const QByteArray image = imageBytes(lps.image);
        // Stops the test on a wrong size, since the reads at fixed offsets below rely on it.
        ASSERT_EQ(image.size(), 1760);
        EXPECT_EQ(at<qint32>(image, 12), c.code) << c.form;
        EXPECT_EQ(static_cast<quint8>(image[89]), c.byte89) << c.form;
        TLastProfil back;
        back.SetFromStruct(&lps);
        EXPECT_EQ(value(back, "Belastungsform").toString(), QLatin1String(c.back)) << c.form;
        EXPECT_EQ(back.GetbErgospirometrie(), c.backSwitch) << c.form;
    }
    // Code 0 leaves the text as the switch left it.
    TLastProfilStruct lps;
    // Only the switch is set, so no code selects a form. Turning the switch on still adds the
    // suffix to the stage form the profile already had.
    lps.image.bErgospirometrie = 1;
    TLastProfil stage;
    value(stage, "Belastungsform") = QStringLiteral("BFSTUFE");
    stage.SetFromStruct(&lps);
    EXPECT_EQ(value(stage, "Belastungsform").toString(), QStringLiteral("BFSTUFE_SPIRO"));
}

// The numbers differ from one another, so a value written to a neighbour's offset shows up. The
// offsets are a fixed layout: moving a field or changing its width breaks images made earlier.
TEST_F(LastProfilStructTest, EveryValueLandsAtItsOffsetAndComesBack) {
    TLastProfil lp;
    value(lp, "Nummer") = 7;
    value(lp, "Anfangslast") = 50;
    value(lp, "Rampensteigung") = 15;
    value(lp, "AGSTAktiv") = true;
    value(lp, "E2Typ") = true;
    value(lp, "E2RelWert") = 60;
    value(lp, "BDIntervallErholung") = -2;
    value(lp, "AGVESMinute") = 6;
    value(lp, "LaktatErholungMinute") = 3;
    value(lp, "LaktatAuto") = true;
    value(lp, "Typ") = 2;
    value(lp, "LBAnfangGeschwindigkeit") = 2.5;
    value(lp, "LBStufeDauer") = 4;
    value(lp, "LBMaxSteigung") = 18.0;
    value(lp, "LBE2GeschwindigkeitAbsWert") = 1.8;
    value(lp, "LBE2SteigungRelWert") = 40;
    value(lp, "LaktatLBAutoStop") = true;
    // A text that must not reach the image; the receiving profile gets a different one below and
    // has to keep it.
    value(lp, "Kuerzel") = QStringLiteral("nicht im Abbild");
    TLastProfilStruct lps;
    lp.FillStruct(&lps);
    const QByteArray image = imageBytes(lps.image);
    EXPECT_EQ(at<qint32>(image, 0), 7);
    EXPECT_EQ(at<qint32>(image, 4), 50);
    EXPECT_EQ(at<qint32>(image, 24), 15);
    EXPECT_EQ(image[31], 1);
    EXPECT_EQ(image[61], 1);
    EXPECT_EQ(at<qint32>(image, 76), 60);
    EXPECT_EQ(at<qint32>(image, 84), -2);
    EXPECT_EQ(at<qint32>(image, 92), 6);
    EXPECT_EQ(at<qint32>(image, 108), 3);
    EXPECT_EQ(image[112], 1);
    EXPECT_EQ(at<qint32>(image, 116), 2);
    EXPECT_DOUBLE_EQ(at<double>(image, 128), 2.5);
    EXPECT_EQ(at<qint32>(image, 144), 4);
    EXPECT_DOUBLE_EQ(at<double>(image, 176), 18.0);
    EXPECT_DOUBLE_EQ(at<double>(image, 224), 1.8);
    EXPECT_EQ(at<qint32>(image, 244), 40);
    EXPECT_EQ(image[248], 1);
    // The protocol block is copied whole: 5 protocols of 296 bytes make 1480, from offset 256 up
    // to 1736, which leaves 24 bytes of the 1760.
    EXPECT_EQ(image.mid(256, 1480), lp.LBProfileBytes());
    // Gaps and the three in-memory slots are zero.
    for (int gap : {62, 63, 91, 99, 105, 106, 107, 113, 148, 151, 194, 199, 249, 255, 1740, 1748, 1756})
        EXPECT_EQ(image[gap], 0) << gap;

    TLastProfil back;
    value(back, "Kuerzel") = QStringLiteral("bleibt");
    back.SetFromStruct(&lps);
    // Walks every property, so one added later is compared as well unless it is excluded here.
    for (int i = 0; i < TLastProfil::nPropertyCount; ++i) {
        const QString name = TLastProfil::PropertyName(i);
        TEigenschaft* e = back.EsName(name);
        // Blobs and the two descriptive texts are not among the image's plain values, and the load
        // form is carried as a code, so its text would not compare as a number.
        if (e->bBlob || name == QLatin1String("Kuerzel") || name == QLatin1String("Beschreibung") ||
            name == QLatin1String("Belastungsform"))
            continue;
        // Compared as doubles so that integers, flags and floating values share one check. NULL
        // also converts to 0, so this cannot tell NULL from zero; the next test does that.
        EXPECT_EQ(e->vWert.toDouble(), lp.EsName(name)->vWert.toDouble()) << name.toStdString();
    }
    EXPECT_EQ(value(back, "Kuerzel").toString(), QStringLiteral("bleibt"));
}

// FillStruct also changes its source: a NULL in these columns is replaced by a zero of the
// column's own type, and the image gets the same zero.
TEST_F(LastProfilStructTest, LaterColumnsLeftNullBecomeZeroInTheProfileAndTheImage) {
    TLastProfil lp;
    for (const char* name : {"AGVESMinute", "Typ", "LBProtokoll", "LBAnfangGeschwindigkeit", "LBE1Typ",
                             "LaktatErholung", "LaktatLBAutoStop"})
        value(lp, name) = QVariant(); // NULL, as from a row written before these columns
    TLastProfilStruct lps;
    lp.FillStruct(&lps);
    // Compared as variants on purpose, because toInt() would return 0 for a NULL too and hide the
    // difference.
    EXPECT_EQ(value(lp, "AGVESMinute"), QVariant(qint32(0)));
    EXPECT_EQ(value(lp, "Typ"), QVariant(qint32(0)));
    EXPECT_EQ(value(lp, "LBAnfangGeschwindigkeit"), QVariant(0.0));
    EXPECT_EQ(value(lp, "LBE1Typ"), QVariant(false));
    EXPECT_EQ(value(lp, "LaktatLBAutoStop"), QVariant(false));
    EXPECT_EQ(lps.image.nTyp, 0);
    EXPECT_EQ(lps.image.nLBProtokoll, 0);
    EXPECT_EQ(lps.image.dLBAnfangGeschwindigkeit, 0.0);
}

// The count that goes into the image is limited to the whole entries that follow it in the blob,
// so code that trusts the count cannot run past the entries.
TEST_F(LastProfilStructTest, FreeLoadCountsNeverPromiseMoreThanTheBlobHolds) {
    // A count of 2 and two entries of four integers, 4 + 2 * 16 = 36 bytes.
    const QByteArray two = ints({2, 1, 30, 100, 120, 2, 30, 150, 180});
    struct Case {
        const char* what;
        QByteArray blob;
        qint32 count;
    };
    // With a count of 5, the 32 bytes behind it still hold only 32 / 16 = 2 entries. The huge
    // count would overflow if multiplied by 16 in 32 bits. A negative count gives 0 although a
    // full entry follows it, and 7 trailing bytes make no further entry.
    const Case cases[] = {
        {"empty", {}, 0},
        {"two entries", two, 2},
        {"count 5, two entries", ints({5}) + two.mid(4), 2},
        {"huge count, no entries", ints({0x7fffffff}), 0},
        {"negative count", ints({-3, 1, 2, 3, 4}), 0},
        {"trailing bytes", two + QByteArray(7, 'x'), 2},
    };
    for (const Case& c : cases) {
        TLastProfil lp;
        setBlob(lp, "FRLastFrei", c.blob);
        TLastProfilStruct lps;
        lp.FillStruct(&lps);
        EXPECT_EQ(lps.image.nFRLastFreiAnzahl, c.count) << c.what;
        EXPECT_EQ(static_cast<qint32>(lps.FRLastFrei.size()), c.count) << c.what;
        // Written back, the blob holds exactly that count and those entries (none: empty, no count).
        TLastProfil back;
        back.SetFromStruct(&lps);
        // The corrected count is written, not the original one: the row with count 5 comes back as
        // 2 plus 32 bytes, and the trailing bytes are gone.
        EXPECT_EQ(blob(back, "FRLastFrei"),
                  c.count ? ints({c.count}) + two.mid(4, 16 * c.count) : QByteArray())
            << c.what;
    }
    TLastProfil lp;
    // Entries of the two blood-pressure lists are only two integers long, the second being the
    // minute, so {1, 1, 5} is one entry at minute 5.
    setBlob(lp, "BDLFrei", ints({1, 1, 5}));
    setBlob(lp, "BDEFrei", ints({2, 1, 2, 2, 4}));
    TLastProfilStruct lps;
    lp.FillStruct(&lps);
    // Must hold before the entry is indexed on the next line.
    ASSERT_EQ(lps.BDLFrei.size(), 1u);
    EXPECT_EQ(lps.BDLFrei[0].nMinute, 5);
    EXPECT_EQ(lps.image.nBDEFreiAnzahl, 2);
    EXPECT_EQ(lps.BDEFrei[1].nMinute, 4);

    // A count without entries beside it writes nothing.
    TLastProfilStruct bare;
    // The count alone claims 3 entries while the vector beside it is empty.
    bare.image.nBDLFreiAnzahl = 3;
    TLastProfil back;
    // Old content that has to disappear: taking over the struct empties the blob rather than
    // leaving the previous entry in place.
    setBlob(back, "BDLFrei", ints({1, 1, 9}));
    back.SetFromStruct(&bare);
    EXPECT_TRUE(blob(back, "BDLFrei").isEmpty());
}

// The same struct is filled three times, so entries must be replaced and not appended; appending
// would give 3 after the second fill.
TEST_F(LastProfilStructTest, FillingTwiceReplacesTheEntriesOfTheFirstFill) {
    TLastProfil lp;
    setBlob(lp, "FRLastFrei", ints({1, 1, 0, 80, 60}));
    TLastProfilStruct lps;
    lp.FillStruct(&lps);
    setBlob(lp, "FRLastFrei", ints({2, 1, 0, 50, 60, 2, 10, 75, 60}));
    lp.FillStruct(&lps);
    ASSERT_EQ(lps.FRLastFrei.size(), 2u);
    // The load is the third integer of an entry, so {2, 10, 75, 60} gives 75.
    EXPECT_EQ(lps.FRLastFrei[1].nLast, 75);
    EXPECT_EQ(lps.image.nFRLastFreiAnzahl, 2);
    // An empty blob has to reset both the vector and the count, or the two would disagree.
    setBlob(lp, "FRLastFrei", {});
    lp.FillStruct(&lps);
    EXPECT_TRUE(lps.FRLastFrei.empty());
    EXPECT_EQ(lps.image.nFRLastFreiAnzahl, 0);
}

// The image carries full protocol tables, but the profile keeps its built-in ones and takes over
// just the stage at kLBStufeErholung. Names, stage counts and the other stages of a foreign image
// are ignored.
TEST_F(LastProfilStructTest, OnlyStageTenOfTheProtocolsIsTakenBack) {
    TLastProfil lp;
    TLastProfilStruct lps;
    lp.FillStruct(&lps);
    // Stage, count and name of the first protocol are all altered, so each of the three would show
    // if it were copied.
    lps.image.LBProfile[0].Stufen[3] = {99, 99, 99};
    lps.image.LBProfile[0].nStufen = 2;
    std::strcpy(lps.image.LBProfile[0].acName, "Fremd");
    lps.image.LBProfile[4].Stufen[kLBStufeErholung] = {3.3, 2, 5};
    TLastProfil back;
    // Taken before SetFromStruct, as the reference for the comparison at the end.
    const QByteArray built = back.LBProfileBytes();
    back.SetFromStruct(&lps);
    EXPECT_DOUBLE_EQ(back.LBProfile[0].Stufen[3].dGeschwindigkeit, 6.7);
    EXPECT_EQ(back.LBProfile[0].nStufen, 7);
    EXPECT_STREQ(back.LBProfile[0].acName, "Bruce");
    const TLBStufe& s10 = back.LBProfile[4].Stufen[kLBStufeErholung];
    EXPECT_DOUBLE_EQ(s10.dGeschwindigkeit, 3.3);
    EXPECT_DOUBLE_EQ(s10.dSteigung, 2);
    EXPECT_DOUBLE_EQ(s10.dDauer, 5); // the duration too, as the image holds it
    // Compares the first four protocols byte for byte, 4 * 296 = 1184 bytes. The fifth is left out
    // because its recovery stage has just changed.
    EXPECT_EQ(back.LBProfileBytes().left(4 * 296), built.left(4 * 296));
}

} // namespace
} // namespace orv::test::lastprofilstructtest
