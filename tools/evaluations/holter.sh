#!/usr/bin/env bash
# The Holter path (recorder file, import, the record's own beat detection) on the MIT-BIH Arrhythmia
# Database (records 100-124) and over the 24-hour record built from them, EC57 beat by beat beside the
# detector alone; records 100-124 also through the database and back.
#   tools/evaluations/holter.sh <build-folder> <data-folder>
# Skips quietly when <data-folder>/mitdb is missing; fails only when the tool cannot run.
set -uo pipefail
cd "$(dirname "$0")/../.."
. tools/evaluations/command-line.bash
take_folders holter.sh "$@"
if [ ! -d "$data/mitdb" ]; then
    say "holter: no $data/mitdb, skipped"
    exit 0
fi
tool="$build/tools/holter-eval/holter-eval"
if [ ! -x "$tool" ]; then
    echo "holter: $tool not built" >&2
    exit 2
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/holter-eval.XXXXXX") || exit 2
# The database of the round trip in memory where there is room for it: its saves wait for no disk.
dbdir=$(mktemp -d /dev/shm/holter-eval-db.XXXXXX 2>/dev/null) || dbdir=$(mktemp -d "$out/db.XXXXXX") || exit 2
trap 'rm -rf "$out" "$dbdir"' EXIT
# The same path over a whole day: records 100-124 at 200 Hz, repeated to 24 hours. It runs beside the
# record by record runs below (each of them uses one core) and is reported after them.
( "$tool" --build-24h "$data/mitdb" "$out/long" > /dev/null && "$tool" "$out/long" "$out/long-records" holter24 ) \
    > "$out/long.txt" 2>&1 &
long=$!
trap 'pkill -P $long 2>/dev/null; kill $long 2>/dev/null; wait $long 2>/dev/null; rm -rf "$out" "$dbdir"' EXIT
# Each record is also saved into a new embedded database, loaded back and compared (--db); the tool fails
# on a difference and on a progress report outside 0-100.
"$tool" "$data/mitdb" "$out/records" --db "$dbdir/holter-eval.cdb" | tee "$out/records.txt"
status=("${PIPESTATUS[@]}")
# Standard output gone (tee failed) takes the tool with it when it is a closed pipe: the output is the cause.
[ "${status[1]}" = 0 ] || output_failed
[ "${status[0]}" = 0 ] || exit 1
# Rhythm events on the records with ventricular salvos, bigeminy and trigeminy: with the reference beats
# (every long enough "(VT", "(B", "(T" episode must overlap its event) and with the detector's beats.
rc=0
"$tool" --reference-beats "$data/mitdb" "$out/events-ref" 106 119 124 > "$out/events-ref.txt" || rc=$?
sed -n '/^Events by record/,$p' "$out/events-ref.txt" > "$out/events-ref-table.txt"
show "$out/events-ref-table.txt"
[ $rc = 0 ] || exit 1
# The detector's events of those records are their rows of the run over all records above (the same
# analysis, not run twice), with the totals over them.
awk -v records=" 106 119 124 " '
    /^Events by record/ { table = 1; print; next }
    table && $1 == "record" { print; next }
    table && index(records, " " $1 " ") {
        print
        for (k = 0; k < 3 && 7 + k <= NF; ++k) {
            split($(7 + k), n, "/")
            found[k] += n[1]
            episodes[k] += n[2]
        }
    }
    END {
        name[0] = "(VT"; name[1] = "(B"; name[2] = "(T"
        for (k = 0; k < 3; ++k)
            if (episodes[k] > 0)
                printf "%s episodes found: %d of %d (%.6g %%)\n", name[k], found[k], episodes[k],
                    100 * found[k] / episodes[k]
    }' "$out/records.txt" > "$out/events-detector.txt"
show "$out/events-detector.txt"
# The day's run.
rc=0
wait $long || rc=$?
show "$out/long.txt"
[ $rc = 0 ] || exit 1
# The day's statistics export (header and total line) and findings text.
say "Statistics of holter24:"
sed -n '1p;$p' "$out/long-records/holter24.stats.csv" > "$out/stats-lines.txt"
show "$out/stats-lines.txt"
say "Findings of holter24:"
show "$out/long-records/holter24.findings.txt"
# The day's HRV through the record's bridge; the values that depend on the NN intervals alone are those
# hrv-tool computes from the NN intervals the bridge handed over.
say "HRV of holter24 (NN-only values: holter-eval, then hrv-tool on holter24.nn.txt):"
hrvtool="$build/tools/hrv-tool/hrv-tool"
if [ ! -f "$out/long-records/holter24.hrv.txt" ]; then
    say "  the HRV analysis failed"
elif [ -x "$hrvtool" ]; then
    "$hrvtool" "$out/long-records/holter24.nn.txt" > "$out/hrv-tool.txt" || exit 1
    for k in nMeanNN nMaxNN nMinNN fVarianz fSDNNGesamt fRMSSD fSDSD nNN50 fPNN50 nNN20 fPNN20 fHRVIndex \
        fSD1Quadrat fSD2Quadrat nModus nModusAnzahl fAMo nHistoMax nHistoMin nSpannweite nHistoBreite \
        fStressIndex fAMoProMo fKehrwertMoSpannweite; do
        a=$(grep "^$k=" "$out/long-records/holter24.hrv.txt")
        b=$(grep "^$k=" "$out/hrv-tool.txt")
        if [ "$a" = "$b" ]; then say "  $a (equal)"; else say "  $a, hrv-tool ${b#*=} (DIFFERENT)"; fi
    done
fi
exit 0
