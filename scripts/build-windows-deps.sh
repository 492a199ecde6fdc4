#!/usr/bin/env bash
# Builds the libraries of the Windows program for mingw-w64 from Debian's own
# source packages (libsodium, brotli, kissfft, GoogleTest) into PREFIX
# (build-windows/deps by default). Headers-only libraries (nlohmann-json, Asio)
# are linked in from Debian's Linux packages without the rest of /usr/include.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(realpath -m "${1:-$root/build-windows/deps}")
jobs=${AURVIK_JOBS:-3}
[[ -f "$prefix/.built" ]] && exit 0
src="$prefix/src"
mkdir -p "$src" "$prefix/include"
toolchain="$root/cmake/mingw-w64.cmake"
cmake_build() { # source folder, extra options...
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/build-mingw" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$dir/build-mingw" -j"$jobs" >/dev/null
  cmake --install "$dir/build-mingw" >/dev/null
}
cd "$src"
for pkg in libsodium brotli kissfft googletest; do
  ls -d "$pkg"-*/ >/dev/null 2>&1 || apt-get source -qq "$pkg" >/dev/null 2>&1
done

(cd libsodium-*/ && { [[ -x configure ]] || ./autogen.sh -s >/dev/null 2>&1; } &&
  ./configure -q --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
    CC=x86_64-w64-mingw32-gcc-posix >/dev/null &&
  make -s -j"$jobs" >/dev/null && make -s install >/dev/null)
cmake_build "$(ls -d "$src"/brotli-*/ | head -1)" -DBROTLI_DISABLE_TESTS=ON
cmake_build "$(ls -d "$src"/kissfft-*/ | head -1)" -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON \
  -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF -DKISSFFT_PKGCONFIG=ON -DKISSFFT_OPENMP=OFF
# Its install leaves the headers out.
mkdir -p "$prefix/include/kissfft"
cp "$(ls -d "$src"/kissfft-*/ | head -1)"/*.h "$prefix/include/kissfft/"
cmake_build "$(ls -d "$src"/googletest-*/ | head -1)" -Dgtest_force_shared_crt=OFF

for h in nlohmann asio asio.hpp; do ln -sfn "/usr/include/$h" "$prefix/include/$h"; done
touch "$prefix/.built"
