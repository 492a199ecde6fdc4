#include "engine_setup/engine_files.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

// A writer holds the engine files for a few milliseconds; a wait this long
// means the holder hangs, and the write fails rather than hang too.
constexpr uint64_t ENGINE_FILES_WAIT_MS = 10000;

} // namespace

platform::Status<std::string> write_file_replacing(const fs::path& target, std::string_view bytes) {
  if (auto written = common::write_file_whole(target, bytes); !written)
    return platform::fail(written.error().text());
  return {};
}

platform::Result<common::MachineLock, std::string> hold_engine_files(const fs::path& folder) {
  auto lock = common::MachineLock::take(ENGINE_FILES_MUTEX, ENGINE_FILES_WAIT_MS);
  if (!lock)
    return platform::fail(lock.error().text());
  // No other writer is inside the folder now: what temporaries lie there were
  // left by writers that were stopped.
  common::remove_whole_write_temporaries(folder);
  return std::move(*lock);
}

} // namespace aurvik
