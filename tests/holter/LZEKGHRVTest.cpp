// The HRV bridge of the Holter record: the NN and RR series of hand-built beat lists, base intervals,
// the analysis run, the interval selector and the alternative Poincaré data.
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <limits>
#include <utility>
#include <vector>

namespace orv::test::lzekghrvtest {
namespace {

// Turns small hand-written beat lists into NN and RR interval series and checks what the HRV
// calculator makes of them. A test first creates a record with aufzeichnung, then fills its main
// beat list, and only then asks for a series or starts an analysis. The series helpers hand back
// pairs in milliseconds, while the beats are given in samples, so the sampling rate enters each
// expected value. Window, interval and calculator live in the record and carry over from one run
// to the next, which several tests rely on.
constexpr TDateTime kBeginn = 45000.5; // 12:00

class HRVLZEKG : public TLangzeitEKG {
public:
    HRVLZEKG() : TLangzeitEKG(QStringLiteral("P"), nullptr, nullptr, false) {}
    // Keeps only the first text and the percentage; the analysis test reads the last entry to see
    // that progress ended at 100.
    void DBProgress(const QString& s1, const QString&, const QString&, int percent) override {
        fortschritt.emplace_back(s1, percent);
    }
    std::vector<std::pair<QString, int>> fortschritt;
};

using Paare = std::vector<std::pair<int, int>>; // (position ms, interval ms)
// The marker for "no interval given" cannot be 0 or -1, because 0 and small negative intervals are
// themselves test inputs.
constexpr int kOhneRR = std::numeric_limits<int>::min();

class LZEKGHRV : public ::testing::Test {
protected:
    // A recording of the given length from 12:00.
    void aufzeichnung(double sekunden, int rate = 200) {
        // Each call replaces the whole record, so beats, calculator and check list of an earlier
        // call are gone.
        u_ = std::make_unique<HRVLZEKG>();
        // TDateTime counts days, hence the division by 86400: 3600 s adds 1/24. A negative length
        // puts the end before the beginning, which one base interval case uses.
        u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 0, 0, kBeginn, kBeginn + sekunden / 86400.0,
                                          1, 2, rate, 0.005, nullptr, 0, nullptr, 0, false, 0, -1);
    }
    // Beats as "pos class" tokens, optionally with a stored RR interval ("200N:0"); without one nRR is
    // the distance to the next beat.
    void beats(const QString& spec) {
        u_->ResetHauptKomplexListe();
        TEKGKomplexList& h = *u_->ekgklHauptKomplexe;
        std::vector<int> rr;
        for (const QString& t : spec.split(u' ', Qt::SkipEmptyParts)) {
            // "200N:50" splits into "200N" and "50"; the last character of the first part is the
            // class, the rest the position.
            const QStringList teile = t.split(u':');
            auto* k = new TEKGKomplex();
            k->nPos = teile[0].left(teile[0].size() - 1).toInt();
            k->cKlasse = teile[0].back().toLatin1();
            rr.push_back(teile.size() > 1 ? teile[1].toInt() : kOhneRR);
            h.Add(k);
        }
        // Needs a second pass, since a beat's distance is known only once its successor is in the
        // list. "200N 400N 600N" gets 200, 200 and, for the last beat, 0.
        for (int i = 0; i < h.Count(); ++i)
            h.Items(i)->nRR = rr[size_t(i)] != kOhneRR ? rr[size_t(i)]
                              : i + 1 < h.Count()      ? h.Items(i + 1)->nPos - h.Items(i)->nPos
                                                       : 0;
    }
    // Normal beats every `abstand` samples from sample `ab` on, up to the recording's end.
    void regelmaessig(int ab, int abstand, int bis) {
        u_->ResetHauptKomplexListe();
        // `bis` is exclusive: (200, 200, 800) gives beats at 200, 400 and 600. Unlike in beats(),
        // the last one also gets nRR = abstand.
        for (int p = ab; p < bis; p += abstand) {
            auto* k = new TEKGKomplex();
            k->nPos = p;
            k->cKlasse = 'N';
            k->nRR = abstand;
            u_->ekgklHauptKomplexe->Add(k);
        }
    }
    static Paare paare(const TRPosDistArrays& a, int count) {
        Paare p;
        for (int i = 0; i < count; ++i)
            p.emplace_back(a.rpos[size_t(i)], a.dist[size_t(i)]);
        return p;
    }
    Paare nn() {
        // Starts at -1 so that a count left unset fails the size comparison below.
        int count = -1;
        auto a = u_->GetRPosNNDistArray(count);
        EXPECT_EQ(a->rpos.size(), size_t(count));
        return paare(*a, count);
    }
    Paare rr(bool alle, std::vector<int>* ende = nullptr, int* q = nullptr) {
        int count = -1, basis = -1;
        // The base interval is fixed at 300 s here; `basis` returns how many of them the series
        // covers.
        auto a = u_->GetRPosRRDistArray(count, 300, basis, alle);
        EXPECT_EQ(a->rpos.size(), size_t(count));
        EXPECT_EQ(a->endeIdx.size(), size_t(basis) + 2);
        // endeIdx is two entries longer than the number of base intervals; only the entries that
        // belong to an interval are handed out.
        if (ende)
            ende->assign(a->endeIdx.begin(),
                         a->endeIdx.begin() + std::min<int>(basis, int(a->endeIdx.size())));
        if (q)
            *q = basis;
        return paare(*a, count);
    }
    void setzeDLPNNRR(bool wert) {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(lzekg_keys::kAnalyse, true));
        reg.writeInteger(QStringLiteral("bDLPNNRR"), wert ? 1 : 0);
    }

    // Declared before u_, so it is set up before the record and outlives it.
    ScopedConfigFolder config_;
    std::unique_ptr<HRVLZEKG> u_;
};

TEST_F(LZEKGHRV, PairsTakenByEachSeries) {
    struct Fall {
        const char* name;
        int rate;
        const char* beats;
        Paare nn, rrAlle, rrN;
    };
    // A pair carries the position of its first beat. At 200 Hz a sample lasts 5 ms, so position
    // 200 becomes 1000 and a stored RR of -5 becomes -25. At 300 Hz position 5 is 16.67 ms, cut to
    // 16, and RR -1 is -3.33, cut to -3; NN ignores that -1 and takes the distance of 4 samples,
    // 13 ms.
    const Fall faelle[] = {
        {"normal pairs",
         200,
         "200N 400N 600N",
         {{1000, 1000}, {2000, 1000}},
         {{1000, 1000}, {2000, 1000}},
         {{1000, 1000}, {2000, 1000}}},
        {"N-S pair only with all beats", 200, "200N 400S 600N", {}, {{1000, 1000}, {2000, 1000}}, {}},
        {"V beats count as beats", 200, "200N 400V", {}, {{1000, 1000}}, {}},
        {"artefact pairs in none",
         200,
         "200N 400A 600N 800N",
         {{3000, 1000}},
         {{3000, 1000}},
         {{3000, 1000}}},
        {"position 0 skipped only in NN",
         200,
         "0N 200N 400N",
         {{1000, 1000}},
         {{0, 1000}, {1000, 1000}},
         {{0, 1000}, {1000, 1000}}},
        {"equal positions skipped only in NN",
         200,
         "200N:50 200N 400N",
         {{1000, 1000}},
         {{1000, 250}, {1000, 1000}},
         {{1000, 250}, {1000, 1000}}},
        {"RR of 0 replaced only in NN", 200, "200N:0 400N", {{1000, 1000}}, {{1000, 0}}, {{1000, 0}}},
        {"negative RR kept in RR", 200, "200N:-5 400N", {{1000, 1000}}, {{1000, -25}}, {{1000, -25}}},
        {"ms truncated toward zero",
         300,
         "1N:2 5N:-1 9N",
         {{3, 6}, {16, 13}},
         {{3, 6}, {16, -3}},
         {{3, 6}, {16, -3}}},
        {"one beat", 200, "200N", {}, {}, {}},
        {"no beat", 200, "", {}, {}, {}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        aufzeichnung(3600, f.rate);
        beats(QString::fromLatin1(f.beats));
        EXPECT_EQ(nn(), f.nn);
        EXPECT_EQ(rr(true), f.rrAlle);
        EXPECT_EQ(rr(false), f.rrN);
    }
}

TEST_F(LZEKGHRV, BaseIntervalsOfTheRRSeries) {
    struct Fall {
        const char* name;
        double sekunden;
        const char* beats; // at 1000 samples per second: positions in ms
        // For each base interval, the index of the last pair up to its end; -1 when there is no
        // pair at all.
        std::vector<int> ende;
        int q;
    };
    // The end of an interval belongs to it: the pair at 300000 ms closes the first one with index
    // 1, and 300001 falls into the second. Empty intervals before the first pair hold 0, as with
    // the pair at 700 s. Of 650 s only two whole intervals count, so the pair at 620 s lies in
    // neither.
    const Fall faelle[] = {
        {"no beat in an hour", 3600, "", {-1}, 1},
        {"one beat", 3600, "5000N", {-1}, 1},
        {"shorter than 300 s", 299, "1000N 2000N 3000N", {}, 0},
        {"end before begin", -600, "1000N 2000N 3000N", {}, 0},
        {"on the interval end and just after it", 1200, "1000N 300000N 300001N 400000N", {1, 2}, 2},
        {"first pair at 700 s, next at 800 s", 1800, "700000N 800000N 900000N", {0, 0, 1}, 3},
        {"beats to the examination end", 900, "100000N 400000N 700000N 899000N", {0, 1, 2}, 3},
        {"pairs after the last whole interval", 650, "100000N 400000N 620000N 640000N", {0, 1}, 2},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        aufzeichnung(f.sekunden, 1000);
        beats(QString::fromLatin1(f.beats));
        std::vector<int> ende;
        int q = -1;
        rr(false, &ende, &q);
        EXPECT_EQ(q, f.q);
        EXPECT_EQ(ende, f.ende);
    }
}

TEST_F(LZEKGHRV, AnalysisFeedsBothSeriesAndKeepsWindowAndInterval) {
    aufzeichnung(2 * 3600);
    // An empty specification just clears the list; the loop then adds 7199 beats, the last one
    // second before the end.
    beats(QString());
    // A beat a second; every tenth pair N-S.
    for (int s = 1; s < 7200; ++s) {
        auto* k = new TEKGKomplex();
        k->nPos = s * 200;
        k->cKlasse = s % 10 == 0 ? 'S' : 'N';
        k->nRR = 200;
        u_->ekgklHauptKomplexe->Add(k);
    }
    setzeDLPNNRR(false);
    ASSERT_TRUE(u_->HRVAnalyse(2, 600));
    EXPECT_FALSE(u_->bHRVFehler);
    EXPECT_EQ(u_->nHRVFenster, 2);
    EXPECT_EQ(u_->nHRVIntervallSek, 600);
    // This reference is used again after the second run and after the Poincaré call, so the record
    // has to keep the same calculator object throughout.
    THRVCalculator& c = *u_->hrvcHRV;
    EXPECT_EQ(c.nSegmentDauer(), 600000);
    EXPECT_EQ(c.nFensterTyp(), 2);
    // The S beats are 10, 20 to 7190, 719 in number. They are never neighbours and never first or
    // last, so each removes exactly two pairs: 7198 - 1438 = 5760.
    const int nnPaare = 7198 - 2 * 719; // pairs of beats 1..7199 without the two around each S
    EXPECT_EQ(c.nnaNN()->nCount, nnPaare);
    EXPECT_EQ(c.nnaRR()->nCount, nnPaare);
    // 7200 s / 300 s = 24, although this run was asked for 600 s.
    EXPECT_EQ(c.prlIntervalle()->nEinheiten, 24);
    EXPECT_EQ(c.prlIntervalle()->nCount(), 2);
    ASSERT_FALSE(u_->fortschritt.empty());
    EXPECT_EQ(u_->fortschritt.back().second, 100);

    // The setting is read anew at every run: now the RR series holds the pairs with S beats as well.
    setzeDLPNNRR(true);
    ASSERT_TRUE(u_->HRVAnalyse(1, 300));
    EXPECT_TRUE(u_->bDLPNNRR);
    EXPECT_EQ(c.nnaNN()->nCount, nnPaare);
    EXPECT_EQ(c.nnaRR()->nCount, 7198);
    EXPECT_EQ(u_->nHRVFenster, 1);
    EXPECT_EQ(c.nSegmentDauer(), 300000);
    EXPECT_EQ(c.prlIntervalle()->nEinheiten, 24); // base intervals stay 300 s

    // The alternative Poincaré data take the other choice: normal pairs only.
    ASSERT_TRUE(u_->CalcPoincareAlternative());
    EXPECT_FALSE(u_->bHRVFehler);
    EXPECT_EQ(c.nnaRRAltn()->nCount, nnPaare);
}

TEST_F(LZEKGHRV, FailedAnalysisKeepsWindowAndInterval) {
    struct Fall {
        const char* name;
        int rate;
        int beats;
        // Left empty, the text of the message is not compared, only its caption and that there is
        // exactly one.
        QString box;
    };
    const Fall faelle[] = {
        {"fewer than 100 NN intervals", 200, 50,
         QStringLiteral("Die Anzahl der NN-Intervalle ist zu gering!")},
        {"no beats", 200, 0, QStringLiteral("Die NN-Abstände sind nicht gesetzt!")},
        {"no sampling rate", 0, 500, QString()},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        aufzeichnung(3600, f.rate);
        // The exclusive end gives exactly f.beats beats: 50 end at sample 10000, and 0 leaves an
        // empty list.
        regelmaessig(200, 200, 200 * (f.beats + 1));
        // Values unlike the arguments 1 and 300, so that a failing run which stored them too early
        // would be noticed.
        u_->nHRVFenster = 3;
        u_->nHRVIntervallSek = 900;
        // Created anew for each case, so the expected count of 1 refers to this case alone.
        RecordingMessageService boxes;
        EXPECT_FALSE(u_->HRVAnalyse(1, 300));
        EXPECT_TRUE(u_->bHRVFehler);
        EXPECT_EQ(u_->nHRVFenster, 3);
        EXPECT_EQ(u_->nHRVIntervallSek, 900);
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
        if (!f.box.isEmpty()) {
            EXPECT_EQ(boxes.last().text, f.box);
        }
    }
}

TEST_F(LZEKGHRV, AnalysisAfterASuccessfulOneDropsTheOldSeriesWhenTheBeatsAreGone) {
    aufzeichnung(3600);
    regelmaessig(200, 200, 200 * 3000);
    ASSERT_TRUE(u_->HRVAnalyse(0, 300));
    u_->ResetHauptKomplexListe();
    RecordingMessageService boxes;
    EXPECT_FALSE(u_->HRVAnalyse(1, 600));
    // The first run filled this series; with no beats left it must be emptied rather than show old
    // results.
    EXPECT_EQ(u_->hrvcHRV->nnaNN()->nCount, 0);
    // 0 and 300 come from the successful run, not from the failed call with 1 and 600.
    EXPECT_EQ(u_->nHRVFenster, 0);
    EXPECT_EQ(u_->nHRVIntervallSek, 300);
}

TEST_F(LZEKGHRV, IntervalSelectorRebuildsTheCheckListOnlyWhenItChanges) {
    aufzeichnung(6 * 3600);
    regelmaessig(200, 200, 200 * 6 * 3600);
    int count = 0, q = 0;
    auto a = u_->GetRPosRRDistArray(count, 300, q, false);
    // Fills the calculator directly, without an analysis run, as the selector needs only the RR
    // series and its base intervals.
    u_->hrvcHRV->AssignRRArray(a->Zeilen(), count, 300, q, u_->GetdtUntersuchungsBeginn(),
                               u_->GetdtUntersuchungsEnde());
    u_->bLZEKGCKSave = true;
    u_->SetpciAkt(12);
    ASSERT_TRUE(u_->ckdlRhythmusCheck);
    // Twelve base intervals of 300 s make one hour, so six hours give six entries.
    EXPECT_EQ(u_->ckdlRhythmusCheck->Count(), 6);
    // This mark shows later whether the list was kept or built anew.
    u_->ckdlRhythmusCheck->GetCKDaten(2)->SetbyCKChecked(0, 2);

    // Neither 0 nor the value already selected may change anything; the mark in entry 2 has to
    // survive both.
    for (_TPCIntervall v : {_TPCIntervall(0), _TPCIntervall(12)}) {
        SCOPED_TRACE(v);
        u_->SetpciAkt(v);
        EXPECT_EQ(u_->GetpciAkt(), 12);
        EXPECT_EQ(u_->hrvcHRV->pciAkt(), 12);
        ASSERT_EQ(u_->ckdlRhythmusCheck->Count(), 6);
        EXPECT_EQ(u_->ckdlRhythmusCheck->GetCKDaten(2)->GetbyCKChecked(0), 2);
    }

    u_->SetpciAkt(36);
    EXPECT_EQ(u_->hrvcHRV->pciAkt(), 36);
    // 36 base intervals are three hours, which leaves two entries for the six hours.
    EXPECT_EQ(u_->ckdlRhythmusCheck->Count(), 2);
    EXPECT_EQ(u_->ckdlRhythmusCheck->nPCIntervall, 36);
    EXPECT_EQ(u_->ckdlRhythmusCheck->GetCKDaten(0)->GetbyCKChecked(0), 0);

    // Without the check-list flag the selector changes and no list is built.
    aufzeichnung(3600);
    u_->SetpciAkt(24);
    EXPECT_EQ(u_->hrvcHRV->pciAkt(), 24);
    EXPECT_FALSE(u_->ckdlRhythmusCheck);
}

} // namespace
} // namespace orv::test::lzekghrvtest
