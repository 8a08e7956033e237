#!/usr/bin/env bash
# The whole product end to end. Installs what is missing, builds the launcher,
# the tool and the sample installer (quietly, unless a step fails), packs the
# sample installer into Tirvo.pak, makes the distribution zip, then runs
# the real launcher under Wine on a virtual display twice:
#   1. from the folder the zip was extracted into (Tirvo.pak beside the launcher),
#      in English;
#   2. as a user who starts it straight from the zip: the shell extracts the
#      launcher alone into Temp\Temp1_Tirvo.zip, and the zip lies in Downloads;
#      in French.
# For each run it prints where the package was found, where the installer was
# staged, the arguments it received, the launcher's exit code and whether the
# staging folder was removed, and leaves screenshots of the splash window and of
# the installer's window under build/demo/. Exits non-zero when a run fails.
#
#   --no-build  use the trees as they are and the Wine bench the caller started
#               (the test that runs the demo)
#   --help      this text
set -euo pipefail
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; }
. "$(dirname "$0")/lib/common.sh"

on_callers_bench=0
if [ "${1:-}" = "--no-build" ]; then
  on_callers_bench=1
else
  # Only what the demo runs, and quietly: the rest of the trees is the tests'.
  echo "Building the launcher, the tool and the sample installer (output in $TIRVO_BUILD/logs)"
  tirvo_quietly setup tirvo_install_missing
  tirvo_quietly windows tirvo_build_targets windows TirvoSetup sample-installer
  tirvo_quietly host tirvo_build_targets host tirvo-pack
  # Always a virtual display of its own, even from a desktop session.
  unset DISPLAY
fi
. "$TIRVO_ROOT/scripts/lib/launcher-runs.sh"

TOOL=$TIRVO_BUILD/host/tirvo-pack
LAUNCHER=$TIRVO_BUILD/windows/TirvoSetup.exe
SAMPLE=$TIRVO_BUILD/windows/tools/sample-installer/sample-installer.exe
DEMO=$TIRVO_BUILD/demo
INSTALLER_NAME="Installer Tirvo – démo.exe"
# What the launcher passes on: a switch, a quoted path with spaces, accents.
ARGUMENTS=(/quiet "--target=C:\\Program Files\\Tirvo" "deux mots é")
SPLASH_TITLE=Tirvo
LAUNCHER_CLASS=tirvosetup.exe
INSTALLER_TITLE="Tirvo sample installer"
# The sample installer shows its window after this delay, as a real one does
# while it unpacks, and closes itself after that many seconds.
START_DELAY_MS=1000
CLOSE_AFTER_S=2
RUN_TIMEOUT_S=30

for f in "$TOOL" "$LAUNCHER" "$SAMPLE"; do
  [ -f "$f" ] || { echo "demo: $f is missing; run scripts/build.sh" >&2; exit 2; }
done

step() { printf '\n== %s\n' "$*"; }

runs_bench_up $on_callers_bench || exit 2
runs_clear Tirvo.zip
rm -rf "$DEMO"
mkdir -p "$DEMO"

step "Packing the sample installer as \"$INSTALLER_NAME\""
"$TOOL" pack "$SAMPLE" --name "$INSTALLER_NAME" -o "$DEMO/Tirvo.pak"
"$TOOL" verify "$DEMO/Tirvo.pak"

step "Making the distribution zip"
"$TOOL" dist --launcher "$LAUNCHER" --package "$DEMO/Tirvo.pak" -o "$DEMO/Tirvo.zip"
"$TOOL" find-in-zip "$DEMO/Tirvo.zip" | head -1

# Waits up to $1 seconds for the splash window and saves it as $2; its geometry
# goes into splash_geometry. False when it did not show.
capture_splash() {
  local i
  splash_geometry=
  for ((i = 0; i < $1 * 20; i++)); do
    splash_geometry=$(window_geometries "$SPLASH_TITLE" "$LAUNCHER_CLASS" | head -1)
    [ -n "$splash_geometry" ] && break
    sleep 0.05
  done
  [ -n "$splash_geometry" ] && screenshot "$splash_geometry" "$2"
}

# Waits up to $1 seconds for the installer's window and saves it as $2. Gives
# up early when the launcher shows its warning box instead (a second window
# titled like the splash), saved as $3. 0: the installer's window; 1: nothing
# showed; 2: the warning box.
capture_installer() {
  local i geometry
  for ((i = 0; i < $1 * 20; i++)); do
    geometry=$(window_geometries "$INSTALLER_TITLE" | head -1)
    if [ -n "$geometry" ]; then
      screenshot "$geometry" "$2"
      return 0
    fi
    geometry=$(window_geometries "$SPLASH_TITLE" "$LAUNCHER_CLASS" | grep -vxF "${splash_geometry:-none}" | head -1)
    if [ -n "$geometry" ]; then
      screenshot "$geometry" "$3"
      return 2
    fi
    sleep 0.05
  done
  return 1
}

# The value of key $2 in the sample installer's report $1.
report_value() { sed -n "s/^$2=//p" "$1" | tr -d '\r'; }

failures=0

# Runs the launcher at $2 (a Unix path) for run $1 under the Unix locale $4 (Wine
# takes the interface language from it), while $3 tells where its package is to be
# found, and prints what happened.
run_launcher() {
  local run=$1 launcher=$2 package_place=$3 locale=$4
  local report=$DEMO/$run-report.txt problems=()
  step "Run \"$run\" ($locale): $(winepath -w "$launcher" 2>/dev/null)"
  export TIRVO_SAMPLE_REPORT TIRVO_SAMPLE_START_DELAY=$START_DELAY_MS TIRVO_SAMPLE_CLOSE_AFTER=$CLOSE_AFTER_S
  TIRVO_SAMPLE_REPORT=$(winepath -w "$report" 2>/dev/null)

  local started=$SECONDS
  LC_ALL=$locale wine "$launcher" "${ARGUMENTS[@]}" >"$DEMO/$run-wine.log" 2>&1 &
  local pid=$!
  capture_splash 10 "$DEMO/$run-splash.png" || problems+=("the splash window did not show")
  local showed=0 killed=0
  capture_installer 15 "$DEMO/$run-installer.png" "$DEMO/$run-warning.png" || showed=$?
  if [ $showed = 2 ]; then
    # The box waits for a user; nobody will click it.
    problems+=("the launcher showed a warning box ($run-warning.png)")
    kill "$pid" 2>/dev/null || true
    killed=1
  elif [ $showed = 1 ]; then
    problems+=("the installer's window did not show")
  fi

  while kill -0 "$pid" 2>/dev/null && ((SECONDS - started < RUN_TIMEOUT_S)); do sleep 0.1; done
  local status
  if kill -0 "$pid" 2>/dev/null; then
    import -display "$DISPLAY" -window root "$DEMO/$run-timeout.png" || true
    kill "$pid" 2>/dev/null || true
    problems+=("the launcher did not end within $RUN_TIMEOUT_S s (screen in $run-timeout.png)")
    status=timeout
  elif [ $killed = 1 ]; then
    wait "$pid" 2>/dev/null || true
    status="none (ended by the demo)"
  else
    status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || problems+=("the launcher exited with $status")
  fi

  if [ -f "$report" ]; then
    local staged removed=yes
    staged=$(report_value "$report" folder)
    if [ -e "$(winepath -u "$staged" 2>/dev/null)" ]; then
      removed=no
      problems+=("the staging folder is still there")
    fi
    runs_summary "$package_place" "$staged" "$(report_value "$report" program)" \
      "$(report_value "$report" arguments)" \
      "$(report_value "$report" argument_count): $(report_value "$report" argument_list)" "$status" "$removed"
  else
    echo "package found:        no installer was started, so no usable package"
    echo "launcher exit code:   $status"
    problems+=("the installer never reported (see $run-wine.log)")
  fi
  runs_verdict "$run" "$DEMO" $((SECONDS - started)) "${problems[@]}" || failures=$((failures + 1))
}

# Run 1: the user extracted the zip and starts the launcher from that folder.
extracted=$DEMO/extracted
unzip -q "$DEMO/Tirvo.zip" -d "$extracted"
run_launcher extracted "$extracted/TirvoSetup.exe" \
  "beside the launcher: $(winepath -w "$extracted/Tirvo.pak" 2>/dev/null)" C.UTF-8

# Run 2: a French-speaking user opened Tirvo.zip in Downloads and started the
# launcher from it; the shell extracted the launcher alone.
runs_start_from_zip "$DEMO/Tirvo.zip" TirvoSetup.exe
run_launcher from-zip "$runs_zip_launcher" \
  "inside $(runs_windows_path "$DOWNLOADS/Tirvo.zip"), entry Tirvo.pak (none beside the launcher)" \
  fr_FR.UTF-8
runs_end_from_zip "$DEMO/Tirvo.zip"

if ((failures)); then
  printf '\ndemo: %d of 2 runs failed\n' "$failures"
  exit 1
fi
printf '\ndemo: both runs succeeded; screenshots in %s\n' "$DEMO"
