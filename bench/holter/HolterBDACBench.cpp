// The record's own beat detection over a whole-day recording: "holter24" built from MIT-BIH records
// 100-124 ($ORV_DATA_DIR/mitdb, default /work/shared/data/mitdb), imported in copy mode, analysed by
// BDAC; beside it the peer: two instances of the detector fed the same two prepared signals, nothing else.
// After the detection: gap check, prematurity, pauses and the two event passes on the day's beats, and
// all of them in the order of the analysis (BM_HolterNachDetektion); then the statistics and the findings
// text of the day's beats and events (BM_HolterStatistik); the HRV through the record's bridge
// (BM_HolterHRV); the analysis blob written and read (BM_HolterAnalyseBlob). ORV_HOLTER_HOURS (default 24)
// sets the length; the counter peak_rss_mb is the process's peak resident memory after the run (compare a
// 48-hour run with a 24-hour one in two processes).
#include "HolterDay.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

using holterbench::Day;
using holterbench::day;
using holterbench::peakRssMb;

void BM_HolterBDAC(benchmark::State& state) {
    Day& d = day();
    if (!d.record) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    orv::TLangzeitEKG& u = *d.record->u;
    for (auto _ : state) {
        u.ResetHauptKomplexListe();
        benchmark::DoNotOptimize(u.BDAC());
    }
    state.counters["beats"] = u.ekgklHauptKomplexe->Count();
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_HolterBDAC)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two detectors over the same two prepared signals, read from memory.
void BM_PeerTwoDetectors(benchmark::State& state) {
    Day& d = day();
    if (!d.record) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    auto load = [&](int s) {
        std::vector<short> v(size_t(d.rf.samples));
        std::ifstream in(d.dir->path().toStdString() + "/work/" + std::to_string(s) + ".s16",
                         std::ios::binary);
        in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * 2));
        return v;
    };
    const std::vector<short> a = load(d.rf.analysis), r = load(d.rf.reference);
    long long beats = 0;
    for (auto _ : state) {
        orv::TEKGAnalyse da, dr;
        da.ResBDAC();
        dr.ResBDAC();
        short t = 0, tp = 0, no = 0, hf = 0, f = 0, b = 0, be = 0, en = 0, iso = 0;
        beats = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            beats += dr.BDAC(r[i], t, tp, no, hf, f, b, be, en, iso) > 0;
            beats += da.BDAC(a[i], t, tp, no, hf, f, b, be, en, iso) > 0;
        }
    }
    state.counters["beats"] = double(beats);
}
BENCHMARK(BM_PeerTwoDetectors)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------------------------------------------
// The steps after the beat detection on the day's beats: gap check, prematurity, pauses, the two event
// passes, and all of them in the order of the analysis. Each iteration starts from the detected beats.

struct Klassen {
    std::vector<char> klasse;
    std::vector<quint8> typ;
};

// The day's beats, detected once; their classes as detected.
orv::TLangzeitEKG* dayBeats(benchmark::State& state, Klassen& k) {
    Day& d = day();
    if (!d.record) {
        state.SkipWithError(d.error.c_str());
        return nullptr;
    }
    orv::TLangzeitEKG& u = *d.record->u;
    static bool detected = false;
    if (!detected) {
        u.ResetHauptKomplexListe();
        u.BDAC();
        detected = true;
    }
    k.klasse.clear();
    k.typ.clear();
    for (int i = 0; i < u.ekgklHauptKomplexe->Count(); ++i) {
        k.klasse.push_back(u.ekgklHauptKomplexe->GetEKGKomplexe(i)->cKlasse);
        k.typ.push_back(u.ekgklHauptKomplexe->GetEKGKomplexe(i)->byTyp);
    }
    return &u;
}

void restore(orv::TLangzeitEKG& u, const Klassen& k) {
    u.DeletePausenQRSCheckKomplexe();
    for (int i = 0; i < u.ekgklHauptKomplexe->Count() && i < int(k.klasse.size()); ++i) {
        u.ekgklHauptKomplexe->GetEKGKomplexe(i)->cKlasse = k.klasse[size_t(i)];
        u.ekgklHauptKomplexe->GetEKGKomplexe(i)->byTyp = k.typ[size_t(i)];
        u.ekgklHauptKomplexe->GetEKGKomplexe(i)->bVorzeitig = false;
    }
    u.ResetSonderKomplexListen();
    u.ResetEreignisListen();
}

int eventCount(orv::TLangzeitEKG& u) {
    const orv::TEKGEreignisList* alle = u.EreignisListe(orv::ekgeAlle);
    return alle ? alle->Count() : 0;
}

void BM_HolterLueckenPruefen(benchmark::State& state) {
    Klassen k;
    orv::TLangzeitEKG* u = dayBeats(state, k);
    if (!u)
        return;
    int luecken = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(u->LueckenPruefen(1, 1, luecken, false));
        state.PauseTiming();
        restore(*u, k);
        state.ResumeTiming();
    }
    state.counters["beats"] = u->ekgklHauptKomplexe->Count();
    state.counters["gaps"] = luecken;
}
BENCHMARK(BM_HolterLueckenPruefen)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HolterVorzeitig(benchmark::State& state) {
    Klassen k;
    orv::TLangzeitEKG* u = dayBeats(state, k);
    if (!u)
        return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(u->SKELEVorz(false));
        state.PauseTiming();
        restore(*u, k);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HolterVorzeitig)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HolterPausen(benchmark::State& state) {
    Klassen k;
    orv::TLangzeitEKG* u = dayBeats(state, k);
    if (!u)
        return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(u->PausenErmitteln(false, 0));
        state.PauseTiming();
        restore(*u, k);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HolterPausen)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both event passes, as the first driver runs them with bit 0 of nSVESClearMode (without prematurity).
void BM_HolterEreignisPaesse(benchmark::State& state) {
    Klassen k;
    orv::TLangzeitEKG* u = dayBeats(state, k);
    if (!u)
        return;
    int events = 0;
    for (auto _ : state) {
        u->SKELEE(false, false, true, 0);
        u->RematchSRuns();
        u->ResetSonderKomplexListen();
        u->ResetEreignisListen();
        benchmark::DoNotOptimize(u->SKELEE(false, false, true, 50));
        state.PauseTiming();
        events = eventCount(*u);
        restore(*u, k);
        state.ResumeTiming();
    }
    state.counters["events"] = events;
}
BENCHMARK(BM_HolterEreignisPaesse)->Unit(benchmark::kMillisecond)->Iterations(3);

// Everything after the detection: gap check, prematurity and both event passes (with their pauses).
void BM_HolterNachDetektion(benchmark::State& state) {
    Klassen k;
    orv::TLangzeitEKG* u = dayBeats(state, k);
    if (!u)
        return;
    const int mode = u->nSVESClearMode;
    u->nSVESClearMode = 1;
    int luecken = 0, events = 0;
    for (auto _ : state) {
        u->LueckenPruefen(1, 1, luecken, false);
        benchmark::DoNotOptimize(u->SonderKomplexEreignisListenErzeugen(false));
        state.PauseTiming();
        events = eventCount(*u);
        restore(*u, k);
        state.ResumeTiming();
    }
    u->nSVESClearMode = mode;
    state.counters["events"] = events;
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_HolterNachDetektion)->Unit(benchmark::kMillisecond)->Iterations(3);

// The statistics of the day's beats and events (after the detection and both event passes): hourly
// statistics with the edited copy, trend statistics (60 s) with their corrections, event statistics, and
// the findings text; together and each alone.
orv::TLangzeitEKG* dayEvents(benchmark::State& state) {
    Klassen k;
    orv::TLangzeitEKG* u = dayBeats(state, k);
    if (!u)
        return nullptr;
    static bool built = false;
    if (!built) {
        u->ResetSonderKomplexListen();
        u->ResetEreignisListen();
        u->SonderKomplexEreignisListenErzeugen(false);
        built = true;
    }
    return u;
}

void BM_HolterStatistik(benchmark::State& state) {
    orv::TLangzeitEKG* u = dayEvents(state);
    if (!u)
        return;
    const int part = int(state.range(0));
    qsizetype textLength = 0;
    for (auto _ : state) {
        if (part == 0 || part == 1) {
            u->StatistikNeu(3600, false, 30, 10);
            u->StatistikEditNeu();
        }
        if (part == 0 || part == 2)
            u->StatistikTrendNeu(60, false, 100, 70);
        if (part == 0 || part == 3)
            u->EStatistikAktuellNeu();
        if (part == 0 || part == 4)
            textLength = u->GetasBefundText().size();
    }
    state.counters["beats"] = u->ekgklHauptKomplexe->Count();
    state.counters["events"] = eventCount(*u);
    state.counters["hours"] = u->nStatistik - 1;
    state.counters["trend_records"] = u->nStatistikTrend;
    state.counters["text_chars"] = double(textLength);
}
// 0: all together; 1: hourly; 2: trend; 3: event statistics; 4: findings text.
BENCHMARK(BM_HolterStatistik)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The HRV of the day's beats through the record's bridge: the whole run (both series built and handed
// over, the calculator's analysis at 300 s), the bridge's own part (NN and RR series of the main beat
// list), and the calculator's analysis alone on the series handed over.
void BM_HolterHRV(benchmark::State& state) {
    orv::TLangzeitEKG* u = dayEvents(state);
    if (!u)
        return;
    const int part = int(state.range(0));
    int nn = 0, rr = 0, basis = 0;
    bool ok = true;
    for (auto _ : state) {
        if (part == 0)
            ok = u->HRVAnalyse(1, 300) && ok;
        if (part == 1) {
            auto a = u->GetRPosNNDistArray(nn);
            auto b = u->GetRPosRRDistArray(rr, 300, basis, u->bDLPNNRR);
            benchmark::DoNotOptimize(a->dist.data());
            benchmark::DoNotOptimize(b->endeIdx.data());
            u->FreeRPosNNDistArray(a);
            u->FreeRPosRRDistArray(b);
        }
        if (part == 2) {
            state.PauseTiming();
            auto a = u->GetRPosNNDistArray(nn);
            u->hrvcHRV->AssignNNArray(a->Zeilen(), nn, u->GetdtUntersuchungsBeginn(),
                                      u->GetdtUntersuchungsEnde());
            auto b = u->GetRPosRRDistArray(rr, 300, basis, u->bDLPNNRR);
            u->hrvcHRV->AssignRRArray(b->Zeilen(), rr, 300, basis, u->GetdtUntersuchungsBeginn(),
                                      u->GetdtUntersuchungsEnde());
            state.ResumeTiming();
            ok = u->hrvcHRV->CalcHRV(300000, 1) && ok;
        }
    }
    if (!ok)
        state.SkipWithError("the HRV analysis failed");
    state.counters["beats"] = u->ekgklHauptKomplexe->Count();
    state.counters["nn_intervals"] = u->hrvcHRV->nnaNN()->nCount;
    state.counters["rr_intervals"] = u->hrvcHRV->nnaRR()->nCount;
    state.counters["base_intervals"] = u->hrvcHRV->prlIntervalle()->nEinheiten;
}
// 0: the whole run through the bridge; 1: the bridge's series alone; 2: the calculator alone.
BENCHMARK(BM_HolterHRV)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The analysis blob of the day as a host that keeps everything stores it (version 8: beats, events, the
// statistics, HRV, the unedited and event statistics, the check list): written into the record's blob
// (0) and read back into the lists (1), rebuild of the per-kind event lists included.
void BM_HolterAnalyseBlob(benchmark::State& state) {
    orv::TLangzeitEKG* u = dayEvents(state);
    if (!u)
        return;
    static bool analysed = false;
    if (!analysed) {
        u->bLZEKGStatOrgSave = u->bLZEKGEStatOrgSave = u->bLZEKGCKSave = u->bLZEKGKanInvSave = true;
        u->StatistikNeu(3600, false, 30, 10);
        u->StatistikEditNeu();
        u->StatistikTrendNeu(60, false, 100, 70);
        u->StatistikOrgSaveNeu();
        u->EStatistikOrgSaveNeu();
        u->HRVAnalyse(u->LZEKGFensterHRV, 300);
        u->CKLNeu();
        analysed = true;
    }
    const bool schreiben = state.range(0) == 0;
    if (!u->AnalyseDatenVonListeInBlob()) {
        state.SkipWithError("the blob cannot be written");
        return;
    }
    bool ok = true;
    for (auto _ : state)
        ok = (schreiben ? u->AnalyseDatenVonListeInBlob() : u->AnalyseDatenVonBlobInListe()) && ok;
    if (!ok)
        state.SkipWithError("a blob step failed");
    state.counters["blob_mb"] = double(u->bdAnalyse->Inhalt->stAkt->size()) / 1e6;
    state.counters["beats"] = u->ekgklHauptKomplexe->Count();
    state.counters["events"] = eventCount(*u);
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_HolterAnalyseBlob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
