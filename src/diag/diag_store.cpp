#include "diag/diag_store.hpp"

#include "common/data_files.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

// diag.json stays small (a few KiB); a file far past that is not ours.
constexpr size_t DIAG_STORE_MAX_BYTES = 16 * 1024 * 1024;
constexpr const char* DIAG_STORE_FILE = "diag.json";

} // namespace

std::optional<fs::path> diag_store_path(const platform::AppHandle& app) {
  return common::data_file_path(app, DIAG_STORE_FILE);
}

Stored load_diag_store(const platform::AppHandle& app) {
  auto text = common::read_data_file(app, DIAG_STORE_FILE, DIAG_STORE_MAX_BYTES);
  if (!text)
    return {};
  auto parsed = parse_stored(*text);
  if (!parsed)
    return {};
  return std::move(parsed).value();
}

void save_diag_store(const platform::AppHandle& app, const Stored& stored) {
  (void)common::write_data_file(app, DIAG_STORE_FILE, stored_json(stored));
}

std::mutex& diag_store_mutex() {
  // Never destroyed: background threads may still hold it while the process ends.
  static std::mutex* m = new std::mutex;
  return *m;
}

} // namespace aurvik
