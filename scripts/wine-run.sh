#!/usr/bin/env bash
# Runs one Windows program under the bench's Wine: CTest's emulator for the
# Windows tree, where the test run's environment names the prefix and display.
# Run alone, it uses the bench's own prefix and HOME, and a virtual display of
# its own when there is none.
#
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]
#   scripts/wine-run.sh --help   this text
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; }
if [ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ]; then
  exec wine "$@"
fi
. "$(dirname "${BASH_SOURCE[0]}")/lib/wine-bench.sh"
trap wine_bench_stop_display EXIT
trap "exit 130" INT TERM HUP
wine_bench_prepare >&2
wine "$@"
