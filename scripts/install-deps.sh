#!/usr/bin/env bash
# Installs what building, running and testing Aurvik needs on Debian 12.
#
# Two prerequisites Debian 12 does not serve are checked first, and the script
# stops with 1, naming what is missing and where it comes from, before it
# changes anything: Node.js with npm, 20.19 or a later 20.x, 22.13 or a later
# 22.x, or 24 or newer (Debian 12's nodejs is 18; the interface's locked
# packages refuse the rest: eslint asks for ^20.19.0 || ^22.13.0 || >=24,
# vitest for ^20 || ^22 || >=24), and the .NET SDK 8.0 or newer, whose dotnet
# restores the WebView2 SDK from NuGet for the Windows build (AURVIK_WINDOWS=0
# leaves that check out, as it leaves out the Windows stages).
#
# --check: only these two checks; 0 when both are there.
set -euo pipefail

prerequisites_missing=0
missing_prerequisite() { # what, where it comes from
  echo "install-deps: $1" >&2
  echo "  $2" >&2
  prerequisites_missing=1
}
node_version=$(node --version 2>/dev/null || true)
node_ok=0
if [[ "$node_version" =~ ^v([0-9]+)\.([0-9]+)\. ]]; then
  major=$((10#${BASH_REMATCH[1]})) minor=$((10#${BASH_REMATCH[2]}))
  if ((major == 20 && minor >= 19 || major == 22 && minor >= 13 || major >= 24)); then
    node_ok=1
  fi
fi
npm_found=1
command -v npm >/dev/null || npm_found=0
if ((!node_ok || !npm_found)); then
  found="${node_version:-no node}"
  ((npm_found)) || found+=", no npm"
  missing_prerequisite "Node.js with npm is needed, 20.19 or a later 20.x, 22.13 or a later 22.x, or 24 or newer; found: $found" \
    "Debian 12's nodejs is 18. Install Node.js 22 from NodeSource (https://github.com/nodesource/distributions: deb.nodesource.com, package nodejs, which brings npm) or from https://nodejs.org/en/download."
fi
if [[ "${AURVIK_WINDOWS:-1}" != 0 ]]; then
  # One line per SDK, "8.0.404 [/usr/share/dotnet/sdk]": the newest major counts.
  sdks=() newest=0
  while read -r version _; do
    [[ "$version" =~ ^([0-9]+)\. ]] || continue
    sdks+=("$version")
    ((10#${BASH_REMATCH[1]} <= newest)) || newest=$((10#${BASH_REMATCH[1]}))
  done < <(dotnet --list-sdks 2>/dev/null || true)
  if ((newest < 8)); then
    found="the .NET SDK ${sdks[*]}"
    ((${#sdks[@]})) || found="dotnet without an SDK"
    command -v dotnet >/dev/null || found="no dotnet"
    missing_prerequisite "the .NET SDK 8.0 or newer is needed to restore the WebView2 SDK for the Windows build; found: $found" \
      "Install dotnet-sdk-8.0 from Microsoft's package repository for Debian 12 (https://learn.microsoft.com/dotnet/core/install/linux-debian: packages.microsoft.com/config/debian/12/packages-microsoft-prod.deb). AURVIK_WINDOWS=0 builds and tests without the Windows build."
  fi
fi
if ((prerequisites_missing)); then
  echo "install-deps: nothing was installed; install the above, then run this again" >&2
  exit 1
fi
[[ "${1:-}" != --check ]] || exit 0

packages=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates openssl python3
  nlohmann-json3-dev libasio-dev libsodium-dev libbrotli-dev brotli libkissfft-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxi-dev
  xvfb xauth webkit2gtk-driver xdotool imagemagick
  chromium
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
