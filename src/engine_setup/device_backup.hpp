#pragma once
// Device effect backups: the two keys a change of a playback device touches
// (its FxProperties and the engine's child entry for it), taken before the
// change, kept once per device in the machine data folder and put back when
// the change fails, the sound breaks or the user asks for the original state.
// Also blocked.txt, the devices the engine was taken off again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_setup/blocked_list.hpp"
#include "engine_setup/device_attach.hpp"
#include "platform/registry.hpp"

namespace aurvik {

inline constexpr const char* BACKUP_FOLDER_NAME = "backup";
// In the backup folder while a set-up run changes devices (setup_journal.hpp).
inline constexpr const char* SETUP_JOURNAL_NAME = "setup-run.pending";

// One registry value as stored.
struct BackupEntry {
  std::string name;  // "" for the key's default value
  uint32_t type = 0; // 0..11
  std::vector<uint8_t> data;
  bool operator==(const BackupEntry&) const = default;
};

struct DeviceBackup {
  std::string id;
  std::optional<std::vector<BackupEntry>> fx;    // none: the key does not exist
  std::optional<std::vector<BackupEntry>> child; // none: the key does not exist
  // False when a key exists but could not be read: such a backup must not
  // stand for the device, so the caller leaves the device unchanged and it is
  // never saved (a restore from it would delete a key that existed).
  bool readable = true;
  bool operator==(const DeviceBackup&) const = default;
};

DeviceBackup read_device_backup(const std::string& id);
// Writes the backup file unless one exists for the device already (the first
// one is kept for good); an unreadable backup is never written. Failures are
// ignored.
void save_device_backup(const DeviceBackup& backup);
// The entries of a JSON array of [name, type, Base64 data]; none when the
// value is not an array. Unusable elements are skipped.
std::optional<std::vector<BackupEntry>> parse_backup_entries(const nlohmann::json& value);
TextStatus restore_device(const DeviceBackup& backup);
// The backup taken and stored right before the device is changed; none when
// it could not be read, and the device must then be left alone.
std::optional<DeviceBackup> take_device_backup(const std::string& id);
// Why a device was left alone when take_device_backup gave none.
inline constexpr const char* BACKUP_UNREADABLE = "its entries could not be read for a backup";
// Appends the ids not yet listed to blocked.txt, which is written whole. A
// list that is refused (read_blocked_file) is never replaced, and setup.log
// says why.
void add_blocked_devices(const std::vector<std::string>& ids);
// The ids of the backups that stand in `ids` (exact comparison), in the
// backups' order.
std::vector<std::string> backup_ids_among(const std::vector<DeviceBackup>& backups,
                                          const std::vector<std::string>& ids);

// --- helpers ----------------------------------------------------------------
// The key's values in enumeration order; values whose name is not valid text
// or whose type is above 11 are left out. None when they cannot be listed.
std::optional<std::vector<BackupEntry>> read_key_values(const platform::reg::Key& key);
nlohmann::json backup_entries_json(const std::optional<std::vector<BackupEntry>>& entries);
// {"child", "fx", "id"}: a backup file's content.
nlohmann::json device_backup_json(const DeviceBackup& backup);
// A backup from that content; none, with the reason, unless it is an object
// with a text id that names a device key (not empty, no backslash).
std::optional<DeviceBackup> device_backup_from_json(const nlohmann::json& doc, std::string& why);
// Puts a key under HKLM back to the entries; none deletes the key.
TextStatus restore_registry_key(const std::string& path,
                                const std::optional<std::vector<BackupEntry>>& entries);
// The id with every character but ASCII letters, digits, "-" and "." turned
// into "_", then ".json".
std::string backup_file_name(const std::string& id);
// The backup folder as a Windows path.
std::string backup_folder();
// The machine data folder and its backup folder, which users may only read,
// made with `make` (see refuse_admin_folder); none when backups may be
// written and read there, else the setup.log line that says why not.
std::optional<std::string> refuse_backup_folder(bool make);
// What an elevated run checks before its first step: the machine data folder
// made (or given its access list again), and with `backups` the backup folder
// looked at. None when the run may go on; else the line to log, and the run
// ends with its failure code.
std::optional<std::string> refuse_run_folders(bool backups);

// The backups on disk, for putting the devices back as they were before the
// program first touched them: every file of the backup folder whose content
// is a backup of the device its name stands for (a non-empty id without a
// backslash whose file name is this file's own). Every other file is skipped
// with a line in setup.log. In file-name order.
std::vector<DeviceBackup> read_backup_files();

} // namespace aurvik
