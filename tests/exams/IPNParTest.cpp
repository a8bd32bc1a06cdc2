// The IPN parameter records without a database: the host structures against golden bytes, the rules
// of FillStruct and FillFields (null values, grades, heart-rate marks, Frei block versions) and
// RestoreOrgWerte.
#include "exams/edcIPNPar.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <utility>

namespace orv::test::ipnpartest {
namespace {

// Puts bytes into a blob property through its stream. Reader and writer share the one stream
// position, so it is set to the front before the write, for the bytes to begin at offset 0, and
// again afterwards, for the next reader to meet the first byte and not the end.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Rewinds before reading because the code under test may have left the position anywhere, and
// rewinds again so that a check does not disturb a later read of the same blob.
QByteArray content(TEigenschaft* e) {
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Builds blob content with a fixed byte order, whatever the host uses: le({3, 100}) gives 03 00 00
// 00 64 00 00 00.
QByteArray le(std::initializer_list<qint32> values) {
    QByteArray out;
    for (qint32 v : values) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    return out;
}

qint32 floatBits(float f) {
    qint32 i;
    std::memcpy(&i, &f, 4);
    return i;
}

// Reads expected bytes kept as hex text, with the spaces and line breaks taken out. A file that
// cannot be opened gives an empty array, which the size check in the calling test turns into a
// failure before any bytes are compared.
QByteArray golden(const char* name) {
    QFile f(QStringLiteral(ORV_TEST_DATA_DIR "/ipn/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QByteArray::fromHex(f.readAll().replace(' ', "").replace('\n', ""));
}

// Copies the raw memory of a structure, padding included. Comparing two results is therefore
// meaningful only if the padding is defined too, which the tests expect of FillStruct.
template <typename S> QByteArray bytesOf(const S& s) {
    return QByteArray(reinterpret_cast<const char*>(&s), sizeof s);
}

// The name is decoded as UTF-8 because some properties carry an umlaut. Read as Latin-1, the two
// bytes of the ö in "ErschöpfungsAbbruch" would become two characters and the lookup would miss.
void set(TDBObject& r, const char* name, const QVariant& v) {
    r.EsName(QString::fromUtf8(name))->vWert = v;
}
QVariant get(TDBObject& r, const char* name) {
    return r.EsName(QString::fromUtf8(name))->vWert;
}

// Fills a recording with known values. Each number differs slightly from its Ed partner (45 and
// 46, 80.5 and 81.5), so a structure field filled from the wrong one of the two changes the bytes
// compared later.
void fillAufn(TIPNParAufn& a) {
    const std::pair<const char*, QVariant> values[] = {
        {"PatAlter", 45},
        {"PatGewicht", 80.5f},
        {"PatGroesse", 1.82f},
        {"PatBMI", 24.3f},
        {"PatGeschlecht", "W"},
        {"Typ", 2},
        {"RuheHF", 60},
        {"ZielHF", 140},
        {"PatAlterEd", 46},
        {"PatGewichtEd", 81.5f},
        {"PatGroesseEd", 1.83f},
        {"PatBMIEd", 24.4f},
        {"PatGeschlechtEd", "M"},
        {"TypEd", 3},
        {"RuheHFEd", 61},
        {"ZielHFEd", 141},
        {"ZielHFAuto", 142},
        {"BBHFOffset", 10},
        {"Sys", 130},
        {"Dia", 85},
        {"BetaBlocker", true},
        {"EinvstAusw", false},
        {"ZielHFAutoEd", 143},
        {"BBHFOffsetEd", 11},
        {"SysEd", 131},
        {"DiaEd", 86},
        {"BetaBlockerEd", false},
        {"EinvstAuswEd", true},
        {"BDErfasst", true},
        {"BBErfasst", false},
        {"EAErfasst", true},
        {"BDErfasstEd", false},
        {"BBErfasstEd", true},
        {"EAErfasstEd", true},
    };
    // Text given as a plain literal is stored as a QString, whichever string type QVariant chose
    // for it. Numbers and flags pass unchanged, so a float stays a float.
    for (const auto& [n, v] : values)
        set(a, n,
            v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::QByteArray
                ? QVariant(v.toString())
                : v);
}

// Fills an evaluation with known values, the columns first and then the three blobs.
// NormStatus25Ed and PWCSollModeratEd are 0 while the Frei block holds 9 and 77.5 for them, so the
// golden bytes also cover a column of 0 that gives way to the block.
void fillAusw(TIPNParAusw& a) {
    const std::pair<const char*, QVariant> values[] = {
        {"Intervall", 2},
        {"DeltaLast", 25},
        {"AnfangsLast", 50},
        {"HFGrenzeErreicht", true},
        {"ZHFIndex", 7},
        {"HFErreicht", 155},
        {"Score", 12},
        {"SportTyp", 4},
        {"ErschöpfungsAbbruch", true},
        {"EndeLast", 175.5f},
        {"PWCSoll", 150.25f},
        {"PWCErreicht", 160.75f},
        {"AbsolutLeistung", 2.5f},
        {"FitnessIndex", 103.125},
        {"Beurteilung", QStringLiteral("C")},
        {"BewertungGrob", 3},
        {"BewertungFein", 7},
        {"KardAlter", 40},
        {"AusdauerHFLB", 120},
        {"AusdauerHFFR", 125},
        {"FettVerbrnHFLB", 110},
        {"FettVerbrnHFFR", 115},
        {"NormStatus25", 1},
        {"PWCSollModerat", 90.5f},
        {"IntervallEd", 3},
        {"DeltaLastEd", 30},
        {"AnfangsLastEd", 60},
        {"HFGrenzeErreichtEd", false},
        {"ZHFIndexEd", 8},
        {"HFErreichtEd", 156},
        {"ScoreEd", 13},
        {"SportTypEd", 5},
        {"ErschöpfungsAbbruchEd", false},
        {"EndeLastEd", 176.5f},
        {"PWCSollEd", 151.25f},
        {"PWCErreichtEd", 161.75f},
        {"AbsolutLeistungEd", 2.75f},
        {"FitnessIndexEd", 104.5},
        {"BeurteilungEd", QStringLiteral("D")},
        {"BewertungGrobEd", 4},
        {"BewertungFeinEd", 8},
        {"KardAlterEd", 41},
        {"AusdauerHFLBEd", 121},
        {"AusdauerHFFREd", 126},
        {"FettVerbrnHFLBEd", 111},
        {"FettVerbrnHFFREd", 116},
        {"NormStatus25Ed", 0},
        {"PWCSollModeratEd", 0.0f},
    };
    for (const auto& [n, v] : values)
        set(a, n, v);
    // A marks blob starts with the count, followed by that many marks. The edited blob gets a
    // different count and different marks, so that mixing up the two shows.
    setContent(a.EsName(QStringLiteral("HFMerker")), le({3, 100, 120, 140}));
    setContent(a.EsName(QStringLiteral("HFMerkerEd")), le({2, 101, 121}));
    // Nine 4-byte entries, beginning with version 3. The grades in it are 9, a value no grade
    // column above holds, so a grade wrongly taken from the block stands out.
    setContent(a.EsName(QStringLiteral("Frei")),
               le({3, 9, 9, 9, 9, floatBits(88.5f), floatBits(77.5f), 9, 9}));
}

// Pins the whole memory layout at once. A field that moves, changes its size or is filled from
// another property alters the bytes, and then every host program that reads these structures is
// affected too.
TEST(IPNParStructs, FilledStructuresMatchTheGoldenBytes) {
    TIPNParAufn aufn;
    fillAufn(aufn);
    TIPNAufnStruct sa;
    std::memset(&sa, 0xEE, sizeof sa); // padding left over from the caller must become 0
    aufn.FillStruct(&sa);
    const QByteArray ga = golden("aufn.hex");
    // Stops here if the file could not be read or has another length. The comparison below uses
    // hex text so that a failure prints readable bytes.
    ASSERT_EQ(ga.size(), 108);
    EXPECT_EQ(bytesOf(sa).toHex(' '), ga.toHex(' '));

    TIPNParAusw ausw;
    fillAusw(ausw);
    TIPNAuswStruct sw;
    std::memset(&sw, 0xEE, sizeof sw);
    ausw.FillStruct(&sw);
    const QByteArray gw = golden("ausw.hex");
    ASSERT_EQ(gw.size(), 1016);
    EXPECT_EQ(bytesOf(sw).toHex(' '), gw.toHex(' '));
}

// Both calls must return before they touch the record. With a structure, FillStruct would turn the
// null ZielHFAuto into 0 and FillFields would replace the three bytes "abc" by a full Frei block,
// so either change would give away a missing null check.
TEST(IPNParStructs, NullStructureChangesNothing) {
    TIPNParAufn aufn;
    aufn.EsName(QStringLiteral("ZielHFAuto"))->vWert = QVariant();
    aufn.FillStruct(nullptr);
    aufn.FillFields(nullptr);
    EXPECT_FALSE(get(aufn, "ZielHFAuto").isValid());
    TIPNParAusw ausw;
    setContent(ausw.EsName(QStringLiteral("Frei")), "abc");
    ausw.FillStruct(nullptr);
    ausw.FillFields(nullptr);
    EXPECT_EQ(content(ausw.EsName(QStringLiteral("Frei"))), QByteArray("abc"));
}

// FillStruct also writes to the record: a null value becomes 0 or false there, with the proper
// type, and not just in the structure. Code that calls it must expect the record to be changed.
TEST(IPNParStructs, AufnNullValuesAndSexCharacter) {
    TIPNParAufn aufn;
    set(aufn, "ZielHFAuto", QVariant());
    set(aufn, "BetaBlocker", QVariant());
    set(aufn, "PatGeschlecht", QStringLiteral("W"));
    TIPNAufnStruct s;
    aufn.FillStruct(&s);
    EXPECT_EQ(s.ZielHFAuto, 0);
    EXPECT_EQ(get(aufn, "ZielHFAuto").metaType().id(), QMetaType::Int);
    EXPECT_EQ(get(aufn, "ZielHFAuto").toInt(), 0);
    EXPECT_EQ(s.BetaBlocker, false);
    EXPECT_EQ(get(aufn, "BetaBlocker").metaType().id(), QMetaType::Bool);
    // Read as a raw byte to fix both the offset and the width of the field: one byte at offset 16,
    // where 87 is the code of 'W'.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&s)[16], 87);

    set(aufn, "PatGeschlecht", QStringLiteral("U"));
    // The record was set to "U" just before, so finding "W" afterwards proves that the value came
    // from the structure and was not simply left over.
    aufn.FillFields(&s);
    EXPECT_EQ(get(aufn, "PatGeschlecht").toString(), QStringLiteral("W"));
    EXPECT_EQ(get(aufn, "BetaBlocker").toBool(), false);
}

// Record to structure to a fresh record to structure again: a field that one direction forgets is
// missing from the second structure. Neither structure is initialised, so equal bytes also require
// that FillStruct clears the padding.
TEST(IPNParStructs, AufnFillFieldsThenFillStructGivesTheSameBytes) {
    TIPNParAufn a;
    fillAufn(a);
    TIPNAufnStruct s1;
    a.FillStruct(&s1);
    TIPNParAufn b;
    b.FillFields(&s1);
    TIPNAufnStruct s2;
    b.FillStruct(&s2);
    EXPECT_EQ(bytesOf(s1), bytesOf(s2));
    // The byte comparison cannot see this: a weight kept as double would give the same float in
    // the structure.
    EXPECT_EQ(get(b, "PatGewicht").metaType().id(), QMetaType::Float);
}

// RestoreOrgWerte copies each original over its Ed partner. The fill functions give most pairs two
// different values, so a pair that was skipped is noticed. The first list holds all the pairs
// fillAufn sets, the second only a selection from the evaluation.
TEST(IPNParStructs, RestoreOrgWerteCopiesEveryPair) {
    TIPNParAufn a;
    fillAufn(a);
    a.RestoreOrgWerte();
    for (const char* n : {"PatAlter", "PatGewicht", "PatGroesse", "PatBMI", "PatGeschlecht", "Typ", "RuheHF",
                          "ZielHFAuto", "BBHFOffset", "ZielHF", "Sys", "Dia", "BetaBlocker", "EinvstAusw",
                          "BDErfasst", "BBErfasst", "EAErfasst"})
        EXPECT_EQ(get(a, (QByteArray(n) + "Ed").constData()), get(a, n)) << n;

    TIPNParAusw w;
    fillAusw(w);
    w.RestoreOrgWerte();
    for (const char* n : {"Intervall", "Score", "ErschöpfungsAbbruch", "FitnessIndex", "Beurteilung",
                          "PWCSollModerat", "NormStatus25", "BewertungFein", "BewertungGrob"})
        EXPECT_EQ(get(w, (QByteArray(n) + "Ed").constData()), get(w, n)) << n;
    // The marks of the edited blob stay.
    EXPECT_EQ(content(w.EsName(QStringLiteral("HFMerkerEd"))), le({2, 101, 121}));
}

// Compares pointers, so both spellings must lead to the very same property object. Folding only
// the ASCII letters would not be enough, since Ö and ö lie outside that range.
TEST(IPNParStructs, PropertyWithUmlautFoundWithoutRegardToCase) {
    TIPNParAusw w;
    EXPECT_EQ(w.EsName(QStringLiteral("ERSCHÖPFUNGSABBRUCH")),
              w.EsName(QStringLiteral("erschöpfungsabbruch")));
    // The property name keeps its umlaut while the database column spells it "oe", so neither name
    // can be derived from the other by changing case.
    EXPECT_EQ(w.EsName(QStringLiteral("ErschöpfungsAbbruch"))->asFeldName,
              QStringLiteral("bErschoepfungsAbbruch_"));
}

// A property or foreign key added to or removed from a record has to be followed up here. The
// value types are checked on fresh records, so they must be right before anything has been stored.
TEST(IPNParStructs, ColumnCounts) {
    TIPNParAufn a;
    TIPNParAusw w;
    EXPECT_EQ(a.elEigenschaften->Count(), 40);
    EXPECT_EQ(a.elForeignKeys->Count(), 3);
    EXPECT_EQ(w.elEigenschaften->Count(), 64);
    EXPECT_EQ(w.elForeignKeys->Count(), 4);
    // Single-precision values are held as float.
    EXPECT_EQ(get(w, "PWCSoll").metaType().id(), QMetaType::Float);
    EXPECT_EQ(get(a, "PatBMI").metaType().id(), QMetaType::Float);
}

// The heart-rate marks and the grades, case by case.
TEST(IPNParStructs, HeartRateMarks) {
    // The count reported and the number of slots filled are separate because they can differ: an
    // empty blob gives the count -1, unlike a stored count of 0, yet fills no slot either way.
    struct Case {
        const char* what;
        QByteArray blob;
        qint32 count;
        int marks; // marks expected (each i + 1)
    };
    // A blob of 604 bytes: the count 150 and the marks 1 to 150. The structure has room for 100
    // marks, so the count must be cut along with them, or a reader would run past the array.
    QByteArray hundredFifty = le({150});
    for (int i = 0; i < 150; ++i)
        hundredFifty += le({i + 1});
    const Case cases[] = {
        {"empty blob", QByteArray(), -1, 0},
        {"150 marks read as 100", hundredFifty, 100, 100},
        {"count 3", le({3, 1, 2, 3}), 3, 3},
        {"count 0", le({0}), 0, 0},
    };
    for (const Case& c : cases) {
        TIPNParAusw w;
        setContent(w.EsName(QStringLiteral("HFMerker")), c.blob);
        // Left uninitialised, so the zeros expected behind the last mark must come from
        // FillStruct.
        TIPNAuswStruct s;
        w.FillStruct(&s);
        EXPECT_EQ(s.HFMerkerAnzahl, c.count) << c.what;
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(s.HFMerker[i], i < c.marks ? i + 1 : 0) << c.what << " " << i;
    }

    // The opposite direction, with a count that is too high for the marks and a negative one for
    // the edited marks.
    TIPNParAusw w;
    TIPNAuswStruct s{};
    s.HFMerkerAnzahl = 150;
    for (int i = 0; i < 100; ++i)
        s.HFMerker[i] = i + 1;
    s.HFMerkerEdAnzahl = -3;
    // Older content of 24 bytes, longer than the 4 bytes about to be written, to show that the
    // blob is shortened and not just overwritten at the front.
    setContent(w.EsName(QStringLiteral("HFMerkerEd")), le({5, 1, 2, 3, 4, 5}));
    w.FillFields(&s);
    EXPECT_EQ(s.HFMerkerAnzahl, 100); // the caller's count is cut
    const QByteArray written = content(w.EsName(QStringLiteral("HFMerker")));
    // 4 bytes for the count and 100 times 4 for the marks.
    ASSERT_EQ(written.size(), 404);
    EXPECT_EQ(written.left(8), le({100, 1}));
    // Only the count, and nothing of the older longer content left behind.
    EXPECT_EQ(content(w.EsName(QStringLiteral("HFMerkerEd"))), le({-3}));
}

TEST(IPNParStructs, GradesAndFreiBlock) {
    // One row gives the Frei blob and the columns as stored, then the values expected in the
    // structure. Fields ending in S are the expected structure values.
    struct Case {
        const char* what;
        QByteArray frei;
        QVariant grob, fein, norm, moderat;
        QString beurteilung;
        qint32 version, grobS, feinS, normS, feinEdS, normEdS;
        float altS, moderatS;
    };
    // Block entries used here, counted from 0: 0 version, 1 coarse grade, 3 fine grade, 4 its
    // edited partner, 5 the moderate target load, 7 and 8 the norm status and its edited partner.
    // Version 3 fills in only where a column is 0: the fine grade stays 7, the norm status 0
    // becomes 1. Version 2 overrides the grades, so 7 becomes 4, and its norm status becomes 0.
    // Any other non-empty block is reported as version 1.
    const Case cases[] = {
        {"null grade takes the character",
         {},
         QVariant(),
         0,
         0,
         0.0f,
         QStringLiteral("B"),
         0,
         66,
         0,
         0,
         0,
         0,
         0,
         0},
        {"empty character gives 0", {}, QVariant(), 0, 0, 0.0f, QString(), 0, 0, 0, 0, 0, 0, 0, 0},
        {"version 3", le({3, 2, 3, 4, 5, floatBits(95.5f), 0, 1, 1}), 0, 7, 0, 0.0f, QString(), 3, 2, 7, 1, 5,
         1, 95.5f, 95.5f},
        {"version 2 replaces whatever the columns hold", le({2, 2, 3, 4, 5, floatBits(60.0f), 0}), 8, 7, 6,
         70.0f, QString(), 2, 2, 4, 0, 5, 0, 60.0f, 70.0f},
        {"other version", le({17}), 3, 7, 1, 12.5f, QString(), 1, 3, -9999, 1, -9999, 1, -9999.0f, 12.5f},
        {"version 3 cut short keeps the columns", le({3, 2}), 0, 7, 0, 0.0f, QString(), 3, 2, 7, 0, 0, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        TIPNParAusw w;
        set(w, "BewertungGrob", c.grob);
        set(w, "BewertungFein", c.fein);
        set(w, "NormStatus25", c.norm);
        set(w, "NormStatus25Ed", c.norm);
        set(w, "PWCSollModerat", c.moderat);
        set(w, "Beurteilung", c.beurteilung);
        // Set apart from the columns because the block is a stream. The blob of only two entries
        // still supplies its coarse grade 2, while the entries beyond its end leave the columns in
        // force.
        setContent(w.EsName(QStringLiteral("Frei")), c.frei);
        TIPNAuswStruct s;
        w.FillStruct(&s);
        EXPECT_EQ(s.FreiVersion, c.version) << c.what;
        EXPECT_EQ(s.BewertungGrob, c.grobS) << c.what;
        EXPECT_EQ(s.BewertungFein, c.feinS) << c.what;
        EXPECT_EQ(s.NormStatus25, c.normS) << c.what;
        EXPECT_EQ(s.BewertungFeinEd, c.feinEdS) << c.what;
        EXPECT_EQ(s.NormStatus25Ed, c.normEdS) << c.what;
        // PWCSollModeratAlt comes from the block alone, PWCSollModerat from the column unless that
        // is 0. Version 2 therefore gives 60 and 70, version 3 with a column of 0 gives 95.5
        // twice.
        EXPECT_FLOAT_EQ(s.PWCSollModeratAlt, c.altS) << c.what;
        EXPECT_FLOAT_EQ(s.PWCSollModerat, c.moderatS) << c.what;
        if (!c.grob.isValid()) {
            EXPECT_EQ(get(w, "BewertungGrob").toInt(), c.grobS) << c.what; // the record holds it too
        }
    }
}

// The same round trip for the evaluation, where FillFields also writes the blobs. The second
// structure can match only if marks, grades and the Frei block are read back as they were written.
TEST(IPNParStructs, AuswFillFieldsThenFillStructGivesTheSameValues) {
    TIPNParAusw a;
    fillAusw(a);
    TIPNAuswStruct s1;
    a.FillStruct(&s1);
    TIPNParAusw b;
    b.FillFields(&s1);
    // fillAusw stored "C", but the structure carries only the coarse grade 3, so the character is
    // rebuilt from that number and "C" is lost.
    EXPECT_EQ(get(b, "Beurteilung").toString(), QStringLiteral("\x03"));
    const QByteArray frei = content(b.EsName(QStringLiteral("Frei")));
    // FillFields writes the full block of nine 4-byte entries, 9 * 4 = 36, under version 3.
    ASSERT_EQ(frei.size(), 36);
    EXPECT_EQ(frei.left(4), le({3}));
    TIPNAuswStruct s2;
    b.FillStruct(&s2);
    EXPECT_EQ(bytesOf(s1).toHex(), bytesOf(s2).toHex());

    // The low byte of the coarse grade is the assessment character.
    TIPNAuswStruct s3{};
    s3.BewertungGrob = 0x142; // 'B' in the low byte
    s3.BewertungGrobEd = 'W';
    TIPNParAusw c;
    c.FillFields(&s3);
    EXPECT_EQ(get(c, "Beurteilung").toString(), QStringLiteral("B"));
    EXPECT_EQ(get(c, "BeurteilungEd").toString(), QStringLiteral("W"));
}

// A value that is no number, or a blob that cannot be written, reaches the caller with the value named as
// staff know it, never by its column.
TEST(IPNParStructs, FailuresReachTheCallerNamingTheValueByItsCaption) {
    // Runs a call and returns the message of its exception. If nothing is thrown, the text
    // returned contains no caption, so the check for the caption fails and the missing exception
    // is not overlooked.
    const auto failure = [](const std::function<void()>& call) -> QString {
        try {
            call();
        } catch (const std::exception& e) {
            return messageOf(e);
        }
        return QStringLiteral("(nothing thrown)");
    };
    // Each case builds its own record and provokes one failure. The caption, with its German
    // quotation marks, must appear in the message and the column name must not.
    const struct {
        const char* what;
        std::function<QString()> run;
        const char* caption;
        const char* column;
    } cases[] = {
        {"a recording's value",
         [&] {
             TIPNParAufn a;
             set(a, "PatAlter", QStringLiteral("alt"));
             TIPNAufnStruct s;
             return failure([&] { a.FillStruct(&s); });
         },
         "\u201EAlter\u201C", "PatAlter"},
        {"an evaluation's value changed by hand",
         [&] {
             TIPNParAusw w;
             set(w, "KardAlterEd", QStringLiteral("jung"));
             TIPNAuswStruct s;
             return failure([&] { w.FillStruct(&s); });
         },
         "\u201EKardiales Alter, von Hand geändert\u201C", "KardAlterEd"},
        {"heart-rate marks that cannot be written",
         [&] {
             TIPNParAusw w;
             TEigenschaft* e = w.EsName(QStringLiteral("HFMerker"));
             QBuffer readOnly;
             readOnly.open(QIODevice::ReadOnly);
             // Swaps in a buffer opened for reading only, so that the write of the marks fails.
             // The record's own stream is kept to be put back.
             QIODevice* own = std::exchange(e->stAkt, &readOnly);
             TIPNAuswStruct s{};
             s.HFMerkerAnzahl = 1;
             const QString text = failure([&] { w.FillFields(&s); });
             // Always reached, since failure() catches the exception. The stream must be back
             // before the lambda ends: the buffer is destroyed before the record, which would
             // otherwise be left with a dangling pointer.
             e->stAkt = own;
             return text;
         },
         "\u201EHerzfrequenzmarken\u201C", "HFMerker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = c.run();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.caption))) << text.toStdString();
        EXPECT_FALSE(text.contains(QString::fromUtf8(c.column))) << text.toStdString();
    }
}

} // namespace
} // namespace orv::test::ipnpartest
