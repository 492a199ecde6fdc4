#!/usr/bin/env bash
# Gathers the libraries of the Windows program into PREFIX (build-windows/deps
# by default): Debian's source packages of libsodium, kissfft and GoogleTest,
# unpacked into PREFIX/src, whose sources the Windows build compiles itself
# (cmake/windows_deps.cmake), and the header-only libraries (nlohmann-json,
# Asio) from Debian's Linux packages, linked in without the rest of
# /usr/include (it would put glibc's headers before mingw's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(realpath -m "${1:-$root/build-windows/deps}")
packages=(libsodium kissfft googletest)
[[ -f "$prefix/.unpacked" ]] && exit 0
src="$prefix/src"
mkdir -p "$src" "$prefix/include"
cd "$src"
missing=()
for pkg in "${packages[@]}"; do
  ls -d "$pkg"-*/ >/dev/null 2>&1 || missing+=("$pkg")
done
# One call, so that apt fetches the packages side by side.
if ((${#missing[@]})) && ! apt-get source -qq "${missing[@]}" >apt-source.log 2>&1; then
  cat apt-source.log >&2
  echo "apt-get source failed: scripts/install-deps.sh adds the deb-src entry it needs" >&2
  exit 1
fi
for h in nlohmann asio asio.hpp; do ln -sfn "/usr/include/$h" "$prefix/include/$h"; done
touch "$prefix/.unpacked"
