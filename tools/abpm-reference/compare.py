#!/usr/bin/python3
"""Compares abpm-eval with the independent reference (abpm_reference.py) on generated series:
several days, gaps, excluded readings (some holding 0 values, as a recorder writes a failed
measurement), readings on the phase boundaries, both orders of the phase starts, equal starts, limits
of 0 and limits on the values; and a series of excluded readings only, which both must refuse.

    compare.py --tool PATH

Exit 0 when every line agrees (whole numbers, texts and flags exactly, other numbers to 1e-9
relative), 1 when something disagrees, 2 with a message on standard error when the comparison could
not run (such as a tool that is not there).
"""
import argparse
import datetime as dt
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REF = os.path.join(HERE, "abpm_reference.py")
REL = 1e-9


def series(seed, days, gap_hours, excluded_share):
    rng = random.Random(seed)
    t = dt.datetime(2024, 5, 1, 8, 0) + dt.timedelta(minutes=rng.randrange(60))
    end = t + dt.timedelta(days=days)
    lines = []
    while t < end and len(lines) < 350:
        asleep = t.hour >= 22 or t.hour < 6
        s = int(rng.gauss(115 if asleep else 135, 12))
        d = int(rng.gauss(70 if asleep else 85, 8))
        p = int(rng.gauss(58 if asleep else 75, 9))
        # Extreme readings at the ends of what the tool accepts (1 to 300 mmHg).
        if rng.random() < 0.02:
            s = rng.choice([300, 1, 299, 2])
        # The tool refuses a diastolic above the systolic: no measurement gives one.
        d = min(d, s)
        excl = 1 if rng.random() < excluded_share else 0
        # A failed measurement: the recorder marks it excluded and writes 0 for what it did not measure.
        if excl and rng.random() < 0.3:
            s, d, p = 0, 0, 0
        stamp = t.strftime("%d.%m.%Y %H:%M") if rng.random() < 0.3 else t.strftime("%Y-%m-%d %H:%M:%S")
        lines.append("%s, %d, %d, %d%s" % (stamp, s, d, p, ", 1" if excl else ""))
        step = 30 if asleep else 15
        t += dt.timedelta(minutes=step, seconds=rng.choice([0, 0, 59]))
        if gap_hours and rng.random() < 0.01:
            t += dt.timedelta(hours=gap_hours)
    # Readings on the boundaries.
    for stamp in ("2024-05-01 05:59:59", "2024-05-01 06:00", "2024-05-01 21:59:59", "2024-05-01 22:00"):
        if len(lines) < 350:
            lines.append("%s 128 82 66" % stamp)
    return "\n".join(lines) + "\n"


def cannot_run(message):
    print("compare.py: cannot run: %s" % message, file=sys.stderr)
    return 2


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True)


def compare(a, b):
    da = dict(l.split("=", 1) for l in a.splitlines())
    db = dict(l.split("=", 1) for l in b.splitlines())
    bad = []
    if list(da) != list(db):
        bad.append("keys differ: %s" % sorted(set(da) ^ set(db)))
    for k in da:
        if k not in db:
            continue
        x, y = da[k], db[k]
        if x == y:
            continue
        try:
            fx, fy = float(x), float(y)
        except ValueError:
            bad.append("%s: %s != %s" % (k, x, y))
            continue
        if abs(fx - fy) > REL * max(1.0, abs(fx), abs(fy)):
            bad.append("%s: %s != %s" % (k, x, y))
    return bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    args = ap.parse_args()
    if not (os.path.isfile(args.tool) and os.access(args.tool, os.X_OK)):
        return cannot_run("%s is no program to run" % args.tool)
    cases = []
    for seed in range(6):
        for starts in (("06:00", "22:00"), ("20:00", "08:00"), ("09:00", "09:00")):
            limits = [] if seed % 2 == 0 else [
                "--limit", "nSysGwTag=135", "--limit", "nSysGwNacht=120", "--limit", "nSysGwGesamt=130",
                "--limit", "nDiasGwTag=85", "--limit", "nDiasGwNacht=70", "--limit", "nDiasGwGesamt=80",
                "--limit", "nPulsGwTag=75", "--limit", "nPulsGwNacht=60", "--limit", "nPulsGwGesamt=70"]
            cases.append((seed, 1 + seed % 3, 3 if seed % 3 else 0, 0.1 * (seed % 3), starts, limits))
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for seed, days, gap, excl, (day, night), limits in cases:
            path = os.path.join(tmp, "s%d.txt" % seed)
            with open(path, "w") as f:
                f.write(series(seed, days, gap, excl))
            opts = ["--day", day, "--night", night, "--hist"] + limits
            a = run([args.tool] + opts + [path])
            b = run([sys.executable, REF] + opts + [path])
            if a.returncode != 0 or b.returncode != 0:
                return cannot_run("seed %d: %s%s" % (seed, a.stderr, b.stderr))
            bad = compare(a.stdout, b.stdout)
            n = a.stdout.split("\n", 1)[0]
            print("seed %d days %d starts %s/%s limits %s: %s, %s" % (
                seed, days, day, night, "set" if limits else "0", n, "agrees" if not bad else "DIFFERS"))
            for line in bad[:10]:
                print("   ", line)
            failures += bool(bad)
        # Excluded readings only: nothing to evaluate, refused by both.
        path = os.path.join(tmp, "excluded.txt")
        with open(path, "w") as f:
            f.write("2024-05-01 10:00 0 0 0 1\n2024-05-01 10:15 128 82 66 1\n")
        a = run([args.tool, path])
        b = run([sys.executable, REF, path])
        refused = a.returncode == 2 and b.returncode == 2 and not a.stdout and not b.stdout
        print("excluded readings only: %s" % ("refused by both" if refused else "DIFFERS"))
        if not refused:
            print("    tool exit %d, reference exit %d" % (a.returncode, b.returncode))
        failures += not refused
    print("abpm: %d of %d series agree" % (len(cases) + 1 - failures, len(cases) + 1))
    return 1 if failures else 0


def main_or_cannot_run():
    try:
        return main()
    except OSError as e:
        return cannot_run(e)


if __name__ == "__main__":
    # Results that could not be written (a full disk, a closed pipe) are none: tools/common/result_output.py.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "common"))
    import result_output

    result_output.run(main_or_cannot_run, "compare.py")
