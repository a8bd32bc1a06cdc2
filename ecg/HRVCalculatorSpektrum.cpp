// Spectral stage of the HRV calculator: resampling, window, real FFT and band powers.
#include "ecg/HRVCalculator.h"

#include "platform/StringTable.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace orv {

namespace {
// Not a real segment number: Windowing compares against it to tell the whole recording from a
// segment, so no segment may use it.
constexpr int kHRVCalculatorSpektrumWholeRecordingFile = 99999;

// Largest power of two below 8 D (D in whole seconds); 2 for 8 D <= 4.
int wholeRecordingLength(qint64 seconds) {
    // Eight samples per second, one each 125 ms, is the grid that InterpolateNN uses.
    const qint64 limit = 8 * seconds;
    if (limit <= 4)
        return 2;
    qint64 n = 2;
    // The strict comparison keeps the last grid point before the end of the recording, so an entry
    // beyond it exists to interpolate towards. For 86400 s the limit is 691200 and n stops at
    // 524288; for 128 s the limit is exactly 1024 and n stays at 512.
    while (n * 2 < limit)
        n *= 2;
    return int(n);
}
} // namespace

// Gives the interval length at grid time k * 125 ms after the first entry, on the straight line
// between the two entries around that time. The array must not be empty. next is a hint for the
// following call, which makes a run over rising k nearly linear in the number of entries.
float THRVCalculator::InterpolateNN(int k, int start, int& next) const {
    const int count = nnaNN_->nCount;
    const qint32* pos = nnaNN_->RPos();
    const qint32* nn = nnaNN_->NNDist();
    const qint64 t = 125 * qint64(k);
    const qint64 first = pos[0];
    int b = 0;
    // The first hit from start on is taken as the right neighbour, so start must not lie behind
    // the true one. That holds when k rises from call to call and next is passed on.
    for (int i = std::max(start, 0); i < count; ++i) {
        if (pos[i] - first > t) {
            b = i;
            break;
        }
    }
    if (b < 1) {
        // No entry lies beyond t (positions that stop increasing): hold the last interval instead of
        // reading before the first entry.
        next = count - 3;
        return float(nn[count - 1]);
    }
    const int a = b - 1;
    // Steps back to one entry before the left neighbour, so the next scan meets the same pair
    // again if the time still falls inside it. With b = 1 this is -1, which callers have to clamp.
    next = b - 2;
    const double pa = double(pos[a] - first);
    const double pb = double(pos[b] - first);
    // Entries at the same position would divide by zero; slope 0 then yields nn[b]. Example: 800
    // at offset 800 and 900 at offset 1700 give a slope of 0.111, and t = 1000 yields about 822.
    const float s = pb == pa ? 0.0f : float((double(nn[b]) - nn[a]) / (pb - pa));
    return float(double(t) * s + (double(nn[b]) - pb * s));
}

float THRVCalculator::Mw(const float* buffer, int n) {
    float sum = 0.0f;
    for (int i = 1; i <= n; ++i)
        sum += buffer[i];
    return n > 0 ? sum / float(n) : 0.0f;
}

void THRVCalculator::RemoveDC(float* buffer, int n) {
    const float mean = Mw(buffer, n);
    for (int i = 1; i <= n; ++i)
        buffer[i] -= mean;
}

void THRVCalculator::Windowing(float* buffer, int n, int windowKind, float& weightSum, float& squaredSum,
                               int fileNumber) {
    // The same weights are dumped under different bits for segments and for the whole recording,
    // so either can be logged alone.
    const bool dump = bDebug && (((wHRVDbgInfo & 0x20) != 0 && fileNumber != kHRVCalculatorSpektrumWholeRecordingFile) ||
                                 ((wHRVDbgInfo & 0x800) != 0 && fileNumber == kHRVCalculatorSpektrumWholeRecordingFile));
    QStringList lines;
    if (dump)
        lines << QString::number(windowKind);
    weightSum = 0.0f;
    squaredSum = 0.0f;
    const double twoPi = 2.0 * M_PI;
    // The weights are symmetric over 0 .. n - 1. With n = 5, m is 4 and the triangular window
    // gives 0, 0.5, 1, 0.5, 0.
    const double m = n - 1;
    for (int i = 0; i < n; ++i) {
        double w = 0.0;
        switch (windowKind) {
        case 0:
            w = 1.0;
            break;
        case 1:
            w = (1.0 - std::cos(twoPi * i / m)) * 0.5;
            break;
        case 2:
            w = 0.54 - 0.46 * std::cos(twoPi * i / m);
            break;
        case 3:
            w = (m * 0.5 - std::abs(i - m * 0.5)) * 2.0 / m;
            break;
        default:
            // An unknown kind clears the signal and leaves both sums at 0, which is why callers
            // test the weight sum before dividing by it.
            w = 0.0;
            break;
        }
        buffer[i + 1] = float(buffer[i + 1] * w);
        weightSum = float(weightSum + w);
        squaredSum = float(squaredSum + w * w);
        if (dump)
            lines << QString::number(w, 'g', 6);
    }
    if (dump)
        dumpLines(dumpPath(QStringLiteral("%1/WINDOW_%2.DAT"), fileNumber), lines);
}

// Complex FFT of nn points in place (entries 1 .. 2 nn as real, imaginary): bit reversal, then
// Danielson-Lanczos butterflies with a double-precision trigonometric recurrence. Forward uses
// exp(+2 pi i jk / nn); the inverse is not scaled.
void THRVCalculator::four(float* data, int nn, int direction) {
    // n counts floats, two per complex point; nn must be a power of two for the bit reversal and
    // the doubling of mmax to work out.
    const unsigned long n = static_cast<unsigned long>(nn) << 1;
    unsigned long j = 1;
    for (unsigned long i = 1; i < n; i += 2) {
        // Swapping only when j is ahead of i moves each pair once; a second swap would undo the
        // first. With nn = 4 only the pairs at 3 and 5 change places.
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        unsigned long m = n >> 1;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    unsigned long mmax = 2;
    while (n > mmax) {
        const unsigned long istep = mmax << 1;
        const double theta = direction * (6.28318530717959 / double(mmax));
        double wtemp = std::sin(0.5 * theta);
        // This equals cos(theta) - 1, written through the half angle because subtracting two
        // nearly equal numbers would lose digits at small angles.
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (unsigned long m = 1; m < mmax; m += 2) {
            for (unsigned long i = m; i <= n; i += istep) {
                const unsigned long k = i + mmax;
                const float tempr = float(wr * data[k] - wi * data[k + 1]);
                const float tempi = float(wr * data[k + 1] + wi * data[k]);
                data[k] = data[i] - tempr;
                data[k + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            // wtemp keeps the old wr, which the next line still needs for wi.
            wr = (wtemp = wr) * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

// Real FFT of n samples (entries 1 .. n) in place. Forward leaves line 0 in entry 1, line n/2 in
// entry 2 and the real and imaginary parts of lines 1 .. n/2 - 1 in entries 3 .. n; the inverse
// returns the samples multiplied by n / 2.
void THRVCalculator::realft(float* data, int n, int direction) {
    const unsigned long un = static_cast<unsigned long>(n);
    float c1 = 0.5f;
    float c2;
    double theta = 3.141592653589793 / double(un >> 1);
    if (direction == 1) {
        c2 = -0.5f;
        // The samples are read as n/2 complex points, odd entries as real and even entries as
        // imaginary parts. The loop below then separates the two interleaved spectra, so the
        // transform has to run first here and last in the inverse.
        four(data, int(un >> 1), 1);
    } else {
        c2 = 0.5f;
        theta = -theta;
    }
    double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    const unsigned long np3 = un + 3;
    for (unsigned long i = 2; i <= (un >> 2); ++i) {
        const unsigned long i1 = i + i - 1;
        const unsigned long i2 = 1 + i1;
        const unsigned long i3 = np3 - i2;
        const unsigned long i4 = 1 + i3;
        const float h1r = c1 * (data[i1] + data[i3]);
        const float h1i = c1 * (data[i2] - data[i4]);
        const float h2r = -c2 * (data[i2] + data[i4]);
        const float h2i = c2 * (data[i1] - data[i3]);
        data[i1] = float(h1r + wr * h2r - wi * h2i);
        data[i2] = float(h1i + wr * h2i + wi * h2r);
        data[i3] = float(h1r - wr * h2r + wi * h2i);
        data[i4] = float(-h1i + wr * h2i + wi * h2r);
        wr = (wtemp = wr) * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    if (direction == 1) {
        const float h1r = data[1];
        data[1] = h1r + data[2];
        data[2] = h1r - data[2];
    } else {
        const float h1r = data[1];
        data[1] = c1 * (h1r + data[2]);
        data[2] = c1 * (h1r - data[2]);
        four(data, int(un >> 1), -1);
    }
}

void THRVCalculator::wholeRecordingSpectrum() {
    const int count = nnaNN_->nCount;
    const qint32* pos = nnaNN_->RPos();
    // Positions are in milliseconds; the division drops the fraction of a second, which can only
    // shorten the grid.
    const qint64 D = (qint64(pos[count - 1]) - pos[0]) / 1000;
    const int N = wholeRecordingLength(D);
    constexpr double fs = 8.0;
    constexpr double T = 0.125;
    fft_.assign(size_t(N) + 1, 0.0f);
    int start = 0;
    for (int k = 0; k < N; ++k) {
        int next = 0;
        fft_[size_t(k) + 1] = InterpolateNN(k, start, next);
        start = std::max(next, 0);
    }
    const int file = kHRVCalculatorSpektrumWholeRecordingFile;
    dumpBuffer(0x040, dumpPath(QStringLiteral("%1/%2.DAT_VALRAW_"), file), fft_.data(), N);
    // The order is fixed: mean removal, window, transform, each in place. The dumps stand between
    // the steps because the earlier state is gone afterwards.
    RemoveDC(fft_.data(), N);
    float w = 0.0f;
    float q = 0.0f;
    Windowing(fft_.data(), N, nFensterTyp_, w, q, file);
    const double w2 = double(w) * double(w);
    // Width in lines of a rectangular filter that passes the same noise power as the window: 1 for
    // the uniform window, since q = w = N. The value in Hz is this times fs / N.
    const float enbwLines = w2 != 0.0 ? float(N * double(q) / w2) : 0.0f;
    const float enbwHz = w2 != 0.0 ? float(fs * double(q) / w2) : 0.0f;
    dumpBuffer(0x200, dumpPath(QStringLiteral("%1/%2.DAT_VALWIN"), file), fft_.data(), N);
    realft(fft_.data(), N, 1);
    dumpBuffer(0x400, dumpPath(QStringLiteral("%1/%2_VALFFT.DAT"), file), fft_.data(), N);
    progress(95);

    int lines[5];
    const double f[5] = {0.003, 0.04, 0.15, 0.4, 1.0};
    for (int i = 0; i < 5; ++i)
        lines[i] = int(double(N) * f[i] * T);
    SpectralValues sv;
    bandPowers(fft_.data(), lines, w, true, sv);
    const int K = lines[4];

    if (THRVResult* g = hrlErgebnisse_->hrGesamt()) {
        const double tp = sv.tp;
        auto pct = [tp](double x) { return tp > 0 ? float(x * 100.0 / tp) : 0.0f; };
        // Normalised units relate LF and HF to the total without the other three bands; the tests
        // for zero keep a flat signal from dividing by 0.
        const double lfhf = tp - sv.vlf - sv.ulf - sv.vhf;
        g->fTP = float(sv.tp);
        g->fULF = float(sv.ulf);
        g->fVLF = float(sv.vlf);
        g->fLF = float(sv.lf);
        g->fHF = float(sv.hf);
        g->fVHF = float(sv.vhf);
        g->fULFProzent = pct(sv.ulf);
        g->fVLFProzent = pct(sv.vlf);
        g->fLFProzent = pct(sv.lf);
        g->fHFProzent = pct(sv.hf);
        g->fVHFProzent = pct(sv.vhf);
        g->fLFnu = lfhf > 0 ? float(sv.lf * 100.0 / lfhf) : 0.0f;
        g->fHFnu = lfhf > 0 ? float(sv.hf * 100.0 / lfhf) : 0.0f;
        g->fLFHF = sv.hf != 0.0 ? float(sv.lf / sv.hf) : 0.0f;
        g->nFFTLaenge = N;
        g->fAbtastrate = float(fs);
        g->fAbtastIntervall = float(T);
        g->fFrequenzAufloesung = float(1.0 / (N * T));
        g->nLinieULF = lines[0];
        g->nLinieVLF = lines[1];
        g->nLinieLF = lines[2];
        g->nLinieHF = lines[3];
        g->nLinieMax = lines[4];
        g->nFensterTyp = nFensterTyp_;
        g->fFensterSumme = w;
        g->fFensterQuadratSumme = q;
        g->fENBWLinien = enbwLines;
        g->fENBWHz = enbwHz;
    }

    // Built even when there is no overall record, and sized by K, so very short recordings with K
    // of 0 or 1 add no lines.
    psSpektrum_ = std::make_unique<TPowerSpektrum>(K, kHRVVersion, bSilent);
    psSpektrum_->fENBWHz = enbwHz;
    if (TPSDWert* psd = psSpektrum_->pPSD()) {
        const double df = 1.0 / (N * T);
        for (int k = 1; k < K; ++k) {
            const double p = sv.lines[size_t(k - 1)];
            psd[k - 1].dFrequenz = k * df;
            psd[k - 1].dLeistung = p;
            psd[k - 1].dDichte = enbwHz != 0.0f ? p / double(enbwHz) : 0.0;
        }
    }
}

} // namespace orv
