#include "report/install_record.hpp"

#include <array>

#include "common/data_files.hpp"
#include "common/hex_text.hpp"
#include "common/json_strict.hpp"
#include "report/random_bytes.hpp"

namespace aurvik {
namespace {

// install.json holds two short members; anything this large is not ours.
constexpr size_t INSTALL_FILE_MAX = 64 * 1024;
constexpr const char* INSTALL_FILE = "install.json";

std::optional<common::json> read_install_json(const platform::AppHandle& app) {
  auto bytes = common::read_data_file(app, INSTALL_FILE, INSTALL_FILE_MAX);
  if (!bytes)
    return std::nullopt;
  auto doc = common::parse_strict(*bytes);
  if (!doc || !doc->is_object())
    return std::nullopt;
  return doc;
}

} // namespace

std::optional<InstallRecord> read_install_record(const platform::AppHandle& app) {
  auto doc = read_install_json(app);
  if (!doc)
    return std::nullopt;
  InstallRecord record;
  auto id = doc->find("id");
  if (id != doc->end() && id->is_string() &&
      id->get_ref<const std::string&>().size() == INSTALL_ID_BYTES)
    record.id = id->get<std::string>();
  auto sent = doc->find("sent");
  record.sent = sent != doc->end() && sent->is_boolean() && sent->get<bool>();
  return record;
}

std::optional<std::string> read_install_id(const platform::AppHandle& app) {
  auto record = read_install_record(app);
  if (!record || record->id.empty())
    return std::nullopt;
  return record->id;
}

bool write_install_record(const platform::AppHandle& app, const InstallRecord& record) {
  common::ordered_json doc = {{"id", record.id}, {"sent", record.sent}};
  // Whole or not at all: a record torn by a stopped program would cost the
  // install its id, and the next start would count a new install.
  return common::write_data_file(app, INSTALL_FILE, common::dump_compact(doc));
}

std::optional<std::string> make_install_id() {
  std::array<uint8_t, 16> b{};
  if (!random_bytes(b.data(), b.size()))
    return std::nullopt;
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  const std::string hex = common::hex_lower(b);
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
         hex.substr(16, 4) + '-' + hex.substr(20);
}

std::mutex& install_record_mutex() {
  static auto* m = new std::mutex; // never destroyed: ping threads may outlive main
  return *m;
}

} // namespace aurvik
