#include "report/install_id_reader.hpp"

#include "common/files.hpp"
#include "common/json_strict.hpp"
#include "platform/env.hpp"

namespace aurvik {
namespace {

constexpr size_t INSTALL_ID_BYTES = 36;
// install.json holds two short members; anything this large is not ours.
constexpr size_t INSTALL_FILE_MAX = 64 * 1024;

} // namespace

std::optional<std::string> read_install_id(const platform::AppHandle& app) {
  if (!app || app->data_dir.empty())
    return std::nullopt;
  auto bytes =
      common::read_file(platform::host_path(app->data_dir) / "install.json", INSTALL_FILE_MAX);
  if (!bytes)
    return std::nullopt;
  auto doc = common::parse_strict(*bytes);
  if (!doc || !doc->is_object())
    return std::nullopt;
  auto it = doc->find("id");
  if (it == doc->end() || !it->is_string())
    return std::nullopt;
  std::string id = it->get<std::string>();
  if (id.size() != INSTALL_ID_BYTES)
    return std::nullopt;
  return id;
}

} // namespace aurvik
