#include "diag/diag_store.hpp"

#include "common/files.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

// diag.json stays small (a few KiB); a file far past that is not ours.
constexpr size_t DIAG_STORE_MAX_BYTES = 16 * 1024 * 1024;

} // namespace

std::optional<fs::path> diag_store_path(const platform::AppHandle& app) {
  if (!app || app->data_dir.empty())
    return std::nullopt;
  return platform::host_path(app->data_dir) / "diag.json";
}

Stored load_diag_store(const platform::AppHandle& app) {
  auto path = diag_store_path(app);
  if (!path)
    return {};
  auto text = common::read_file(*path, DIAG_STORE_MAX_BYTES);
  if (!text)
    return {};
  auto parsed = parse_stored(*text);
  if (!parsed)
    return {};
  return std::move(parsed).value();
}

void save_diag_store(const platform::AppHandle& app, const Stored& stored) {
  auto path = diag_store_path(app);
  if (!path)
    return;
  (void)platform::create_folders(path->parent_path());
  (void)common::write_file_whole(*path, stored_json(stored));
}

std::mutex& diag_store_mutex() {
  // Never destroyed: background threads may still hold it while the process ends.
  static std::mutex* m = new std::mutex;
  return *m;
}

} // namespace aurvik
