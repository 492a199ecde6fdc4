# The libraries of the Windows build, under the names the Linux build's package
# look-ups give them. scripts/build-windows-deps.sh unpacks Debian's source
# packages into AURVIK_WINDOWS_DEPS/src; the few sources the headless program
# and its tests link are compiled here, as part of the build itself, so that
# they build in parallel with the program and need no configure run of their
# own (libsodium's alone took minutes).
set(_deps ${AURVIK_WINDOWS_DEPS})
if(NOT EXISTS ${_deps}/include/nlohmann/json.hpp)
  message(FATAL_ERROR "AURVIK_WINDOWS_DEPS (${_deps}) lacks the libraries: run scripts/build-windows-deps.sh")
endif()
function(_aurvik_source_folder var pattern)
  file(GLOB _found LIST_DIRECTORIES true ${_deps}/src/${pattern})
  list(FILTER _found EXCLUDE REGEX "\\.(tar\\..*|dsc)$")
  if(NOT _found)
    message(FATAL_ERROR "no ${pattern} source in ${_deps}/src: run scripts/build-windows-deps.sh")
  endif()
  list(GET _found 0 _first)
  set(${var} ${_first} PARENT_SCOPE)
endfunction()
# Third-party code is built as its makers ship it: without our warnings, so
# that -Werror judges only our code.
function(_aurvik_third_party target)
  set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "-w;-g0")
endfunction()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)

# libsodium, with what its configure finds for x86_64 mingw-w64 but the vector
# units. Their code paths stay out: the program's few signatures, hashes and
# sealed reports need no speed, and mingw's gcc cannot keep AVX values it
# spills to the stack aligned.
# Only the files the program and its tests link are compiled: a third of the
# library, and of its compile time (the rest is never linked: a static
# archive's member joins the program only when it is called). A call into the
# library that fails to link, "undefined reference to crypto_...", names a
# function whose file joins this list; sodium_init() alone calls into the
# choice of implementation of each primitive below.
_aurvik_source_folder(_sodium "libsodium-*")
set(_sodium_files
    sodium/codecs.c sodium/core.c sodium/runtime.c sodium/utils.c
    randombytes/randombytes.c randombytes/sysrandom/randombytes_sysrandom.c
    crypto_aead/chacha20poly1305/sodium/aead_chacha20poly1305.c
    crypto_auth/hmacsha256/auth_hmacsha256.c
    crypto_core/ed25519/core_ed25519.c crypto_core/ed25519/ref10/ed25519_ref10.c
    crypto_core/salsa/ref/core_salsa_ref.c
    crypto_generichash/blake2b/ref/blake2b-compress-ref.c
    crypto_generichash/blake2b/ref/blake2b-ref.c
    crypto_generichash/blake2b/ref/generichash_blake2b.c
    crypto_hash/sha256/cp/hash_sha256_cp.c crypto_hash/sha512/cp/hash_sha512_cp.c
    crypto_onetimeauth/poly1305/onetimeauth_poly1305.c
    crypto_onetimeauth/poly1305/donna/poly1305_donna.c
    crypto_pwhash/argon2/argon2-core.c crypto_pwhash/argon2/argon2-fill-block-ref.c
    crypto_pwhash/argon2/blake2b-long.c
    crypto_scalarmult/crypto_scalarmult.c crypto_scalarmult/curve25519/scalarmult_curve25519.c
    crypto_scalarmult/curve25519/ref10/x25519_ref10.c
    crypto_sign/crypto_sign.c crypto_sign/ed25519/sign_ed25519.c
    crypto_sign/ed25519/ref10/keypair.c crypto_sign/ed25519/ref10/open.c
    crypto_sign/ed25519/ref10/sign.c
    crypto_stream/chacha20/stream_chacha20.c crypto_stream/chacha20/ref/chacha20_ref.c
    crypto_stream/salsa20/stream_salsa20.c crypto_stream/salsa20/ref/salsa20_ref.c
    crypto_verify/sodium/verify.c)
list(TRANSFORM _sodium_files PREPEND ${_sodium}/src/libsodium/ OUTPUT_VARIABLE _sodium_sources)
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+$" VERSION ${_sodium})
file(STRINGS ${_sodium}/configure.ac _sodium_versions REGEX "^SODIUM_LIBRARY_VERSION_M")
foreach(_line ${_sodium_versions})
  string(REGEX MATCH "^([A-Z_]+)=([0-9]+)" _m ${_line})
  set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
set(SODIUM_LIBRARY_MINIMAL_DEF "")
# Beside export.h, which it includes, as configure would put it.
configure_file(${_sodium}/src/libsodium/include/sodium/version.h.in
               ${_sodium}/src/libsodium/include/sodium/version.h @ONLY)
add_library(aurvik_sodium STATIC ${_sodium_sources})
_aurvik_third_party(aurvik_sodium)
target_include_directories(aurvik_sodium
  PRIVATE ${_sodium}/src/libsodium/include/sodium PUBLIC ${_sodium}/src/libsodium/include)
target_compile_definitions(aurvik_sodium PUBLIC SODIUM_STATIC=1
  PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 HAVE_TI_MODE=1 HAVE_INLINE_ASM=1 HAVE_CPUID=1
          HAVE_ATOMIC_OPS=1 HAVE_ALLOCA=1 HAVE_C_VARARRAYS=1 HAVE_INTRIN_H=1 TLS=_Thread_local
          HAVE_STDINT_H=1 HAVE_INTTYPES_H=1 HAVE_UNISTD_H=1)
target_compile_options(aurvik_sodium PRIVATE -fno-strict-aliasing -fno-strict-overflow)
add_library(PkgConfig::SODIUM ALIAS aurvik_sodium)

# Brotli's decoder: the desktop program inflates its page files with it.
_aurvik_source_folder(_brotli "brotli-*")
file(GLOB _brotli_sources ${_brotli}/c/common/*.c ${_brotli}/c/dec/*.c)
add_library(aurvik_brotlidec STATIC ${_brotli_sources})
_aurvik_third_party(aurvik_brotlidec)
target_include_directories(aurvik_brotlidec PUBLIC ${_brotli}/c/include)
add_library(PkgConfig::BROTLIDEC ALIAS aurvik_brotlidec)

# The web view's SDK (NuGet Microsoft.Web.WebView2): its headers, and the
# loader DLL that ships beside the program.
set(AURVIK_WEBVIEW2_INCLUDE ${_deps}/webview2/include)
set(AURVIK_WEBVIEW2_LOADER ${_deps}/webview2/x64/WebView2Loader.dll)
if(NOT EXISTS ${AURVIK_WEBVIEW2_INCLUDE}/WebView2.h)
  message(FATAL_ERROR "AURVIK_WINDOWS_DEPS (${_deps}) lacks the WebView2 SDK: run scripts/build-windows-deps.sh")
endif()

# GoogleTest without gMock, which the Windows backend's tests do not use.
_aurvik_source_folder(_googletest "googletest-*")
set(_gtest ${_googletest}/googletest)
add_library(aurvik_gtest STATIC ${_gtest}/src/gtest-all.cc)
_aurvik_third_party(aurvik_gtest)
target_include_directories(aurvik_gtest PUBLIC ${_gtest}/include PRIVATE ${_gtest})
target_link_libraries(aurvik_gtest PUBLIC Threads::Threads)
add_library(aurvik_gtest_main STATIC ${_gtest}/src/gtest_main.cc)
_aurvik_third_party(aurvik_gtest_main)
target_link_libraries(aurvik_gtest_main PUBLIC aurvik_gtest)
add_library(GTest::gtest ALIAS aurvik_gtest)
add_library(GTest::gtest_main ALIAS aurvik_gtest_main)
