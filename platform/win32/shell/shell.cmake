# The desktop shell on Win32 and Microsoft Edge WebView2 (the shell seam that
# platform/gtk fills on Linux). The program links aurvik_shell, whose web view
# is WebView2; the Windows tests' build of it puts their own web view beside
# the same objects (aurvik_shell_test_page, tests/win32/CMakeLists.txt).
add_subdirectory(${PROJECT_SOURCE_DIR}/context ${PROJECT_BINARY_DIR}/context)
set(_shell ${CMAKE_CURRENT_LIST_DIR})
file(GLOB _shell_sources CONFIGURE_DEPENDS ${_shell}/*_win32.cpp)
list(REMOVE_ITEM _shell_sources ${_shell}/webview2_win32.cpp)
# What the GTK shell does alike.
include(${PROJECT_SOURCE_DIR}/platform/shell_common/sources.cmake)
add_library(aurvik_shell_objects OBJECT ${_shell_sources} ${AURVIK_SHELL_COMMON_SOURCES})
aurvik_unity_library(aurvik_shell_objects)
target_include_directories(aurvik_shell_objects PUBLIC ${_shell} ${PROJECT_SOURCE_DIR}/platform/win32
                           ${PROJECT_SOURCE_DIR}/platform/shell_common)
target_link_libraries(aurvik_shell_objects PUBLIC aurvik_platform)
set(_shell_system_libs user32 gdi32 shell32 ole32 advapi32)

add_library(aurvik_shell STATIC $<TARGET_OBJECTS:aurvik_shell_objects> ${_shell}/webview2_win32.cpp)
# mingw-w64 ships no EventToken.h, which the SDK's header includes.
target_include_directories(aurvik_shell PRIVATE ${_shell} ${PROJECT_SOURCE_DIR}/platform/win32
                           ${PROJECT_SOURCE_DIR}/platform/shell_common ${_shell}/sdk_shim)
target_include_directories(aurvik_shell SYSTEM PRIVATE ${AURVIK_WEBVIEW2_INCLUDE})
target_link_libraries(aurvik_shell PUBLIC aurvik_platform ${_shell_system_libs})
