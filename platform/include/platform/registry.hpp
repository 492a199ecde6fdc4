#pragma once
// The registry: hives, keys in the 64-bit view, typed values as raw bytes, key
// owners and access lists, change notification.
//
// Names and paths are UTF-8 texts here; values keep Windows' types and bytes
// exactly (strings are UTF-16LE, normally with a terminating zero), so a value
// of any shape that Windows can hold can be written and read back.
#include "platform/error.hpp"
#include "platform/security.hpp"
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::reg {

enum class Hive { LocalMachine, CurrentUser, Users };

// Value types, with Windows' numbers.
enum : uint32_t {
  REG_NONE_TYPE = 0,
  REG_SZ_TYPE = 1,
  REG_EXPAND_SZ_TYPE = 2,
  REG_BINARY_TYPE = 3,
  REG_DWORD_TYPE = 4,
  REG_DWORD_BIG_ENDIAN_TYPE = 5,
  REG_LINK_TYPE = 6,
  REG_MULTI_SZ_TYPE = 7,
  REG_QWORD_TYPE = 11,
};

// Access rights, with Windows' numbers.
enum : uint32_t {
  KEY_QUERY_VALUE_ACCESS = 0x0001,
  KEY_SET_VALUE_ACCESS = 0x0002,
  KEY_CREATE_SUB_KEY_ACCESS = 0x0004,
  KEY_ENUMERATE_SUB_KEYS_ACCESS = 0x0008,
  KEY_NOTIFY_ACCESS = 0x0010,
  KEY_CREATE_LINK_ACCESS = 0x0020,
  KEY_WOW64_64KEY_ACCESS = 0x0100,
  DELETE_ACCESS = 0x00010000,
  READ_CONTROL_ACCESS = 0x00020000,
  WRITE_DAC_ACCESS = 0x00040000,
  WRITE_OWNER_ACCESS = 0x00080000,
  KEY_READ_ACCESS = 0x00020019,
  KEY_WRITE_ACCESS = 0x00020006,
  KEY_ALL_ACCESS_ACCESS = 0x000F003F,
};

struct Value {
  uint32_t type = REG_NONE_TYPE;
  std::vector<uint8_t> data;
};
struct NamedValue {
  std::string name; // as stored
  Value value;
};

// An open key: where it is, what access it was opened with, and the handle it
// owns. A key moves but is never copied; destroying it closes the handle, and
// a moved-from key is no longer valid. A key whose key was deleted meanwhile
// fails with ERROR_KEY_DELETED.
class Key {
public:
  Key();
  ~Key();
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  Hive hive() const { return hive_; }
  const std::string& path() const { return path_; } // as asked for, backslash-separated
  uint32_t access() const { return access_; }
  bool valid() const { return handle_ != nullptr; }

  struct Handle; // the backend's own, released with the key

private:
  friend struct KeyAccess;
  Hive hive_ = Hive::LocalMachine;
  std::string path_;
  uint32_t access_ = 0;
  std::unique_ptr<Handle> handle_;
};

// RegOpenKeyExW: ERROR_FILE_NOT_FOUND when it does not exist, ERROR_ACCESS_DENIED
// when the key's access list does not grant the access to the token.
OsResult<Key> open_key(Hive hive, const std::string& path, uint32_t access);
OsResult<Key> open_key(const Key& parent, const std::string& subpath, uint32_t access);
// RegCreateKeyExW: opens, or creates with every missing key on the path
// (creating needs KEY_CREATE_SUB_KEY on the parent). `created` tells which.
OsResult<Key> create_key(Hive hive, const std::string& path, uint32_t access,
                         bool* created = nullptr);
OsResult<Key> create_key(const Key& parent, const std::string& subpath, uint32_t access,
                         bool* created = nullptr);

// RegQueryValueExW (needs KEY_QUERY_VALUE). "" names the default value.
OsResult<Value> query_value(const Key& key, const std::string& name);
// Reads a REG_SZ / REG_EXPAND_SZ value as UTF-8 text: the data up to its first
// zero unit (a missing terminator is tolerated). Other types: ERROR_INVALID_PARAMETER.
OsResult<std::string> query_text(const Key& key, const std::string& name);

// RegSetValueExW (needs KEY_SET_VALUE).
OsStatus set_value(const Key& key, const std::string& name, uint32_t type,
                   const std::vector<uint8_t>& data);
// A REG_SZ with its terminating zero.
OsStatus set_text(const Key& key, const std::string& name, const std::string& text);
// A REG_MULTI_SZ: each text with its zero, then the closing zero.
OsStatus set_multi_text(const Key& key, const std::string& name,
                        const std::vector<std::string>& texts);
OsStatus set_dword(const Key& key, const std::string& name, uint32_t value);
OsStatus delete_value(const Key& key, const std::string& name);

// RegEnumKeyExW / RegEnumValueW at one index, in Windows' stable order:
// subkeys sorted by their upper-case names, values in the order in which they
// were first written. Past the last entry: ERROR_NO_MORE_ITEMS.
OsResult<std::string> enum_subkey(const Key& key, uint32_t index);
OsResult<NamedValue> enum_value(const Key& key, uint32_t index);

// A walk by index from 0 to the end, one result per index: an entry that
// cannot be read stands as its own error and the walk goes on past it. The
// walk fails as a whole only when the key itself cannot be enumerated (no
// handle, no access, deleted).
using SubkeyEntry = OsResult<std::string>;
using ValueEntry = OsResult<NamedValue>;
OsResult<std::vector<SubkeyEntry>> enum_subkeys(const Key& key);
OsResult<std::vector<ValueEntry>> enum_values(const Key& key);

// RegDeleteTreeW on a subkey ("" deletes everything below `key` but the key
// itself), and RegDeleteKeyExW (the key must have no subkeys).
OsStatus delete_tree(const Key& key, const std::string& subpath);
OsStatus delete_key(const Key& parent, const std::string& subkey);

// Owner and discretionary access list (RegGetKeySecurity / RegSetKeySecurity).
// Reading needs READ_CONTROL, setting the owner WRITE_OWNER, the list WRITE_DAC.
OsResult<Sid> get_owner(const Key& key);
OsStatus set_owner(const Key& key, const Sid& owner);
OsResult<Acl> get_acl(const Key& key);
OsStatus set_acl(const Key& key, const Acl& acl);

// RegNotifyChangeKeyValue on a subtree (names and values): fires once for any
// change under the key made by any process after the watch was made.
class Watch {
public:
  Watch();
  ~Watch();
  Watch(Watch&&) noexcept;
  Watch& operator=(Watch&&) noexcept;
  // True when something under the watched key changed since the watch was made
  // or since the last wait that returned true; false after the timeout.
  bool wait(uint64_t timeout_ms);

  struct State;

private:
  friend struct KeyAccess;
  std::unique_ptr<State> state_;
};
OsResult<Watch> watch_subtree(Hive hive, const std::string& path);

} // namespace platform::reg
