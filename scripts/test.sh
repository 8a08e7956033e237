#!/usr/bin/env bash
# Builds everything, then runs every test of both trees. The Windows tests run under
# Wine on a virtual display and a throwaway prefix that this script starts and stops.
# Extra arguments go to both CTest runs (for example -R Package).
set -euo pipefail
"$(dirname "$0")/build.sh"
. "$(dirname "$0")/lib/wine-bench.sh"

status=0
(cd "$TIRVO_BUILD/host" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1

trap wine_bench_stop EXIT
wine_bench_start
(cd "$TIRVO_BUILD/windows" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
exit $status
