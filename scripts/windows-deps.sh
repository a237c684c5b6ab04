#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links, from Debian's own source
# packages, with the mingw-w64 (posix threads) compilers:
#
#   scripts/windows-deps.sh ARCH DEPS_DIR      ARCH: x86_64 or i686
#   scripts/windows-deps.sh fetch DEPS_DIR     only fetch and unpack the sources,
#                                              so that both architectures may then
#                                              build at the same time
#
# Sources come through a private apt configuration whose deb-src entries are
# derived from this machine's configured Debian sources; the system's apt
# state is left alone. Each library is built once per package version into
# DEPS_DIR/ARCH/<package>_<version>/ and the set is then merged into the prefix
# DEPS_DIR/ARCH/prefix/ that the build uses. A second run with the same versions
# only checks and merges.
#
# What is linked how (a demo may link zlib-, BSD- and MIT-style libraries into
# its executable; LGPL ones ship as DLLs beside it, replaceable by the user):
#   SDL2 (zlib licence)      static, audio only
#   kissfft (BSD)            static, float
#   zlib + minizip (zlib)    static: libz-mingw-w64-dev and the zlib source's contrib/minizip
#   mpg123 (LGPL-2.1)        DLL
#   libsoxr (LGPL-2.1)       DLL
set -euo pipefail

arch="${1:?usage: windows-deps.sh x86_64|i686 DEPS_DIR}"
deps="${2:?usage: windows-deps.sh x86_64|i686 DEPS_DIR}"
case "$arch" in
  x86_64|i686|fetch) ;;
  *) echo "windows-deps: unknown architecture $arch" >&2; exit 2 ;;
esac
host="$arch-w64-mingw32"
here="$(cd "$(dirname "$0")" && pwd)"
toolchain="$here/../cmake/toolchain-mingw-$arch.cmake"
jobs="${OSTRAVEN_DEPS_JOBS:-2}"
mkdir -p "$deps"
deps="$(cd "$deps" && pwd)"
sources="$deps/sources"
out="$deps/$arch"
mkdir -p "$sources" "$out"

log() { echo "windows-deps[$arch]: $*"; }
who=windows-deps

# ---- Debian source packages (private apt configuration) ----------------------
apt_dir="$deps/apt"
# shellcheck source=scripts/debian-sources.sh
. "$here/debian-sources.sh"

cmake_build() {  # SOURCE_DIR BUILD_DIR PREFIX [cmake options...]
  local src="$1" build="$2" prefix="$3"
  shift 3
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" > "$build.log" 2>&1 &&
    cmake --build "$build" -j"$jobs" >> "$build.log" 2>&1 &&
    cmake --install "$build" >> "$build.log" 2>&1 && cp "$build/CMakeCache.txt" "$build.cache" &&
    rm -rf "$build" || {
      tail -n 40 "$build.log" >&2
      echo "windows-deps: building $(basename "$src") failed (log: $build.log)" >&2
      exit 1
    }
}

# DLLs carry no dependency on the compiler's runtime DLLs.
dll_flags="-static-libgcc"

build_sdl2() {  # SRC PREFIX
  # Only what the sound side uses: audio (WASAPI, DirectSound, WinMM and SDL's
  # disk and dummy drivers), threads, timers and the events that report a lost
  # device. No video, rendering, input devices or SDL_main, and no dynamic API
  # table: a static library needs none, and it names the video functions left
  # out. SDL takes that switch only as an edit of its header.
  sed -i 's/^#define SDL_DYNAMIC_API 1$/#define SDL_DYNAMIC_API 0/' "$1/src/dynapi/SDL_dynapi.h"
  # SDL's configure checks (some 250 test compiles and links of the C
  # library's functions and the compiler's features) are most of its build
  # time, and give the same answers every time for one SDL version and one
  # compiler: where they were recorded for both (cmake/sdl2-checks/), CMake
  # reads the answers instead of asking the compiler again.
  local key checks seed=()
  key="$(basename "$1" | sed -E 's/^libsdl2_([^-]*)-.*/\1/')-gcc$("$host-gcc-posix" -dumpfullversion)-$arch"
  checks="$here/../cmake/sdl2-checks/$key.cmake"
  [ -f "$checks" ] && seed=(-C "$checks")
  cmake_build "$1" "$out/build-sdl2" "$2" "${seed[@]}" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
    -DSDL_VIDEO=OFF -DSDL_RENDER=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF \
    -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_FILESYSTEM=OFF \
    -DSDL_VIRTUAL_JOYSTICK=OFF -DSDL_DIRECTX=ON -DSDL_WASAPI=ON -DSDL_DISKAUDIO=ON \
    -DSDL_DUMMYAUDIO=ON -DSDL_STATIC_PIC=OFF
  # The answers, for cmake/sdl2-checks/ when a new SDL or compiler arrives.
  {
    echo "# SDL's configure checks for $key, as the compiler answered them;"
    echo "# recorded by scripts/windows-deps.sh, which reads them instead of asking again."
    grep -E '^(HAVE_[A-Za-z0-9_]*|LIBC_IS_GLIBC|STDC_HEADERS):INTERNAL=' "$out/build-sdl2.cache" |
      sed -E 's/^([^:]*):INTERNAL=(.*)$/set(\1 "\2" CACHE INTERNAL "")/'
  } > "$out/$key.cmake"
  [ -f "$checks" ] || log "SDL's configure checks recorded in $out/$key.cmake: copy it to cmake/sdl2-checks/ to skip them"
}

build_kissfft() {
  cmake_build "$1" "$out/build-kissfft" "$2" \
    -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF \
    -DKISSFFT_OPENMP=OFF -DKISSFFT_PKGCONFIG=OFF \
    -DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_INSTALL_LIBDIR=lib  # it sets them only on Unix
}

build_soxr() {
  cmake_build "$1" "$out/build-soxr" "$2" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF \
    -DWITH_LSR_BINDINGS=OFF -DCMAKE_SHARED_LINKER_FLAGS="$dll_flags"
}

build_mpg123() {
  # The library only (its CMake port), as a DLL: no libout123, no programs, no network.
  cmake_build "$1/ports/cmake" "$out/build-mpg123" "$2" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF -DNETWORK=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS="$dll_flags"
}

build_zlib() {
  # unzip (all the demo reads) and the file callbacks it needs, from zlib's own
  # contrib/minizip, against libz-mingw-w64-dev's static zlib.
  local src="$1/contrib/minizip" build="$out/build-minizip" prefix="$2"
  rm -rf "$build" && mkdir -p "$build" "$prefix/lib" "$prefix/include/minizip"
  local f
  for f in unzip ioapi; do
    "$host-gcc-posix" -O2 -c "$src/$f.c" -o "$build/$f.o" -I"/usr/$host/include" 2> "$build.log" || {
      cat "$build.log" >&2
      exit 1
    }
  done
  "$host-ar" rcs "$prefix/lib/libminizip.a" "$build/unzip.o" "$build/ioapi.o"
  cp "$src/unzip.h" "$src/ioapi.h" "$prefix/include/minizip/"
}

# ---- build what is missing ---------------------------------------------------
packages=(libsdl2 kissfft libsoxr mpg123 zlib)
ensure_lists
if [ "$arch" = fetch ]; then
  for pkg in "${packages[@]}"; do
    version="$(pick_version "$pkg" "build_${pkg#lib}")" || {
      echo "windows-deps: no source of $pkg can be fetched from the configured Debian sources" >&2
      exit 1
    }
    unpack_source "$pkg" "$version" > /dev/null
  done
  rmdir "$out" 2>/dev/null || true
  exit 0
fi
build_packages "${packages[@]}"

# What the packages need to ship beside the libraries: each one's licence
# (Debian's copyright file, which names every licence in the source, and the
# upstream licence files) and the exact source that was built (.dsc, .orig and
# .debian archives), as the LGPL asks of the DLLs.
gather_licences() {  # PREFIX
  local prefix="$1" pkg version dir f
  mkdir -p "$prefix/share/licences" "$prefix/share/sources"
  : > "$prefix/share/sources/built.txt"
  for i in "${!packages[@]}"; do
    pkg="${packages[$i]}" version="${versions[$i]}"
    dir="$(unpack_source "$pkg" "$version")"
    mkdir -p "$prefix/share/licences/$pkg"
    cp "$dir/debian/copyright" "$prefix/share/licences/$pkg/copyright"
    for f in "$dir"/COPYING* "$dir"/LICEN[CS]E* "$dir"/LICENSES/* "$dir"/LGPL*; do
      [ -f "$f" ] && cp "$f" "$prefix/share/licences/$pkg/"
    done
    echo "$pkg ${version#*:}" >> "$prefix/share/sources/built.txt"
    for f in "$sources/${pkg}_${version#*:}".dsc "$sources/${pkg}_${version#*:}".debian.tar.* \
             "$sources/${pkg}_${version#*:}".diff.gz "$sources/${pkg}_$(upstream_version "$version")".orig*.tar.*; do
      [ -f "$f" ] && cp "$f" "$prefix/share/sources/"
    done
  done
  return 0
}

# Stale builds of other versions go; the current set becomes the prefix.
remove_stale_builds
merge_builds
gather_licences "$out/prefix.new"
rm -rf "$out/prefix"
mv "$out/prefix.new" "$out/prefix"
