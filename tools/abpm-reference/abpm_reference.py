#!/usr/bin/python3
"""Independent computation of the ambulatory blood-pressure day and night evaluation, from the
definitions alone (plain Python, exact rational arithmetic where it matters), printing the same
"key=value" lines as abpm-eval.

    abpm_reference.py [--day HH:MM] [--night HH:MM] [--limit NAME=VALUE]... [--hist] FILE

Exit 0 with the values printed, and for --help (-h) with this text on standard output; 2 with a message
on standard error for a bad command line (also an unknown limit or one outside 0 to 300), a file it
cannot read, a line it cannot read, a series without readings or with excluded readings only, and results
it cannot write (a full disk). An excluded reading may hold 0 values and a diastolic above its systolic.

Definitions: a reading belongs to the day when its minute of the day lies in [day, night) for
night > day, or outside [night, day) otherwise (equal starts: all day); excluded readings count
nowhere. Per phase: minimum, maximum, mean, sample standard deviation (n - 1), count and percent of
values strictly above the limit, covariance (n - 1), correlation r = cov / (sd_s sd_x), slope
r sd_s / sd_x, intercept mean_s - slope mean_x; night-to-day change (night / day - 1) * 100 (0 without
a day mean). Histograms: bins of 10 (value // 10 truncated toward zero), 30 bins for pressures, 20
for heart rate, shares over all valid readings. Start and end: first and last valid reading.
"""
import datetime as dt
import math
import os
import re
import sys
from fractions import Fraction

KINDS = ["Sys", "Dias", "Puls"]
PHASES = ["Tag", "Nacht", "Gesamt"]
BINS = [30, 30, 20]
EPOCH = dt.datetime(1899, 12, 30)


def fail(message):
    print("abpm_reference.py: %s" % message, file=sys.stderr)
    sys.exit(2)


def parse_when(day_text, time_text):
    for f in ("%Y-%m-%d", "%d.%m.%Y"):
        try:
            d = dt.datetime.strptime(day_text, f).date()
            break
        except ValueError:
            d = None
    if d is None:
        return None
    for f in ("%H:%M:%S.%f", "%H:%M:%S", "%H:%M"):
        try:
            t = dt.datetime.strptime(time_text, f).time()
            return dt.datetime.combine(d, t)
        except ValueError:
            pass
    return None


# The bounds of abpm-eval: no series of readings is longer (a device such as /dev/zero is refused before it
# fills the memory).
MAX_LINE_BYTES = 4096
MAX_INPUT_BYTES = 1 << 20


def read_series(path):
    out = []
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_INPUT_BYTES + 1)
        if len(data) > MAX_INPUT_BYTES:
            fail("%s: the input is longer than %d bytes, more than any series of readings" % (path, MAX_INPUT_BYTES))
        lines = data.split(b"\n")
        for no, line in enumerate(lines, 1):
            if len(line) > MAX_LINE_BYTES:
                fail("line %d: longer than %d bytes" % (no, MAX_LINE_BYTES))
        lines = [line.decode("utf-8") for line in lines]
    except (OSError, UnicodeDecodeError) as e:
        fail("%s: %s" % (path, e))
    if lines and lines[-1] == "":
        lines.pop()
    for no, line in enumerate(lines, 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = [x for x in re.split(r"[\s,;]+", line) if x]
        if "T" in fields[0]:
            day_text, time_text = fields[0].split("T", 1)
            rest = fields[1:]
        else:
            day_text, time_text = fields[0], fields[1] if len(fields) > 1 else ""
            rest = fields[2:]
        when = parse_when(day_text, time_text)
        if when is None or len(rest) not in (3, 4) or not all(re.fullmatch(r"[+-]?\d+", x) for x in rest):
            fail("line %d unreadable" % no)
        values = [int(x) for x in rest]
        excluded = len(values) == 4 and values[3] == 1
        if len(values) == 4 and values[3] not in (0, 1):
            fail("line %d: the exclusion mark is 0 or 1" % no)
        # A valid reading holds what a measurement gives; an excluded one may hold 0 for what was not
        # measured and counts nowhere.
        least = 0 if excluded else 1
        if not all(least <= v <= 300 for v in values[:3]) or (not excluded and values[1] > values[0]):
            fail("line %d: no reading" % no)
        out.append((when, values[0], values[1], values[2], excluded))
    if len(out) > 350:
        fail("more than 350 readings")
    if not out:
        fail("%s: no readings" % path)
    if all(r[4] for r in out):
        fail("%s: all readings are excluded (%d); there is no reading to evaluate" % (path, len(out)))
    return out


def parse_clock(option, text):
    m = re.fullmatch(r"(\d{1,2}):(\d{2})(?::\d{2}(?:\.\d{1,3})?)?", text)
    if not m or int(m.group(1)) > 23 or int(m.group(2)) > 59:
        fail("%s: '%s' is no time of day (HH:MM)" % (option, text))
    return int(m.group(1)) * 60 + int(m.group(2))


def minute(when):
    return when.hour * 60 + when.minute


def stats(rows, limits):
    """rows: list of (sys, dias, puls); limits per kind. Returns a dict of the phase's values."""
    n = len(rows)
    r = {"n": n}
    cols = [[row[k] for row in rows] for k in range(3)]
    means = []
    sds = []
    for k, xs in enumerate(cols):
        if n == 0:
            r[k] = (0, 0, 0.0, 0.0, 0, 0.0)
            means.append(Fraction(0))
            sds.append(0.0)
            continue
        mean = Fraction(sum(xs), n)
        ss = sum((Fraction(x) - mean) ** 2 for x in xs)
        sd = math.sqrt(ss / (n - 1)) if n > 1 else 0.0
        above = sum(1 for x in xs if x > limits[k])
        r[k] = (min(xs), max(xs), float(mean), sd, above, above * 100.0 / n)
        means.append(mean)
        sds.append(sd)
    pairs = []
    for k in (1, 2):
        if n < 2:
            cov = 0.0
        else:
            cov = float(sum((Fraction(s) - means[0]) * (Fraction(x) - means[k])
                            for s, x in zip(cols[0], cols[k])) / (n - 1))
        if n >= 2 and sds[0] != 0 and sds[k] != 0:
            rr = cov / (sds[0] * sds[k])
            m = rr * sds[0] / sds[k]
        else:
            rr = m = 0.0
        b = float(means[0]) - m * float(means[k]) if n > 0 else 0.0
        pairs.append((m, b, rr, cov))
    r["pairs"] = pairs
    return r


def main(argv):
    if "--help" in argv or "-h" in argv:
        print("usage: " + __doc__.split("\n\n")[1].strip())
        print()
        print(__doc__.split("\n\n")[2].strip())
        return 0
    t, nn, hist = 6 * 60, 22 * 60, False
    limits = [[0] * 3 for _ in range(3)]
    path = None
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("--day", "--night", "--limit"):
            if i + 1 >= len(argv):
                fail("%s needs a value" % a)
            i += 1
            if a == "--day":
                t = parse_clock(a, argv[i])
            elif a == "--night":
                nn = parse_clock(a, argv[i])
            else:
                name, _, value = argv[i].partition("=")
                m = re.fullmatch(r"n(Sys|Dias|Puls)Gw(Tag|Nacht|Gesamt)", name)
                if not m:
                    fail("--limit: unknown limit '%s' (NAME is n(Sys|Dias|Puls)Gw(Tag|Nacht|Gesamt))" % name)
                if not re.fullmatch(r"[+-]?\d+", value) or not 0 <= int(value) <= 300:
                    fail("--limit: %s takes a whole number from 0 to 300, not '%s'" % (name, value))
                limits[KINDS.index(m.group(1))][PHASES.index(m.group(2))] = int(value)
        elif a == "--hist":
            hist = True
        elif (a.startswith("-") and a != "-") or path is not None:
            fail("unexpected argument '%s'" % a)
        else:
            path = a
        i += 1
    if path is None:
        fail("no input file")
    series = read_series("/dev/stdin" if path == "-" else path)
    day_rows, night_rows = [], []
    for when, s, d, p, excl in series:
        if excl:
            continue
        m = minute(when)
        is_day = (t <= m < nn) if nn > t else not (nn <= m < t)
        (day_rows if is_day else night_rows).append((s, d, p))
    phases = [day_rows, night_rows, day_rows + night_rows]
    res = [stats(rows, [limits[k][p] for k in range(3)]) for p, rows in enumerate(phases)]

    out = []
    out.append(("nAnzahlRoh", len(series)))
    out.append(("nAnzahlTag", len(day_rows)))
    out.append(("nAnzahlNacht", len(night_rows)))
    out.append(("nAnzahlGesamt", len(day_rows) + len(night_rows)))
    for k, kind in enumerate(KINDS):
        for p, phase in enumerate(PHASES):
            mn, mx, mw, sd, above, pct = res[p][k]
            out += [("n%sMin%s" % (kind, phase), mn), ("n%sMax%s" % (kind, phase), mx),
                    ("d%sMw%s" % (kind, phase), mw), ("d%sStdAbw%s" % (kind, phase), sd),
                    ("n%sGw%s" % (kind, phase), limits[k][p]), ("nAnz%sGrGw%s" % (kind, phase), above),
                    ("dProz%sGrGw%s" % (kind, phase), pct)]
    # Without day or night readings (or with a day mean of 0) the change compares nothing.
    change = []
    for k, kind in enumerate(KINDS):
        tag, nacht = res[0][k][2], res[1][k][2]
        c = (nacht / tag - 1) * 100 if tag != 0 and day_rows and night_rows else None
        change.append(c)
        out.append(("d%sNachtZuTag" % kind, "not defined" if c is None else c))
    for q, pair in enumerate(["SysDias", "SysPuls"]):
        for p, phase in enumerate(PHASES):
            m, b, rr, cov = res[p]["pairs"][q]
            out += [("d%sKorM%s" % (pair, phase), m), ("d%sKorB%s" % (pair, phase), b),
                    ("d%sKorR%s" % (pair, phase), rr), ("d%sKov%s" % (pair, phase), cov)]
    for k in range(2):
        if change[k] is None:
            out += [("dip%s" % KINDS[k], "not defined"), ("dipClass%s" % KINDS[k], "not defined")]
            continue
        dip = -change[k]
        cls = "inverted" if dip < 0 else "non-dipper" if dip < 10 else "dipper" if dip < 20 else "extreme"
        out += [("dip%s" % KINDS[k], dip), ("dipClass%s" % KINDS[k], cls)]
    valid = [w for w, *_rest, excl in series if not excl]
    start = valid[0] if valid else None
    end = valid[-1] if valid else None
    if start and end and end < start:
        end = None
    start = start or (series[0][0] if series else None)
    end = end or (series[-1][0] if series else None)
    fmt = "%Y-%m-%d %H:%M:%S"
    out.append(("dtAnfangsZeitpunkt", start.strftime(fmt) if start else "now"))
    out.append(("dtEndeZeitpunkt", end.strftime(fmt) if end else "now"))
    total = len(day_rows) + len(night_rows)
    counts = []
    for k in range(3):
        c = [[0] * BINS[k] for _ in range(3)]
        for p, rows in enumerate((day_rows, night_rows)):
            for row in rows:
                b = int(row[k] / 10)  # toward zero
                if 0 <= b < BINS[k]:
                    c[p][b] += 1
                    c[2][b] += 1
        counts.append(c)
        out.append(("bHist%sUeberHalb" % KINDS[k],
                    int(total > 0 and any(x / total > 0.5 for x in c[2]))))
    if hist:
        for k in range(3):
            for p in range(3):
                for b in range(BINS[k]):
                    x = counts[k][p][b]
                    out.append(("nHist%s%s[%d]" % (KINDS[k], PHASES[p], b), x))
                    out.append(("dHist%s%s[%d]" % (KINDS[k], PHASES[p], b), x / total if total else 0.0))
    for key, v in out:
        print("%s=%s" % (key, ("%.10g" % v) if isinstance(v, float) else v))


if __name__ == "__main__":
    # Results that could not be written (a full disk, a closed pipe) are none: tools/common/result_output.py.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "common"))
    import result_output

    result_output.run(lambda: main(sys.argv[1:]), "abpm_reference.py")
