#!/usr/bin/env bash
# Gathers the libraries of the Windows program into PREFIX (build-windows/deps
# by default): Debian's source packages of libsodium, GoogleTest and Brotli,
# unpacked into PREFIX/src, whose sources the Windows build compiles itself
# (cmake/windows_deps.cmake), and the header-only libraries (nlohmann-json,
# Asio) from Debian's Linux packages, linked in without the rest of
# /usr/include (it would put glibc's headers before mingw's); and the web view's
# SDK, restored from NuGet into PREFIX/webview2 (see restore_webview2 below).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(realpath -m "${1:-$root/build-windows/deps}")
packages=(libsodium googletest brotli)

# --- the WebView2 SDK ---------------------------------------------------------
# One pinned version of the NuGet package Microsoft.Web.WebView2: its headers
# (compiled by mingw-w64) and the x64 WebView2Loader.dll that ships beside
# aurvik.exe. dotnet restores it through a project that only names the
# package; nothing but NuGet is reached, and dotnet sends no telemetry.
webview2_version=1.0.4314.35
restore_webview2() {
  local dest="$prefix/webview2"
  [[ -f "$dest/.restored-$webview2_version" ]] && return 0
  local work="$prefix/webview2-restore"
  rm -rf "$work" "$dest"
  mkdir -p "$work"
  cat >"$work/webview2-sdk.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$webview2_version]" />
  </ItemGroup>
</Project>
PROJECT
  if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    DOTNET_GENERATE_ASPNET_CERTIFICATE=false \
    dotnet restore "$work/webview2-sdk.csproj" --packages "$work/packages" \
    >"$work/restore.log" 2>&1; then
    cat "$work/restore.log" >&2
    echo "dotnet restore of Microsoft.Web.WebView2 $webview2_version failed" >&2
    exit 1
  fi
  local pkg="$work/packages/microsoft.web.webview2/$webview2_version"
  mkdir -p "$dest/include" "$dest/x64"
  cp "$pkg/build/native/include/WebView2.h" "$pkg/build/native/include/WebView2EnvironmentOptions.h" \
    "$dest/include/"
  cp "$pkg/build/native/x64/WebView2Loader.dll" "$dest/x64/"
  cp "$pkg/LICENSE.txt" "$dest/" 2>/dev/null || true
  rm -rf "$work"
  touch "$dest/.restored-$webview2_version"
}
restore_webview2

# The marker names the packages, so that one added later is fetched too.
[[ -f "$prefix/.unpacked" && "$(cat "$prefix/.unpacked")" == "${packages[*]}" ]] && exit 0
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
echo "${packages[*]}" >"$prefix/.unpacked"
