// The Holter record's event lists: the thirty lists, reset with the manual events kept, the
// distribution of stored events with capped lists, and deleting events without leaving a freed one in
// any list (run under the address sanitizer too).
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace orv::test::lzekgereignislistentest {
namespace {

// The pointer comes back without an owner. The caller has to add the event to the all-events list,
// which frees its entries, or it leaks; the lists of single kinds merely borrow it. bStreifen is
// assigned directly as well, so it has the asked value whatever the constructor makes of its
// argument.
TEKGEreignis* event(_TEKGEreignisArt kind, int start, int ende, int dauer = 0, int hf = 0,
                    bool strip = false) {
    auto* e = new TEKGEreignis(kind, QString(), start, ende, 1, hf, dauer, true, strip, 0);
    e->bStreifen = strip;
    return e;
}

// Members are destroyed in reverse order, so the record goes first while the configuration folder
// and the message recorder still exist. Keep record_ the last member.
class EventLists : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), nullptr, nullptr, false);
    }
    TEKGEreignisList* list(_TEKGEreignisArt kind) const { return record_->EreignisListe(kind); }
    // Every event any list holds is one the all-events list holds (so none is freed or foreign).
    void expectConsistent() const {
        // A set folds repeated pointers into one, so its size falls short of the list's count as
        // soon as an event is filed twice. That matters because this list frees its entries and
        // would free such an event twice.
        std::set<const TEKGEreignis*> alle;
        for (int i = 0; i < list(ekgeAlle)->Count(); ++i)
            alle.insert(list(ekgeAlle)->GetEKGEreignisse(i));
        EXPECT_EQ(alle.size(), size_t(list(ekgeAlle)->Count())) << "an event twice in the all-events list";
        for (int l = 0; l < record_->ekgellEreignisse->Count(); ++l) {
            TEKGEreignisList* el = record_->ekgellEreignisse->GetEKGEreignisListenByIndex(l);
            if (el->eaTyp == ekgeTCStreifen)
                continue; // strip copies of their own
            for (int i = 0; i < el->Count(); ++i) {
                const TEKGEreignis* e = el->GetEKGEreignisse(i);
                EXPECT_TRUE(alle.count(e)) << "kind " << el->eaTyp << " holds an event the record does not";
                // The all-events and strip lists mix kinds, so an entry's kind is compared with
                // the list's kind in the others.
                if (el->eaTyp != ekgeAlle && el->eaTyp != ekgeStreifen) {
                    EXPECT_EQ(e->eaTyp, el->eaTyp);
                }
            }
        }
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<TLangzeitEKG> record_;
};

TEST_F(EventLists, ThirtyListsWithTheirCapacitiesComparatorsAndCaps) {
    record_->RohHeaderV1.dtBeginn = 45000;
    record_->RohHeaderV1.dtEnde = 45002.5;
    // 2.5 days of one channel at 200 Hz: the capacities are never above what the samples can hold.
    record_->RohHeaderV1.nBytesProPunkt = 2;
    record_->AnalyseHeaderV4.nKanaele = 1;
    // Multiplying by 5 before halving keeps the half day in integer arithmetic: 200 * 86400 * 5 /
    // 2 is 43,200,000 samples, and two bytes each give 86,400,000, well within an int.
    record_->AnalyseHeaderV4.nDatenBytes = 200 * 86400 * 5 / 2 * 2;
    record_->ekgklHauptKomplexe->SetCapacity(5000);
    record_->ErzeugeEreignisListe();
    TEKGEreignisListList& ll = *record_->ekgellEreignisse;
    ASSERT_EQ(ll.Count(), 30);
    const int kinds[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                         15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 96, 97, 98, 99, 254};
    for (int i = 0; i < 30; ++i) {
        TEKGEreignisList* l = ll.GetEKGEreignisListenByIndex(i);
        SCOPED_TRACE(kinds[i]);
        EXPECT_EQ(l->eaTyp, kinds[i]);
        EXPECT_TRUE(l->asText.isEmpty());
        // Kinds 0 and 254 own their entries. An event sits in the all-events list and in a kind
        // list at once, so a second owner among the kind lists would free it again.
        EXPECT_EQ(l->bFreeItems, kinds[i] == 0 || kinds[i] == 254);
        EXPECT_EQ(l->GetnMaxEreignisse(), kinds[i] >= 1 && kinds[i] <= 4 ? 20 : 0);
        const int capacity = kinds[i] == 0 ? 5000 : kinds[i] <= 4 ? 30 : 1250;
        EXPECT_GE(l->Capacity(), capacity);
    }
    EXPECT_EQ(list(ekgeMinRR)->fnVergleich, &VergleicheEreignisDauerAuf);
    EXPECT_EQ(list(ekgeMaxHF)->fnVergleich, &VergleicheEreignisHFAbStart);
    EXPECT_EQ(list(ekgeBradykardie)->fnVergleich, &VergleicheEreignisStart);
    EXPECT_EQ(list(ekgeVTachLMax)->fnVergleich, &VergleicheEreignisDauerAb);
    EXPECT_EQ(list(ekgePause1)->fnVergleich, nullptr);
    EXPECT_EQ(list(ekgeVTachLMax)->GetasBeschreibung(), QStringLiteral("VES Tach. (längste)"));

    // The lists are built again after the flag is set, and the description is looked up afresh
    // instead of through a list pointer from the first build.
    record_->bLZEKGAIVR = true;
    record_->ErzeugeEreignisListe();
    EXPECT_EQ(list(ekgeVTachLMax)->GetasBeschreibung(), QStringLiteral("AIVR"));
    record_->SetnVTachHF(140);
    EXPECT_EQ(record_->GetnVTachHF(), 140);
}

TEST_F(EventLists, ManualEventsSurviveResetsOnceEach) {
    for (int i = 0; i < 3; ++i) {
        TEKGEreignis* e = event(ekgeManuell, 100 * i, 100 * i + 50);
        list(ekgeAlle)->Add(e);
        list(ekgeManuell)->Add(e);
    }
    // This event is the counterexample: it is not manual, so after a reset the all-events list
    // must come back with three entries, not four.
    list(ekgeAlle)->Add(event(ekgeVSingle, 7, 7));
    // The second round starts from events that were themselves put back. It would show a saved
    // event that is lost at the next reset, or one that is restored twice.
    for (int round = 0; round < 2; ++round) {
        record_->ResetEreignisListen();
        for (int l = 0; l < record_->ekgellEreignisse->Count(); ++l)
            EXPECT_EQ(record_->ekgellEreignisse->GetEKGEreignisListenByIndex(l)->Count(), 0);
        record_->AddSavedManualEvents();
        ASSERT_EQ(list(ekgeManuell)->Count(), 3);
        ASSERT_EQ(list(ekgeAlle)->Count(), 3);
        EXPECT_EQ(list(ekgeManuell)->GetEKGEreignisse(2)->nStart, 200);
        EXPECT_EQ(list(ekgeManuell)->GetEKGEreignisse(0), list(ekgeAlle)->GetEKGEreignisse(0));
        expectConsistent();
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(EventLists, DistributingCapsTheExtremesWithoutLeavingADroppedEventAnywhere) {
    // 25 stored events of kind 2 (longest RR), every other one chosen for a strip, and a few others.
    for (int i = 0; i < 25; ++i)
        list(ekgeAlle)->Add(
            event(ekgeMaxRR, 1000 * i, 1000 * i + 10, (i * 7) % 25 * 100 + 50, 0, i % 2 == 0));
    // Durations above came from (i * 7) % 25. As 7 and 25 share no factor, each value from 50 to
    // 2450 occurs once and out of order: 50, 750, 1450 and so on. The list therefore has to be
    // sorted before it is cut.
    list(ekgeAlle)->Add(event(ekgePause2, 5, 6, 2500, 0, true));
    list(ekgeAlle)->Add(event(ekgePause2, 8, 9, 3000));
    list(ekgeAlle)->Add(event(ekgeBradykardie, 20, 90, 0, 45));
    list(ekgeAlle)->Add(event(ekgeBradykardie, 10, 80, 0, 40));
    record_->EreignisseAufListenVerteilen();

    TEKGEreignisList& maxRR = *list(ekgeMaxRR);
    ASSERT_EQ(maxRR.Count(), 20);
    // The 20 longest remain, longest first; the five shortest (durations 50 to 450) are gone.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(maxRR.GetEKGEreignisse(i)->nDauer, 2450 - 100 * i);
    // The 20 survivors are joined by two pauses and two bradycardias, whose lists are not capped.
    // The five dropped events must leave this list too, since it is the one that frees them.
    EXPECT_EQ(list(ekgeAlle)->Count(), 20 + 4);
    expectConsistent();
    // The strip list holds survivors only, largest first.
    const TEKGEreignisList& strips = *list(ekgeStreifen);
    // The shortest survivor lasts 2450 - 100 * 19 = 550, so anything below that would be a dropped
    // event. The pause of 2500 also carries the strip flag and passes.
    for (int i = 0; i < strips.Count(); ++i)
        EXPECT_GE(strips.GetEKGEreignisse(i)->nDauer, 550) << i;
    EXPECT_EQ(list(ekgePause2)->GetEKGEreignisse(0)->nDauer, 3000);
    // The event with rate 40 was added second but starts at 10, before the other at 20, and this
    // kind is sorted by start.
    EXPECT_EQ(list(ekgeBradykardie)->GetEKGEreignisse(0)->nHF, 40);
}

TEST_F(EventLists, DeletingAListRemovesItsEventsEverywhereAndLeavesTheOthers) {
    std::vector<TEKGEreignis*> v;
    for (int i = 0; i < 4; ++i) {
        TEKGEreignis* e = event(ekgeVSingle, i, i, 0, 0, true);
        v.push_back(e);
    }
    TEKGEreignis* paar = event(ekgeVPaar, 10, 11);
    for (TEKGEreignis* e : v)
        list(ekgeAlle)->Add(e);
    list(ekgeAlle)->Add(paar);
    record_->EreignisseAufListenVerteilen();
    ASSERT_EQ(list(ekgeStreifen)->Count(), 4);
    // This frees the four events, so the pointers in v dangle from here on and must not be
    // dereferenced. The couplet is compared by address because it has to be the very same object.
    EXPECT_TRUE(record_->EreignisListeLoeschen(list(ekgeVSingle)));
    EXPECT_EQ(list(ekgeVSingle)->Count(), 0);
    EXPECT_EQ(list(ekgeStreifen)->Count(), 0);
    ASSERT_EQ(list(ekgeAlle)->Count(), 1);
    EXPECT_EQ(list(ekgeAlle)->GetEKGEreignisse(0), paar);
    EXPECT_EQ(list(ekgeVPaar)->Count(), 1);
    EXPECT_TRUE(record_->EreignisListeLoeschen(nullptr));
    // Given the all-events list itself, no kind list keeps what was freed.
    EXPECT_TRUE(record_->EreignisListeLoeschen(list(ekgeAlle)));
    EXPECT_EQ(list(ekgeVPaar)->Count(), 0);
    expectConsistent();
}

TEST_F(EventLists, GroupDeletesTakeTheEventsCoveringABeatOutOfEveryList) {
    struct Item {
        _TEKGEreignisArt kind;
        int start, ende;
    } const items[] = {
        {ekgeVPaar, 10, 11},   {ekgeVRun, 9, 14},        {ekgeBigeminus, 20, 40},
        {ekgeVSingle, 10, 10}, {ekgeSPaar, 10, 11},      {ekgeSRun, 30, 35},
        {ekgeSSingle, 10, 10}, {ekgeVTachHFMax, 12, 18}, {ekgeSTachLMax, 5, 12},
    };
    // Every item is flagged for a strip, so the strip list must shrink in step with the all-events
    // list.
    for (const Item& it : items)
        list(ekgeAlle)->Add(event(it.kind, it.start, it.ende, 0, 0, true));
    record_->EreignisseAufListenVerteilen();
    // Beat 10 is the first beat of the couplet 10..11 and lies inside the run 9..14, so both go.
    // Bigeminy at 20..40 and the fast run at 12..18 do not cover it and stay.
    record_->VEreignisLoeschen(10);
    EXPECT_EQ(list(ekgeVPaar)->Count(), 0);
    EXPECT_EQ(list(ekgeVRun)->Count(), 0);
    EXPECT_EQ(list(ekgeBigeminus)->Count(), 1);
    EXPECT_EQ(list(ekgeVTachHFMax)->Count(), 1);
    EXPECT_EQ(list(ekgeVSingle)->Count(), 1); // single beats stay
    // Beat 11 is the last beat of the couplet 10..11, so the end of an event counts as covered
    // just like its start. The run at 30..35 is out of reach.
    record_->SEreignisLoeschen(11);
    EXPECT_EQ(list(ekgeSPaar)->Count(), 0);
    EXPECT_EQ(list(ekgeSTachLMax)->Count(), 0);
    EXPECT_EQ(list(ekgeSRun)->Count(), 1);
    EXPECT_EQ(list(ekgeSSingle)->Count(), 1);
    // Nine events less two from the V call and two from the S call leave five.
    EXPECT_EQ(list(ekgeAlle)->Count(), 5);
    EXPECT_EQ(list(ekgeStreifen)->Count(), 5);
    expectConsistent();
}

} // namespace
} // namespace orv::test::lzekgereignislistentest
