/*
 * Checks the list of pacemaker spikes from its settings to the events made from it. A list derives
 * a window in samples from a registry value and the sampling rate; each spike is built with that
 * window and looks for the first beat that follows it within the window. The list repeats this
 * search for its spikes in turn, carrying the last match on as the next starting point, and can
 * turn the spikes into events shared by two event lists. Tests that build a spike list first set
 * up a settings folder of their own, since the constructor reads the registry and writes a missing
 * default back.
 */
#include "holter/edcEreignis.h"
#include "holter/edcKomplex.h"
#include "holter/edcPacerSpike.h"
#include "platform/Registry.h"
#include "tests/holter/HolterTestSupport.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace orv;
using orv::test::hex;
using orv::test::ReadBuffer;
using orv::test::ScopedConfigFolder;
using orv::test::written;

namespace {

const QString kPacerSpikeBasis = QStringLiteral("\\SOFTWARE\\Orvelle\\Ravenn24\\Einstellungen\\Basis");

// Beats at 100, 300, 500, owned by the list.
std::unique_ptr<TEKGKomplexList> beats100300500() {
    auto list = std::make_unique<TEKGKomplexList>();
    // With this flag the list deletes its beats, so the unique_ptr in the caller frees everything.
    list->bFreeItems = true;
    for (int p : {100, 300, 500}) {
        auto* k = new TEKGKomplex();
        k->nPos = p;
        list->Add(k);
    }
    return list;
}

} // namespace

// The window in samples is the setting times the rate over 1000: 200 * 200 / 1000 = 40.
TEST(PacerSpikeList, WindowFromTheSettingWithItsDefaultWrittenBack) {
    ScopedConfigFolder config;
    TPacerSpikeList list(200);
    EXPECT_EQ(list.GetnPlausIntPSRMS(), 200);
    EXPECT_EQ(list.GetnPlausIntSamples(), 40);
    // Opened read-only, so the value found here must have been written by the constructor above.
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(kPacerSpikeBasis));
    EXPECT_EQ(reg.readInteger(QStringLiteral("nPlausIntPSRMS")), 200);

    // Either setter recomputes the window: 100 at rate 200 gives 20 samples, and the same 100 at
    // rate 1000 gives 100.
    list.SetnPlausIntPSRMS(100);
    EXPECT_EQ(list.GetnPlausIntSamples(), 20);
    list.SetnAbtastRate(1000);
    EXPECT_EQ(list.GetnPlausIntSamples(), 100);

    Registry writer;
    ASSERT_TRUE(writer.openKey(kPacerSpikeBasis, true));
    // A value already stored wins over the default: 150 * 200 / 1000 = 30 for a newly built list.
    writer.writeInteger(QStringLiteral("nPlausIntPSRMS"), 150);
    EXPECT_EQ(TPacerSpikeList(200).GetnPlausIntSamples(), 30);
}

// A settings folder that cannot exist (a file stands in its place): the run keeps its settings in
// memory and starts from the defaults, so the window is the default one.
TEST(PacerSpikeList, StoreThatCannotBeWrittenGivesTheDefaultWindow) {
    ScopedConfigFolder config;
    QFile blocker(config.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path runs through a plain file, so no folder can be created there, whatever rights the
    // test runs with.
    Registry::setConfigFolder(config.path() + QStringLiteral("/file/below"));
    const TPacerSpikeList list(200);
    EXPECT_EQ(list.GetnPlausIntPSRMS(), 200);
    EXPECT_EQ(list.GetnPlausIntSamples(), 40);
}

// The stream is a count followed by one position per spike, each a little-endian 32-bit number.
// Neither the window nor the matched beat is stored, so both have to come from the reading side.
TEST(PacerSpikeStream, CountAndPositions) {
    ScopedConfigFolder config;
    TPacerSpikeList list(200);
    list.bFreeItems = true;
    EXPECT_EQ(written([&](QIODevice* d) { ASSERT_TRUE(list.Write(d)); }), hex("00000000"));
    for (int p : {1000, -1, 0x01020304})
        list.Add(new TPacerSpike(list.GetnPlausIntSamples(), p));
    const QByteArray expected = hex("03000000 | e8030000 | ffffffff | 04030201");
    const QByteArray bytes = written([&](QIODevice* d) { ASSERT_TRUE(list.Write(d)); });
    EXPECT_EQ(bytes.toHex(' '), expected.toHex(' '));

    TPacerSpikeList back(200);
    back.bFreeItems = true;
    // A window other than the writer's (20 instead of 40) shows where the spikes that are read
    // take theirs from.
    back.SetnPlausIntPSRMS(100);
    ReadBuffer in(bytes);
    ASSERT_TRUE(back.Read(&in));
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.GetPacerSpikes(2)->nSpikePos, 0x01020304);
    EXPECT_EQ(back.GetPacerSpikes(0)->nPlausInt, 20); // the list's window when read
    EXPECT_EQ(back.GetPacerSpikes(0)->nKomplexIndex, -1);
    EXPECT_EQ(back.GetPacerSpikes(3), nullptr);

    // Reading does not clear the list first: a stream with count 0 succeeds and the three spikes
    // stay.
    ReadBuffer empty(hex("00000000"));
    ASSERT_TRUE(back.Read(&empty));
    EXPECT_EQ(back.Count(), 3);
}

// A beat matches when it lies 0 to 40 samples after the spike, both the search start and the
// window being inputs. Beat 0 cannot match, as a match also needs the beat before it; a negative
// start therefore ends up at beat 1.
TEST(PacerSpike, FindKomplexTakesTheFirstBeatWithinTheWindow) {
    const auto beats = beats100300500();
    struct Case {
        int spike, von, expected;
    };
    const Case cases[] = {
        {280, 0, 1},                              // beat 300, 20 samples on
        {260, 0, 1},                              // exactly the window
        {250, 0, -1},                             // the next beat is 50 samples away
        {90, 0, -1},                              // beat 0 has no predecessor, beat 1 is 210 samples away
        {480, 0, 2},  {480, 2, 2},  {280, 2, -1}, // from 2 on, beat 300 is not looked at; 500 is too far
        {501, 0, -1}, {280, 3, -1}, {280, -5, 1},
    };
    for (const Case& c : cases) {
        TPacerSpike spike(40, c.spike);
        EXPECT_EQ(spike.FindKomplex(beats.get(), c.von), c.expected) << c.spike << " from " << c.von;
        EXPECT_EQ(spike.nKomplexIndex, c.expected);
        // Index, beat and predecessor change together: either all three describe one match or they
        // are -1 and two null pointers.
        if (c.expected >= 0) {
            EXPECT_EQ(spike.ekgkKomplex, beats->GetEKGKomplexe(c.expected));
            EXPECT_EQ(spike.ekgkVorgaenger, beats->GetEKGKomplexe(c.expected - 1));
        } else {
            EXPECT_EQ(spike.ekgkKomplex, nullptr);
            EXPECT_EQ(spike.ekgkVorgaenger, nullptr);
        }
    }
    // A search beyond the last index clears an earlier result.
    TPacerSpike spike(40, 280);
    ASSERT_EQ(spike.FindKomplex(beats.get(), 0), 1);
    EXPECT_EQ(spike.FindKomplex(beats.get(), 3), -1);
    EXPECT_EQ(spike.ekgkKomplex, nullptr);
    // Without a beat list the search reports no match and does not fail in another way.
    EXPECT_EQ(spike.FindKomplex(nullptr, 0), -1);
}

// Spikes are expected in ascending order. The miss at 250 does not move the starting point, so 470
// still finds beat 2 (30 samples on). After that 290 misses beat 1, although it is just 10 samples
// away, because the search no longer goes back to it.
TEST(PacerSpikeList, FindKomplexeSearchesOnFromTheLastMatch) {
    ScopedConfigFolder config;
    const auto beats = beats100300500();
    TPacerSpikeList list(200); // window 40
    list.bFreeItems = true;
    for (int p : {280, 250, 470, 290})
        list.Add(new TPacerSpike(list.GetnPlausIntSamples(), p));
    EXPECT_FALSE(list.FindKomplexe(nullptr));
    ASSERT_TRUE(list.FindKomplexe(beats.get()));
    EXPECT_EQ(list.GetPacerSpikes(0)->nKomplexIndex, 1);
    EXPECT_EQ(list.GetPacerSpikes(1)->nKomplexIndex, -1);
    EXPECT_EQ(list.GetPacerSpikes(2)->nKomplexIndex, 2);
    // Out of order: the search starts at beat 2 and finds nothing.
    EXPECT_EQ(list.GetPacerSpikes(3)->nKomplexIndex, -1);
}

TEST(PacerSpikeList, PSL2EventAppendsOnePacemakerEventPerSpikeToBothLists) {
    ScopedConfigFolder config;
    TPacerSpikeList spikes(200);
    spikes.bFreeItems = true;
    spikes.Add(new TPacerSpike(40, 1000));
    spikes.Add(new TPacerSpike(40, 20));
    TEKGEreignisList all(ekgeAlle, QString());
    // Both lists will hold the same event objects, so just this one may own them; with the flag
    // set on both, each event would be deleted twice.
    all.bFreeItems = true;
    all.fnVergleich = VergleicheEreignisBetragStart; // appended unsorted all the same
    TEKGEreignisList pacer(ekgeSchrittmacher, QString());
    pacer.SetnMaxEreignisse(1); // and not capped

    // Both targets are checked before anything is appended, so a missing one leaves the other list
    // empty as well.
    EXPECT_FALSE(spikes.PSL2Event(nullptr, &pacer));
    EXPECT_FALSE(spikes.PSL2Event(&all, nullptr));
    EXPECT_EQ(all.Count() + pacer.Count(), 0);

    ASSERT_TRUE(spikes.PSL2Event(&all, &pacer));
    ASSERT_EQ(all.Count(), 2);
    ASSERT_EQ(pacer.Count(), 2);
    const TEKGEreignis* e = all.GetEKGEreignisse(0);
    EXPECT_EQ(pacer.GetEKGEreignisse(0), e);
    EXPECT_EQ(e->eaTyp, ekgeSchrittmacher);
    EXPECT_TRUE(e->asText.isEmpty());
    // Positions are stored negated and the event spans five samples: a spike at 1000 runs from
    // -1000 to -1005, one at 20 starts at -20.
    EXPECT_EQ(e->nStart, -1000);
    EXPECT_EQ(e->nEnde, -1005);
    EXPECT_EQ(e->nAnzahl, 5);
    EXPECT_EQ(e->nHF, -1);
    EXPECT_EQ(e->nDauer, -1);
    EXPECT_TRUE(e->bAuto);
    EXPECT_FALSE(e->bDrucken);
    EXPECT_EQ(e->byReserve, 0);
    EXPECT_EQ(all.GetEKGEreignisse(1)->nStart, -20);
}

// bFreeItems is not set here, so the call itself has to destroy the spikes. The slots stay and
// become null: the count is still 3, and code that walks the list afterwards must expect null
// entries.
TEST(PacerSpikeList, FreeItemsDestroysAllAndLeavesNullEntries) {
    ScopedConfigFolder config;
    TPacerSpikeList list(200);
    for (int p : {1, 2, 3})
        list.Add(new TPacerSpike(40, p));
    list.FreeItems();
    EXPECT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.GetPacerSpikes(i), nullptr);
    // There is neither a device nor a live entry at this point, and writing reports false.
    EXPECT_FALSE(list.Write(nullptr));
}
