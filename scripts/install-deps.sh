#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need.
# Idempotent: when everything is present it only runs dpkg queries.
# Quiet: one line per step; apt's whole output goes to install.log, which a
# failure shows.
set -euo pipefail

packages=(
  build-essential cmake pkg-config libgtest-dev
  libsdl2-dev libpulse-dev libasound2-dev libglu1-mesa-dev libegl-dev
  libmpg123-dev libmp3lame-dev libkissfft-dev libminizip-dev zlib1g-dev libsoxr-dev
  libfreetype-dev libfontconfig-dev fonts-liberation fonts-dejavu-core
)
if [ "${1:-}" = "--test" ]; then
  packages+=(xvfb xauth xdotool x11-utils x11-apps imagemagick ffmpeg sox lame
             python3-numpy python3-pil python3-skimage python3-fonttools
             pulseaudio pulseaudio-utils libasound2-plugins xfonts-base x11-xserver-utils
             pipewire pipewire-pulse wireplumber dbus-daemon
             mingw-w64 libz-mingw-w64-dev dpkg-dev file wine wine64)
fi
if [ "${1:-}" = "--video" ]; then
  packages+=(ffmpeg)
fi
if [ "${1:-}" = "--test" ]; then
  # The fuzz targets (libFuzzer) and the libraries they fuzz, built from
  # Debian's sources with dpkg-dev's dpkg-source (scripts/fuzz-deps.sh).
  packages+=(clang-14 libclang-rt-14-dev)
fi
if [ "${1:-}" = "--test" ]; then
  # The browser build (scripts/web.sh: Debian's emscripten, which brings
  # node) and the page's tests in a real headless browser.
  packages+=(emscripten chromium)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

log="$(cd "$(dirname "$0")/.." && pwd)/install.log"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

step() {
  local what="$1"
  shift
  echo "$what"
  echo "==== $what: $*" >> "$log"
  if ! "$@" >> "$log" 2>&1; then
    echo "failed: $what" >&2
    tail -n 20 "$log" | sed 's/^/  /' >&2
    echo "The whole output is in $log" >&2
    exit 1
  fi
}

: > "$log"
step "Updating the package lists" "${sudo_cmd[@]}" apt-get update -q
step "Installing the missing packages: ${missing[*]}" \
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
