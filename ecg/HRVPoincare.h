#pragma once

#include "ecg/HRVErrors.h"

#include <QtGlobal>

#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

class QIODevice;

namespace orv {

// One occupied cell of a Poincaré diagram.
class TPCWerte {
public:
    TPCWerte(qint32 x = 0, qint32 y = 0, qint32 count = 0) : nX(x), nY(y), nAnzahl(count) {}
    qint32 nX;
    qint32 nY;
    qint32 nAnzahl;
};

// A Poincaré diagram as a dense two-dimensional histogram of successive interval pairs (1 ms bins),
// with its projections onto and across the line of identity, the histogram of the first interval
// and the bounds of the density classes that colour the cloud.
class TPoincareDaten {
public:
    TPoincareDaten(int n = 0, int version = kHRVVersion, bool silent = false);
    virtual ~TPoincareDaten();
    TPoincareDaten(const TPoincareDaten&) = delete;
    TPoincareDaten& operator=(const TPoincareDaten&) = delete;

    virtual bool Calc(bool reference, const TPoincareDaten* referenceData, int parts);
    virtual bool Write(QIODevice* stream);
    virtual bool Read(QIODevice* stream);
    virtual bool ClearArrays();

    bool CreateArrays(int n, int m);
    bool FreeArrays();

    // Counts the pair (x, y) when both lie on the matrix; keeps the cell list when bPCWerte is set.
    void addPair(qint32 x, qint32 y) {
        if (x < 0 || y < 0 || x >= nDim || y >= nDim)
            return;
        ++histo_[size_t(x) * size_t(nDim) + size_t(y)];
        if (bPCWerte)
            addCell(x, y);
    }

    // Row x of ppnHisto (nDim entries); the matrix is stored row after row.
    qint32* ppnHisto(int x) { return histo_.get() + size_t(x) * size_t(nDim); }
    const qint32* ppnHisto(int x) const { return histo_.get() + size_t(x) * size_t(nDim); }
    qint32 cell(int x, int y) const { return histo_[size_t(x) * size_t(nDim) + size_t(y)]; }
    bool hasArrays() const { return histo_ != nullptr; }
    const std::vector<qint32>& pnSummen() const { return summen_; }
    const std::vector<qint32>& pnDifferenzen() const { return differenzen_; }
    const std::vector<qint32>& pnHistoX() const { return histoX_; }
    const std::vector<qint32>& pnDichteGrenzen() const { return grenzen_; }
    const std::vector<TPCWerte>& lPCWerte() const { return cells_; }

    bool bPCWerte = false;
    qint32 nDim = 0;
    qint32 nProjLaenge = 0;
    qint32 nKlassen = 10;
    bool bSilent = false;
    int nVersion = kHRVVersion;

private:
    struct FreeDeleter {
        void operator()(qint32* p) const { std::free(p); }
    };
    void addCell(qint32 x, qint32 y);
    void failBox(const std::exception& e, bool streamOp) const;

    // Zero pages come from the system lazily: a part diagram touches only the cells it counts.
    std::unique_ptr<qint32[], FreeDeleter> histo_;
    std::vector<qint32> summen_;
    std::vector<qint32> differenzen_;
    std::vector<qint32> histoX_;
    std::vector<qint32> grenzen_;
    std::vector<TPCWerte> cells_;
    std::unordered_map<qint64, size_t> cellIndex_;
};

} // namespace orv
