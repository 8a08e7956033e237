# Running the real launcher under the Wine bench as a user would, for demo.sh
# and try.sh: the bench, the user's folders, the two ways a user starts it
# (from the extracted folder, from inside the zip in Downloads), screenshots,
# and the summary of a run. Source it after common.sh.
# shellcheck source=wine-bench.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine-bench.sh"

# Brings the bench up, unless $1 is 1 and the caller's display, prefix and Wine
# server are up already (a test run's). Sets USER_FOLDER, TEMP_FOLDER and
# DOWNLOADS (Unix paths). The bench goes down at exit only if it came up here.
runs_bench_started=0
runs_bench_up() {
  if [ "$1" = 1 ] && [ -n "${DISPLAY:-}" ] && [ -f "$WINEPREFIX/system.reg" ]; then
    export HOME=$TIRVO_WINE_HOME
  else
    # A server left by an earlier Wine command keeps the bench from starting its
    # own persistent one; such a server ends a few seconds after its last program.
    timeout 10 wineserver -w 2>/dev/null || true
    runs_bench_started=1
    trap runs_bench_down EXIT
    wine_bench_start || { echo "cannot start the Wine bench; is another run using $WINEPREFIX?" >&2; return 2; }
  fi
  # Wine takes the command line in the locale's encoding.
  export LC_ALL=C.UTF-8
  USER_FOLDER=$WINEPREFIX/drive_c/users/$(id -un)
  TEMP_FOLDER=$USER_FOLDER/Temp
  DOWNLOADS=$USER_FOLDER/Downloads
  [ -d "$TEMP_FOLDER" ] && [ -d "$DOWNLOADS" ] || { echo "no user folders in $USER_FOLDER" >&2; return 2; }
}

runs_bench_down() {
  if [ $runs_bench_started = 1 ]; then wine_bench_stop; fi
}

# Clears what an earlier run with the zip named $1 may have left: the zip in
# Downloads, Desktop, Documents and the profile (they may all be links to one
# folder, the bench's HOME), the shell's folder for it, and staging folders:
# Wine hands out the same process IDs run after run, so a staging folder left by
# an earlier run would look like this one's.
runs_clear() {
  local folder
  for folder in Downloads Desktop Documents .; do rm -f "$USER_FOLDER/$folder/$1"; done
  rm -rf "$TEMP_FOLDER"/Tirvo\ * "$TEMP_FOLDER/Temp1_$1"
}

# Puts the zip $1 in Downloads and, as the shell does when the user starts the
# program from inside it, extracts its entry $2 alone into Temp\Temp1_<zip>
# (keeping the entry's folders). Sets runs_zip_launcher to the extracted program.
runs_start_from_zip() {
  local name; name=$(basename "$1")
  cp "$1" "$DOWNLOADS/$name"
  mkdir -p "$TEMP_FOLDER/Temp1_$name"
  unzip -q "$1" "$2" -d "$TEMP_FOLDER/Temp1_$name"
  runs_zip_launcher=$TEMP_FOLDER/Temp1_$name/$2
}

# Removes what runs_start_from_zip put in place for the zip $1.
runs_end_from_zip() {
  local name; name=$(basename "$1")
  rm -rf "$TEMP_FOLDER/Temp1_$name" "$DOWNLOADS/$name"
}

# The Windows form of the Unix path $1.
runs_windows_path() { winepath -w "$1" 2>/dev/null; }

# The geometries (WxH+X+Y) of the visible top-level windows titled $1, one a
# line; with $2, only those of the program file named $2 (Wine names each X
# window's class after its program, in lower case), so that windows of other
# programs on the same display are not taken for the launcher's. Only the
# screen's own children count, so that the same X window is taken every time:
# one nested inside it may carry the same title, with a geometry relative to
# its parent.
window_geometries() {
  xwininfo -root -children 2>/dev/null | grep -F "\"$1\": (\"${2:-}" |
    grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | grep -v '^1x1+' || true
}

# Saves the screen's part at geometry $1 as $2, once the window had time to paint.
screenshot() {
  sleep 0.4
  import -display "$DISPLAY" -window root -crop "$1" +repage "$2"
}

# Prints a run's summary: where the package was found ($1), the folder the
# installer was staged in ($2) and its file there ($3, a Windows path), the
# arguments it received ($4, and $5 when not empty), the launcher's exit code
# ($6) and whether the staging folder was removed ($7).
runs_summary() {
  echo "package found:        $1"
  echo "installer staged in:  $2, as \"$(basename "$(tr '\\' / <<<"$3")")\""
  echo "arguments received:   $4"
  [ -z "$5" ] || echo "                      $5"
  echo "launcher exit code:   $6"
  echo "staging folder removed: $7"
}

# Ends the report of run $1: its screenshots (in folder $2), then each problem
# after $3 (the run's seconds) as a FAILED line, or "ok". False when there was one.
runs_verdict() {
  local run=$1 folder=$2 seconds=$3 shots
  shift 3
  shots=$(cd "$folder" && ls "$run"-*.png 2>/dev/null | tr '\n' ' ')
  echo "screenshots:          ${shots:-none} (in $folder)"
  if (($#)); then
    printf 'FAILED: %s\n' "$@"
    return 1
  fi
  echo "ok ($seconds s)"
}
