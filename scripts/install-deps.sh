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
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
