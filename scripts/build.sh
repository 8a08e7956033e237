#!/usr/bin/env bash
# Installs what is missing, then configures and builds both trees:
#   build/windows  Windows x64 (launcher, Windows test runners, tools)
#   build/host     native Linux (byte-level code, its tests, fuzzers, tirvo-pack)
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tirvo_install_missing

jobs=$(nproc)
if [ ! -f "$TIRVO_BUILD/windows/build.ninja" ]; then
  cmake -S "$TIRVO_ROOT" -B "$TIRVO_BUILD/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TIRVO_ROOT/cmake/mingw-w64-x86_64.cmake"
fi
if [ ! -f "$TIRVO_BUILD/host/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$TIRVO_ROOT" -B "$TIRVO_BUILD/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$TIRVO_BUILD/windows" -j "$jobs"
cmake --build "$TIRVO_BUILD/host" -j "$jobs"
