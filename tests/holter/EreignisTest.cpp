/*
 * Checks how ECG events are stored, ordered, capped and looked up, by comparing written streams
 * with bytes spelled out in hex and sorted lists with expected orders. Events are held by pointer,
 * and a list frees them only if bFreeItems is set, so several lists can refer to one event while a
 * single list owns it. Sorting happens when an event is added through AddEKGEreignis while
 * fnVergleich is set; plain Add just appends. A cap on a list drops events from its end, which a
 * release hook can take over so that other lists let go of them first. The last test covers the
 * bit set of event kinds and its bounds.
 */
#include "holter/edcEreignis.h"
#include "platform/MessageService.h"
#include "tests/holter/HolterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <vector>

using namespace orv;
using orv::test::hex;
using orv::test::ReadBuffer;
using orv::test::written;

namespace {

// The caller owns the event and usually hands it to a list. End and count stay -1 and the text
// empty, so events differ only in kind, start, rate, duration and the automatic flag, which the
// comparators read.
TEKGEreignis* eventOf(_TEKGEreignisArt kind, qint32 start, qint32 hf, qint32 dauer, bool automatic = true) {
    return new TEKGEreignis(kind, QString(), start, -1, -1, hf, dauer, automatic, false, 0);
}

// Kind 3, no text, count 7, rate 42, start 100, end -1, duration 5000; automatic and taken as strip.
TEKGEreignis sampleEvent(const QString& text) {
    TEKGEreignis e(ekgeMinHF, text, 100, -1, 7, 42, 5000, true, false, 0);
    // The constructor has no parameter for bStreifen, so it is set afterwards.
    e.bStreifen = true;
    return e;
}
// Its record around the text, field by field.
const char* const kEventHead = "03000000 | 01 00 00 01";
// The stream order is count, rate, start, end, duration, which differs from the constructor's
// order of start, end, count, rate, duration. Values are little-endian: 0x1388 = 5000. Head,
// length field and tail make 4 + 4 + 4 + 20 = 32 bytes without the text.
const char* const kEventTail = "07000000 | 2a000000 | 64000000 | ffffffff | 88130000";

// The argument holds the length and the text bytes; the length counts the closing zero byte too.
QByteArray eventRecord(const char* nAndText) {
    return hex(kEventHead) + hex(nAndText) + hex(kEventTail);
}

// The pointers are only borrowed. Comparing them checks the identity of the events, which also
// tells apart two events with equal values.
std::vector<TEKGEreignis*> entriesOf(const TEKGEreignisList& list) {
    std::vector<TEKGEreignis*> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetEKGEreignisse(i));
    return out;
}

} // namespace

// --- Byte layouts -------------------------------------------------------------------------------

TEST(EventStream, EmptyTextIsStoredAsOneZeroByteAndNamedByItsKind) {
    const TEKGEreignis e = sampleEvent(QString());
    const QByteArray expected = eventRecord("01000000 | 00");
    // A failed ASSERT inside the lambda leaves only the lambda, so the comparison of the bytes
    // still runs. Hex text makes a difference readable in the failure message.
    EXPECT_EQ(written([&](QIODevice* d) { ASSERT_TRUE(e.Write(d)); }).toHex(' '), expected.toHex(' '));

    ReadBuffer in(expected);
    TEKGEreignis back;
    ASSERT_TRUE(back.Read(&in));
    EXPECT_EQ(back.eaTyp, ekgeMinHF);
    EXPECT_TRUE(back.asText.isEmpty());
    // The stored text stays empty; only the description falls back to the name of the kind.
    EXPECT_EQ(back.GetasBeschreibung(), QStringLiteral("Min. HF"));
    EXPECT_EQ(back.nAnzahl, 7);
    EXPECT_EQ(back.nHF, 42);
    EXPECT_EQ(back.nStart, 100);
    EXPECT_EQ(back.nEnde, -1);
    EXPECT_EQ(back.nDauer, 5000);
    EXPECT_TRUE(back.bAuto);
    EXPECT_FALSE(back.bDrucken);
    EXPECT_TRUE(back.bStreifen);
    EXPECT_FALSE(back.bKopie);
}

TEST(EventStream, TenCharacterTextIsWindows1252WithItsZeroByte) {
    const TEKGEreignis e = sampleEvent(QStringLiteral("Größe 12 s"));
    // Ö and ß class letters take one byte each in this encoding (f6 and df), so ten characters
    // plus the zero byte give a length of 0x0b = 11. In UTF-8 the text would be two bytes longer.
    const QByteArray expected = eventRecord("0b000000 | 47 72 f6 df 65 20 31 32 20 73 00");
    const QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(e.Write(d)); });
    EXPECT_EQ(bytes.size(), 32 + 11);
    EXPECT_EQ(bytes.toHex(' '), expected.toHex(' '));
    ReadBuffer in(bytes);
    TEKGEreignis back;
    ASSERT_TRUE(back.Read(&in));
    EXPECT_EQ(back.asText, QStringLiteral("Größe 12 s"));
    EXPECT_EQ(back.GetasBeschreibung(), back.asText);
}

TEST(EventStream, TextOf300CharactersIsCutTo255) {
    const TEKGEreignis e = sampleEvent(QString(300, QLatin1Char('x')));
    // The length is 255 characters plus the zero byte = 256, stored as 00 01 00 00.
    const QByteArray expected =
        hex(kEventHead) + hex("00010000") + QByteArray(255, 'x') + '\0' + hex(kEventTail);
    const QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(e.Write(d)); });
    EXPECT_EQ(bytes.size(), 32 + 256);
    EXPECT_EQ(bytes, expected);
    ReadBuffer in(bytes);
    TEKGEreignis back;
    ASSERT_TRUE(back.Read(&in));
    EXPECT_EQ(back.asText, QString(255, QLatin1Char('x')));
    // The duration is the last field, so it comes out right only if reading consumed exactly 256
    // text bytes.
    EXPECT_EQ(back.nDauer, 5000);
}

TEST(EventStream, KindIsSignExtendedAndReadBackAsInt16) {
    const TEKGEreignis d; // kind -1
    EXPECT_EQ(written([&](QIODevice* s) { d.Write(s); }).left(4), hex("ffffffff"));
    // The stored kind is 0x000100fe = 65790; its lower 16 bits are 0x00fe = 254.
    ReadBuffer in(hex("fe000100 | 00000000 | 01000000 00 | 00000000 00000000 00000000 00000000 00000000"));
    TEKGEreignis back;
    ASSERT_TRUE(back.Read(&in));
    EXPECT_EQ(int(back.eaTyp), 254); // the upper half of the stored int32 is not part of the kind
}

// A list is stored as kind, text with its length, maximum and count, followed by its events. A
// list of lists is just a count followed by its lists, without a kind or text of its own.
TEST(EventStream, EventListAndListOfListsLayouts) {
    TEKGEreignisList pause(ekgePause1, QString());
    pause.bFreeItems = true;
    pause.SetnMaxEreignisse(20);
    pause.Add(new TEKGEreignis(sampleEvent(QString())));
    pause.Add(new TEKGEreignis(sampleEvent(QStringLiteral("Größe 12 s"))));
    const QByteArray pauseRecord = hex("07000000 | 01000000 00 | 14000000 | 02000000") +
                                   eventRecord("01000000 | 00") +
                                   eventRecord("0b000000 | 47 72 f6 df 65 20 31 32 20 73 00");
    EXPECT_EQ(written([&](QIODevice* d) { ASSERT_TRUE(pause.Write(d)); }).toHex(' '), pauseRecord.toHex(' '));

    TEKGEreignisList own(ekgeManuell, QStringLiteral("Eigene"));
    // An empty list still writes its full header: kind 0x62 = 98, length 7 for six letters and the
    // zero byte, then maximum 0 and count 0.
    const QByteArray ownRecord = hex("62000000 | 07000000 45 69 67 65 6e 65 00 | 00000000 | 00000000");
    EXPECT_EQ(written([&](QIODevice* d) { ASSERT_TRUE(own.Write(d)); }).toHex(' '), ownRecord.toHex(' '));

    // Ownership stays off here, because both lists live on the stack and must not be deleted by
    // their container.
    TEKGEreignisListList all;
    all.AddEKGEreignisList(&pause);
    all.AddEKGEreignisList(&own);
    const QByteArray allRecord = hex("02000000") + pauseRecord + ownRecord;
    const QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(all.Write(d)); });
    EXPECT_EQ(bytes.toHex(' '), allRecord.toHex(' '));

    TEKGEreignisListList back;
    // Reading creates the lists on the heap, so this container has to own them.
    back.bFreeItems = true;
    ReadBuffer in(bytes);
    ASSERT_TRUE(back.Read(&in));
    ASSERT_EQ(back.Count(), 2);
    // The first list was stored without a text, so its entry is named after its kind.
    EXPECT_EQ(back.Strings(0), QStringLiteral("Pause"));
    EXPECT_EQ(back.Strings(1), QStringLiteral("Eigene"));
    TEKGEreignisList* p = back.GetEKGEreignisListenByType(ekgePause1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetnMaxEreignisse(), 20);
    ASSERT_EQ(p->Count(), 2);
    EXPECT_EQ(p->GetEKGEreignisse(1)->asText, QStringLiteral("Größe 12 s"));
    // The ownership flag is not part of the stream, so it has to be set on each list after reading
    // or its events would leak.
    p->bFreeItems = true; // the lists read own their events
    back.GetEKGEreignisListenByIndex(1)->bFreeItems = true;

    TEKGEreignisListList empty;
    EXPECT_EQ(written([&](QIODevice* d) { ASSERT_TRUE(empty.Write(d)); }), hex("00000000"));
}

// Reading neither enforces the maximum nor restores a comparator, so the events keep their stored
// order until a comparator is set and another event is added.
TEST(EventStream, ReadListKeepsMaximumWithoutShrinkAndSortsOnlyOnceAComparatorIsSet) {
    TEKGEreignisList source(ekgeMaxRR, QString());
    source.bFreeItems = true;
    for (int d : {300, 100, 200})
        source.Add(eventOf(ekgeMaxRR, d, 60, d));
    source.SetnMaxEreignisse(5);
    QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(source.Write(d)); });
    // Maximum and count are adjacent in the list header. Replacing them as a pair keeps the
    // pattern from matching a single field with the same value elsewhere.
    bytes.replace(hex("05000000 03000000"), hex("02000000 03000000")); // a maximum below the count

    TEKGEreignisList back;
    back.bFreeItems = true;
    ReadBuffer in(bytes);
    ASSERT_TRUE(back.Read(&in));
    EXPECT_EQ(back.eaTyp, ekgeMaxRR);
    EXPECT_EQ(back.GetnMaxEreignisse(), 2);
    // The three events stay although the maximum read is 2; only later calls apply it.
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(back.fnVergleich, nullptr);

    // A maximum of 0 means no limit. Without this step the additions below would be cut back to
    // two events.
    back.SetnMaxEreignisse(0);
    back.AddEKGEreignis(eventOf(ekgeMaxRR, 50, 60, 50));
    EXPECT_EQ(back.GetEKGEreignisse(3)->nDauer, 50); // appended
    back.fnVergleich = VergleicheEreignisDauerAuf;
    // This one addition also sorts the events appended earlier: 300, 100, 200, 50 and the new 150
    // become 50, 100, 150, 200, 300.
    back.AddEKGEreignis(eventOf(ekgeMaxRR, 150, 60, 150));
    std::vector<int> d;
    for (auto* e : entriesOf(back))
        d.push_back(e->nDauer);
    EXPECT_EQ(d, (std::vector<int>{50, 100, 150, 200, 300}));
}

// --- Kinds, names, codes ------------------------------------------------------------------------

TEST(EventKinds, DisplayNamesAndHESCodes) {
    // Kinds 7, 8 and 9 share one name, so a name alone does not identify a kind. An unknown kind
    // such as 254 has an empty name.
    const std::vector<std::pair<int, QString>> names = {
        {0, QStringLiteral("Alle Ereignisse")},
        {3, QStringLiteral("Min. HF")},
        {7, QStringLiteral("Pause")},
        {8, QStringLiteral("Pause")},
        {9, QStringLiteral("Pause")},
        {14, QStringLiteral("SVES Tach. (längste)")},
        {23, QStringLiteral("Verdacht auf Vorhofflimmern/-flattern")},
        {24, QStringLiteral("Vorhofflimmern / -flattern")},
        {96, QStringLiteral("Patienten-Ereignis")},
        {97, QStringLiteral("Schrittmacher")},
        {99, QStringLiteral("Streifen")},
        {254, QString()},
    };
    for (const auto& [kind, name] : names)
        EXPECT_EQ(ereignisArtName(kind), name) << kind;
    // A list describes itself by its own text and falls back to the name of its kind only when
    // that text is empty.
    EXPECT_EQ(TEKGEreignisList(ekgeVRun, QString()).GetasBeschreibung(), QStringLiteral("VES Salve"));
    EXPECT_EQ(TEKGEreignisList(ekgeVRun, QStringLiteral("x")).GetasBeschreibung(), QStringLiteral("x"));

    // Only kinds with such a code return one; the others tested here return -1.
    EXPECT_EQ(TEKGEreignis::GetHESEreignisCode(ekgeVerdachtVorhofFlimmernFlattern), 50);
    EXPECT_EQ(TEKGEreignis::GetHESEreignisCode(ekgeVorhofFlimmernFlattern), 51);
    EXPECT_EQ(TEKGEreignis::GetHESEreignisCode(ekgeTachykardie), -1);
    EXPECT_EQ(TEKGEreignis::GetHESEreignisCode(ekgeAlle), -1);
}

TEST(Event, ConstructorsAndAssign) {
    const TEKGEreignis d;
    EXPECT_EQ(d.eaTyp, -1);
    EXPECT_EQ(d.nStart, -1);
    EXPECT_EQ(d.nEnde, -1);
    EXPECT_EQ(d.nAnzahl, -1);
    EXPECT_EQ(d.nHF, -1);
    EXPECT_EQ(d.nDauer, 0);
    EXPECT_FALSE(d.bAuto || d.bDrucken || d.byReserve || d.bStreifen || d.bKopie);

    // The five numbers differ, so a field missing from the copy would keep the default and change
    // the sum 1 + 2 + 3 + 4 + 5 = 15.
    TEKGEreignis src(ekgeVPaar, QStringLiteral("t"), 1, 2, 3, 4, 5, true, true, 9);
    src.bStreifen = true;
    src.bKopie = true;
    const TEKGEreignis copy(src);
    EXPECT_EQ(copy.eaTyp, ekgeVPaar);
    EXPECT_EQ(copy.asText, QStringLiteral("t"));
    EXPECT_EQ(copy.nStart + copy.nEnde + copy.nAnzahl + copy.nHF + copy.nDauer, 15);
    EXPECT_TRUE(copy.bAuto && copy.bDrucken && copy.bStreifen);
    EXPECT_EQ(copy.byReserve, 9);
    // bKopie belongs to the single object and is not taken over, unlike the other flags.
    EXPECT_FALSE(copy.bKopie);

    TEKGEreignis target;
    // Assigning null changes nothing, so the event keeps its default kind -1.
    target.Assign(nullptr);
    EXPECT_EQ(target.eaTyp, -1);
    // The cast picks the constructor that takes a pointer; given null, it leaves the default
    // values.
    const TEKGEreignis fromPointer(static_cast<const TEKGEreignis*>(nullptr));
    EXPECT_EQ(fromPointer.nHF, -1);
}

// --- Comparators --------------------------------------------------------------------------------

TEST(EventComparators, NullRulesMagnitudesAndSignedKeys) {
    struct Ev {
        int kind, start, hf, dauer;
        bool automatic;
    };
    struct Case {
        const char* name;
        TEKGEreignisVergleich cmp;
        Ev a, b;
        int expected;
    };
    // BetragStart compares the absolute start and then the kind; rate, duration and the automatic
    // flag do not count, hence the 0 for the pair that differs in just those. The magnitude of
    // INT_MIN is 2147483648, one more than INT_MAX, so it does not fit an int and must be formed
    // in a wider type. ManuellZuerst puts a manual event at 9000 before an automatic one at 1.
    const Case cases[] = {
        {"BetragStart -500 after 300",
         VergleicheEreignisBetragStart,
         {5, -500, 0, 0, true},
         {5, 300, 0, 0, true},
         1},
        {"BetragStart -500 before 600",
         VergleicheEreignisBetragStart,
         {5, -500, 0, 0, true},
         {5, 600, 0, 0, true},
         -1},
        {"BetragStart equal start by kind",
         VergleicheEreignisBetragStart,
         {9, -5, 0, 0, true},
         {7, 5, 0, 0, true},
         1},
        {"BetragStart equal", VergleicheEreignisBetragStart, {7, -5, 1, 2, true}, {7, 5, 3, 4, false}, 0},
        {"BetragStart most negative",
         VergleicheEreignisBetragStart,
         {7, INT_MIN, 0, 0, true},
         {7, INT_MAX, 0, 0, true},
         1},
        {"ManuellZuerst manual first",
         VergleicheEreignisManuellZuerst,
         {5, 9000, 0, 0, false},
         {5, 1, 0, 0, true},
         -1},
        {"ManuellZuerst then magnitude",
         VergleicheEreignisManuellZuerst,
         {5, -10, 0, 0, true},
         {5, 20, 0, 0, true},
         -1},
        {"ManuellZuerst then kind",
         VergleicheEreignisManuellZuerst,
         {6, 20, 0, 0, true},
         {5, -20, 0, 0, true},
         1},
        {"Start signed", VergleicheEreignisStart, {5, -500, 0, 0, true}, {5, 300, 0, 0, true}, -1},
        {"Start equal by kind", VergleicheEreignisStart, {5, 3, 0, 0, true}, {6, 3, 0, 0, true}, -1},
        {"HFAb descending", VergleicheEreignisHFAb, {5, 0, 100, 0, true}, {5, 0, 80, 0, true}, -1},
        {"HFAb signed", VergleicheEreignisHFAb, {5, 0, -1, 0, true}, {5, 0, 0, 0, true}, 1},
        {"DauerAuf ascending", VergleicheEreignisDauerAuf, {5, 0, 0, 100, true}, {5, 0, 0, 80, true}, 1},
        {"DauerAb descending", VergleicheEreignisDauerAb, {5, 0, 0, 100, true}, {5, 0, 0, 80, true}, -1},
        {"DauerAb signed", VergleicheEreignisDauerAb, {5, 0, 0, -100, true}, {5, 0, 0, 80, true}, 1},
        {"HFAufStart by rate", VergleicheEreignisHFAufStart, {5, 900, 50, 0, true}, {5, 1, 60, 0, true}, -1},
        {"HFAufStart then magnitude",
         VergleicheEreignisHFAufStart,
         {5, -900, 50, 0, true},
         {5, 100, 50, 0, true},
         1},
        {"HFAbStart by rate", VergleicheEreignisHFAbStart, {5, 1, 50, 0, true}, {5, 900, 60, 0, true}, 1},
        {"HFAbStart then magnitude",
         VergleicheEreignisHFAbStart,
         {5, -90, 60, 0, true},
         {5, 100, 60, 0, true},
         -1},
    };
    auto make = [](const Ev& e) {
        return TEKGEreignis(_TEKGEreignisArt(e.kind), QString(), e.start, -1, -1, e.hf, e.dauer, e.automatic,
                            false, 0);
    };
    for (const Case& c : cases) {
        const TEKGEreignis a = make(c.a), b = make(c.b);
        EXPECT_EQ(c.cmp(&a, &b), c.expected) << c.name;
        // Swapping the arguments must flip the sign exactly. A comparator that broke this would
        // not give a sort a consistent order.
        EXPECT_EQ(c.cmp(&b, &a), -c.expected) << c.name << " (swapped)";
    }

    // Null entries: last for five comparators, first for three.
    const std::vector<std::pair<TEKGEreignisVergleich, bool>> nullLast = {
        {VergleicheEreignisBetragStart, true}, {VergleicheEreignisManuellZuerst, true},
        {VergleicheEreignisStart, true},       {VergleicheEreignisHFAb, false},
        {VergleicheEreignisDauerAuf, false},   {VergleicheEreignisDauerAb, true},
        {VergleicheEreignisHFAufStart, true},  {VergleicheEreignisHFAbStart, false},
    };
    // The default event has -1 as kind, start and rate, yet the null rules hold regardless of its
    // values.
    const TEKGEreignis e;
    for (size_t i = 0; i < nullLast.size(); ++i) {
        const auto [cmp, last] = nullLast[i];
        EXPECT_EQ(cmp(nullptr, nullptr), 0) << i;
        EXPECT_EQ(cmp(nullptr, &e), last ? 1 : -1) << i;
        EXPECT_EQ(cmp(&e, nullptr), last ? -1 : 1) << i;
    }
}

// --- Sorted and capped lists --------------------------------------------------------------------

TEST(EventList, ComparatorGivenAfterUnsortedAppendsLeavesTheWholeListSorted) {
    // The all-events list: filled by plain appends, then given its comparator, then added to.
    TEKGEreignisList all(ekgeAlle, QString());
    all.bFreeItems = true;
    // This event is kept by pointer because it will tie with a later one of the same magnitude and
    // kind, and only the pointer shows which came first.
    TEKGEreignis* sameStartEarlier = eventOf(ekgeVSingle, 400, 0, 0);
    for (int s : {900, -300, 400, 50, -1200})
        all.Add(s == 400 ? sameStartEarlier : eventOf(ekgeVSingle, s, 0, 0));
    // Setting the comparator does not move anything; the sorting waits for the next
    // AddEKGEreignis.
    all.fnVergleich = VergleicheEreignisBetragStart;
    // Start -400 has the same magnitude as 400, so the two compare equal and the one added later
    // must stand behind.
    TEKGEreignis* sameStartLater = eventOf(ekgeVSingle, -400, 0, 0);
    all.AddEKGEreignis(sameStartLater);
    std::vector<int> starts;
    for (auto* e : entriesOf(all))
        starts.push_back(e->nStart);
    EXPECT_EQ(starts, (std::vector<int>{50, -300, 400, -400, 900, -1200}));
    EXPECT_EQ(all.GetEKGEreignisse(2), sameStartEarlier);
    EXPECT_EQ(all.GetEKGEreignisse(3), sameStartLater);

    // A new comparator reorders the whole list at the next addition.
    all.fnVergleich = VergleicheEreignisStart;
    all.AddEKGEreignis(eventOf(ekgeVSingle, 0, 0, 0));
    starts.clear();
    for (auto* e : entriesOf(all))
        starts.push_back(e->nStart);
    EXPECT_EQ(starts, (std::vector<int>{-1200, -400, -300, 0, 50, 400, 900}));
}

// Random operations run on the list and on a plain vector as its model. The vector is
// stable-sorted after each sorted addition, which defines the result the list must match however
// it gets there.
TEST(EventList, AddEKGEreignisMatchesAppendThenStableSortWhateverCameBefore) {
    const TEKGEreignisVergleich comparators[] = {VergleicheEreignisBetragStart, VergleicheEreignisHFAbStart,
                                                 VergleicheEreignisDauerAb, nullptr};
    // The seed is fixed, so a failing round and step can be run again.
    std::mt19937 rng(2323);
    for (int round = 0; round < 40; ++round) {
        TEKGEreignisList list;
        list.bFreeItems = true;
        std::vector<TEKGEreignis*> model;
        for (int step = 0; step < 60; ++step) {
            // Of ten values, 0 to 5 add through the sorting method, 6 and 7 append plainly, and 8
            // and 9 change the comparator.
            const int op = int(rng() % 10);
            // The narrow ranges (3 kinds, 21 starts, 5 rates, 5 durations) produce many ties,
            // which is where an unstable insertion would show.
            TEKGEreignis* e =
                eventOf(_TEKGEreignisArt(rng() % 3), int(rng() % 21) - 10, int(rng() % 5), int(rng() % 5));
            if (op < 6) {
                list.AddEKGEreignis(e);
                model.push_back(e);
                if (list.fnVergleich) {
                    auto cmp = list.fnVergleich;
                    std::stable_sort(model.begin(), model.end(),
                                     [cmp](auto* a, auto* b) { return cmp(a, b) < 0; });
                }
            } else if (op < 8) {
                // A plain Add leaves the list unsorted even while a comparator is set, so the next
                // sorted addition must not assume that the existing entries are in order.
                list.Add(e);
                model.push_back(e);
            } else {
                // The event was created before the operation was chosen and no list takes it here.
                delete e;
                list.fnVergleich = comparators[rng() % 4];
            }
            // The check after each step also covers the comparator change, which on its own must
            // leave the order alone.
            ASSERT_EQ(entriesOf(list), model) << "round " << round << " step " << step;
        }
    }
}

TEST(EventList, CappedListKeepsTheLargestAndDestroysTheRestWithoutAHook) {
    TEKGEreignisList rr(ekgeMaxRR, QString());
    rr.fnVergleich = VergleicheEreignisDauerAb;
    rr.SetnMaxEreignisse(20);
    // 7919 and 1000 share no factor, so the 25 values are distinct: 0, 919, 838, 757 and so on.
    std::vector<int> durations(25);
    for (int i = 0; i < 25; ++i)
        durations[size_t(i)] = (i * 7919) % 1000; // distinct, in no order
    // The comparator puts the longest duration first, so cutting the list at its end drops the
    // shortest event.
    for (int d : durations)
        rr.AddEKGEreignis(eventOf(ekgeMaxRR, d, 60, d));
    ASSERT_EQ(rr.Count(), 20);
    // Sorting through reverse iterators leaves the vector in descending order, matching the list.
    std::sort(durations.rbegin(), durations.rend());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(rr.GetEKGEreignisse(i)->nDauer, durations[size_t(i)]);
    // The five dropped were destroyed by the list (the sanitizer build reports a leak otherwise); the
    // kept ones are freed by their owner.
    rr.SetnMaxEreignisse(0);
    EXPECT_EQ(rr.Count(), 20);
    rr.SetnMaxEreignisse(18);
    EXPECT_EQ(rr.Count(), 18);
    // bFreeItems is not set on this list, so the 18 events left have to be freed by this call.
    rr.FreeItems();
    EXPECT_EQ(rr.Count(), 0);
}

TEST(EventList, CappedListHandsDroppedEventsToTheReleaseHookSoNoOtherListKeepsThem) {
    // As in the Holter record: the all-events list owns the events, the per-kind list only refers to them.
    TEKGEreignisListList lists;
    lists.bFreeItems = true;
    auto* all = new TEKGEreignisList(ekgeAlle, QString());
    all->bFreeItems = true;
    auto* rr = new TEKGEreignisList(ekgeMaxRR, QString());
    auto* strips = new TEKGEreignisList(ekgeStreifen, QString());
    lists.AddEKGEreignisList(all);
    lists.AddEKGEreignisList(rr);
    lists.AddEKGEreignisList(strips);
    int released = 0;
    // With a hook set, the list leaves the deletion to it. The event must be out of each list
    // before it is deleted, or a list would keep a dangling pointer and the owning one would free
    // it again.
    rr->setReleaseHook([&](TEKGEreignis* dropped) {
        ++released;
        // Remove returns a negative value once the event is no longer in the list, so the inner
        // loop also clears repeated entries.
        for (int i = 0; i < lists.Count(); ++i)
            while (lists.GetEKGEreignisListenByIndex(i)->Remove(dropped) >= 0) {
            }
        delete dropped;
    });
    rr->fnVergleich = VergleicheEreignisDauerAb;
    rr->SetnMaxEreignisse(20);
    for (int i = 0; i < 25; ++i) {
        // 37 and 25 share no factor, so the durations are 1000 to 1024, each once. The list of 20
        // keeps 1005 to 1024 and drops five.
        TEKGEreignis* e = eventOf(ekgeMaxRR, i, 60, 1000 + (i * 37) % 25);
        // The other two lists must get the event first. The capped list may drop the event it is
        // just given, and the hook deletes it, so adding it elsewhere afterwards would store a
        // dead pointer.
        all->Add(e);
        strips->Add(e);
        rr->AddEKGEreignis(e);
    }
    EXPECT_EQ(released, 5);
    EXPECT_EQ(rr->Count(), 20);
    EXPECT_EQ(all->Count(), 20);
    EXPECT_EQ(strips->Count(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_GE(rr->GetEKGEreignisse(i)->nDauer, 1005);
    // Destroying the lists frees each remaining event once (a dropped one would be freed twice).
}

// --- List of event lists ------------------------------------------------------------------------

TEST(EventListList, LookupByTextIgnoresCaseAndByKindFindsEachPause) {
    TEKGEreignisListList lists;
    lists.bFreeItems = true;
    for (auto kind : {ekgeAlle, ekgePause1, ekgePause2, ekgePause3, ekgeStreifen})
        lists.AddEKGEreignisList(new TEKGEreignisList(kind, QString()));
    // A null list is not added, so the count stays at five.
    lists.AddEKGEreignisList(nullptr);
    ASSERT_EQ(lists.Count(), 5);
    // The three pause lists share the text "Pause", and a lookup by text returns the first of
    // them. The other two can be told apart only by kind.
    EXPECT_EQ(lists.GetEKGEreignisListen(QStringLiteral("pause"))->eaTyp, ekgePause1);
    EXPECT_EQ(lists.GetEKGEreignisListenByType(ekgePause3)->eaTyp, ekgePause3);
    EXPECT_EQ(lists.GetEKGEreignisListenByType(ekgeManuell), nullptr);
    EXPECT_EQ(lists.GetEKGEreignisListen(QStringLiteral("Manuell")), nullptr);
    // The list is found despite the capitals, but it has no event 0, so the result is null.
    EXPECT_EQ(lists.GetEKGEreignisse(QStringLiteral("STREIFEN"), 0), nullptr);
    EXPECT_EQ(lists.GetEKGEreignisListenByIndex(5), nullptr);

    auto* replacement = new TEKGEreignisList(ekgeManuell, QStringLiteral("Ersatz"));
    replacement->Add(eventOf(ekgeManuell, 1, 1, 1));
    // The flag belongs to the replacement itself: the container deletes its lists, and this list
    // in turn deletes its event.
    replacement->bFreeItems = true;
    // Setting an entry does not delete the list it replaces. The old pointer has to be fetched
    // beforehand and deleted here, or it would leak.
    TEKGEreignisList* old = lists.GetEKGEreignisListen(QStringLiteral("Streifen"));
    lists.SetEKGEreignisListen(QStringLiteral("streifen"), replacement);
    delete old;
    EXPECT_EQ(lists.Strings(4), QStringLiteral("Streifen")); // the text stays
    // The replacement is found under the old text, not under its own "Ersatz", because the entry's
    // text is kept apart from the list.
    EXPECT_EQ(lists.GetEKGEreignisse(QStringLiteral("Streifen"), 0)->nStart, 1);
    lists.SetEKGEreignisListen(QStringLiteral("fehlt"), nullptr); // no such entry: nothing happens
    lists.SetEKGEreignisListenByIndex(9, nullptr);
    EXPECT_EQ(lists.Count(), 5);

    lists.FreeItems();
    EXPECT_EQ(lists.Count(), 0);
}

// --- Event-kind set -----------------------------------------------------------------------------

TEST(EventKindSet, BitsBoundsAndByteImage) {
    // The recorder must exist before the first set is created, since a set reports unsuitable
    // bounds from its constructor.
    RecordingMessageService boxes;
    TEKGEreignisArten set;
    EXPECT_FALSE(set.Contains(_TEKGEreignisArt(0)));
    EXPECT_FALSE(set.Contains(_TEKGEreignisArt(256)));
    // Values outside 1 to 255 are ignored on insertion, so the set still equals an empty one.
    set << _TEKGEreignisArt(0) << _TEKGEreignisArt(256) << _TEKGEreignisArt(-1);
    EXPECT_EQ(set, TEKGEreignisArten());

    set << ekgeMinRR << ekgePause2 << _TEKGEreignisArt(255);
    EXPECT_TRUE(set.Contains(ekgeMinRR));
    EXPECT_TRUE(set.Contains(ekgePause2));
    EXPECT_TRUE(set.Contains(_TEKGEreignisArt(255)));
    EXPECT_FALSE(set.Contains(ekgeMaxRR));
    // With kind 255 present the top bit of the last byte is set; 256 would belong to a byte past
    // the 32 and must still read as absent.
    EXPECT_FALSE(set.Contains(_TEKGEreignisArt(256)));
    // Kind k is bit k % 8 of byte k / 8. Kind 8 is therefore bit 0 of byte 1, and kind 255 is bit
    // 7 of byte 31.
    std::array<quint8, 32> image{};
    image[0] = 0x02;  // kind 1
    image[1] = 0x01;  // kind 8
    image[31] = 0x80; // kind 255
    EXPECT_EQ(set.bytes(), image);

    const TEKGEreignisArten copy(set);
    TEKGEreignisArten assigned;
    assigned = copy;
    // Going through the reference makes the next line a self-assignment, which must leave the
    // bytes intact.
    const TEKGEreignisArten& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.bytes(), image);
    EXPECT_EQ(TEKGEreignisArten::fromBytes(reinterpret_cast<const char*>(image.data()), 32), set);
    // Clearing the original must not reach the copy, so each set has to hold its own bytes.
    set.Clear();
    EXPECT_EQ(set, TEKGEreignisArten());
    EXPECT_TRUE(copy.Contains(ekgeMinRR));

    EXPECT_EQ(boxes.count(), 0); // the bounds 1 .. 255 always fit
    // An upper bound of 256 is one too many. The constructor reports it in one message box, with
    // the type name and bounds in the text, and the object is still created.
    SuperSet<_TEKGEreignisArt, 0, 256> tooWide;
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("SuperSet<_TEKGEreignisArt,0,256>: Bereichsgrenzen überschritten!"));
    EXPECT_EQ(TEKGEreignisArten::typeName(), QStringLiteral("SuperSet<_TEKGEreignisArt,1,255>"));
}
