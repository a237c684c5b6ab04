#!/usr/bin/env bash
# Builds the libraries the browser build links, from Debian's own source
# packages, with Debian's emscripten (emcc), which cannot fetch its own ports:
#
#   scripts/web-deps.sh DEPS_DIR
#
# Sources come through a private apt configuration whose deb-src entries are
# derived from this machine's configured Debian sources (debian-sources.sh);
# the system's apt state is left alone. Each library is built once per package
# version and recipe into DEPS_DIR/wasm32/<package>_<version>-<recipe>/, and the
# set is merged into DEPS_DIR/wasm32/prefix/. A second run with the same
# versions only checks and merges.
#
# What is linked (all into the one .wasm; the page is a folder of files, so
# the user can rebuild and replace it, as the LGPL asks of libmpg123):
#   zlib + minizip (zlib)    static: zlib's own sources and its contrib/minizip
#   kissfft (BSD)            static, float: the spectrum
#   mpg123 (LGPL-2.1)        static, libmpg123 only: the music (its configure
#                            checks read from cmake/mpg123-checks/ where recorded)
# Everything is compiled with -pthread: the page's sound layer decodes and
# mixes on threads of its own, and a wasm module with shared memory links
# only objects built for it.
set -euo pipefail

deps="${1:?usage: web-deps.sh DEPS_DIR}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$deps"
deps="$(cd "$deps" && pwd)"
sources="$deps/sources"
out="$deps/wasm32"
mkdir -p "$sources" "$out"
# emcc's optimiser passes are node programs that find their modules here.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

log() { echo "web-deps: $*"; }
who=web-deps

apt_dir="$deps/apt"
# shellcheck source=scripts/debian-sources.sh
. "$here/debian-sources.sh"

emcc_objects() {  # BUILD_DIR LOG SOURCE... (compiled with $cflags)
  local build="$1" logfile="$2" f
  shift 2
  mkdir -p "$build"
  for f in "$@"; do
    emcc $cflags -c "$f" -o "$build/$(basename "${f%.c}").o" >> "$logfile" 2>&1 || {
      tail -n 40 "$logfile" >&2
      echo "web-deps: compiling $f failed (log: $logfile)" >&2
      exit 1
    }
  done
}

build_zlib() {  # SRC PREFIX
  # zlib itself, and from its contrib/minizip the reader the demo uses (unzip
  # and its file callbacks), on emscripten's 32-bit file interface.
  local src="$1" prefix="$2" build="$out/build-zlib" f
  local cflags="-O2 -pthread -DUSE_FILE32API -DHAVE_UNISTD_H -I$src"
  rm -rf "$build" "$build.log"
  mkdir -p "$prefix/lib" "$prefix/include/minizip"
  local zlib_sources=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    zlib_sources+=("$src/$f.c")
  done
  emcc_objects "$build/z" "$build.log" "${zlib_sources[@]}"
  emar rcs "$prefix/lib/libz.a" "$build/z/"*.o
  emcc_objects "$build/minizip" "$build.log" "$src/contrib/minizip/unzip.c" "$src/contrib/minizip/ioapi.c"
  emar rcs "$prefix/lib/libminizip.a" "$build/minizip/"*.o
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  cp "$src/contrib/minizip/unzip.h" "$src/contrib/minizip/ioapi.h" "$prefix/include/minizip/"
  rm -rf "$build"
}

build_kissfft() {  # SRC PREFIX
  # The real transform and the complex one under it, in float (as the Linux
  # build's kissfft-float); nothing else of the package.
  local src="$1" prefix="$2" build="$out/build-kissfft"
  local cflags="-O2 -pthread -Dkiss_fft_scalar=float -I$src"
  rm -rf "$build" "$build.log"
  mkdir -p "$prefix/lib" "$prefix/include"
  emcc_objects "$build" "$build.log" "$src/kiss_fft.c" "$src/kiss_fftr.c"
  emar rcs "$prefix/lib/libkissfft-float.a" "$build/"*.o
  cp "$src/kiss_fft.h" "$src/kiss_fftr.h" "$prefix/include/"
  [ -f "$src/kiss_fft_log.h" ] && cp "$src/kiss_fft_log.h" "$prefix/include/"
  rm -rf "$build"
}

build_mpg123() {  # SRC PREFIX
  # libmpg123 alone, on the portable C decoder (no assembly: wasm has none),
  # no modules, no network. Its configure knows no wasm triplet but this one.
  local src="$1" prefix="$2" build="$out/build-mpg123"
  rm -rf "$build" "$build.log"
  mkdir -p "$build"
  # Its configure's checks (some 280, each an emcc run: most of the build's
  # time) answer the same every time for one mpg123 and one emcc: where they
  # were recorded for both (cmake/mpg123-checks/), configure reads them.
  local key checks
  key="$(upstream_version "$(basename "$src" | sed 's/^mpg123_//')")-emcc$(emcc -dumpversion)"
  checks="$here/../cmake/mpg123-checks/$key.cache"
  if [ -f "$checks" ]; then cp "$checks" "$build/config.cache"; else : > "$build/config.cache"; fi
  (cd "$build" && CFLAGS="-O2 -pthread" emconfigure "$src/configure" --cache-file=config.cache \
      --host=wasm32-unknown-none --prefix="$prefix" --disable-shared --enable-static --disable-components \
      --enable-libmpg123 --with-cpu=generic_fpu --disable-modules --disable-network --disable-largefile &&
    emmake make -j"${OSTRAVEN_WEB_JOBS:-2}" && emmake make install) > "$build.log" 2>&1 || {
    tail -n 40 "$build.log" >&2
    echo "web-deps: building mpg123 failed (log: $build.log)" >&2
    exit 1
  }
  # The answers, for cmake/mpg123-checks/ when a new mpg123 or emcc arrives
  # (only the checks' results: not the tools' paths or the environment).
  grep -E '^(ac|lt)_cv_' "$build/config.cache" | grep -vE '^(ac_cv_(env|path|prog)_|ac_cv_build=|lt_cv_path_)' > "$out/$key.cache"
  [ -f "$checks" ] || log "mpg123's configure checks recorded in $out/$key.cache: copy it to cmake/mpg123-checks/ to skip them"
  # (Its install brings the output and resampling helpers too: not used here.)
  rm -rf "$build" "$prefix/bin" "$prefix/share" "$prefix/lib/pkgconfig" "$prefix/lib/"*.la \
    "$prefix/lib/libout123.a" "$prefix/lib/libsyn123.a" "$prefix/include/out123.h" "$prefix/include/syn123.h"
}

packages=(zlib kissfft mpg123)
ensure_lists
build_packages "${packages[@]}"
remove_stale_builds
merge_builds
mkdir -p "$out/prefix.new/share/licences"
for i in "${!packages[@]}"; do
  dir="$(unpack_source "${packages[$i]}" "${versions[$i]}")"
  mkdir -p "$out/prefix.new/share/licences/${packages[$i]}"
  cp "$dir/debian/copyright" "$out/prefix.new/share/licences/${packages[$i]}/copyright"
done
rm -rf "$out/prefix"
mv "$out/prefix.new" "$out/prefix"
