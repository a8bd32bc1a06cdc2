#!/usr/bin/python3
"""Compares the whole-recording values of the C++ calculator (hrv-tool) with the reference on
synthetic series and on the RR files of a data folder.

    compare.py --tool PATH [--rr-dir DIR]

Exit 0 when every value agrees within its tolerance and every synthetic series lands in its band,
1 when something disagrees, 2 with a message on standard error when the comparison could not run
(numpy missing, a tool that is not there or fails).
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hrv_reference as ref  # noqa: E402 (it imports without numpy and says so in ref.MISSING)

try:
    import numpy as np
    MISSING = ref.MISSING
except ImportError as e:
    # Reported after the command line was read, so that --help works without it.
    MISSING = e

# Time-domain values are stored as float32: agreement to single precision. Band powers differ by the
# transforms (single-precision radix-2 against numpy's double-precision FFT): 0.2 % of the value plus
# a millionth of the total power.
TIME_REL = 2e-6
SPEC_REL = 2e-3
SPEC_KEYS = {"fTP", "fULF", "fVLF", "fLF", "fHF", "fVHF", "fLFnu", "fHFnu", "fLFHF"}


def write_series(path, intervals_ms, first_beat_s=0.0):
    with open(path, "w") as f:
        f.write("%.6f\n" % first_beat_s)
        for x in intervals_ms:
            f.write("%.6f\n" % (x / 1000.0))


def modulated(amplitude, hz, seconds, base=800.0):
    out, t = [], 0.0
    while t < seconds:
        x = int(round(base + amplitude * math.sin(2 * math.pi * hz * t)))
        out.append(x)
        t += x / 1000.0
    return out


def random_series(seconds, seed):
    rng = np.random.default_rng(seed)
    out, t = [], 0.0
    while t < seconds:
        x = int(round(800 + 40 * rng.standard_normal()))
        out.append(x)
        t += x / 1000.0
    return out


def parse(text):
    vals, segs = {}, []
    for line in text.splitlines():
        if line.startswith("segment "):
            segs.append({k: float(v) for k, _, v in (f.partition("=") for f in line.split()[1:])})
            continue
        k, _, v = line.partition("=")
        vals[k] = float(v)
    return vals, segs


def run_tool(tool, path, window):
    out = subprocess.run([tool, path, "--window", str(window), "--segments"], capture_output=True, text=True,
                         timeout=600)
    if out.returncode != 0:
        raise RuntimeError("hrv-tool failed on %s: %s" % (path, out.stderr.strip()))
    return parse(out.stdout)


def close(key, a, b, tp):
    if key[0] == "n":
        return a == b
    if key in SPEC_KEYS and key not in ("fLFnu", "fHFnu", "fLFHF"):
        return abs(a - b) <= SPEC_REL * abs(b) + 1e-6 * tp + 1e-6
    if key in SPEC_KEYS:
        return abs(a - b) <= SPEC_REL * max(abs(b), 1.0)
    return abs(a - b) <= TIME_REL * abs(b) + 1e-4


def compare_segments(got, want):
    """Every segment result, key by key; returns the differences found."""
    bad = []
    if len(got) != len(want):
        return ["%d segment results, reference %d" % (len(got), len(want))]
    for g, w in zip(got, want):
        for key, a in g.items():
            if not close(key, a, float(w[key]), abs(w.get("fTP", 0.0))):
                bad.append("segment at %d ms, %s: tool %r reference %r" % (w["nBeginn"], key, a, w[key]))
    return bad


def compare(name, window, got_all, want_all):
    got, got_segs = got_all
    want, want_segs = want_all
    bad = []
    tp = abs(want.get("fTP", 0.0))
    for key in ref.KEYS:
        a, b = got.get(key), float(want[key])
        if a is None:
            bad.append("%s missing" % key)
        elif not close(key, a, b, tp):
            bad.append("%s: tool %r reference %r" % (key, a, b))
    bad += compare_segments(got_segs, want_segs)
    print("%-28s window %d  %-8s %3d segments  SDNN %9.3f  RMSSD %8.3f  TP %11.2f  LF %10.2f  HF %10.2f" % (
        name, window, "agree" if not bad else "DIFFER", len(got_segs), got.get("fSDNNGesamt", float("nan")),
        got.get("fRMSSD", float("nan")), got.get("fTP", float("nan")), got.get("fLF", float("nan")),
        got.get("fHF", float("nan"))))
    for b in bad:
        print("    " + b)
    return not bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--rr-dir")
    args = ap.parse_args()
    if MISSING is not None:
        raise RuntimeError(ref.missing_text(MISSING, "numpy", "python3-numpy"))
    if not (os.path.isfile(args.tool) and os.access(args.tool, os.X_OK)):
        raise RuntimeError("%s is no program to run" % args.tool)
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        cases = [
            ("constant 800 ms", [800] * 4500, [1], None),
            ("0.25 Hz, 50 ms", modulated(50, 0.25, 3600), [0, 1, 2, 3], "fHF"),
            ("0.0977 Hz, 50 ms", modulated(50, 0.0977, 3600), [1], "fLF"),
            ("random, 2 h", random_series(7200, 1), [1, 2], None),
            ("random, 24 h", random_series(86400, 2), [1], None),
        ]
        for name, intervals, windows, band in cases:
            path = os.path.join(tmp, "series.txt")
            write_series(path, intervals, 0.0)
            pos, nn = ref.read_rr(path)
            for w in windows:
                want = ref.analyse(pos, nn, 300000, w)
                got = run_tool(args.tool, path, w)
                ok = compare(name, w, got, want) and ok
                got = got[0]
                if band is not None and not got[band] > 0.9 * got["fTP"]:
                    print("    %s holds %.1f %% of the power, expected above 90 %%" % (
                        band, 100.0 * got[band] / got["fTP"] if got["fTP"] else 0.0))
                    ok = False
                if name.startswith("constant") and (got["fTP"] != 0 or got["fSDNNGesamt"] != 0):
                    print("    a constant rhythm must have no variability")
                    ok = False
        if args.rr_dir and os.path.isdir(args.rr_dir):
            for fname in sorted(os.listdir(args.rr_dir)):
                if not fname.endswith(".txt"):
                    continue
                path = os.path.join(args.rr_dir, fname)
                pos, nn = ref.read_rr(path)
                want = ref.analyse(pos, nn, 300000, 1)
                got = run_tool(args.tool, path, 1)
                ok = compare(fname, 1, got, want) and ok
        else:
            print("(no RR folder: recorded series skipped)")
    print("hrv: %s" % ("all values agree" if ok else "VALUES DISAGREE"))
    return 0 if ok else 1


def main_or_cannot_run():
    try:
        return main()
    except (OSError, RuntimeError, subprocess.SubprocessError) as e:
        # Exit 1 means the values differ; a comparison that did not run found nothing.
        print("compare.py: cannot run: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    # Results that could not be written (a full disk, a closed pipe) are none: tools/common/result_output.py.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "common"))
    import result_output

    result_output.run(main_or_cannot_run, "compare.py")
