# Shared by the project's scripts: where the trees live and how to get the tools.
# TIRVO_BUILD lets several checkouts or people build side by side; it defaults to build/.
TIRVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TIRVO_BUILD=${TIRVO_BUILD:-$TIRVO_ROOT/build}
case "$TIRVO_BUILD" in /*) ;; *) TIRVO_BUILD=$TIRVO_ROOT/$TIRVO_BUILD ;; esac
export TIRVO_ROOT TIRVO_BUILD

TIRVO_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev zlib1g-dev libssl-dev
  g++-mingw-w64-x86-64 mingw-w64-tools binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  g++-mingw-w64-i686-posix nsis
  wine wine64 wine32:i386 xvfb x11-utils imagemagick zip unzip p7zip-full python3
  fonts-dejavu-core fonts-liberation fonts-lato fonts-rufscript file locales
  dpkg-dev osslsigncode openssl git lintian groff-base)

tirvo_install_missing() {
  local missing=()
  for p in "${TIRVO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Most installers publishers ship are 32-bit; Wine runs them only with its
    # 32-bit half, which Debian packages for i386.
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  # French runs need the locale itself: without it the C library falls back to
  # ASCII, and Wine can then name no file with an accent in it.
  if ! locale -a 2>/dev/null | grep -qx 'fr_FR.utf8'; then
    localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
  fi
}

# One of Debian's build flags (CPPFLAGS, CFLAGS, CXXFLAGS, LDFLAGS), hardened as
# Debian's own binaries are: PIE, _FORTIFY_SOURCE, the stack protector, RELRO and
# BIND_NOW. dpkg-buildflags' mapping of the folder it runs in is left out: it
# would put that folder into the host tree's settings, and Reproducible.cmake maps
# the source and build paths itself.
tirvo_build_flag() {
  DEB_BUILD_MAINT_OPTIONS='hardening=+all reproducible=-fixfilepath,-fixdebugpath' dpkg-buildflags --get "$1"
}

# The settings each tree is made with (TIRVO_SETTINGS, as NAME=VALUE). For the two
# trees that ship, windows and host, they are the release build's configuration
# in full: build type, sanitizers, compilers and every flag that reaches a shipped
# program, so that a flag left in a cache by hand or by CFLAGS and the like at
# the first configure cannot slip into a release.
tirvo_tree_settings() {
  # What both release trees share; each adds its compilers and its own flags.
  local release=(
    CMAKE_BUILD_TYPE=Release
    TIRVO_SANITIZE=OFF
    CMAKE_C_COMPILER_LAUNCHER=
    CMAKE_CXX_COMPILER_LAUNCHER=
    "CMAKE_C_FLAGS_RELEASE=-O3 -DNDEBUG"
    "CMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG"
    CMAKE_EXE_LINKER_FLAGS_RELEASE=)
  case $1 in
    windows) TIRVO_SETTINGS=("${release[@]}"
      CMAKE_TOOLCHAIN_FILE="$TIRVO_ROOT/cmake/mingw-w64-x86_64.cmake"
      CMAKE_C_FLAGS=
      CMAKE_CXX_FLAGS=
      CMAKE_RC_FLAGS=
      CMAKE_RC_FLAGS_RELEASE=
      # Every program linked statically, so that it imports nothing but system DLLs.
      "CMAKE_EXE_LINKER_FLAGS=-static -static-libgcc -static-libstdc++") ;;
    host)
      # The tree the Debian package is made from, built as Debian builds its own:
      # with GCC, since glibc's headers fortify the printf family in C++ only under
      # GCC, and with Debian's flags.
      local cpp c cxx ld
      cpp=$(tirvo_build_flag CPPFLAGS) && c=$(tirvo_build_flag CFLAGS) && cxx=$(tirvo_build_flag CXXFLAGS) &&
        ld=$(tirvo_build_flag LDFLAGS) || return 2
      TIRVO_SETTINGS=("${release[@]}"
      CMAKE_C_COMPILER="$(command -v gcc)"
      CMAKE_CXX_COMPILER="$(command -v g++)"
      CMAKE_INSTALL_PREFIX=/usr
      CMAKE_C_FLAGS="$cpp $c"
      CMAKE_CXX_FLAGS="$cpp $cxx"
      CMAKE_EXE_LINKER_FLAGS="$ld") ;;
    sanitize) TIRVO_SETTINGS=(
      CMAKE_BUILD_TYPE=RelWithDebInfo
      TIRVO_SANITIZE=ON
      CMAKE_C_COMPILER="$(command -v clang)"
      CMAKE_CXX_COMPILER="$(command -v clang++)") ;;
    *) echo "tirvo: no build tree $1" >&2; return 2 ;;
  esac
}

# True when the tree $1 under $TIRVO_BUILD is configured from this source with
# every one of its settings; otherwise false, with the first setting that differs
# in tirvo_differs.
tirvo_tree_current() {
  local tree=$TIRVO_BUILD/$1 cache setting
  tirvo_tree_settings "$1" || return 2
  tirvo_differs="a build.ninja"
  [ -f "$tree/build.ninja" ] && cache=$(sed 's/:[A-Z]*=/:/' "$tree/CMakeCache.txt" 2>/dev/null) || return 1
  for setting in "CMAKE_HOME_DIRECTORY=$TIRVO_ROOT" "${TIRVO_SETTINGS[@]}"; do
    tirvo_differs=$setting
    grep -qxF -- "${setting%%=*}:${setting#*=}" <<<"$cache" || return 1
  done
  tirvo_differs=
}

# Configures the tree $1 (windows, host or sanitize) when it is new, or when its
# cache no longer holds every one of its settings (an older checkout's host tree
# was the sanitizer build).
tirvo_configure() {
  tirvo_tree_settings "$1" || return 2
  tirvo_tree_current "$1" && return 0
  # CMake keeps the compilers a tree was first made with, and drops the settings
  # when told of others: a tree made with other compilers (the host tree was once
  # built with clang) starts afresh.
  local setting cache=$TIRVO_BUILD/$1/CMakeCache.txt
  for setting in "${TIRVO_SETTINGS[@]}"; do
    case $setting in
      CMAKE_CXX_COMPILER=*)
        [ -f "$cache" ] && ! sed 's/:[A-Z]*=/:/' "$cache" | grep -qxF -- "CMAKE_CXX_COMPILER:${setting#*=}" &&
          rm "$cache" ;;
    esac
  done
  cmake -S "$TIRVO_ROOT" -B "$TIRVO_BUILD/$1" -G Ninja "${TIRVO_SETTINGS[@]/#/-D}"
}

# Configures the tree $1 when needed, then builds only the targets after it.
tirvo_build_targets() {
  tirvo_configure "$1" && cmake --build "$TIRVO_BUILD/$1" -j "$(nproc)" --target "${@:2}"
}

# Runs a command with its output kept in $TIRVO_BUILD/logs/$1.log, shown (its
# end, and where the rest is) only when the command fails.
tirvo_quietly() {
  local log=$TIRVO_BUILD/logs/$1.log
  shift
  mkdir -p "$TIRVO_BUILD/logs"
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "tirvo: '$*' failed; its whole output is in $log" >&2
    return 1
  fi
}
