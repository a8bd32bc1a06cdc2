// The analysis driver: which steps a start chooses, their order, the guarded results, the gap check's
// deletion and the analysis times (on a record whose steps only write a log), and a whole analysis of a
// synthetic three-channel recording with real detectors against the episodes put into it.
#include "db/extdb.h"
#include "ecg/EKGAnal.h"
#include "ecg/SignalFilter.h"
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"

#include "SyntheticEcg.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace orv::test {
namespace {

// A record whose steps write their names into a log and give the results asked for; BDAC and the HES run
// are the record's own unless scripted.
class ProtokollLZEKG : public TLangzeitEKG {
public:
    using TLangzeitEKG::TLangzeitEKG;
    // Names are appended in call order, so one string comparison checks both which steps ran and
    // their sequence.
    std::vector<std::string> log;
    // An entry must equal the logged name in full, interval included: "Statistik3600" makes that
    // step fail, plain "Statistik" would match nothing.
    std::set<std::string> scheitert; // steps that fail
    bool bdacEcht = false;
    // Handed back through nLuecken; the test of the gap check varies a and c to steer whether the
    // beats are deleted.
    int a = -2, b = -2, c = -2; // gap counts of the three passes

    // Logs before it looks up the failure, so a failing step still appears in the log as the last
    // of its guarded chain.
    bool ok(const std::string& name) {
        log.push_back(name);
        return !scheitert.count(name);
    }
    // With bdacEcht the name is logged before the base class runs, which keeps BDAC ahead of
    // whatever follows it in the log.
    bool BDAC() override {
        if (bdacEcht) {
            log.push_back("BDAC");
            return TLangzeitEKG::BDAC();
        }
        return ok("BDAC");
    }
    bool HESAnalyse(bool x, bool y) override {
        log.push_back("HES");
        return TLangzeitEKG::HESAnalyse(x, y);
    }
    // Each pass is logged as "Luecken<pass>/<passes>", with a trailing z when it may only count,
    // e.g. "Luecken3/3z". The pass itself reports success; only the count it gives back differs, a
    // for pass 1, b for pass 2 and c for any other.
    bool LueckenPruefen(int nLauf, int nLaeufe, int& nLuecken, bool bNurZaehlen) override {
        log.push_back("Luecken" + std::to_string(nLauf) + "/" + std::to_string(nLaeufe) +
                      (bNurZaehlen ? "z" : ""));
        nLuecken = nLauf == 1 ? a : nLauf == 2 ? b : c;
        return true;
    }
    bool DeletePausenQRSCheckKomplexe() override { return ok("Loeschen"); }
    bool HRVAnalyse(int nFenster, int nIntervallSek) override {
        return ok("HRV" + std::to_string(nFenster) + "/" + std::to_string(nIntervallSek));
    }
    bool SonderKomplexEreignisListenErzeugen(bool bKeineSVorz) override {
        return ok(bKeineSVorz ? "SonderKomplexe(keineS)" : "SonderKomplexe");
    }
    bool EreignisListenErzeugen() override { return ok("Ereignisse"); }
    // The statistics steps answer with a number instead of a bool: 2 stands for success here and 0
    // for failure, and the driver has to treat 0 as a failed step.
    int StatistikNeu(int nIntervall, bool, int, int) override {
        return ok("Statistik" + std::to_string(nIntervall)) ? 2 : 0;
    }
    int StatistikOrgSaveNeu() override { return ok("StatistikOrg") ? 2 : 0; }
    int StatistikEditNeu() override { return ok("StatistikEdit") ? 2 : 0; }
    int StatistikTrendNeu(int nIntervall, bool, int, int) override {
        return ok("Trend" + std::to_string(nIntervall)) ? 2 : 0;
    }
    bool StreifenListeErzeugen() override { return ok("Streifen"); }
    void CreateLZEKGBefund(bool bE) override { log.push_back(bE ? "BefundE" : "Befund"); }
};

// A setting of the Basis key, which the gap check reads anew.
void setting(const char* name, int value) {
    Registry reg(RegRoot::LocalMachine);
    // A failing ASSERT leaves only this helper, not the calling test, which would then go on with
    // the old setting.
    ASSERT_TRUE(reg.openKey(lzekg_keys::kBasis, true));
    reg.writeInteger(QLatin1String(name), value);
}

// Joins with single blanks and no trailing one, so {"BDAC", "Befund"} becomes "BDAC Befund" and an
// empty log gives an empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

class LZEKGAnalyse : public ::testing::Test {
protected:
    void SetUp() override {
        // Both gap settings start at 0, so no "Luecken" entries turn up unless a test switches the
        // check on.
        setting("bEPPauseQRSCheck", 0);
        setting("bEPPauseQRSCheckValidierung", 0);
        u_ = std::make_unique<ProtokollLZEKG>(QStringLiteral("P"), edb_.GetdmPat(), nullptr, false);
        u_->bLZEKGStatOrgSave = false;
        // The same 3600 and 300 that analyse() passes on, so a run through StartAnalyse and one
        // through analyse() log the same names, "Statistik3600" and "Trend300".
        u_->nLZEKGStatistikIntervallLaenge = 3600;
        u_->nLZEKGStatistikTrendIntervallLaenge = 300;
    }
    // A manual event set by hand before the analysis, which the event steps keep.
    void manuellesEreignis() {
        // The one event object goes into the list of all events and into the manual list; the
        // tests then look at the manual list's count.
        auto* e = new TEKGEreignis(ekgeManuell, QStringLiteral("M"), 10, 20, 2, 60, 10, false, false, 0);
        u_->EreignisListe(ekgeAlle)->Add(e);
        u_->EreignisListe(ekgeManuell)->Add(e);
    }
    // Clears the log first, so the returned string describes this one call even when a test
    // analyses the same record repeatedly. The result pointer may be left out where only the steps
    // matter.
    std::string analyse(TLZEKGAnalyseTypen schritte, bool* result = nullptr) {
        u_->log.clear();
        const bool r = u_->Analyse(schritte, 3600, 300, false);
        if (result != nullptr)
            *result = r;
        return joined(u_->log);
    }

    // Members are destroyed in reverse order of declaration: the record goes first, then the
    // database component it was built from, and the configuration folder last.
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    TExtDB edb_;
    std::unique_ptr<ProtokollLZEKG> u_;
};

TEST_F(LZEKGAnalyse, TheStartSettingChoosesTheStepsAndTheFindingsTextAlwaysFollows) {
    // The steps of setting 3. Setting 4 differs from it by the HRV step alone, which comes between
    // the special complexes and the statistics.
    const std::string alle = "BDAC SonderKomplexe Statistik3600 StatistikEdit Trend300 Streifen Befund";
    const struct {
        int wert;
        std::string log;
    } faelle[] = {
        {0, "Befund"},
        {1, "BDAC Befund"},
        {2, "BDAC SonderKomplexe Streifen Befund"},
        {3, alle},
        {4, "BDAC SonderKomplexe HRV0/300 Statistik3600 StatistikEdit Trend300 Streifen Befund"},
        {5, "Befund"},
        {-1, "Befund"},
        {127, "Befund"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.wert);
        // The setting is a qint8, so 127 is the largest value it can hold. Like 5 and -1 it
        // selects no steps, and just the findings text remains.
        u_->lsStartAnalyse = qint8(f.wert);
        u_->log.clear();
        // Set to an impossible time first, so the comparisons below can only hold if this very
        // start wrote both fields.
        u_->dtAnalyseBeginn = u_->dtAnalyseEnde = -1;
        EXPECT_TRUE(u_->StartAnalyse());
        EXPECT_EQ(joined(u_->log), f.log);
        // The analysis times are refreshed whatever the steps.
        EXPECT_EQ(u_->dtAnalyseBeginn, u_->RohHeaderV1.dtBeginn);
        // No recording parameters were set on this record, so it has no length and its end falls
        // on its beginning.
        EXPECT_EQ(u_->dtAnalyseEnde, u_->RohHeaderV1.dtBeginn);
    }
    EXPECT_EQ(TLangzeitEKG::StartAnalyseSchritte(4),
              (TLZEKGAnalyseTypen{lzatKomplexe, lzatSonderKomplexe, lzatHRV, lzatStatistik, lzatStatistikEdit,
                                  lzatStatistikTrend, lzatStreifen}));
    // 0x7b is 0111 1011: bits 0, 1, 3, 4, 5 and 6, one for each of the six steps logged for
    // setting 3. Bit 2, the HRV step, is clear.
    EXPECT_EQ(TLangzeitEKG::StartAnalyseSchritte(3).bits, 0x7b);
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(LZEKGAnalyse, StepsRunInTheirOrderAndStepSevenOnlyWithoutStepOne) {
    // The first case names its steps backwards and still runs them forwards, so the order comes
    // from the driver and not from the caller's list. In the second the special complexes displace
    // the separate event pass, which the third case shows running when asked for alone.
    const struct {
        TLZEKGAnalyseTypen schritte;
        std::string log;
    } faelle[] = {
        {{lzatStreifen, lzatStatistik, lzatKomplexe}, "BDAC Statistik3600 Streifen Befund"},
        {{lzatSonderKomplexe, lzatEreignisse}, "SonderKomplexe Befund"},
        {{lzatEreignisse}, "Ereignisse Befund"},
        {{lzatStatistikTrend, lzatStatistikEdit}, "StatistikEdit Trend300 Befund"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.log);
        bool r = false;
        EXPECT_EQ(analyse(f.schritte, &r), f.log);
        EXPECT_TRUE(r);
    }
    // The special-complex flag reaches its step.
    u_->log.clear();
    // The two intervals of 60 leave no trace in the log because no statistics or HRV step is
    // requested.
    EXPECT_TRUE(u_->Analyse({lzatSonderKomplexe}, 60, 60, true));
    EXPECT_EQ(joined(u_->log), "SonderKomplexe(keineS) Befund");
}

TEST_F(LZEKGAnalyse, AFailedStepSkipsTheLaterGuardedStepsAndGivesFalse) {
    // Setting 4 includes HRV, which makes the unguarded calls visible: after a failed BDAC the
    // special complexes, statistics and strips are skipped, while HRV and the findings text still
    // run.
    const TLZEKGAnalyseTypen alle = TLangzeitEKG::StartAnalyseSchritte(4);
    const struct {
        std::string scheitert;
        std::string log;
    } faelle[] = {
        {"BDAC", "BDAC HRV0/300 Befund"},
        {"SonderKomplexe", "BDAC SonderKomplexe HRV0/300 Befund"},
        {"Statistik3600", "BDAC SonderKomplexe HRV0/300 Statistik3600 Befund"},
        {"StatistikEdit", "BDAC SonderKomplexe HRV0/300 Statistik3600 StatistikEdit Befund"},
        {"Trend300", "BDAC SonderKomplexe HRV0/300 Statistik3600 StatistikEdit Trend300 Befund"},
        {"Streifen", "BDAC SonderKomplexe HRV0/300 Statistik3600 StatistikEdit Trend300 Streifen Befund"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.scheitert);
        u_->scheitert = {f.scheitert};
        // Starts at the opposite of the expected value, so a result that was not written would be
        // noticed.
        bool r = true;
        EXPECT_EQ(analyse(alle, &r), f.log);
        EXPECT_FALSE(r);
    }
    // Step 7 after a failed beat step: its resets and the manual events still run, its pass does not.
    u_->scheitert = {"BDAC"};
    manuellesEreignis();
    bool r = true;
    EXPECT_EQ(analyse({lzatKomplexe, lzatEreignisse}, &r), "BDAC Befund");
    EXPECT_FALSE(r);
    // Exactly one: the event was neither lost when the lists were reset nor entered twice when it
    // was put back.
    EXPECT_EQ(u_->EreignisListe(ekgeManuell)->Count(), 1);
}

TEST_F(LZEKGAnalyse, TheOwnBeatDetectionWithoutDetectorsFailsAndTheUnguardedCallsStillRun) {
    u_->bdacEcht = true; // the database component has no detectors
    // Validation stays at 0 from SetUp, hence two gap passes and no counting third one. They run
    // although the beat detection has failed, as does the HRV step.
    setting("bEPPauseQRSCheck", 1);
    manuellesEreignis();
    bool r = true;
    EXPECT_EQ(analyse(TLangzeitEKG::StartAnalyseSchritte(4), &r),
              "BDAC Luecken1/2 Luecken2/2 HRV0/300 Befund");
    EXPECT_FALSE(r);
    EXPECT_EQ(u_->EreignisListe(ekgeManuell)->Count(), 1); // AddSavedManualEvents of step 1
}

TEST_F(LZEKGAnalyse, TheHRVStepTakesTheWindowSettingForAWindowOutOfRangeAndItsFailureDoesNotCount) {
    u_->LZEKGFensterHRV = 2;
    // Windows 2 and 3 fail while window 0 succeeds, yet every case below expects the analysis to
    // report success.
    u_->scheitert = {"HRV2/300", "HRV3/300"};
    // Windows 0 and 3 are used as they stand; -1 and 4 lie just outside on either side and are
    // replaced by LZEKGFensterHRV, which is 2 here.
    const struct {
        int fenster;
        std::string log;
    } faelle[] = {
        {-1, "HRV2/300 Befund"}, {4, "HRV2/300 Befund"}, {3, "HRV3/300 Befund"}, {0, "HRV0/300 Befund"}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.fenster);
        u_->nHRVFenster = f.fenster;
        // Deliberately different from the 300 passed by analyse(), so the check below proves that
        // the step stores the interval it was given, even when it fails.
        u_->nHRVIntervallSek = 60;
        bool r = false;
        EXPECT_EQ(analyse({lzatHRV}, &r), f.log);
        EXPECT_TRUE(r);
        EXPECT_EQ(u_->nHRVVersion, 1);
        EXPECT_EQ(u_->nHRVIntervallSek, 300);
    }
}

TEST_F(LZEKGAnalyse, AHESRecordWithoutTheOutsideAnalysisFailsWithOneBoxUnlessItsOwnRawHeaderWasRead) {
    // With this flag set the HES run takes the place of BDAC. Its failure guards the later steps
    // in the same way, so the requested statistics do not appear in the log.
    u_->SetbHES(true);
    bool r = true;
    EXPECT_EQ(analyse({lzatKomplexe, lzatStatistik}, &r), "HES Befund");
    EXPECT_FALSE(r);
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_TRUE(boxes_.boxes()[0].text.contains(QStringLiteral("HES-Analyse nicht verfügbar")));
    // A record whose own raw header was read is analysed by the own detection.
    u_->bRohHeaderGelesen = true;
    EXPECT_EQ(analyse({lzatKomplexe, lzatStatistik}, &r), "BDAC Statistik3600 Befund");
    EXPECT_TRUE(r);
    // The analysis has cleared the flag on the record itself, so the change to the own detection
    // outlasts the call.
    EXPECT_FALSE(u_->GetbHES());
}

TEST_F(LZEKGAnalyse, TheGapCheckRunsByItsSettingsAndDeletesItsBeatsWhenTheValidatingPassCountsMore) {
    // Deletion needs a first count above 0 and a validating count greater than it. With a = 2, c =
    // 3 the beats are deleted; with c = 2 they stay, although c is above the second pass's 1, so
    // the comparison is with the first pass. A first count of 0 or -2 prevents deletion even with
    // c = 3. Without validation there are two passes and c plays no part.
    const struct {
        bool pruefen, validierung;
        int a, c;
        std::string log;
    } faelle[] = {
        {false, true, 2, 5, "BDAC Befund"},
        {true, false, 2, 5, "BDAC Luecken1/2 Luecken2/2 Befund"},
        {true, true, 2, 3, "BDAC Luecken1/3 Luecken2/3 Luecken3/3z Loeschen Befund"},
        {true, true, 2, 2, "BDAC Luecken1/3 Luecken2/3 Luecken3/3z Befund"},
        {true, true, 0, 3, "BDAC Luecken1/3 Luecken2/3 Luecken3/3z Befund"},
        {true, true, -2, 3, "BDAC Luecken1/3 Luecken2/3 Luecken3/3z Befund"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.log);
        // The settings are read anew in every analysis, so one record can serve all cases.
        setting("bEPPauseQRSCheck", f.pruefen);
        setting("bEPPauseQRSCheckValidierung", f.validierung);
        u_->a = f.a;
        u_->b = 1;
        u_->c = f.c;
        bool r = false;
        EXPECT_EQ(analyse({lzatKomplexe}, &r), f.log);
        EXPECT_TRUE(r);
    }
}

TEST_F(LZEKGAnalyse, TheOriginalStatisticsAreKeptOnlyWhenTheBeatsWereDetectedInThisCall) {
    u_->bLZEKGStatOrgSave = true;
    EXPECT_EQ(analyse({lzatKomplexe, lzatStatistik}), "BDAC Statistik3600 StatistikOrg Befund");
    // The beats found by the call before do not count: the original statistics are saved only if
    // BDAC ran in the same call, even with bLZEKGStatOrgSave still on.
    EXPECT_EQ(analyse({lzatStatistik}), "Statistik3600 Befund");
    u_->bLZEKGStatOrgSave = false;
    EXPECT_EQ(analyse({lzatKomplexe, lzatStatistik}), "BDAC Statistik3600 Befund");
}

TEST_F(LZEKGAnalyse, TheAnalysisTimesTakeTheLimitsAsPlacesWhetherSwitchedOnOrOff) {
    // One hour at 200 samples a second with 6 bytes a frame, three channels of two bytes each: 200
    // * 3600 * 6 = 4320000 bytes. The start, 45000.5, is counted in days.
    u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 2, qint64(200) * 3600 * 6, 45000.5, 0, 3, 2, 200,
                                      0.0048828125, nullptr, 0, nullptr, 0, false, 0, -1);
    const double beginn = u_->RohHeaderV1.dtBeginn;
    const struct {
        int start, ende;
        // A limit is a sample place, divided by 200 to give seconds: 200 * 1800 gives 1800 s, and
        // the last place, 719999, gives 3599.995 s, one sample short of the hour. A negative limit
        // yields the same time as its positive counterpart.
        double beginnSek, endeSek;
    } faelle[] = {
        {0, 200 * 3600 - 1, 0, 3600 - 0.005},
        {200 * 60, 200 * 1800, 60, 1800},
        {-200 * 60, -200 * 1800, 60, 1800}, // switched off
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.start);
        u_->AnalyseHeaderV4.nLimitStart = f.start;
        u_->AnalyseHeaderV4.nLimitEnde = f.ende;
        // An empty set of steps is enough, since the times are refreshed regardless.
        analyse({});
        // The factor 86400 turns days into seconds. Near 45000 a double resolves less than a
        // microsecond in days, so 1e-4 s is ample, yet still far below the 0.005 s of one sample.
        EXPECT_NEAR((u_->dtAnalyseBeginn - beginn) * 86400, f.beginnSek, 1e-4);
        EXPECT_NEAR((u_->dtAnalyseEnde - beginn) * 86400, f.endeSek, 1e-4);
    }
}

// ---------------------------------------------------------------------------------------------------
// A whole analysis with real detectors

class LZEKGGanzeAnalyse : public ::testing::Test {
protected:
    void SetUp() override {
        // The component takes plain pointers to the fixture's filters and detectors. Without
        // detectors the beat detection fails, as the scripted record's test shows.
        edb_.sfLZEKGK = &rausch_;
        edb_.sfLZEKGTP = &basis_;
        edb_.ekgaEKGAnalyse = &detA_;
        edb_.ekgaEKGAnalyseReferenz = &detR_;
        u_ = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), edb_.GetdmPat(), nullptr, false);
    }
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    // Declared ahead of edb_ and the record, so these objects outlive both of their users.
    TEKGAnalyse detA_, detR_;
    TSignalFilter rausch_, basis_;
    TExtDB edb_;
    std::unique_ptr<TLangzeitEKG> u_;
};

TEST_F(LZEKGGanzeAnalyse, ARecordingWithCoupletsRunsAndAPauseGivesThemAsEventsStatisticsAndFindings) {
    ekgeval::SyntheticEcgOptions o;
    o.length = 200 * 300;
    // One round has 45 beats: 20 + 2 + 10 + 3 + 10. The couplet therefore begins at offset 20 and
    // the run at offset 32, the offsets handed to episoden below.
    const std::string pattern =
        std::string(20, 'N') + "VV" + std::string(10, 'N') + "VVV" + std::string(10, 'N');
    ekgeval::SyntheticEcg ecg = ekgeval::makeSyntheticEcg(o, pattern);
    // A pause: the two sinus beats after beat k flattened, 3 sinus intervals (2.4 s) from k to k + 3.
    const auto& s = ecg.beats;
    size_t k = 0;
    // Takes the first beat from 150 s on that stands third in its round. Beats k to k + 3 then
    // have offsets 2 to 5, all within the leading 20 sinus beats, so the pause touches no ectopic
    // episode.
    while (k < s.size() && (s[k].rSample < 200 * 150 || k % pattern.size() != 2))
        ++k;
    ASSERT_LT(k + 3, s.size());
    // Leaves 60 samples, 0.3 s, after the first and before the last beat untouched, so the two
    // complexes bounding the pause can still be detected.
    for (long long i = s[k].rSample + 60; i < s[k + 3].rSample - 60; ++i)
        ecg.samples[size_t(i)] = 0;
    const long long pauseVon = s[k].rSample, pauseBis = s[k + 3].rSample;

    const int frames = int(o.length);
    u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 2, qint64(frames) * 6, 45000.5, 0, 3, 2, 200,
                                      0.0048828125, nullptr, 0, nullptr, 0, false, 0, -1);
    QByteArray bytes(72 + frames * 6, '\0');
    // The raw header must already have been filled by the call above, because these 72 bytes are
    // copied from it as they are.
    std::memcpy(bytes.data(), &u_->RohHeaderV1, 72);
    for (int i = 0; i < frames; ++i) {
        const int v = ecg.samples[size_t(i)];
        // The channels carry the signal at full, three quarter and quarter height, stored as
        // unsigned values around 2048: v = 400 becomes 2448, 2348 and 2148. Samples are
        // interleaved by frame, so channel 2 of frame 1 lies at 72 + (1 * 3 + 2) * 2 = 82.
        const int kanal[3] = {v, v * 3 / 4, v / 4};
        for (int c = 0; c < 3; ++c)
            qToLittleEndian<quint16>(quint16(kanal[c] + 2048), bytes.data() + 72 + (i * 3 + c) * 2);
    }
    TEigenschaft* e = u_->bdSignal->Inhalt;
    e->Clear();
    e->stAkt->write(bytes);
    // Writing leaves the position at the end of the stream; it is put back to the start before the
    // analysis.
    e->stAkt->seek(0);
    TEKGEreignisArten arten;
    // Relies on the event kinds from ekgeMinRR to ekgeQuadrigeminus being numbered without gaps,
    // because each number between them is cast to a kind.
    for (int a = ekgeMinRR; a <= ekgeQuadrigeminus; ++a)
        arten << _TEKGEreignisArt(a);
    u_->SetzeAuswerteParameter(1, 2, 20);
    // The first argument is the length of the signal data alone, without the 72 header bytes.
    ASSERT_TRUE(u_->SetzeAnalyseParameter(frames * 6, 10, 10, 120, 40, 120, 150, 2, 2.5, 3, false, 3, 1, 2,
                                          20, 20, arten, 20, 20, 2, 2, 20, 10, 2, 0, 0));
    setting("bEPPauseQRSCheck", 0);
    u_->lsStartAnalyse = 4;
    u_->nLZEKGStatistikIntervallLaenge = 60;
    u_->nLZEKGStatistikTrendIntervallLaenge = 60;
    ASSERT_TRUE(u_->StartAnalyse());

    // Beats: every synthetic beat after the detector's learning and before the last look-ahead.
    auto pos = [&](int i) { return u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->nPos; };
    const long long processed = o.length - 400;
    int erwartet = 0, gefunden = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Leaves out beats before 2400 samples (12 s), those in the last 400 samples, and the two
        // flattened ones, k + 1 and k + 2.
        if (s[i].rSample < 2400 || s[i].rSample > processed || (i > k && i < k + 3))
            continue;
        ++erwartet;
        // A beat counts as found if a detection lies within 15 samples, 75 ms. The break counts it
        // once at most; surplus detections do not show in this comparison.
        for (int j = 0; j < u_->ekgklHauptKomplexe->Count(); ++j)
            if (std::abs(pos(j) - s[i].rSample) <= 15) {
                ++gefunden;
                break;
            }
    }
    EXPECT_EQ(gefunden, erwartet);

    // Couplets and runs after the learning, one event each; the pause as a pause of the first limit.
    // Every episode after the learning and before the end is found once, nothing else is found.
    auto episoden = [&](_TEKGEreignisArt art, size_t offset) {
        // The events store indices into the main beat list, not sample places, so nStart goes
        // through pos() before it is compared with the synthetic beat.
        const TEKGEreignisList* l = u_->EreignisListe(art);
        int n = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if (i % pattern.size() != offset)
                continue;
            int treffer = 0;
            for (int j = 0; j < l->Count(); ++j)
                treffer += std::abs(pos(l->GetEKGEreignisse(j)->nStart) - s[i].rSample) <= 15;
            // Stops 2000 samples, 10 s, before the processed end, so a required episode is not cut
            // off there. Outside this window an episode may be found or missed, but not found
            // twice.
            if (s[i].rSample >= 2400 && s[i].rSample < processed - 2000) {
                EXPECT_EQ(treffer, 1) << int(art) << " at " << s[i].rSample;
                ++n;
            } else
                EXPECT_LE(treffer, 1);
        }
        // Leaves room for two events beyond the required ones, such as episodes near the edges of
        // the recording; more would mean false findings.
        EXPECT_LE(l->Count(), n + 2) << int(art);
        return n;
    };
    const int paare = episoden(ekgeVPaar, 20);
    // n counts the episodes required, so this makes sure that the loop really had several to check
    // and did not pass on an empty set.
    EXPECT_GT(paare, 3);
    EXPECT_GT(episoden(ekgeVRun, 32), 3);
    const TEKGEreignisList* pausen = u_->EreignisListe(ekgePause1);
    ASSERT_EQ(pausen->Count(), 1);
    // Start and end are the beats on either side of the flattened stretch, k and k + 3, not the
    // edges of the flat signal.
    EXPECT_NEAR(pos(pausen->GetEKGEreignisse(0)->nStart), pauseVon, 15);
    EXPECT_NEAR(pos(pausen->GetEKGEreignisse(0)->nEnde), pauseBis, 15);

    // Statistics over the beats and events, the findings text and the strips.
    ASSERT_FALSE(u_->pStatistik.empty());
    // The first entry covers the whole recording: its beat count equals the complete beat list,
    // although the interval is 60 s.
    EXPECT_EQ(u_->pStatistik[0].nSchlaege, u_->ekgklHauptKomplexe->Count());
    EXPECT_EQ(u_->pStatistik[0].nVPaare, u_->EreignisListe(ekgeVPaar)->Count());
    EXPECT_FALSE(u_->pStatistikEdit.empty());
    EXPECT_FALSE(u_->pStatistikTrend.empty());
    EXPECT_FALSE(u_->bHRVFehler);
    EXPECT_EQ(u_->nHRVIntervallSek, 300);
    EXPECT_FALSE(u_->GetasBefundText().isEmpty());
    QIODevice* befund = u_->lzekgParAusw->EsName(QStringLiteral("Befund"))->stAkt;
    ASSERT_NE(befund, nullptr);
    // The stream is rewound first, since readAll returns only what lies after the current
    // position.
    befund->seek(0);
    EXPECT_GT(befund->readAll().size(), 100);
    // The strip preselection: the first event of a kind is marked for printing, the others not.
    const TEKGEreignisList* paarListe = u_->EreignisListe(ekgeVPaar);
    EXPECT_TRUE(paarListe->GetEKGEreignisse(0)->bDrucken);
    EXPECT_FALSE(paarListe->GetEKGEreignisse(1)->bDrucken);
    EXPECT_TRUE(boxes_.boxes().empty());
}

} // namespace
} // namespace orv::test
