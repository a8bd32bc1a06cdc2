// Damaged streams: every reader checks counts and lengths against what the stream holds, so a damaged
// analysis blob gives false instead of a crash, a huge allocation or fields taken from the wrong place.
// The sanitizer build runs the fuzz cases under AddressSanitizer and UndefinedBehaviorSanitizer.

#include "holter/edcEreignis.h"
#include "holter/edcKomplex.h"
#include "holter/edcPacerSpike.h"
#include "tests/holter/HolterTestSupport.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace orv;
using orv::test::hex;
using orv::test::ReadBuffer;
using orv::test::SequentialStream;
using orv::test::written;

namespace {

// A complete beat record is 52 bytes long and starts with position 1000 (e8030000), the value the
// tests look for in beats that survive. Taking the first 51 bytes thus drops just the last field.
const QByteArray kPlainBeat =
    hex("e8030000 05 56 3412 03 c8000000 1e00 1400 0a00 0c00 fbff 00000000000000000000"
        "d4fe 00000000000000000000000000000000 01");
// An event with an empty text.
const QByteArray kEvent = hex("03000000 01000001 01000000 00 07000000 2a000000 64000000 ffffffff 88130000");

// An event with a text of 10 characters.
const QByteArray kEventWithText =
    hex("03000000 01000001 0b000000") + QByteArray("abcdefghij", 11) + kEvent.right(20);

QByteArray int32(qint32 v) {
    QByteArray b(4, '\0');
    // Stream numbers are little-endian whatever the host's byte order.
    qToLittleEndian(v, b.data());
    return b;
}

// The 300 filler bytes are there whatever length is claimed, so a length up to 300 never runs out
// of data. A refusal must then come from the range check. With a shorter valid length the rest of
// the event is simply read from the filler.
QByteArray eventWithTextLength(qint32 n) {
    return hex("03000000 01000001") + int32(n) + QByteArray(300, 'x') + kEvent.right(20);
}

// The header is 17 bytes: kind, a text of length 1 that is just its terminating null, one more
// number, and the count. The stored length includes the null, so an empty text has length 1 and a
// text of ten characters has 11.
QByteArray eventListHeader(qint32 count) {
    return hex("07000000 01000000 00 00000000") + int32(count);
}

// Keeps a computed value from being optimised away.
void keepValue(qint64 v) {
    static volatile qint64 sink = 0;
    // Adding just the lowest bit keeps the sink from overflowing, which the sanitizer would report
    // as an error of the test itself.
    sink = sink + (v & 1);
}

// One damaged stream with the number of items a reader may keep from it. Two numbers are needed
// because a reader that knows the stream size can refuse a count at once, while on a pipe it finds
// out when the data ends.
struct Damaged {
    const char* name;
    QByteArray bytes;
    int readBefore;          // items appended before the damage was found
    int readBeforePipe = -1; // the same from a stream of unknown length, where counts cannot be checked
                             // up front (-1: as readBefore)
};

} // namespace

TEST(DamagedStream, BeatListGivesFalseKeepsWhatCameBeforeAndReservesNothingLarge) {
    // The count is checked against 52 bytes per beat. Three beats need 156: with 52 + 52 + 30 =
    // 134 bytes nothing is read, or two beats from a pipe. In the next case the record marked by
    // -1 brings the data to 52 + 52 + 4 + 51 = 159 bytes, so the count passes and the damage shows
    // up in the third beat, after two were appended.
    const Damaged cases[] = {
        {"count 0x7fffffff", int32(0x7fffffff) + kPlainBeat, 0, 1},
        {"count -1", int32(-1) + kPlainBeat, 0},
        {"count whose records cannot fit", int32(3) + kPlainBeat + kPlainBeat + kPlainBeat.left(30), 0, 2},
        {"record cut in the middle", int32(3) + kPlainBeat + kPlainBeat + int32(-1) + kPlainBeat.left(51), 2},
        {"extended record cut in its outside part",
         int32(2) + kPlainBeat + int32(-1) + kPlainBeat + QByteArray(15, 0), 1},
        {"count missing", hex("0100"), 0},
    };
    for (const Damaged& c : cases) {
        // Each stream is read once with a known size and once as a pipe, since the count check
        // works on the first kind alone.
        for (bool sequential : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sequential ? " (pipe)" : ""));
            TEKGKomplexList list;
            list.bFreeItems = true;
            std::unique_ptr<QIODevice> in;
            if (sequential)
                in = std::make_unique<SequentialStream>(c.bytes);
            else
                in = std::make_unique<ReadBuffer>(c.bytes);
            EXPECT_FALSE(list.Read(in.get()));
            EXPECT_EQ(list.Count(), sequential && c.readBeforePipe >= 0 ? c.readBeforePipe : c.readBefore);
            // A claimed count must not be turned into a reservation before the data has backed it
            // up; 0x7fffffff entries would take gigabytes.
            EXPECT_LE(list.Capacity(), 16);
            // The beats that were kept must be whole ones, not half-filled leftovers of the record
            // that failed.
            for (int i = 0; i < list.Count(); ++i)
                EXPECT_EQ(list.GetEKGKomplexe(i)->nPos, 1000);
        }
    }
}

// The position stands at the front of the record and could be read, yet the beat still has its
// constructor values afterwards. A failed read changes nothing, so a caller cannot mistake a
// partly filled beat for a real one.
TEST(DamagedStream, BeatCutShortIsNotPassedOffWithConstructorValues) {
    TEKGKomplex beat;
    ReadBuffer in(kPlainBeat.left(51));
    EXPECT_FALSE(beat.Read(&in));
    EXPECT_EQ(beat.nPos, -1);
    EXPECT_EQ(beat.cKlasse, 'U');
}

TEST(DamagedStream, EventTextLengthOutsideOneTo256GivesFalse) {
    for (qint32 n : {0, -1, 257, 300}) {
        SCOPED_TRACE(n);
        TEKGEreignis e;
        ReadBuffer in(eventWithTextLength(n));
        EXPECT_FALSE(e.Read(&in));
        // The fields before the text length have been read by now; they must not reach the event
        // until the whole record has proved good.
        EXPECT_EQ(e.eaTyp, -1); // unchanged
        EXPECT_TRUE(e.asText.isEmpty());
    }
    // Both ends of the allowed range are accepted: 1 is the empty text with its null, 256 the
    // longest one.
    for (qint32 n : {1, 256}) {
        TEKGEreignis e;
        ReadBuffer in(eventWithTextLength(n));
        EXPECT_TRUE(e.Read(&in)) << n;
    }
}

TEST(DamagedStream, EventListsGiveFalseKeepWhatCameBeforeAndReserveNothingLarge) {
    // The smallest event is 33 bytes. Three need 99, so 53 bytes are refused before the first
    // event is read. In the case cut in the middle, 43 + 25 = 68 bytes are enough for two smallest
    // events; the count passes, the first event is kept and the second fails.
    const Damaged cases[] = {
        {"count 0x7fffffff", eventListHeader(0x7fffffff) + kEvent, 0},
        {"count -1", eventListHeader(-1) + kEvent, 0},
        {"count whose events cannot fit", eventListHeader(3) + kEvent + kEvent.left(20), 0},
        {"event cut in the middle", eventListHeader(2) + kEventWithText + kEvent.left(25), 1},
        {"text length 0", eventListHeader(2) + kEvent + eventWithTextLength(0), 1},
        {"text length 300", eventListHeader(2) + kEvent + eventWithTextLength(300), 1},
        {"list text length 0", hex("07000000 00000000") + QByteArray(12, 0), 0},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        TEKGEreignisList list;
        list.bFreeItems = true;
        ReadBuffer in(c.bytes);
        EXPECT_FALSE(list.Read(&in));
        EXPECT_EQ(list.Count(), c.readBefore);
        EXPECT_LE(list.Capacity(), 16);
    }

    // A list of lists: the complete list stays, the damaged one is dropped with its events.
    const QByteArray good = eventListHeader(1) + kEvent;
    // In the last case the second list claims two events and holds one: 33 bytes where at least 66
    // are needed. It is refused as a whole, and the outer list keeps the one before it.
    for (const Damaged& c :
         {Damaged{"count 0x7fffffff", int32(0x7fffffff) + good, 0}, Damaged{"count -1", int32(-1) + good, 0},
          Damaged{"second list cut", int32(2) + good + eventListHeader(2) + kEvent, 1}}) {
        SCOPED_TRACE(c.name);
        TEKGEreignisListList lists;
        lists.bFreeItems = true;
        ReadBuffer in(c.bytes);
        EXPECT_FALSE(lists.Read(&in));
        EXPECT_EQ(lists.Count(), c.readBefore);
        // The flag of the outer list covers the lists, not the events in them, so each list that
        // was kept is told to free its own.
        for (int i = 0; i < lists.Count(); ++i)
            lists.GetEKGEreignisListenByIndex(i)->bFreeItems = true;
    }
}

// Positions take 4 bytes each. A count of 2 needs 8 bytes and finds 6, so nothing is read when the
// size is known, while a pipe gives the first position before the data ends.
TEST(DamagedStream, SpikeListGivesFalseKeepsWhatCameBeforeAndReservesNothingLarge) {
    test::ScopedConfigFolder config;
    const Damaged cases[] = {
        {"count 0x7fffffff", int32(0x7fffffff) + int32(5), 0, 1},
        {"count -1", int32(-1) + int32(5), 0},
        {"count whose positions cannot fit", int32(2) + int32(5) + hex("0100"), 0, 1},
    };
    for (const Damaged& c : cases) {
        for (bool sequential : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sequential ? " (pipe)" : ""));
            TPacerSpikeList list(200);
            list.bFreeItems = true;
            std::unique_ptr<QIODevice> in;
            if (sequential)
                in = std::make_unique<SequentialStream>(c.bytes);
            else
                in = std::make_unique<ReadBuffer>(c.bytes);
            EXPECT_FALSE(list.Read(in.get()));
            EXPECT_EQ(list.Count(), sequential && c.readBeforePipe >= 0 ? c.readBeforePipe : c.readBefore);
            EXPECT_LE(list.Capacity(), 16);
        }
    }
}

// Random bytes, and valid streams with random bytes changed, fed to every reader; whatever a reader
// accepts is then used (searches, sorting, writing back) the way the analysis would.
TEST(StreamFuzz, EveryReaderSurvivesRandomAndMutatedBytes) {
    // Needed by the spike lists, here and in the readers, whose constructor reads and writes
    // settings.
    test::ScopedConfigFolder config;

    // Valid streams to mutate.
    TEKGKomplexList beats;
    beats.bFreeItems = true;
    for (int i = 0; i < 6; ++i) {
        auto* k = new TEKGKomplex(QString(), quint32(i * 900), qint16(i * 30), {1, 2, 3, 4, 5, 6, 7},
                                  i % 2 == 1, 10, 0, 0);
        beats.AddEKGKomplex(k);
    }
    TEKGEreignisListList lists;
    lists.bFreeItems = true;
    // Three kinds of list, one with a text of its own, each with events whose texts are 0, 1 and 2
    // characters long, so that mutations hit length fields with different values.
    for (auto kind : {ekgeAlle, ekgePause1, ekgeManuell}) {
        auto* l = new TEKGEreignisList(kind, kind == ekgeManuell ? QStringLiteral("Notiz") : QString());
        l->bFreeItems = true;
        for (int i = 0; i < 3; ++i)
            l->Add(new TEKGEreignis(kind, QString(i, QLatin1Char('a')), i * 10, i * 10 + 3, 4, 70, 200, true,
                                    false, 0));
        lists.AddEKGEreignisList(l);
    }
    TPacerSpikeList spikes(200);
    spikes.bFreeItems = true;
    for (int p : {100, 290, 470})
        spikes.Add(new TPacerSpike(40, p));

    // One valid stream for each of the six formats read below. As each stream goes to all readers,
    // a reader also meets data that is well formed but meant for another type.
    const QByteArray seeds[] = {
        written([&](QIODevice* d) { beats.Write(d); }),
        written([&](QIODevice* d) { lists.Write(d); }),
        written([&](QIODevice* d) { lists.GetEKGEreignisListenByIndex(2)->Write(d); }),
        written([&](QIODevice* d) { lists.GetEKGEreignisListenByIndex(1)->GetEKGEreignisse(2)->Write(d); }),
        written([&](QIODevice* d) { spikes.Write(d); }),
        written([&](QIODevice* d) { beats.GetEKGKomplexe(1)->Write(d); }),
    };

    // The result of Read is ignored on purpose: after a failure the object still holds what came
    // before the damage, and the calls that follow must cope with that as well as with a complete
    // read.
    const std::vector<std::function<void(QIODevice*)>> readers = {
        [](QIODevice* in) {
            TEKGKomplexList l;
            l.bFreeItems = true;
            l.Read(in);
            for (int m = 0; m < 3; ++m)
                l.FindeKomplexAnPos(12345, m);
            l.FindeNaechstenKomplex(500, 0, l.Count());
            for (int i = 0; i < l.Count(); ++i) {
                const TEKGKomplex* k = l.GetEKGKomplexe(i);
                // Positions from a damaged stream can be anywhere in the 32-bit range. Widening
                // the first operand makes the whole addition 64-bit, so the sum itself cannot
                // overflow.
                const qint64 sum =
                    qint64(k->GetnBeginAbs()) + k->GetnEndAbs() + k->GetnOnsetAbs() + k->GetnOffsetAbs();
                keepValue(sum);
            }
            l.Sort(VergleicheKomplexZeitPos);
            // One beat is added so that the list has a last index to select even when nothing was
            // read.
            l.AddEKGKomplex(new TEKGKomplex());
            l.SetnRepraesentant(l.Count() - 1);
            written([&](QIODevice* d) { l.Write(d); });
            TPacerSpikeList s(200);
            s.bFreeItems = true;
            s.Add(new TPacerSpike(40, 300));
            s.FindKomplexe(&l);
        },
        [](QIODevice* in) {
            TEKGKomplex k;
            k.Read(in);
            written([&](QIODevice* d) { k.Write(d); });
        },
        [](QIODevice* in) {
            TEKGEreignis e;
            e.Read(in);
            (void)e.GetasBeschreibung();
            written([&](QIODevice* d) { e.Write(d); });
        },
        [](QIODevice* in) {
            TEKGEreignisList l;
            l.bFreeItems = true;
            l.Read(in);
            (void)l.GetasBeschreibung();
            // Each comparison gets a new event while the list is still in the order the one before
            // it left, and with field values taken from damaged data.
            for (auto cmp :
                 {VergleicheEreignisBetragStart, VergleicheEreignisManuellZuerst, VergleicheEreignisStart,
                  VergleicheEreignisHFAb, VergleicheEreignisDauerAuf, VergleicheEreignisDauerAb,
                  VergleicheEreignisHFAufStart, VergleicheEreignisHFAbStart}) {
                l.fnVergleich = cmp;
                l.AddEKGEreignis(new TEKGEreignis());
            }
            // Setting the limit to its present value runs the setter on the damaged list without
            // choosing a limit for it.
            l.SetnMaxEreignisse(l.GetnMaxEreignisse());
            written([&](QIODevice* d) { l.Write(d); });
        },
        [](QIODevice* in) {
            TEKGEreignisListList ll;
            ll.bFreeItems = true;
            ll.Read(in);
            for (int i = 0; i < ll.Count(); ++i)
                ll.GetEKGEreignisListenByIndex(i)->bFreeItems = true;
            (void)ll.GetEKGEreignisListen(QStringLiteral("pause"));
            written([&](QIODevice* d) { ll.Write(d); });
        },
        [](QIODevice* in) {
            TPacerSpikeList s(200);
            s.bFreeItems = true;
            s.Read(in);
            // The events go into both lists, but just a owns them; a flag on b would free them
            // twice.
            TEKGEreignisList a, b;
            a.bFreeItems = true;
            s.PSL2Event(&a, &b);
            written([&](QIODevice* d) { s.Write(d); });
        },
    };

    // The fixed seed gives the same 1500 inputs in every run, so a failure can be repeated.
    std::mt19937 rng(0x23);
    for (int round = 0; round < 1500; ++round) {
        QByteArray bytes;
        // Every third round uses up to 399 random bytes. The others change a valid stream in one
        // to four places, which gets past the first checks far more often.
        if (round % 3 == 0) {
            bytes.resize(int(rng() % 400));
            for (char& c : bytes)
                c = char(rng());
        } else {
            bytes = seeds[rng() % std::size(seeds)];
            const int changes = 1 + int(rng() % 4);
            // A truncation at position 0 leaves nothing, and the next change would then take a
            // remainder by zero; hence the test for empty bytes in the loop condition.
            for (int i = 0; i < changes && !bytes.isEmpty(); ++i) {
                const int at = int(rng() % bytes.size());
                switch (rng() % 4) {
                case 0:
                    bytes[at] = char(rng());
                    break;
                case 1:
                    bytes[at] = char(0xff);
                    break;
                case 2:
                    bytes.truncate(at);
                    break;
                default:
                    // An inserted byte shifts all fields behind it. As the top byte of a
                    // little-endian count, 0x7f makes it huge but still positive, a case the 0xff
                    // above does not give.
                    bytes.insert(at, char(rng() % 3 == 0 ? 0x7f : 0));
                    break;
                }
            }
        }
        for (const auto& read : readers) {
            ReadBuffer in(bytes);
            read(&in);
            SequentialStream pipe(bytes);
            read(&pipe);
        }
    }
    // There is nothing to compare: the test passes by getting here without a crash or a sanitizer
    // report.
    SUCCEED();
}
