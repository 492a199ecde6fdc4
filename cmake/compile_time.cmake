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
# - Unity builds of the program's own libraries too (the core's areas, the
#   platform, the shell, the desktop application) in the Windows build, where
#   each file otherwise reads <windows.h>, nlohmann-json and most of the
#   standard library again for a few hundred lines of its own: in batches they
#   took under half the CPU. A batch is optimised as the files alone are (-O2).
#   The same rule as for the tests: a name that two files of one library both
#   define at file scope gets a more specific spelling, or the file is named
#   in aurvik_unity_library's call and compiled alone.
#
# -DAURVIK_PCH=OFF and -DAURVIK_UNITY=OFF build without precompiled headers
# and without any unity batch, to check that each file includes what it uses.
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
option(AURVIK_UNITY "Compile the test executables' files (and in the Windows build the program's libraries) in batches" ON)
set(AURVIK_UNITY_BATCH 8 CACHE STRING "Test files compiled together in one unity batch")
# Off for the Linux builds: clang-tidy (scripts/lint.sh) reads the program's
# files through the Linux build's compile_commands.json, which would name
# batches in their place.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(_aurvik_unity_libraries_default ON)
else()
  set(_aurvik_unity_libraries_default OFF)
endif()
option(AURVIK_UNITY_LIBRARIES "Compile the program's own libraries' files in batches"
       ${_aurvik_unity_libraries_default})
set(AURVIK_UNITY_LIBRARY_BATCH 8 CACHE STRING "Library files compiled together in one unity batch")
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

# aurvik_unity_library(TARGET [ALONE FILE...]): the target's files compile in
# unity batches when AURVIK_UNITY_LIBRARIES is on; each FILE (a path as the
# target names it) is compiled by itself.
function(aurvik_unity_library target)
  if(NOT AURVIK_UNITY OR NOT AURVIK_UNITY_LIBRARIES)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALONE")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${AURVIK_UNITY_LIBRARY_BATCH})
  # A type of a file's anonymous namespace in a member of another of its
  # types is no fault when the file is a batch's included file.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  if(arg_ALONE)
    set_source_files_properties(${arg_ALONE} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
