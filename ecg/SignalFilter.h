#pragma once

#include "ecg/SignalFilterInteger.h"
#include "ecg/SignalFilterTables.h"
#include "platform/VersionBlock.h"

#include <QObject>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>

namespace orv {

// Filter type of the legacy path.
enum TFILTERTYP : std::uint8_t {
    FT_TIEFPASS = 0, // low-pass: the 10-tap FIR for cut-offs in (24, 26) or (29, 31) Hz, else the biquad
    FT_NOTCH = 1,    // notch biquad
    FT_TPLZEKG = 2,  // low-pass biquad of the long-term ECG; also selects faLZEKGTP
    FT_HPLZEKG = 3,  // the same low-pass biquad; also selects faLZEKGHP
};

// Filter kind that NewDigiFilter runs.
enum TFilterArt : std::uint8_t {
    faLegacy = 0,
    fa600Bessel = 1,
    fa600Bessel35 = 2,
    fa600Bessel50 = 3,
    fa600Bessel100TP = 4,
    faLZEKGTP = 5,
    faLZEKGHP = 6,
};

// Multichannel ECG filter bank. Each call filters one frame (one sample per channel, channel order) in
// place and keeps every channel's history: the legacy path (10-tap FIR or one biquad section, notch or
// low-pass), four FIR filters with fixed tables for data sampled at 600 Hz, and integer low- and
// high-pass filters of 16-bit samples.
//
// Not synchronised: one thread configures and drives an instance. A filter call allocates nothing.
class TSignalFilter : public QObject, public VersionBlockA {
public:
    static constexpr int kMaxChannels = 15;
    static constexpr int kHistoryRows = 16;

    struct BiquadCoefficients {
        float b0, b1, b2, a1, a2; // y0 = b0 x0 + b1 x1 + b2 x2 + a1 y1 + a2 y2
    };

    explicit TSignalFilter(QObject* owner = nullptr);
    ~TSignalFilter() override;
    TSignalFilter(const TSignalFilter&) = delete;
    TSignalFilter& operator=(const TSignalFilter&) = delete;

    // Builds every coefficient table and clears the FIR and 600 Hz histories; the biquad and integer
    // filter state keep running.
    virtual void Init();
    // Runs the filter that faTyp selects; the kinds of the long-term ECG leave the frame unchanged.
    virtual void NewDigiFilter(float* frame);
    // The legacy path.
    virtual void DigiFilter(float* frame);
    // The 600 Hz filters, callable whatever faTyp is.
    void DigiFilterBessel(float* frame);
    void DigiFilterBessel35(float* frame);
    void DigiFilterBessel50(float* frame);
    void DigiFilterBessel100TP(float* frame);

    // Settings. Out-of-range and not-a-number values are ignored: nothing changes.
    float fEpsilon() const { return fEpsilon_; }
    void SetfEpsilon(float value); // 0 < value < 10, then Init
    TFILTERTYP ftypFiltertyp() const { return ftypFiltertyp_; }
    void SetftypFiltertyp(TFILTERTYP value); // then Init
    float fGrenzfrequenz() const { return fGrenzfrequenz_; }
    void SetfGrenzfrequenz(float value); // 0 <= value < 200 Hz, then Init
    float fAbtastrate() const { return fAbtastrate_; }
    void SetfAbtastrate(float value); // 0 < value <= 2000 Hz, then Init
    qint32 nNumKanaele() const { return nNumKanaele_; }
    void SetnNumKanaele(qint32 value); // 1 to 15; clears all filter state, even for the current value
    float Verstaerkung() const { return Verstaerkung_; }
    void SetVerstaerkung(float value); // recomputes nothing
    TFilterArt faTyp() const { return faTyp_; }
    void SetfaTyp(TFilterArt value); // sets nPhase; does not run Init

    // Plain fields: while bAktiv is false every float filter leaves the frame alone; nPhase tells a caller
    // the delay of the 250-tap filters (the component never reads it).
    bool bAktiv = true;
    qint32 nPhase = 0;

    // Chooses the fa600Bessel table; read from the settings only by the constructor.
    qint32 BLC_Mode() const { return BLC_Mode_; }

    // Integer filters. reset != 0 clears the state and yields 0 without storing x.
    qint16 LPFiltNeu(qint16 x, qint16 reset);
    qint16 HPFiltNeu(qint16 x, qint16 reset);
    // Per-channel forms; a channel outside 0 to nNumKanaele - 1 is refused: 0, nothing changes.
    qint16 LPFiltNeuArray(int channel, qint16 x, qint16 reset);
    qint16 HPFiltNeuArray(int channel, qint16 x, qint16 reset);
    // Frame forms over all channels; the frame holds at least nNumKanaele samples.
    void LPFiltNeuKomplett(qint16* frame, qint16 reset);
    void HPFiltNeuKomplett(qint16* frame, qint16 reset);
    void LPFiltNeuInit();
    void HPFiltNeuInit();

    // Coefficients as the last Init left them.
    const std::array<float, signalfilter::kLegacyTaps>& legacyFirCoefficients() const { return legacyFir_; }
    BiquadCoefficients biquadCoefficients() const { return biquad_; }
    float notchTangent() const { return notchTangent_; }
    // The fa600Bessel table BLC_Mode chose (all zero for a mode outside 0 to 4).
    const double* besselCoefficients() const { return bessel_; }
    // Biquad steps that overflowed or met a value that is not a number; each reset its channel to zero.
    std::uint64_t overflowCount() const { return overflowCount_; }
    // State of one channel's integer filters (a zeroed record for a row outside 0 to 15).
    signalfilter::IntFilterChannel intFilterChannel(int channel) const {
        return channel >= 0 && channel < kHistoryRows ? intChannels_[channel]
                                                      : signalfilter::IntFilterChannel{};
    }

private:
    struct Histories; // FIR delay lines, fixed arrays for all 16 rows

    void readBlcMode();
    void computeNotch();
    void computeLowPass();
    void clearBiquadState();
    void clearIntFilterChannels();

    float fEpsilon_ = 0.45f;
    TFILTERTYP ftypFiltertyp_ = FT_NOTCH;
    float fGrenzfrequenz_ = 50.0f;
    float fAbtastrate_ = 600.0f;
    qint32 nNumKanaele_ = 12;
    float Verstaerkung_ = 0.0f;
    TFilterArt faTyp_ = faLegacy;
    qint32 BLC_Mode_ = 0;

    std::array<float, signalfilter::kLegacyTaps> legacyFir_{};
    BiquadCoefficients biquad_{};
    float notchTangent_ = 0.0f;
    const double* bessel_;

    // Biquad state per channel: inputs and outputs two, one and zero steps back.
    std::array<float, kHistoryRows> x2_{}, x1_{}, x0_{}, y2_{}, y1_{}, y0_{};
    std::unique_ptr<Histories> histories_;
    signalfilter::IntFilterState intSingle_;
    std::array<signalfilter::IntFilterChannel, kHistoryRows> intChannels_{};
    std::uint64_t overflowCount_ = 0;
};

} // namespace orv
