#!/usr/bin/python3
"""Designs the seven 250-tap FIR tables of the signal filter for data sampled at 600 Hz and writes
them as C++ source (ecg/SignalFilterTables600.cpp).

The tables are pinned by a handful of published values each (first and last tap, the centre tap
and its neighbours, the sum) and by their measured frequency response. Everything else is free, so
each table is found as the solution of a linear programme:

* the five baseline low-pass tables (one per BLC_Mode): a symmetric, positive kernel that rises
  to the centre and falls after it, built from cubic B-splines so its tails are smooth; the -3 dB
  and -20 dB frequencies are equality constraints, the stop-band floor from 10 Hz up is a bound,
  and the curvature of the spline weights is minimised;
* the two band-stop tables (50 Hz, 35 Hz): unit impulse minus a symmetric band-pass part; the
  notch depth, its frequency, the -10 dB and -3 dB edges and the ripple peaks are equality
  constraints, the pass-band limits are bounds, and the pass-band deviation from 0 dB (plus a
  small weight on the roughness of the band-pass envelope) is minimised.

The solver (HiGHS through scipy.optimize.linprog) is deterministic, so a run reproduces the
committed tables. Run with Debian's python3 with python3-numpy and python3-scipy:

    /usr/bin/python3 tools/filter-design/design_600hz_tables.py            # writes ecg/SignalFilterTables600.cpp
    /usr/bin/python3 tools/filter-design/design_600hz_tables.py --check    # compares with the committed file

The build does not run this script. Exit 0 when the tables were written (--check: are up to date), 1
when --check found them different, 2 with a message on standard error when it cannot run (numpy or
scipy missing, a design the solver cannot find, a file it cannot read or write) or for a bad command line.
"""
import argparse
import os
import sys

try:
    import numpy as np
    from scipy.interpolate import BSpline
    from scipy.optimize import brentq, linprog
    MISSING = None
except ImportError as e:
    # Reported after the command line was read, so that --help works without them.
    MISSING = e

FS = 600.0
TAPS = 250
HALF = 125  # taps of one symmetric half, centre included (249 symmetric taps + 1 extra)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUTPUT = os.path.join(ROOT, "ecg", "SignalFilterTables600.cpp")

# Published values of the baseline low-pass tables (centre 124, extra tap at 249):
# c[0], c[123] = c[125], c[124], c[249], -3 dB frequency, -20 dB frequency, stop-band floor from 10 Hz.
LOWPASS = [
    (0.000116399489, 0.01581900932, 0.02141452233, 8.654371163e-05, 1.81, 8.5, 21.8),
    (0.0001387952487, 0.01317940371, 0.01712802895, 0.0001032080589, 1.70, 5.1, 24.8),
    (0.0001470590118, 0.01240045005, 0.01586860188, 0.0001093916282, 1.67, 4.5, 25.8),
    (0.0001606548079, 0.01093171108, 0.01348393419, 0.0001195425901, 1.62, 4.0, 28.1),
    (0.0001697016692, 0.008884195768, 0.01010448402, 0.0001261729112, 1.56, 3.7, 33.2),
]

# 50 Hz band-stop (centre 124, extra tap at 249).
NOTCH50 = dict(c0=2.679788994e-05, side=-0.01762863714, centre=0.97964487, c249=3.610612008e-05)
# 35 Hz band-stop (centre 125, extra tap at 0).
NOTCH35 = dict(c0=-1.706218136e-05, side=-0.006225768436, centre=0.9944300608, c249=-6.74924162e-06)

K = np.arange(HALF, dtype=float) if MISSING is None else None


def response_db(c, freqs):
    n = np.arange(len(c))
    h = np.exp(-2j * np.pi * np.outer(np.atleast_1d(freqs), n) / FS) @ c
    return 20 * np.log10(np.abs(h))


def crossing(c, lo, hi, level):
    return brentq(lambda f: response_db(c, f)[0] - level, lo, hi, xtol=1e-9)


def cos_rows(freqs):
    """Rows giving the zero-phase amplitude of the symmetric part from its half h[0..124]."""
    w = 2 * np.pi * np.asarray(freqs, float) / FS
    m = 2 * np.cos(np.outer(w, K))
    m[:, 0] = 1
    return m


def dcos_rows(freqs):
    """Derivative of cos_rows with respect to the angular frequency."""
    w = 2 * np.pi * np.asarray(freqs, float) / FS
    return -2 * K * np.sin(np.outer(w, K))


def extra_tap(e, offset, freqs):
    """Amplitude added by the extra tap at `offset` samples from the centre (first order) and its derivative."""
    w = 2 * np.pi * np.asarray(freqs, float) / FS
    return e * np.cos(offset * w), -offset * e * np.sin(offset * w)


def spline_basis(x, knots, degree=3):
    t = np.concatenate([[knots[0]] * degree, knots, [knots[-1]] * degree])
    count = len(t) - degree - 1
    basis = np.zeros((len(x), count))
    for j in range(count):
        coef = np.zeros(count)
        coef[j] = 1
        basis[:, j] = BSpline(t, coef, degree, extrapolate=False)(x)
    return np.nan_to_num(basis)


def cannot_run(message):
    # Exit 1 is --check's "differ"; a design that could not be made is no answer to it.
    print(f"design_600hz_tables.py: cannot run: {message}", file=sys.stderr)
    sys.exit(2)


def solve(cost, a_ub, b_ub, a_eq, b_eq, bounds, what):
    res = linprog(cost, A_ub=a_ub, b_ub=b_ub, A_eq=a_eq, b_eq=b_eq, bounds=bounds, method="highs")
    if res.status != 0:
        cannot_run(f"{what}: {res.message}")
    return res.x


def design_lowpass(c0, side, centre, c249, f3, f20, floor_db):
    knots = np.unique(np.concatenate([np.arange(1, 10, 1.5), np.geomspace(10, 124, 18)]))
    knots[-1] = 124
    splines = spline_basis(K[1:], knots)
    basis = np.zeros((HALF, splines.shape[1] + 1))  # h = basis @ weights; last weight is the centre tap
    basis[0, -1] = 1
    basis[1:, :-1] = splines
    nw = basis.shape[1]
    nt = nw - 3  # slack variables for |second difference| of the spline weights
    nv = nw + nt

    def wide(m):
        return np.hstack([m, np.zeros((m.shape[0], nt))])

    eq_rows, eq_vals = [], []
    weights_sum = np.full(HALF, 2.0)
    weights_sum[0] = 1
    eq_rows.append(weights_sum @ basis)
    eq_vals.append(1 - c249)
    for f, gain in ((f3, 10 ** (-3 / 20)), (f20, 0.1)):
        off, _ = extra_tap(c249, 125, [f])
        eq_rows.append(cos_rows([f])[0] @ basis)
        eq_vals.append(gain - off[0])
    for i, v in ((0, centre), (1, side), (124, c0)):
        eq_rows.append(basis[i])
        eq_vals.append(v)

    ub_rows, ub_vals = [], []
    limit = 10 ** (-(floor_db + 0.01) / 20)
    stop = np.arange(10, 300.001, 0.1)
    off, _ = extra_tap(c249, 125, stop)
    amp = cos_rows(stop) @ basis
    ub_rows += [amp, -amp]
    ub_vals += [limit - off, limit + off]
    passband = np.arange(0.05, f20 + 3, 0.05)  # falling response: one crossing of each level
    _, doff = extra_tap(c249, 125, passband)
    ub_rows.append(dcos_rows(passband) @ basis)
    ub_vals.append(-doff)
    falling = np.zeros((HALF - 1, HALF))  # h[k+1] < h[k]
    for k in range(HALF - 1):
        falling[k, k + 1], falling[k, k] = 1, -1
    ub_rows.append(falling @ basis)
    ub_vals.append(np.full(HALF - 1, -1e-8))

    a_ub = wide(np.vstack(ub_rows))
    b_ub = np.concatenate(ub_vals)
    second = np.zeros((nt, nv))
    for i in range(nt):
        second[i, i : i + 3] = (1, -2, 1)
    slack = np.zeros((nt, nv))
    slack[:, nw:] = np.eye(nt)
    a_ub = np.vstack([a_ub, second - slack, -second - slack])
    b_ub = np.concatenate([b_ub, np.zeros(2 * nt)])
    cost = np.zeros(nv)
    cost[nw:] = 1
    x = solve(cost, a_ub, b_ub, wide(np.array(eq_rows)), np.array(eq_vals),
              [(None, None)] * nw + [(0, None)] * nt, "low-pass")
    h = basis @ x[:nw]
    h[0], h[1], h[124] = centre, side, c0  # exact published values
    c = np.zeros(TAPS)
    c[124 - np.arange(HALF)] = h
    c[124 + np.arange(HALF)] = h
    c[249] = c249
    return c


def design_bandstop(f0, g_fixed, e, e_offset, g_sum, equal_db, flat_points, bands, monotone, flat):
    """Symmetric half c[k] = delta[k] - g[k], k = 0..124, with the band-pass part g free."""
    nw = HALF
    w0 = 2 * np.pi * f0 / FS
    # Roughness of the envelope of g around f0: (z - 2 cos w0 + 1/z)^2 annihilates a linear envelope.
    p = np.convolve([1, -2 * np.cos(w0), 1], [1, -2 * np.cos(w0), 1])
    rough = []
    for k in range(HALF - 2):
        row = np.zeros(HALF)
        for j, pj in enumerate(p):
            idx = abs(k - 2 + j)
            if idx < HALF:
                row[idx] += pj
        rough.append(row)
    rough = np.array(rough)
    nt = len(rough)
    ff = np.concatenate([np.arange(lo, hi + 1e-9, 0.25) for lo, hi in flat])
    nf = len(ff)
    nv = nw + nt + nf

    def amp(freqs):  # amplitude = -cos_rows @ g + 1 + extra
        off, _ = extra_tap(e, e_offset, freqs)
        return -cos_rows(freqs), 1 + off

    def damp(freqs):
        _, doff = extra_tap(e, e_offset, freqs)
        return -dcos_rows(freqs), doff

    def wide(m):
        return np.hstack([m, np.zeros((m.shape[0], nt + nf))])

    eq_rows, eq_vals = [], []
    weights_sum = np.full(HALF, 2.0)
    weights_sum[0] = 1
    eq_rows.append(weights_sum)
    eq_vals.append(g_sum)
    for i, v in g_fixed:
        row = np.zeros(HALF)
        row[i] = 1
        eq_rows.append(row)
        eq_vals.append(v)
    for f, level in equal_db:
        m, off = amp([f])
        eq_rows.append(m[0])
        eq_vals.append(10 ** (level / 20) - off[0])
    for f in flat_points:
        m, doff = damp([f])
        eq_rows.append(m[0])
        eq_vals.append(-doff[0])

    ub_rows, ub_vals = [], []
    for lo, hi, low_db, high_db in bands:
        m, off = amp(np.arange(lo, hi + 1e-9, 0.1))
        ub_rows += [m, -m]
        ub_vals += [10 ** (high_db / 20) - off, off - 10 ** (low_db / 20)]
    for lo, hi, sign in monotone:  # sign 1: falling, -1: rising
        m, doff = damp(np.arange(lo, hi + 1e-9, 0.05))
        ub_rows.append(sign * m)
        ub_vals.append(-sign * doff)
    a_ub = wide(np.vstack(ub_rows))
    b_ub = np.concatenate(ub_vals)

    slack_t = np.zeros((nt, nv))
    slack_t[:, nw : nw + nt] = np.eye(nt)
    rough_x = np.hstack([rough, np.zeros((nt, nt + nf))])
    mflat, offflat = amp(ff)
    slack_f = np.zeros((nf, nv))
    slack_f[:, nw + nt :] = np.eye(nf)
    mflat_x = np.hstack([mflat, np.zeros((nf, nt + nf))])
    a_ub = np.vstack([a_ub, rough_x - slack_t, -rough_x - slack_t, mflat_x - slack_f, -mflat_x - slack_f])
    b_ub = np.concatenate([b_ub, np.zeros(2 * nt), 1 - offflat, offflat - 1])
    cost = np.zeros(nv)
    cost[nw : nw + nt] = 1e-3
    cost[nw + nt :] = 1
    x = solve(cost, a_ub, b_ub, wide(np.array(eq_rows)), np.array(eq_vals),
              [(None, None)] * nw + [(0, None)] * (nt + nf), f"band-stop {f0} Hz")
    half = -x[:nw]
    half[0] += 1
    return half


def design_notch50():
    t = NOTCH50
    e = t["c249"]
    half = design_bandstop(
        50.0, [(0, 1 - t["centre"]), (1, -t["side"]), (124, -t["c0"])], e, 125, e,
        [(50.0, -17.2), (48.4, -10), (51.7, -10), (46.5, -3), (53.6, -3)], [50.0],
        [(0, 40, -0.205, 0.205), (60, 300, -0.295, 0.295)], [(40, 50, 1), (50, 60, -1)],
        [(0, 40), (60, 300)])
    half[0], half[1], half[124] = t["centre"], t["side"], t["c0"]
    c = np.zeros(TAPS)
    c[124 - np.arange(HALF)] = half
    c[124 + np.arange(HALF)] = half
    c[249] = e
    return c


def design_notch35():
    t = NOTCH35
    e = t["c0"]
    hump = 26.0
    half = design_bandstop(
        34.9, [(0, 1 - t["centre"]), (1, -t["side"]), (124, -t["c249"])], e, -125, 2 * e,
        [(34.9, -23.5), (33.2, -10), (36.7, -10), (31.8, -3), (38.2, -3), (hump, 0.84), (45.0, 0.92)],
        [34.9, hump, 45.0],
        [(0, 30, -3, 0.8401), (38.6, 43.5, -2.9, 0.9), (43.5, 46.5, -2.9, 0.9201), (46.5, 70, -2.9, 0.9),
         (70, 300, -0.165, 0.165)],
        [(hump, 34.9, 1), (34.9, 38.6, -1)], [(0, hump), (45, 300)])
    half[0], half[1], half[124] = t["centre"], t["side"], t["c249"]
    c = np.zeros(TAPS)
    c[125 - np.arange(HALF)] = half
    c[125 + np.arange(HALF)] = half
    c[0] = e
    return c


def describe(name, c, kind):
    grid = np.arange(0, 300, 0.005)
    d = response_db(c, grid)
    print(f"{name}: sum {c.sum():.12f}", end="")
    if kind == "lowpass":
        above = grid >= 10
        print(f", -3 dB at {crossing(c, 0.1, 20, -3):.4f} Hz, -20 dB at {crossing(c, 0.1, 30, -20):.4f} Hz,"
              f" max from 10 Hz {d[above].max():.3f} dB")
    else:
        i = d.argmin()
        f0 = grid[i]
        print(f", deepest {d[i]:.3f} dB at {f0:.3f} Hz, -10 dB {crossing(c, f0 - 8, f0, -10):.3f}"
              f"..{crossing(c, f0, f0 + 8, -10):.3f} Hz, -3 dB {crossing(c, f0 - 8, f0, -3):.3f}"
              f"..{crossing(c, f0, f0 + 8, -3):.3f} Hz")


def cpp_array(name, c):
    lines = [f"const double {name}[250] = {{"]
    values = [repr(float(v)) for v in c]
    for i in range(0, TAPS, 4):
        lines.append("    " + ", ".join(values[i : i + 4]) + ",")
    lines.append("};")
    return "\n".join(lines)


def render(lowpass, notch50, notch35):
    parts = [
        "// Generated by tools/filter-design/design_600hz_tables.py; do not edit by hand.",
        "// 250-tap FIR tables for data sampled at 600 Hz. c[k] multiplies the input k samples back.",
        "",
        '#include "ecg/SignalFilterTables.h"',
        "",
        "namespace orv::signalfilter {",
        "",
        "// Baseline low-pass, one table per BLC_Mode 0 to 4.",
        "const double kBessel600LowPass[5][250] = {",
    ]
    for table in lowpass:
        parts.append("    {")
        values = [repr(float(v)) for v in table]
        for i in range(0, TAPS, 4):
            parts.append("        " + ", ".join(values[i : i + 4]) + ",")
        parts.append("    },")
    parts.append("};")
    parts.append("")
    parts.append("// Band-stop at 50 Hz.")
    parts.append(cpp_array("kBessel600Notch50", notch50))
    parts.append("")
    parts.append("// Band-stop at 35 Hz.")
    parts.append(cpp_array("kBessel600Notch35", notch35))
    parts.append("")
    parts.append("} // namespace orv::signalfilter")
    parts.append("")
    return "\n".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the committed file instead of writing it")
    parser.add_argument("--output", default=OUTPUT)
    args = parser.parse_args()
    if MISSING is not None:
        cannot_run(f"{MISSING} (needs Debian's python3-numpy and python3-scipy)")

    lowpass = [design_lowpass(*figures) for figures in LOWPASS]
    notch50 = design_notch50()
    notch35 = design_notch35()
    for mode, c in enumerate(lowpass):
        describe(f"fa600Bessel BLC_Mode {mode}", c, "lowpass")
    describe("fa600Bessel50", notch50, "bandstop")
    describe("fa600Bessel35", notch35, "bandstop")

    text = render(lowpass, notch50, notch35)
    try:
        if args.check:
            with open(args.output, encoding="utf-8") as f:
                same = f.read() == text
            print("committed tables are up to date" if same else "committed tables differ from a fresh design")
            return 0 if same else 1
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    except (OSError, UnicodeDecodeError) as e:
        cannot_run(e)
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    # Results that could not be written (a full disk, a closed pipe) are none: tools/common/result_output.py.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "common"))
    import result_output

    result_output.run(main, "design_600hz_tables.py")
