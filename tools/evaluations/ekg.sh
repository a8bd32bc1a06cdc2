#!/usr/bin/env bash
# Beat detector accuracy on the MIT-BIH Arrhythmia Database (records 100-124), EC57 beat by beat.
#   tools/evaluations/ekg.sh <build-folder> <data-folder>
# Skips quietly when <data-folder>/mitdb is missing; fails only when the tool cannot run. Reports when the
# table differs from the reviewed one in tests/data/ecg/mitdb-ec57.table.
set -uo pipefail
cd "$(dirname "$0")/../.."
. tools/evaluations/command-line.bash
take_folders ekg.sh "$@"
if [ ! -d "$data/mitdb" ]; then
    say "ekg: no $data/mitdb, skipped"
    exit 0
fi
tool="$build/tools/ekg-eval/ekg-eval"
if [ ! -x "$tool" ]; then
    echo "ekg: $tool not built" >&2
    exit 2
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/ekg-eval.XXXXXX") || exit 2
trap 'rm -rf "$out"' EXIT
"$tool" "$data/mitdb" "$out/records" > "$out/table" || exit 1
show "$out/table"
if ! diff -u tests/data/ecg/mitdb-ec57.table "$out/table" > "$out/diff"; then
    say "ekg: the table differs from the reviewed tests/data/ecg/mitdb-ec57.table:"
    show "$out/diff"
fi
exit 0
