# Shared by the project's scripts: where the trees live and how to get the tools.
# TIRVO_BUILD lets several checkouts or people build side by side; it defaults to build/.
TIRVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TIRVO_BUILD=${TIRVO_BUILD:-$TIRVO_ROOT/build}
case "$TIRVO_BUILD" in /*) ;; *) TIRVO_BUILD=$TIRVO_ROOT/$TIRVO_BUILD ;; esac
export TIRVO_ROOT TIRVO_BUILD

TIRVO_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev zlib1g-dev libssl-dev
  g++-mingw-w64-x86-64 mingw-w64-tools binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 xvfb x11-utils imagemagick zip unzip p7zip-full python3
  fonts-dejavu-core fonts-liberation fonts-lato fonts-rufscript file locales
  dpkg-dev osslsigncode openssl git)

tirvo_install_missing() {
  local missing=()
  for p in "${TIRVO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  # French runs need the locale itself: without it the C library falls back to
  # ASCII, and Wine can then name no file with an accent in it.
  if ! locale -a 2>/dev/null | grep -qx 'fr_FR.utf8'; then
    localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
  fi
}

# Configures the build tree $1 under $TIRVO_BUILD (windows, host or sanitize) when
# it is new, or when its cache no longer holds the settings the tree is made with
# (an older checkout's host tree was the sanitizer build).
tirvo_configure() {
  local tree=$TIRVO_BUILD/$1 settings=() compilers=(env)
  case $1 in
    windows) settings=(CMAKE_BUILD_TYPE=Release CMAKE_TOOLCHAIN_FILE="$TIRVO_ROOT/cmake/mingw-w64-x86_64.cmake") ;;
    host) settings=(CMAKE_BUILD_TYPE=Release TIRVO_SANITIZE=OFF); compilers=(env CC=clang CXX=clang++) ;;
    sanitize) settings=(CMAKE_BUILD_TYPE=RelWithDebInfo TIRVO_SANITIZE=ON); compilers=(env CC=clang CXX=clang++) ;;
    *) echo "tirvo_configure: no tree $1" >&2; return 2 ;;
  esac
  local setting current=1
  [ -f "$tree/build.ninja" ] || current=0
  for setting in "${settings[@]}"; do
    grep -qxF -- "${setting%%=*}:${setting#*=}" <(sed 's/:[A-Z]*=/:/' "$tree/CMakeCache.txt" 2>/dev/null) || current=0
  done
  [ $current = 1 ] && return 0
  "${compilers[@]}" cmake -S "$TIRVO_ROOT" -B "$tree" -G Ninja "${settings[@]/#/-D}"
}
