#!/usr/bin/env bash
# Starts the launcher of a distribution zip on the test run's Wine bench both
# ways a user starts it, as scripts/try.sh does: from the folder the zip was
# extracted into, and from inside the zip in Downloads (the launcher entry alone
# extracted into Temp\Temp1_<zip>). For each way it prints one line: the way,
# "started" when the test installer ran (it records itself to the file that
# TIRVO_E2E_RECORD names) or "not-started", and the text of the launcher's
# warning box, if any. When the first way does not start the installer, the
# second is not tried: "from-zip skipped".
#
#   start_both_ways.sh WATCH.exe ZIP LAUNCHER_ENTRY WORK_FOLDER
#
# TIRVO_BUILD must name the build root whose bench the test run started.
set -euo pipefail
watch=$1 zip=$2 entry=$3 work=$4
. "$(dirname "$0")/../../scripts/lib/launcher-runs.sh"
runs_bench_up 1 >/dev/null
name=$(basename "$zip")
runs_clear "$name"
rm -rf "$work"
mkdir -p "$work"

# Runs the launcher at $2 (a Unix path) and says what happened, as way $1.
start() {
  local record=$work/$1-record.txt report=$work/$1-watch.txt
  TIRVO_E2E_RECORD=$(runs_windows_path "$record") \
    wine "$watch" 20 "$(runs_windows_path "$2")" </dev/null >"$report" 2>"$work/$1-wine.log" || true
  local box; box=$(sed -n 's/^box [^ ]* //p' "$report" | tr -d '\r' | head -1)
  if [ -f "$record" ]; then echo "$1 started $box"; else echo "$1 not-started $box"; fi
}

unzip -q "$zip" -d "$work/extracted"
outcome=$(start extracted "$work/extracted/$entry")
echo "$outcome"
if [[ $outcome != "extracted started"* ]]; then
  echo "from-zip skipped"
  exit 0
fi
runs_start_from_zip "$zip" "$entry"
start from-zip "$runs_zip_launcher"
runs_end_from_zip "$zip"
