#!/usr/bin/env bash
# Builds the Windows tree, signs the launcher and a 256 MiB installer with a
# throwaway certificate, and prints what the signature costs the job under Wine, on
# the bench's virtual display and prefix. Arguments go to the benchmark
# (--runs=N, --baseline=EXE: an earlier build of the launcher).
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/wine-bench.sh"
"$TIRVO_ROOT/scripts/build.sh"
tree=$TIRVO_BUILD/windows
files=$tree/bench/launcher/signature-files
python3 "$TIRVO_ROOT/bench/launcher/make_signature_bench_files.py" \
  "$tree/TirvoSetup.exe" "$tree/tests/e2e/tirvo_e2e_installer.exe" "$files"
trap 'wine_bench_stop; rm -rf "$files"' EXIT
wine_bench_start
mkdir -p "$tree/bench/launcher/work"
wine "$tree/bench/launcher/signature_bench.exe" \
  --launcher="$tree/TirvoSetup.exe" \
  --installer="$tree/tests/e2e/tirvo_e2e_installer.exe" \
  --work="$tree/bench/launcher/work" --signed="$files" "$@"
