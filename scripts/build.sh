#!/usr/bin/env bash
# Installs what is missing, then configures and builds the three trees:
#   build/windows   Windows x64 (launcher, Windows test runners, tools)
#   build/host      native Linux, optimised: byte-level code, its tests, tirvo-pack
#   build/sanitize  native Linux under AddressSanitizer and UBSan: the same tests,
#                   and the fuzz targets
# TIRVO_BUILD names another folder than build/ for them.
#
#   scripts/build.sh [--help]
set -euo pipefail
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; }
. "$(dirname "$0")/lib/common.sh"
tirvo_install_missing

jobs=$(nproc)
for tree in windows host sanitize; do
  tirvo_configure $tree
  cmake --build "$TIRVO_BUILD/$tree" -j "$jobs"
done
