#!/usr/bin/env bash
# Builds everything, then runs every test of the three trees: the optimised host
# tree, the sanitizer tree (the same host tests and the fuzz targets), and the
# Windows tree under Wine on a virtual display and a throwaway prefix that this
# script starts and stops. Extra arguments go to every CTest run (for example
# -R Package).
#
#   scripts/test.sh [CTEST ARGUMENTS...]
#   scripts/test.sh --help   this text
set -euo pipefail
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; }
"$(dirname "$0")/build.sh"
. "$(dirname "$0")/lib/wine-bench.sh"

status=0
for tree in host sanitize; do
  (cd "$TIRVO_BUILD/$tree" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
done

trap wine_bench_stop EXIT
wine_bench_start
(cd "$TIRVO_BUILD/windows" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
exit $status
