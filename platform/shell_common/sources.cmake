# What both shells compile alike, each into its own objects: the frame's
# files include the shell's own shell_state.hpp, found on its include path.
set(_common ${CMAKE_CURRENT_LIST_DIR})
set(AURVIK_SHELL_COMMON_SOURCES ${_common}/autostart.cpp ${_common}/page_messages.cpp
    ${_common}/bridge_script.cpp ${_common}/shell_steps.cpp ${_common}/shell_frame.cpp)
