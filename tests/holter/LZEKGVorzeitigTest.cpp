// Prematurity: the running mean of the coupling intervals, the class window, the two percentages, the
// supraventricular run following and the registry values read at every pass.
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace orv::test::lzekgvorzeitigtest {
namespace {

// Gives each test its own settings folder and a fresh TLangzeitEKG, and builds beat lists from a
// class string plus the few coupling intervals that differ from 200. Results are read back as two
// strings with one character per beat, so a failure shows at once which beat changed.
class LZEKGVorzeitig : public ::testing::Test {
protected:
    void SetUp() override {
        u_ = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), nullptr, nullptr, false);
        // Four intervals make the mean. With 25 percent the limit is 0.75 of that mean: against
        // 200, an interval of 149 (0.745) is premature and one of 150 (0.75) is not.
        u_->nLZEKGAnzahlMittelung = 4;
        u_->AnalyseHeaderV4.dVVorzeitProzent = 25;
        u_->AnalyseHeaderV4.dSVorzeitProzent = 25;
        u_->AnalyseHeaderV4.bKeineSAusw = 0;
    }
    // Beats of the given classes, 200 samples apart except the coupling intervals given (beat -> RR
    // ending at it).
    void beats(const char* klassen, const std::map<int, int>& kopplung) {
        u_->ResetHauptKomplexListe();
        const int n = int(strlen(klassen));
        int pos = 0;
        for (int i = 0; i < n; ++i) {
            auto it = kopplung.find(i);
            // A short interval moves the beat and everything after it, so the following beat is
            // again 200 away: with {7, 149} beat 6 is at 1200, beat 7 at 1349 and beat 8 at 1549.
            pos += i == 0 ? 0 : it != kopplung.end() ? it->second : 200;
            auto* k = new TEKGKomplex();
            k->nPos = pos;
            k->cKlasse = klassen[i];
            u_->ekgklHauptKomplexe->Add(k);
        }
        // nRR needs the position of the next beat, hence a second pass. It is stored with the beat
        // that starts the interval, so the interval given under key 7 ends up in beat 6. The last
        // beat has no successor and is left as constructed.
        for (int i = 0; i + 1 < n; ++i)
            u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->nRR =
                u_->ekgklHauptKomplexe->GetEKGKomplexe(i + 1)->nPos -
                u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->nPos;
    }
    QString klassen() const {
        QString s;
        for (int i = 0; i < u_->ekgklHauptKomplexe->Count(); ++i)
            s += QLatin1Char(u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->cKlasse);
        return s;
    }
    QString vorzeitig() const {
        QString s;
        for (int i = 0; i < u_->ekgklHauptKomplexe->Count(); ++i)
            s += QLatin1Char(u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->bVorzeitig ? '*' : '.');
        return s;
    }
    void setting(const char* name, int value) {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(lzekg_keys::kBasis, true));
        reg.writeInteger(QLatin1String(name), value);
    }

    // Declared first and so destroyed last: the settings folder outlives the object that works
    // with it.
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<TLangzeitEKG> u_;
};

TEST_F(LZEKGVorzeitig, PrematureBeatsByTheRunningMean) {
    // There are two separate ways to keep S away: keineSAusw goes into the analysis header,
    // keineSVorz is the argument of the call.
    struct Fall {
        const char* name;
        const char* vorher;
        std::map<int, int> kopplung;
        bool keineSAusw;
        bool keineSVorz;
        const char* nachher;
        const char* flags;
    };
    // In the case with the argument set, beat 13 has four plain N intervals before it, so nothing
    // but the argument keeps it from becoming S. In the last case beat 8 is S by following: even a
    // mean that took in the 140 of beat 7 would be 185, and 140 / 185 = 0.757 is above the limit.
    const Fall faelle[] = {
        {"149 of 200 becomes S", "NNNNNNNNN", {{7, 149}}, false, false, "NNNNNNNSN", ".......*."},
        {"150 of 200 stays N", "NNNNNNNNN", {{7, 150}}, false, false, "NNNNNNNNN", "........."},
        {"the first N + 1 beats are never tested",
         "NNNNNNNNN",
         {{4, 100}},
         false,
         false,
         "NNNNNNNNN",
         "........."},
        {"a V in the window blocks the test",
         "NNNNNVNNN",
         {{7, 140}},
         false,
         false,
         "NNNNNVNNN",
         "........."},
        {"an A in the window blocks the test",
         "NNNNNANNN",
         {{7, 140}},
         false,
         false,
         "NNNNNANNN",
         "........."},
        {"a V at 140 is flagged and stays V",
         "NNNNNNNVN",
         {{7, 140}},
         false,
         false,
         "NNNNNNNVN",
         ".......*."},
        {"no supraventricular evaluation", "NNNNNNNNN", {{7, 140}}, true, false, "NNNNNNNNN", "........."},
        {"argument keeps S away, V still flagged",
         "NNNNNNNVNNNNNNNN",
         {{7, 140}, {13, 140}},
         false,
         true,
         "NNNNNNNVNNNNNNNN",
         ".......*........"},
        {"a beat at the rate of the S before it follows it",
         "NNNNNNNNNN",
         {{7, 140}, {8, 140}},
         false,
         false,
         "NNNNNNNSSN",
         ".......**."},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        beats(f.vorher, f.kopplung);
        // Set in every round, because the cases share one header and the value of the case before
        // would carry over.
        u_->AnalyseHeaderV4.bKeineSAusw = f.keineSAusw ? 1 : 0;
        ASSERT_TRUE(u_->SKELEVorz(f.keineSVorz));
        EXPECT_EQ(klassen(), QLatin1String(f.nachher));
        EXPECT_EQ(vorzeitig(), QLatin1String(f.flags));
    }
}

// Beat 7 is an N and beat 13 a V, both at 140 of 200. Crossed percentages would turn both results
// round: beat 7 would become S (0.7 is below 0.75) and the V would lose its flag (0.7 is not below
// 0.6).
TEST_F(LZEKGVorzeitig, PercentagesAreNotCrossed) {
    // S test with the supraventricular percentage, V test with the ventricular one.
    u_->AnalyseHeaderV4.dSVorzeitProzent = 40; // 140 / 200 = 0.7 is not below 0.6
    u_->AnalyseHeaderV4.dVVorzeitProzent = 25;
    beats("NNNNNNNNNNNNNVN", {{7, 140}, {13, 140}});
    ASSERT_TRUE(u_->SKELEVorz(false));
    EXPECT_EQ(klassen(), QStringLiteral("NNNNNNNNNNNNNVN"));
    EXPECT_EQ(vorzeitig(), QStringLiteral(".............*."));
}

// Beat 7 is S by the mean and beat 8 follows at the same 140. Beat 9 at 150 is longer, which ends
// the run when no misfit is allowed. The second half changes the setting on the same object, so it
// also shows that a pass does not keep the value of the one before.
TEST_F(LZEKGVorzeitig, FollowedRunEndsAtTheFirstLongerInterval) {
    setting("bSVNeu", 1);
    setting("nSSalveMaxCountNonFit", 0);
    beats("NNNNNNNNNNN", {{7, 140}, {8, 140}, {9, 150}});
    ASSERT_TRUE(u_->SKELEVorz(false));
    EXPECT_EQ(klassen(), QStringLiteral("NNNNNNNSSNN"));
    // One non-fitting interval allowed: the run goes on.
    setting("nSSalveMaxCountNonFit", 1);
    beats("NNNNNNNNNNN", {{7, 140}, {8, 140}, {9, 150}});
    ASSERT_TRUE(u_->SKELEVorz(false));
    EXPECT_EQ(klassen(), QStringLiteral("NNNNNNNSSSN")); // 150 survives, 200 is the second misfit
}

TEST_F(LZEKGVorzeitig, UnknownModeIsReplacedByZeroAndMissingValuesWritten) {
    setting("VorzMode", 2);
    beats("NNNNNNNNN", {{7, 149}});
    ASSERT_TRUE(u_->SKELEVorz(false));
    EXPECT_EQ(klassen(), QStringLiteral("NNNNNNNSN"));
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(lzekg_keys::kBasis, false));
    // Both variables start with a value other than the expected one, so a read that leaves them
    // alone cannot pass.
    qint32 v = -1;
    EXPECT_EQ(reg.readSetting(QStringLiteral("VorzMode"), &v), SettingRead::Read);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(reg.readSetting(QStringLiteral("nSSalveMaxCountNonFit"), &v), SettingRead::Read);
    bool b = true;
    EXPECT_EQ(reg.readSetting(QStringLiteral("bSVNeu"), &b), SettingRead::Read);
    EXPECT_FALSE(b);
}

// Up to beat 6 every beat is N and every interval 200, so the mean is 200 in this mode too and 149
// falls below 150.
TEST_F(LZEKGVorzeitig, ModeOneAveragesIntervalsEndingAtNormalBeats) {
    setting("VorzMode", 1);
    beats("NNNNNNNNN", {{7, 149}});
    ASSERT_TRUE(u_->SKELEVorz(false));
    EXPECT_EQ(klassen(), QStringLiteral("NNNNNNNSN"));
}

} // namespace
} // namespace orv::test::lzekgvorzeitigtest
