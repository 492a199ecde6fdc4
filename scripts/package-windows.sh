#!/usr/bin/env bash
# Builds the Windows installer with NSIS (makensis) from a Windows build:
# aurvik.exe, WebView2Loader.dll when the build has it, and the equalizer
# engine's installer, which is a build input (the real one for a release, a
# stand-in in test builds).
#
#   scripts/package-windows.sh BIN_DIR ENGINE_INSTALLER [OUT_DIR]
#
# Writes OUT_DIR/Aurvik_<version>_x64-setup.exe (OUT_DIR: BIN_DIR/../package),
# the name the update's download gets; the version is the CMake project's.
# Prints the installer's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# < 2)); then
  echo "usage: $0 BIN_DIR ENGINE_INSTALLER [OUT_DIR]" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
engine=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=${3:-$bin/../package}
for f in "$bin/aurvik.exe" "$engine"; do
  [[ -f "$f" ]] || {
    echo "package: $f is missing" >&2
    exit 1
  }
done
command -v makensis >/dev/null || {
  echo "package: makensis is missing (Debian's nsis; scripts/install-deps.sh installs it)" >&2
  exit 1
}
# The one version text: project(aurvik VERSION x.y.z ...) in CMakeLists.txt.
version=$(sed -n 's/^project([^)]*VERSION[[:space:]]\+\([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
  echo "package: no x.y.z version in the project() of $root/CMakeLists.txt" >&2
  exit 1
}
mkdir -p "$out"
out=$(cd "$out" && pwd)
installer="$out/Aurvik_${version}_x64-setup.exe"
defines=(-DVERSION="$version" -DBIN="$bin" -DENGINE_INSTALLER="$engine" -DOUTFILE="$installer")
[[ -f "$bin/WebView2Loader.dll" ]] && defines+=(-DHAVE_LOADER)
log="$out/makensis.log"
if ! makensis -V2 -NOCD "${defines[@]}" "$root/packaging/windows/aurvik.nsi" >"$log" 2>&1; then
  cat "$log" >&2
  echo "package: makensis failed" >&2
  exit 1
fi
echo "$installer"
