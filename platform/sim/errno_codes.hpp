#pragma once
// The Windows error code a failed POSIX call stands for, so a stand-in fails
// with the same code as the system call it replaces.
#include <cstdint>

namespace sim {

uint32_t windows_code_for_errno(int err);

} // namespace sim
