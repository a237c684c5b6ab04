#!/usr/bin/env bash
# Makes the two downloads of the demo from built trees:
#
#   ostraven-halls-windows-x64.zip     the Windows build (build-windows/): the
#                                      executable, its DLLs, font.tga, data/, README.txt
#   ostraven-halls-linux-x64.tar.gz    the Linux build (build/): the program,
#                                      font.tga, data/, README.txt
#
#   scripts/package.sh                      builds both trees (incrementally), packs both into dist/
#   scripts/package.sh --windows TREE       packs only that Windows tree, builds nothing
#   scripts/package.sh --linux TREE         packs only that Linux tree, builds nothing
#   ... --out DIR                           writes the packages into DIR instead of dist/
#
# Each package holds one folder, ostraven-halls/, that runs from wherever it is
# unpacked: the demo reads its data relative to that folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

windows_tree= linux_tree= out="$root/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) windows_tree="$(cd "$2" && pwd)"; shift 2 ;;
    --linux) linux_tree="$(cd "$2" && pwd)"; shift 2 ;;
    --out) mkdir -p "$2"; out="$(cd "$2" && pwd)"; shift 2 ;;
    *) echo "usage: package.sh [--windows TREE] [--linux TREE] [--out DIR]" >&2; exit 2 ;;
  esac
done

if [ -z "$windows_tree$linux_tree" ]; then
  windows_tree="$root/build-windows" linux_tree="$root/build"
  cmake -S "$root" -B "$linux_tree" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$linux_tree" -j2 --target ostraven-halls
  cmake -S "$root" -B "$windows_tree" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake" > /dev/null
  cmake --build "$windows_tree" -j2 --target ostraven-halls
fi
mkdir -p "$out"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

# Copies the demo's files from a runnable tree into $stage/ostraven-halls.
stage_tree() {  # TREE FILES...
  local from="$1/ostraven-halls" to="$stage/ostraven-halls" f
  shift
  rm -rf "$to"
  mkdir -p "$to/data"
  for f in "$@" font.tga data/data.dat data/dorvin_ombrel_clipped.mp3; do
    [ -f "$from/$f" ] || { echo "package.sh: $from/$f is missing: build the tree first" >&2; exit 1; }
    cp "$from/$f" "$to/$f"
  done
}

if [ -n "$windows_tree" ]; then
  dlls=()
  for f in "$windows_tree"/ostraven-halls/*.dll; do
    [ -e "$f" ] && dlls+=("$(basename "$f")")
  done
  stage_tree "$windows_tree" ostraven-halls.exe "${dlls[@]}"
  cat > "$stage/ostraven-halls/README.txt" <<'EOF'
OSTRAVEN-HALLS - a real-time demo, about 155 seconds with music.

Start ostraven-halls.exe from this folder. It needs OpenGL and plays full
screen at 800 x 600; Escape quits, F1 switches between full screen and a
window, Up writes the current scene time to sync.txt.

Included: libmpg123.dll (mpg123, LGPL 2.1) and libsoxr.dll (libsoxr,
LGPL 2.1); SDL2, kissfft and zlib/minizip are linked into the executable.
EOF
  sed -i 's/$/\r/' "$stage/ostraven-halls/README.txt"
  rm -f "$out/ostraven-halls-windows-x64.zip"
  (cd "$stage" && cmake -E tar cf "$out/ostraven-halls-windows-x64.zip" --format=zip ostraven-halls)
  echo "$out/ostraven-halls-windows-x64.zip"
fi

if [ -n "$linux_tree" ]; then
  stage_tree "$linux_tree" ostraven-halls
  cat > "$stage/ostraven-halls/README.txt" <<'EOF'
OSTRAVEN-HALLS - a real-time demo, about 155 seconds with music.

Run ./ostraven-halls from this folder. It plays full screen; Escape quits,
F1 switches between full screen and a window, Up appends the current scene
time to sync.txt.

Built on Debian 12 (x86-64). It needs these Debian packages:
  sudo apt-get install libsdl2-2.0-0 libgl1 libglu1-mesa libmpg123-0 libsoxr0 \
    libkissfft-float131 libminizip1 zlib1g libfreetype6 libfontconfig1 fonts-liberation
EOF
  tar -C "$stage" -czf "$out/ostraven-halls-linux-x64.tar.gz" --owner=0 --group=0 ostraven-halls
  echo "$out/ostraven-halls-linux-x64.tar.gz"
fi
