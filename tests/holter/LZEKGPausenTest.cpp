// Plausibility of heart-rate extremes and pauses, pause events, their removal, and the gap check with
// scripted plausibility detectors on a recording in the signal blob.
#include "db/extdb.h"
#include "ecg/EKGAnal.h"
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace orv::test::lzekgpausentest {
namespace {

// A detector that reports a beat at chosen calls since its last reset (delay, type code).
class ScriptedAnalyse : public TEKGAnalyse {
public:
    std::map<long, std::pair<short, short>> script;
    long calls = 0;
    int resets = 0;
    short BDAC(short, short& type, short& templ, short&, short&, short& onset, short& offset, short& begin,
               short& end, short& iso) override {
        const long c = calls++;
        auto it = script.find(c);
        if (it == script.end())
            return 0;
        type = it->second.second;
        templ = 2;
        onset = 4;
        offset = 0;
        begin = 10;
        end = 12;
        iso = 3;
        return it->second.first;
    }
    void ResetBDAC() override {
        calls = 0;
        ++resets;
    }
};

struct Beat {
    int pos;
    char klasse;
};

class LZEKGPausen : public ::testing::Test {
protected:
    void SetUp() override {
        edb_ = std::make_unique<TExtDB>();
        u_ = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), edb_->GetdmPat(), nullptr, false);
        recording(200 * 60, 1, [](int, int) { return 0; });
    }
    // A recording of three channels, 200 Hz, of the recorder type given.
    void recording(int frames, int typ, const std::function<int(int c, int i)>& value) {
        u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), typ, qint64(frames) * 6, 45000.5, 0, 3, 2,
                                          200, 0.0048828125, nullptr, 0, nullptr, 0, false, 0, -1);
        u_->RohHeaderV1.nRekorderTyp = typ;
        QByteArray bytes(72 + frames * 6, '\0');
        std::memcpy(bytes.data(), &u_->RohHeaderV1, 72);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 3; ++c)
                qToLittleEndian<quint16>(quint16(value(c, i) + 2048), bytes.data() + 72 + (i * 3 + c) * 2);
        TEigenschaft* e = u_->bdSignal->Inhalt;
        e->Clear();
        e->stAkt->write(bytes);
        e->stAkt->seek(0);
        TEKGEreignisArten arten;
        arten << ekgePause1 << ekgePause2 << ekgePause3;
        ASSERT_TRUE(u_->SetzeAnalyseParameter(frames * 6, 10, 10, 120, 40, 120, 150, 2.0, 2.5, 3.0, false, 3,
                                              1, 2, 25, 25, arten, 20, 20, 2, 2, 20, 10, 2, 0, 0));
        u_->ResetAlleKomplexEreignisListen();
        u_->ErzeugeEreignisListe();
    }
    // Beats at the given positions, nRR chained to the next beat.
    void beats(const std::vector<Beat>& list) {
        u_->ResetHauptKomplexListe();
        for (const Beat& b : list) {
            auto* k = new TEKGKomplex();
            k->nPos = b.pos;
            k->cKlasse = b.klasse;
            k->byTyp = b.klasse == 'V' ? 5 : 1;
            k->nBegin = 10;
            k->nEnd = 12;
            u_->ekgklHauptKomplexe->Add(k);
        }
        for (int i = 0; i + 1 < u_->ekgklHauptKomplexe->Count(); ++i)
            u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->nRR =
                u_->ekgklHauptKomplexe->GetEKGKomplexe(i + 1)->nPos -
                u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->nPos;
    }
    void setting(const char* name, int value) {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(lzekg_keys::kBasis, true));
        reg.writeInteger(QLatin1String(name), value);
    }
    TEKGEreignisList* list(_TEKGEreignisArt k) const { return u_->EreignisListe(k); }
    TEKGKomplex* beat(int i) const { return u_->ekgklHauptKomplexe->GetEKGKomplexe(i); }
    void useDetectors() {
        edb_->ekgaPlaus1 = &d_[0];
        edb_->ekgaPlaus2 = &d_[1];
        edb_->ekgaPlaus3 = &d_[2];
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    ScriptedAnalyse d_[3];
    std::unique_ptr<TExtDB> edb_;
    std::unique_ptr<TLangzeitEKG> u_;
};

TEST_F(LZEKGPausen, HeartRateExtremesNeedSevenCalmNormalBeatsWithAPlausibleRate) {
    struct Fall {
        const char* name;
        std::vector<int> rr; // RR intervals of beats 0.. (beat i ends interval i - 1)
        int start;
        char anders; // class given to beat 3 ('N': none)
        int umg;
        bool plausibel;
        int hf;
    };
    const Fall faelle[] = {
        {"seven RR of 200 samples: 60/min",
         {200, 200, 200, 200, 200, 200, 200, 200, 200},
         1,
         'N',
         3,
         true,
         60},
        {"event at beat 0 has no predecessor",
         {200, 200, 200, 200, 200, 200, 200, 200},
         0,
         'N',
         3,
         false,
         -1},
        {"a V among the seven", {200, 200, 200, 200, 200, 200, 200, 200, 200}, 1, 'V', 3, false, -1},
        {"rate at the upper limit is no extreme", {52, 52, 52, 52, 52, 52, 52, 52, 52}, 1, 'N', 3, false, -1},
        {"scatter above 10 percent", {200, 200, 200, 260, 200, 200, 200, 200, 200}, 1, 'N', 3, false, -1},
        {"negative surrounding counts as 0: one interval", {100, 100}, 1, 'N', -2, true, 120},
        {"too few beats at the end", {200, 200, 200, 200, 200}, 1, 'N', 3, false, -1},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        std::vector<Beat> b;
        int pos = 100;
        for (size_t i = 0; i <= f.rr.size(); ++i) {
            b.push_back({pos, i == 3 ? f.anders : 'N'});
            if (i < f.rr.size())
                pos += f.rr[i];
        }
        beats(b);
        u_->nEPHFMaxUmg = f.umg;
        TEKGEreignis e(ekgeMinHF, QString(), f.start, f.start, 1, -1, 0, true, false, 0);
        EXPECT_EQ(u_->EreignisPlausibel(&e), f.plausibel);
        EXPECT_EQ(e.nHF, f.hf);
    }
    // An interval of 401 samples (above rrMax 400) among six of 380: left out of the rate (HR 32 of the
    // six), yet it is in the scatter (within 10 percent here).
    beats(
        {{0, 'N'}, {380, 'N'}, {760, 'N'}, {1140, 'N'}, {1541, 'N'}, {1921, 'N'}, {2301, 'N'}, {2681, 'N'}});
    u_->nEPHFMaxUmg = 3;
    TEKGEreignis e(ekgeMinHF, QString(), 1, 1, 1, -1, 0, true, false, 0);
    EXPECT_TRUE(u_->EreignisPlausibel(&e));
    EXPECT_EQ(e.nHF, 32);
    EXPECT_EQ(u_->EPRhythmus(nullptr, 3, nullptr), QStringLiteral("#######"));
    EXPECT_FALSE(u_->EreignisPlausibel(nullptr));
    TEKGEreignis tach(ekgeTachykardie, QString(), 0, 0, 1, 0, 0, true, false, 0),
        pat(ekgePatEvent, QString(), -5, -5, 1, 0, 0, true, false, 0);
    EXPECT_TRUE(u_->EreignisPlausibel(&tach));
    EXPECT_TRUE(u_->EreignisPlausibel(&pat));
}

TEST_F(LZEKGPausen, PauseTestsDurationSaturationAndScatter) {
    beats({{100, 'N'}, {1100, 'N'}, {2101, 'N'}});
    auto pause = [&](int start) {
        const TEKGEreignis e(ekgePause3, QString(), start, start + 1, 2, 0, beat(start)->nRR, true, false, 0);
        return u_->EPPause(&e);
    };
    // Defaults: only the duration (5000 ms).
    EXPECT_TRUE(pause((0)));
    EXPECT_FALSE(pause((1)));
    u_->bEPPauseMaxDauerCheck = u_->bEPPauseQRSCheck = false;
    EXPECT_TRUE(pause((1))) << "no check switched on";

    // Recorder type 1 with 2 bytes: both bands at 0, every value counts as saturated.
    u_->bEPPauseRangeCheck = true;
    EXPECT_FALSE(pause((0)));
    // Datrix limits (388 / -388): bands at +/-310; a flat line at 0 passes, 1 percent at 320 does not.
    recording(200 * 60, 2, [](int, int i) { return i >= 100 && i < 110 ? 320 : 0; });
    beats({{100, 'N'}, {1100, 'N'}});
    EXPECT_FALSE(pause((0))) << "10 of 1000 samples saturated";
    recording(200 * 60, 2, [](int, int i) { return i >= 100 && i < 109 ? 320 : 0; });
    beats({{100, 'N'}, {1100, 'N'}});
    EXPECT_TRUE(pause((0))) << "9 of 1000";
    // A gap past the data's end: the frames not read count as unsaturated.
    recording(200 * 60, 2, [](int, int) { return 0; });
    beats({{200 * 60 - 100, 'N'}, {200 * 60 + 2000, 'N'}});
    u_->bEPPauseMaxDauerCheck = false;
    u_->bEPPauseRangeCheck = true;
    EXPECT_TRUE(pause((0)));

    // Scatter of the middle half above 100 digits.
    u_->bEPPauseRangeCheck = false;
    u_->bEPPauseStreuungCheck = true;
    recording(200 * 60, 2, [](int c, int i) { return c == 0 ? (i % 2 ? 150 : -150) : 0; });
    beats({{100, 'N'}, {1100, 'N'}});
    EXPECT_FALSE(pause((0)));
    recording(200 * 60, 2, [](int c, int i) { return c == 0 ? (i % 2 ? 50 : -50) : 500; });
    beats({{100, 'N'}, {1100, 'N'}});
    EXPECT_TRUE(pause((0))) << "only the analysis channel counts";
}

TEST_F(LZEKGPausen, PausesByKindFirstMatchAndOnlyBetweenNVSUBeats) {
    // Gaps of 2.7 s and 3.0 s, one of 3.0 s ending at an A and one starting at a P; the duration check off.
    setting("bEPPauseMaxDauerCheck", 0);
    u_->bEPPauseMaxDauerCheck = false;
    beats({{0, 'N'}, {540, 'V'}, {1140, 'S'}, {1740, 'A'}, {1800, 'P'}, {2400, 'U'}, {2600, 'N'}});
    ASSERT_TRUE(u_->PausenErmitteln(false, 0));
    EXPECT_EQ(u_->nEPPauseZaehler, 2);
    ASSERT_EQ(list(ekgePause2)->Count(), 1);
    ASSERT_EQ(list(ekgePause3)->Count(), 1);
    const TEKGEreignis* p2 = list(ekgePause2)->GetEKGEreignisse(0);
    EXPECT_EQ(p2->nStart, 0);
    EXPECT_EQ(p2->nEnde, 1);
    EXPECT_EQ(p2->nAnzahl, 2);
    EXPECT_EQ(p2->nHF, 22); // 60 / 2.7 truncated
    EXPECT_EQ(p2->nDauer, 540);
    EXPECT_TRUE(p2->bAuto);
    EXPECT_EQ(list(ekgePause3)->GetEKGEreignisse(0)->nStart, 1);
    EXPECT_EQ(list(ekgeAlle)->Count(), 2);

    // Kind 9 not selected: the 3.0 s gap becomes kind 8.
    u_->ResetPausenListen();
    TEKGEreignisArten arten;
    arten << ekgePause1 << ekgePause2;
    std::memcpy(u_->AnalyseHeaderV4.ereignisArten, arten.bytes().data(), TEKGEreignisArten::kBytes);
    ASSERT_TRUE(u_->PausenErmitteln(true, 50));
    EXPECT_EQ(list(ekgePause2)->Count(), 2);
    EXPECT_EQ(list(ekgePause3)->Count(), 0);

    // The duration check rejects gaps above 5 s: no event, yet counted.
    u_->ResetPausenListen();
    setting("bEPPauseMaxDauerCheck", 1);
    u_->bEPPauseMaxDauerCheck = true;
    beats({{0, 'N'}, {1100, 'N'}, {1200, 'N'}});
    ASSERT_TRUE(u_->PausenErmitteln(false, 0));
    EXPECT_EQ(u_->nEPPauseZaehler, 1);
    EXPECT_EQ(list(ekgeAlle)->Count(), 0);
}

TEST_F(LZEKGPausen, ResetAndTimeWindowsRemovePausesFromEveryList) {
    setting("bEPPauseMaxDauerCheck", 0);
    // Pauses at beats 0 (t = 0 s), 1 (3 s), 3 (9 s); a tachycardia event kept between them.
    beats({{0, 'N'}, {600, 'N'}, {1200, 'N'}, {1800, 'N'}, {2400, 'N'}});
    beat(2)->nRR = 100;
    ASSERT_TRUE(u_->PausenErmitteln(false, 0));
    ASSERT_EQ(list(ekgeAlle)->Count(), 3);
    auto* tach = new TEKGEreignis(ekgeTachykardie, QString(), 2, 3, 2, 150, 100, true, false, 0);
    list(ekgeAlle)->AddEKGEreignis(tach);
    for (int i = 0; i < list(ekgeAlle)->Count(); ++i)
        list(ekgeStreifen)->Add(list(ekgeAlle)->GetEKGEreignisse(i));

    u_->RohHeaderV1.dtBeginn = 0; // window ends exact in days
    // Windows: [3 s - 3 s, 3 s + 0 s] catches the pauses at 0 s and 3 s (both ends inclusive).
    const double dt = 3.0 / 86400;
    u_->ConfigureTCPausenCheck(nullptr, 0, 3, 0);
    u_->TCPausenCheck();
    EXPECT_EQ(list(ekgeAlle)->Count(), 4) << "no configured time removes nothing";
    u_->ConfigureTCPausenCheck(&dt, 1, 3, 0);
    u_->TCPausenCheck();
    ASSERT_EQ(list(ekgeAlle)->Count(), 2);
    EXPECT_EQ(list(ekgeStreifen)->Count(), 2);
    EXPECT_EQ(list(ekgeAlle)->GetEKGEreignisse(1), tach);

    u_->ResetPausenListen();
    ASSERT_EQ(list(ekgeAlle)->Count(), 1);
    EXPECT_EQ(list(ekgeAlle)->GetEKGEreignisse(0), tach);
    EXPECT_EQ(list(ekgeStreifen)->Count(), 1);
    for (_TEKGEreignisArt k : {ekgePause1, ekgePause2, ekgePause3})
        EXPECT_EQ(list(k)->Count(), 0);
}

TEST_F(LZEKGPausen, RefreshReadsThePauseSettingsAgainAndKeepsWronglyTypedOnes) {
    setting("nEPPauseMaxDauerMS", 7000);
    setting("nDatrixOben", 500);
    {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(lzekg_keys::kBasis, true));
        reg.writeString(QStringLiteral("nSYS350Unten"), QStringLiteral("x"));
    }
    u_->nSYS350Unten = -99;
    u_->RefreshEPParameter();
    EXPECT_EQ(u_->nEPPauseMaxDauerMS, 7000);
    EXPECT_EQ(u_->nDatrixOben, 500);
    EXPECT_EQ(u_->nSYS350Unten, -99);
    EXPECT_EQ(u_->nEPPauseQRSMinLaenge1000, 2000);
}

TEST_F(LZEKGPausen, SlowSupraventricularRunsBecomeNormal) {
    beats({{0, 'S'}, {100, 'S'}, {200, 'S'}, {300, 'S'}});
    u_->nSVESSalvLimit = 100;
    TEKGEreignis run(ekgeSRun, QString(), 1, 2, 2, 100, 0, true, false, 0);
    u_->EPSTach(&run);
    EXPECT_EQ(beat(1)->cKlasse, 'S');
    run.nHF = 99;
    run.nEnde = 7; // beyond the list: only existing beats
    u_->EPSTach(&run);
    EXPECT_EQ(beat(0)->cKlasse, 'S');
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(beat(i)->cKlasse, 'N');
        EXPECT_EQ(beat(i)->byTyp, 1);
    }
}

TEST_F(LZEKGPausen, GapCheckCountsGapsAndAddsOneBeatPerGapWithinTenSamples) {
    // Gaps of 2.5 s (beats 0-1), 1 s, 2.0 s (beats 2-3, ends at an A: not counted), 3 s (beats 4-5).
    beats({{100, 'N'}, {600, 'N'}, {800, 'N'}, {1200, 'A'}, {1400, 'N'}, {2000, 'V'}});
    int luecken = 0;
    EXPECT_FALSE(u_->LueckenPruefen(1, 2, luecken, false)) << "no plausibility detectors";
    EXPECT_EQ(luecken, -1);
    useDetectors();
    ASSERT_TRUE(u_->LueckenPruefen(3, 3, luecken, true));
    EXPECT_EQ(luecken, 2);
    EXPECT_EQ(u_->ekgklHauptKomplexe->Count(), 6);
    EXPECT_EQ(u_->nQRSCheckKomplexe, 0);

    // The first gap (beats at 100 and 600): section from 0 (lead-in of 10 s cut at 0) to 600 - 10 - 20
    // = 570; search start 100 + 12 + 20 = 132. Detector 1 reports a beat at 300, detector 2 the same beat
    // 6 samples later, detector 3 one 11 samples after detector 1's and one before the search start.
    d_[0].script[310] = {10, 1};
    d_[1].script[316] = {10, 5};
    d_[2].script[321] = {10, 1};
    d_[2].script[140] = {10, 1};
    ASSERT_TRUE(u_->LueckenPruefen(1, 2, luecken, false));
    EXPECT_EQ(luecken, 2);
    EXPECT_EQ(u_->nQRSCheckKomplexe, 2);
    EXPECT_FALSE(u_->lekgklEPPausen);
    for (auto& d : d_)
        EXPECT_EQ(d.resets, 2);
    ASSERT_EQ(u_->ekgklHauptKomplexe->Count(), 8);
    const TEKGKomplex* a = beat(1);
    EXPECT_EQ(a->nPos, 300);
    EXPECT_EQ(a->nTemplate, 42);
    EXPECT_EQ(a->byQuelle, 4);
    EXPECT_EQ(a->cKlasse, 'N');
    EXPECT_EQ(a->nOffset, 9);
    EXPECT_EQ(a->nZeitMS, 1u);
    EXPECT_EQ(beat(2)->nPos, 311);
    EXPECT_EQ(beat(0)->nRR, 200);
    EXPECT_EQ(beat(1)->nRR, 11);
    EXPECT_EQ(beat(2)->nRR, 289);

    // The shared detectors keep no handler of this record once the check has ended.
    for (auto& d : d_) {
        EXPECT_FALSE(d.OnTemplComb);
        EXPECT_FALSE(d.OnTemplShift);
    }

    // Withdrawn: the chain is mended across the gap beats, and a spike that found a gap beat forgets it.
    u_->pslPacerSpikes->Add(new TPacerSpike(40, 295));
    u_->pslPacerSpikes->FindKomplexe(u_->ekgklHauptKomplexe.get());
    ASSERT_EQ(u_->pslPacerSpikes->GetPacerSpikes(0)->ekgkKomplex, beat(1));
    ASSERT_TRUE(u_->DeletePausenQRSCheckKomplexe());
    ASSERT_EQ(u_->ekgklHauptKomplexe->Count(), 6);
    EXPECT_EQ(beat(0)->nRR, 500);
    EXPECT_EQ(u_->pslPacerSpikes->GetPacerSpikes(0)->ekgkKomplex, nullptr);
    EXPECT_EQ(u_->pslPacerSpikes->GetPacerSpikes(0)->ekgkVorgaenger, nullptr);
}

// A gap check cut short leaves its handlers in the shared detectors; the record takes them out when it
// goes, so that the component's next use of the detectors does not call into freed memory.
TEST_F(LZEKGPausen, FreedRecordLeavesNoHandlerInTheSharedDetectors) {
    useDetectors();
    beats({{100, 'N'}, {600, 'N'}});
    u_->CreatelekgklEPPausen();
    ASSERT_TRUE(u_->EPPauseQRSCheck(0));
    ASSERT_TRUE(d_[0].OnTemplComb);
    u_->FreelekgklEPPausen();
    u_.reset();
    for (auto& d : d_) {
        EXPECT_FALSE(d.OnTemplComb);
        EXPECT_FALSE(d.OnTemplShift);
    }
}

TEST_F(LZEKGPausen, GapBeatAfterAnArtefactMarkerIsMeasuredToItsBegin) {
    // An A beat whose neighbour is a gap beat: the RR is measured to the gap beat's begin, both when
    // the gap beat is added and when it is withdrawn.
    beats({{100, 'N'}, {200, 'A'}, {1000, 'N'}, {1100, 'N'}});
    auto* g = new TEKGKomplex();
    g->nPos = 500;
    g->nBegin = 10;
    g->nTemplate = 41;
    g->cKlasse = 'N';
    u_->ekgklHauptKomplexe->Add(g);
    u_->ekgklHauptKomplexe->Sort(VergleicheKomplexPos);
    ASSERT_TRUE(u_->DeletePausenQRSCheckKomplexe());
    ASSERT_EQ(u_->ekgklHauptKomplexe->Count(), 4);
    EXPECT_EQ(beat(1)->nRR, beat(2)->GetnBeginAbs() - 200);
    EXPECT_EQ(beat(0)->nRR, 100);
}

TEST_F(LZEKGPausen, GapCheckDebugFileListsTheBeatsFound) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    u_->asLogFileDir = folder.path();
    u_->bLZEKGDebug = true;
    u_->nLogLevel = 2;
    useDetectors();
    beats({{100, 'N'}, {600, 'N'}});
    d_[0].script[310] = {10, 1};
    int luecken = 0;
    ASSERT_TRUE(u_->LueckenPruefen(1, 2, luecken, false));
    ASSERT_TRUE(u_->asLogFileName.contains(QStringLiteral("/LZEKGDEBUG2_")));
    QFile f(u_->asLogFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("K, PNr, RPos, RR, S, K, C, T\r\n0,1,300,0,4,1,N,2\r\n"
                                      "K, PNr, RPos, RR, S, K, C, T\r\nK, PNr, RPos, RR, S, K, C, T\r\n"));
}

} // namespace
} // namespace orv::test::lzekgpausentest
