# Build settings: endpoints, keys and digests are fixed at build time, never
# read from a file or the registry. The test build points them at local peers.
# The program's version is the project's (CMakeLists.txt); every text of it
# (the program's, the set-up log's, the interface's package) comes from there.
# A build directory that still holds the old setting of its own is told so
# rather than built with two versions.
if(DEFINED CACHE{AURVIK_VERSION})
  if(NOT "$CACHE{AURVIK_VERSION}" STREQUAL "${PROJECT_VERSION}")
    message(FATAL_ERROR "AURVIK_VERSION is no longer a setting: the version is the one of "
                        "project() in CMakeLists.txt (${PROJECT_VERSION})")
  endif()
  unset(AURVIK_VERSION CACHE)
endif()
set(AURVIK_COLLECT_URL "https://collect.pelloran.pro" CACHE STRING "Collection service base URL")
set(AURVIK_WEB_URL "https://pelloran.pro" CACHE STRING "Web host base URL")
set(AURVIK_DIAG_FLAGS_URL "${AURVIK_WEB_URL}/aurvik/diag-flags.json"
    CACHE STRING "The remote check flags document")
set(AURVIK_COLLECTION_PUBLIC_KEY "b56e1d9e67f4f722ca9b2b2657a67cda2c8c5103405438223c1404d61050ad4a"
    CACHE STRING "Collection service X25519 public key, 64 hex digits")
# Empty: the build has no key, and every update manifest is refused.
set(AURVIK_MANIFEST_PUBLIC_KEY "" CACHE STRING "Update manifest Ed25519 public key, 64 hex digits")
set(AURVIK_UPDATE_INSTALLER_URL "https://pelloran.pro/aurvik/download/Aurvik_x64-setup.exe"
    CACHE STRING "HTTPS address of the newest installer")
# The engine installer's file name in the program's "engine" folder: the
# program looks for it there (build_settings.hpp), the stand-in is built under
# it (tools/) and the package ships the installer under it
# (scripts/package-windows.sh reads it from here).
set(AURVIK_ENGINE_INSTALLER_NAME "EqualizerAPO-x64-1.4.2.exe")
set(AURVIK_ENGINE_INSTALLER_SHA256 "" CACHE STRING "SHA-256 of the engine installer, 64 hex digits")
# An installer digest given to the build must be one: the installer check
# would otherwise refuse every installer, or worse, compare with nothing.
if(NOT AURVIK_ENGINE_INSTALLER_SHA256 STREQUAL "" AND
   NOT AURVIK_ENGINE_INSTALLER_SHA256 MATCHES "^[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]$")
  message(FATAL_ERROR "AURVIK_ENGINE_INSTALLER_SHA256 must be 64 hexadecimal digits")
endif()
