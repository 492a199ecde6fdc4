#include "engine_setup/device_backup.hpp"

#include <algorithm>
#include <filesystem>

#include "common/ascii.hpp"
#include "common/base64.hpp"
#include "common/files.hpp"
#include "common/json_strict.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/setup_log.hpp"
#include "platform/env.hpp"
#include "platform/error.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace fs = std::filesystem;
namespace reg = platform::reg;
using nlohmann::json;

namespace aurvik {
namespace {

constexpr uint32_t READ = reg::KEY_READ_ACCESS;
constexpr uint32_t HIGHEST_VALUE_TYPE = 11;
// A backup holds two keys' values; anything far larger was not written by us.
constexpr size_t BACKUP_FILE_MAX_BYTES = 16 * 1024 * 1024;

// One key of a backup: its values, none when it does not exist, or a failure
// when it exists but cannot be read.
struct KeyRead {
  std::optional<std::vector<BackupEntry>> entries;
  bool readable = true;
};

KeyRead read_backup_key(const std::string& path) {
  auto key = open_hklm_key(path, READ);
  if (!key)
    return {std::nullopt, key.error().code == platform::ERROR_FILE_NOT_FOUND_CODE};
  auto entries = read_key_values(*key);
  const bool listed = entries.has_value();
  return {std::move(entries), listed};
}

// Restored as stored, but for the types a file's reader has no business
// writing back as such: they become plain bytes.
uint32_t restored_type(uint64_t type) {
  switch (type) {
  case reg::REG_NONE_TYPE:
  case reg::REG_SZ_TYPE:
  case reg::REG_EXPAND_SZ_TYPE:
  case reg::REG_BINARY_TYPE:
  case reg::REG_DWORD_TYPE:
  case reg::REG_MULTI_SZ_TYPE:
  case reg::REG_QWORD_TYPE:
    return uint32_t(type);
  default:
    return reg::REG_BINARY_TYPE;
  }
}

std::string parent_of(const std::string& path) {
  const size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
std::string last_of(const std::string& path) {
  const size_t cut = path.rfind('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::optional<DeviceBackup> backup_from_file(const fs::path& file, std::string& why) {
  // What a restore writes into the registry is read only from a file of our
  // own, never through a link planted in its place.
  auto text = platform::read_plain_file(file, BACKUP_FILE_MAX_BYTES);
  if (!text) {
    why = text.error().text();
    return std::nullopt;
  }
  auto doc = common::parse_strict(*text);
  if (!doc) {
    why = "not a JSON object";
    return std::nullopt;
  }
  auto b = device_backup_from_json(*doc, why);
  // A file stands only for the device it is named after.
  if (b && backup_file_name(b->id) != file.filename().string()) {
    why = "its id does not belong to its file name";
    return std::nullopt;
  }
  return b;
}

} // namespace

std::optional<std::vector<BackupEntry>> read_key_values(const reg::Key& key) {
  auto values = reg::enum_values(key);
  if (!values)
    return std::nullopt;
  std::vector<BackupEntry> out;
  out.reserve(values->size());
  for (auto& entry : *values) {
    if (!entry)
      continue; // a value that does not enumerate is not saved
    reg::NamedValue& v = *entry;
    if (v.value.type > HIGHEST_VALUE_TYPE || platform::sanitize_utf8(v.name) != v.name)
      continue;
    out.push_back(BackupEntry{std::move(v.name), v.value.type, std::move(v.value.data)});
  }
  return out;
}

DeviceBackup read_device_backup(const std::string& id) {
  DeviceBackup b;
  b.id = id;
  KeyRead fx = read_backup_key(fx_properties_path(id));
  KeyRead child = read_backup_key(child_entry_path(id));
  b.fx = std::move(fx.entries);
  b.child = std::move(child.entries);
  b.readable = fx.readable && child.readable;
  return b;
}

json backup_entries_json(const std::optional<std::vector<BackupEntry>>& entries) {
  if (!entries)
    return nullptr;
  json out = json::array();
  for (const BackupEntry& e : *entries)
    out.push_back(json::array({e.name, e.type, base64_encode(e.data)}));
  return out;
}

json device_backup_json(const DeviceBackup& backup) {
  json doc = json::object();
  doc["id"] = backup.id;
  doc["fx"] = backup_entries_json(backup.fx);
  doc["child"] = backup_entries_json(backup.child);
  return doc;
}

std::optional<DeviceBackup> device_backup_from_json(const json& doc, std::string& why) {
  if (!doc.is_object()) {
    why = "not a JSON object";
    return std::nullopt;
  }
  auto id = doc.find("id");
  if (id == doc.end() || !id->is_string()) {
    why = "no text id";
    return std::nullopt;
  }
  DeviceBackup b;
  b.id = id->get<std::string>();
  // The id decides which keys a restore rewrites: it must be a device key's
  // name, or a planted file could reach any key of the machine.
  if (b.id.empty() || b.id.find('\\') != std::string::npos) {
    why = "its id is no device key's name";
    return std::nullopt;
  }
  auto member = [&](const char* name) {
    auto it = doc.find(name);
    return it == doc.end() ? std::nullopt : parse_backup_entries(*it);
  };
  b.fx = member("fx");
  b.child = member("child");
  return b;
}

std::string backup_file_name(const std::string& id) {
  std::string name;
  const std::u16string units = platform::utf8_to_utf16(id);
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                      u == '-' || u == '.';
    name.push_back(keep ? char(u) : '_');
    // One character, one "_": a surrogate pair is one character.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF)
      ++i;
  }
  return name + ".json";
}

std::string backup_folder() { return join_windows_path(machine_data_dir(), BACKUP_FOLDER_NAME); }

std::optional<std::string> refuse_backup_folder(bool make) {
  if (auto why = refuse_machine_folder(make))
    return why;
  return refuse_admin_folder("backup folder", backup_folder(), platform::FolderUsers::Read, make);
}

std::optional<std::string> refuse_run_folders(bool backups) {
  if (auto why = refuse_machine_folder(true))
    return why;
  return backups ? refuse_backup_folder(false) : std::nullopt;
}

void save_device_backup(const DeviceBackup& backup) {
  if (!backup.readable)
    return;
  // A backup is written only into a folder of our own: through a link there
  // it would land wherever the link points.
  if (refuse_backup_folder(true))
    return;
  const fs::path folder = platform::host_path(backup_folder());
  const fs::path path = folder / backup_file_name(backup.id);
  if (platform::path_kind(path) != platform::PathKind::Missing)
    return; // the first backup of a device is kept for good
  const json doc = device_backup_json(backup);
  // Whole or not at all, and only where nothing stands: a run stopped midway
  // must not leave a torn file that would stand for the device for good, and
  // a backup that appeared meanwhile is not replaced.
  (void)write_machine_data_file(path, common::dump_compact(doc),
                                {.only_new = true, .access_like = {}});
}

std::optional<std::vector<BackupEntry>> parse_backup_entries(const json& value) {
  if (!value.is_array())
    return std::nullopt;
  std::vector<BackupEntry> out;
  for (const json& e : value) {
    if (!e.is_array() || e.size() < 3 || !e[0].is_string() || !e[2].is_string())
      continue;
    auto type = common::as_u64(e[1]);
    if (!type)
      continue;
    auto data = base64_decode(e[2].get_ref<const std::string&>());
    if (!data)
      continue;
    out.push_back(BackupEntry{e[0].get<std::string>(), restored_type(*type), std::move(*data)});
  }
  return out;
}

TextStatus restore_registry_key(const std::string& path,
                                const std::optional<std::vector<BackupEntry>>& entries) {
  if (!entries) {
    if (auto parent = open_hklm_key(parent_of(path), reg::KEY_READ_ACCESS))
      (void)reg::delete_tree(*parent, last_of(path));
    return {};
  }
  auto key = reg::create_key(reg::Hive::LocalMachine, path,
                             reg::KEY_READ_ACCESS | reg::KEY_SET_VALUE_ACCESS |
                                 reg::KEY_WOW64_64KEY_ACCESS);
  if (!key)
    return platform::fail(key.error().text());
  if (auto current = read_key_values(*key)) {
    auto in_entries = [&](const BackupEntry& v) {
      return std::any_of(entries->begin(), entries->end(), [&](const BackupEntry& e) {
        return common::ascii_iequals(e.name, v.name);
      });
    };
    std::vector<const BackupEntry*> kept;
    for (const BackupEntry& v : *current) {
      if (in_entries(v))
        kept.push_back(&v);
      else
        (void)reg::delete_value(*key, v.name);
    }
    // A rewritten value keeps its place and a new one goes last, so values
    // kept out of the saved order would come back in another order: from the
    // first one out of place they are deleted too and written afresh.
    size_t in_place = 0;
    while (in_place < kept.size() && in_place < entries->size() &&
           common::ascii_iequals(kept[in_place]->name, (*entries)[in_place].name))
      ++in_place;
    for (size_t i = in_place; i < kept.size(); ++i)
      (void)reg::delete_value(*key, kept[i]->name);
  }
  for (const BackupEntry& e : *entries)
    if (auto st = reg::set_value(*key, e.name, e.type, e.data); !st)
      return platform::fail(st.error().text());
  return {};
}

TextStatus restore_device(const DeviceBackup& backup) {
  TextStatus fx = restore_registry_key(fx_properties_path(backup.id), backup.fx);
  TextStatus child = restore_registry_key(child_entry_path(backup.id), backup.child);
  if (!fx)
    return fx;
  return child;
}

std::optional<DeviceBackup> take_device_backup(const std::string& id) {
  DeviceBackup backup = read_device_backup(id);
  if (!backup.readable)
    return std::nullopt;
  save_device_backup(backup);
  return backup;
}

void add_blocked_devices(const std::vector<std::string>& ids) {
  if (refuse_machine_folder(true))
    return;
  BlockedFile file = read_blocked_file();
  if (file.refused) {
    // A link at the name is neither read through nor replaced (the list it
    // stands for is not ours to rewrite), and a list that cannot be read is
    // never replaced by a shorter one; but without a word every later set-up
    // would put the engine back on these devices unexplained.
    setup_log(*file.refused);
    return;
  }
  // Lines are kept as bytes: ids in a file that is not UTF-8 stay as they
  // stand rather than lost.
  std::vector<std::string>& list = file.lines;
  for (const std::string& id : ids)
    if (std::find(list.begin(), list.end(), id) == list.end())
      list.push_back(id);
  (void)write_machine_data_file(platform::host_path(blocked_file_path()), blocked_file_text(list));
}

std::vector<std::string> backup_ids_among(const std::vector<DeviceBackup>& backups,
                                          const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const DeviceBackup& b : backups)
    if (std::find(ids.begin(), ids.end(), b.id) != ids.end())
      out.push_back(b.id);
  return out;
}

std::vector<DeviceBackup> read_backup_files() {
  if (refuse_backup_folder(false))
    return {}; // what lies behind a link is not a backup of ours
  const fs::path folder = platform::host_path(backup_folder());
  std::vector<fs::path> files;
  for (const fs::path& file : platform::list_folder(folder).value_or({}))
    // A stopped write is never a backup, nor is a running set-up's journal.
    if (!common::is_whole_write_temporary(file) && file.filename() != SETUP_JOURNAL_NAME)
      files.push_back(file);
  std::sort(files.begin(), files.end());
  std::vector<DeviceBackup> out;
  for (const fs::path& file : files) {
    std::string why;
    if (auto b = backup_from_file(file, why))
      out.push_back(std::move(*b));
    else
      setup_log("backup " + file.filename().string() + " skipped: " + why);
  }
  return out;
}

} // namespace aurvik
