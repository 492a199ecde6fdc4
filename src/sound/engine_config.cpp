#include "sound/engine_config.hpp"

#include <cmath>

#include "common/files.hpp"
#include "common/unicode_space.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "sound/db_value.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

constexpr float PREAMP_MIN_DB = -48.0f, PREAMP_MAX_DB = 20.0f;
constexpr float GAIN_MIN_DB = -30.0f, GAIN_MAX_DB = 30.0f;
// The user's config.txt is read whole to be kept; a larger one is refused
// rather than cut.
constexpr size_t USER_CONFIG_MAX_BYTES = 64 * 1024 * 1024;

bool in_range(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

platform::Unexpected<std::string> fail_with(const platform::OsError& e) {
  return platform::fail(e.text());
}

platform::Status<std::string> check_line(std::string_view line) {
  line = common::trim_unicode_space(line);
  constexpr std::string_view PREAMP = "Preamp:";
  if (line.starts_with(PREAMP)) {
    auto db = parse_db_value(line.substr(PREAMP.size()));
    if (!db)
      return platform::fail(std::string("bad preamp"));
    if (!in_range(*db, PREAMP_MIN_DB, PREAMP_MAX_DB))
      return platform::fail(std::string("preamp out of range"));
  }
  constexpr std::string_view GAIN = " Gain ";
  if (auto at = line.find(GAIN); at != std::string_view::npos) {
    auto words = common::split_unicode_space(line.substr(at + GAIN.size()));
    auto db = words.empty() ? std::nullopt : parse_db_value(words.front());
    if (!db)
      return platform::fail(std::string("bad gain"));
    if (!in_range(*db, GAIN_MIN_DB, GAIN_MAX_DB))
      return platform::fail(std::string("gain out of range"));
  }
  return {};
}

bool is_missing(const platform::OsError& e) {
  return e.code == platform::ERROR_FILE_NOT_FOUND_CODE ||
         e.code == platform::ERROR_PATH_NOT_FOUND_CODE;
}

// Keeps the user's own config.txt once, before the header replaces it. The
// copy appears whole or not at all, and only where nothing stands yet, so an
// earlier copy is never replaced and "a copy exists" always means the user's
// text is safe in it, however a writer before was stopped. It is as private
// as the user's file.
platform::Status<std::string> keep_user_config(const fs::path& folder, const std::string& content) {
  if (content.empty())
    return {};
  auto written =
      common::write_file_whole(folder / ENGINE_USER_BACKUP_FILE, content,
                               {.only_new = true, .access_like = folder / ENGINE_MAIN_FILE});
  if (written || written.error().code == platform::ERROR_ALREADY_EXISTS_CODE)
    return {};
  return fail_with(written.error());
}

} // namespace

platform::Status<std::string> check_engine_config(std::string_view text) {
  if (text.size() > ENGINE_CONFIG_MAX_BYTES)
    return platform::fail(std::string("config too large"));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    auto checked = check_line(text.substr(start, end - start));
    if (!checked)
      return checked;
    start = end + 1;
  }
  return {};
}

platform::Status<std::string> write_engine_config(std::string_view text, bool* include_written) {
  if (auto checked = check_engine_config(text); !checked)
    return checked;
  auto dir = engine_config_dir();
  if (!dir)
    return platform::fail(std::string("engine not installed"));
  const fs::path folder = platform::host_path(*dir);
  auto held = hold_engine_files({folder});
  if (!held)
    return platform::fail(held.error());

  if (auto written = write_file_replacing(folder / ENGINE_INCLUDE_FILE, text); !written)
    return written;
  if (include_written)
    *include_written = true;

  const fs::path main_file = folder / ENGINE_MAIN_FILE;
  std::string current;
  if (auto read = platform::read_whole_file(main_file, USER_CONFIG_MAX_BYTES)) {
    current = std::move(*read);
  } else if (!is_missing(read.error())) {
    // What cannot be read cannot be kept: leave the user's file alone.
    return fail_with(read.error());
  }
  if (current == MANAGED_CONFIG_HEADER)
    return {};
  if (auto kept = keep_user_config(folder, current); !kept)
    return kept;
  return write_file_replacing(main_file, MANAGED_CONFIG_HEADER);
}

std::mutex& config_write_lock() {
  // Never destroyed: a task may still hold it while the process ends.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

} // namespace aurvik
