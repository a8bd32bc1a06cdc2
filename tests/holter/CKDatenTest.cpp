// Rhythm check marks: the stored list (both versions), rejected streams, the status, the exclusion mask
// and the text table on a record whose HRV intervals come from a beat list.
#include "holter/edcCKDaten.h"
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "tests/holter/HolterTestSupport.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace orv::test::ckdatentest {
namespace {

// A list of n items owned by it; item k gets marks k % 256 .. and strip position 100 k - 1.
std::unique_ptr<TCKDatenList> liste(int n, qint16 pci) {
    // The list is handed over with its raw item pointers, so bFreeItems has to be set for the
    // items created below to be freed along with it.
    auto l = std::make_unique<TCKDatenList>();
    l->bFreeItems = true;
    l->nPCIntervall = pci;
    for (int k = 0; k < n; ++k) {
        auto* d = new TCKDaten();
        // The marks cycle through 0, 1, 2 and 255, which takes the place of 3. Item 1 starts at 7
        // % 4 = 3, so its nine bytes are 255, 0, 1, 2, 255, 0, 1, 2, 255.
        for (int i = 0; i < TCKDaten::kMarken; ++i)
            d->byCKChecked[size_t(i)] = quint8((k * 7 + i) % 4 == 3 ? 255 : (k * 7 + i) % 4);
        // Item 0 gets -1, the value for no strip; item 1 gets 99 and item 2 gets 199.
        d->nStreifenPos = 100 * k - 1;
        l->Add(d);
    }
    return l;
}

// A failed ASSERT_EQ leaves only this helper, not the calling test, but it keeps the loop from
// indexing past the shorter list. wCKMaske is not compared, so a test that depends on the mask has
// to check it itself.
void erwarteGleich(const TCKDatenList& a, const TCKDatenList& b) {
    ASSERT_EQ(a.Count(), b.Count());
    EXPECT_EQ(a.nPCIntervall, b.nPCIntervall);
    for (int k = 0; k < a.Count(); ++k) {
        EXPECT_EQ(a.GetCKDaten(k)->byCKChecked, b.GetCKDaten(k)->byCKChecked) << "item " << k;
        EXPECT_EQ(a.GetCKDaten(k)->nStreifenPos, b.GetCKDaten(k)->nStreifenPos) << "item " << k;
    }
}

// The size is 16 header bytes plus 24 items of 13 bytes, each nine marks and a 4-byte strip
// position: 16 + 312 = 328.
TEST(CKDaten, ListOf24ItemsIs328BytesAndReadsBackEqual) {
    auto a = liste(24, 12);
    const QByteArray bytes = written([&](QIODevice* s) { ASSERT_TRUE(a->Write(s)); });
    ASSERT_EQ(bytes.size(), 328);
    // The header is four little-endian fields: tag, version 2, interval selector 12 and item count
    // 0x18 = 24.
    EXPECT_EQ(bytes.left(16), hex("52563234 | 02000000 | 0c000000 | 18000000"));
    // Item 1: nine mark bytes, then its strip position 99.
    EXPECT_EQ(bytes.mid(16 + 13, 13), hex("ff000102 ff000102 ff | 63000000"));

    TCKDatenList b;
    ReadBuffer in(bytes);
    ASSERT_TRUE(b.Read(&in));
    erwarteGleich(*a, b);
    EXPECT_TRUE(b.bFreeItems);
    // Reading also sets each item's pointer back to its new list; the item setters need it to
    // refresh the list's status.
    EXPECT_EQ(b.GetCKDaten(3)->ckdlListe, &b);
    EXPECT_TRUE(b.bNonStandard); // strip positions other than -1
}

// A version 1 item has 6 bytes, a 16-bit mask and the strip position. Each set mask bit becomes a
// mark of 2 and each clear bit a 0, while the mask itself is kept too. Selector 288 is the highest
// value accepted here; 289 is rejected further down.
TEST(CKDaten, Version1ItemsReadIntoMarksFromTheMask) {
    // pci 288, two items: mask 5 with strip 250, mask 0x1ff with no strip.
    const QByteArray bytes = hex("52563234 01000000 20010000 02000000 | 0500 fa000000 | ff01 ffffffff");
    TCKDatenList l;
    ReadBuffer in(bytes);
    ASSERT_TRUE(l.Read(&in));
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.nPCIntervall, 288);
    const TCKDaten* d = l.GetCKDaten(0);
    EXPECT_EQ(d->wCKMaske, 5);
    EXPECT_EQ(d->nStreifenPos, 250);
    // Mask 5 has bits 0 and 2 set, so marks 0 and 2 become 2.
    const std::array<quint8, 9> fuenf{2, 0, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(d->byCKChecked, fuenf);
    EXPECT_TRUE(d->GetbCKChecked(2));
    EXPECT_FALSE(d->GetbCKChecked(1));
    std::array<quint8, 9> alle;
    alle.fill(2);
    EXPECT_EQ(l.GetCKDaten(1)->byCKChecked, alle);

    // Written back, the list is version 2.
    const QByteArray neu = written([&](QIODevice* s) { l.Write(s); });
    EXPECT_EQ(neu.mid(4, 4), hex("02000000"));
    EXPECT_EQ(neu.size(), 16 + 2 * 13);
}

// Each case damages one property of a valid 42-byte stream. A failed read must return false and
// leave the interval selector, the items and their masks untouched.
TEST(CKDaten, RejectedStreamsLeaveTheListAsItWas) {
    const QByteArray gut = written([](QIODevice* s) { liste(2, 12)->Write(s); });
    struct Fall {
        const char* name;
        QByteArray bytes;
        bool sequenziell = false;
    };
    QByteArray v3 = gut;
    // The header fields start at bytes 0 (tag), 4 (version), 8 (interval selector) and 12 (count).
    // Changing the low byte is enough here, since the upper bytes of these small values are zero.
    v3[4] = 3;
    QByteArray fremd = gut;
    fremd[3] = '5';
    QByteArray pci0 = gut;
    pci0[8] = 0;
    QByteArray pci289 = gut;
    pci289.replace(8, 4, hex("21010000"));
    QByteArray pciNegativ = gut;
    pciNegativ.replace(8, 4, hex("f4ffffff"));
    QByteArray zuViele = gut;
    // Three items would need 39 bytes after the header, but only 26 follow.
    zuViele[12] = 3;
    QByteArray negativ = gut;
    negativ.replace(12, 4, hex("ffffffff"));
    // In the pipe case item 0 arrives whole and the stream stops one byte into the strip position
    // of item 1. The old list must survive even then, so items may not replace it before the last
    // one has been read.
    const Fall faelle[] = {
        {"version 3", v3},
        {"another tag", fremd},
        {"interval selector 0", pci0},
        {"interval selector 289", pci289},
        {"negative interval selector", pciNegativ},
        {"count beyond the bytes", zuViele},
        {"negative count", negativ},
        {"ends inside the header", gut.left(14)},
        {"ends inside the last item of a pipe", gut.left(gut.size() - 3), true},
        {"empty", QByteArray()},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        auto l = liste(3, 24);
        auto vorher = liste(3, 24);
        // This sets only mask bit 4 (value 16) and leaves the mark bytes alone, so the list still
        // compares equal to the second one; the mask is checked separately after the read.
        l->GetCKDaten(0)->SetbCKChecked(4, true);
        std::unique_ptr<QIODevice> in;
        if (f.sequenziell)
            in = std::make_unique<SequentialStream>(f.bytes);
        else
            in = std::make_unique<ReadBuffer>(f.bytes);
        EXPECT_FALSE(l->Read(in.get()));
        erwarteGleich(*l, *vorher);
        EXPECT_EQ(l->GetCKDaten(0)->wCKMaske, 16);
    }
    TCKDatenList leer;
    EXPECT_FALSE(leer.Read(nullptr));
    EXPECT_FALSE(leer.Write(nullptr));
}

TEST(CKDaten, MarkIndexOutsideTheNineChangesNothingButRefreshesTheStatus) {
    auto l = liste(1, 12);
    TCKDaten* d = l->GetCKDaten(0);
    d->nStreifenPos = -1;
    l->RefreshStatus();
    const auto marken = d->byCKChecked;
    // An index outside 0 to 8 reads as 255, the same value that a mark of unknown state has.
    EXPECT_EQ(d->GetbyCKChecked(9), 255);
    EXPECT_EQ(d->GetbyCKChecked(-1), 255);
    EXPECT_FALSE(d->GetbCKChecked(9));

    d->nStreifenPos = 7; // changed behind the list's back
    EXPECT_FALSE(l->bNonStandard);
    // The setter stores no mark for index 9 but still recomputes the status, which now picks up
    // the strip position written directly above.
    d->SetbyCKChecked(9, 1);
    EXPECT_EQ(d->byCKChecked, marken);
    EXPECT_TRUE(l->bNonStandard);
    d->SetbCKChecked(9, true);
    EXPECT_EQ(d->wCKMaske, 0);
}

// The status follows wCKMaske and nStreifenPos and ignores the mark bytes. It is computed afresh
// from the current values, so undoing a change clears it again. Strip position 0 counts as a
// strip; only -1 means none.
TEST(CKDaten, OnlyMaskAndStripMakeTheListNonStandard) {
    struct Fall {
        const char* name;
        void (*aendern)(TCKDaten&);
        bool nonStandard;
    };
    const Fall faelle[] = {
        {"mark byte set", [](TCKDaten& d) { d.SetbyCKChecked(0, 2); }, false},
        {"mask bit set", [](TCKDaten& d) { d.SetbCKChecked(0, true); }, true},
        {"strip position", [](TCKDaten& d) { d.SetnStreifenPos(100); }, true},
        {"strip position 0", [](TCKDaten& d) { d.SetnStreifenPos(0); }, true},
        {"mask bit set and cleared",
         [](TCKDaten& d) {
             d.SetbCKChecked(8, true);
             d.SetbCKChecked(8, false);
         },
         false},
        {"strip set and removed",
         [](TCKDaten& d) {
             d.SetnStreifenPos(5);
             d.SetnStreifenPos(-1);
         },
         false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        TCKDatenList l;
        l.bFreeItems = true;
        l.Add(new TCKDaten());
        l.Add(new TCKDaten());
        // The change goes to the second item, so a status taken from the first item alone would
        // fail.
        f.aendern(*l.GetCKDaten(1));
        EXPECT_EQ(l.bNonStandard, f.nonStandard);
    }
    TCKDatenList l;
    // A null item is not added, and asking an empty list for item 0 gives null.
    l.Add(nullptr);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.GetCKDaten(0), nullptr);
}

// Check g (counted from 0) is judged from marks g, g + 3 and g + 6. In these cases a mark of 2, 3
// or 254 is enough to flag it, and so are two half marks, but a 255 beside two half marks leaves
// it unflagged.
TEST(CKDaten, ClearListMarksTheChecksThatAreNotClear) {
    struct Fall {
        const char* name;
        std::array<quint8, 9> marken;
        std::array<bool, 3> nichtKlar; // checks 1, 2, 3
    };
    const Fall faelle[] = {
        {"two half marks", {1, 0, 0, 1, 0, 0, 0, 0, 0}, {true, false, false}},
        {"one half mark", {1, 0, 0, 0, 0, 0, 0, 0, 0}, {false, false, false}},
        {"present", {2, 0, 0, 0, 0, 0, 0, 0, 0}, {true, false, false}},
        {"unknown beside present", {255, 0, 0, 2, 0, 0, 0, 0, 0}, {true, false, false}},
        {"unknown beside two half marks", {255, 0, 0, 1, 0, 0, 1, 0, 0}, {false, false, false}},
        {"three half marks of check 3", {0, 0, 1, 0, 0, 1, 0, 0, 1}, {false, false, true}},
        {"nine in check 2", {0, 3, 0, 0, 0, 0, 0, 0, 0}, {false, true, false}},
        {"value 254 counts as present", {0, 0, 0, 0, 0, 0, 254, 0, 0}, {true, false, false}},
        {"nothing", {}, {false, false, false}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        TCKDatenList l;
        l.bFreeItems = true;
        l.nPCIntervall = 12;
        l.Add(new TCKDaten());
        l.Add(new TCKDaten());
        l.GetCKDaten(0)->byCKChecked = f.marken;
        l.GetCKDaten(1)->SetbyCKChecked(8, 2); // item 1: check 3 not clear

        // The buffer starts too long and filled with 7, so the call must both shrink it and write
        // each entry. The size is 2 items * 3 checks * 12 entries per interval = 72.
        std::vector<quint8> p(500, 7);
        ASSERT_EQ(l.GetClearList(p), 72);
        ASSERT_EQ(p.size(), 72u);
        // Entries are ordered by item, then check, then position: check g of item k starts at 12 *
        // (3 * k + g).
        for (int g = 0; g < 3; ++g)
            for (int j = 0; j < 12; ++j) {
                EXPECT_EQ(p[size_t(12 * g + j)], f.nichtKlar[size_t(g)] ? 1 : 0) << "check " << g + 1;
                EXPECT_EQ(p[size_t(12 * (g + 3) + j)], g == 2 ? 1 : 0) << "item 1, check " << g + 1;
            }
    }
}

// A record of `stunden` hours from 08:30 with a normal beat every second; its HRV intervals hourly.
std::unique_ptr<TLangzeitEKG> aufzeichnung(double stunden) {
    auto u = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), nullptr, nullptr, false);
    // A TDateTime counts days, so 8.5 / 24 is half past eight in the morning.
    const TDateTime beginn = 45000.0 + 8.5 / 24.0;
    u->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 0, 0, beginn, beginn + stunden / 24.0, 1, 2, 200,
                                     0.005, nullptr, 0, nullptr, 0, false, 0, -1);
    for (int s = 1; s < int(stunden * 3600); ++s) {
        auto* k = new TEKGKomplex();
        k->nPos = s * 200;
        k->cKlasse = 'N';
        k->nRR = 200;
        u->ekgklHauptKomplexe->Add(k);
    }
    int count = 0, q = 0;
    // This call fills count and q, and both must be passed on unchanged together with the array.
    auto rr = u->GetRPosRRDistArray(count, 300, q, false);
    u->hrvcHRV->AssignRRArray(rr->Zeilen(), count, 300, q, u->GetdtUntersuchungsBeginn(),
                              u->GetdtUntersuchungsEnde());
    return u;
}

TEST(CKDaten, InitFollowsTheCalculatorsIntervals) {
    ScopedConfigFolder config;
    auto u = aufzeichnung(3.5);
    // The last half hour counts as an interval of its own: 3.5 hours with selector 12 give 4
    // items, and 2 items with selector 24 below.
    TCKDatenList l(u.get());
    EXPECT_EQ(l.lzekgOwner, u.get());
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.nPCIntervall, 12);
    EXPECT_TRUE(l.bFreeItems);
    EXPECT_EQ(l.GetCKDaten(3)->nStreifenPos, -1);

    // The strip makes the list non-standard, so the false status after Init shows that the items
    // were built anew.
    l.GetCKDaten(0)->SetnStreifenPos(5);
    u->hrvcHRV->SetpciAkt(24);
    ASSERT_TRUE(l.Init(nullptr)); // the owner stays
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.nPCIntervall, 24);
    EXPECT_FALSE(l.bNonStandard);

    TCKDatenList ohne;
    EXPECT_FALSE(ohne.Init(nullptr));
    // The owner is still set but has no calculator any more. Init fails and keeps the two items it
    // had.
    u->hrvcHRV.reset();
    EXPECT_FALSE(l.Init(nullptr));
    EXPECT_EQ(l.Count(), 2);
}

TEST(CKDaten, TextTableHasOneLinePerIntervalWithItsBeginTime) {
    ScopedConfigFolder config;
    auto u = aufzeichnung(2.5);
    TCKDatenList l(u.get());
    ASSERT_EQ(l.Count(), 3);
    // The expected line prints 0, 1, 2, 3 and 255 as 0, 0.5, 1, 9 and ?. The 7 has no text and
    // adds a single blank instead of a five-character column.
    l.GetCKDaten(0)->byCKChecked = {0, 1, 2, 3, 255, 7, 0, 0, 0};
    l.GetCKDaten(0)->SetnStreifenPos(250);
    // The MS column shows 1 only for a position above 0, so position 0 prints like no strip
    // although it makes the list non-standard.
    l.GetCKDaten(1)->SetnStreifenPos(0);

    // A list passed in is emptied, refilled and returned; with null a new one is created, which
    // the caller must delete.
    QStringList vorher{QStringLiteral("alt")};
    QStringList* t = l.GetStatistikASCII(&vorher);
    ASSERT_EQ(t, &vorher);
    ASSERT_EQ(t->size(), 4);
    EXPECT_EQ(t->at(0), QStringLiteral("T     VHF1 VHF2 VHF3 VFF1 VFF2 VFF3  AT1  AT2  AT3   MS"));
    EXPECT_EQ(t->at(1), QStringLiteral("08:30    0  0.5    1    9    ?     0    0    0    1"));
    EXPECT_EQ(t->at(2), QStringLiteral("09:30    0    0    0    0    0    0    0    0    0    0"));
    EXPECT_EQ(t->at(3), QStringLiteral("10:30    0    0    0    0    0    0    0    0    0    0"));

    std::unique_ptr<QStringList> neu(l.GetStatistikASCII(nullptr));
    ASSERT_TRUE(neu);
    EXPECT_EQ(*neu, *t);

    TCKDatenList ohne;
    EXPECT_EQ(ohne.GetStatistikASCII(&vorher), nullptr);
}

TEST(CKDaten, TextTableShowsAMissingIntervalInTheErrorBoxAndKeepsItsLines) {
    ScopedConfigFolder config;
    auto u = aufzeichnung(1.5);
    TCKDatenList l(u.get());
    ASSERT_EQ(l.Count(), 2);
    // Two intervals exist for three items. The table keeps its heading and two lines, and the
    // third item causes one message box instead of a line.
    l.Add(new TCKDaten()); // an item beyond the calculator's intervals
    RecordingMessageService boxes;
    std::unique_ptr<QStringList> t(l.GetStatistikASCII(nullptr));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), 3);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
}

} // namespace
} // namespace orv::test::ckdatentest
