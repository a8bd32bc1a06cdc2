/*
 * Checks single beats and lists of beats, from their stored bytes up to sorted insertion. The
 * stream tests compare written bytes with hex typed by hand and then read them back, so writer and
 * reader are each held to the layout. The list tests build small lists through the helpers below
 * and look at order, indices and ownership. Two ways of adding run through them: Add appends where
 * it stands, AddEKGKomplex sorts by position. A list deletes its beats only when bFreeItems is
 * set, so tests that put heap beats into a list set it first.
 */
#include "holter/edcKomplex.h"
#include "tests/holter/HolterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace orv;
using orv::test::hex;
using orv::test::ReadBuffer;
using orv::test::written;

namespace {

// A beat at a position with everything else zero, as the list reader makes them.
TEKGKomplex* beatAt(int pos) {
    // The values after the position are type 1, class 'N', template 0 and origin 1. The beat is on
    // the heap and belongs to the caller until an owning list takes it.
    auto* k =
        new TEKGKomplex(pos, 1, 'N', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false);
    return k;
}

// A list that owns its beats, at the given positions in that order.
std::unique_ptr<TEKGKomplexList> listAt(std::initializer_list<int> positions) {
    auto list = std::make_unique<TEKGKomplexList>();
    // Without this flag the list would leave the beats allocated when it goes away.
    list->bFreeItems = true;
    // Add does not sort, so a test can build a list that is out of order.
    for (int p : positions)
        list->Add(beatAt(p));
    return list;
}

// nPos 1000, type 5 "V", template 0x1234, origin 3, RR 200, end 30, begin 20, onset 10, offset 12,
// iso level -5, ST level -300, representative.
TEKGKomplex sampleBeat() {
    // The constructor takes begin before end, but the stored block has end first: 30 (1e00) comes
    // before 20 (1400). Two different values make a swap visible.
    return TEKGKomplex(1000, 5, 'V', 0x1234, 3, 200, /*nBegin*/ 20, /*nEnd*/ 30, 10, 12, -5, 0, 0, 0, 0, 0,
                       -300, 0, 0, 0, 0, 0, 0, 0, 0, true);
}

// The stored block of sampleBeat, field by field from the record layout.
const char* const kSampleBlock =
    "e8030000 | 05 | 56 | 3412 | 03 | c8000000 | 1e00 | 1400 | 0a00 | 0c00 | fbff |"
    "00000000000000000000 | d4fe | 00000000000000000000000000000000 | 01";

// Uses EXPECT throughout, so one run shows each field that differs.
void expectSameBeat(const TEKGKomplex& a, const TEKGKomplex& b) {
    EXPECT_EQ(a.nPos, b.nPos);
    EXPECT_EQ(a.byTyp, b.byTyp);
    EXPECT_EQ(a.cKlasse, b.cKlasse);
    EXPECT_EQ(a.nTemplate, b.nTemplate);
    EXPECT_EQ(a.byQuelle, b.byQuelle);
    EXPECT_EQ(a.nRR, b.nRR);
    EXPECT_EQ(a.nEnd, b.nEnd);
    EXPECT_EQ(a.nBegin, b.nBegin);
    EXPECT_EQ(a.nOnset, b.nOnset);
    EXPECT_EQ(a.nOffset, b.nOffset);
    EXPECT_EQ(a.nIsoLevel, b.nIsoLevel);
    EXPECT_EQ(a.nUnused1, b.nUnused1);
    EXPECT_EQ(a.nSTLevel, b.nSTLevel);
    EXPECT_EQ(a.nUnused2, b.nUnused2);
    EXPECT_EQ(a.bRepraesentant, b.bRepraesentant);
    EXPECT_EQ(a.bErweitert, b.bErweitert);
    // The outside analysis fields count only when both beats are extended. If just one is, the
    // flag comparison above has already failed.
    if (a.bErweitert && b.bErweitert) {
        EXPECT_EQ(a.nZeitMS, b.nZeitMS);
        EXPECT_EQ(a.nHESTyp, b.nHESTyp);
        EXPECT_EQ(a.nHESWerte, b.nHESWerte);
    }
}

// A null slot shows up as -999, a position no test uses, so it fails the comparison instead of
// crashing the test.
std::vector<int> positions(const TEKGKomplexList& list) {
    std::vector<int> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetEKGKomplexe(i) ? list.GetEKGKomplexe(i)->nPos : -999);
    return out;
}

} // namespace

// --- Byte layouts -------------------------------------------------------------------------------

TEST(BeatStream, PlainBeatIsThePacked52ByteBlockWithBeginAndEndSwappedAgainstTheConstructor) {
    const TEKGKomplex beat = sampleBeat();
    // ASSERT_TRUE in the lambda leaves only the lambda. After a failed write the test goes on, and
    // the size check below reports the short result.
    const QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(beat.Write(d)); });
    EXPECT_EQ(bytes.size(), 52);
    // Compared as spaced hex so that a failure prints both blocks byte by byte.
    EXPECT_EQ(bytes.toHex(' '), hex(kSampleBlock).toHex(' '));

    // Reads the hand-written block, not the bytes just written, so the same mistake in writer and
    // reader cannot cancel out.
    ReadBuffer in(hex(kSampleBlock));
    TEKGKomplex back;
    ASSERT_TRUE(back.Read(&in));
    expectSameBeat(back, beat);
    EXPECT_FALSE(back.bErweitert);
    // The reader must take exactly 52 bytes. In a list, one byte more or less would shift the
    // beats that follow.
    EXPECT_TRUE(in.atEnd());
}

TEST(BeatStream, ExtendedBeatHasTheMarkerAndTheOutsideAnalysisPart) {
    // HES beat code 112 at 1000 ms behind an offset of 10 samples: sample 210, "V", template 4.
    TEKGKomplex beat(QStringLiteral("HES"), 1000, 112, {0, 11, -12, 13, 0, 0, 0}, true, 10, 10, false);
    // The marker is four bytes of ff, then comes the normal 52-byte block, then 20 bytes: time
    // 1000 (e8030000), code 112 (7000) and seven 16-bit values, where -12 is f4ff. That makes 4 +
    // 52 + 20 = 76. The position is 1000 ms / 5 ms per sample + 10 = 210, stored as d2000000.
    const char* const expected =
        "ffffffff | d2000000 | 05 | 56 | 0400 | 00 | 00000000 | 0000 0000 0000 0000 0000 |"
        "00000000000000000000 | 0000 | 00000000000000000000000000000000 | 00 |"
        "e8030000 | 7000 | 0000 0b00 f4ff 0d00 0000 0000 0000";
    const QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(beat.Write(d)); });
    EXPECT_EQ(bytes.size(), 76);
    EXPECT_EQ(bytes.toHex(' '), hex(expected).toHex(' '));

    ReadBuffer in(bytes);
    // A new beat starts with bErweitert false, so the flag checked below can only come from the
    // marker in the stream.
    TEKGKomplex back;
    ASSERT_TRUE(back.Read(&in));
    EXPECT_TRUE(back.bErweitert);
    expectSameBeat(back, beat);
}

TEST(BeatStream, ReaderNeverClearsTheExtendedFlag) {
    // A beat already extended takes the 20-byte part after a plain block too.
    TEKGKomplex beat;
    // Read sets this flag when it meets the marker but does not reset it. A beat object used for a
    // second read therefore keeps expecting the 20-byte part unless the caller clears the flag.
    beat.bErweitert = true;
    // Time 1000, code 112 and the values 1 to 7, placed directly after a block that has no marker.
    const QByteArray ext = hex("e8030000 7000 0100 0200 0300 0400 0500 0600 0700");
    ReadBuffer in(hex(kSampleBlock) + ext);
    ASSERT_TRUE(beat.Read(&in));
    EXPECT_TRUE(beat.bErweitert);
    EXPECT_EQ(beat.nPos, 1000);
    EXPECT_EQ(beat.nZeitMS, 1000u);
    EXPECT_EQ(beat.nHESWerte[6], 7);
}

TEST(BeatStream, ListOfMixedBeatsReadsBackInStoredOrderWithoutSortingOrTouchingTheRepresentative) {
    TEKGKomplexList list;
    list.bFreeItems = true;
    list.Add(new TEKGKomplex(sampleBeat()));
    list.Add(new TEKGKomplex(QStringLiteral("HES"), 600, 70, {1, 2, 3, 4, 5, 6, 7}, true, 10, 0, 0));
    list.Add(beatAt(50)); // out of order on purpose: the reader keeps the stored order
    const QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(list.Write(d)); });
    // A 4-byte count, then a plain, an extended and a plain beat: 184 bytes.
    EXPECT_EQ(bytes.size(), 4 + 52 + 76 + 52);
    EXPECT_EQ(bytes.left(4), hex("03000000"));

    TEKGKomplexList back;
    back.bFreeItems = true;
    // Index 7 lies outside the three beats to come, so a reader that set the index itself would be
    // noticed.
    back.SetnRepraesentant(7);
    ReadBuffer in(bytes);
    ASSERT_TRUE(back.Read(&in));
    // Must be an ASSERT: the loop dereferences the beats, and an index past the end gives null.
    ASSERT_EQ(back.Count(), 3);
    for (int i = 0; i < 3; ++i)
        expectSameBeat(*back.GetEKGKomplexe(i), *list.GetEKGKomplexe(i));
    // The first beat read carries the representative flag, yet the list's index stays 7. Reading
    // does not derive the index from the flags.
    EXPECT_EQ(back.GetnRepraesentant(), 7);
    EXPECT_TRUE(back.GetEKGKomplexe(0)->bRepraesentant);

    // Read appends; AddEKGKomplex afterwards sorts the whole list first.
    ReadBuffer again(bytes);
    ASSERT_TRUE(back.Read(&again));
    EXPECT_EQ(back.Count(), 6);
    back.AddEKGKomplex(beatAt(700));
    // Both reads gave 1000, 130, 50, and the added 700 falls between them once sorted. 130 is the
    // beat at 600 ms: 600 / 5 + 10.
    EXPECT_EQ(positions(back), (std::vector<int>{50, 50, 130, 130, 700, 1000, 1000}));
}

TEST(BeatStream, EmptyListIsFourZeroBytes) {
    TEKGKomplexList list;
    const QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(list.Write(d)); });
    EXPECT_EQ(bytes, hex("00000000"));
    ReadBuffer in(bytes);
    TEKGKomplexList back;
    ASSERT_TRUE(back.Read(&in));
    EXPECT_EQ(back.Count(), 0);
}

TEST(BeatStream, PlainBeatAtPositionMinusOneGoesOutExtendedSoTheListStaysReadable) {
    // Written plain, its position would read as the marker and every later beat would be misread.
    auto list = listAt({-1, 20});
    const QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(list->Write(d)); });
    // The beat at -1 takes 76 bytes although it was made as a plain one; the beat at 20 keeps its
    // 52.
    EXPECT_EQ(bytes.size(), 4 + 76 + 52);
    TEKGKomplexList back;
    back.bFreeItems = true;
    ReadBuffer in(bytes);
    ASSERT_TRUE(back.Read(&in));
    EXPECT_EQ(positions(back), (std::vector<int>{-1, 20}));
    EXPECT_EQ(back.GetEKGKomplexe(1)->cKlasse, 'N');
}

TEST(BeatStream, NullStreamGivesFalse) {
    TEKGKomplex beat;
    TEKGKomplexList list;
    EXPECT_FALSE(beat.Write(nullptr));
    EXPECT_FALSE(beat.Read(nullptr));
    EXPECT_FALSE(list.Write(nullptr));
    EXPECT_FALSE(list.Read(nullptr));
}

// --- Beat fields --------------------------------------------------------------------------------

TEST(Beat, ConstructorsSetTheirValues) {
    const TEKGKomplex d;
    // The default position -1 has the same bytes as the marker of an extended beat.
    EXPECT_EQ(d.nPos, -1);
    EXPECT_EQ(d.cKlasse, 'U');
    EXPECT_FALSE(d.bErweitert || d.bRepraesentant || d.bVorzeitig || d.bMarkiert);

    const TEKGKomplex k = sampleBeat();
    EXPECT_EQ(k.nBegin, 20);
    EXPECT_EQ(k.nEnd, 30);
    // Begin and onset are distances back from the position, offset and end distances forward: 1000
    // - 20 = 980 and 1000 - 10 = 990, but 1000 + 12 = 1012 and 1000 + 30 = 1030.
    EXPECT_EQ(k.GetnBeginAbs(), 980);
    EXPECT_EQ(k.GetnOnsetAbs(), 990);
    EXPECT_EQ(k.GetnOffsetAbs(), 1012);
    EXPECT_EQ(k.GetnEndAbs(), 1030);
}

TEST(Beat, OutsideAnalysisCodesGiveTypeClassAndTemplate) {
    struct Case {
        qint16 code;
        quint8 typ;
        char klasse;
        quint16 templ;
    };
    // For the 'V' codes listed, the template is the code without its hundred, minus 8: 10 gives 2,
    // 60 gives 52, 112 gives 4. Codes just outside a known range, such as 6, 61 or -1, fall back
    // to type 13, 'U', template 3. 80 and 180 give zero for all three.
    const Case cases[] = {
        {0, 13, 'U', 1},   {100, 13, 'U', 1}, {1, 1, 'N', 1},    {102, 1, 'N', 2}, {3, 1, 'N', 3},
        {104, 1, 'N', 10}, {5, 0, 'A', 5},    {105, 0, 'A', 5},  {10, 5, 'V', 2},  {60, 5, 'V', 52},
        {110, 5, 'V', 2},  {112, 5, 'V', 4},  {160, 5, 'V', 52}, {65, 12, 'P', 1}, {165, 12, 'P', 1},
        {70, 2, 'S', 1},   {170, 2, 'S', 1},  {80, 0, 0, 0},     {180, 0, 0, 0},   {6, 13, 'U', 3},
        {61, 13, 'U', 3},  {106, 13, 'U', 3}, {161, 13, 'U', 3}, {-1, 13, 'U', 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const TEKGKomplex k(QString(), 1000, c.code, {}, true, 10, 10, false);
        EXPECT_EQ(k.nPos, 210);
        EXPECT_EQ(k.byTyp, c.typ);
        EXPECT_EQ(k.cKlasse, c.klasse);
        EXPECT_EQ(k.nTemplate, c.templ);
        EXPECT_EQ(k.nHESTyp, c.code);
    }
    // The time divides as unsigned: the largest time lands far into the recording, not before it.
    const TEKGKomplex late(QString(), 0xffffffffu, 1, {}, false, 10, 0, 0);
    // 4294967295 / 5 = 858993459, plus the offset 10. Taken as signed the time would be -1, and
    // the beat would land at 10.
    EXPECT_EQ(late.nPos, 10 + 858993459);
    EXPECT_FALSE(late.bErweitert);
}

TEST(Beat, ClassLettersAndCategories) {
    // A letter of 0 means that the type has no class, which also holds for values outside the
    // range such as -1.
    const std::vector<std::pair<int, char>> types = {{0, 'A'},  {1, 'N'},  {2, 'S'}, {3, 0},
                                                     {4, 0},    {5, 'V'},  {6, 0},   {11, 0},
                                                     {12, 'P'}, {13, 'U'}, {14, 0},  {-1, 0}};
    for (auto [code, letter] : types)
        EXPECT_EQ(classLetterOfType(code), letter) << code;

    // The letters stand in the order of the category values 0 to 5, so reordering the enum breaks
    // this test.
    const char letters[] = {'N', 'S', 'V', 'U', 'A', 'P'};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Kat2Class(_TKategorie(k)), letters[k]);
        EXPECT_EQ(Class2Kat(letters[k]), _TKategorie(k));
    }
    // Outside the six pairs both directions fall back to U, so an unknown letter does not survive
    // the round trip: 'X' becomes katU and then 'U'.
    EXPECT_EQ(Kat2Class(_TKategorie(6)), 'U');
    EXPECT_EQ(Kat2Class(_TKategorie(-1)), 'U');
    EXPECT_EQ(Class2Kat('X'), katU);
    EXPECT_EQ(Class2Kat(0), katU);
}

TEST(Beat, ComparatorsOrderNullFirstAndTimesUnsigned) {
    TEKGKomplex a, b;
    a.nPos = -5;
    b.nPos = 7;
    EXPECT_EQ(VergleicheKomplexPos(nullptr, nullptr), 0);
    EXPECT_EQ(VergleicheKomplexPos(nullptr, &a), -1);
    EXPECT_EQ(VergleicheKomplexPos(&a, nullptr), 1);
    // Positions compare as signed numbers, -5 before 7, unlike the times below.
    EXPECT_EQ(VergleicheKomplexPos(&a, &b), -1);
    EXPECT_EQ(VergleicheKomplexPos(&b, &a), 1);
    EXPECT_EQ(VergleicheKomplexPos(&a, &a), 0);

    EXPECT_EQ(VergleicheKomplexZeitPos(nullptr, nullptr), 0);
    EXPECT_EQ(VergleicheKomplexZeitPos(nullptr, &a), -1);
    EXPECT_EQ(VergleicheKomplexZeitPos(&a, nullptr), 1);
    a.nZeitMS = 0x80000000u; // above 2^31: later, not earlier
    b.nZeitMS = 1;
    EXPECT_EQ(VergleicheKomplexZeitPos(&a, &b), 1);
    b.nZeitMS = a.nZeitMS;
    EXPECT_EQ(VergleicheKomplexZeitPos(&a, &b), -1); // equal times: by position
}

// --- Searches -----------------------------------------------------------------------------------

TEST(BeatList, FindeKomplexAnPosNeverGoesBeyondCountMinusTwo) {
    // The expected index is that of the first beat not below pos, held to at most count - 2 and at
    // least 0. With five beats, 41 belongs to index 4 but gives 3. An empty list also gives 0, so
    // the result alone does not prove that a beat is there.
    struct Case {
        std::vector<int> beats;
        int pos;
        int mode;
        int expected;
    };
    // Beats here have begin 0 and end 0 unless the mode needs them (set below).
    const Case cases[] = {
        {{}, 15, 0, 0},
        {{10}, 15, 0, 0},
        {{10, 20, 30}, 15, 0, 1},
        {{10, 20, 30}, 20, 0, 1},
        {{10, 20, 30}, 5, 0, 0},
        {{10, 20, 30}, 35, 0, 1},
        {{10, 20, 30, 40, 50}, 41, 0, 3},
        {{10, 20, 30, 40, 50}, 30, 0, 2},
        {{10, 20, 30, 40, 50}, 60, 0, 3},
        {{10, 20, 30, 40, 50}, 6, 1, 1},  // begins 5, 15, ...: first begin not below 6 is 15
        {{10, 20, 30, 40, 50}, 26, 2, 2}, // ends 13, 23, 33, ...
    };
    for (const Case& c : cases) {
        TEKGKomplexList list;
        list.bFreeItems = true;
        for (int p : c.beats) {
            TEKGKomplex* k = beatAt(p);
            // Mode 1 compares position minus begin, mode 2 position plus end, and mode 0 ignores
            // both. Looking for 6 finds index 1 by begin (5, 15, ...), where the position alone
            // would give 0.
            k->nBegin = 5;
            k->nEnd = 3;
            list.Add(k);
        }
        EXPECT_EQ(list.FindeKomplexAnPos(c.pos, c.mode, 0), c.expected)
            << "pos " << c.pos << " mode " << c.mode << " count " << c.beats.size();
    }
}

TEST(BeatList, FindeNaechstenKomplexGivesTheLastMatchingPair) {
    auto list = listAt({10, 20, 20, 30});
    struct Case {
        int pos, von, bis, expected;
    };
    // The result is the last i from von up to, but not including, bis with beat i <= pos <= beat i
    // + 1. For 20 the pairs at 0, 1 and 2 all match, so 0..3 gives 2 and 0..2 gives 1. Bounds
    // outside the list are cut to it, and an empty or reversed range gives -1.
    const Case cases[] = {
        {20, 0, 3, 2},  {20, -1, 99, 2}, {15, 0, 3, 0},  {25, 0, 3, 2}, {30, 0, 3, 2}, {5, 0, 3, -1},
        {35, 0, 3, -1}, {20, 2, 2, -1},  {20, 3, 1, -1}, {20, 0, 1, 0}, {20, 0, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list->FindeNaechstenKomplex(c.pos, c.von, c.bis), c.expected)
            << c.pos << " " << c.von << ".." << c.bis;
    EXPECT_EQ(TEKGKomplexList().FindeNaechstenKomplex(5, 0, 0), -1);
}

// --- Indices, representative, freeing -----------------------------------------------------------

TEST(BeatList, RepresentativeRules) {
    auto list = listAt({10, 20, 30});
    list->SetnRepraesentant(0);
    EXPECT_TRUE(list->GetEKGKomplexe(0)->bRepraesentant);
    // Moving the index also takes the flag off the beat that had it before.
    list->SetnRepraesentant(2);
    EXPECT_FALSE(list->GetEKGKomplexe(0)->bRepraesentant);
    EXPECT_FALSE(list->GetEKGKomplexe(1)->bRepraesentant);
    EXPECT_TRUE(list->GetEKGKomplexe(2)->bRepraesentant);
    EXPECT_EQ(list->GetekgkRepraesentant(), list->GetEKGKomplexe(2));

    // Setting -1 drops the index but leaves the flag on the beat, so flag and index can disagree
    // afterwards.
    list->SetnRepraesentant(-1);
    EXPECT_EQ(list->GetnRepraesentant(), -1);
    EXPECT_TRUE(list->GetEKGKomplexe(2)->bRepraesentant);
    EXPECT_EQ(list->GetekgkRepraesentant(), nullptr);

    // A representative beat added becomes the representative at its new index.
    TEKGKomplex* rep = beatAt(15);
    rep->bRepraesentant = true;
    list->AddEKGKomplex(rep);
    EXPECT_EQ(list->GetnRepraesentant(), 1);
    EXPECT_EQ(list->GetekgkRepraesentant(), rep);
    // The beat at 30 moved from index 2 to 3 when 15 was inserted. It loses its old flag even
    // though the index was -1 at that moment.
    EXPECT_FALSE(list->GetEKGKomplexe(3)->bRepraesentant);
}

TEST(BeatList, IndexSettersKeepTheirRanges) {
    auto list = listAt({10, 20, 30});
    // The current index takes -1 as "none" and any index in the list; other values leave it as it
    // was.
    list->SetnAktKomplex(-1);
    EXPECT_EQ(list->GetnAktKomplex(), -1);
    list->SetnAktKomplex(3);
    EXPECT_EQ(list->GetnAktKomplex(), -1);
    list->SetnAktKomplex(2);
    EXPECT_EQ(list->GetnAktKomplex(), 2);

    // Unlike the current index, the start index ignores -1.
    list->SetnStartKomplex(1);
    list->SetnStartKomplex(-1);
    EXPECT_EQ(list->GetnStartKomplex(), 1);
    list->SetnEndeKomplex(2);
    list->SetnEndeKomplex(3);
    EXPECT_EQ(list->GetnEndeKomplex(), 2);
    list->SetnStatus(-77);
    EXPECT_EQ(list->GetnStatus(), -77);

    EXPECT_EQ(list->GetEKGKomplexe(-1), nullptr);
    EXPECT_EQ(list->GetEKGKomplexe(3), nullptr);
    EXPECT_EQ(TEKGKomplexList(QStringLiteral("V")).asName, QStringLiteral("V"));
}

TEST(BeatList, FreeItemsLeavesTheCountWithNullSlots) {
    auto list = listAt({10, 20, 30});
    list->FreeItems();
    // The slots stay, so callers that loop up to Count must expect null.
    EXPECT_EQ(list->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->GetEKGKomplexe(i), nullptr);
    EXPECT_EQ(list->FindeKomplexAnPos(20, 0), -1); // the search cannot look at a freed beat
    // A list without bFreeItems leaves its beats alone (the sanitizer build checks both ways).
    TEKGKomplex kept;
    {
        TEKGKomplexList refs;
        refs.Add(&kept);
    }
    EXPECT_EQ(kept.nPos, -1);
}

TEST(BeatListList, AddressedByRowTimes55PlusColumn) {
    TEKGKomplexListList table;
    table.bFreeItems = true;
    // Four rows of 55 lists, each named after its index: row 1, column 3 is 55 + 3 = 58, and row 4
    // starts at 220, just past the end.
    for (int i = 0; i < 220; ++i)
        table.Add(new TEKGKomplexList(QString::number(i)));
    EXPECT_EQ(table.GetEKGKomplexListen(1, 3)->asName, QStringLiteral("58"));
    EXPECT_EQ(table.GetEKGKomplexListen(3, 54)->asName, QStringLiteral("219"));
    EXPECT_EQ(table.GetEKGKomplexListen(4, 0), nullptr);
    EXPECT_EQ(table.GetEKGKomplexListen(0, -1), nullptr);
    // The list at this place exists but is empty, so its beat 0 is null too.
    EXPECT_EQ(table.GetEKGKomplexe(1, 3, 0), nullptr);

    auto* replacement = new TEKGKomplexList(QStringLiteral("neu"));
    // The table frees its lists, but the beat inside is freed only if this list owns it as well.
    replacement->bFreeItems = true;
    replacement->Add(beatAt(5));
    // Setting a slot does not free the list that was there, so it is deleted first.
    delete table.GetEKGKomplexListen(2, 0);
    table.SetEKGKomplexListen(2, 0, replacement);
    EXPECT_EQ(table.GetEKGKomplexe(2, 0, 0)->nPos, 5);
    // If this call stored the list a second time, FreeItems below would delete it twice.
    table.SetEKGKomplexListen(4, 0, replacement); // outside: nothing happens
    EXPECT_EQ(table.Count(), 220);

    table.FreeItems();
    EXPECT_EQ(table.Count(), 220);
    EXPECT_EQ(table.GetEKGKomplexListen(2, 0), nullptr);
}

// --- Sorted insertion ---------------------------------------------------------------------------

TEST(BeatList, EqualPositionLandsAfterTheBeatsAlreadyThere) {
    TEKGKomplexList list;
    list.bFreeItems = true;
    // Kept as pointers because two beats at 20 cannot be told apart by position.
    TEKGKomplex* first = beatAt(20);
    TEKGKomplex* second = beatAt(20);
    list.AddEKGKomplex(beatAt(30));
    list.AddEKGKomplex(first);
    list.AddEKGKomplex(beatAt(10));
    list.AddEKGKomplex(second);
    EXPECT_EQ(positions(list), (std::vector<int>{10, 20, 20, 30}));
    EXPECT_EQ(list.GetEKGKomplexe(1), first);
    EXPECT_EQ(list.GetEKGKomplexe(2), second);
    // Null is ignored and takes no slot.
    list.AddEKGKomplex(nullptr);
    EXPECT_EQ(list.Count(), 4);
}

TEST(BeatList, AddEKGKomplexMatchesAppendThenStableSortWhateverCameBefore) {
    // Random mixes of sorted adds, plain appends, other sorts and deletions, against the definition.
    std::mt19937 rng(23);
    // The generator has a fixed seed, so a failing round and step come up again on the next run.
    for (int round = 0; round < 40; ++round) {
        TEKGKomplexList list;
        list.bFreeItems = true;
        // Holds the same pointers as the list but does not own them.
        std::vector<TEKGKomplex*> model;
        auto stableByPos = [](std::vector<TEKGKomplex*>& v) {
            std::stable_sort(v.begin(), v.end(),
                             [](auto* a, auto* b) { return VergleicheKomplexPos(a, b) < 0; });
        };
        for (int step = 0; step < 60; ++step) {
            const int op = int(rng() % 10);
            // Only 25 positions for up to 60 beats, so equal positions are common and the order
            // among them is really tested.
            TEKGKomplex* k = beatAt(int(rng() % 25));
            k->nZeitMS = rng() % 7;
            if (op < 6) {
                list.AddEKGKomplex(k);
                model.push_back(k);
                // The whole model is sorted, not just the new beat placed, because plain appends
                // or a sort by time may have left it out of order.
                stableByPos(model);
            } else if (op < 8) {
                list.Add(k);
                model.push_back(k);
            } else if (op == 8) {
                delete k;
                // Leaves the list ordered by time, so the next sorted add cannot rely on an
                // earlier order by position.
                list.Sort(VergleicheKomplexZeitPos);
                std::stable_sort(model.begin(), model.end(),
                                 [](auto* a, auto* b) { return VergleicheKomplexZeitPos(a, b) < 0; });
            } else {
                delete k;
                if (!model.empty()) {
                    const int i = int(rng() % model.size());
                    // Delete only removes the slot, even in an owning list. The beat is freed
                    // through the model, before its pointer is erased there.
                    list.Delete(i);
                    delete model[size_t(i)];
                    model.erase(model.begin() + i);
                }
            }
            ASSERT_EQ(list.Count(), int(model.size()));
            // Compares pointers, not values, so two equal beats in the wrong order are caught.
            for (size_t i = 0; i < model.size(); ++i)
                ASSERT_EQ(list.GetEKGKomplexe(int(i)), model[i]) << "round " << round << " step " << step;
        }
    }
}
