#!/usr/bin/env bash
# ABPM: the record's day and night evaluation (abpm-eval) against the independent plain-Python
# reference (tools/abpm-reference) on generated series.
#   tools/evaluations/abpm.sh <build-folder> <data-folder>
# Fails when it cannot run or when a line disagrees (see compare.py).
set -uo pipefail
cd "$(dirname "$0")/../.."
. tools/evaluations/command-line.bash
take_folders abpm.sh "$@"
tool="$build/tools/abpm-eval/abpm-eval"
if [ ! -x "$tool" ]; then
    echo "abpm: $tool not built" >&2
    exit 2
fi
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" tools/abpm-reference/compare.py --tool "$tool"
