#!/usr/bin/env bash
# Builds the Windows tree and prints the launcher's figures under Wine, on the
# bench's virtual display and prefix: the launcher benchmark (arguments go to it,
# --runs=N), then the watch tick's, then the watch's share of the UI thread over a
# minute of silent installation.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/wine-bench.sh"
"$TIRVO_ROOT/scripts/build.sh"
trap wine_bench_stop EXIT
wine_bench_start
tree=$TIRVO_BUILD/windows
wine "$tree/bench/launcher/launcher_bench.exe" \
  --launcher="$tree/TirvoSetup.exe" \
  --installer="$tree/tests/e2e/tirvo_e2e_installer.exe" \
  --bare="$tree/bench/launcher/bench_bare_window.exe" \
  --reference="$tree/bench/launcher/bench_copy_reference.exe" \
  --reference-console="$tree/bench/launcher/bench_copy_reference_console.exe" \
  --still="$tree/bench/launcher/bench_still_launcher.exe" \
  --timeline="$tree/bench/launcher/bench_timeline_launcher.exe" \
  --work="$tree/bench/launcher/work" "$@"
wine "$tree/bench/launcher/watch_tick_bench.exe" \
  --installer="$tree/tests/e2e/tirvo_e2e_installer.exe"
wine "$tree/bench/launcher/watch_cpu_bench.exe" \
  --launcher="$tree/TirvoSetup.exe" \
  --still="$tree/bench/launcher/bench_still_launcher.exe" \
  --timeline="$tree/bench/launcher/bench_timeline_launcher.exe" \
  --installer="$tree/tests/e2e/tirvo_e2e_installer.exe" \
  --fixtures="$tree/tests/e2e/fixtures" \
  --work="$tree/bench/launcher/work"
