#!/usr/bin/env bash
# Builds the Windows tree and prints the launcher's figures under Wine, on the
# bench's virtual display and prefix: the launcher benchmark (arguments go to it,
# --runs=N, --baseline=EXE, --only=PART[,PART...] with PART one of timeline, shell,
# splash, start, animation or minimal, --size=1|256 for one package size), then the
# watch tick's, then the watch's share of the UI thread over a minute of silent
# installation (these two only without --only). Start to installer has the NSIS
# stored installer beside it, built here with makensis around the packages' own
# installer.
#
# --cpus=LIST runs the whole bench on those cores alone (a taskset -c list: 0,1 is a
# two-core machine's figures): the build, its own Xvfb, the Wine server and every
# program, the NSIS installers included. A Wine server already running in the
# bench's prefix is stopped first, so that none of it runs elsewhere. The first
# line names the cores the bench runs on.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/wine-bench.sh"
cpus=
cpusGiven=
arguments=()
for argument in "$@"; do
  case $argument in
    --cpus=*) cpus=${argument#--cpus=} cpusGiven=1 ;;
    *) arguments+=("$argument") ;;
  esac
done
if [ -n "$cpusGiven" ] && [ -z "${TIRVO_BENCH_CPUS:-}" ]; then
  if [ -z "$cpus" ] || ! taskset -c "$cpus" true 2>/dev/null; then
    echo "run.sh: --cpus=$cpus is not a list of this machine's cores (as taskset -c takes them)" >&2
    exit 2
  fi
  export TIRVO_BENCH_CPUS=$cpus
  exec taskset -c "$cpus" "$0" "$@"
fi
set -- ${arguments[@]+"${arguments[@]}"}
"$TIRVO_ROOT/scripts/build.sh"
# A server or display started before the bench would keep their own cores.
if [ -n "$cpus" ]; then
  wineserver -k 2>/dev/null || true
  unset DISPLAY
fi
trap wine_bench_stop EXIT
echo "Cores: $(taskset -pc $$ | sed 's/.*: //') ($(nproc) of $(nproc --all))"
wine_bench_start
tree=$TIRVO_BUILD/windows
bench=("$tree/bench/launcher/launcher_bench.exe"
  --launcher="$tree/TirvoSetup.exe"
  --installer="$tree/tests/e2e/tirvo_e2e_installer.exe"
  --bare="$tree/bench/launcher/bench_bare_window.exe"
  --reference="$tree/bench/launcher/bench_copy_reference.exe"
  --reference-console="$tree/bench/launcher/bench_copy_reference_console.exe"
  --still="$tree/bench/launcher/bench_still_launcher.exe"
  --timeline="$tree/bench/launcher/bench_timeline_launcher.exe"
  --work="$tree/bench/launcher/work")
nsis=()
only=
for argument in "$@"; do
  case $argument in --only=*) only=${argument#--only=} ;; esac
done
if [ -z "$only" ] || [[ ,$only, == *,start,* ]]; then
  if command -v makensis >/dev/null; then
    folder=$tree/bench/launcher/nsis
    mkdir -p "$folder"
    wine "${bench[@]}" --write-payloads="$folder"
    for size in 1 256; do
      makensis -V2 -DOUT="$folder/stored-${size}MiB.exe" -DPAYLOAD="$folder/payload-${size}MiB.exe" \
        "$TIRVO_ROOT/bench/launcher/nsis_stored.nsi"
    done
    rm -f "$folder"/payload-*MiB.exe
    nsis=(--nsis="$folder")
  else
    echo "No makensis: start to installer runs without the NSIS stored installer" >&2
  fi
fi
wine "${bench[@]}" "${nsis[@]}" "$@"
[ -z "$only" ] || exit 0
wine "$tree/bench/launcher/watch_tick_bench.exe" \
  --installer="$tree/tests/e2e/tirvo_e2e_installer.exe"
wine "$tree/bench/launcher/watch_cpu_bench.exe" \
  --launcher="$tree/TirvoSetup.exe" \
  --still="$tree/bench/launcher/bench_still_launcher.exe" \
  --timeline="$tree/bench/launcher/bench_timeline_launcher.exe" \
  --installer="$tree/tests/e2e/tirvo_e2e_installer.exe" \
  --fixtures="$tree/tests/e2e/fixtures" \
  --work="$tree/bench/launcher/work"
