#!/usr/bin/env bash
# A publisher's distribution zip, run as users will run it: first the tool's
# check of the zip, then the launcher it holds (the one program beside
# Tirvo.pak), under Wine on a virtual display, twice:
#   1. from the folder the zip was extracted into (Downloads\<zip name>);
#   2. from inside the zip in Downloads, as the shell does: it extracts the
#      launcher alone into Temp\Temp1_<zip> and starts it from there.
# Each run gets the ARGUMENTS, as a user's shortcut would give them. For each it
# prints where the package was found and whether it was used, where the
# installer was staged, the installer's command line and arguments as it was
# created with them, the installer's own exit code, the launcher's exit code,
# whether the staging folder was removed, whether the installer's window took
# the foreground and the splash gave way to it, and leaves screenshots in
# build/try/<zip>-<8 hex digits>/ (one folder for each zip's path). Any installer
# will do: 32- or 64-bit, GUI or console.
#
# A run goes through when the installer ended with 0, or when its window took
# the foreground from the splash and it was still up at the bound (a wizard
# waiting for a click), where it is stopped. An installer that ends with
# another code fails the run.
#
# The runs use a prefix of their own (build/wine/try-prefix) with no drive but
# C:, so an installer finds no path onto the host's files through a drive
# letter. Wine is no sandbox, though: a program under Wine can still reach
# whatever the user running it can. Try an installer you do not trust in a
# container or under an unprivileged user.
#
#   scripts/try.sh [OPTIONS] [--] DIST.zip [ARGUMENTS...]
#
#   --bound=SECONDS  how long a run may last, 60 unless given
#   --wait           a run must end by itself within the bound, and is judged by
#                    the installer's exit code alone
#   --lang=fr|en     the language of the user's Windows (--lang fr too); by
#                    default the caller's locale (LC_ALL, LC_MESSAGES,
#                    LANG): French for fr*, English otherwise
#   --no-check       run a zip that tirvo-pack's check refuses, to watch what
#                    the user would see
#   --no-build       use the trees as they are, and the caller's display if
#                    there is one (the tests)
#   --help           this text
#
# Exit codes: 0 both runs went through; 1 the check refused the zip, the zip
# holds no program beside its Tirvo.pak, or a run did not go through; 2 a usage
# error, a missing zip, or a bench or build that would not start.
set -euo pipefail
# The caller's language, before the bench sets a locale of its own.
callers_locale=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
. "$(dirname "$0")/lib/common.sh"

# A step that fails unforeseen ends the script with 2, as one that would not start.
try_exit() {
  local status=$?
  if declare -F runs_bench_down >/dev/null; then runs_bench_down; fi
  if ((status > 2)); then
    echo "try: stopped by a step that failed with $status" >&2
    exit 2
  fi
}
trap try_exit EXIT

usage() {
  echo "usage: scripts/try.sh [--bound=SECONDS] [--wait] [--lang=fr|en] [--no-check] [--no-build] [--] DIST.zip [ARGUMENTS...]" >&2
  echo "Try 'scripts/try.sh --help'." >&2
  exit 2
}
bound=60
wait_for_end=0
check=1
on_callers_bench=0
case $callers_locale in fr*) lang=fr ;; *) lang=en ;; esac
while [ $# -gt 0 ]; do
  case $1 in
    --bound=*)
      bound=${1#--bound=}
      [[ $bound =~ ^[1-9][0-9]{0,5}$ ]] || { echo "try: --bound takes a number of seconds, not '$bound'" >&2; usage; } ;;
    --wait) wait_for_end=1 ;;
    --lang=* | --lang)
      if [ "$1" = --lang ]; then
        [ $# -ge 2 ] || { echo "try: --lang takes fr or en" >&2; usage; }
        shift
        lang=$1
      else
        lang=${1#--lang=}
      fi
      [[ $lang =~ ^(fr|en)$ ]] || { echo "try: --lang takes fr or en, not '$lang'" >&2; usage; } ;;
    --no-check) check=0 ;;
    --no-build) on_callers_bench=1 ;;
    --help) sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    --) shift; break ;;
    -*) echo "try: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 1 ] || usage
[ -f "$1" ] || { echo "try: no file $1" >&2; exit 2; }
zip=$(realpath -- "$1")
shift
ARGUMENTS=("$@")
case $lang in
  fr) language=French wine_locale=fr_FR.UTF-8 ;;
  *) language=English wine_locale=C.UTF-8 ;;
esac

if [ $on_callers_bench = 0 ]; then
  echo "Setting up the Wine bench, the tool and the watcher (output in $TIRVO_BUILD/logs)"
  tirvo_quietly setup tirvo_install_missing || exit 2
  tirvo_quietly windows tirvo_build_targets windows try-watch || exit 2
  tirvo_quietly host tirvo_build_targets host tirvo-pack || exit 2
  # Always a virtual display of its own, even from a desktop session.
  unset DISPLAY
fi
TOOL=$TIRVO_BUILD/host/tirvo-pack
WATCH=$TIRVO_BUILD/windows/tools/try-watch/try-watch.exe
for f in "$TOOL" "$WATCH"; do
  [ -f "$f" ] || { echo "try: $f is missing; run without --no-build" >&2; exit 2; }
done

step() { printf '\n== %s\n' "$*"; }

# tirvo-pack check: the tool's verdict on the finished zip, one line a rule;
# false when it refuses the zip.
zip_check() { "$TOOL" check "$1"; }

if [ $check = 1 ]; then
  step "Checking $zip"
  if ! zip_check "$zip" 2>&1; then
    printf '\ntry: the check refuses %s; --no-check runs it anyway, to watch what the user sees\n' "$zip"
    exit 1
  fi
fi

zip_name=$(basename "$zip")
zip_stem=${zip_name%.*}
OUT=$TIRVO_BUILD/try/$zip_stem-$(printf '%s' "$zip" | sha256sum | cut -c1-8)
rm -rf "$OUT"
mkdir -p "$OUT"
echo "try: output in $OUT"

# What the launcher will find inside the zip when started from it: the entry, or
# the tool's reason why none.
zip_finding=$("$TOOL" find-in-zip "$zip" 2>&1) && zip_yields=1 || zip_yields=$?
case $zip_yields in
  1 | 0) zip_yields=1 ;;
  *) zip_yields=0 zip_finding=$(sed -n 's/^tirvo-pack: .*: \(no package\|not a zip file\): //p' <<<"$zip_finding") ;;
esac

. "$TIRVO_ROOT/scripts/lib/launcher-runs.sh"
# A prefix and HOME of the runs' own, away from the tests' bench.
export WINEPREFIX=$TIRVO_BUILD/wine/try-prefix TIRVO_WINE_HOME=$TIRVO_BUILD/wine/try-home
runs_bench_up 0 || exit 2
trap try_exit EXIT
# Wine maps Z: onto the host's root in every new prefix; a run needs no drive
# but C:, and everything it uses is copied onto it.
for drive in "$WINEPREFIX"/dosdevices/*:; do
  [ "${drive##*/}" = c: ] || rm -f -- "$drive"
done
mkdir -p "$WINEPREFIX/drive_c/tirvo-try"
cp "$WATCH" "$WINEPREFIX/drive_c/tirvo-try/try-watch.exe"
watch_windows='C:\tirvo-try\try-watch.exe'

# Where "Extract All" puts it: a folder named after the zip, less its extension.
extracted=$DOWNLOADS/$zip_stem
case $zip_stem in "" | . | "$zip_name") extracted=$DOWNLOADS/$zip_name-extracted ;; esac
runs_clear "$zip_name"
rm -rf "$extracted"
mkdir -p "$TEMP_FOLDER/Temp1_$zip_name"
python3 "$TIRVO_ROOT/scripts/lib/dist-zip.py" "$zip" "$extracted" "$TEMP_FOLDER/Temp1_$zip_name" \
  >"$OUT/layout" || exit 1
mapfile -d '' -t layout <"$OUT/layout"
extracted_launcher=${layout[0]} extracted_package=${layout[1]} zip_launcher=${layout[2]}
package_entry=${layout[3]}

# The value after the key $1 in the watcher's report $2 (its first such line).
watched() { awk -v key="$1" '$1 == key { sub(/^[^ ]* ?/, ""); print; exit }' "$2"; }
# True when the report $2 has a line of the key $1.
seen() { [ -n "$(awk -v key="$1" '$1 == key { print; exit }' "$2")" ]; }

# The installer's arguments from the report $1: "N: [first] [second] ..." or none.
installer_arguments() {
  local arguments
  # An empty argument is the key alone.
  mapfile -t arguments < <(sed -n -e 's/^argument$//p' -e 's/^argument //p' "$1")
  if ! seen command-line "$1"; then
    echo "not read (the watcher could not read the installer's command line)"
  elif ((${#arguments[@]} == 0)); then
    echo none
  else
    printf '%d:' ${#arguments[@]}
    printf ' [%s]' "${arguments[@]}"
    echo
  fi
}

# Saves the window the watcher reported as "WxH+X+Y TITLE" ($1) as $2: the X
# window of that title on the screen, as demo.sh takes it; Windows' rectangle
# of the window also holds the frame, which Wine draws only under a window
# manager.
window_screenshot() {
  local geometry
  geometry=$(window_geometries "${1#* }" | head -1)
  screenshot "${geometry:-${1%% *}}" "$2" || true
}

failures=0

# Runs the launcher at $2 (a Unix path) for run $1 through the watcher, while
# $3 tells where its package is to be found and $4 is empty when it is to be
# found nowhere (then $5 says why), and prints what happened.
run_launcher() {
  local run=$1 launcher=$2 package_place=$3 package_there=$4 package_absent=${5:-}
  local report=$OUT/$run-watch.txt problems=()
  step "Run \"$run\", in $language: $(runs_windows_path "$launcher")"
  local started=$SECONDS
  : >"$report.raw"
  (cd "$WINEPREFIX/drive_c" &&
    LC_ALL=$wine_locale exec wine "$watch_windows" "$bound" "$(runs_windows_path "$launcher")" "${ARGUMENTS[@]}") \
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

  local installer staging removed status installer_status window foreground box reached=0 stopped=0 outcome=
  installer=$(watched installer "$report")
  staging=$(watched staging "$report")
  removed=${staging##* }
  status=$(watched exit "$report")
  installer_status=$(watched installer-exit "$report")
  box=$(watched box "$report" | cut -d' ' -f2-)
  seen stopped "$report" && stopped=1
  seen foreground "$report" && seen splash-hidden "$report" && reached=1
  seen splash "$report" || problems+=("the splash window did not show")
  [ -z "$box" ] || problems+=("the launcher showed a warning box: \"$box\" ($run-warning.png)")
  if [ $stopped = 1 ]; then
    status="none: stopped after $bound s, the installer still running (screen in $run-bound.png)"
    installer_status="none: stopped after $bound s"
    if [ $reached = 1 ] && [ $wait_for_end = 0 ]; then
      outcome="reached the installer's window; stopped at the bound"
    else
      problems+=("the installer was still running after $bound s, waiting for a click? (window in front: \"$(watched bound "$report" | cut -d' ' -f2-)\")")
    fi
  elif [ "$status" != 0 ]; then
    problems+=("the launcher exited with ${status:-no code}")
  fi
  if [ -n "$installer" ]; then
    if [ -z "$installer_status" ]; then
      installer_status="not seen"
      problems+=("the installer's end was not seen")
    elif [ $stopped = 0 ] && [ "$installer_status" != 0 ]; then
      problems+=("the installer ended with $installer_status")
    fi
    if [ "$removed" = removed ]; then
      removed=yes
    elif [ $stopped = 1 ]; then
      # Ended from outside, the launcher had no chance to clean up.
      removed="no (the run was stopped)"
    else
      removed=no
      problems+=("the staging folder is still there")
    fi
    local command_line
    command_line=$(watched command-line "$report")
    runs_summary "$package_place, and used" "${staging% *}" "${installer#* }" "$(installer_arguments "$report")" \
      "${command_line:+as the command line $command_line}" "$status" "$removed"
    echo "installer exit code:  $installer_status"
  else
    if [ -z "$package_there" ]; then
      echo "package found:        no: $package_absent"
    elif [ -n "$box" ]; then
      echo "package found:        $package_place, and refused: the launcher said \"$box\""
    else
      echo "package found:        $package_place, but no installer was started"
    fi
    echo "launcher exit code:   $status"
    problems+=("no installer was started")
  fi
  window=$(watched window "$report" | cut -d' ' -f2-)
  foreground=$(watched foreground "$report" | cut -d' ' -f2-)
  if ! seen window "$report" && [ -n "$installer" ]; then
    echo "installer's window:   none showed (a console installer, or one that shows none)"
  elif [ -n "$installer" ]; then
    echo "installer's window:   \"$window\""
    if seen foreground "$report"; then
      echo "took the foreground:  yes${foreground:+ (\"$foreground\")}"
    else
      echo "took the foreground:  no"
      problems+=("the installer's window never took the foreground")
    fi
    if seen splash-hidden "$report"; then
      echo "splash hidden:        yes"
    else
      echo "splash hidden:        no"
      problems+=("the splash stayed up beside the installer's window")
    fi
  fi
  [ -z "$outcome" ] || echo "outcome:              $outcome"
  runs_verdict "$run" "$OUT" $((SECONDS - started)) "${problems[@]}" || failures=$((failures + 1))
}

# The launcher takes a package beside itself only when it can read it whole.
beside=
[ -s "$extracted_package" ] && [ "$(stat -c %s "$extracted_package")" -le $((0x1FFFFFFF)) ] && beside=1

# Run 1: the user extracted the zip and starts the launcher from that folder.
run_launcher extracted "$extracted_launcher" \
  "beside the launcher: $(runs_windows_path "$extracted_package")" "$beside" \
  "none beside the launcher, and its folder is not one the shell extracts a zip into"

# Run 2: the user opened the zip in Downloads and started the launcher from it.
# The launcher looks into the zip only from the folder the shell names after it.
from_zip=1
if [ "$(dirname "$zip_launcher")" != "$TEMP_FOLDER/Temp1_$zip_name" ] || [[ ! ${zip_name,,} =~ ^.+\.zip$ ]]; then
  from_zip=0
  zip_finding="none beside the launcher, which looks into the zip only when it runs straight from the folder the shell names after a .zip, Temp1_<name>.zip; this one runs from $(runs_windows_path "$(dirname "$zip_launcher")")"
elif [ $zip_yields = 0 ]; then
  from_zip=0
  zip_finding="none beside the launcher, and $(runs_windows_path "$DOWNLOADS/$zip_name") yields none: $zip_finding"
fi
cp "$zip" "$DOWNLOADS/$zip_name"
run_launcher from-zip "$zip_launcher" \
  "inside $(runs_windows_path "$DOWNLOADS/$zip_name"), entry $package_entry (none beside the launcher)" \
  "$([ $from_zip = 1 ] && echo 1)" "$zip_finding"
runs_end_from_zip "$zip"
rm -rf "$extracted"

if ((failures)); then
  printf '\ntry: %d of 2 runs failed\n' "$failures"
  exit 1
fi
printf '\ntry: both runs went through; screenshots in %s\n' "$OUT"
