#!/usr/bin/env bash
# Makes the two downloads of the demo from built trees:
#
#   ostraven-halls-windows-x64.zip     the Windows build (build-windows/): the
#                                      executable, its DLLs, font.tga, data/, README.txt
#   ostraven-halls-linux-x64.tar.gz    the Linux build (build/): the program,
#                                      font.tga, data/, README.txt
#   ostraven-halls-web.zip             the browser build (build-web/, made by
#                                      scripts/web.sh): the page's static files,
#                                      serve.py, README.txt, licences, sources
#
#   scripts/package.sh                      builds the Windows and Linux trees (incrementally),
#                                           packs them into dist/, and build-web/ where it was built
#   scripts/package.sh --windows TREE       packs only that Windows tree, builds nothing
#   scripts/package.sh --linux TREE         packs only that Linux tree, builds nothing
#   scripts/package.sh --web TREE           packs only that browser tree, builds nothing
#   ... --out DIR                           writes the packages into DIR instead of dist/
#
# Each package holds one folder, ostraven-halls/, that runs from wherever it is
# unpacked: the demo reads its data relative to that folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

windows_tree= linux_tree= web_tree= out="$root/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) windows_tree="$(cd "$2" && pwd)"; shift 2 ;;
    --linux) linux_tree="$(cd "$2" && pwd)"; shift 2 ;;
    --web) web_tree="$(cd "$2" && pwd)"; shift 2 ;;
    --out) mkdir -p "$2"; out="$(cd "$2" && pwd)"; shift 2 ;;
    *) echo "usage: package.sh [--windows TREE] [--linux TREE] [--web TREE] [--out DIR]" >&2; exit 2 ;;
  esac
done

if [ -z "$windows_tree$linux_tree$web_tree" ]; then
  windows_tree="$root/build-windows" linux_tree="$root/build"
  if [ -f "$root/build-web/ostraven-halls.html" ]; then web_tree="$root/build-web"; fi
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

# A licence file of a package on this machine, into $stage/ostraven-halls/licences/NAME/.
add_licence() {  # NAME FILE...
  local to="$stage/ostraven-halls/licences/$1" f
  shift
  mkdir -p "$to"
  for f in "$@"; do
    [ -f "$f" ] || { echo "package.sh: licence file $f is missing" >&2; exit 1; }
    cp -L "$f" "$to/"
  done
}

# font.tga is rendered from DejaVu Sans Mono by the asset generator.
font_notice='font.tga             glyphs of DejaVu Sans Mono                Bitstream Vera / DejaVu
                                                               licence (licences/fonts-dejavu)'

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
THIRD-PARTY.txt lists them with their licences (folder licences/); the
sources of the two DLLs, as built, are in the folder sources/.
EOF
  # The libraries as cross-built (scripts/windows-deps.sh): their licences and,
  # for the LGPL ones shipped as DLLs, the exact Debian sources that were built.
  deps="$(sed -n 's/^OSTRAVEN_WINDOWS_DEPS:[A-Z]*=//p' "$windows_tree/CMakeCache.txt")"
  arch="$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=.*toolchain-mingw-\(.*\)\.cmake$/\1/p' "$windows_tree/CMakeCache.txt")"
  prefix="$deps/$arch/prefix/share"
  [ -f "$prefix/sources/built.txt" ] || {
    echo "package.sh: $prefix/sources/built.txt is missing: run scripts/windows-deps.sh $arch $deps" >&2
    exit 1
  }
  for pkg in libsdl2 kissfft zlib mpg123 libsoxr; do
    add_licence "$pkg" "$prefix/licences/$pkg"/*
  done
  mkdir -p "$stage/ostraven-halls/sources"
  for pkg in mpg123 libsoxr; do
    version="$(sed -n "s/^$pkg //p" "$prefix/sources/built.txt")"
    cp "$prefix/sources/${pkg}_$version.dsc" "$prefix/sources/${pkg}_$version".debian.tar.* \
       "$prefix/sources/${pkg}_${version%-*}".orig*.tar.* "$stage/ostraven-halls/sources/"
  done
  add_licence zlib-mingw-w64 /usr/share/doc/libz-mingw-w64-dev/copyright
  add_licence mingw-w64-runtime "/usr/share/doc/mingw-w64-${arch//_/-}-dev/copyright"
  add_licence gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright
  add_licence fonts-dejavu /usr/share/doc/fonts-dejavu-core/copyright
  version_of() { sed -n "s/^$1 //p" "$prefix/sources/built.txt"; }
  cat > "$stage/ostraven-halls/THIRD-PARTY.txt" <<EOF
OSTRAVEN-HALLS for Windows contains these works of others. Each licence is in
licences/<name>/ (Debian's copyright file of the package that was built, and
the licence files of its source).

file                 what                                      licence (folder)
libmpg123.dll        mpg123 $(version_of mpg123)
                                                               LGPL 2.1 (licences/mpg123)
libsoxr.dll          libsoxr $(version_of libsoxr)
                                                               LGPL 2.1 (licences/libsoxr)
ostraven-halls.exe   SDL2 $(version_of libsdl2), its audio part
                                                               zlib licence (licences/libsdl2)
                     kissfft $(version_of kissfft)
                                                               BSD-3-Clause (licences/kissfft)
                     zlib and minizip's unzip $(version_of zlib)
                                                               zlib licence (licences/zlib,
                                                               licences/zlib-mingw-w64)
                     the mingw-w64 runtime and winpthreads
                                                               MIT, ZPL and others
                                                               (licences/mingw-w64-runtime)
                     GCC's libgcc and libstdc++
                                                               GPL 3 with the GCC Runtime Library
                                                               Exception (licences/gcc-runtime)
$font_notice

The DLLs are built, unchanged, from the Debian source packages in sources/
(the .dsc, the upstream .orig archive and Debian's .debian archive; unpack
with "dpkg-source -x <name>.dsc") with Debian's mingw-w64 cross compilers.
They are separate files: put your own build of the same library in their
place and the demo uses it.
EOF
  sed -i 's/$/\r/' "$stage/ostraven-halls/README.txt" "$stage/ostraven-halls/THIRD-PARTY.txt"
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
  add_licence fonts-dejavu /usr/share/doc/fonts-dejavu-core/copyright
  cat > "$stage/ostraven-halls/THIRD-PARTY.txt" <<EOF
OSTRAVEN-HALLS for Linux bundles no library: it uses the system's own (see
README.txt), each under its own licence as the system installed it. It
contains this work of others:

file                 what                                      licence (folder)
$font_notice
EOF
  tar -C "$stage" -czf "$out/ostraven-halls-linux-x64.tar.gz" --owner=0 --group=0 ostraven-halls
  echo "$out/ostraven-halls-linux-x64.tar.gz"
fi

if [ -n "$web_tree" ]; then
  to="$stage/ostraven-halls"
  rm -rf "$to"
  mkdir -p "$to"
  for f in ostraven-halls.html ostraven-halls.js ostraven-halls.wasm ostraven-halls.worker.js ostraven-halls.data; do
    [ -f "$web_tree/$f" ] || { echo "package.sh: $web_tree/$f is missing: run scripts/web.sh first" >&2; exit 1; }
    cp "$web_tree/$f" "$to/$f"
  done
  cp "$root/scripts/web_serve.py" "$to/serve.py"
  cat > "$to/README.txt" <<'EOF'
OSTRAVEN-HALLS - a real-time demo, about 155 seconds with music, in a browser.

The page's sound runs on threads that share memory, which a browser allows
only to a page served with two headers:
  Cross-Origin-Opener-Policy: same-origin
  Cross-Origin-Embedder-Policy: require-corp
serve.py (Python 3, nothing else) serves this folder so:

  python3 serve.py
  then open http://127.0.0.1:8600/ostraven-halls.html and click to start.

(Any web server that sends those headers will do; a plain
"python3 -m http.server" does not, and the page then says it cannot start.)
Escape ends the demo, F1 switches full screen, Up notes the scene time in
sync.txt, offered for download at the end.

THIRD-PARTY.txt lists the works of others in the page with their licences
(folder licences/); sources/ holds the exact source of the LGPL library
linked into the page and the demo's own source, to build the page again.
EOF
  # The libraries as built with emcc (scripts/web-deps.sh), their licences and,
  # for libmpg123 (LGPL, linked into the page), the exact Debian source that
  # was built, with the demo's own source to link it again.
  prefix="$web_tree/deps/wasm32/prefix/share"
  for pkg in zlib kissfft mpg123; do
    add_licence "$pkg" "$prefix/licences/$pkg"/*
  done
  add_licence emscripten /usr/share/doc/emscripten/copyright
  add_licence fonts-dejavu /usr/share/doc/fonts-dejavu-core/copyright
  add_licence fonts-liberation /usr/share/doc/fonts-liberation/copyright
  mkdir -p "$to/sources"
  mpg123_dsc="$(ls "$web_tree/deps/sources"/mpg123_*.dsc 2>/dev/null | head -n 1)"
  [ -n "$mpg123_dsc" ] || { echo "package.sh: no mpg123 source in $web_tree/deps/sources" >&2; exit 1; }
  version="$(basename "$mpg123_dsc" .dsc | sed 's/^mpg123_//')"
  cp "$mpg123_dsc" "$web_tree/deps/sources/mpg123_$version".debian.tar.* \
     "$web_tree/deps/sources/mpg123_${version%-*}".orig*.tar.* "$to/sources/"
  if git -C "$root" rev-parse --git-dir > /dev/null 2>&1; then
    git -C "$root" archive --format=tar.gz --prefix=ostraven-halls-source/ \
      -o "$to/sources/ostraven-halls-source.tar.gz" HEAD -- . ':(exclude)docs/screenshots'  # pictures, not source
  else
    tar -C "$root/.." -czf "$to/sources/ostraven-halls-source.tar.gz" --owner=0 --group=0 \
      --exclude='./*/build*' --exclude='./*/dist' --exclude='./*/docs/screenshots' "./$(basename "$root")"
  fi
  emscripten_version="$(dpkg-query -W -f='${Version}' emscripten 2>/dev/null || echo '(unknown version)')"
  cat > "$to/THIRD-PARTY.txt" <<EOF
OSTRAVEN-HALLS in a browser contains these works of others, built into the
page with Debian's emscripten. Each licence is in licences/<name>/ (Debian's
copyright file of the package that was built or used).

file                      what                                   licence (folder)
ostraven-halls.wasm       mpg123 $version (libmpg123)
                                                                 LGPL 2.1 (licences/mpg123)
                          kissfft                                BSD-3-Clause (licences/kissfft)
                          zlib and minizip's unzip               zlib licence (licences/zlib)
                          the caption glyphs' outlines, from Liberation Sans Bold
                                                                 SIL Open Font License 1.1
                                                                 (licences/fonts-liberation)
ostraven-halls.wasm, .js  emscripten $emscripten_version: its runtime and C/C++ libraries
                                                                 MIT / University of Illinois
                                                                 (licences/emscripten)
ostraven-halls.data       font.tga: glyphs of DejaVu Sans Mono   Bitstream Vera / DejaVu
                                                                 licence (licences/fonts-dejavu)

libmpg123 is linked into the page. To link the page with your own build of
it: sources/ holds mpg123's exact Debian source (unpack with
"dpkg-source -x mpg123_$version.dsc") and the demo's whole source
(ostraven-halls-source.tar.gz), whose scripts/web.sh builds the page;
scripts/web-deps.sh builds libmpg123 with emcc (put yours in its place).
EOF
  rm -f "$out/ostraven-halls-web.zip"
  (cd "$stage" && cmake -E tar cf "$out/ostraven-halls-web.zip" --format=zip ostraven-halls)
  echo "$out/ostraven-halls-web.zip"
fi
