#pragma once

#include <array>

// Coefficient tables of the signal filter. c[k] multiplies the input k samples back (c[0] the newest).
namespace orv::signalfilter {

constexpr int kLegacyTaps = 10;
constexpr int kBesselTaps = 250;
constexpr int kBessel100TPTaps = 11;
constexpr int kBesselLowPassModes = 5; // BLC_Mode 0 to 4

// Legacy 10-tap low-pass for cut-offs strictly between 29 and 31 Hz. Each decimal is exactly the stored
// single-precision value.
inline constexpr std::array<float, kLegacyTaps> kLegacyFir30 = {
    0.05571403f, 0.07874438f, 0.10952271f, 0.15010017f, 0.17311803f,
    0.15010017f, 0.10952271f, 0.07874438f, 0.05571403f, 0.0387194f,
};

// Legacy 10-tap low-pass for cut-offs strictly between 24 and 26 Hz.
inline constexpr std::array<float, kLegacyTaps> kLegacyFir25 = {
    0.09150956f, 0.09905954f,  0.104827575f, 0.10844897f, 0.10968401f,
    0.10844897f, 0.104827575f, 0.09905954f,  0.09150956f, 0.0826247f,
};

// 600 Hz low-pass of fa600Bessel100TP: -3 dB at 69.3 Hz, -20 dB at 146 Hz.
inline constexpr std::array<double, kBessel100TPTaps> kBessel600LowPass100 = {
    -0.006459704947578043, -0.009138542182374528, 0.015510623919215765,  0.10371754482626161,
    0.24026537864793282,   0.31220939947308474,   0.24026537864793282,   0.10371754482626161,
    0.015510623919215765,  -0.009138542182374528, -0.006459704947578043,
};

// 600 Hz tables designed by tools/filter-design/design_600hz_tables.py (SignalFilterTables600.cpp).
// Baseline low-pass of fa600Bessel, one per BLC_Mode.
extern const double kBessel600LowPass[kBesselLowPassModes][kBesselTaps];
// Band-stop of fa600Bessel50 (deepest at 50 Hz) and fa600Bessel35 (deepest at 34.9 Hz).
extern const double kBessel600Notch50[kBesselTaps];
extern const double kBessel600Notch35[kBesselTaps];

// Output factors of the FIR filters.
constexpr double kLegacyOutputFactor = 198.0 / 191.0; // 1.036649214659686
constexpr double kNotch50OutputFactor = 1.0662677636499627;

} // namespace orv::signalfilter
