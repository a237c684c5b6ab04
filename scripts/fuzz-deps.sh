#!/usr/bin/env bash
# Builds the libraries that parse the demo's outside files from Debian's own
# source packages, instrumented as the fuzz targets are (libFuzzer's coverage,
# AddressSanitizer, UBSan), as OSS-Fuzz builds a project's dependencies:
#
#   scripts/fuzz-deps.sh DEPS_DIR        (the fuzz tree's configure calls it)
#
#   zlib + minizip's unzip   the archive (zlib's own contrib/minizip)
#   mpg123                   the music's decoder (the library only, generic C:
#                            hand-written assembly would be neither covered nor checked)
#   libsoxr                  the music's resampler
#
# Sources come as for the Windows build (scripts/debian-sources.sh). Each
# library is built once per package version and recipe into
# DEPS_DIR/fuzz/<package>_<version>-<recipe>/, and the set is merged into
# DEPS_DIR/fuzz/prefix/; a second run with the same versions only checks.
# FreeType is not among them: no target reaches it with outside bytes (the
# caption font is the system's Liberation Sans, which the user does not replace).
set -euo pipefail

deps="${1:?usage: fuzz-deps.sh DEPS_DIR}"
here="$(cd "$(dirname "$0")" && pwd)"
jobs="${OSTRAVEN_DEPS_JOBS:-2}"
mkdir -p "$deps"
deps="$(cd "$deps" && pwd)"
sources="$deps/sources"
out="$deps/fuzz"
mkdir -p "$sources" "$out"

log() { echo "fuzz-deps: $*"; }
who=fuzz-deps

apt_dir="$deps/apt"
# shellcheck source=scripts/debian-sources.sh
. "$here/debian-sources.sh"

export CC=clang-14 CXX=clang++-14
# The fuzz tree's own flags (CMakeLists.txt), with line tables for the reports.
flags="-O1 -gline-tables-only -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"

failed() {  # LOG
  tail -n 40 "$1" >&2
  echo "fuzz-deps: building failed (log: $1)" >&2
  exit 1
}

build_zlib() {  # SRC PREFIX
  # zlib's library sources and minizip's reading side, compiled directly: all
  # the demo calls is unzip, its file callbacks and inflate.
  local src="$1" prefix="$2" build="$out/build-zlib" f
  rm -rf "$build" && mkdir -p "$build" "$prefix/lib" "$prefix/include/minizip"
  for f in adler32 crc32 deflate infback inffast inflate inftrees trees zutil compress uncompr \
           gzclose gzlib gzread gzwrite; do
    $CC $flags -D_LARGEFILE64_SOURCE=1 -DHAVE_HIDDEN -c "$src/$f.c" -o "$build/$f.o" >> "$build.log" 2>&1 ||
      failed "$build.log"
  done
  ar rcs "$prefix/lib/libz.a" "$build"/*.o
  rm -f "$build"/*.o
  for f in unzip ioapi; do
    $CC $flags -I"$src" -c "$src/contrib/minizip/$f.c" -o "$build/$f.o" >> "$build.log" 2>&1 ||
      failed "$build.log"
  done
  ar rcs "$prefix/lib/libminizip.a" "$build/unzip.o" "$build/ioapi.o"
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  cp "$src/contrib/minizip/unzip.h" "$src/contrib/minizip/ioapi.h" "$prefix/include/minizip/"
  rm -rf "$build"
}

build_mpg123() {  # SRC PREFIX
  # The library alone: no programs, no output modules, no network.
  local src="$1" prefix="$2" build="$out/build-mpg123"
  rm -rf "$build" && mkdir -p "$build" "$prefix/lib" "$prefix/include"
  (cd "$build" && "$src/configure" --disable-shared --enable-static --with-cpu=generic_fpu \
     --disable-modules --disable-network CFLAGS="$flags" > "$build.log" 2>&1 &&
   make -j"$jobs" src/libmpg123/libmpg123.la >> "$build.log" 2>&1) || failed "$build.log"
  cp "$build/src/libmpg123/.libs/libmpg123.a" "$prefix/lib/"
  cp "$build/src/libmpg123/mpg123.h" "$src/src/libmpg123/fmt123.h" "$prefix/include/"
  rm -rf "$build"
}

build_soxr() {  # SRC PREFIX
  # Without two of UBSan's checks, which libsoxr 0.1.3 fails on every file
  # that is resampled, in ways whose results are never used:
  # lsx_rint16_clip_2_dither_f (rint-clip.h) computes `dest + stride * (n - 1)`
  # for a block of n = 0 frames (pointer-overflow), and soxr_output_no_callback
  # (soxr.c) reads an interleaved output buffer as an array of channel
  # pointers, misaligned (alignment). Everything else of UBSan stays, and
  # AddressSanitizer whole: that same read runs 16 bytes into a buffer of any
  # length, which the sound layer's decode block leaves room for.
  local src="$1" prefix="$2" build="$out/build-soxr"
  rm -rf "$build"
  (cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=None \
     -DCMAKE_C_FLAGS="$flags -fno-sanitize=pointer-overflow,alignment" \
     -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
     -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF \
     > "$build.log" 2>&1 &&
   cmake --build "$build" -j"$jobs" >> "$build.log" 2>&1 &&
   cmake --install "$build" >> "$build.log" 2>&1) || failed "$build.log"
  rm -rf "$build"
}

packages=(zlib mpg123 libsoxr)
ensure_lists
build_packages "${packages[@]}"

# Stale builds of other versions go; the current set becomes the prefix (anew
# only when the set changed, so that the tree's link step sees the same files).
remove_stale_builds
stamp="$(printf '%s\n' "${prefixes[@]}")"
if [ "$(cat "$out/prefix/.set" 2>/dev/null)" != "$stamp" ]; then
  merge_builds
  echo "$stamp" > "$out/prefix.new/.set"
  rm -rf "$out/prefix"
  mv "$out/prefix.new" "$out/prefix"
fi
