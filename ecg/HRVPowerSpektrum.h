#pragma once

#include "ecg/HRVErrors.h"

#include <QtGlobal>

#include <vector>

class QIODevice;

namespace orv {

struct TPSDWert {
    double dFrequenz = 0.0; // Hz
    double dLeistung = 0.0; // ms²
    double dDichte = 0.0;   // ms²/Hz
};

struct TPSWert {
    double dFrequenz = 0.0;
    double dLeistung = 0.0;
};

// The power spectrum of a whole recording, one entry per spectral line up to 1 Hz. The stream keeps
// frequency and power only; densities are recomputed from fENBWHz on reading.
class TPowerSpektrum {
public:
    TPowerSpektrum(int n = 0, int version = kHRVVersion, bool silent = false);
    virtual ~TPowerSpektrum();

    virtual bool Write(QIODevice* stream);
    virtual bool Read(QIODevice* stream);

    bool CreatePSDArray(int n);
    bool CreatePSArray(int n);
    bool CreateArrays(int n);
    void FreePSDArray();
    void FreePSArray();
    void FreeArrays();

    // Null while there are no entries.
    TPSDWert* pPSD() { return psd_.empty() ? nullptr : psd_.data(); }
    const TPSDWert* pPSD() const { return psd_.empty() ? nullptr : psd_.data(); }

    qint32 nCount = 0;
    bool bSilent = false;
    int nVersion = kHRVVersion;
    float fENBWHz = 0.0f;

private:
    std::vector<TPSDWert> psd_;
    std::vector<TPSWert> ps_;
};

} // namespace orv
