# Shared by the project's scripts: where the trees live and how to get the tools.
# TIRVO_BUILD lets several checkouts or people build side by side; it defaults to build/.
TIRVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TIRVO_BUILD=${TIRVO_BUILD:-$TIRVO_ROOT/build}
case "$TIRVO_BUILD" in /*) ;; *) TIRVO_BUILD=$TIRVO_ROOT/$TIRVO_BUILD ;; esac
export TIRVO_ROOT TIRVO_BUILD

TIRVO_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev zlib1g-dev
  g++-mingw-w64-x86-64 mingw-w64-tools binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 xvfb x11-utils imagemagick zip unzip p7zip-full python3
  fonts-dejavu-core fonts-liberation fonts-lato fonts-rufscript file locales)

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
