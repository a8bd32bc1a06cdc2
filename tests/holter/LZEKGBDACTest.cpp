// The record's own beat detection through the whole Holter path: a three-channel recording in the
// signal blob, the database component's detectors and filters, beats in the main list. Real detectors on
// a synthetic ECG with known R positions; scripted detectors (which report beats at chosen samples) for
// the merge of the two channels, noise blanking, filler beats and the beat values. Also the analysis
// parameters, the range and the template handlers.
#include "db/extdb.h"
#include "ecg/EKGAnal.h"
#include "ecg/SignalFilter.h"
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"

#include "SyntheticEcg.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <functional>
#include <map>

namespace orv::test {
namespace {

// A detector that reports the beats of its script: at call c (the c-th sample since the last reset)
// it returns the delay given for c. Every call can be watched.
class ScriptedAnalyse : public TEKGAnalyse {
public:
    struct Beat {
        short delay = 0;
        short type = 1;
        short templ = 0;
        short offset = 5;
        short iso = 0;
    };
    std::map<long, Beat> script;
    std::function<void(long call, short sample)> watch;
    long calls = 0;

    short BDAC(short sample, short& type, short& templ, short& noise, short& hf, short& onset, short& offset,
               short& begin, short& end, short& iso) override {
        const long c = calls++;
        if (watch)
            watch(c, sample);
        noise = -1;
        auto it = script.find(c);
        if (it == script.end())
            return 0;
        type = it->second.type;
        templ = it->second.templ;
        hf = 0;
        onset = 4;
        offset = it->second.offset;
        begin = 40;
        end = 70;
        iso = it->second.iso;
        return it->second.delay;
    }
    void ResBDAC() override { calls = 0; }
};

class LZEKGBDAC : public ::testing::Test {
protected:
    void SetUp() override {
        edb_ = std::make_unique<TExtDB>();
        edb_->sfLZEKGK = &rausch_;
        edb_->sfLZEKGTP = &basis_;
        u_ = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), edb_->GetdmPat(), nullptr, false);
    }
    void useScripted() {
        edb_->ekgaEKGAnalyse = &scriptA_;
        edb_->ekgaEKGAnalyseReferenz = &scriptR_;
    }
    void useReal() {
        edb_->ekgaEKGAnalyse = &realA_;
        edb_->ekgaEKGAnalyseReferenz = &realR_;
    }
    // A recording of three channels, 2 bytes per point, 200 Hz, channel c given by value(c, i).
    void recording(int frames, const std::function<int(int c, int i)>& value) {
        u_->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 2, qint64(frames) * 6, 45000.5, 0, 3, 2, 200,
                                          0.0048828125, nullptr, 0, nullptr, 0, false, 0, -1);
        QByteArray bytes(72 + frames * 6, '\0');
        std::memcpy(bytes.data(), &u_->RohHeaderV1, 72);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 3; ++c)
                qToLittleEndian<quint16>(quint16(value(c, i) + 2048), bytes.data() + 72 + (i * 3 + c) * 2);
        TEigenschaft* e = u_->bdSignal->Inhalt;
        e->Clear();
        e->stAkt->write(bytes);
        e->stAkt->seek(0);
        u_->SetzeAuswerteParameter(1, 2, 20);
        ASSERT_TRUE(u_->SetzeAnalyseParameter(frames * 6, 10, 10, 120, 40, 120, 150, 2, 2.5, 3, false, 3, 1,
                                              2, 20, 20, TEKGEreignisArten(), 20, 20, 2, 2, 20, 10, 2, 0, 0));
        u_->ResetAlleKomplexEreignisListen();
    }
    std::vector<TEKGKomplex*> beats() const {
        std::vector<TEKGKomplex*> out;
        for (int i = 0; i < u_->ekgklHauptKomplexe->Count(); ++i)
            out.push_back(u_->ekgklHauptKomplexe->GetEKGKomplexe(i));
        return out;
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    TEKGAnalyse realA_, realR_;
    ScriptedAnalyse scriptA_, scriptR_;
    TSignalFilter rausch_, basis_;
    std::unique_ptr<TExtDB> edb_;
    std::unique_ptr<TLangzeitEKG> u_;
};

TEST_F(LZEKGBDAC, SyntheticRecordingGivesItsBeatsWithVentricularClassesAndTheRRChain) {
    useReal();
    ekgeval::SyntheticEcgOptions o;
    o.length = 200 * 120;
    o.pvcEvery = 7;
    const ekgeval::SyntheticEcg ecg = ekgeval::makeSyntheticEcg(o);
    recording(int(o.length), [&](int c, int i) {
        const int v = ecg.samples[size_t(i)];
        return c == 0 ? v : c == 1 ? v * 3 / 4 : 0;
    });
    ASSERT_TRUE(u_->BDAC());
    EXPECT_EQ(u_->AnalyseHeaderV4.nAnalysiert, 1);
    const std::vector<TEKGKomplex*> b = beats();
    // The last look-ahead (200 samples) is never processed, the detector reports about 120 samples late.
    const long long processed = o.length - 200 - 200;
    int found = 0, vFound = 0, vTotal = 0;
    for (const ekgeval::SyntheticBeat& s : ecg.beats) {
        if (s.rSample < 2400 || s.rSample > processed) // the detector learns in its first seconds
            continue;
        vTotal += s.ventricular;
        auto it = std::find_if(b.begin(), b.end(), [&](const TEKGKomplex* k) {
            return k->byQuelle != 0 && std::abs(k->nPos - s.rSample) <= 15;
        });
        if (it == b.end()) {
            ADD_FAILURE() << "missed " << s.rSample << (s.ventricular ? " V" : " N");
            continue;
        }
        ++found;
        if (s.ventricular && (*it)->cKlasse == 'V')
            ++vFound;
        else if (s.ventricular)
            ADD_FAILURE() << "V at " << s.rSample << " as " << (*it)->cKlasse;
    }
    const int expected = int(std::count_if(ecg.beats.begin(), ecg.beats.end(), [&](const auto& s) {
        return s.rSample >= 2400 && s.rSample <= processed;
    }));
    EXPECT_EQ(found, expected);
    EXPECT_GT(vTotal, 10);
    EXPECT_EQ(vFound, vTotal);
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        EXPECT_TRUE(b[i]->byQuelle == 1 || b[i]->byQuelle == 3 || b[i]->byQuelle == 2);
        EXPECT_EQ(b[i]->nRR, b[i + 1]->nPos - b[i]->nPos) << i;
    }
    EXPECT_EQ(b.back()->nRR, 0);
    // The run leaves no template list behind.
    for (TEKGKomplexList* l : u_->lekgkAnalyseTemplate)
        EXPECT_EQ(l, nullptr);
}

TEST_F(LZEKGBDAC, DetectionAndEventsOfASyntheticRecordingWithCoupletsRunsAndBigeminy) {
    useReal();
    ekgeval::SyntheticEcgOptions o;
    o.length = 200 * 240;
    const std::string pattern = std::string(20, 'N') + "VV" + std::string(8, 'N') + "VVV" +
                                std::string(8, 'N') + "NVNVNVNV" + std::string(8, 'N');
    const ekgeval::SyntheticEcg ecg = ekgeval::makeSyntheticEcg(o, pattern);
    recording(int(o.length), [&](int c, int i) {
        const int v = ecg.samples[size_t(i)];
        return c == 0 ? v : c == 1 ? v * 3 / 4 : 0;
    });
    TEKGEreignisArten arten;
    for (int k = ekgeMinRR; k <= ekgeQuadrigeminus; ++k)
        arten << _TEKGEreignisArt(k);
    std::memcpy(u_->AnalyseHeaderV4.ereignisArten, arten.bytes().data(), TEKGEreignisArten::kBytes);
    u_->AnalyseHeaderV4.nVTachHF = 120;
    ASSERT_TRUE(u_->BDAC());
    ASSERT_TRUE(u_->SonderKomplexEreignisListenErzeugen(false));

    // The known episodes after the detector's learning: V V, V V V (125/min) and N V N V N V N V.
    struct Episode {
        _TEKGEreignisArt art;
        long long von, bis;
        int n;
    };
    std::vector<Episode> erwartet;
    const auto& s = ecg.beats;
    const long long processed = o.length - 400;
    const size_t block = pattern.size(); // 57 beats: couplet at 20, run at 30, bigeminy from 41 to 48
    for (size_t i = 0; i + 8 < s.size(); ++i) {
        if (s[i].rSample < 2400 || s[i].rSample > processed - 2000)
            continue;
        if (i % block == 20)
            erwartet.push_back({ekgeVPaar, s[i].rSample, s[i + 1].rSample, 2});
        if (i % block == 30)
            erwartet.push_back({ekgeVRun, s[i].rSample, s[i + 2].rSample, 3});
        if (i % block == 41)
            erwartet.push_back({ekgeBigeminus, s[i].rSample, s[i + 7].rSample, 8});
    }
    ASSERT_EQ(erwartet.size(), 15u); // five of each
    auto pos = [&](int i) { return u_->ekgklHauptKomplexe->GetEKGKomplexe(i)->nPos; };
    for (const Episode& ep : erwartet) {
        SCOPED_TRACE(testing::Message() << int(ep.art) << " at " << ep.von);
        TEKGEreignisList* l = u_->EreignisListe(ep.art);
        int treffer = 0;
        for (int j = 0; j < l->Count(); ++j) {
            const TEKGEreignis* e = l->GetEKGEreignisse(j);
            if (std::abs(pos(e->nStart) - ep.von) <= 15 && std::abs(pos(e->nEnde) - ep.bis) <= 15) {
                ++treffer;
                EXPECT_EQ(e->nAnzahl, ep.n);
                if (ep.art == ekgeVRun) {
                    EXPECT_NEAR(e->nHF, 125, 3); // the detected R peaks wander by a sample or two
                }
            }
        }
        EXPECT_EQ(treffer, 1);
    }
    // Nothing else was found: the events start before the learning ends or are the ones above.
    for (_TEKGEreignisArt art : {ekgeVPaar, ekgeVRun, ekgeBigeminus, ekgeTrigeminus, ekgeSRun, ekgeSPaar}) {
        TEKGEreignisList* l = u_->EreignisListe(art);
        for (int j = 0; j < l->Count(); ++j) {
            const int p = pos(l->GetEKGEreignisse(j)->nStart);
            const bool bekannt = std::any_of(erwartet.begin(), erwartet.end(), [&](const Episode& ep) {
                return ep.art == art && std::abs(p - ep.von) <= 15;
            });
            EXPECT_TRUE(bekannt || p < 2400 || p > processed - 2000) << int(art) << " at " << p;
        }
    }
    EXPECT_EQ(u_->EreignisListe(ekgeVTachHFMax)->Count(), u_->EreignisListe(ekgeVRun)->Count());
}

TEST_F(LZEKGBDAC, AReferenceOnlyBeatIsWithdrawnForTheAnalysisBeatAndBothPendingGiveSource3) {
    useScripted();
    scriptR_.script[500] = {10, 1, 3, 6, 0};  // reference beat at 490, alone: emitted at once
    scriptA_.script[520] = {5, 5, 2, 0, 7};   // analysis beat at 515, 25 after it: replaces it
    scriptR_.script[1000] = {10, 1, 4, 6, 0}; // both pending at sample 1000
    scriptA_.script[1000] = {12, 1, 1, 8, 0}; // the analysis detector's values win
    scriptR_.script[2000] = {10, 2, 6, 6, 0}; // reference-only beat 1990, kept
    recording(4000, [](int, int) { return 0; });
    ASSERT_TRUE(u_->BDAC());
    const std::vector<TEKGKomplex*> b = beats();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0]->nPos, 515);
    EXPECT_EQ(b[0]->byQuelle, 1);
    EXPECT_EQ(b[0]->cKlasse, 'V');
    EXPECT_EQ(b[0]->nOffset, 9); // 0 from the detector
    EXPECT_EQ(b[0]->nTemplate, 2);
    EXPECT_EQ(b[1]->nPos, 988);
    EXPECT_EQ(b[1]->byQuelle, 3);
    EXPECT_EQ(b[1]->nTemplate, 1);
    EXPECT_EQ(b[1]->nOffset, 8);
    EXPECT_EQ(b[2]->nPos, 1990);
    EXPECT_EQ(b[2]->byQuelle, 2);
    EXPECT_EQ(b[2]->nTemplate, 26); // reference template + 20
    EXPECT_EQ(b[2]->nSTLevel, 0);
    EXPECT_EQ(b[2]->cKlasse, 'S');
    EXPECT_EQ(b[0]->nRR, 988 - 515);
    EXPECT_EQ(b[1]->nRR, 1990 - 988);
    // A flat signal: the ST level is the ring value (0) minus the isoelectric level.
    EXPECT_EQ(b[0]->nSTLevel, -7);
}

TEST_F(LZEKGBDAC, APendingBeatOfAnEarlierRunIsNotEmittedIntoTheNext) {
    useScripted();
    scriptA_.script[3000] = {10, 1, 0, 5, 0}; // beat 2990
    scriptR_.script[3015] = {5, 1, 0, 5, 0};  // 3010, within 40 of it: waits, pending at the end
    recording(3400, [](int, int) { return 0; });
    ASSERT_TRUE(u_->BDAC());
    ASSERT_EQ(beats().size(), 1u);
    u_->ResetHauptKomplexListe();
    scriptR_.script.clear();
    ASSERT_TRUE(u_->BDAC());
    ASSERT_EQ(beats().size(), 1u);
    EXPECT_EQ(beats()[0]->nPos, 2990);
    EXPECT_EQ(beats()[0]->byQuelle, 1);
}

TEST_F(LZEKGBDAC, ANoiseBurstBlanksTheSignalWithHysteresisAndSetsOneMarker) {
    useScripted();
    std::vector<int> cleaned;
    scriptA_.watch = [&](long, short) {
        cleaned.push_back(u_->nSignalRing[size_t((u_->nSignalRingPos + 999) % 1000)]);
    };
    // A 10 Hz wave of 40 digits, and from 2000 to 2400 a Nyquist burst of ±1000 on both channels.
    recording(6000, [](int c, int i) {
        if (c == 2)
            return 0;
        const int wave = int(std::lround(40 * std::sin(2 * M_PI * 10 * i / 200.0)));
        return i >= 2000 && i < 2400 ? wave + (i % 2 ? 1000 : -1000) : wave;
    });
    ASSERT_TRUE(u_->BDAC());
    const std::vector<TEKGKomplex*> b = beats();
    ASSERT_EQ(b.size(), 1u); // one marker until the next detected beat
    EXPECT_EQ(b[0]->cKlasse, 'A');
    EXPECT_EQ(b[0]->byQuelle, 0);
    EXPECT_GE(b[0]->nPos, 2000);
    EXPECT_LT(b[0]->nPos, 2020); // once the window's power exceeds the level
    // Cleaned values: 0 from the marker on, through the burst and the window, until more than
    // nRauschHysterese (100) samples were clean again.
    const int first = b[0]->nPos;
    int last = first;
    while (last + 1 < int(cleaned.size()) && cleaned[size_t(last + 1)] == 0)
        ++last;
    EXPECT_GT(last, 2400 + 100);
    EXPECT_LT(last, 2400 + 200 + 101 + 5);
    EXPECT_NE(cleaned[size_t(first - 3)], 0);
    int nonZeroAfter = 0;
    for (int i = last + 1; i < last + 40; ++i)
        nonZeroAfter += cleaned[size_t(i)] != 0;
    EXPECT_GT(nonZeroAfter, 30);
}

TEST_F(LZEKGBDAC, FillerBeatsAroundACutRange) {
    useScripted();
    recording(10000, [](int, int) { return 0; });
    ASSERT_TRUE(u_->Abschneiden(1000, 5000));
    ASSERT_TRUE(u_->BDAC());
    std::vector<int> pos;
    for (TEKGKomplex* k : beats()) {
        EXPECT_EQ(k->cKlasse, 'A');
        EXPECT_EQ(k->nBegin, 100);
        EXPECT_EQ(k->nEnd, 100);
        EXPECT_EQ(k->byQuelle, 0);
        pos.push_back(k->nPos);
    }
    std::vector<int> expected = {100, 300, 500, 700, 900};
    for (int p = 5100; p < 10000; p += 200)
        expected.push_back(p);
    EXPECT_EQ(pos, expected);
    // The detectors saw the range only, less its look-ahead.
    EXPECT_EQ(scriptA_.calls, 5000 - 1000 + 1 - 200);
}

TEST_F(LZEKGBDAC, MissingComponentsFailBeforeReading) {
    recording(1000, [](int, int) { return 0; });
    EXPECT_FALSE(u_->BDAC()); // no detectors
    useScripted();
    edb_->sfLZEKGTP = nullptr;
    EXPECT_FALSE(u_->BDAC());
    EXPECT_EQ(scriptA_.calls, 0);
    EXPECT_EQ(u_->ekgklHauptKomplexe->Count(), 0);
}

TEST_F(LZEKGBDAC, AnalysisParametersAndRange) {
    // 3 channels × 2 bytes, 1000 frames.
    u_->RohHeaderV1.nBytesProPunkt = 2;
    const int total = 6000;
    auto set = [&](int start, int ende) {
        return u_->SetzeAnalyseParameter(total, 1, 2, 3, 4, 5, 6, 1.5, 2.5, 3.5, true, 3, 1, 2, 20, 25,
                                         TEKGEreignisArten(), 7, 8, 9, 10, 11, 12, 2, start, ende);
    };
    u_->bLZEKGStatOrgSave = true;
    ASSERT_TRUE(set(0, 0));
    const _TLZEKGAnalyseHeaderV4& h = u_->AnalyseHeaderV4;
    EXPECT_EQ(h.nLimitEnde, 999);
    EXPECT_EQ(h.nDatenBytes, total);
    EXPECT_EQ(h.nAnalyseBytes, 999 * 6);
    EXPECT_EQ(h.nHeaderLaenge, 192);
    EXPECT_EQ(h.nKomplexeOffset, 192);
    EXPECT_EQ(h.nHRVOffset, -1);
    EXPECT_EQ(h.nVTachHF, 5);
    EXPECT_EQ(h.nStrMinAbstGlBez, 12);
    EXPECT_EQ(u_->AnalyseHeaderV5.v4.nVersion, 5);
    EXPECT_EQ(u_->AnalyseHeaderV5.v4.nHeaderLaenge, 200);
    EXPECT_EQ(u_->AnalyseHeaderV5.v4.nKomplexeOffset, 200);
    EXPECT_EQ(u_->AnalyseHeaderV5.v4.nStrMax, 7);
    ASSERT_TRUE(set(0, -(1000 + 5)));
    EXPECT_EQ(h.nLimitEnde, -999);
    EXPECT_EQ(h.nAnalyseBytes, total);

    ASSERT_TRUE(u_->Abschneiden(100, 200));
    EXPECT_EQ(h.nAnalyseBytes, 600);
    // Byte counts beyond 32 bits are refused, not wrapped.
    EXPECT_FALSE(u_->Abschneiden(0, 2000000000));
    EXPECT_EQ(h.nAnalyseBytes, 600);
    EXPECT_EQ(boxes_.boxes().size(), 1);

    // Markers.
    for (int p : {10, 20}) {
        auto* k = new TEKGKomplex();
        k->nPos = p;
        u_->ekgklHauptKomplexe->Add(k);
    }
    u_->EreignisMarkerSetzen(5, 3);
    EXPECT_FALSE(u_->ekgklHauptKomplexe->GetEKGKomplexe(0)->bMarkiert);
    u_->EreignisMarkerSetzen(0, 2);
    EXPECT_TRUE(u_->ekgklHauptKomplexe->GetEKGKomplexe(0)->bMarkiert);
    EXPECT_TRUE(u_->ekgklHauptKomplexe->GetEKGKomplexe(1)->bMarkiert);
}

TEST_F(LZEKGBDAC, CapacitiesFollowTheRecordingAndStayBounded) {
    u_->RohHeaderV1.dtBeginn = 45000;
    u_->RohHeaderV1.dtEnde = 45001;
    u_->RohHeaderV1.nBytesProPunkt = 2;
    ASSERT_TRUE(u_->SetzeAnalyseParameter(200 * 3600 * 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, false, 3, 1, 2, 20, 20,
                                          TEKGEreignisArten(), 1, 1, 1, 1, 1, 1, 2, 0, 0));
    u_->ResetAlleKomplexEreignisListen();
    EXPECT_EQ(u_->ekgklHauptKomplexe->Capacity(), 100000);
    // An end before the begin, or a span of centuries, reserves nothing absurd.
    u_->RohHeaderV1.dtEnde = 44000;
    u_->ResetAlleKomplexEreignisListen();
    EXPECT_EQ(u_->ekgklHauptKomplexe->Capacity(), 0);
    u_->RohHeaderV1.dtEnde = 45000 + 36500;
    u_->ResetAlleKomplexEreignisListen();
    EXPECT_EQ(u_->ekgklHauptKomplexe->Capacity(), 200 * 3600); // one beat per sample at most
}

TEST_F(LZEKGBDAC, TemplateHandlersActOnlyDuringARunAndOnlyForTheFiveDetectors) {
    useScripted();
    TEKGAnalyse fremd;
    EXPECT_EQ(u_->EKGAnalyeKomp2Index(&scriptA_), 0);
    EXPECT_EQ(u_->EKGAnalyeKomp2Index(&scriptR_), 1);
    EXPECT_EQ(u_->EKGAnalyeKomp2Index(&fremd), -1);
    // Outside a run there are no template lists: nothing happens.
    u_->EKGAnalyseTemplComb(&scriptA_, 1, 0, 5, 1);
    u_->EKGAnalyseTemplClassSet(&scriptA_, 0, 5);

    // During a run: the analysis detector's beats of template 0 move to template 1 as V.
    scriptA_.script[300] = {10, 1, 0, 5, 0};
    scriptA_.script[500] = {10, 1, 0, 5, 0};
    scriptA_.watch = [&](long c, short) {
        if (c == 600) {
            u_->EKGAnalyseTemplComb(&fremd, 1, 0, 5, 1); // a stranger changes nothing
            u_->EKGAnalyseTemplComb(&scriptA_, 1, 0, 5, 1);
        }
        if (c == 601)
            u_->EKGAnalyseTemplClassSet(&scriptA_, 1, 13);
    };
    recording(1200, [](int, int) { return 0; });
    ASSERT_TRUE(u_->BDAC());
    const std::vector<TEKGKomplex*> b = beats();
    ASSERT_EQ(b.size(), 2u);
    for (TEKGKomplex* k : b) {
        EXPECT_EQ(k->nTemplate, 1);
        EXPECT_EQ(k->byTyp, 13);
        EXPECT_EQ(k->cKlasse, 'U');
    }
}

} // namespace
} // namespace orv::test
