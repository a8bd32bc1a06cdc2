#!/usr/bin/env bash
# HRV: the calculator's whole-recording values (hrv-tool) against the independent numpy reference
# (tools/hrv-reference) on synthetic series and on <data-folder>/rr when present.
#   tools/evaluations/hrv.sh <build-folder> <data-folder>
# Fails when it cannot run or when a value disagrees beyond the tolerance stated in compare.py.
set -uo pipefail
cd "$(dirname "$0")/../.."
. tools/evaluations/command-line.bash
take_folders hrv.sh "$@"
tool="$build/tools/hrv-tool/hrv-tool"
if [ ! -x "$tool" ]; then
    echo "hrv: $tool not built" >&2
    exit 2
fi
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if ! "$py" -c 'import numpy' 2>/dev/null; then
    echo "hrv: $(command -v "$py" || echo "$py") has no numpy: install Debian's python3-numpy" \
        "(apt-get install python3-numpy; tools/setup installs it)" >&2
    exit 2
fi
args=(--tool "$tool")
[ -d "$data/rr" ] && args+=(--rr-dir "$data/rr")
"$py" tools/hrv-reference/compare.py "${args[@]}"
