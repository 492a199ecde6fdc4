#include "common/files.hpp"

#include <atomic>
#include <cctype>
#include <cstdio>

#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/random.hpp"
#include "platform/time.hpp"

namespace fs = std::filesystem;

namespace common {

std::optional<std::string> read_file(const fs::path& path, size_t max_bytes) {
  auto bytes = platform::read_whole_file(path, max_bytes);
  if (!bytes)
    return std::nullopt;
  return std::move(*bytes);
}

namespace {

constexpr std::string_view TEMPORARY_TAIL = ".aurvik-tmp";
constexpr size_t TEMPORARY_HEX = 16;

// A name no other writer draws: random where the system delivers, else the
// process, a counter and the clock, so a retry after a clash differs anyway.
std::string unique_hex() {
  uint64_t v = 0;
  if (!platform::os_random(reinterpret_cast<uint8_t*>(&v), sizeof v)) {
    static std::atomic<uint64_t> counter{0};
    v = (uint64_t(platform::current_pid()) << 40) ^ (counter.fetch_add(1) << 20) ^
        platform::monotonic_ms();
  }
  char out[TEMPORARY_HEX + 1];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
  return out;
}

} // namespace

bool is_whole_write_temporary(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.size() <= TEMPORARY_TAIL.size() + TEMPORARY_HEX + 1 || !name.ends_with(TEMPORARY_TAIL))
    return false;
  const size_t dot = name.size() - TEMPORARY_TAIL.size() - TEMPORARY_HEX - 1;
  if (name[dot] != '.')
    return false;
  for (size_t i = dot + 1; i < dot + 1 + TEMPORARY_HEX; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

platform::OsStatus write_file_whole(const fs::path& path, std::string_view bytes,
                                    const WholeWrite& how) {
  constexpr int ATTEMPTS = 8;
  for (int attempt = 0;; ++attempt) {
    fs::path tmp = path;
    tmp += "." + unique_hex() + std::string(TEMPORARY_TAIL);
    auto written = platform::write_new_file(tmp, bytes, how.access_like);
    if (!written) {
      // A name another writer holds is theirs: worth a new draw, never ours
      // to remove.
      if (written.error().code == platform::ERROR_FILE_EXISTS_CODE) {
        if (attempt + 1 < ATTEMPTS)
          continue;
        return written;
      }
      // Any other failure may come after the file was made (a full disk
      // fails the write, not the create): what was made goes, or each failed
      // write would leave one more empty temporary behind.
      (void)platform::delete_file(tmp);
      return written;
    }
    auto placed =
        how.only_new ? platform::rename_new(tmp, path) : platform::rename_replacing(tmp, path);
    if (!placed)
      (void)platform::delete_file(tmp);
    return placed;
  }
}

void remove_whole_write_temporaries(const fs::path& folder) {
  for (const fs::path& entry : platform::list_folder(folder).value_or({}))
    if (is_whole_write_temporary(entry) &&
        platform::target_kind(entry) != platform::PathKind::Folder)
      (void)platform::delete_file(entry);
}

platform::OsResult<MachineLock> MachineLock::take(const std::string& name, uint64_t timeout_ms) {
  auto mutex = platform::create_named_mutex(name);
  if (!mutex)
    return platform::fail(mutex.error());
  switch (mutex->wait(timeout_ms)) {
  case platform::WaitResult::Acquired:
  case platform::WaitResult::Abandoned:
    return MachineLock(std::move(*mutex));
  case platform::WaitResult::Timeout:
    return platform::os_fail(platform::WAIT_TIMEOUT_CODE);
  case platform::WaitResult::Failed:
    break;
  }
  return platform::os_fail(platform::ERROR_INVALID_HANDLE_CODE);
}

platform::OsResult<MachineLock> hold_folder_writes(const std::string& mutex_name,
                                                   const std::vector<fs::path>& folders,
                                                   uint64_t timeout_ms) {
  auto lock = MachineLock::take(mutex_name, timeout_ms);
  if (!lock)
    return lock;
  for (const fs::path& folder : folders)
    remove_whole_write_temporaries(folder);
  return lock;
}

} // namespace common
