#!/usr/bin/python3
"""Independent reference of the HRV values: time domain per segment and for the whole recording,
SDANN and SDNN index, and the spectral band powers, written from the definitions of the HRV analysis
with numpy's FFT in place of the program's own transform.

    hrv_reference.py RR-FILE [--segment MS] [--window KIND]

RR-FILE: first the time of the first beat in seconds, then the RR intervals in seconds, one a line (or
separated by blanks), at most 48 hours of them, as hrv-tool takes them.
Positions (time of each interval's closing beat) and intervals are rounded to whole milliseconds,
halves upward. Prints "key=value" lines of the whole-recording values. Exit 0 with the values printed;
2 with a message on standard error for a bad command line and when it cannot run (numpy missing, a file
it cannot read or that holds no RR series, results it cannot write).
"""
import argparse
import math
import os
import sys

try:
    import numpy as np
    MISSING = None
except ImportError as e:
    # Reported after the command line was read, so that --help works without it.
    MISSING = e

F32 = np.float32 if MISSING is None else None


def missing_text(error, module, packages):
    """What is missing, for which python, and what to install: the python that runs a script is not always
    Debian's (a python3 of pyenv or a virtual environment may come first in PATH)."""
    text = "%s has no %s (%s): install Debian's %s (apt-get install %s; tools/setup installs it) and run the " \
           "script with /usr/bin/python3" % (sys.executable or "this python", module, error, packages, packages)
    if sys.executable != "/usr/bin/python3":
        text += ", or install %s into this python (%s -m pip install %s)" % (module, sys.executable, module)
    return text
BAND_LIMITS_HZ = (0.003, 0.04, 0.15, 0.4, 1.0)


def runde(x, n):
    p = 10.0 ** n
    return math.floor(x * p + 0.5) / p


# The bounds of hrv-tool: at most 48 hours of intervals, at most ten a second, and no more bytes than such
# a file holds; a longer file (or a device such as /dev/zero) is refused before it fills the memory.
MAX_RECORDING_MS = 48 * 3600 * 1000
MAX_INTERVALS = 48 * 3600 * 10
MAX_BYTES = (MAX_INTERVALS + 1) * 32


def read_rr(path):
    with open(path, "rb") as f:
        data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise ValueError("more than %d bytes, more than 48 hours of intervals hold" % MAX_BYTES)
    values = [float(word) for word in data.split()]
    if len(values) - 1 > MAX_INTERVALS:
        raise ValueError("more intervals than 48 hours hold at ten beats a second")
    if not 1000.0 * math.fsum(values[1:]) <= MAX_RECORDING_MS:
        raise ValueError("the intervals last longer than 48 hours")
    t0 = values[0]
    rr = np.array(values[1:], dtype=np.float64)
    ends = t0 + np.cumsum(rr)
    pos = np.floor(1000.0 * ends + 0.5).astype(np.int64)
    nn = np.floor(1000.0 * rr + 0.5).astype(np.int64)
    return pos, nn


def histogram_values(x, n_ref, no_mode, step=5):
    """Mode, its count, the 3 % band and the seven indices; bins of `step` ms up to 5000 ms."""
    counts = {}
    for v in x:
        if 0 <= v <= 5000:
            b = (int(v) // step) * step
            counts[b] = counts.get(b, 0) + 1
    mode, best = no_mode, 0
    band_min, band_max = None, None
    for b in range(step, 5001, step):
        c = counts.get(b, 0)
        if c > best:
            best, mode = c, b
        if c >= 0.03 * n_ref and c > 0:
            band_min = b if band_min is None else band_min
            band_max = b
    hmax = band_max if band_max is not None else 0
    hmin = band_min if band_min is not None else 999999
    spann = int(max(x) - min(x))
    breite = hmax - hmin
    amo = best * 100.0 / n_ref
    mo = float(mode)
    out = dict(nModus=mode, nModusAnzahl=best, nHistoMax=hmax, nHistoMin=hmin, nSpannweite=spann,
               nHistoBreite=breite, fAMo=amo)
    out["fStressIndex"] = amo * 1e6 / (2 * mo * spann) if mo > 0 and spann > 0 else 0.0
    out["fStressIndexBreite"] = amo * 1e6 / (2 * mo * breite) if mo > 0 and breite > 0 else 0.0
    out["fAMoProMo"] = amo * 1000.0 / mo if mo > 0 else 0.0
    out["fAMoProSpannweite"] = amo * 1000.0 / spann if spann > 0 else 0.0
    out["fAMoProBreite"] = amo * 1000.0 / breite if breite > 0 else 0.0
    out["fKehrwertMoSpannweite"] = 1e6 / (mo * spann) if mo > 0 and spann > 0 else 0.0
    out["fKehrwertMoBreite"] = 1e6 / (mo * breite) if mo > 0 and breite > 0 else 0.0
    return out


def window_weights(kind, n):
    i = np.arange(n, dtype=np.float64)
    m = n - 1
    if kind == 0:
        return np.ones(n)
    if kind == 1:
        return (1.0 - np.cos(2.0 * math.pi * i / m)) * 0.5
    if kind == 2:
        return 0.54 - 0.46 * np.cos(2.0 * math.pi * i / m)
    if kind == 3:
        return (m * 0.5 - np.abs(i - m * 0.5)) * 2.0 / m
    raise ValueError("window kind %d" % kind)


def spectrum(samples, kind, fs):
    """Mean removal (single precision), window, transform, band powers. samples: float32, length N."""
    n = len(samples)
    buf = samples.astype(F32)
    mean = np.cumsum(buf, dtype=F32)[-1] / F32(n)  # summed in single precision, entry after entry
    buf = (buf - F32(mean)).astype(F32)
    w = window_weights(kind, n)
    buf = (buf.astype(np.float64) * w).astype(F32)
    wsum, qsum = F32(0), F32(0)
    for wi in w:  # accumulated in single precision
        wsum = F32(float(wsum) + wi)
        qsum = F32(float(qsum) + wi * wi)
    t = 1.0 / fs
    lines = [int(n * f * t) for f in BAND_LIMITS_HZ]
    k_max = lines[4]
    spec = np.fft.rfft(buf.astype(np.float64))
    w2 = float(wsum) * float(wsum)
    k = np.arange(1, k_max)
    p = 2.0 * (spec.real[k] ** 2 + spec.imag[k] ** 2) / w2 if w2 != 0 else np.zeros(len(k))
    return p, k, lines, float(wsum), float(qsum)


def band_values(p, k, lines, with_ulf):
    tp = float(p.sum())
    if with_ulf:
        ulf = float(p[k < lines[0]].sum())
        vlf = float(p[(k >= lines[0]) & (k < lines[1])].sum())
    else:
        ulf = 0.0
        vlf = float(p[k < lines[1]].sum())
    lf = float(p[(k >= lines[1]) & (k < lines[2])].sum())
    hf = float(p[(k >= lines[2]) & (k < lines[3])].sum())
    vhf = float(p[k >= lines[3]].sum())
    pct = (lambda x: x * 100.0 / tp) if tp > 0 else (lambda x: 0.0)
    lfhf_power = tp - vlf - ulf - vhf
    return dict(fTP=tp, fULF=ulf, fVLF=vlf, fLF=lf, fHF=hf, fVHF=vhf,
                fULFProzent=pct(ulf), fVLFProzent=pct(vlf), fLFProzent=pct(lf), fHFProzent=pct(hf),
                fVHFProzent=pct(vhf),
                fLFnu=lf * 100.0 / lfhf_power if lfhf_power > 0 else 0.0,
                fHFnu=hf * 100.0 / lfhf_power if lfhf_power > 0 else 0.0,
                fLFHF=lf / hf if hf != 0 else 0.0)


def segment_resample(x, p):
    """Linear interpolation on the 250 ms grid; the span between the last two beats gives no point."""
    n = len(x)
    pts = []
    t = max(int(p[0]) - 500, 0)
    r0 = 0
    while t < p[n - 1]:
        for r in range(r0, n - 2):
            if p[r] < t <= p[r + 1]:
                dp = int(p[r + 1] - p[r])
                s = F32(0) if dp == 0 else F32((int(x[r + 1]) - int(x[r])) / dp)
                c = F32(float(x[r]) - float(p[r]) * float(s))
                pts.append(int(t * float(s) + float(c)))
                r0 = r
                break
        t += 250
    return pts


def segment(x, p, v, length, kind):
    n = len(x)
    total = int(x.sum())
    m = int(runde(total / n, 0))
    var = float(((x - m) ** 2).sum()) / n  # population variance about the rounded mean
    sdnn = math.sqrt(var) if var > 0 else 0.0
    d = np.diff(x)
    md = float(d.sum()) / (n - 1)
    vd = float(((md - d) ** 2).sum()) / (n - 1)
    res = dict(nBeginn=v * length, nAnzahlNN=n, nMeanNN=m, nSummeNN=total, fVarianz=var,
               fSDNN=float(F32(sdnn)), nNN50=int((np.abs(d) > 50).sum()), nNN20=int((np.abs(d) > 20).sum()),
               fSD1Quadrat=0.5 * vd, fSD2Quadrat=2 * var - 0.5 * vd)
    res.update(histogram_values(x, n, -1))
    pts = segment_resample(x, p)
    n_fft = 1024
    buf = np.zeros(n_fft, dtype=F32)
    use = min(max(len(pts) - 1, 0), n_fft)
    buf[:use] = np.array(pts[:use], dtype=F32)
    pw, k, lines, _, _ = spectrum(buf, kind, 4.0)
    res.update(band_values(pw, k, lines, with_ulf=False))
    return res


def analyse(pos, nn, length=300000, kind=1):
    n = len(nn)
    if n < 100:
        raise ValueError("fewer than 100 intervals")
    big_p = int(pos[-1])
    segs = []
    idx = 0
    v = 0
    while v == 0 or (v + 1) * length <= big_p:
        start, end = v * length, (v + 1) * length
        while idx < n and pos[idx] < start:
            idx += 1
        first = idx
        while idx < n and pos[idx] < end:
            idx += 1
        if idx - first >= 2:
            segs.append(segment(nn[first:idx], pos[first:idx], v, length, kind))
        v += 1

    g = {}
    k = len(segs)
    means = [s["nMeanNN"] for s in segs]
    mean = sum(means) / k if k else 0.0
    var = sum((mean - mm) ** 2 for mm in means) / k if k else 0.0
    g["fSDANN"] = math.sqrt(var) if var > 0 else 0.0
    g["nMeanNNSegmente"] = int(runde(mean, 0))
    g["fSDNNIndex"] = sum(s["fSDNN"] for s in segs) / k if k else 0.0
    g["nSegmente"] = k

    # Whole recording: the first n - 1 intervals; divisors n - 1 and n - 2.
    x = nn[:-1].astype(np.int64)
    big_m = float(x.sum()) / (n - 1)
    d = np.diff(x).astype(np.float64)
    mssd = float((d * d).sum()) / (n - 2)
    md = float(d.sum()) / (n - 2)
    v_all = float(((big_m - x) ** 2).sum()) / (n - 1)
    sdsd = math.sqrt(float(((d - md) ** 2).sum()) / (n - 2))
    nn50 = int((np.abs(d) > 50).sum())
    nn20 = int((np.abs(d) > 20).sum())
    g.update(nMeanNN=int(runde(big_m, 0)), fVarianz=v_all, fSDNNGesamt=math.sqrt(v_all),
             fRMSSD=math.sqrt(mssd) if mssd > 0 else 0.0, fSDSD=sdsd, nNN50=nn50, nNN20=nn20,
             fPNN50=float(int(runde(nn50 / (n - 1) * 100.0, 1))),
             fPNN20=float(int(runde(nn20 / (n - 1) * 100.0, 1))),
             nMaxNN=int(x.max()), nMinNN=int(x.min()))
    h = histogram_values(x, n, 0)
    g.update(h)
    g["fHRVIndex"] = (n - 1) / h["nModusAnzahl"] if h["nModusAnzahl"] > 0 else 0.0
    g["fSD1Quadrat"] = 0.5 * sdsd * sdsd
    g["fSD2Quadrat"] = 2.0 * v_all - 0.5 * sdsd * sdsd

    # Whole-recording spectrum: 8 Hz series over the first N / 8 seconds.
    dur = (int(pos[-1]) - int(pos[0])) // 1000
    n_fft = 2
    while n_fft * 2 < 8 * dur:
        n_fft *= 2
    rel = (pos - pos[0]).astype(np.int64)
    t = 125 * np.arange(n_fft, dtype=np.int64)
    b = np.searchsorted(rel, t, side="right")  # first beat later than t
    a = b - 1
    pa = rel[a].astype(np.float64)
    pb = rel[b].astype(np.float64)
    same = pb == pa
    slope = np.where(same, 0.0, (nn[b].astype(np.float64) - nn[a]) / np.where(same, 1.0, pb - pa))
    s32 = slope.astype(F32).astype(np.float64)
    samples = (t * s32 + (nn[b].astype(np.float64) - pb * s32)).astype(F32)
    pw, k_lines, lines, wsum, qsum = spectrum(samples, kind, 8.0)
    g.update(band_values(pw, k_lines, lines, with_ulf=True))
    g.update(nFFTLaenge=n_fft, nLinieULF=lines[0], nLinieVLF=lines[1], nLinieLF=lines[2], nLinieHF=lines[3],
             nLinieMax=lines[4], fFensterSumme=wsum, fFensterQuadratSumme=qsum)
    return g, segs


KEYS = ["nSegmente", "nMeanNN", "nMeanNNSegmente", "nMaxNN", "nMinNN", "fVarianz", "fSDNNGesamt", "fSDANN",
        "fSDNNIndex", "fRMSSD", "fSDSD", "nNN50", "fPNN50", "nNN20", "fPNN20", "fHRVIndex", "fSD1Quadrat",
        "fSD2Quadrat", "nModus", "nModusAnzahl", "fAMo", "nHistoMax", "nHistoMin", "nSpannweite",
        "nHistoBreite", "fStressIndex", "fAMoProMo", "fKehrwertMoSpannweite", "fTP", "fULF", "fVLF", "fLF",
        "fHF", "fVHF", "fLFnu", "fHFnu", "fLFHF", "nFFTLaenge", "nLinieULF", "nLinieVLF", "nLinieLF",
        "nLinieHF", "nLinieMax"]


def cannot_run(message):
    print("hrv_reference.py: cannot run: %s" % message, file=sys.stderr)
    return 2


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("rr_file")
    # The bounds of hrv-tool's options; a segment of 0 ms would never end the segment loop.
    ap.add_argument("--segment", type=int, default=300000)
    ap.add_argument("--window", type=int, default=1, choices=range(4))
    args = ap.parse_args()
    if not 1 <= args.segment <= 86400000:
        ap.error("--segment takes 1 to 86400000 ms, not %d" % args.segment)
    if MISSING is not None:
        return cannot_run(missing_text(MISSING, "numpy", "python3-numpy"))
    try:
        pos, nn = read_rr(args.rr_file)
    except (OSError, ValueError, IndexError) as e:
        return cannot_run("%s: %s" % (args.rr_file, e or "no RR series"))
    try:
        g, _ = analyse(pos, nn, args.segment, args.window)
    except ValueError as e:
        # Input the analysis refuses (fewer than 100 intervals), as hrv-tool refuses it.
        return cannot_run("%s: %s" % (args.rr_file, e))
    for key in KEYS:
        val = g[key]
        print("%s=%s" % (key, val if key[0] == "n" else "%.9g" % val))
    return 0


if __name__ == "__main__":
    # Results that could not be written (a full disk, a closed pipe) are none: tools/common/result_output.py.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "common"))
    import result_output

    result_output.run(main, "hrv_reference.py")
