#!/usr/bin/env bash
# Builds the demo for the browser with Debian's emscripten:
#
#   scripts/web.sh [WEB_DIR [HOST_DIR]]
#
# WEB_DIR (default build-web/) gets ostraven-halls.html, .js, .wasm and .data:
# serve that folder over http and open the page (see README). HOST_DIR (default
# build/, the Release tree) is the Linux tree that makes the data on this
# machine: its asset generator and the outline baker are built there first
# (configured if it is not yet). The libraries come from Debian's source
# packages, built once per version into WEB_DIR/deps/ (scripts/web-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
web="${1:-$root/build-web}"
host="${2:-$root/build}"
jobs="${OSTRAVEN_WEB_JOBS:-2}"
# emcc's optimiser passes are node programs that find their modules here.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

command -v emcmake > /dev/null || {
  echo "web.sh: emscripten is missing (apt-get install emscripten)" >&2
  exit 1
}
[ -f "$host/CMakeCache.txt" ] || cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$host" --target assets outline-bake -j"$jobs" > /dev/null
[ -f "$web/CMakeCache.txt" ] ||
  emcmake cmake -S "$root" -B "$web" -DCMAKE_BUILD_TYPE=Release -DOSTRAVEN_HOST_BUILD="$(cd "$host" && pwd)" > /dev/null
cmake --build "$web" -j"$jobs"
