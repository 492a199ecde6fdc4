#!/usr/bin/env bash
# Builds the Windows installer with NSIS (makensis) from a Windows build:
# aurvik.exe (a copy without its symbols and debug sections, which the build
# keeps for its own tests), WebView2Loader.dll when the build has it, and the
# equalizer engine's installer, which is a build input (the real one for a
# release, a stand-in in test builds).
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
strip=x86_64-w64-mingw32-strip
command -v "$strip" >/dev/null || {
  echo "package: $strip is missing (Debian's binutils-mingw-w64-x86-64)" >&2
  exit 1
}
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
# The program's page on the maker's web host, from the build's own setting
# when the build folder has one, else the setting's default.
web_url=""
cache="$bin/../CMakeCache.txt"
[[ -f "$cache" ]] && web_url=$(sed -n 's/^AURVIK_WEB_URL:[A-Z]*=//p' "$cache")
[[ -n "$web_url" ]] ||
  web_url=$(sed -n 's/^set(AURVIK_WEB_URL "\([^"]*\)".*/\1/p' "$root/cmake/settings.cmake")
[[ "$web_url" =~ ^https://[^\"\$\ ]+$ ]] || {
  echo "package: no https web host address (AURVIK_WEB_URL) for the uninstall entry" >&2
  exit 1
}
# The engine installer's file name in the program's "engine" folder: the one
# the program looks for (cmake/settings.cmake).
engine_name=$(sed -n 's/^set(AURVIK_ENGINE_INSTALLER_NAME "\([^"]*\)").*/\1/p' "$root/cmake/settings.cmake")
[[ "$engine_name" =~ ^[A-Za-z0-9._-]+\.exe$ ]] || {
  echo "package: no engine installer name (AURVIK_ENGINE_INSTALLER_NAME in cmake/settings.cmake)" >&2
  exit 1
}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# What the package ships, as it ships it.
staged="$out/staged"
rm -rf "$staged"
mkdir -p "$staged"
"$strip" --strip-all -o "$staged/aurvik.exe" "$bin/aurvik.exe"
[[ -f "$bin/WebView2Loader.dll" ]] && cp "$bin/WebView2Loader.dll" "$staged/"
installer="$out/Aurvik_${version}_x64-setup.exe"
defines=(-DVERSION="$version" -DBIN="$staged" -DENGINE_INSTALLER="$engine"
  -DENGINE_NAME="$engine_name" -DOUTFILE="$installer"
  -DICON="$root/icons/icon.ico" -DABOUT_URL="${web_url%/}/aurvik")
[[ -f "$staged/WebView2Loader.dll" ]] && defines+=(-DHAVE_LOADER)
log="$out/makensis.log"
if ! makensis -V2 -NOCD -INPUTCHARSET UTF8 "${defines[@]}" "$root/packaging/windows/aurvik.nsi" \
  >"$log" 2>&1; then
  cat "$log" >&2
  echo "package: makensis failed" >&2
  exit 1
fi
echo "$installer"
