#pragma once

#include "ecg/HRVErrors.h"

#include <QtGlobal>

#include <memory>
#include <vector>

class QIODevice;

namespace orv {

// Kind of an HRV result record.
enum _THRVIntervall : quint8 { hriKeins = 0, hriIntervall = 1, hriGesamt = 2 };

// The HRV values of one segment of a recording (hriIntervall) or of the whole recording (hriGesamt).
// Field order and types are those of the stored record; "n" fields are int32, "f" fields float32.
class THRVResult {
public:
    explicit THRVResult(_THRVIntervall kind = hriKeins) : hriTyp(kind) {}
    virtual ~THRVResult() = default;

    virtual bool Write(QIODevice* stream) const;
    virtual bool Read(QIODevice* stream);

    // Bytes of the record in the stream: 297 + 4 per spectrum value.
    qint64 streamSize() const { return 297 + 4 * qint64(fSpektrum.size()); }

    _THRVIntervall hriTyp = hriKeins;
    qint32 nDauer = 0, nBeginn = 0, nEnde = 0, nAnzahlNN = 0, nMeanNN = 0, nMeanNNSegmente = 0;
    qint32 nMaxNN = 0, nMinNN = 0, nModus = 0, nSummeNN = 0;
    float fVarianz = 0, fSDNN = 0, fSDNNGesamt = 0, fSDANN = 0, fSDNNIndex = 0, fRMSSD = 0, fSDSD = 0;
    qint32 nNN50 = 0;
    float fPNN50 = 0, fHRVIndex = 0, fFrei1 = 0, fFrei2 = 0, fFrei3 = 0;
    float fTP = 0, fULF = 0, fVLF = 0, fLF = 0, fHF = 0, fVHF = 0;
    float fULFProzent = 0, fVLFProzent = 0, fLFProzent = 0, fHFProzent = 0, fVHFProzent = 0;
    float fLFnu = 0, fHFnu = 0, fLFHF = 0, fFrei4 = 0, fSD1Quadrat = 0, fSD2Quadrat = 0, fFrei5 = 0;
    qint32 nModusAnzahl = 0;
    float fAMo = 0;
    qint32 nHistoMax = 0, nHistoMin = 0, nSpannweite = 0, nHistoBreite = 0;
    float fStressIndex = 0, fStressIndexBreite = 0, fAMoProMo = 0, fAMoProSpannweite = 0, fAMoProBreite = 0;
    float fKehrwertMoSpannweite = 0, fKehrwertMoBreite = 0;
    qint32 nNN20 = 0;
    float fPNN20 = 0, fFrei6 = 0, fFrei7 = 0, fFrei8 = 0;
    qint32 nFFTLaenge = 0;
    float fAbtastrate = 0, fAbtastIntervall = 0, fFrequenzAufloesung = 0;
    qint32 nLinieULF = 0, nLinieVLF = 0, nLinieLF = 0, nLinieHF = 0, nLinieMax = 0;
    std::vector<float> fSpektrum;
    qint32 nFensterTyp = 0;
    float fFensterSumme = 0, fFensterQuadratSumme = 0, fENBWLinien = 0, fENBWHz = 0;
};

// The segment records of an analysis in recording order, plus the always present global record.
class THRVResultList {
public:
    THRVResultList(int version = kHRVVersion, bool silent = false, bool freeItems = true);
    virtual ~THRVResultList();
    THRVResultList(const THRVResultList&) = delete;
    THRVResultList& operator=(const THRVResultList&) = delete;

    virtual void FreeItems();
    virtual bool Write(QIODevice* stream);
    virtual bool Read(QIODevice* stream);
    virtual void CalcGlobalValues();
    virtual void ClearAll();
    virtual double Runde(double x, int n) const;
    // Entry i, or null outside 0 .. Count() - 1.
    virtual THRVResult* GetHRVResults(int i) const;

    void Add(std::unique_ptr<THRVResult> result);
    int Count() const { return int(items_.size()); }
    THRVResult* hrGesamt() const { return gesamt_.get(); }

    bool bSilent = false;
    bool bFreeItems = true;
    int nVersion = kHRVVersion;

private:
    std::vector<std::unique_ptr<THRVResult>> items_;
    std::unique_ptr<THRVResult> gesamt_;
};

// floor(x * 10^n + 0.5) / 10^n: halves round up (2.5 -> 3, -2.5 -> -2).
double hrvRunde(double x, int n);

} // namespace orv
