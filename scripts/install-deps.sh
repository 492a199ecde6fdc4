#!/usr/bin/env bash
# Installs what building, running and testing Aurvik needs on Debian 12.
#
# Two prerequisites Debian 12 does not serve are checked first, and the script
# stops with 1, naming what is missing and where it comes from, before it
# changes anything: Node.js 20.19 or newer with npm (Debian 12's nodejs is 18,
# and the interface's locked packages need 20.19), and the .NET SDK's dotnet,
# which restores the WebView2 SDK from NuGet for the Windows build
# (AURVIK_WINDOWS=0 leaves that check out, as it leaves out the Windows stages).
set -euo pipefail

prerequisites_missing=0
missing_prerequisite() { # what, where it comes from
  echo "install-deps: $1" >&2
  echo "  $2" >&2
  prerequisites_missing=1
}
# The versions the interface's lock file accepts: ^20.19, ^22.13, 24 and later.
node_version=$(node --version 2>/dev/null || true)
node_ok=0
if [[ "$node_version" =~ ^v([0-9]+)\.([0-9]+)\. ]]; then
  major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  if ((major == 20 && minor >= 19 || major == 22 && minor >= 13 || major >= 24)); then
    node_ok=1
  fi
fi
if ((!node_ok)) || ! command -v npm >/dev/null; then
  missing_prerequisite "Node.js 20.19 or newer (22.13+, 24+) with npm is needed; found: ${node_version:-no node}${node_version:+$(command -v npm >/dev/null || echo ', no npm')}" \
    "Debian 12's nodejs is 18. Install Node.js 22 from NodeSource (https://github.com/nodesource/distributions: deb.nodesource.com, package nodejs, which brings npm) or from https://nodejs.org/en/download."
fi
if [[ "${AURVIK_WINDOWS:-1}" != 0 ]] && ! dotnet --list-sdks 2>/dev/null | grep -q '^[0-9]'; then
  missing_prerequisite "the .NET SDK's dotnet is needed (8.0 or newer) to restore the WebView2 SDK for the Windows build; found: $(command -v dotnet >/dev/null && echo 'dotnet without an SDK' || echo 'no dotnet')" \
    "Install dotnet-sdk-8.0 from Microsoft's package repository for Debian 12 (https://learn.microsoft.com/dotnet/core/install/linux-debian: packages.microsoft.com/config/debian/12/packages-microsoft-prod.deb). AURVIK_WINDOWS=0 builds and tests without the Windows build."
fi
if ((prerequisites_missing)); then
  echo "install-deps: nothing was installed; install the above, then run this again" >&2
  exit 1
fi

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
