#pragma once
// The descriptor behind a held file, for starting a process from it.
#include "platform/file_io.hpp"

namespace sim {

// -1 when the file is not open.
int held_file_fd(const platform::HeldFile& file);

} // namespace sim
