/*
 * Turns a calculator's finished results into one text block: a reference to the whole-recording
 * result is taken once, then two small formatters, one for integers and one for floats, append to
 * the same string in call order. It computes nothing itself, so the analysis has to run first, as
 * hrv-tool does with CalcHRV.
 */
#pragma once

#include "ecg/HRVCalculator.h"

#include <cstdio>
#include <string>

// The whole-recording HRV values of a calculator as hrv-tool prints them: one "key=value" line each,
// integers as such, floating-point values with nine significant digits.
namespace hrvtool {

inline std::string gesamtWerte(const orv::THRVCalculator& calc) {
    // Dereferenced without a null check, so the calculator must already hold a whole-recording
    // result.
    const orv::THRVResult& g = *calc.hrlErgebnisse()->hrGesamt();
    std::string out;
    // Shared by both formatters and overwritten by each call. The longest key has 21 characters
    // and a %.9g float takes at most 15, so 128 leaves ample room.
    char line[128];
    auto i = [&](const char* key, qint32 v) {
        std::snprintf(line, sizeof line, "%s=%d\n", key, v);
        out += line;
    };
    // Nine significant digits identify a float exactly: 0.1f prints as 0.100000001 and reads back
    // as the same value.
    auto f = [&](const char* key, float v) {
        std::snprintf(line, sizeof line, "%s=%.9g\n", key, double(v));
        out += line;
    };
    // The only value taken from the result list, not from g: its number of segment results.
    i("nSegmente", calc.hrlErgebnisse()->Count());
    i("nMeanNN", g.nMeanNN);
    i("nMeanNNSegmente", g.nMeanNNSegmente);
    i("nMaxNN", g.nMaxNN);
    i("nMinNN", g.nMinNN);
    f("fVarianz", g.fVarianz);
    f("fSDNNGesamt", g.fSDNNGesamt);
    f("fSDANN", g.fSDANN);
    f("fSDNNIndex", g.fSDNNIndex);
    f("fRMSSD", g.fRMSSD);
    f("fSDSD", g.fSDSD);
    i("nNN50", g.nNN50);
    f("fPNN50", g.fPNN50);
    i("nNN20", g.nNN20);
    f("fPNN20", g.fPNN20);
    f("fHRVIndex", g.fHRVIndex);
    f("fSD1Quadrat", g.fSD1Quadrat);
    f("fSD2Quadrat", g.fSD2Quadrat);
    i("nModus", g.nModus);
    i("nModusAnzahl", g.nModusAnzahl);
    f("fAMo", g.fAMo);
    i("nHistoMax", g.nHistoMax);
    i("nHistoMin", g.nHistoMin);
    i("nSpannweite", g.nSpannweite);
    i("nHistoBreite", g.nHistoBreite);
    f("fStressIndex", g.fStressIndex);
    f("fAMoProMo", g.fAMoProMo);
    f("fKehrwertMoSpannweite", g.fKehrwertMoSpannweite);
    f("fTP", g.fTP);
    f("fULF", g.fULF);
    f("fVLF", g.fVLF);
    f("fLF", g.fLF);
    f("fHF", g.fHF);
    f("fVHF", g.fVHF);
    f("fLFnu", g.fLFnu);
    f("fHFnu", g.fHFnu);
    f("fLFHF", g.fLFHF);
    i("nFFTLaenge", g.nFFTLaenge);
    i("nLinieULF", g.nLinieULF);
    i("nLinieVLF", g.nLinieVLF);
    i("nLinieLF", g.nLinieLF);
    i("nLinieHF", g.nLinieHF);
    i("nLinieMax", g.nLinieMax);
    return out;
}

} // namespace hrvtool
