// Strip choice: the preselection of each kind's most significant event, the strip list by strip kind and
// the fixed-order choice with its groups, copies and counts.
#include "holter/edcLZEKG.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

namespace orv::test::lzekgstreifentest {
namespace {

// Checks how a record's events are chosen for strip printing: which ones get marked, and how the
// marked ones reach the strip list by strip kind or in a fixed order. SetUp builds a new record
// for each test and creates its event lists, which must exist before ereignis() can add to them.
// The tests then repeat a choice on the same record with other settings, so a later step starts
// from the marks and list contents the earlier one left.
class LZEKGStreifen : public ::testing::Test {
protected:
    void SetUp() override {
        u_ = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), nullptr, nullptr, false);
        u_->ErzeugeEreignisListe();
    }
    // A new event in the list of its kind and the all-events list (which owns it).
    TEKGEreignis* ereignis(_TEKGEreignisArt art, int start, bool drucken, const QString& text = QString(),
                           bool autom = true, int hf = 60) {
        auto* e = new TEKGEreignis(art, text, start, start + 1, 2, hf, 200, autom, drucken, 0);
        u_->EreignisListe(art)->Add(e);
        u_->EreignisListe(ekgeAlle)->Add(e);
        return e;
    }
    // Takes the strip list out of the record (and frees it; it owns no event).
    void ohneStreifenliste() {
        // The list must outlive the lookup below, because its own description is the key that
        // finds its entry; it is freed when the function returns.
        std::unique_ptr<TEKGEreignisList> weg(u_->EreignisListe(ekgeStreifen));
        u_->ekgellEreignisse->Delete(u_->ekgellEreignisse->IndexOf(weg->GetasBeschreibung()));
    }
    // Returns the strip list in its current order as texts, with a "*" after each copy, so "Pat
    // frueh*" is the copy of "Pat frueh". The strip list must exist, so this cannot follow
    // ohneStreifenliste().
    QStringList streifen() const {
        QStringList out;
        TEKGEreignisList* l = u_->EreignisListe(ekgeStreifen);
        for (int i = 0; i < l->Count(); ++i) {
            const TEKGEreignis* e = l->GetEKGEreignisse(i);
            out << QStringLiteral("%1%2").arg(e->GetasBeschreibung(),
                                              e->bKopie ? QStringLiteral("*") : QString());
        }
        return out;
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    // Declared last so that the record is destroyed first, while the configuration folder and the
    // message service still exist.
    std::unique_ptr<TLangzeitEKG> u_;
};

// The marks are set up the wrong way round, a unmarked and b marked, so the test shows that the
// preselection both sets the mark on the first event of a kind and takes it from a later one.
TEST_F(LZEKGStreifen, PreselectionMarksTheFirstEventOfEachKind) {
    TEKGEreignis* a = ereignis(ekgeVRun, 10, false);
    TEKGEreignis* b = ereignis(ekgeVRun, 20, true);
    TEKGEreignis* c = ereignis(ekgeBigeminus, 30, false);
    TEKGEreignis* af = ereignis(ekgeVorhofFlimmernFlattern, 40, false);
    TEKGEreignis* p = ereignis(ekgePatEvent, 50, false, QStringLiteral("Schwindel"), false);
    TEKGEreignis* m = ereignis(ekgeManuell, 60, false, QStringLiteral("Notiz"), false);
    u_->bPreselectPatEventsForPrinting = false;
    ASSERT_TRUE(u_->StreifenListeErzeugen());
    EXPECT_TRUE(a->bDrucken);
    EXPECT_FALSE(b->bDrucken);
    EXPECT_TRUE(c->bDrucken);
    EXPECT_FALSE(af->bDrucken); // kind 24 only for records of the outside analysis
    EXPECT_FALSE(p->bDrucken);  // left as it was
    EXPECT_FALSE(m->bDrucken);
    // Both switches change before the second run: the patient flag brings in p, SetbHES brings in
    // af. The manual event m stays unmarked either way.
    u_->bPreselectPatEventsForPrinting = true;
    u_->SetbHES(true);
    ASSERT_TRUE(u_->StreifenListeErzeugen());
    EXPECT_TRUE(af->bDrucken);
    EXPECT_TRUE(p->bDrucken);
    EXPECT_FALSE(m->bDrucken);
    // Without a strip list the preselection reports failure through its return value.
    ohneStreifenliste();
    EXPECT_FALSE(u_->StreifenListeErzeugen());
}

TEST_F(LZEKGStreifen, StripListByStripKind) {
    TEKGEreignis* autoJa = ereignis(ekgeVRun, 10, true);
    TEKGEreignis* autoNein = ereignis(ekgeVPaar, 5, false);
    TEKGEreignis* manuell = ereignis(ekgeManuell, 7, true, QStringLiteral("Notiz"), false);
    // One row per choice of kinds; autoStreifen is expected of both automatic events, although
    // only the marked one may appear in the list.
    struct Fall {
        TLZEKGStreifenArten arten;
        QStringList erwartet;
        bool autoStreifen, manuellStreifen;
    };
    const Fall faelle[] = {
        {{lzsaAuto, lzsaManuell}, {autoJa->GetasBeschreibung(), QStringLiteral("Notiz")}, true, true},
        {{lzsaAuto}, {autoJa->GetasBeschreibung()}, true, false},
        {{lzsaManuell}, {QStringLiteral("Notiz")}, false, true},
        {{}, {}, false, false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(int(f.arten.bits));
        // All rows share one record, so the exact comparison also proves that each call drops the
        // entries and bStreifen flags of the row before; the empty choice in the last row must
        // clear everything.
        u_->ErzeugeStreifenToPrint(f.arten);
        EXPECT_EQ(streifen(), f.erwartet);
        EXPECT_EQ(autoJa->bStreifen, f.autoStreifen);
        EXPECT_EQ(autoNein->bStreifen, f.autoStreifen); // set by kind, also when not marked
        EXPECT_EQ(manuell->bStreifen, f.manuellStreifen);
    }
    // The two kinds occupy bits 1 and 2, giving 2 + 4 = 6; bit 0 belongs to neither.
    EXPECT_EQ(TLZEKGStreifenArten({lzsaAuto, lzsaManuell}).bits, 0x06);
}

// Start times run against the expected order on purpose: the GR events keep their list order (100
// before 80), while Paar (200) comes before Salve (300) and the patient events are ordered by
// start, 600 before 700.
TEST_F(LZEKGStreifen, FixedOrderChoiceWithGroupsCopiesAndCounts) {
    ereignis(ekgeManuell, 100, true, QStringLiteral("GR eins"), false);
    ereignis(ekgeManuell, 90, true, QStringLiteral("NS zwei"), false);
    ereignis(ekgeManuell, 80, true, QStringLiteral("GR und NS"), false);
    ereignis(ekgeManuell, 70, true, QStringLiteral("frei"), false);
    ereignis(ekgeManuell, 60, false, QStringLiteral("GR nicht markiert"), false);
    TEKGEreignis* minHF = ereignis(ekgeMinHF, 500, true, QStringLiteral("Min"));
    ereignis(ekgeMaxHF, 400, false, QStringLiteral("Max aus"));
    ereignis(ekgeMaxHF, 401, true, QStringLiteral("Max"));
    ereignis(ekgeVRun, 300, true, QStringLiteral("Salve"));
    ereignis(ekgeVPaar, 200, true, QStringLiteral("Paar"));
    ereignis(ekgeBigeminus, 250, false, QStringLiteral("Big aus"));
    ereignis(ekgePatEvent, 700, true, QStringLiteral("Pat spaet"), false);
    ereignis(ekgePatEvent, 600, true, QStringLiteral("Pat frueh"), false);
    // A comparison function is set beforehand to show that the choice removes it; sorting by start
    // would break up the fixed order.
    u_->EreignisListe(ekgeStreifen)->fnVergleich = VergleicheEreignisBetragStart;
    // A copy left from an earlier choice goes with the new one.
    auto* alt = new TEKGEreignis(ekgeVRun, QStringLiteral("alt"), 1, 2, 2, 60, 200, true, true, 0);
    u_->EreignisListe(ekgeTCStreifen)->Add(alt);
    u_->EreignisListe(ekgeStreifen)->Add(alt);

    int pat = -1, rest = -1;
    DebugOutputCapture trace;
    u_->ErzeugeTCStreifenToPrint({}, pat, rest, QStringLiteral("GR"), QStringLiteral("NS"), true,
                                 QStringLiteral("Pat"));
    // "GR und NS" matches both group texts but appears once, in the GR group. The marked events
    // without a group follow the heart rate extremes, and each copy stands directly after its
    // original.
    EXPECT_EQ(streifen(), QStringList({"GR eins", "GR und NS", "Min", "Max", "frei", "Paar", "Salve",
                                       "NS zwei", "Pat frueh", "Pat frueh*", "Pat spaet", "Pat spaet*"}));
    // Copies count as strips: two patient events and their two copies make 4, and the other 8 of
    // the 12 entries are the rest.
    EXPECT_EQ(pat, 4);
    EXPECT_EQ(rest, 8);
    // Only the two new patient copies remain, so the earlier entry has left this list too.
    EXPECT_EQ(u_->EreignisListe(ekgeTCStreifen)->Count(), 2);
    EXPECT_EQ(u_->EreignisListe(ekgeStreifen)->fnVergleich, nullptr);
    EXPECT_TRUE(minHF->bStreifen);
    const QStringList t = trace.texts();
    // Each candidate is traced with its mark and text before the decision, and "->S" follows when
    // it goes into the strip list. That is why the unmarked "Max aus" shows up below with a 0.
    EXPECT_EQ(t.mid(0, 4), QStringList({"ekgeManuell-GR:", "1, GR eins", "->S", "1, NS zwei"}));
    EXPECT_TRUE(t.contains(QStringLiteral("0, Max aus")));
    EXPECT_TRUE(t.contains(QStringLiteral("R->S:")));
    EXPECT_EQ(t.last(), QStringLiteral("->S"));
    for (const char* kopf : {"ekgeMinHF:", "ekgeMaxHF:", "ekgeManuell-~GR~NS:", "PE und Rest (nur aktive)",
                             "ekgeManuell-NS~GR:", "ekgePatEvent:"})
        EXPECT_TRUE(t.contains(QLatin1String(kopf))) << kopf;

    // With both group texts empty every marked manual event is placed with the ungrouped ones; without a
    // copy prefix nothing is doubled; without debug nothing is traced.
    DebugOutputCapture still;
    u_->ErzeugeTCStreifenToPrint({}, pat, rest, QString(), QString(), false, QString());
    EXPECT_EQ(streifen(), QStringList({"Min", "Max", "GR eins", "NS zwei", "GR und NS", "frei", "Paar",
                                       "Salve", "Pat frueh", "Pat spaet"}));
    // No copies now, so the two patient events count once each; the rest stays 8 because the
    // manual events only change places.
    EXPECT_EQ(pat, 2);
    EXPECT_EQ(rest, 8);
    EXPECT_EQ(u_->EreignisListe(ekgeTCStreifen)->Count(), 0);
    EXPECT_TRUE(still.texts().isEmpty());

    // Without the strip list nothing happens and the counts stay.
    pat = rest = -7;
    ohneStreifenliste();
    u_->ErzeugeTCStreifenToPrint({}, pat, rest, QString(), QString(), false, QString());
    EXPECT_EQ(pat, -7);
    EXPECT_EQ(rest, -7);
}

} // namespace
} // namespace orv::test::lzekgstreifentest
