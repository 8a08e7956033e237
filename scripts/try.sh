#!/usr/bin/env bash
# A publisher's distribution zip, run as users will run it: the launcher it
# holds, under Wine on a virtual display, twice:
#   1. from the folder the zip was extracted into;
#   2. from inside the zip in Downloads, as the shell does: it extracts the
#      launcher alone into Temp\Temp1_<zip> and starts it from there.
# Each run gets the ARGUMENTS, as a user's shortcut would give them. For each it
# prints where the package was found, where the installer was staged, the
# arguments the installer received (as its C runtime split them), the
# launcher's exit code, whether the staging folder was removed, whether the
# installer's window took the foreground and the splash gave way to it, and
# leaves screenshots in build/try/<zip>/. Any installer will do: 32- or 64-bit,
# GUI or console. An installer still running after the bound (one that waits
# for a click) is stopped, and the run is reported as stopped.
#
#   scripts/try.sh [--bound=SECONDS] [--no-build] DIST.zip [ARGUMENTS...]
#
#   --bound=SECONDS  how long a run may last, 60 unless given
#   --no-build       use the Windows tree as it is and the Wine bench the caller
#                    started (the tests)
#
# Exits 0 when both runs went through, 1 when one did not, 2 on a usage error.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

usage() { echo "usage: scripts/try.sh [--bound=SECONDS] [--no-build] DIST.zip [ARGUMENTS...]" >&2; exit 2; }
bound=60
on_callers_bench=0
while [ $# -gt 0 ]; do
  case $1 in
    --bound=*)
      bound=${1#--bound=}
      [[ $bound =~ ^[1-9][0-9]{0,5}$ ]] || { echo "try: --bound takes a number of seconds, not '$bound'" >&2; usage; } ;;
    --no-build) on_callers_bench=1 ;;
    --help) sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    -*) echo "try: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 1 ] || usage
zip=$(realpath -- "$1")
shift
ARGUMENTS=("$@")
[ -f "$zip" ] || { echo "try: no file $zip" >&2; exit 2; }

if [ $on_callers_bench = 0 ]; then
  echo "Setting up the Wine bench and its watcher (output in $TIRVO_BUILD/logs)"
  tirvo_quietly setup tirvo_install_missing
  tirvo_quietly windows tirvo_build_targets windows try-watch
  # Always a virtual display of its own, even from a desktop session.
  unset DISPLAY
fi
WATCH=$TIRVO_BUILD/windows/tools/try-watch/try-watch.exe
[ -f "$WATCH" ] || { echo "try: $WATCH is missing; run without --no-build" >&2; exit 2; }

# The launcher is the program beside Tirvo.pak in the zip, in the same folder.
entries=$(unzip -Z1 "$zip" 2>/dev/null) || { echo "try: $zip is not a zip file" >&2; exit 2; }
package_entry=$(grep -m1 -E '(^|/)Tirvo\.pak$' <<<"$entries" || true)
[ -n "$package_entry" ] || { echo "try: $zip holds no Tirvo.pak; tirvo-pack dist makes the zip" >&2; exit 2; }
package_folder=$(dirname "$package_entry")
[ "$package_folder" = . ] && package_folder=
launchers=$(grep -iE "^${package_folder:+$package_folder/}[^/]+\.exe$" <<<"$entries" || true)
if [ "$(grep -c . <<<"$launchers")" != 1 ]; then
  echo "try: $zip should hold one program beside $package_entry; it holds: ${launchers:-none}" >&2
  exit 2
fi
launcher_entry=$launchers

. "$TIRVO_ROOT/scripts/lib/launcher-runs.sh"
runs_bench_up $on_callers_bench || exit 2
zip_name=$(basename "$zip")
OUT=$TIRVO_BUILD/try/${zip_name%.*}
runs_clear "$zip_name"
rm -rf "$OUT"
mkdir -p "$OUT"

step() { printf '\n== %s\n' "$*"; }

# The value after key $1 in the watcher's report $2 (its first such line).
watched() { sed -n "s/^$1 \{0,1\}//p" "$2" | head -1; }

# The arguments of the running program whose file is $1 (a Windows path), as
# its C runtime split them: "N: [first] [second] ...". Wine puts a program's
# Windows path and arguments into its Unix process's argument list; empty when
# no such process is running any more.
installer_arguments() {
  local file arguments count
  for file in /proc/[0-9]*/cmdline; do
    mapfile -d '' -t arguments <"$file" 2>/dev/null || continue
    [ "${arguments[0]:-}" = "$1" ] || continue
    # Wine pads the list with empty strings.
    for ((count = ${#arguments[@]}; count > 1; count--)); do [ -n "${arguments[count - 1]}" ] && break; done
    printf '%d:' $((count - 1))
    ((count == 1)) || printf ' [%s]' "${arguments[@]:1:count-1}"
    echo
    return
  done
}

# Saves the window the watcher reported as "WxH+X+Y TITLE" ($1) as $2: the X
# window of that title on the screen, as demo.sh takes it; Windows' rectangle
# of the window also holds the frame, which Wine draws only under a window
# manager.
window_screenshot() {
  local geometry
  geometry=$(window_geometries "${1#* }" | head -1)
  screenshot "${geometry:-${1%% *}}" "$2"
}

failures=0

# Runs the launcher at $2 (a Unix path) for run $1 through the watcher, while
# $3 tells where its package is to be found, and prints what happened.
run_launcher() {
  local run=$1 launcher=$2 package_place=$3
  local report=$OUT/$run-watch.txt problems=()
  step "Run \"$run\": $(runs_windows_path "$launcher")"
  local started=$SECONDS
  : >"$report.raw"
  wine "$WATCH" "$bound" "$(runs_windows_path "$launcher")" "${ARGUMENTS[@]}" \
    </dev/null >"$report.raw" 2>"$OUT/$run-wine.log" &
  local pid=$! done=0 handled=0 count lines line key rest
  # Each line the watcher writes is acted on as it comes: a window's picture
  # is taken while the window is still up.
  while [ $done = 0 ]; do
    kill -0 "$pid" 2>/dev/null || done=1
    # Complete lines only; Wine's C runtime ends them with CR LF.
    count=$(wc -l <"$report.raw")
    mapfile -t lines < <(head -n "$count" "$report.raw" | tr -d '\r')
    for ((; handled < count; handled++)); do
      line=${lines[handled]} key=${lines[handled]%% *} rest=${lines[handled]#* }
      echo "$line" >>"$report"
      case $key in
        installer) echo "arguments $(installer_arguments "${rest#* }")" >>"$report" ;;
        splash) window_screenshot "$rest" "$OUT/$run-splash.png" ;;
        window) window_screenshot "$rest" "$OUT/$run-installer.png" ;;
        box) window_screenshot "$rest" "$OUT/$run-warning.png" ;;
        bound) import -display "$DISPLAY" -window root "$OUT/$run-bound.png" || true ;;
      esac
    done
    [ $done = 1 ] || sleep 0.05
  done
  wait "$pid" || problems+=("the watcher failed (see $run-wine.log)")
  rm -f "$report.raw"
  touch "$report"

  local installer staging removed status window foreground
  installer=$(watched installer "$report")
  staging=$(watched staging "$report")
  removed=${staging##* }
  status=$(watched exit "$report")
  if grep -q '^stopped' "$report"; then
    status="none: stopped after $bound s, the installer still running (screen in $run-bound.png)"
    problems+=("the installer was still running after $bound s, waiting for a click? (window in front: \"$(watched bound "$report" | cut -d' ' -f2-)\")")
  elif [ "$status" != 0 ]; then
    problems+=("the launcher exited with ${status:-no code}")
  fi
  grep -q '^splash' "$report" || problems+=("the splash window did not show")
  if grep -q '^box' "$report"; then
    problems+=("the launcher showed a warning box: \"$(watched box "$report" | cut -d' ' -f2-)\" ($run-warning.png)")
  fi
  if [ -n "$installer" ]; then
    if [ "$removed" = removed ]; then
      removed=yes
    elif grep -q '^stopped' "$report"; then
      # Ended from outside, the launcher had no chance to clean up.
      removed="no (the run was stopped)"
    else
      removed=no
      problems+=("the staging folder is still there")
    fi
    runs_summary "$package_place" "${staging% *}" "${installer#* }" "$(watched arguments "$report")" "" \
      "$status" "$removed"
  else
    echo "package found:        no installer was started"
    echo "launcher exit code:   $status"
    problems+=("no installer was started")
  fi
  window=$(watched window "$report" | cut -d' ' -f2-)
  foreground=$(watched foreground "$report" | cut -d' ' -f2-)
  if [ -z "$(watched window "$report")" ] && [ -n "$installer" ]; then
    echo "installer's window:   none showed (a console installer, or one that shows none)"
  elif [ -n "$installer" ]; then
    echo "installer's window:   \"$window\""
    if grep -q '^foreground' "$report"; then
      echo "took the foreground:  yes${foreground:+ (\"$foreground\")}"
    else
      echo "took the foreground:  no"
      problems+=("the installer's window never took the foreground")
    fi
    if grep -q '^splash-hidden' "$report"; then
      echo "splash hidden:        yes"
    else
      echo "splash hidden:        no"
      problems+=("the splash stayed up beside the installer's window")
    fi
  fi
  runs_verdict "$run" "$OUT" $((SECONDS - started)) "${problems[@]}" || failures=$((failures + 1))
}

# Run 1: the user extracted the zip and starts the launcher from that folder.
extracted=$OUT/extracted
unzip -q "$zip" -d "$extracted"
run_launcher extracted "$extracted/$launcher_entry" \
  "beside the launcher: $(runs_windows_path "$extracted/$package_entry")"

# Run 2: the user opened the zip in Downloads and started the launcher from it.
runs_start_from_zip "$zip" "$launcher_entry"
run_launcher from-zip "$runs_zip_launcher" \
  "inside $(runs_windows_path "$DOWNLOADS/$zip_name"), entry $package_entry (none beside the launcher)"
runs_end_from_zip "$zip"

if ((failures)); then
  printf '\ntry: %d of 2 runs failed\n' "$failures"
  exit 1
fi
printf '\ntry: both runs went through; screenshots in %s\n' "$OUT"
