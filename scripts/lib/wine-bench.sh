# The Wine test bench: a virtual display and a throwaway prefix and HOME inside the
# build tree. Source it, then call wine_bench_start; wine_bench_stop undoes it.
# shellcheck source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

export WINEPREFIX=$TIRVO_BUILD/wine/prefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export TIRVO_WINE_HOME=$TIRVO_BUILD/wine/home
TIRVO_XVFB_PID=

# The display and the prefix alone, for one program: the Wine server it starts
# ends by itself a few seconds after that program.
wine_bench_prepare() {
  mkdir -p "$TIRVO_WINE_HOME"
  export HOME=$TIRVO_WINE_HOME
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    # -displayfd picks a free display number, so parallel runs do not collide.
    local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    TIRVO_XVFB_PID=$!
    local n; read -r n <"$fifo"; rm -f "$fifo"
    export DISPLAY=:$n
  fi
  # A prefix made before 32-bit Wine was installed has an empty syswow64, and
  # no program at all starts in it once wine32 is there: make it anew.
  if [ -f "$WINEPREFIX/system.reg" ] && dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'ok installed' &&
    [ -z "$(ls -A "$WINEPREFIX/drive_c/windows/syswow64" 2>/dev/null)" ]; then
    echo "Making the Wine prefix anew: it predates 32-bit Wine"
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix (about 12 s)"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    wine reg import "$TIRVO_ROOT/tests/wine/prefix.reg" >/dev/null 2>&1 || true
    wineserver -w
  fi
}

wine_bench_start() {
  wine_bench_prepare
  # One persistent server for the whole run, started with its output detached: a
  # server started by a test would inherit that test's output pipe, and CTest would
  # wait for the server to exit before it counted the test as finished.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The first program also starts the prefix's services, and the first one with a
  # window the desktop process; both live as long as the server and keep the output
  # of whoever started them. Start them here, detached, rather than from a test.
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
}

wine_bench_stop() {
  wineserver -k 2>/dev/null || true
  wine_bench_stop_display
}

# The virtual display, if the bench started one.
wine_bench_stop_display() {
  [ -n "$TIRVO_XVFB_PID" ] && kill "$TIRVO_XVFB_PID" 2>/dev/null
  TIRVO_XVFB_PID=
}
