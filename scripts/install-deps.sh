#!/usr/bin/env bash
# Installs what building, running and testing Aurvik needs on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates openssl python3
  nlohmann-json3-dev libasio-dev libsodium-dev libbrotli-dev brotli libkissfft-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxi-dev
  xvfb xauth webkit2gtk-driver xdotool imagemagick
  nodejs npm chromium
  clang libclang-rt-dev clang-format clang-tidy
  # a faster linker for the Linux builds, used when present
  mold
  # the Windows build: mingw-w64 with POSIX threads, Wine to run its tests,
  # dpkg-dev for unpacking Debian's sources of the libraries it compiles in
  g++-mingw-w64-x86-64-posix wine64 dpkg-dev
  # the Windows package (NSIS), and a sound server whose null sink gives Wine's
  # audio an endpoint in the Windows tests
  nsis pulseaudio pulseaudio-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm may come from elsewhere than Debian (newer builds); keep them.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO=sudo
# The Windows build's libraries are built from Debian's source packages, which
# apt-get source finds through deb-src entries: taken from where this
# machine's own packages come from (a mirror, a proxy), with their keyring.
if ! grep -rqs '^deb-src\|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if ! entries=$("$(dirname "$0")/deb-src-entries.sh"); then
    echo "no deb entry in /etc/apt serves this release's main component: add a deb-src" \
      "entry for it by hand (the Windows build needs Debian's sources)" >&2
    exit 1
  fi
  printf '%s\n' "$entries" | $SUDO tee /etc/apt/sources.list.d/aurvik-deb-src.sources >/dev/null
  missing+=(dpkg-dev) # forces the index update below
fi
if ((${#missing[@]})); then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
