#pragma once

#include "platform/DateTime.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orv {

// One reading of a blood-pressure recorder, kept as the 88 bytes the recorder import wrote. Only the
// time, the three values and the exclusion mark are interpreted; every other byte stays as read.
class TLBDMMesswert {
public:
    static constexpr int kSize = 88;

    TDateTime dtMesszeit() const { return get<double>(8); }
    std::int32_t nSys() const { return get<std::int32_t>(16); }
    std::int32_t nDias() const { return get<std::int32_t>(20); }
    std::int32_t nPuls() const { return get<std::int32_t>(24); }
    bool bAusgeschlossen() const { return raw[34] != 0; }

    void SetdtMesszeit(TDateTime t) { set(8, t); }
    void SetnSys(std::int32_t v) { set(16, v); }
    void SetnDias(std::int32_t v) { set(20, v); }
    void SetnPuls(std::int32_t v) { set(24, v); }
    void SetbAusgeschlossen(bool b) { raw[34] = b ? 1 : 0; }

    std::array<unsigned char, kSize> raw{};

private:
    // The blob is little-endian, as this platform.
    template <typename T> T get(int offset) const {
        T v;
        std::memcpy(&v, raw.data() + offset, sizeof v);
        return v;
    }
    template <typename T> void set(int offset, T v) { std::memcpy(raw.data() + offset, &v, sizeof v); }
};
static_assert(sizeof(TLBDMMesswert) == TLBDMMesswert::kSize);

// The day and night evaluation of an ambulatory blood-pressure measurement: up to 350 readings split
// by two phase starts into a day and a night phase, per phase and in total the extremes, means,
// standard deviations, counts and shares above nine limits, regression of systolic against diastolic
// and pulse, the night-to-day change and histograms in bins of 10. Plain data and arithmetic, so the
// examination record and the evaluation tool run the same code.
class TLBDMAuswertung {
public:
    static constexpr int kMaxMesswerte = 350;
    enum Art { Sys = 0, Dias = 1, Puls = 2 };
    enum Phase { Tag = 0, Nacht = 1, Gesamt = 2 };
    enum Paar { SysDias = 0, SysPuls = 1 };
    static constexpr int kHistBins[3] = {30, 30, 20};

    // The results of one kind in one phase.
    struct Werte {
        int nMin = 0;
        int nMax = 0;
        double dMw = 0;
        double dStdAbw = 0;
        int nAnzGrGw = 0;
        double dProzGrGw = 0;
    };
    // Systolic as a linear function of diastolic or pulse in one phase.
    struct Regression {
        double dKorM = 0; // slope
        double dKorB = 0; // intercept
        double dKorR = 0; // correlation coefficient
        double dKov = 0;  // covariance (not stored)
    };

    TLBDMAuswertung();
    virtual ~TLBDMAuswertung();

    virtual bool Statistik(const double* dSys, const double* dDias, const double* dPuls, const int nErster,
                           const int nLetzter, const int nSysGw, const int nDiasGw, const int nPulsGw,
                           int& nAnzahl, int& nAnzSysGrGw, double& dProzSysGrGw, int& nAnzDiasGrGw,
                           double& dProzDiasGrGw, int& nAnzPulsGrGw, double& dProzPulsGrGw, int& nSysMin,
                           int& nSysMax, int& nDiasMin, int& nDiasMax, int& nPulsMin, int& nPulsMax,
                           double& dSysMw, double& dSysStdAbw, double& dDiasMw, double& dDiasStdAbw,
                           double& dPulsMw, double& dPulsStdAbw, double& dSysDiasKorR, double& dSysDiasKorM,
                           double& dSysDiasKorB, double& dSysPulsKorR, double& dSysPulsKorM,
                           double& dSysPulsKorB, double& dSysDiasKov, double& dSysPulsKov);
    virtual void MessdatenInTagNachtSplitten();
    virtual void ArraysLoeschen(bool bMesswerte, bool bPhasen, bool bHistogramme);
    virtual void HistogrammErzeugen();
    virtual void StatistikErzeugen();
    void AnfangUndEndeBestimmen();

    // Limits and phase starts: a changed value re-evaluates at once.
    int Gw(Art k, Phase p) const { return nGw[k][p]; }
    void SetGw(Art k, Phase p, int value);
    void SetnSysGwTag(int v) { SetGw(Sys, Tag, v); }
    void SetnSysGwNacht(int v) { SetGw(Sys, Nacht, v); }
    void SetnSysGwGesamt(int v) { SetGw(Sys, Gesamt, v); }
    void SetnDiasGwTag(int v) { SetGw(Dias, Tag, v); }
    void SetnDiasGwNacht(int v) { SetGw(Dias, Nacht, v); }
    void SetnDiasGwGesamt(int v) { SetGw(Dias, Gesamt, v); }
    void SetnPulsGwTag(int v) { SetGw(Puls, Tag, v); }
    void SetnPulsGwNacht(int v) { SetGw(Puls, Nacht, v); }
    void SetnPulsGwGesamt(int v) { SetGw(Puls, Gesamt, v); }
    TDateTime GetdtEdTagPhaseStart() const { return dtEdTagPhaseStart_; }
    TDateTime GetdtEdNachtPhaseStart() const { return dtEdNachtPhaseStart_; }
    void SetdtEdTagPhaseStart(TDateTime t);
    void SetdtEdNachtPhaseStart(TDateTime t);

    // floor(x * 10^n + 0.5) / 10^n.
    static double Runde(double x, int n);
    // The minute of the day a time reads as ("hh:nn"), decoded to the millisecond first.
    static int MinuteDesTages(TDateTime t);
    // The values of one kind in one phase (day or night readings in reading order).
    const int* PhasenWerte(Art k, Phase p) const;

    // Readings: the first nAnzahlRoh are in use.
    std::vector<TLBDMMesswert> Messwerte;
    int nAnzahlRoh = 0;
    // Valid readings per phase, in reading order.
    std::vector<int> nSysTag, nDiasTag, nPulsTag, nSysNacht, nDiasNacht, nPulsNacht;
    // The day values followed by the night values.
    std::vector<double> dSysWerte, dDiasWerte, dPulsWerte;
    int nAnzahlTag = 0;
    int nAnzahlNacht = 0;
    int nAnzahlGesamt = 0;

    // Results: [kind][phase], [pair][phase], [kind].
    Werte werte[3][3];
    Regression kor[2][3];
    double dNachtZuTag[3] = {0, 0, 0};

    // Histograms [phase][bin]; bin b holds 10 b .. 10 b + 9.
    int nHistSys[3][30] = {};
    int nHistDias[3][30] = {};
    int nHistPuls[3][20] = {};
    double dHistSys[3][30] = {};
    double dHistDias[3][30] = {};
    double dHistPuls[3][20] = {};
    bool bHistSysUeberHalb = false;
    bool bHistDiasUeberHalb = false;
    bool bHistPulsUeberHalb = false;

    TDateTime dtAnfangsZeitpunkt = 0;
    TDateTime dtEndeZeitpunkt = 0;
    TDateTime dtProgTagPhaseStart = 0;
    TDateTime dtProgNachtPhaseStart = 0;

protected:
    int nGw[3][3] = {};
    TDateTime dtEdTagPhaseStart_ = 0;
    TDateTime dtEdNachtPhaseStart_ = 0;
    // Current time; a test may fix it.
    virtual TDateTime Jetzt() const;
};

} // namespace orv
