# What keeps the builds short: a 2-core machine builds the program, the fuzz
# build and the Windows build in the test command's time.
#
# - Precompiled headers (clang's builds; see AURVIK_PCH below). Reading
#   nlohmann/json.hpp is half of the compile time of a file that includes it,
#   and most of src/ does through its headers; the tests add GoogleTest and
#   gMock. One precompiled header serves every area of the core (all are
#   compiled with the same flags), one the tests.
# - Unity builds for the test executables: their files share the same heavy
#   headers and fixtures, so batches of them compile as one. A test file that
#   clashes with another in a batch (names of the same spelling at file scope,
#   in anonymous namespaces, or a macro left defined) is better fixed by a more
#   specific name; else it is listed in AURVIK_TESTS_COMPILED_ALONE
#   (tests/CMakeLists.txt) and compiled alone.
# - Line tables instead of full debug information: backtraces and the
#   sanitizers' reports name the lines from them, and nothing in a test run
#   reads more. Full information cost a fifth of the compile time; a debugging
#   session asks for it with -DAURVIK_FULL_DEBUG_INFO=ON.
#
# -DAURVIK_PCH=OFF and -DAURVIK_UNITY=OFF build without the first two, to
# check that each file includes what it uses.
# On by default for clang (the fuzz build) alone: the headers GCC 12 precompiles
# lose their mark as system headers, and its -Warray-bounds then finds faults in
# std::string's inlined copies in our files, which -Werror makes errors. GCC
# also reads its 100 MB header in full for every file, about 3 s on a loaded
# machine: a file that does not use nlohmann-json gets slower.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_aurvik_pch_default ON)
else()
  set(_aurvik_pch_default OFF)
endif()
option(AURVIK_PCH "Precompile the heavy headers (nlohmann-json, GoogleTest)" ${_aurvik_pch_default})
option(AURVIK_UNITY "Compile the test executables' files in batches" ON)
set(AURVIK_UNITY_BATCH 8 CACHE STRING "Test files compiled together in one unity batch")
option(AURVIK_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo and Debug builds" OFF)

if(NOT AURVIK_FULL_DEBUG_INFO AND NOT MSVC)
  # After CMAKE_CXX_FLAGS_<CONFIG>'s -g on the command line, so this level wins.
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endif()

# aurvik_precompile(TARGET HEADER...): the target precompiles these headers
# for its C++ files.
function(aurvik_precompile target)
  if(NOT AURVIK_PCH)
    return()
  endif()
  set(headers "")
  foreach(h ${ARGN})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# aurvik_precompile_like(TARGET FROM): the target takes FROM's precompiled
# header instead of building its own. Both must be compiled with the same
# flags; the compiler reads the headers as text where they differ (GCC), so
# only clang's builds must keep them alike.
function(aurvik_precompile_like target from)
  if(AURVIK_PCH AND NOT target STREQUAL from)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
