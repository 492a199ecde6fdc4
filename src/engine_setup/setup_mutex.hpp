#pragma once
// The named mutex through which the set-up, removal and repair runs exclude
// each other across processes.
#include <cstdint>
#include <optional>

#include "common/files.hpp"

namespace aurvik {

inline constexpr const char* SETUP_MUTEX_NAME = "Global\\AurvikEngineSetup";
inline constexpr uint64_t SETUP_MUTEX_WAIT_MS = 120000;

// Waits for the set-up mutex: the lock, held until it goes (at the end of the
// caller's run), or none when another process kept the mutex for the whole
// wait or it could not be made. An abandoned mutex counts as held.
std::optional<common::MachineLock> setup_mutex();

} // namespace aurvik
